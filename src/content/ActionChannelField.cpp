/*
 * Manages a channel's custom article fields, with their definitions in CustomField and their
 * values in FieldContent. Commands add, change and delete fields, set the channel's hidden field
 * list, and copy a channel's fields and hidden list to its descendants. A field name must be
 * unique in its channel in any letter case and may not match a standard article field. Each
 * command requires the super-administrator right, writes a log entry, and ends with a script that
 * closes the dialog and, except for the copy, resubmits the opener's form. The ActionRemote
 * accessor creates its object on first use unless one was set.
 */
#include "content/ActionChannelField.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Variant.h"
#include "remote/ActionRemote.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(ActionChannelField);
TAVRO_REGISTER_COMMAND(ActionChannelField, Insert);
TAVRO_REGISTER_COMMAND(ActionChannelField, Update);
TAVRO_REGISTER_COMMAND(ActionChannelField, Delete);
TAVRO_REGISTER_COMMAND(ActionChannelField, HideField);
TAVRO_REGISTER_COMMAND(ActionChannelField, UseInChidlren);

namespace {

// Scripts that close the field dialog and resubmit the form of the page that opened it.
constexpr const char* kInsertDone =
    "parent.close();parent.dialogArguments.document.ActionForm.submit();";
constexpr const char* kChangeDone =
    "parent.dialogArguments.document.ActionForm.submit();parent.close();";

// The article form posts custom values beside the standard fields, so a custom field may not
// take one of their names.
constexpr const char* kStandardNames[] = {
    "ArticleID", "ChannelID", "Title",       "Source",    "SourcePath",  "Author",
    "Keywords",  "Summary",   "Content",     "ImagePath", "IsIndexShow", "IsTop",
    "IsCommend", "IsRelease", "ArticlePath", "AddTime",   "Clicks"};

// Both sides are lowered, so "title" and "TITLE" are refused just like "Title".
bool IsStandardName(std::string_view name) {
  const std::string lower = Ascii::Lower(name);
  return std::any_of(std::begin(kStandardNames), std::end(kStandardNames),
                     [&](const char* s) { return Ascii::Lower(s) == lower; });
}

int16_t GetFormShort(const Request& request, std::string_view name) {
  const int32_t value = SystemCommon::GetFormInt(request, name);
  if (value < INT16_MIN || value > INT16_MAX) Raise(ErrNo::Overflow, std::string(name), "溢出");
  return static_cast<int16_t>(value);
}

// Field names are compared without regard to case, as the article form reads its fields.
bool ChannelHasField(Connection& conn, int32_t channelID, const std::string& fieldName,
                     int32_t exceptFieldID) {
  // exceptFieldID lets Update skip its own row; Insert and UseInChidlren pass 0.
  return conn.Scalar(
                 "select count(*) from CustomField where ChannelID = ? and lower(FieldName) = "
                 "lower(?) and FieldID <> ?",
                 {Variant(channelID), Variant(fieldName), Variant(exceptFieldID)})
             .ToInt64() > 0;
}

std::string FieldLogText(const std::string& fieldName, const std::string& viewName,
                         int32_t channelID) {
  return "字段名：" + fieldName + ";显示名：" + viewName + ";所属频道：" +
         std::to_string(channelID);
}

}  // namespace

tavro::ActionRemote& ActionChannelField::ActionRemote() {
  // Created on first call and kept; SetActionRemote can put a shared object in its place
  // beforehand.
  if (!actionRemote_) actionRemote_ = std::make_shared<tavro::ActionRemote>();
  return *actionRemote_;
}

void ActionChannelField::SetActionRemote(std::shared_ptr<tavro::ActionRemote> remote) {
  actionRemote_ = std::move(remote);
}

void ActionChannelField::Insert() {
  using namespace SystemCommon;
  RunCommand(*Response_, "ActionChannelField.Insert()", "新增自定义字段", [&] {
    const Request& rq = *Request_;
    const int16_t fieldType = GetFormShort(rq, "FieldType");
    const int32_t channelID = GetFormInt(rq, "ChannelID");
    const std::string attribute = GetForm(rq, "Attribute");
    const std::string fieldName = GetForm(rq, "FieldName");
    const std::string fieldViewName = GetForm(rq, "FieldViewName");
    CheckPurview("Admin", *Session_, 0);

    if (fieldType == 0) Raise(8001, "FieldType", "自定义字段类型不能为空！");
    if (channelID == 0) Raise(8002, "ChannelID", "频道编号不能为空！");
    // Insert requires Attribute only for types 4 through 9.
    if (fieldType >= 4 && fieldType <= 9 && attribute.empty()) {
      Raise(8003, "Attribute", "自定义字段属性不能为空！");
    }
    if (fieldName.empty()) Raise(8004, "FieldName", "自定义字段名不能为空！");
    if (fieldViewName.empty()) Raise(8005, "FieldViewName", "自定义显示名不能为空！");

    auto conn = Site::Connect(*Application_);
    // A standard name and a duplicate name raise the same 8007 error.
    if (IsStandardName(fieldName) || ChannelHasField(*conn, channelID, fieldName, 0)) {
      Raise(8007, "AllCount", "此频道已存在相同的字段名！");
    }
    conn->Insert("CustomField", "FieldID",
                 {{"ChannelID", Variant(channelID)},
                  {"FieldName", Variant(fieldName)},
                  {"FieldType", Variant(static_cast<int>(fieldType))},
                  {"Attribute", Variant(attribute)},
                  {"FieldViewName", Variant(fieldViewName)}});
    WriteLog(*conn, SessionAdminId(*Session_), "新增自定义字段",
             FieldLogText(fieldName, fieldViewName, channelID));
    WriteScript(*Response_, kInsertDone);
  });
}

