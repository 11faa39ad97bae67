// Application start and the two settings commands of SystemAction, through the in-process host
// against a fresh site.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/SystemAction.h"
#include "host/InProcessHost.h"
#include "store/Store.h"
#include "support/Answers.h"
#include "support/TestDb.h"

namespace tavro {
namespace {

// The value of a hidden field of the error-back form, entities decoded.
std::string HiddenValue(const std::string& body, const std::string& name) {
  std::string marker = "name=\"" + name + "\" value=\"";
  size_t start = body.find(marker);
  if (start == std::string::npos) return "<none>";
  start += marker.size();
  std::string raw = body.substr(start, body.find('"', start) - start);
  std::string out;
  const std::pair<std::string, char> entities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}};
  // Decodes the five entities in a single left-to-right pass. Each match skips the whole entity,
  // so "&amp;lt;" decodes to "&lt;" and not to "<"; any other character, including a lone "&", is
  // copied as it is.
  for (size_t i = 0; i < raw.size();) {
    bool replaced = false;
    for (const auto& [entity, c] : entities) {
      if (raw.compare(i, entity.size(), entity) == 0) {
        out += c;
        i += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += raw[i++];
  }
  return out;
}

// Each test gets a fresh host on the DbTest site. ConnectionString is put into the application
// store before any command runs, and ApplicationStartCopiesTheRow checks that start leaves this
// host key alone.
class SettingsTest : public test::DbTest {
 protected:
  void SetUp() override {
    test::DbTest::SetUp();
    // When the base fixture reports the test as skipped, no host is built, so host() must not be
    // reached.
    if (IsSkipped()) return;
    host_ = std::make_unique<InProcessHost>(site());
    host_->App().Set("ConnectionString", Variant(connectionString()));
  }

  InProcessHost& host() { return *host_; }

  // Sets the three session keys these tests treat as a signed-in super administrator.
  // ConfigUpdateRefusesBadInput uses IsAdmin false plus IPur as the contrasting channel
  // administrator.
  void SignInAsSuper() {
    host().Sess().Set("AdminName", Variant("admin"));
    host().Sess().Set("AdminId", Variant(1));
    host().Sess().Set("IsAdmin", Variant(true));
  }

  // Runs an application start with a throwaway request and response. OnStartPage hands the context
  // to the action before OnApplicationStart, and GetDatabaseType is read before OnEndPage closes
  // the page.
  void Start() {
    InProcessRequest request;
    RecordingResponse response;
    ScriptingContext objSC(host().App(), host().Sess(), host().Srv(), response, request);
    SystemAction action;
    action.OnStartPage(objSC);
    action.OnApplicationStart();
    databaseType_ = action.GetDatabaseType();
    action.OnEndPage();
  }

  // The SystemConfig row as text by column (lower-cased names).
  std::map<std::string, std::string> Row() {
    // Only the first row is read. Column names are lower-cased so that the map keys do not depend
    // on the letter case the database reports, e.g. "IndexPath" and "indexpath" both become
    // "indexpath".
    std::map<std::string, std::string> row;
    RecordSet rs = conn().Query("select * from SystemConfig");
    EXPECT_FALSE(rs.Eof());
    for (int i = 0; i < rs.FieldCount(); ++i) {
      std::string name = rs.FieldName(i);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      row[name] = rs.Text(i);
    }
    return row;
  }

  std::map<std::string, std::string> Store() {
    std::map<std::string, std::string> store;
    // A snapshot of every application key as text. Refusal tests compare it before and after a
    // command to show that the store was not touched.
    for (const auto& [key, value] : host().App().Items()) store[key] = value.ToText();
    return store;
  }

  // Counts log rows. Successful updates add exactly one row each, and refused ones add none.
  int64_t LogRows() { return conn().Scalar("select count(*) from Log").ToInt64(); }

  // The system configuration form; `field`, when given, is posted as `value` instead.
  static InProcessRequest ConfigForm(const std::string& field = {}, const std::string& value = {}) {
    // One valid value per configuration field. MinPasswordLength is left out on purpose, so
    // TheShortestPasswordIsKeptInTheRow can post a form that does not name it.
    static const std::pair<const char*, const char*> kFields[] = {
        {"waitTime", "3"},
        {"BreviaryWidth", "150"},
        {"watermarkTextColor", "#ff0000"},
        {"FtpLostTimes", "4"},
        {"watermarkText", "水印 'x'"},
        {"watermarkTextFont", "宋体"},
        {"watermarkImagePath", "/images/mark.png"},
        {"IsOpenContentSynchro", "1"},
        {"ListViewNum", "25"},
        {"AllowFlashTypes", "swf"},
        {"AllowFileTypes", "zip|rar"},
        {"AllowMediaTypes", "mp3"},
        {"AllowImgTypes", "jpg|gif"},
        {"AllowTemplateTypes", "html|htm"},
    };
    InProcessRequest r;
    // `name == field` compares text because field is a std::string. With the empty default field
    // no name matches, and ConfigForm() posts only the standard values.
    for (const auto& [name, standard] : kFields) r.Form(name, name == field ? value : standard);
    return r;
  }

  std::string databaseType_;
  std::unique_ptr<InProcessHost> host_;
};

TEST_F(SettingsTest, ApplicationStartCopiesTheRow) {
  // Every copied column gets a value that differs from ConfigForm's standards, so each assertion
  // below can only pass if start copied that column.
  conn().Execute(
      "update SystemConfig set indexName = ?, indexPath = ?, indexTemplatePath = ?, "
      "isPublicBy = 1, waitTime = 7, BreviaryWidth = 90, watermarkText = ?, "
      "watermarkTextFont = ?, watermarkTextColor = ?, watermarkImagePath = ?, "
      "IsOpenContentSynchro = 0, FtpLostTimes = 5, ListViewNum = 12, AllowImgTypes = ?, "
      "AllowTemplateTypes = ?, AllowFlashTypes = ?, AllowFileTypes = ?, AllowMediaTypes = ?",
      {Variant("default.htm"), Variant("/news"), Variant("/templates/home.html"), Variant("标记"),
       Variant("Arial"), Variant("#123456"), Variant("/m.gif"), Variant("jpg"), Variant("htm"),
       Variant("swf"), Variant("zip"), Variant("wmv")});
  // A host key set before start. It is checked afterwards under other letter case, together with
  // ConnectionString.
  host().App().Set("DataBasePath", Variant("/data/site.db"));
  Start();

  Application& app = host().App();
  EXPECT_EQ(app.Get("indexName").ToText(), "default.htm");
  // The stored "/news" gets a trailing slash, and IndexOutputPath is that folder plus indexName:
  // "/news/" + "default.htm" = "/news/default.htm".
  EXPECT_EQ(app.Get("indexPath").ToText(), "/news/");
  EXPECT_EQ(app.Get("IndexOutputPath").ToText(), "/news/default.htm");
  EXPECT_EQ(app.Get("indexTemplatePath").ToText(), "/templates/home.html");
  // The 0/1 flag columns become booleans in the store, and their text reads "True" or "False".
  EXPECT_TRUE(app.Get("isPublicBy").IsBool());
  EXPECT_EQ(app.Get("isPublicBy").ToText(), "True");
  EXPECT_TRUE(app.Get("IsOpenContentSynchro").IsBool());
  EXPECT_EQ(app.Get("IsOpenContentSynchro").ToText(), "False");
  EXPECT_EQ(app.Get("waitTime").ToInt64(), 7);
  EXPECT_EQ(app.Get("BreviaryWidth").ToInt64(), 90);
  EXPECT_EQ(app.Get("FtpLostTimes").ToInt64(), 5);
  EXPECT_EQ(app.Get("ListViewNum").ToInt64(), 12);
  EXPECT_EQ(app.Get("watermarkText").ToText(), "标记");
  EXPECT_EQ(app.Get("watermarkTextFont").ToText(), "Arial");
  EXPECT_EQ(app.Get("watermarkTextColor").ToText(), "#123456");
  EXPECT_EQ(app.Get("watermarkImagePath").ToText(), "/m.gif");
  EXPECT_EQ(app.Get("AllowImgTypes").ToText(), "jpg");
  EXPECT_EQ(app.Get("AllowTemplateTypes").ToText(), "htm");
  EXPECT_EQ(app.Get("AllowFlashTypes").ToText(), "swf");
  EXPECT_EQ(app.Get("AllowFileTypes").ToText(), "zip");
  EXPECT_EQ(app.Get("AllowMediaTypes").ToText(), "wmv");

  // The database type follows the connection kind: SQLite reports "ACCESS" and any other kind
  // "MSSQL". The store key and GetDatabaseType must agree.
  const char* expectedType = kind() == DbKind::Sqlite ? "ACCESS" : "MSSQL";
  EXPECT_EQ(app.Get("DataBaseType").ToText(), expectedType);
  EXPECT_EQ(databaseType_, expectedType);
  // The host's own keys are left alone; keys are found in any letter case.
  EXPECT_EQ(app.Get("connectionstring").ToText(), connectionString());
  EXPECT_EQ(app.Get("DATABASEPATH").ToText(), "/data/site.db");
}

TEST_F(SettingsTest, ApplicationStartIndexFolder) {
  struct Case {
    const char* stored;
    const char* folder;
  };
  // A slash is added only when the stored path ends in neither "/" nor "\". The empty path becomes
  // "/". "\\news\\" is kept as it is, and "/" is not doubled.
  const Case cases[] = {
      {"/news", "/news/"}, {"/news/", "/news/"}, {"\\news\\", "\\news\\"}, {"/", "/"}, {"", "/"}};
  for (const Case& c : cases) {
    // The store is not cleared between cases; each Start overwrites indexPath and IndexOutputPath.
    conn().Execute("update SystemConfig set indexName = 'index.html', indexPath = ?",
                   {Variant(c.stored)});
    Start();
    EXPECT_EQ(host().App().Get("indexPath").ToText(), c.folder) << c.stored;
    EXPECT_EQ(host().App().Get("IndexOutputPath").ToText(), std::string(c.folder) + "index.html")
        << c.stored;
  }
}

TEST_F(SettingsTest, IndexUpdateChangesRowStoreAndLog) {
  SignInAsSuper();
  Start();
  struct Case {
    const char* path;
    const char* isPublicBy;
    const char* storedFlag;
    const char* tableFlag;
    const char* folder;
  };
  // The table keeps the posted path and flag number. In the store, the folder gets its slash and
  // the flag is True only for "1". "2" stays 2 in the table but reads False in the store, and an
  // unposted flag becomes 0.
  const Case cases[] = {
      {"/news", "1", "True", "1", "/news/"},
      {"/news/", "0", "False", "0", "/news/"},
      {"\\site\\", "", "False", "0", "\\site\\"},
      {"/x", "2", "False", "2", "/x/"},
  };
  // The count carries across the cases: each successful update must add exactly one log row.
  int64_t logs = LogRows();
  for (const Case& c : cases) {
    InProcessRequest r;
    r.Form("IndexName", "home.html")
        .Form("IndexPath", c.path)
        .Form("indexTemplatePath", "/t/i.html");
    // An empty isPublicBy in a case means the field is not posted at all.
    if (*c.isPublicBy) r.Form("isPublicBy", c.isPublicBy);
    RecordingResponse response = host().Call("SystemAction.IndexUpdate", r);
    EXPECT_EQ(response.Status(), 302) << response.Body();
    EXPECT_EQ(response.RedirectUrl(), "/cms/xml/channel/index/view.asp");

    auto row = Row();
    EXPECT_EQ(row["indexname"], "home.html");
    EXPECT_EQ(row["indexpath"], c.path) << "the table keeps the folder as posted";
    EXPECT_EQ(row["indextemplatepath"], "/t/i.html");
    EXPECT_EQ(row["ispublicby"], c.tableFlag);

    Application& app = host().App();
    EXPECT_EQ(app.Get("indexName").ToText(), "home.html");
    EXPECT_EQ(app.Get("indexPath").ToText(), c.folder);
    EXPECT_EQ(app.Get("IndexOutputPath").ToText(), std::string(c.folder) + "home.html");
    EXPECT_EQ(app.Get("indexTemplatePath").ToText(), "/t/i.html");
    EXPECT_EQ(app.Get("isPublicBy").ToText(), c.storedFlag);
    EXPECT_EQ(LogRows(), ++logs);
  }
  // Newest row first (LogID desc), so this checks the last update's log entry.
  RecordSet log =
      conn().Query("select AdminID, LogOpr, Description, LogTime from Log order by LogID desc");
  ASSERT_FALSE(log.Eof());
  EXPECT_EQ(log.Int("AdminID"), 1);
  EXPECT_EQ(log.Text("LogOpr"), "修改首页信息");
  EXPECT_EQ(log.Text("Description"), "成功修改");
  EXPECT_FALSE(log.Text("LogTime").empty());
}

TEST_F(SettingsTest, IndexUpdateRefusesBadInput) {
  // No sign-in before Start: the first case needs a session without super rights, and the loop
  // clears the session each time anyway.
  Start();
  auto before = Row();
  auto storeBefore = Store();
  struct Case {
    bool super;
    std::vector<std::pair<const char*, const char*>> form;
    const char* source;
    const char* description;
  };
  // The cases pin the order of the checks. Rights come first. isPublicBy is read before the texts,
  // so a form with only "yes" fails on isPublicBy. The texts follow in the order IndexName,
  // IndexPath, indexTemplatePath, where an empty value counts as missing. 256 and -1 fall outside
  // the flag's accepted range and are reported as overflow.
  const std::vector<Case> cases = {
      {false,
       {{"IndexName", "a.html"}, {"IndexPath", "/"}, {"indexTemplatePath", "/t.html"}},
       "SystemAction.IndexUpdate()-Purview",
       "修改首页信息-没有权限！"},
      {true,
       {{"IndexPath", "/"}, {"indexTemplatePath", "/t.html"}},
       "SystemAction.IndexUpdate()-IndexName",
       "修改首页信息-首页名不能为空！"},
      {true, {}, "SystemAction.IndexUpdate()-IndexName", "修改首页信息-首页名不能为空！"},
      {true,
       {{"IndexName", "a.html"}, {"indexTemplatePath", "/t.html"}},
       "SystemAction.IndexUpdate()-IndexPath",
       "修改首页信息-首页路径不能为空！"},
      {true,
       {{"IndexName", "a.html"}, {"IndexPath", "/"}, {"indexTemplatePath", ""}},
       "SystemAction.IndexUpdate()-indexTemplatePath",
       "修改首页信息-首页模版不能为空！"},
      {true,
       {{"IndexName", "a.html"},
        {"IndexPath", "/"},
        {"indexTemplatePath", "/t"},
        {"isPublicBy", "256"}},
       "SystemAction.IndexUpdate()-isPublicBy",
       "修改首页信息-溢出: '256'"},
      {true,
       {{"IndexName", "a.html"},
        {"IndexPath", "/"},
        {"indexTemplatePath", "/t"},
        {"isPublicBy", "-1"}},
       "SystemAction.IndexUpdate()-isPublicBy",
       "修改首页信息-溢出: '-1'"},
      // The number is read before the texts are checked.
      {true,
       {{"isPublicBy", "yes"}},
       "SystemAction.IndexUpdate()-isPublicBy",
       "修改首页信息-类型不匹配: 'yes'"},
  };
  for (const Case& c : cases) {
    host().Sess().Clear();
    if (c.super) SignInAsSuper();
    InProcessRequest r;
    for (const auto& [name, value] : c.form) r.Form(name, value);
    RecordingResponse response = host().Call("SystemAction.IndexUpdate", r);
    std::string body = response.Body();
    // A refusal answers with the error-back form: Source is the command name plus the failing
    // part, and Description is the operation text plus the message.
    EXPECT_NE(body.find("action=\"/cms/other/errorBack.asp\""), std::string::npos) << body;
    EXPECT_EQ(HiddenValue(body, "Source"), c.source);
    EXPECT_EQ(HiddenValue(body, "Description"), c.description);
    EXPECT_NE(response.Status(), 302);
    // The refusal writes nothing: the row, the store and the log all stay as they were after
    // start.
    EXPECT_EQ(Row(), before);
    EXPECT_EQ(Store(), storeBefore);
    EXPECT_EQ(LogRows(), 0);
  }
}

TEST_F(SettingsTest, ConfigUpdateChangesRowStoreAndLog) {
  SignInAsSuper();
  host().Sess().Set("AdminId", Variant(1));
  Start();
  RecordingResponse response = host().Call("SystemAction.ConfigUpdate", ConfigForm());
  EXPECT_EQ(response.Status(), 302) << response.Body();
  EXPECT_EQ(response.RedirectUrl(), "/cms/web/system/config/view.asp");

  auto row = Row();
  const std::map<std::string, std::string> expected = {
      {"waittime", "3"},
      {"breviarywidth", "150"},
      {"watermarktextcolor", "#ff0000"},
      {"ftplosttimes", "4"},
      {"watermarktext", "水印 'x'"},
      {"watermarktextfont", "宋体"},
      {"watermarkimagepath", "/images/mark.png"},
      {"isopencontentsynchro", "1"},
      {"listviewnum", "25"},
      {"allowflashtypes", "swf"},
      {"allowfiletypes", "zip|rar"},
      {"allowmediatypes", "mp3"},
      {"allowimgtypes", "jpg|gif"},
      {"allowtemplatetypes", "html|htm"},
  };
  // Every posted value lands in its column unchanged; the apostrophes in watermarkText are stored
  // as typed, not doubled.
  for (const auto& [column, value] : expected) EXPECT_EQ(row[column], value) << column;

  Application& app = host().App();
  EXPECT_EQ(app.Get("waitTime").ToInt64(), 3);
  EXPECT_EQ(app.Get("BreviaryWidth").ToInt64(), 150);
  EXPECT_EQ(app.Get("watermarkTextColor").ToText(), "#ff0000");
  EXPECT_EQ(app.Get("FtpLostTimes").ToInt64(), 4);
  EXPECT_EQ(app.Get("watermarkText").ToText(), "水印 'x'");
  EXPECT_EQ(app.Get("watermarkTextFont").ToText(), "宋体");
  EXPECT_EQ(app.Get("watermarkImagePath").ToText(), "/images/mark.png");
  // The table holds 1 but the store holds the boolean True, as at application start.
  EXPECT_EQ(app.Get("IsOpenContentSynchro").ToText(), "True");
  EXPECT_EQ(app.Get("ListViewNum").ToInt64(), 25);
  EXPECT_EQ(app.Get("AllowFlashTypes").ToText(), "swf");
  EXPECT_EQ(app.Get("AllowFileTypes").ToText(), "zip|rar");
  EXPECT_EQ(app.Get("AllowMediaTypes").ToText(), "mp3");
  EXPECT_EQ(app.Get("AllowImgTypes").ToText(), "jpg|gif");
  EXPECT_EQ(app.Get("AllowTemplateTypes").ToText(), "html|htm");

  // Exactly one log row must exist, so MoveNext has to reach the end.
  RecordSet log = conn().Query("select AdminID, LogOpr, Description from Log");
  ASSERT_FALSE(log.Eof());
  EXPECT_EQ(log.Int("AdminID"), 1);
  EXPECT_EQ(log.Text("LogOpr"), "修改系统配置");
  EXPECT_EQ(log.Text("Description"), "成功修改");
  log.MoveNext();
  EXPECT_TRUE(log.Eof());

  // A restart reads back what the command stored.
  host().App().Clear();
  host().App().Set("ConnectionString", Variant(connectionString()));
  Start();
  EXPECT_EQ(app.Get("watermarkText").ToText(), "水印 'x'");
  EXPECT_EQ(app.Get("ListViewNum").ToInt64(), 25);
  EXPECT_EQ(app.Get("IsOpenContentSynchro").ToText(), "True");
}

TEST_F(SettingsTest, ConfigUpdateDefaultsAndLimits) {
  SignInAsSuper();
  Start();
  struct Case {
    const char* field;
    const char* posted;
    const char* column;  // lower-cased
    const char* inTable;
    const char* storeKey;
    const char* inStore;
  };
  // Each case gives its rule with numbers. The sync flag keeps 0, 1 and 2 in the table but is True
  // only for 1. Empty color and text get the defaults "#000000" and "TavroCMS". BreviaryWidth
  // replaces only 0 with 1 (-20 stays). FtpLostTimes replaces 0 and -32768 with 1 but keeps 6.
  // ListViewNum keeps 0 and -3. waitTime "2.5" rounds to 2, and 32767 is still accepted.
  const Case cases[] = {
      {"IsOpenContentSynchro", "2", "isopencontentsynchro", "2", "IsOpenContentSynchro", "False"},
      {"IsOpenContentSynchro", "0", "isopencontentsynchro", "0", "IsOpenContentSynchro", "False"},
      {"IsOpenContentSynchro", "1", "isopencontentsynchro", "1", "IsOpenContentSynchro", "True"},
      {"watermarkTextColor", "", "watermarktextcolor", "#000000", "watermarkTextColor", "#000000"},
      {"watermarkText", "", "watermarktext", "TavroCMS", "watermarkText", "TavroCMS"},
      {"BreviaryWidth", "0", "breviarywidth", "1", "BreviaryWidth", "1"},
      {"BreviaryWidth", "-20", "breviarywidth", "-20", "BreviaryWidth", "-20"},
      {"BreviaryWidth", "32767", "breviarywidth", "32767", "BreviaryWidth", "32767"},
      {"ListViewNum", "0", "listviewnum", "0", "ListViewNum", "0"},
      {"ListViewNum", "-3", "listviewnum", "-3", "ListViewNum", "-3"},
      {"FtpLostTimes", "0", "ftplosttimes", "1", "FtpLostTimes", "1"},
      {"FtpLostTimes", "-32768", "ftplosttimes", "1", "FtpLostTimes", "1"},
      {"FtpLostTimes", "6", "ftplosttimes", "6", "FtpLostTimes", "6"},
      {"waitTime", "2.5", "waittime", "2", "waitTime", "2"},
  };
  // Every case posts the full standard form with one field replaced, so each check sees only that
  // field's effect, even though the cases run one after another on the same row.
  for (const Case& c : cases) {
    RecordingResponse response =
        host().Call("SystemAction.ConfigUpdate", ConfigForm(c.field, c.posted));
    EXPECT_EQ(response.Status(), 302) << c.field << "=" << c.posted << "\n" << response.Body();
    EXPECT_EQ(Row()[c.column], c.inTable) << c.field << "=" << c.posted;
    EXPECT_EQ(host().App().Get(c.storeKey).ToText(), c.inStore) << c.field << "=" << c.posted;
  }
}

TEST_F(SettingsTest, ConfigUpdateMissingNumbersReadAsZero) {
  SignInAsSuper();
  Start();
  // No form at all: absent numbers read as zero and then get the same defaults as posted zeros
  // (BreviaryWidth and FtpLostTimes become 1). Posting an empty BreviaryWidth, by contrast, is
  // refused as a type mismatch in ConfigUpdateRefusesBadInput.
  RecordingResponse response = host().Call("SystemAction.ConfigUpdate");
  EXPECT_EQ(response.Status(), 302) << response.Body();
  auto row = Row();
  EXPECT_EQ(row["waittime"], "0");
  EXPECT_EQ(row["breviarywidth"], "1");
  EXPECT_EQ(row["ftplosttimes"], "1");
  EXPECT_EQ(row["listviewnum"], "0");
  EXPECT_EQ(row["isopencontentsynchro"], "0");
  EXPECT_EQ(row["watermarktext"], "TavroCMS");
  EXPECT_EQ(row["watermarktextcolor"], "#000000");
  EXPECT_EQ(row["allowimgtypes"], "");
}

TEST_F(SettingsTest, ConfigUpdateRefusesBadInput) {
  Start();
  auto before = Row();
  auto storeBefore = Store();
  struct Case {
    bool super;
    const char* field;
    const char* posted;
    const char* source;
    const char* description;
  };
  // Numbers are limited to -32768..32767, so 32768, -32769 and 99999 are overflows, while text and
  // empty text are type mismatches. "on" is refused for the sync flag, so that field is read as a
  // number and not by the boolean reader's rules.
  const Case cases[] = {
      {false, "waitTime", "3", "SystemAction.ConfigUpdate()-Purview", "修改系统配置-没有权限！"},
      {true, "waitTime", "32768", "SystemAction.ConfigUpdate()-waitTime",
       "修改系统配置-溢出: '32768'"},
      {true, "ListViewNum", "-32769", "SystemAction.ConfigUpdate()-ListViewNum",
       "修改系统配置-溢出: '-32769'"},
      {true, "FtpLostTimes", "99999", "SystemAction.ConfigUpdate()-FtpLostTimes",
       "修改系统配置-溢出: '99999'"},
      {true, "BreviaryWidth", "wide", "SystemAction.ConfigUpdate()-BreviaryWidth",
       "修改系统配置-类型不匹配: 'wide'"},
      {true, "BreviaryWidth", "", "SystemAction.ConfigUpdate()-BreviaryWidth",
       "修改系统配置-类型不匹配: ''"},
      {true, "IsOpenContentSynchro", "on", "SystemAction.ConfigUpdate()-IsOpenContentSynchro",
       "修改系统配置-类型不匹配: 'on'"},
  };
  for (const Case& c : cases) {
    host().Sess().Clear();
    if (c.super) {
      SignInAsSuper();
    } else {
      // A channel administrator is no super administrator.
      host().Sess().Set("AdminId", Variant(2));
      host().Sess().Set("IsAdmin", Variant(false));
      host().Sess().Set("IPur", Variant("1,2,3"));
    }
    RecordingResponse response =
        host().Call("SystemAction.ConfigUpdate", ConfigForm(c.field, c.posted));
    std::string body = response.Body();
    EXPECT_NE(body.find("action=\"/cms/other/errorBack.asp\""), std::string::npos) << body;
    EXPECT_EQ(HiddenValue(body, "Source"), c.source);
    EXPECT_EQ(HiddenValue(body, "Description"), c.description);
    EXPECT_EQ(Row(), before) << c.field;
    EXPECT_EQ(Store(), storeBefore) << c.field;
    EXPECT_EQ(LogRows(), 0);
  }
}

TEST_F(SettingsTest, FailedLogWriteKeepsTableAndStore) {
  SignInAsSuper();
  Start();
  auto before = Row();
  auto storeBefore = Store();
  // Without the Log table the log write fails. Both commands must then report it, and neither the
  // row nor the store may keep the change.
  conn().Execute("drop table Log");

  RecordingResponse config = host().Call("SystemAction.ConfigUpdate", ConfigForm());
  // rfind(prefix, 0) == 0 is a prefix test. Only the start of Source is fixed, because the text
  // after "WriteLog() - " comes from the database.
  EXPECT_EQ(HiddenValue(config.Body(), "Source")
                .rfind("SystemAction.ConfigUpdate()-SystemCommon.WriteLog() - ", 0),
            0u)
      << config.Body();
  EXPECT_EQ(HiddenValue(config.Body(), "Description").rfind("修改系统配置-", 0), 0u);

  RecordingResponse index =
      host().Call("SystemAction.IndexUpdate", InProcessRequest()
                                                  .Form("IndexName", "a.htm")
                                                  .Form("IndexPath", "/a")
                                                  .Form("indexTemplatePath", "/t"));
  EXPECT_EQ(HiddenValue(index.Body(), "Source")
                .rfind("SystemAction.IndexUpdate()-SystemCommon.WriteLog() - ", 0),
            0u)
      << index.Body();

  EXPECT_EQ(Row(), before);
  EXPECT_EQ(Store(), storeBefore);
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

TEST_F(SettingsTest, ConfigViewShowsWhatConfigUpdateStored) {
  SignInAsSuper();
  Start();
  // The update must succeed first, so the view shows the stored standard values.
  ASSERT_EQ(host().Call("SystemAction.ConfigUpdate", ConfigForm()).Status(), 302);
  RecordingResponse view = host().Call("SystemAction.ConfigView");
  EXPECT_EQ(view.ContentType(), "text/xml");
  const std::string body = view.Body();
  EXPECT_NE(body.find("href=\"/cms/xsl/system/config/view.xsl\""), std::string::npos) << body;
  // Values appear XML-encoded (the apostrophes as &apos;) and the sync flag appears as True, not
  // as the table's 1.
  for (const char* element :
       {"<waitTime>3</waitTime>", "<watermarkText>水印 &apos;x&apos;</watermarkText>",
        "<IsOpenContentSynchro>True</IsOpenContentSynchro>", "<ListViewNum>25</ListViewNum>",
        "<AllowFileTypes>zip|rar</AllowFileTypes>"}) {
    EXPECT_NE(body.find(element), std::string::npos) << element << "\n" << body;
  }
}

// The shortest password: 8 on a new site, changed only when the form names it.
TEST_F(SettingsTest, TheShortestPasswordIsKeptInTheRow) {
  // A fresh site starts at 8 in both the row and the store. A posted 10 is stored and shown by
  // ConfigView, a form that does not name the field keeps 10, and 0 and 129 are refused as
  // overflow without changing it.
  SignInAsSuper();
  Start();
  Application& app = host().App();
  EXPECT_EQ(app.Get("MinPasswordLength").ToInt64(), 8);
  EXPECT_EQ(Row()["minpasswordlength"], "8");

  InProcessRequest ten = ConfigForm();
  ten.Form("MinPasswordLength", "10");
  ASSERT_EQ(host().Call("SystemAction.ConfigUpdate", std::move(ten)).Status(), 302);
  EXPECT_EQ(Row()["minpasswordlength"], "10");
  EXPECT_EQ(app.Get("MinPasswordLength").ToInt64(), 10);
  EXPECT_NE(host()
                .Call("SystemAction.ConfigView")
                .Body()
                .find("<MinPasswordLength>10</MinPasswordLength>"),
            std::string::npos);
  // A form without the field keeps it.
  ASSERT_EQ(host().Call("SystemAction.ConfigUpdate", ConfigForm()).Status(), 302);
  EXPECT_EQ(Row()["minpasswordlength"], "10");
  for (const char* bad : {"0", "129"}) {
    InProcessRequest form = ConfigForm();
    form.Form("MinPasswordLength", bad);
    // ErrorBackOf gives "Source | Description" of the error-back form.
    EXPECT_EQ(test::ErrorBackOf(host().Call("SystemAction.ConfigUpdate", std::move(form)).Body()),
              std::string("SystemAction.ConfigUpdate()-MinPasswordLength | 修改系统配置-溢出: '") +
                  bad + "'");
  }
  EXPECT_EQ(Row()["minpasswordlength"], "10");
  // After a restart the 10 is still there, so it was read back from the row.
  host().App().Clear();
  host().App().Set("ConnectionString", Variant(connectionString()));
  Start();
  EXPECT_EQ(app.Get("MinPasswordLength").ToInt64(), 10);
}

TEST_F(SettingsTest, ConfigViewNeedsTheSuperAdministrator) {
  Start();
  // Unlike the update commands, this refusal carries no command name or operation prefix: just
  // "Purview" and the bare message.
  EXPECT_EQ(test::ErrorBackOf(host().Call("SystemAction.ConfigView").Body()),
            "Purview | 没有权限！");
}

}  // namespace
}  // namespace tavro
