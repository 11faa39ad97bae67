/*
 * Loads the SystemConfig row into the application store at start, and keeps the store and the
 * table in step when the index or configuration form is saved. A hook registered during static
 * initialisation lets Site run OnApplicationStart inside a short-lived page context built around
 * the application store. Each update command checks the Admin purview and reads and validates the
 * form. It then writes the row and a log row in one transaction, copies the same values into the
 * store and passes Site the row stamp. ConfigView reads the store back as XML.
 */
#include "frame/SystemAction.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "frame/PasswordRule.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "host/InProcessHost.h"
#include "platform/CmsError.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(SystemAction);

namespace {

// Application start sees only the application store; the rest of its context is idle.
void RunApplicationStart(const std::string& siteDir, ValueStore& store) {
  // Any other kind of store cannot back the page context, so start fails with error 5.
  auto* app = dynamic_cast<Application*>(&store);
  if (app == nullptr) Raise(5, "SystemAction.OnApplicationStart()", "不是应用程序对象");
  // The server gets the site folder; the session, request and recording response start empty and
  // live only for this call.
  Server server(siteDir);
  Session session;
  InProcessRequest request;
  RecordingResponse response;
  ScriptingContext context(*app, session, server, response, request);
  SystemAction start;
  start.OnStartPage(context);
  // Declared after OnStartPage returns, so OnEndPage runs only for a page that started, and it
  // still runs when OnApplicationStart throws.
  struct EndPage {
    SystemAction& page;
    ~EndPage() { page.OnEndPage(); }
  } endPage{start};
  start.OnApplicationStart();
}

// The lambda runs once as this constant is initialised, and that call registers
// RunApplicationStart with Site.
const bool kStartHookSet = [] {
  Site::SetApplicationStartHook(RunApplicationStart);
  return true;
}();

}  // namespace
TAVRO_REGISTER_COMMAND(SystemAction, IndexUpdate);
TAVRO_REGISTER_COMMAND(SystemAction, ConfigUpdate);
TAVRO_REGISTER_READ_COMMAND(SystemAction, ConfigView);

namespace {

using namespace SystemCommon;

// The trailing-"/" rule of the site index folder.
std::string IndexFolder(std::string path) {
  // Empty text becomes "/"; "html" becomes "html/"; "html/" and "html\" are kept as they are.
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += "/";
  return path;
}

// An integer form field that must lie within [lo, hi]: 13 when it is no number, 6 when it does
// not fit.
int32_t GetFormRanged(const Request& request, std::string_view name, int32_t lo, int32_t hi) {
  // A field that was not sent reads as 0 and is range-checked like any other value; text that is
  // no number has already raised 13 here.
  int32_t value = GetFormInt(request, name);
  if (value < lo || value > hi) {
    // The message quotes the form text as it was sent, e.g. '40000' for a short field.
    Raise(ErrNo::Overflow, std::string(name), "溢出: '" + GetForm(request, name) + "'");
  }
  return value;
}

int16_t GetFormShort(const Request& request, std::string_view name) {
  return static_cast<int16_t>(GetFormRanged(request, name, std::numeric_limits<int16_t>::min(),
                                            std::numeric_limits<int16_t>::max()));
}

uint8_t GetFormByte(const Request& request, std::string_view name) {
  // For example, "1.5" rounds to 2 and passes, while "256" raises 6.
  return static_cast<uint8_t>(GetFormRanged(request, name, 0, 255));
}

// Only 1 gives "True"; 0, 2 and -1 all give "False".
std::string FlagText(int32_t value) { return value == 1 ? "True" : "False"; }

}  // namespace

void SystemAction::OnApplicationStart() {
  Chained("SystemAction.OnApplicationStart()", [&] {
    Application& app = *Application_;
    auto conn = Site::Connect(app);
    // Only the current (first) record is read.
    RecordSet rs = conn->Query("select * from SystemConfig");
    if (rs.Eof()) Raise(ErrNo::Missing, "SystemConfig", "系统配置记录集为空！");

    // Each helper copies one column into the store under the same name, converted by the record
    // set to text, an integer or a boolean.
    auto text = [&](const char* column) { app.Set(column, Variant(rs.Text(column))); };
    auto number = [&](const char* column) { app.Set(column, Variant(rs.Int(column))); };
    auto flag = [&](const char* column) { app.Set(column, Variant(rs.Bool(column))); };
    text("indexName");
    text("indexTemplatePath");
    text("indexPath");
    flag("isPublicBy");
    number("waitTime");
    text("watermarkText");
    number("BreviaryWidth");
    text("watermarkTextFont");
    text("watermarkTextColor");
    text("watermarkImagePath");
    flag("IsOpenContentSynchro");
    number("FtpLostTimes");
    text("AllowImgTypes");
    text("AllowTemplateTypes");
    number("ListViewNum");
    text("AllowFlashTypes");
    text("AllowFileTypes");
    text("AllowMediaTypes");
    number("MinPasswordLength");

    app.Set("DataBaseType", Variant(conn->GetDialect().DatabaseType()));

    // Runs after the column loads because it needs both indexPath and indexName; indexPath "html"
    // and indexName "index.htm" store "html/" and "html/index.htm".
    std::string indexPath = IndexFolder(app.Get("indexPath").ToText());
    app.Set("indexPath", Variant(indexPath));
    app.Set("IndexOutputPath", Variant(indexPath + app.Get("indexName").ToText()));
  });
}

