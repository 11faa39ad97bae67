/*
 * Registers ActionPick and six commands that manage the rules kept in the PickList table: running
 * listed rules (Pick), a test run (PickTest), adding or updating one rule from its form
 * (SavaConfig), deleting rules, and writing rules to or reading them from a settings file under
 * the web root. Each body runs inside RunCommand or RunProgressCommand, which receive the
 * command's name and a failure caption. Most bodies check rights, open a site connection, do their
 * work, write an admin log entry and then redirect or set a back link.
 */
#include "collect/ActionPick.h"

#include <string>
#include <vector>

#include "collect/P_Pick.h"
#include "collect/PickSetting.h"
#include "frame/IdList.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "site/Site.h"
#include "site/SitePaths.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(ActionPick);
TAVRO_REGISTER_COMMAND(ActionPick, Pick);
TAVRO_REGISTER_COMMAND(ActionPick, PickTest);
TAVRO_REGISTER_COMMAND(ActionPick, SavaConfig);
TAVRO_REGISTER_COMMAND(ActionPick, Delete);
TAVRO_REGISTER_COMMAND(ActionPick, PickSettingExport);
TAVRO_REGISTER_COMMAND(ActionPick, PickSettingImport);

namespace {

using namespace SystemCommon;

// The rule list page. Pick sets it as the back link, and SavaConfig and Delete redirect to it when
// they finish.
constexpr const char* kRuleList = "/cms/xml/pick/list.asp?xslPath=/cms/xsl/pick/list.xsl";

// The rule form's fields in the order they are read, with the kind of each.
enum class FieldKind { Text, Number, Flag };
struct RuleField {
  const char* name;
  FieldKind kind;
};
// Order matters: ReadRuleForm keeps it, so it is the column order of SavaConfig's insert and of
// its update assignments. Each name is both the form field read and the PickList column written.
// Number fields are parsed with TextToInt; Flag fields are stored as 1 or 0 through PickFlag.
constexpr RuleField kRuleForm[] = {
    {"SiteName", FieldKind::Text},     {"SiteUrl", FieldKind::Text},
    {"PickUrl", FieldKind::Text},      {"ChannelID", FieldKind::Number},
    {"IndexStart", FieldKind::Text},   {"IndexStartIsRegExp", FieldKind::Flag},
    {"IndexEnd", FieldKind::Text},     {"IndexEndIsRegExp", FieldKind::Flag},
    {"ItemStart", FieldKind::Text},    {"ItemStartIsRegExp", FieldKind::Flag},
    {"ItemEnd", FieldKind::Text},      {"ItemEndIsRegExp", FieldKind::Flag},
    {"ItemUrlFront", FieldKind::Text}, {"ItemUrlBack", FieldKind::Text},
    {"TitleStart", FieldKind::Text},   {"TitleStartIsRegExp", FieldKind::Flag},
    {"TitleEnd", FieldKind::Text},     {"TitleEndIsRegExp", FieldKind::Flag},
    {"TimeStart", FieldKind::Text},    {"TimeStartIsRegExp", FieldKind::Flag},
    {"TimeEnd", FieldKind::Text},      {"TimeEndIsRegExp", FieldKind::Flag},
    {"NextUrlStart", FieldKind::Text}, {"NextUrlStartIsRegExp", FieldKind::Flag},
    {"NextUrlEnd", FieldKind::Text},   {"NextUrlEndIsRegExp", FieldKind::Flag},
    {"AuthorStart", FieldKind::Text},  {"AuthorStartIsRegExp", FieldKind::Flag},
    {"AuthorEnd", FieldKind::Text},    {"AuthorEndIsRegExp", FieldKind::Flag},
    {"SourceStart", FieldKind::Text},  {"SourceStartIsRegExp", FieldKind::Flag},
    {"SourceEnd", FieldKind::Text},    {"SourceEndIsRegExp", FieldKind::Flag},
    {"ContentStart", FieldKind::Text}, {"ContentStartIsRegExp", FieldKind::Flag},
    {"ContentEnd", FieldKind::Text},   {"ContentEndIsRegExp", FieldKind::Flag},
    {"OldContent", FieldKind::Text},   {"OldContentIsRegExp", FieldKind::Flag},
    {"NewContent", FieldKind::Text},   {"StateAfterPick", FieldKind::Number},
};

// Returns one (column, value) pair per kRuleForm entry, in the same order. Text fields are kept as
// sent, even when empty.
std::vector<std::pair<std::string, Variant>> ReadRuleForm(const Request& rq) {
  std::vector<std::pair<std::string, Variant>> columns;
  for (const RuleField& field : kRuleForm) {
    const std::string text = GetForm(rq, field.name);
    switch (field.kind) {
      case FieldKind::Text:
        columns.emplace_back(field.name, Variant(text));
        break;
      case FieldKind::Number:
        columns.emplace_back(field.name, Variant(TextToInt(text, field.name)));
        break;
      case FieldKind::Flag:
        columns.emplace_back(field.name, Variant(PickFlag(text, field.name) ? 1 : 0));
        break;
    }
  }
  return columns;
}

// A site path with no segment starting with "." (hidden files, "..").
bool HasDotSegment(std::string_view sitePath) {
  // Splits on either slash and skips empty segments, such as a leading slash or "a//b", through
  // slash > start. Only a dot at the start of a segment counts: "x/../y" and "/.cfg" give true,
  // while "x/a.b" and the empty path give false.
  size_t start = 0;
  while (start <= sitePath.size()) {
    size_t slash = sitePath.find_first_of("/\\", start);
    if (slash == std::string_view::npos) slash = sitePath.size();
    if (slash > start && sitePath[start] == '.') return true;
    start = slash + 1;
  }
  return false;
}

// The physical path of a settings file: a plain name in a folder that the site-path rules let
// commands write to, no hidden names.
std::string SettingFilePath(const Server& server, const std::string& sitePath,
                            std::string_view field) {
  // The dot check runs before ForChange, and any error it raises names the caller's field.
  if (HasDotSegment(sitePath)) Raise(ErrNo::Input, std::string(field), "文件路径无效：" + sitePath);
  return SitePaths::ForChange(server.WebRoot(), sitePath).string();
}

}  // namespace