void ActionChannelField::Update() {
  using namespace SystemCommon;
  RunCommand(*Response_, "ActionChannelField.Update()", "修改自定义字段", [&] {
    const Request& rq = *Request_;
    const int32_t fieldID = GetFormInt(rq, "FieldID");
    const int16_t fieldType = GetFormShort(rq, "FieldType");
    const std::string attribute = GetForm(rq, "Attribute");
    const std::string fieldName = GetForm(rq, "FieldName");
    const std::string fieldViewName = GetForm(rq, "FieldViewName");
    const int32_t channelID = GetRequestInt(rq, "ChannelID");
    CheckPurview("Admin", *Session_, 0);

    if (fieldID == 0) Raise(8000, "FieldID", "自定义字段编号不能为空！");
    if (fieldType == 0) Raise(8001, "FieldType", "自定义字段类型不能为空！");
    if (channelID == 0) Raise(8002, "ChannelID", "频道编号不能为空！");
    // Here any type from 4 up requires Attribute.
    if (fieldType >= 4 && attribute.empty()) Raise(8003, "Attribute", "自定义字段属性不能为空！");
    if (fieldName.empty()) Raise(8004, "FieldName", "自定义字段名不能为空！");
    if (fieldViewName.empty()) Raise(8005, "FieldViewName", "自定义显示名不能为空！");

    auto conn = Site::Connect(*Application_);
    // The duplicate check uses the posted ChannelID, which the update below also stores, so a
    // field can move to another channel only under a name that channel does not use.
    if (IsStandardName(fieldName) || ChannelHasField(*conn, channelID, fieldName, fieldID)) {
      Raise(8007, "AllCount", "此频道已存在相同的字段名！");
    }
    conn->Execute(
        "update CustomField set ChannelID = ?, FieldName = ?, FieldType = ?, Attribute = ?, "
        "FieldViewName = ? where FieldID = ?",
        {Variant(channelID), Variant(fieldName), Variant(static_cast<int>(fieldType)),
         Variant(attribute), Variant(fieldViewName), Variant(fieldID)});
    WriteLog(*conn, SessionAdminId(*Session_), "修改自定义字段",
             FieldLogText(fieldName, fieldViewName, channelID));
    WriteScript(*Response_, kChangeDone);
  });
}

void ActionChannelField::Delete() {
  using namespace SystemCommon;
  RunCommand(*Response_, "ActionChannelField.Delete()", "删除自定义字段", [&] {
    const int32_t fieldID = GetQueryInt(*Request_, "FieldID");
    const int32_t channelID = GetRequestInt(*Request_, "ChannelID");
    CheckPurview("Admin", *Session_, 0);
    if (fieldID == 0) Raise(8000, "FieldID", "自定义字段编号不能为空！");

    auto conn = Site::Connect(*Application_);
    // The values and the definition go together or not at all.
    Transaction tx(*conn);
    conn->Execute("delete from FieldContent where FieldID = ?", {Variant(fieldID)});
    conn->Execute("delete from CustomField where FieldID = ?", {Variant(fieldID)});
    WriteLog(*conn, SessionAdminId(*Session_), "删除自定义字段",
             "编号：" + std::to_string(fieldID) + ";所属频道：" + std::to_string(channelID));
    tx.Commit();
    WriteScript(*Response_, kChangeDone);
  });
}

