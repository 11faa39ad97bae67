/*
 * Implements the channel tree commands of ActionChannel. Each command runs its work inside
 * RunCommand with a name and a description, reads form or query values, checks the
 * super-administrator right with CheckPurview, and works on a connection from Site. Channels form
 * a tree through ParentID, a per-parent Order_ sequence starting at 1, a HasChild flag on the
 * parent and a comma list of AncestorIDs; Insert, Order and Delete change these inside one
 * transaction. Update and Delete also remove files: the old index pages, or the channel's own
 * folders. When content synchronisation is open, the journal is written once the database work is
 * done, and the commands end with scripts for the left-frame tree and the channel view.
 */
#include "content/ActionChannel.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "content/DBCommon.h"
#include "content/D_Channel.h"
#include "frame/Purview.h"
#include "frame/ScriptText.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Files.h"
#include "platform/Variant.h"
#include "remote/RemoteCommon.h"
#include "site/Site.h"
#include "site/SitePaths.h"
#include "store/Store.h"

namespace tavro {

// Makes the class and its commands known to the host; GetParentPath is registered as a read
// command, the others as ordinary commands.
TAVRO_REGISTER_CLASS(ActionChannel);
TAVRO_REGISTER_COMMAND(ActionChannel, Insert);
TAVRO_REGISTER_COMMAND(ActionChannel, Update);
TAVRO_REGISTER_COMMAND(ActionChannel, Order);
TAVRO_REGISTER_COMMAND(ActionChannel, Delete);
TAVRO_REGISTER_READ_COMMAND(ActionChannel, GetParentPath);

namespace {

namespace fs = std::filesystem;
using ScriptText::JsLiteral;

// A form number that must fit 16 bits.
int16_t GetFormShort(const Request& request, std::string_view name) {
  // An out-of-range value such as 40000 raises Overflow with the field name instead of being
  // narrowed to a different 16-bit number.
  const int32_t value = SystemCommon::GetFormInt(request, name);
  if (value < INT16_MIN || value > INT16_MAX) Raise(ErrNo::Overflow, std::string(name), "溢出");
  return static_cast<int16_t>(value);
}

// Same check for values the code derives itself: Insert passes the new sibling position, computed
// from a count, under the name Order_.
int16_t ToShort(int64_t value, std::string_view source) {
  if (value < INT16_MIN || value > INT16_MAX) Raise(ErrNo::Overflow, std::string(source), "溢出");
  return static_cast<int16_t>(value);
}

// ---- Old index pages ----

// Deletes the channel's generated index pages named after oldIndexPage: the page itself and
// every file of the channel folder whose name starts with its stem and ends with its extension
// (index.html, index_2.html, ...). The stem is taken before the last "." as page generation
// does. No such file is nothing to delete. Any failure is 8004.
void RemoveOldIndexPages(const Server& server, const std::string& channelPath,
                         const std::string& oldIndexPage) {
  // Every step, including the empty-name check, sits inside the try, so any failure leaves through
  // the catch below as error 8004.
  try {
    if (oldIndexPage.empty()) Raise(ErrNo::InvalidArgument, "IndexPage", "无效的过程调用或参数");
    std::string folderPath = channelPath;
    // Ends the site path with a separator before mapping it: "/news" becomes "/news/", and an
    // empty path becomes "/".
    if (folderPath.empty() || (folderPath.back() != '/' && folderPath.back() != '\\')) {
      folderPath += '/';
    }
    const std::string folder = server.MapPath(folderPath);
    // A channel folder that was never created holds no pages, so there is nothing to delete.
    if (!Files::FolderExists(folder)) return;

    // For "index.html" the dot is at 5, giving the stem "index" and the extension ".html"; both
    // "index.html" and "Index_2.html" then match.
    const size_t dot = oldIndexPage.rfind('.');
    std::vector<std::string> victims;
    for (const std::string& name : Files::ListFiles(folder)) {
      bool match;
      if (dot == std::string::npos) {
        // Without a dot, only a file with exactly that name, in any letter case, is deleted.
        match = Ascii::EqualsNoCase(name, oldIndexPage);
      } else {
        const std::string_view stem = std::string_view(oldIndexPage).substr(0, dot);
        const std::string_view ext = std::string_view(oldIndexPage).substr(dot);  // ".html"
        // The length test keeps the stem and the extension from overlapping: for "a.html.html" the
        // stem is "a.html", and a file named "a.html" starts with the stem and ends with ".html"
        // but is too short (6 < 11), so it stays.
        match = name.size() >= stem.size() + ext.size() && Ascii::StartsWithNoCase(name, stem) &&
                Ascii::EndsWithNoCase(name, ext);
      }
      if (match) victims.push_back(name);
    }
    // Deletion starts only after the whole listing has been checked.
    for (const std::string& name : victims) Files::DeleteFile(Files::Join(folder, name));
  } catch (...) {
    // Whatever went wrong, the caller sees one error, 8004 on objChannel.IndexPage.
    Raise(8004, "objChannel.IndexPage", "页面原有文件删除出错！");
  }
}

// ---- Channel folders ----

}  // namespace

namespace {

// The extension of article pages: a dot and up to ten letters or digits (".html"). Anything
// else would make every later generation of the channel's articles fail or grow their names.
void CheckFileExpend(const std::string& fileExpend, int32_t number) {
  // The length 2 to 11 allows the dot plus one to ten characters: ".html" and ".htm5" pass;
  // "html", "." and ".ht-ml" are refused.
  bool valid = fileExpend.size() >= 2 && fileExpend.size() <= 11 && fileExpend[0] == '.';
  for (size_t i = 1; valid && i < fileExpend.size(); ++i) {
    valid = Ascii::IsAlpha(fileExpend[i]) || Ascii::IsDigit(fileExpend[i]);
  }
  if (!valid) {
    // The error number comes from the caller: Insert passes 8005, Update 8003.
    Raise(number, "FileExpend", "文章扩展名不正确，应为点加字母或数字，如“.html”！");
  }
}

// Two channels in one folder would overwrite each other's pages: a folder another channel
// already uses (compared as DBCommon::ChannelPathKey does) is refused.
void RefuseUsedChannelPath(Connection& conn, const std::string& channelPath) {
  // The key of the new path is computed once and compared with the key of every stored channel
  // path.
  const std::string key = DBCommon::ChannelPathKey(channelPath);
  RecordSet rs =
      conn.Query("select ChannelID, ChannelName, ChannelPath from Channel order by ChannelID");
  for (; !rs.Eof(); rs.MoveNext()) {
    const std::string used = rs.Text(2);
    // Rows with a blank ChannelPath never count as a clash.
    if (Ascii::TrimBlanks(used).empty() || DBCommon::ChannelPathKey(used) != key) continue;
    // The first channel whose path has the same key stops the command, naming that channel and its
    // number.
    Raise(8001, "ChannelPath",
          "频道目录" + channelPath + "已被频道[" + rs.Text(1) + "]（编号 " +
              std::to_string(rs.Int(0)) + "）使用，两个频道的页面会相互覆盖！");
  }
}

// The site's own folders (/data, /backup, /cms, /templates, any letter case, and anything below
// them) and paths that leave the web root are never a channel's folder or upload folder.
void RefuseSiteFolder(const std::string& path, int number, const char* field, const char* what) {
  bool outside = false;
  // A path that Normal rejects in any way is treated as lying outside the web root.
  try {
    SitePaths::Normal(path);
  } catch (...) {
    outside = true;
  }
  if (outside) Raise(number, field, std::string(what) + path + "在网站目录之外，不能使用！");
  // Paths inside the web root are then checked against the reserved folders.
  if (SitePaths::IsProtected(path)) {
    Raise(number, field,
          std::string(what) + path +
              "是网站的保留目录（/data、/backup、/cms、/templates 及其下级目录），不能使用！");
  }
}

}  // namespace

void ActionChannel::Insert() {
  using namespace SystemCommon;
  // All form values are read before CheckPurview, so an overflowing number is reported even before
  // the right is checked.
  RunCommand(*Response_, "ActionChannel.Insert()", "新增频道", [&] {
    const Request& rq = *Request_;
    const std::string channelName = GetForm(rq, "ChannelName");
    const int32_t parentID = GetFormInt(rq, "ParentID");
    const std::string channelPath = GetForm(rq, "ChannelPath");
    const std::string imagePath = GetForm(rq, "ImagePath");
    const int16_t namedRule = GetFormShort(rq, "NamedRule");
    const std::string fileExpend = GetForm(rq, "FileExpend");
    const int16_t titleListNum = GetFormShort(rq, "TitleListNum");
    const std::string indexPage = GetForm(rq, "IndexPage");
    const std::string indexTemplate = GetForm(rq, "IndexTemplate");
    const std::string detailTemplate = GetForm(rq, "DetailTemplate");
    const int32_t isClose = GetFormInt(rq, "IsClose");
    const int16_t stateAfterAdd = GetFormShort(rq, "StateAfterAdd");
    const int16_t indexCount = GetFormShort(rq, "IndexCount");
    const int32_t isPublicBy = GetFormInt(rq, "IsPublicBy");
    CheckPurview("Admin", *Session_, 0);

    // The checks run in this order, and the first failure decides the error number (8000, 8001,
    // 8002, 8004, then 8005 for the extension).
    if (channelName.empty()) Raise(8000, "ChannelName", "频道名不能为空！");
    if (channelPath.empty()) Raise(8001, "ChannelPath", "频道目录不能为空！");
    if (imagePath.empty()) Raise(8002, "ImagePath", "频道上传目录不能为空！");
    if (indexPage.empty()) Raise(8004, "IndexPage", "频道首页名不能为空！");
    CheckFileExpend(fileExpend, 8005);
    RefuseSiteFolder(channelPath, 8001, "ChannelPath", "频道目录");
    RefuseSiteFolder(imagePath, 8002, "ImagePath", "频道上传目录");

    const std::string connectionString = Application_->Get("ConnectionString").ToText();
    auto conn = Site::Connect(connectionString);
    // Both the folder checks and this clash check come before anything is written.
    RefuseUsedChannelPath(*conn, channelPath);

    // The new channel goes last among its siblings: with 3 siblings its Order_ is 4.
    const int64_t siblings =
        conn->Scalar("select count(*) from Channel where ParentID = ?", {Variant(parentID)})
            .ToInt64();
    const int16_t order = ToShort(siblings + 1, "Order_");

    // A top-level channel gets "0"; a child of channel 7 whose AncestorIDs is "0,3" gets "0,3,7";
    // when the parent's list is blank, the child gets just "7".
    std::string ancestors = "0";
    if (parentID != 0) {
      RecordSet rs =
          conn->Query("select AncestorIDs from Channel where ChannelID = ?", {Variant(parentID)});
      // A ParentID with no stored channel stops the command before any write.
      if (rs.Eof()) Raise(8007, "rs", "记录集为空:新增频道过程，提取祖先编号，运行出错！");
      const std::string parentAncestors = std::string(Ascii::TrimBlanks(rs.Text(0)));
      ancestors = parentAncestors.empty() ? std::to_string(parentID)
                                          : parentAncestors + "," + std::to_string(parentID);
    }

    D_Channel channel;
    channel.SetChannelName(channelName);
    channel.SetParentID(parentID);
    channel.SetOrder(order);
    channel.SetChannelPath(channelPath);
    channel.SetImagePath(imagePath);
    // NamedRule is stored as the text of the number, so 2 is stored as "2".
    channel.SetNamedRule(std::to_string(namedRule));
    channel.SetFileExpend(fileExpend);
    channel.SetTitleListNum(titleListNum);
    channel.SetIndexPage(indexPage);
    channel.SetIndexTemplate(indexTemplate);
    channel.SetDetailTemplate(detailTemplate);
    channel.SetIsClose(isClose != 0);
    channel.SetAncestorIDs(ancestors);
    channel.SetStateAfterAdd(stateAfterAdd);
    channel.SetIndexCount(indexCount);
    channel.SetIsPublicBy(isPublicBy != 0);

    {
      // The channel row, its log entry and the parent's HasChild flag are committed together by
      // Commit; channel.ChannelID() is read after channel.Insert has stored the row.
      Transaction tx(*conn);
      channel.Insert(*conn);
      WriteLog(*conn, SessionAdminId(*Session_), "新增频道",
               "编号：" + std::to_string(channel.ChannelID()) + ";名称：" + channelName);
      if (parentID != 0) {
        // Delete clears this flag again when the parent's last child goes.
        conn->Execute("update Channel set HasChild = 1 where ChannelID = ?", {Variant(parentID)});
      }
      tx.Commit();
    }
    // The journal writer works on a connection of its own, so it runs once the channel is
    // committed (a file database admits one writer at a time).
    if (RemoteCommon::IsContentSynchroOpen(*Application_)) {
      RemoteCommon::SynchroChannelInfoInsert(channel.ChannelID(), *objSC_);
    }

    const std::string id = std::to_string(channel.ChannelID());
    // The tree node is added only when the parent node is found and its last child already holds
    // child nodes; JsLiteral escapes the name and template for single-quoted script literals.
    WriteScript(*Response_, "var parentNode=parent.leftFrame.deeptree.FindNode(" +
                                std::to_string(parentID) + "); " +
                                "if(parentNode && parentNode.lastChild.childNodes.length>0){ " +
                                "    parent.leftFrame.deeptree.AddChild('" + id + "','" +
                                JsLiteral(channelName) + "',parentNode,'" +
                                JsLiteral(detailTemplate) + "'); " + " } ");
    WriteScript(*Response_, "setURL('/cms/xml/channel/view.asp?ChannelID=" + id + "')");
  });
}

void ActionChannel::Update() {
  using namespace SystemCommon;
  // These values live outside the lambdas because the work is split into two RunCommand calls,
  // with the index page removal between them.
  const Request& rq = *Request_;
  D_Channel channel;
  int32_t channelID = 0;
  std::string channelName, fileExpend, indexPage, indexTemplate, detailTemplate;
  int16_t namedRule = 0, titleListNum = 0, stateAfterAdd = 0, indexCount = 0;
  int32_t isPublicBy = 0;

  // The first pass only reads, validates and loads the stored channel; nothing is written yet.
  const bool loaded = RunCommand(*Response_, "ActionChannel.Update()", "修改频道", [&] {
    CheckPurview("Admin", *Session_, 0);
    channelID = GetFormInt(rq, "ChannelID");
    channelName = GetForm(rq, "ChannelName");
    namedRule = GetFormShort(rq, "NamedRule");
    fileExpend = GetForm(rq, "FileExpend");
    titleListNum = GetFormShort(rq, "TitleListNum");
    indexPage = GetForm(rq, "IndexPage");
    indexTemplate = GetForm(rq, "IndexTemplate");
    detailTemplate = GetForm(rq, "DetailTemplate");
    stateAfterAdd = GetFormShort(rq, "StateAfterAdd");
    indexCount = GetFormShort(rq, "IndexCount");
    isPublicBy = GetFormInt(rq, "IsPublicBy");

    if (channelName.empty()) Raise(8000, "ChannelName", "频道名不能为空！");
    if (indexPage.empty()) Raise(8002, "IndexPage", "频道首页不能为空！");
    CheckFileExpend(fileExpend, 8003);

    channel.SetConnectionString(Application_->Get("ConnectionString").ToText());
    // Init loads the stored row, so IndexPage() and ChannelPath() below still hold the saved
    // values. ChannelPath, ImagePath, IsClose and the parent are not read from the form, so they
    // keep their saved values.
    channel.Init(channelID);
  });
  // When the first pass failed, RunCommand has already written its report, and nothing else runs.
  if (!loaded) return;

  // A failure here reaches the host page as the method's own error, without the error-back
  // form; the channel stays as it was.
  if (channel.IndexPage() != indexPage) {
    // Uses the saved folder and the old page name, before the new IndexPage is stored; a rename
    // from "index.html" to "default.html" removes index.html, index_2.html and so on.
    RemoveOldIndexPages(*Server_, channel.ChannelPath(), channel.IndexPage());
  }

  // The second pass sets the new values and writes them.
  RunCommand(*Response_, "ActionChannel.Update()", "修改频道", [&] {
    channel.SetChannelName(channelName);
    channel.SetNamedRule(std::to_string(namedRule));
    channel.SetFileExpend(fileExpend);
    channel.SetTitleListNum(titleListNum);
    channel.SetIndexPage(indexPage);
    channel.SetIndexTemplate(indexTemplate);
    channel.SetDetailTemplate(detailTemplate);
    channel.SetStateAfterAdd(stateAfterAdd);
    channel.SetIndexCount(indexCount);
    channel.SetIsPublicBy(isPublicBy != 0);

    auto conn = Site::Connect(*Application_);
    channel.Update(*conn);

    const std::string id = std::to_string(channel.ChannelID());
    // Updates the existing tree node's name and template in place.
    WriteScript(*Response_, "parent.leftFrame.deeptree.UpdateNode(" + id + ",'" +
                                JsLiteral(channelName) + "','" + JsLiteral(detailTemplate) + "');");
    if (RemoteCommon::IsContentSynchroOpen(*Application_)) {
      RemoteCommon::SynchroChannelInfoUpdate(channel.ChannelID(), *objSC_);
    }
    WriteLog(*conn, SessionAdminId(*Session_), "修改频道", "编号：" + id + ";名称：" + channelName);
    WriteScript(*Response_, "setURL('/cms/xml/channel/view.asp?ChannelID=" + id + "')");
  });
}

void ActionChannel::Order() {
  using namespace SystemCommon;
  RunCommand(*Response_, "ActionChannel.Order()", "排序频道", [&] {
    const Request& rq = *Request_;
    const int32_t channelID = GetFormInt(rq, "ChannelID");
    const std::string orderType = GetForm(rq, "OrderType");
    // DOrder is the number of places for "up" and "down"; "top" and "bottom" ignore it.
    const int16_t dOrder = GetFormShort(rq, "DOrder");
    CheckPurview("Admin", *Session_, 0);
    if (channelID == 0) Raise(8000, "ChannelID", "频道编号不能为空！");
    if (orderType.empty()) Raise(8001, "OrderType", "排序类型不能为空！");

    auto conn = Site::Connect(*Application_);
    int32_t parentID = 0;
    int32_t current = 0;
    {
      RecordSet rs = conn->Query("select ParentID, Order_ from Channel where ChannelID = ?",
                                 {Variant(channelID)});
      if (rs.Eof()) Raise(8002, "rs", "记录集为空：排序过程，提取父频道，运行出错！");
      parentID = static_cast<int32_t>(rs.Int("ParentID"));
      current = static_cast<int32_t>(rs.Int("Order_"));
    }
    // The count includes the channel itself, so it is the highest valid position.
    const Variant count =
        conn->Scalar("select count(*) from Channel where ParentID = ?", {Variant(parentID)});
    if (count.IsEmpty() || count.IsNull()) {
      Raise(8003, "rs", "记录集为空：排序过程，提取总条数，运行出错！");
    }
    const int64_t total = count.ToInt64();

    // With current 5 among 6 siblings, "up" by 3 gives 2, and "down" by 3 gives 8, which the clamp
    // below reduces to 6.
    int64_t target;
    if (orderType == "up") {
      target = static_cast<int64_t>(current) - dOrder;
    } else if (orderType == "down") {
      target = static_cast<int64_t>(current) + dOrder;
    } else if (orderType == "top") {
      target = 1;
    } else if (orderType == "bottom") {
      target = total;
    } else {
      Raise(8004, "OrderType", "类型错误：排序过程，排序类型错误，运行出错！");
    }
    if (target < 1) target = 1;
    if (target > total) target = total;
    // An unchanged position counts as down; the shift range is then empty and only the channel's
    // own row is written.
    const bool down = target >= current;

    {
      Transaction tx(*conn);
      if (down) {
        // Moving from 2 to 4: the siblings at 3 and 4 move to 2 and 3, freeing place 4.
        conn->Execute(
            "update Channel set Order_ = Order_ - 1 where ParentID = ? and Order_ > ? and "
            "Order_ <= ?",
            {Variant(parentID), Variant(current), Variant(target)});
      } else {
        // Moving from 5 to 2: the siblings at 2, 3 and 4 move to 3, 4 and 5, freeing place 2.
        conn->Execute(
            "update Channel set Order_ = Order_ + 1 where ParentID = ? and Order_ >= ? and "
            "Order_ < ?",
            {Variant(parentID), Variant(target), Variant(current)});
      }
      // The channel is placed last, after the shift has freed its target position; the shift, the
      // move and the log entry are committed together.
      conn->Execute("update Channel set Order_ = ? where ChannelID = ?",
                    {Variant(target), Variant(channelID)});
      WriteLog(*conn, SessionAdminId(*Session_), "排序频道",
               "编号：" + std::to_string(channelID) + ";原本顺序：" + std::to_string(current));
      tx.Commit();
    }

    // The tree is reached through the dialog's opener and is told the direction and the final
    // position.
    WriteScript(*Response_, std::string("parent.dialogArguments.parent.leftFrame.deeptree.") +
                                (down ? "Down('" : "Up('") + std::to_string(channelID) + "','" +
                                std::to_string(target) + "');");
  });
}

void ActionChannel::Delete() {
  using namespace SystemCommon;
  RunCommand(*Response_, "ActionChannel.Delete()", "删除频道", [&] {
    // The channel comes from the query string, not from the form.
    const int32_t channelID = GetQueryInt(*Request_, "ChannelID");
    CheckPurview("Admin", *Session_, 0);
    if (channelID == 0) Raise(8000, "ChannelID", "频道编号不能为空！");

    auto conn = Site::Connect(*Application_);
    bool hasChild = false;
    int32_t parentID = 0;
    int32_t order = 0;
    std::string channelPath, imagePath, ancestors;
    {
      RecordSet rs = conn->Query(
          "select HasChild, ParentID, Order_, ChannelPath, ImagePath, AncestorIDs from Channel "
          "where ChannelID = ?",
          {Variant(channelID)});
      if (rs.Eof()) Raise(8001, "rs", "记录集为空：删除过程，提取是否有子频道，运行出错！");
      hasChild = rs.Bool("HasChild");
      parentID = static_cast<int32_t>(rs.Int("ParentID"));
      order = static_cast<int32_t>(rs.Int("Order_"));
      channelPath = rs.Text("ChannelPath");
      imagePath = rs.Text("ImagePath");
      ancestors = rs.Text("AncestorIDs");
    }
    // Only a channel without children can be deleted, so a subtree is removed one leaf at a time.
    if (hasChild) Raise(8002, "hasChild", "还有子频道，不能删除！");

    const Variant id(channelID);
    {
      Transaction tx(*conn);
      // Closes the gap: deleting position 3 of 5 moves positions 4 and 5 to 3 and 4.
      conn->Execute("update Channel set Order_ = Order_ - 1 where ParentID = ? and Order_ > ?",
                    {Variant(parentID), Variant(order)});
      conn->Execute("delete from Channel where ChannelID = ?", {id});
      conn->Execute("delete from ChannelAdminR where ChannelID = ?", {id});
      // Custom-field values of the channel's articles go with the articles.
      conn->Execute(
          "delete from FieldContent where ArticleID in "
          "(select ArticleID from Article where ChannelID = ?)",
          {id});
      conn->Execute("delete from Article where ChannelID = ?", {id});
      conn->Execute("delete from Additive where ChannelID = ?", {id});
      conn->Execute("delete from ChannelTeamR where ChannelID = ?", {id});
      // The count runs after this channel's row is gone, so 0 means it was the last child.
      if (parentID != 0) {
        const int64_t others =
            conn->Scalar("select count(*) from Channel where ParentID = ?", {Variant(parentID)})
                .ToInt64();
        if (others == 0) {
          conn->Execute("update Channel set HasChild = 0 where ChannelID = ?", {Variant(parentID)});
        }
      }
      // The field values go before their definitions, because the subquery finds them through
      // CustomField.
      conn->Execute(
          "delete from FieldContent where FieldID in "
          "(select FieldID from CustomField where ChannelID = ?)",
          {id});
      conn->Execute("delete from CustomField where ChannelID = ?", {id});
      WriteLog(*conn, SessionAdminId(*Session_), "删除频道",
               "编号：" + std::to_string(channelID) + ";父频道编号：" + std::to_string(parentID));
      tx.Commit();
    }

    // Folders go only when they are the channel's own (see OwnFolder).
    const std::vector<fs::path> keep =
        SitePaths::KeepList(Server_->WebRoot(), DBCommon::SitePathsInUse(*conn, true, false));
    for (const std::string& sitePath : {channelPath, imagePath}) {
      // OwnFolder returns nothing for a folder that must stay; only a returned folder is deleted.
      if (auto folder = SitePaths::OwnFolder(Server_->WebRoot(), sitePath, keep)) {
        Files::DeleteFolder(folder->string());
      }
    }

    if (RemoteCommon::IsContentSynchroOpen(*Application_)) {
      // The ancestor list read before the delete is passed on, because the row no longer exists.
      RemoteCommon::SynchroChannelInfoDelete(channelID, *objSC_, ancestors);
    }

    WriteScript(*Response_, "parent.leftFrame.deeptree.DeleteChild();");
    WriteScript(*Response_, "setURL(\"/cms/other/msg.asp?description=删除频道成功\")");
  });
}

void ActionChannel::GetParentPath() {
  using namespace SystemCommon;
  RunListCommand(*Response_, [&] {
    const int32_t channelID = GetQueryInt(*Request_, "ChannelID");
    auto conn = Site::Connect(*Application_);
    RecordSet rs = conn->Query("select ChannelPath, ImagePath from Channel where ChannelID = ?",
                               {Variant(channelID)});
    // An unknown channel number raises Missing instead of writing an empty node.
    if (rs.Eof()) Raise(ErrNo::Missing, "ChannelRS", "频道记录集为空！！");
    const std::string channelPath = rs.Text("ChannelPath");
    const std::string imagePath = rs.Text("ImagePath");
    // The content type, the charset and the XML declaration all name GB2312; EncodeXml escapes the
    // paths for the single-quoted attributes.
    Response_->SetContentType("text/xml");
    Response_->SetCharSet("GB2312");
    WriteOut(*Response_, "<?xml version='1.0' encoding='GB2312'?><node ChannelPath='" +
                             EncodeXml(channelPath) + "' ImagePath='" + EncodeXml(imagePath) +
                             "' />");
  });
}

}  // namespace tavro
