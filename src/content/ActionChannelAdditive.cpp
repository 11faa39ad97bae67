/*
 * Manages the extra pages of a channel, or of the site when ChannelID is 0, as rows of the
 * Additive table. Insert and Update share ReadForm and CheckPaths: they check the required fields
 * and refuse a name the same channel already uses in any letter case. They also require the
 * template and the output file to map inside the web root, then write the row through D_Additive
 * with a log entry. Delete removes only the row and redirects to the channel view or the site
 * view. All three commands require the super-administrator right, which is checked before the form
 * is read.
 */
#include "content/ActionChannelAdditive.h"

#include <string>
#include <string_view>

#include "content/D_Additive.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "platform/CmsError.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(ActionChannelAdditive);
TAVRO_REGISTER_COMMAND(ActionChannelAdditive, Insert);
TAVRO_REGISTER_COMMAND(ActionChannelAdditive, Update);
TAVRO_REGISTER_COMMAND(ActionChannelAdditive, Delete);

namespace {

// The posted values of one extra page; additiveID stays 0 when the form is read for Insert.
struct AdditiveForm {
  std::string name;
  int32_t additiveID = 0;
  int32_t channelID = 0;
  std::string templatePath;
  std::string fileName;
  int32_t isPublicBy = 0;
};

// Only Update passes withID, because a new row has no AdditiveID yet.
AdditiveForm ReadForm(const Request& rq, bool withID) {
  using namespace SystemCommon;
  AdditiveForm f;
  f.name = GetForm(rq, "AdditiveName");
  if (withID) f.additiveID = GetFormInt(rq, "AdditiveID");
  f.channelID = GetFormInt(rq, "ChannelID");
  f.templatePath = GetForm(rq, "AdditiveTemplate");
  f.fileName = GetForm(rq, "FileName");
  f.isPublicBy = GetFormInt(rq, "IsPublicBy");
  return f;
}

// The template is read and the page written under the web root only.
void CheckPaths(Connection& conn, const Server& server, const AdditiveForm& f) {
  // Only a CmsError from MapPath becomes 8000 with the field name; other exceptions leave
  // unchanged.
  const auto mapped = [&](std::string_view field, const std::string& sitePath) {
    try {
      server.MapPath(sitePath);
    } catch (const CmsError&) {
      Raise(8000, std::string(field), "路径超出网站根目录：" + sitePath);
    }
  };
  // An empty template path is not checked.
  if (!f.templatePath.empty()) mapped("AdditiveTemplate", f.templatePath);
  // The output path is the channel's ChannelPath joined with FileName, or "/" for the site:
  // channel path "/news" with "list.html" checks "/news/list.html".
  std::string folder = "/";
  if (f.channelID != 0) {
    folder =
        conn.Scalar("select ChannelPath from Channel where ChannelID = ?", {Variant(f.channelID)})
            .ToText();
  }
  mapped("FileName", folder + "/" + f.fileName);
}

std::string LogText(int32_t id, const std::string& name, int32_t channelID) {
  return "编号：" + std::to_string(id) + ";名称：" + name + ";所属频道：" +
         std::to_string(channelID);
}

}  // namespace

void ActionChannelAdditive::Insert() {
  using namespace SystemCommon;
  RunCommand(*Response_, "ActionAdditive.Insert()", "新增附带发布", [&] {
    CheckPurview("Admin", *Session_, 0);
    const AdditiveForm f = ReadForm(*Request_, false);
    if (f.name.empty()) Raise(8000, "AdditiveName", "附带发布名不能为空！");
    if (f.fileName.empty()) Raise(8003, "FileName", "附带发布文件名不能为空！");

    auto conn = Site::Connect(*Application_);
    // Both sides are lowered, so "Hot" and "hot" count as the same name in one channel.
    if (conn->Scalar("select count(*) from Additive where ChannelID = ? and lower(AdditiveName) "
                     "= lower(?)",
                     {Variant(f.channelID), Variant(f.name)})
            .ToInt64() > 0) {
      Raise(8003, "AdditiveName", "附带发布名称已经存在！");
    }
    CheckPaths(*conn, *Server_, f);

    D_Additive additive;
    additive.SetAdditiveName(f.name);
    additive.SetChannelID(f.channelID);
    additive.SetAdditiveTemplate(f.templatePath);
    additive.SetFileName(f.fileName);
    additive.SetIsPublicBy(f.isPublicBy != 0);
    additive.Insert(*conn);
    WriteLog(*conn, SessionAdminId(*Session_), "新增附带发布",
             LogText(additive.AdditiveID(), f.name, f.channelID));
  });
}

void ActionChannelAdditive::Update() {
  using namespace SystemCommon;
  RunCommand(*Response_, "ActionAdditive.Update()", "修改附带发布", [&] {
    CheckPurview("Admin", *Session_, 0);
    const AdditiveForm f = ReadForm(*Request_, true);
    if (f.name.empty()) Raise(8000, "AdditiveName", "附带发布名不能为空！");
    if (f.additiveID == 0) Raise(8001, "AdditiveID", "附带发布编号不能为空！");
    if (f.fileName.empty()) Raise(8003, "FileName", "附带发布文件名不能为空！");

    auto conn = Site::Connect(*Application_);
    // The row being changed is excluded, so saving it under its own name is allowed.
    if (conn->Scalar("select count(*) from Additive where ChannelID = ? and lower(AdditiveName) "
                     "= lower(?) and AdditiveID <> ?",
                     {Variant(f.channelID), Variant(f.name), Variant(f.additiveID)})
            .ToInt64() > 0) {
      Raise(8003, "AdditiveName", "附带发布名称已经存在！");
    }
    CheckPaths(*conn, *Server_, f);

    D_Additive additive;
    additive.SetAdditiveID(f.additiveID);
    additive.SetAdditiveName(f.name);
    additive.SetChannelID(f.channelID);
    additive.SetAdditiveTemplate(f.templatePath);
    additive.SetFileName(f.fileName);
    additive.SetIsPublicBy(f.isPublicBy != 0);
    additive.Update(*conn);
    WriteLog(*conn, SessionAdminId(*Session_), "修改附带发布",
             LogText(f.additiveID, f.name, f.channelID));
  });
}

void ActionChannelAdditive::Delete() {
  using namespace SystemCommon;
  RunCommand(*Response_, "ActionAdditive.Delete()", "删除附带发布", [&] {
    CheckPurview("Admin", *Session_, 0);
    const int32_t channelID = GetQueryInt(*Request_, "ChannelID");
    const int32_t additiveID = GetQueryInt(*Request_, "AdditiveID");
    // ChannelID is not needed for the delete; it only feeds the log entry and the redirect.
    if (additiveID == 0) Raise(8001, "AdditiveID", "附带发布编号不能为空！");

    auto conn = Site::Connect(*Application_);
    conn->Execute("delete from Additive where AdditiveID = ?", {Variant(additiveID)});
    WriteLog(*conn, SessionAdminId(*Session_), "删除附带发布",
             "编号：" + std::to_string(additiveID) + ";所属频道：" + std::to_string(channelID));
    Response_->Redirect(channelID == 0
                            ? std::string("/cms/xml/channel/index/view.asp")
                            : "/cms/xml/channel/view.asp?ChannelID=" + std::to_string(channelID));
  });
}

}  // namespace tavro