void SystemAction::IndexUpdate() {
  RunCommand(*Response_, "SystemAction.IndexUpdate()", "修改首页信息", [&] {
    // Checked first, so a refused session reaches neither the form readers nor the database.
    CheckPurview("Admin", *Session_, 0);

    std::string indexName = GetForm(*Request_, "IndexName");
    std::string indexPath = GetForm(*Request_, "IndexPath");
    std::string indexTemplatePath = GetForm(*Request_, "indexTemplatePath");
    // A field that was not sent counts as 0; anything outside 0..255 raises 6.
    uint8_t isPublicBy = GetFormByte(*Request_, "isPublicBy");

    // Checked after all fields are read, so a number error in isPublicBy is raised before an
    // empty-name error.
    if (indexName.empty()) Raise(ErrNo::Input, "IndexName", "首页名不能为空！");
    if (indexPath.empty()) Raise(ErrNo::Input, "IndexPath", "首页路径不能为空！");
    if (indexTemplatePath.empty()) {
      Raise(ErrNo::Input, "indexTemplatePath", "首页模版不能为空！");
    }

    int16_t adminId = SessionAdminId(*Session_);
    auto conn = Site::Connect(*Application_);
    std::string stamp;  // the row as written, so that this process does not reload it
    {
      // The settings row and its log row are kept together or not at all.
      Transaction tx(*conn);
      conn->Execute(
          "update SystemConfig set isPublicBy = ?, indexName = ?, indexPath = ?, "
          "indexTemplatePath = ?",
          {Variant(static_cast<int>(isPublicBy)), Variant(indexName), Variant(indexPath),
           Variant(indexTemplatePath)});
      WriteLog(*conn, adminId, "修改首页信息", "成功修改");
      // Read before Commit, inside the same transaction as the update.
      stamp = Site::SettingsRowStamp(*conn);
      tx.Commit();
    }

    // The store follows the table only once the table holds the new values.
    Application& app = *Application_;
    app.Set("indexName", Variant(indexName));
    app.Set("indexTemplatePath", Variant(indexTemplatePath));
    // The table holds the number; the store holds only the text "True" or "False".
    app.Set("isPublicBy", Variant(FlagText(isPublicBy)));
    // The store keeps the normalised folder in indexPath, while the table keeps the form text as
    // it was sent.
    std::string folder = IndexFolder(indexPath);
    app.Set("indexPath", Variant(folder));
    app.Set("IndexOutputPath", Variant(folder + indexName));
    // Called once the store already holds the new values, with the stamp read inside the
    // transaction.
    Site::SettingsWritten(app, stamp);

    Response_->Redirect("/cms/xml/channel/index/view.asp");
  });
}

