#pragma once
// <!--tavro:Correlation Number='10' AutoSearch='true'-->item<!--/tavro:Correlation-->: the
// articles related to the article shown, by its CorrelationIDs and, with AutoSearch, by its
// keywords.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "template/ListCommon.h"
#include "template/TagBase.h"

namespace tavro {

class DetailRecords;

class T_Correlation final : public TagBase {
 public:
  // ArticleID (TagBase) is set before Init; an article that does not exist fails with 8000.
  void Init(std::string_view tagBlock) override;
  // What the list needs of the article when the page has read it already (Init then does not
  // read it), and where the related rows of a run of pages are (may be null).
  void SetArticle(int32_t channelID, std::string correlationIds, std::string keywords,
                  DetailRecords* records);
  std::string Parse();

  int32_t Number() const { return number_; }
  int32_t Cols() const { return cols_; }
  const std::string& EnterTag() const { return enterTag_; }
  bool AutoSearch() const { return autoSearch_; }
  int32_t ChannelScope() const { return channelScope_; }
  int32_t TimeScope() const { return timeScope_; }
  bool HasImage() const { return hasImage_; }

 private:
  void GetTagInfo();
  void GetChannelIDByArticle();
  std::vector<ArticleRow> GetRecords();
  std::string ScopeCondition();

  bool known_ = false;
  DetailRecords* records_ = nullptr;
  int32_t articleChannel_ = 0;
  std::string correlationIds_;
  std::string keywords_;
  int32_t number_ = 10;
  int32_t cols_ = 1;
  std::string enterTag_;
  bool autoSearch_ = false;
  int32_t channelScope_ = 0;
  int32_t timeScope_ = 0;
  bool hasImage_ = false;
  ArticleItemTemplate item_;
};

}  // namespace tavro
