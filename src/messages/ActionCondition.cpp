/*
 * Handles the administration commands that add, change and delete custom conditions:
 * ConditionMaster rows with their ConditionGuest term rows. Insert and Update read the master
 * fields from the form and store the master. They then store each filled term row through
 * ReadTerms and build the condition's SQL, all in one transaction committed only when at least one
 * term was stored. Delete removes both kinds of rows for a list of IDs. Every command checks the
 * Admin purview, writes a log entry and redirects to the condition list page.
 */
#include "messages/ActionCondition.h"

#include <limits>
#include <string>
#include <vector>

#include "frame/IdList.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "messages/D_CMaster.h"
#include "platform/CmsError.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(ActionCondition);
TAVRO_REGISTER_COMMAND(ActionCondition, Insert);
TAVRO_REGISTER_COMMAND(ActionCondition, Update);
TAVRO_REGISTER_COMMAND(ActionCondition, Delete);

namespace {

using namespace SystemCommon;

constexpr const char* kListPage = "/cms/xml/other/condition/list.asp";
constexpr int kStandardTerms = 12;

// A kind field of the form; an empty one (a row the form left unused) is no kind.
int32_t KindField(const Request& request, const std::string& name) {
  const std::string text = GetForm(request, name);
  // TextToInt receives the field name for its error message.
  return text.empty() ? 0 : TextToInt(text, name);
}

// Stores the filled terms of the form; answers whether any was stored.
bool ReadTerms(const Request& request, Connection& conn, D_CMaster& master) {
  bool stored = false;
  for (int i = 1; i <= kStandardTerms; ++i) {
    const std::string n = std::to_string(i);
    ConditionTerm term;
    term.fieldName = GetForm(request, "originFieldName" + n);
    term.fieldType = KindField(request, "originFieldType" + n);
    term.beforeValue = GetForm(request, "originBeforeValue" + n);
    term.afterValue = GetForm(request, "originAfterValue" + n);
    term.sqlType = GetForm(request, "originSQLType" + n);
    term.source = 0;
    // Rows that IsFilled rejects are skipped quietly rather than failing the command.
    if (!D_CMaster::IsFilled(term.fieldType, term.beforeValue, term.afterValue)) continue;
    master.AddTerm(conn, term);
    stored = true;
  }
  // The number of custom rows must fit a 16-bit signed range, or the command fails with an
  // overflow error. Zero or a negative count stores no custom rows.
  const int32_t count = GetFormInt(request, "rsArrIndexCount");
  if (count > std::numeric_limits<int16_t>::max() || count < std::numeric_limits<int16_t>::min()) {
    Raise(ErrNo::Overflow, "rsArrIndexCount", "溢出");
  }
  for (int j = 1; j <= count; ++j) {
    const std::string n = std::to_string(j);
    ConditionTerm term;
    term.fieldName = GetForm(request, "CustomFieldName" + n);
    // Custom rows pass their kind through CustomKind and get source 1, while standard rows keep
    // the kind as sent with source 0.
    term.fieldType = D_CMaster::CustomKind(KindField(request, "CustomFieldType" + n));
    term.beforeValue = GetForm(request, "CustomBeforeValue" + n);
    term.afterValue = GetForm(request, "CustomAfterValue" + n);
    term.sqlType = GetForm(request, "CustomSQLType" + n);
    term.source = 1;
    if (!D_CMaster::IsFilled(term.fieldType, term.beforeValue, term.afterValue)) continue;
    master.AddTerm(conn, term);
    stored = true;
  }
  return stored;
}

}  // namespace

void ActionCondition::Insert() {
  RunCommand(*Response_, "ActionCondition.Insert()", "新增自定义条件", [&] {
    auto conn = Site::Connect(*Application_);
    CheckPurview("Admin", *Session_, 0);
    Transaction tx(*conn);
    D_CMaster master;
    master.SetCMasterChannelID(GetFormInt(*Request_, "CMasterChannelID"));
    master.SetCMasterName(GetForm(*Request_, "CMasterName"));
    master.SetCMasterDescription(GetForm(*Request_, "CMasterDescription"));
    if (master.CMasterName().empty()) Raise(ErrNo::Input, "CMasterName", "条件名不能为空！");
    // The master is inserted before its terms, so AddTerm and CreateSQL work on a stored
    // condition.
    master.Insert(*conn);
    const bool stored = ReadTerms(*Request_, *conn, master);
    master.CreateSQL(*conn);
    // This Raise comes before Commit, so a form with no filled term stores nothing.
    if (!stored) Raise(ErrNo::Input, "hasCondition", "无任何条件！");
    WriteLog(*conn, SessionAdminId(*Session_), "新增自定义条件",
             "编号：" + std::to_string(master.CMasterID()));
    tx.Commit();
    Response_->Redirect(kListPage);
  });
}

void ActionCondition::Update() {
  RunCommand(*Response_, "ActionCondition.Update()", "修改自定义条件", [&] {
    auto conn = Site::Connect(*Application_);
    CheckPurview("Admin", *Session_, 0);
    Transaction tx(*conn);
    D_CMaster master;
    master.SetCMasterID(GetFormInt(*Request_, "CMasterID"));
    master.SetCMasterName(GetForm(*Request_, "CMasterName"));
    master.SetCMasterDescription(GetForm(*Request_, "CMasterDescription"));
    if (master.CMasterName().empty()) Raise(ErrNo::Input, "CMasterName", "条件名不能为空！");
    // An ID of zero, from a missing or empty field, is refused before any write.
    if (master.CMasterID() == 0) Raise(ErrNo::Input, "CMasterID", "无此条件！");
    master.Update(*conn);
    // All earlier terms are deleted and the form's rows stored again, so rows emptied on the form
    // disappear.
    conn->Execute("delete from ConditionGuest where CMasterID = ?", {Variant(master.CMasterID())});
    const bool stored = ReadTerms(*Request_, *conn, master);
    master.CreateSQL(*conn);
    if (!stored) Raise(ErrNo::Input, "hasCondition", "无任何条件！");
    WriteLog(*conn, SessionAdminId(*Session_), "修改自定义条件",
             "编号：" + std::to_string(master.CMasterID()));
    tx.Commit();
    Response_->Redirect(kListPage);
  });
}

void ActionCondition::Delete() {
  RunCommand(*Response_, "ActionCondition.Delete()", "删除自定义条件", [&] {
    // Purview and input are checked before any connection is opened.
    CheckPurview("Admin", *Session_, 0);
    const std::string list = GetRequest(*Request_, "Condition");
    if (list.empty()) Raise(ErrNo::Input, "Condition", "自定义条件编号不能为空！");
    const std::vector<int32_t> ids = ParseIdList(list, "Condition");
    auto conn = Site::Connect(*Application_);
    Transaction tx(*conn);
    // IdChunks splits the IDs into groups, each with its own placeholders and parameters. Terms
    // are deleted before their masters.
    for (const IdChunk& chunk : IdChunks(ids)) {
      conn->Execute("delete from ConditionGuest where CMasterID in (" + chunk.placeholders + ")",
                    chunk.params);
      conn->Execute("delete from ConditionMaster where CMasterID in (" + chunk.placeholders + ")",
                    chunk.params);
    }
    // The log records the ID list exactly as sent.
    WriteLog(*conn, SessionAdminId(*Session_), "删除自定义条件", "编号：" + list);
    tx.Commit();
    Response_->Redirect(kListPage);
  });
}

}  // namespace tavro