void ActionPick::Pick() {
  RunProgressCommand(*Response_, "ActionPick.Pick()", "采集信息", [&] {
    const Request& rq = *Request_;
    auto conn = Site::Connect(*Application_);
    const std::string pickList = GetForm(rq, "Pick");
    if (pickList.empty()) Raise(ErrNo::Input, "PickList", "采集列表不能为空！");
    const std::vector<int32_t> ids = ParseIdList(pickList, "Pick");

    // Nobody who is not signed in runs a rule, whatever the list names.
    SignedInAdmin(*Session_);
    std::string channels;
    // Collects the channel of every listed rule, querying in placeholder chunks from IdChunks.
    // AF002 rights are then checked across all those channels before any rule runs.
    for (const IdChunk& chunk : IdChunks(ids)) {
      channels += conn->CommaList(
          "select ChannelID from PickList where PickID in (" + chunk.placeholders + ")",
          chunk.params);
    }
    CheckPurviewList("AF002", *Session_, channels);

    const std::string pickNum = GetRequest(rq, "PickNum");
    P_Pick run;
    run.IsClearAnchor = GetRequestBool(rq, "IsClearAnchor");
    run.IsClearClass = GetRequestBool(rq, "IsClearClass");
    run.IsClearFont = GetRequestBool(rq, "IsClearFont");
    run.IsClearDiv = GetRequestBool(rq, "IsClearDiv");
    run.IsClearImage = GetRequestBool(rq, "IsClearImage");
    run.IsClearSpan = GetRequestBool(rq, "IsClearSpan");
    run.IsClearStyle = GetRequestBool(rq, "IsClearStyle");
    run.IsSaveImage = GetRequestBool(rq, "IsSaveImage");
    if (pickNum.empty()) Raise(ErrNo::Input, "PickNum", "采集条数不能为空！");
    run.PickNum = TextToInt(pickNum, "PickNum");
    // Init runs once. The same run object then takes each id in turn, so the clean-up options and
    // PickNum apply to every listed rule.
    run.Init(*objSC_);
    for (int32_t id : ids) {
      run.PickID = id;
      run.Run(*conn);
    }
    // One log entry for the whole list, written after the loop over all rules.
    WriteLog(*conn, SessionAdminId(*Session_), "采集信息", "编号集合：" + pickList);
    WriteScript(*Response_, std::string("setBackURL('") + kRuleList + "')");
  });
}

void ActionPick::PickTest() {
  RunProgressCommand(*Response_, "ActionPick.PickTest()", "采集测试", [&] {
    P_PickTest test;
    test.TestNum = TextToInt(GetRequest(*Request_, "TestNum"), "TestNum");
    test.Init(*objSC_);
    test.Test();
  });
}