void SystemAction::ConfigUpdate() {
  RunCommand(*Response_, "SystemAction.ConfigUpdate()", "修改系统配置", [&] {
    CheckPurview("Admin", *Session_, 0);

    const Request& req = *Request_;
    // Each short field raises 6 outside -32768..32767 and counts as 0 when it was not sent.
    int16_t waitTime = GetFormShort(req, "waitTime");
    int16_t breviaryWidth = GetFormShort(req, "BreviaryWidth");
    std::string watermarkTextColor = GetForm(req, "watermarkTextColor");
    int16_t ftpLostTimes = GetFormShort(req, "FtpLostTimes");
    std::string watermarkText = GetForm(req, "watermarkText");
    std::string watermarkTextFont = GetForm(req, "watermarkTextFont");
    std::string watermarkImagePath = GetForm(req, "watermarkImagePath");
    // Read as a full 32-bit integer; the table gets the number and the store gets only its
    // True/False text.
    int32_t isOpenContentSynchro = GetFormInt(req, "IsOpenContentSynchro");
    int16_t listViewNum = GetFormShort(req, "ListViewNum");
    std::string allowFlashTypes = GetForm(req, "AllowFlashTypes");
    std::string allowFileTypes = GetForm(req, "AllowFileTypes");
    std::string allowMediaTypes = GetForm(req, "AllowMediaTypes");
    std::string allowImgTypes = GetForm(req, "AllowImgTypes");
    std::string allowTemplateTypes = GetForm(req, "AllowTemplateTypes");
    // The shortest password: kept as it is when the form does not name it.
    int32_t minPasswordLength = MinPasswordLength(*Application_);
    // An empty or absent field keeps the current value; a sent value must lie in 1..128, so "0" or
    // "200" raises 6.
    if (!GetForm(req, "MinPasswordLength").empty()) {
      minPasswordLength = GetFormRanged(req, "MinPasswordLength", 1, 128);
    }

    // Defaults are applied after reading and before writing, so the table and the store get the
    // same values. Only a zero width and a count below 1 are replaced; FtpLostTimes -3, for
    // example, becomes 1.
    if (breviaryWidth == 0) breviaryWidth = 1;
    if (watermarkTextColor.empty()) watermarkTextColor = "#000000";
    if (ftpLostTimes < 1) ftpLostTimes = 1;
    if (watermarkText.empty()) watermarkText = "TavroCMS";

    int16_t adminId = SessionAdminId(*Session_);
    auto conn = Site::Connect(*Application_);
    std::string stamp;  // the row as written, so that this process does not reload it
    {
      Transaction tx(*conn);
      conn->Execute(
          "update SystemConfig set waitTime = ?, BreviaryWidth = ?, watermarkTextColor = ?, "
          "FtpLostTimes = ?, watermarkText = ?, watermarkTextFont = ?, watermarkImagePath = ?, "
          "IsOpenContentSynchro = ?, ListViewNum = ?, AllowFlashTypes = ?, AllowFileTypes = ?, "
          "AllowMediaTypes = ?, AllowImgTypes = ?, AllowTemplateTypes = ?, MinPasswordLength = ?",
          {Variant(static_cast<int>(waitTime)), Variant(static_cast<int>(breviaryWidth)),
           Variant(watermarkTextColor), Variant(static_cast<int>(ftpLostTimes)),
           Variant(watermarkText), Variant(watermarkTextFont), Variant(watermarkImagePath),
           Variant(isOpenContentSynchro), Variant(static_cast<int>(listViewNum)),
           Variant(allowFlashTypes), Variant(allowFileTypes), Variant(allowMediaTypes),
           Variant(allowImgTypes), Variant(allowTemplateTypes), Variant(minPasswordLength)});
      WriteLog(*conn, adminId, "修改系统配置", "成功修改");
      stamp = Site::SettingsRowStamp(*conn);
      tx.Commit();
    }

    // The store keys match the column names, so OnApplicationStart and this block fill the same
    // entries.
    Application& app = *Application_;
    app.Set("waitTime", Variant(static_cast<int>(waitTime)));
    app.Set("watermarkText", Variant(watermarkText));
    app.Set("BreviaryWidth", Variant(static_cast<int>(breviaryWidth)));
    app.Set("watermarkTextFont", Variant(watermarkTextFont));
    app.Set("watermarkTextColor", Variant(watermarkTextColor));
    app.Set("watermarkImagePath", Variant(watermarkImagePath));
    app.Set("AllowFlashTypes", Variant(allowFlashTypes));
    app.Set("AllowFileTypes", Variant(allowFileTypes));
    app.Set("AllowMediaTypes", Variant(allowMediaTypes));
    app.Set("IsOpenContentSynchro", Variant(FlagText(isOpenContentSynchro)));
    app.Set("FtpLostTimes", Variant(static_cast<int>(ftpLostTimes)));
    app.Set("AllowImgTypes", Variant(allowImgTypes));
    app.Set("AllowTemplateTypes", Variant(allowTemplateTypes));
    app.Set("ListViewNum", Variant(static_cast<int>(listViewNum)));
    app.Set("MinPasswordLength", Variant(minPasswordLength));
    Site::SettingsWritten(app, stamp);

    Response_->Redirect("/cms/web/system/config/view.asp");
  });
}

void SystemAction::ConfigView() {
  RunListCommand(*Response_, [&] {
    CheckPurview("Admin", *Session_, 0);
    // These are the settings ConfigUpdate writes, read from the store as text. MinPasswordLength
    // is appended after them through MinPasswordLength rather than read from the store.
    static constexpr const char* kKeys[] = {
        "waitTime",      "BreviaryWidth",     "watermarkTextColor", "FtpLostTimes",
        "watermarkText", "watermarkTextFont", "watermarkImagePath", "IsOpenContentSynchro",
        "ListViewNum",   "AllowFlashTypes",   "AllowFileTypes",     "AllowMediaTypes",
        "AllowImgTypes", "AllowTemplateTypes"};
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"GB2312\"?>"
        "<?xml-stylesheet type=\"text/xsl\" "
        "href=\"/cms/xsl/system/config/view.xsl\"?><node><config>";
    for (const char* key : kKeys) {
      // Values are entity-encoded; the element names are these constants and go in unchanged.
      xml += std::string("<") + key + ">" + EncodeXml(Application_->Get(key).ToText()) + "</" +
             key + ">";
    }
    xml += "<MinPasswordLength>" + std::to_string(MinPasswordLength(*Application_)) +
           "</MinPasswordLength>";
    xml += "</config></node>";
    Response_->SetContentType("text/xml");
    // Matches the encoding named in the XML declaration.
    Response_->SetCharSet("GB2312");
    // An error anywhere in the body reaches RunListCommand, which answers with WriteErrorBack.
    WriteOut(*Response_, xml);
  });
}

// Reads the text that OnApplicationStart stored from the connection's dialect.
std::string SystemAction::GetDatabaseType() { return Application_->Get("DataBaseType").ToText(); }

}  // namespace tavro
