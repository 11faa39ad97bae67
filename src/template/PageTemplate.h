#pragma once
// What the page templates (T_IndexTemp, T_ChannelTemp, T_AdditiveTemp, T_DetailTemp) share:
// the host context, the database connection that the page and all its tags use, and the
// rendering of the tags that several page kinds accept.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/Registry.h"
#include "site/Site.h"
#include "template/TemplateCommon.h"
#include "template/TemplateFile.h"

namespace tavro {

class Connection;
class ScriptingContext;
class TagBase;
struct DetailRecord;

class PageTemplate : public Component {
 public:
  PageTemplate();
  ~PageTemplate() override;
  PageTemplate(const PageTemplate&) = delete;
  PageTemplate& operator=(const PageTemplate&) = delete;

  // The connection string; Init takes Application("ConnectionString") unless one was set.
  const std::string& ConnectionString() const { return connectionString_; }
  void SetConnectionString(std::string connectionString);
  // Lends the page a connection (a driver that generates many pages keeps one open); without
  // one the page opens its own on first use and closes it when it goes.
  void SetConnection(Connection* connection) { borrowed_ = connection; }

 protected:
  // Keeps the host context and takes the connection string from the application store.
  void InitContext(ScriptingContext& objSC);
  Connection& Conn();
  ScriptingContext& Context() const;
  std::string MapPath(std::string_view sitePath) const;

  // Bytes one generated page of this site may reach: Application("PageLimit"), else the
  // default. `templatePath` (physical) is named, as a site path, when a page passes it.
  TemplateCommon::PageLimit LimitPage(std::string_view templatePath) const;

  // TemplateCommon::LoadTemplate; a missing file's error (10000 "文件不存在！！") names the file
  // by its site path.
  std::shared_ptr<const TemplateCommon::TemplateFile> LoadPage(
      const std::string& templatePath) const;
  // A physical path under the web root as a site path; any other path as it is.
  std::string SitePathOf(std::string_view physical) const;

  // Gives a tag the page's database.
  void Prepare(TagBase& tag);

  // Renderings of tags. `fallbackChannel` is set when the tag's own ChannelID attribute leaves
  // 0 ("attribute, else this channel"); pass 0 for "attribute only".
  std::string RenderTopList(std::string_view tag, int32_t fallbackChannel);
  std::string RenderChannelField(std::string_view tag, int32_t fallbackChannel);
  std::string RenderNavigation(std::string_view tag, int32_t fallbackChannel);
  std::string RenderAdditive(std::string_view tag, int32_t fallbackChannel);
  std::string RenderChannelPosition(std::string_view tag, int32_t channelId);
  // With the article's record its title and channel are not read again.
  std::string RenderArticlePosition(std::string_view tag, int32_t articleId,
                                    const DetailRecord* record = nullptr);
  std::string RenderSqlTopList(std::string_view tag);

 private:
  ScriptingContext* objSC_ = nullptr;
  std::string connectionString_;
  Connection* borrowed_ = nullptr;
  Site::LentConnection own_;
};

// On the file database a run of reads inside one read transaction takes the database's locks
// once instead of once per statement, and leaves other connections free to read and write.
// Nothing is done on the server database or when the connection is already in a transaction.
// Rolls back unless Commit() is called.
class StatementBatch {
 public:
  explicit StatementBatch(Connection& conn);
  StatementBatch(const StatementBatch&) = delete;
  StatementBatch& operator=(const StatementBatch&) = delete;
  ~StatementBatch();
  void Commit();

 private:
  Connection* conn_ = nullptr;  // set while this batch has a transaction open
};

// A file name that climbs out of its folder ("../x.html") fails with 8000.
void CheckFileName(std::string_view name);

// folder + "/" + name, without doubling a separator that folder already ends with.
std::string JoinFile(std::string_view folder, std::string_view name);

}  // namespace tavro
