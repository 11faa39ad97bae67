/*
 * Gives the page templates their host context, one database connection and the rendering of tags
 * that several page kinds share. InitContext must run first, because Context, MapPath, LimitPage
 * and SitePathOf all read the scripting context it stores. Conn returns a lent connection when one
 * was given; otherwise it opens one on first call and keeps it until the connection string
 * changes. Each Render method builds a tag object, gives it the page's database through Prepare,
 * applies the fallback channel and returns the tag's output.
 */
#include "template/PageTemplate.h"

#include "host/Host.h"
#include "platform/CmsError.h"
#include "site/Site.h"
#include "store/Store.h"
#include "template/DetailRecords.h"
#include "template/T_Additive.h"
#include "template/T_ChannelField.h"
#include "template/T_Index.h"
#include "template/T_Navigation.h"
#include "template/T_Position.h"
#include "template/T_SqlTopList.h"

namespace tavro {

PageTemplate::PageTemplate() = default;
PageTemplate::~PageTemplate() = default;

void PageTemplate::SetConnectionString(std::string connectionString) {
  // A different string drops the connection already opened, so the next Conn opens one for the new
  // string; the same string keeps it.
  if (connectionString != connectionString_) own_.reset();
  connectionString_ = std::move(connectionString);
}

void PageTemplate::InitContext(ScriptingContext& objSC) {
  objSC_ = &objSC;
  // A string set before Init wins over the application setting.
  if (connectionString_.empty()) {
    SetConnectionString(objSC.App().Get("ConnectionString").ToText());
  }
}

Connection& PageTemplate::Conn() {
  // A lent connection takes precedence over an owned one and is not reset here.
  if (borrowed_) return *borrowed_;
  if (!own_) own_ = Site::Connect(connectionString_);
  return *own_;
}

ScriptingContext& PageTemplate::Context() const {
  // Calling any host-dependent method before Init raises InvalidArgument instead of dereferencing
  // null.
  if (!objSC_) Raise(ErrNo::InvalidArgument, "PageTemplate", "Init(objSC) was not called");
  return *objSC_;
}

std::string PageTemplate::MapPath(std::string_view sitePath) const {
  return Context().Srv().MapPath(sitePath);
}

TemplateCommon::PageLimit PageTemplate::LimitPage(std::string_view templatePath) const {
  const Variant setting = Context().App().Get("PageLimit");
  const int64_t bytes = setting.IsEmpty() || setting.IsNull() ? 0 : setting.ToInt64();
  return TemplateCommon::PageLimit(bytes, SitePathOf(templatePath));
}

std::string PageTemplate::SitePathOf(std::string_view physical) const {
  const std::string& root = Context().Srv().WebRoot();
  std::string_view page = physical;
  // The root is stripped only when the rest starts with a slash; otherwise the view starts one
  // byte earlier so the root's trailing slash is kept. With root "/www/", "/www/a/b.html" gives
  // "/a/b.html".
  if (!root.empty() && page.starts_with(root)) {
    page.remove_prefix(root.size());
    if (!page.starts_with('/')) page = physical.substr(root.size() - 1);
  }
  return std::string(page);
}

std::shared_ptr<const TemplateCommon::TemplateFile> PageTemplate::LoadPage(
    const std::string& templatePath) const {
  try {
    return TemplateCommon::LoadTemplate(templatePath);
  } catch (CmsError& e) {
    // Only a Missing error for a file that is really absent gets the site path added; the same
    // exception is rethrown in every case.
    if (e.Number() == ErrNo::Missing && !TemplateCommon::FileExist(templatePath)) {
      e.SetDescription(e.Description() + "模板文件：" + SitePathOf(templatePath));
    }
    throw;
  }
}

void PageTemplate::Prepare(TagBase& tag) {
  tag.SetConnectionString(connectionString_);
  tag.SetConnection(&Conn());
}

std::string PageTemplate::RenderTopList(std::string_view tag, int32_t fallbackChannel) {
  T_Index list;
  Prepare(list);
  list.Init(tag);
  // Init reads the ChannelID attribute, so the fallback is applied after it, and only when the
  // attribute left 0.
  if (list.ChannelID() == 0) list.SetChannelID(fallbackChannel);
  return TemplateCommon::NeutralDirectives(list.Parse());
}

std::string PageTemplate::RenderChannelField(std::string_view tag, int32_t fallbackChannel) {
  T_ChannelField field;
  Prepare(field);
  // Use type 0 is set before Init because Init reads the ChannelID attribute only for that type.
  field.SetUseType(0);
  field.Init(tag);
  if (field.ChannelID() == 0) field.SetChannelID(fallbackChannel);
  return TemplateCommon::NeutralDirectives(field.Parse());
}

std::string PageTemplate::RenderNavigation(std::string_view tag, int32_t fallbackChannel) {
  T_Navigation navigation;
  Prepare(navigation);
  navigation.Init(tag);
  if (navigation.ChannelID() == 0) navigation.SetChannelID(fallbackChannel);
  return TemplateCommon::NeutralDirectives(navigation.Parse());
}

std::string PageTemplate::RenderAdditive(std::string_view tag, int32_t fallbackChannel) {
  T_Additive additive;
  Prepare(additive);
  additive.Init(tag);
  if (additive.ChannelID() == 0) additive.SetChannelID(fallbackChannel);
  return additive.Parse();
}

std::string PageTemplate::RenderChannelPosition(std::string_view tag, int32_t channelId) {
  T_Position position;
  Prepare(position);
  position.SetPosType(1);
  position.Init(tag);
  // The channel is set after Init in every case, so it overrides any ChannelID attribute.
  position.SetChannelID(channelId);
  return TemplateCommon::NeutralDirectives(position.Parse());
}

std::string PageTemplate::RenderArticlePosition(std::string_view tag, int32_t articleId,
                                                const DetailRecord* record) {
  T_Position position;
  Prepare(position);
  position.SetPosType(0);
  position.SetArticleID(articleId);
  if (record && record->hasRow) position.SetArticle(record->row[2].ToText(), record->channelId);
  position.Init(tag);
  return TemplateCommon::NeutralDirectives(position.Parse());
}

std::string PageTemplate::RenderSqlTopList(std::string_view tag) {
  T_SqlTopList list;
  Prepare(list);
  list.Init(tag);
  return TemplateCommon::NeutralDirectives(list.Parse());
}

StatementBatch::StatementBatch(Connection& conn) {
  // For a non-SQLite connection or an open transaction conn_ stays null, and both Commit and the
  // destructor then do nothing.
  if (conn.Kind() != DbKind::Sqlite || conn.InTransaction()) return;
  conn.BeginRead();
  conn_ = &conn;
}

StatementBatch::~StatementBatch() {
  if (!conn_) return;
  try {
    // Rollback errors are swallowed so the destructor never throws.
    conn_->Rollback();
  } catch (...) {
  }
}

void StatementBatch::Commit() {
  if (!conn_) return;
  Connection* conn = conn_;
  // conn_ is cleared first, so a Commit that throws is not followed by a rollback.
  conn_ = nullptr;
  conn->Commit();
}

void CheckFileName(std::string_view name) {
  size_t start = 0;
  // The loop runs once with start equal to the size, so the last segment is checked too; "a/../b"
  // fails on its second segment.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") {
      Raise(ErrNo::Input, "FileName", "路径超出网站根目录：" + std::string(name));
    }
    start = end + 1;
  }
}

std::string JoinFile(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path.append(name);
  return path;
}

}  // namespace tavro