void ActionChannelField::HideField() {
  using namespace SystemCommon;
  RunCommand(*Response_, "ActionChannelField.HideField()", "设置隐藏字段", [&] {
    const int32_t channelID = GetFormInt(*Request_, "ChannelID");
    CheckPurview("Admin", *Session_, 0);
    std::string hidden = GetForm(*Request_, "Checkbox");
    // Spaces are removed from the checked names: "Title, Author" is stored as "Title,Author".
    hidden.erase(std::remove(hidden.begin(), hidden.end(), ' '), hidden.end());
    if (channelID == 0) Raise(8000, "ChannelID", "频道编号不能为空！");

    auto conn = Site::Connect(*Application_);
    // The whole list is replaced; with no box checked it becomes empty.
    conn->Execute("update Channel set HideFields = ? where ChannelID = ?",
                  {Variant(hidden), Variant(channelID)});
    WriteLog(*conn, SessionAdminId(*Session_), "设置隐藏字段",
             "所属频道：" + std::to_string(channelID) + ";隐藏字段：" + hidden);
    WriteScript(*Response_, kChangeDone);
  });
}

void ActionChannelField::UseInChidlren() {
  using namespace SystemCommon;
  RunCommand(*Response_, "ActionChannelField.UseInChidlren()", "字段应用于子频道", [&] {
    const int32_t channelID = GetFormInt(*Request_, "ChannelID");
    CheckPurview("Admin", *Session_, 0);
    const std::string useType = GetForm(*Request_, "UseType");
    if (channelID == 0) Raise(8000, "ChannelID", "频道编号不能为空！");
    if (useType.empty()) Raise(8001, "UseType", "应用类型不能为空！");

    std::string typeText;
    // UseType "0", "1" and "2" choose the log text; any other value raises 8001 before the
    // database is opened.
    if (useType == "0") {
      typeText = ";应用类型：应用于所有子频道";
    } else if (useType == "1") {
      typeText = ";应用类型：只应用于直属子频道";
    } else if (useType == "2") {
      typeText = ";应用类型：只应用于最下级子频道";
    } else {
      Raise(8001, "UseType", "应用类型错误！");
    }

    auto conn = Site::Connect(*Application_);
    std::vector<int32_t> targets;
    // "1" takes only the direct children, through ParentID.
    if (useType == "1") {
      RecordSet rs =
          conn->Query("select ChannelID from Channel where ParentID = ? order by ChannelID",
                      {Variant(channelID)});
      for (; !rs.Eof(); rs.MoveNext()) targets.push_back(static_cast<int32_t>(rs.Int(0)));
    } else {
      // Every channel below: the channel is a whole entry of its ancestor list.
      RecordSet rs = conn->Query(
          "select ChannelID, HasChild from Channel where ',' || AncestorIDs || ',' like ? "
          "order by ChannelID",
          {Variant("%," + std::to_string(channelID) + ",%")});
      for (; !rs.Eof(); rs.MoveNext()) {
        // "2" keeps only the channels without children.
        if (useType == "2" && rs.Bool("HasChild")) continue;
        targets.push_back(static_cast<int32_t>(rs.Int(0)));
      }
    }
    // No matching channel stops the command before any write.
    if (targets.empty()) Raise(8002, "rs", "没有任何子频道需要应用！");

    struct Field {
      std::string name;
      int64_t type;
      std::string attribute;
      std::string viewName;
    };
    std::vector<Field> fields;
    {
      RecordSet rs = conn->Query(
          "select FieldName, FieldType, Attribute, FieldViewName from CustomField "
          "where ChannelID = ? order by FieldID",
          {Variant(channelID)});
      for (; !rs.Eof(); rs.MoveNext()) {
        fields.push_back({rs.Text("FieldName"), rs.Int("FieldType"), rs.Text("Attribute"),
                          rs.Text("FieldViewName")});
      }
    }
    // The source channel's hidden list is copied as it stands.
    const std::string hideFields =
        conn->Scalar("select HideFields from Channel where ChannelID = ?", {Variant(channelID)})
            .ToText();

    Transaction tx(*conn);
    for (const Field& f : fields) {
      for (int32_t target : targets) {
        // A target that already has a field of this name keeps its own; the check also sees rows
        // inserted earlier in this transaction.
        if (ChannelHasField(*conn, target, f.name, 0)) continue;
        conn->Insert("CustomField", "FieldID",
                     {{"ChannelID", Variant(target)},
                      {"FieldName", Variant(f.name)},
                      {"FieldType", Variant(f.type)},
                      {"Attribute", Variant(f.attribute)},
                      {"FieldViewName", Variant(f.viewName)}});
      }
    }
    // Each target's hidden list is replaced, even where some fields were skipped above.
    for (int32_t target : targets) {
      conn->Execute("update Channel set HideFields = ? where ChannelID = ?",
                    {Variant(hideFields), Variant(target)});
    }
    WriteLog(*conn, SessionAdminId(*Session_), "字段应用于子频道",
             "所属频道：" + std::to_string(channelID) + typeText);
    tx.Commit();
    // Only the dialog closes; the opener's form is not resubmitted.
    WriteScript(*Response_, "parent.close();");
  });
}

}  // namespace tavro