void ActionPick::SavaConfig() {
  RunCommand(*Response_, "ActionPick.SavaConfig()", "配置采集信息", [&] {
    const Request& rq = *Request_;
    // Upper-casing makes Action case-insensitive. Any value other than ADD or UPDATE writes
    // nothing and does not redirect.
    const std::string action = Ascii::Upper(GetRequest(rq, "Action"));
    CheckPurview("Admin", *Session_, 0);
    auto conn = Site::Connect(*Application_);
    // The form is read once, before the branch, and serves both the insert and the update.
    const auto columns = ReadRuleForm(rq);
    const std::string description =
        "采集站点：" + GetForm(rq, "SiteName") + ";所属频道：" + GetForm(rq, "ChannelID");
    if (action == "ADD") {
      // The insert and its log entry share one transaction, committed after both.
      Transaction tx(*conn);
      conn->Insert("PickList", "PickID", columns);
      WriteLog(*conn, SessionAdminId(*Session_), "新增采集信息", description);
      tx.Commit();
      Response_->Redirect(kRuleList);
    } else if (action == "UPDATE") {
      const int32_t pickId = TextToInt(GetRequest(rq, "PickID"), "PickID");
      std::string assignments;
      Params params;
      // Builds the assignments in kRuleForm order, for example "SiteName = ?, SiteUrl = ?, ...",
      // with values in matching order. PickID is appended last to fill the where clause's
      // placeholder.
      for (const auto& [name, value] : columns) {
        assignments += (assignments.empty() ? "" : ", ") + name + " = ?";
        params.push_back(value);
      }
      params.emplace_back(pickId);
      Transaction tx(*conn);
      // Zero affected rows means no rule has that PickID. The error is raised before Commit is
      // reached.
      if (conn->Execute("update PickList set " + assignments + " where PickID = ?", params) == 0) {
        Raise(ErrNo::NoCurrentRecord, "PickID", "采集记录不存在！！");
      }
      WriteLog(*conn, SessionAdminId(*Session_), "修改采集信息", description);
      tx.Commit();
      Response_->Redirect(kRuleList);
    }
  });
}

void ActionPick::Delete() {
  RunCommand(*Response_, "ActionPick.Delete()", "删除采集信息", [&] {
    CheckPurview("Admin", *Session_, 0);
    const std::string pickList = GetRequest(*Request_, "Pick");
    if (pickList.empty()) Raise(ErrNo::Input, "Pick", "采集编号不能为空！");
    const std::vector<int32_t> ids = ParseIdList(pickList, "Pick");
    auto conn = Site::Connect(*Application_);
    Transaction tx(*conn);
    // All chunked deletes and the log entry are committed together.
    for (const IdChunk& chunk : IdChunks(ids)) {
      conn->Execute("delete from PickList where PickID in (" + chunk.placeholders + ")",
                    chunk.params);
    }
    WriteLog(*conn, SessionAdminId(*Session_), "删除采集信息", "编号集合：" + pickList);
    tx.Commit();
    Response_->Redirect(kRuleList);
  });
}

void ActionPick::PickSettingExport() {
  RunCommand(*Response_, "ActionArchive-PickSettingExport()", "导出出错", [&] {
    const Request& rq = *Request_;
    CheckPurview("Admin", *Session_, 0);
    WriteInfo(*Response_, "接受页面数据...");
    const std::string pickId = GetRequest(rq, "PickID");
    const std::string filePath = GetRequest(rq, "FilePath");
    const std::string fileName = GetRequest(rq, "FileName");
    // FileName must be a plain name. It is joined to FilePath, and SettingFilePath then checks the
    // combined path, reporting problems against FilePath.
    if (!SitePaths::IsPlainName(fileName)) {
      Raise(ErrNo::Input, "FileName", "文件名无效：" + fileName);
    }
    tavro::PickSettingExport exporter;
    // The PickID text goes to the exporter as sent and is not parsed here.
    exporter.PickList = pickId;
    exporter.XmlPath = SettingFilePath(*Server_, filePath + "/" + fileName, "FilePath");
    auto conn = Site::Connect(*Application_);
    exporter.Export(*conn);
    WriteInfo(*Response_, "采集设置导出成功！！");
    WriteLog(*conn, SessionAdminId(*Session_), "导出采集信息", "编号：" + pickId);
    WriteScript(*Response_, "setBackURL('/CMS/Xml/Pick/List.asp?xslPath=/cms/xsl/pick/list.xsl')");
  });
}

void ActionPick::PickSettingImport() {
  RunCommand(*Response_, "ActionArchive-PickSettingExport()", "导入出错", [&] {
    const Request& rq = *Request_;
    CheckPurview("Admin", *Session_, 0);
    WriteInfo(*Response_, "接受页面数据...");
    const std::string pickId = GetRequest(rq, "PickID");
    const std::string xmlPath = GetRequest(rq, "XmlPath");
    WriteInfo(*Response_, "开始导入采集设置...");
    tavro::PickSettingImport importer;
    importer.XmlPath = SettingFilePath(*Server_, xmlPath, "XmlPath");
    auto conn = Site::Connect(*Application_);
    std::vector<std::string> damaged;
    importer.Import(*conn, &damaged);
    // Each damaged record gets its own warning line. The record text is XML-encoded because it is
    // written into the HTML response.
    for (const std::string& record : damaged) {
      WriteInfo(*Response_, "<span class='font_jingjie'>采集设置" + EncodeXml(record) +
                                "含有在文件编码中无效的字节，已读作 \xEF\xBF\xBD</span>");
    }
    WriteInfo(*Response_, "采集设置导入成功！！");
    WriteLog(*conn, SessionAdminId(*Session_), "导入采集信息", "编号：" + pickId);
    WriteScript(*Response_, "setBackURL('/CMS/Web/Pick/Import.asp')");
  });
}

}  // namespace tavro
