#pragma once
// <!--tavro:PageCount TextCss='' CurPageCss='' Target=''-->bar<!--/tavro:PageCount-->: the bar
// that links the files of a paged output. The bar's HTML holds sub-tags without a colon after
// the prefix: first, previous, next, last (each with an optional value='link text'), page (the
// window of nine page numbers), current, total and goto (a drop-down list of all pages).
//
// Page 1 is the base file name itself; page N from 2 on is the part of the base file name
// before its first "." + "_" + N + "." + the part after the first "." (index_2.html).

#include <cstdint>
#include <string>
#include <string_view>

#include "template/TagBase.h"

namespace tavro {

class T_PageCount final : public TagBase {
 public:
  int16_t TotalPages() const { return totalPages_; }
  void SetTotalPages(int16_t pages) { totalPages_ = pages; }
  int16_t CurrentPage() const { return currentPage_; }
  void SetCurrentPage(int16_t page) { currentPage_ = page; }
  const std::string& BasePath() const { return basePath_; }
  void SetBasePath(std::string path) { basePath_ = std::move(path); }
  const std::string& BaseFileName() const { return baseFileName_; }
  void SetBaseFileName(std::string name) { baseFileName_ = std::move(name); }
  const std::string& CurPageCss() const { return curPageCss_; }

  // Set TotalPages, BasePath and BaseFileName first; a base file name without "." fails with 9.
  void Init(std::string_view tagBlock) override;
  // The bar for CurrentPage.
  std::string Parse();

  // The file name of page `page` of a paged output whose first page is baseFileName.
  std::string FileName(int page) const;
  std::string Address(int page) const { return basePath_ + FileName(page); }

 private:
  struct SubTag {
    std::string text;
    bool present = false;
    std::string value;
  };
  std::string Link(int page, std::string_view text) const;

  int16_t totalPages_ = 1;
  int16_t currentPage_ = 1;
  std::string basePath_;
  std::string baseFileName_;
  std::string stem_;
  std::string extension_;
  std::string linkCss_;
  std::string textCss_;
  std::string curPageCss_;
  std::string target_ = "_Self";
  std::string bar_;
  SubTag first_, previous_, next_, last_, page_, current_, total_, goto_;
};

}  // namespace tavro
