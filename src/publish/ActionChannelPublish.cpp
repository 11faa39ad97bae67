// The publishing commands of ActionChannel.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "content/ActionChannel.h"
#include "content/DBCommon.h"
#include "frame/IdList.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "platform/CmsError.h"
#include "platform/Files.h"
#include "platform/Variant.h"
#include "publish/ReleaseCommon.h"
#include "remote/RemoteCommon.h"
#include "site/Site.h"
#include "site/SitePaths.h"
#include "store/Store.h"
#include "template/T_ChannelTemp.h"

namespace tavro {

// Each registration names an ActionChannel method defined below; all seven commands are registered
// together here.
TAVRO_REGISTER_COMMAND(ActionChannel, PublicIndex);
TAVRO_REGISTER_COMMAND(ActionChannel, PublicAll);
TAVRO_REGISTER_COMMAND(ActionChannel, CreateAdditive);
TAVRO_REGISTER_COMMAND(ActionChannel, CreateIndex);
TAVRO_REGISTER_COMMAND(ActionChannel, CloseChannel);
TAVRO_REGISTER_COMMAND(ActionChannel, OpenChannel);
TAVRO_REGISTER_COMMAND(ActionChannel, ClearFiles);

namespace {

namespace fs = std::filesystem;
using namespace SystemCommon;

std::string Id(int32_t id) { return std::to_string(id); }

// Writes a script that sets the back link to the channel's view page; for channel 7 the script is
// setBackURL('/cms/xml/channel/view.asp?ChannelID=7').
void ChannelViewReturn(Response& response, int32_t channelID) {
  WriteScript(response, "setBackURL('/cms/xml/channel/view.asp?ChannelID=" + Id(channelID) + "')");
}

void SiteIndexViewReturn(Response& response) {
  WriteScript(response, "setBackURL('/cms/xml/channel/index/view.asp')");
}

// True for an empty view and for one holding only spaces, tabs, carriage returns and line feeds;
// any other character counts as text.
bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// ---- Upload folder cleaning ----

// What a cleaning must never remove: the site's own folders, every channel's folders and
// templates, the extra pages and their templates, the site index and its template, and the
// folders of generated article pages.
std::vector<fs::path> PathsToKeep(Connection& conn, const Server& server) {
  // The list starts from SitePaths::KeepList over the web root and the site paths
  // DBCommon::SitePathsInUse reports.
  std::vector<fs::path> keep =
      SitePaths::KeepList(server.WebRoot(), DBCommon::SitePathsInUse(conn, false, true));
  // Article pages: their folders, mapped without touching the disk.
  RecordSet rs = conn.Query("select ArticlePath from Article where ArticlePath <> ''");
  for (; !rs.Eof(); rs.MoveNext()) {
    try {
      // Only the parent folder of each article page is kept. A stored path that mapping or
      // normalising rejects with an exception is skipped, so one bad path does not stop the
      // cleaning.
      keep.push_back(SitePaths::Normalised(fs::path(server.MapPath(rs.Text(0))).parent_path()));
    } catch (...) {
    }
  }
  return keep;
}

// The physical upload folder of a channel when it may be cleaned: inside the web root and not
// the root itself, reached without links, and not one of the site's own folders. Nothing when
// the folder does not exist.
std::optional<fs::path> CleanableFolder(const Server& server, const std::string& imagePath) {
  const fs::path mapped = SitePaths::Normalised(fs::path(server.MapPath(imagePath)));
  std::error_code ec;
  // A status error is reported through ec and reads as not a directory, so a missing or unreadable
  // folder gives nothing instead of an exception.
  if (!fs::is_directory(fs::status(mapped, ec))) return std::nullopt;
  // weakly_canonical resolves links on the way, so the returned folder is the real location. A
  // resolution error or a refusal from SitePaths::RefusalOf raises 8001 against ImagePath.
  const fs::path folder = SitePaths::Normalised(fs::weakly_canonical(mapped, ec));
  if (ec || SitePaths::RefusalOf(server.WebRoot(), imagePath)) {
    Raise(8001, "ImagePath", "频道上传目录不是频道自己的目录，不能清理！");
  }
  return folder;
}

// A warning line for each pair of channels sharing a folder of which one is among channels:
// their pages overwrite each other's. Publishing goes on.
void WarnSameChannelPaths(Response& response, Connection& conn,
                          const std::vector<int32_t>& channels) {
  // Each pair that DBCommon::SameChannelPaths returns for the given channels becomes one line.
  // Names and path go through EncodeXml because the line is written as markup.
  for (const DBCommon::SameChannelPath& same : DBCommon::SameChannelPaths(conn, channels)) {
    WriteInfo(response, "<span class='font_jingjie'>警告：频道[" + EncodeXml(same.secondName) +
                            "]（编号 " + Id(same.secondID) + "）与频道[" +
                            EncodeXml(same.firstName) + "]（编号 " + Id(same.firstID) +
                            "）的目录相同（" + EncodeXml(same.path) +
                            "），两者生成的页面会相互覆盖</span>");
  }
}

// The channel, its ancestors and its descendants.
std::vector<int32_t> ChannelFamily(int32_t channelID, Connection& conn) {
  // Ids come in this order: ancestors as listed, then the channel, then its descendants. No
  // duplicates are removed here.
  std::vector<int32_t> family =
      ParseIdList(DBCommon::GetAncestorChannel(channelID, conn), "AncestorIDs");
  family.push_back(channelID);
  for (int32_t id : ParseIdList(DBCommon::GetDescendantChannels(channelID, conn), "ChannelID")) {
    family.push_back(id);
  }
  return family;
}

}  // namespace

void ActionChannel::PublicIndex() {
  // Declared outside the progress body so the back link written after it sees the id that was
  // read. If the body fails before reading it, the link points at ChannelID=0.
  int32_t channelID = 0;
  RunProgressCommand(*Response_, "ActionChannel.PublicIndex()", "发布频道索引页", [&] {
    const std::string text = GetRequest(*Request_, "ChannelID");
    // An empty ChannelID raises 8000 here, before TextToInt sees it.
    if (text.empty()) Raise(8000, "ChannelID", "频道编号为空");
    channelID = TextToInt(text, "ChannelID");
    CheckPurview("AF001", *Session_, channelID);

    auto conn = Site::Connect(*Application_);
    ReadCache cache(*conn);
    WriteInfo(*Response_, "正在发布频道首页");
    // The chain is the channel and its ancestors, the same set DoCreateChannelIndex considers. The
    // warnings therefore cover the pages it may regenerate.
    std::vector<int32_t> chain =
        ParseIdList(DBCommon::GetAncestorChannel(channelID, *conn), "AncestorIDs");
    chain.push_back(channelID);
    WarnSameChannelPaths(*Response_, *conn, chain);
    ReleaseCommon::DoCreateChannelIndex(channelID, false, *objSC_, conn.get());
    WriteInfo(*Response_, "频道首页发布完成！！");
    WriteInfo(*Response_, "正在发布站点首页");
    // The site index, and through DoPublicIndex the site's own extra pages, are regenerated after
    // the channel chain.
    ReleaseCommon::DoPublicIndex(*objSC_, conn.get());
    WriteInfo(*Response_, "发布完成！！");
    // Any raise leaves the body first, so the log is written only when every step above succeeded.
    WriteLog(*conn, SessionAdminId(*Session_), "发布频道索引页", "编号：" + Id(channelID));
  });
  ChannelViewReturn(*Response_, channelID);
}

void ActionChannel::PublicAll() {
  int32_t channelID = 0;
  RunProgressCommand(*Response_, "ActionChannel.PublicAll()", "发布整个频道", [&] {
    channelID = GetRequestInt(*Request_, "ChannelID");
    CheckPurview("AF001", *Session_, channelID);
    const std::string connectionString = Application_->Get("ConnectionString").ToText();

    auto conn = Site::Connect(connectionString);
    // A channel without leaves stands for itself. For channel 12 with no leaf channels, leaves
    // becomes "12" and only its own articles are published.
    std::string leaves = DBCommon::GetLeafChannels(channelID, *conn);
    if (IsBlank(leaves)) leaves = Id(channelID);
    const std::vector<int32_t> leafIds = ParseIdList(leaves, "ChannelID");
    WriteInfo(*Response_, "正在发布该频道下的所有页面");
    WarnSameChannelPaths(*Response_, *conn, ChannelFamily(channelID, *conn));

    ReadCache cache(*conn);
    std::vector<int32_t> articles;
    // IdChunks splits the leaf ids so each query carries a bounded number of placeholders. The
    // article ids from all chunks are collected before any page is made.
    for (const IdChunk& chunk : IdChunks(leafIds)) {
      RecordSet rs = conn->Query(
          "select ArticleID from Article where ChannelID in (" + chunk.placeholders + ")",
          chunk.params);
      for (; !rs.Eof(); rs.MoveNext()) articles.push_back(static_cast<int32_t>(rs.Int(0)));
    }
    // An empty article set raises 8000, so nothing is generated, marked or logged. This also keeps
    // count above zero for the average below.
    if (articles.empty()) Raise(8000, "ArticleRS", "运行出错！提取记录集为空！");

    // Read once before the run, so the setting cannot change partway through it.
    const bool synchro = RemoteCommon::IsContentSynchroOpen(*Application_);
    // steady_clock measures elapsed time unaffected by changes to the wall clock.
    const auto start = std::chrono::steady_clock::now();
    int64_t count = 0;
    ReleaseCommon::DoCreateArticles(
        articles, *objSC_, *conn,
        [&](int32_t articleID, Connection& c) {
          ReleaseCommon::DoCreateArticleByID(articleID, *objSC_, &c);
        },
        [&](int32_t articleID) {
          // DoCreateArticles calls this once per article, on this thread, in list order. When the
          // run completes, count equals the number of articles.
          ++count;
          WriteInfo(*Response_, "正在发布文章[" + Id(articleID) + "]");
        },
        [&](int32_t articleID) {
          // after runs on this thread once the article's page has been made, so sync information
          // is formed only for generated articles.
          if (synchro) {
            WriteInfo(*Response_, "形成同步信息！");
            RemoteCommon::SynchroArticleInfo(articleID, *objSC_, channelID);
          }
        });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Example: 2.3456 s rounds to 2346 ms; with 10 articles the average 234.6 is printed as 235.
    const int64_t totalMs = std::llround(seconds * 1000.0);
    WriteInfo(*Response_, "总用时[" + std::to_string(totalMs) + "]ms");
    // count is at least one here: an empty list raised earlier, and a failed article leaves the
    // body by exception.
    const double average = static_cast<double>(totalMs) / static_cast<double>(count);
    WriteInfo(*Response_,
              "平均用时[" + std::to_string(static_cast<int64_t>(std::nearbyint(average))) + "]ms");

    // Marks published every article of the leaf channels. It uses one transaction of its own when
    // the connection has none.
    ReleaseCommon::DoPublicChannelArticles(JoinIdList(leafIds), *objSC_, conn.get());

    // The channel family is gathered again, in ancestors, self, descendants order, to make each
    // channel's index page.
    const std::string ancestors = DBCommon::GetAncestorChannel(channelID, *conn);
    std::vector<int32_t> channels = ParseIdList(ancestors, "AncestorIDs");
    channels.push_back(channelID);
    for (int32_t id : ParseIdList(DBCommon::GetDescendantChannels(channelID, *conn), "ChannelID")) {
      channels.push_back(id);
    }
    struct Row {
      int32_t id;
      std::string name;
    };
    std::vector<Row> rows;
    // Each chunk is ordered by ChannelID, but chunks follow one another, so rows are sorted by id
    // only within a chunk.
    for (const IdChunk& chunk : IdChunks(channels)) {
      RecordSet rs = conn->Query("select ChannelID, ChannelName from Channel where ChannelID in (" +
                                     chunk.placeholders + ") order by ChannelID",
                                 chunk.params);
      for (; !rs.Eof(); rs.MoveNext())
        rows.push_back({static_cast<int32_t>(rs.Int(0)), rs.Text(1)});
    }
    for (const Row& row : rows) {
      WriteInfo(*Response_, "正在发布频道[" + InfoText(row.name) + "]首页");
      // A fresh page object per channel, on this command's connection. Unlike
      // DoCreateChannelIndex, this neither makes the channels' extra pages nor follows IsPublicBy.
      T_ChannelTemp page;
      page.SetConnection(conn.get());
      page.SetChannelID(row.id);
      page.Init(*objSC_);
      page.Parse();
    }

    // `tavro publish --all` publishes the site index once, after every channel.
    if (Request_->ServerVariable(kSiteIndexLater) != "1") {
      WriteInfo(*Response_, "正在发布站点首页");
      ReleaseCommon::DoPublicIndex(*objSC_, conn.get());
      WriteInfo(*Response_, "发布完成！！");
    }
    WriteLog(*conn, SessionAdminId(*Session_), "发布整个频道", "编号：" + Id(channelID));
  });
  ChannelViewReturn(*Response_, channelID);
}

void ActionChannel::CreateAdditive() {
  int32_t channelID = 0;
  RunProgressCommand(*Response_, "ActionChannel.CreateAdditive()", "生成附带发布", [&] {
    channelID = GetRequestInt(*Request_, "ChannelID");
    // Channel 0 stands for the site itself, so its extra pages need the Admin right instead of
    // AF001 on a channel.
    if (channelID == 0) {
      CheckPurview("Admin", *Session_, 0);
    } else {
      CheckPurview("AF001", *Session_, channelID);
    }
    const std::string list = GetRequest(*Request_, "AdditiveList");
    // A blank list ends the command without connecting or logging, but the back link below is
    // still written.
    if (IsBlank(list)) return;

    auto conn = Site::Connect(*Application_);
    ReadCache cache(*conn);
    WriteInfo(*Response_, "附带发布开始");
    // The extra pages are written into the folder of channelID (the site root "/" for 0), whatever
    // channel each listed page belongs to.
    ReleaseCommon::DoCreateAdditiveByList(channelID, list, *objSC_, conn.get());
    WriteInfo(*Response_, "附带发布完成！！");
    WriteLog(*conn, SessionAdminId(*Session_), "生成附带发布",
             "所属频道编号：" + Id(channelID) + ";编号集合：" + list);
  });
  // The back link follows the same split: channel 0 goes back to the site index view.
  if (channelID != 0) {
    ChannelViewReturn(*Response_, channelID);
  } else {
    SiteIndexViewReturn(*Response_);
  }
}

void ActionChannel::CreateIndex() {
  RunProgressCommand(*Response_, "ActionChannel.CreateIndex()", "生成首页", [&] {
    // Only administrators may regenerate the site index and the site's own extra pages.
    CheckPurview("Admin", *Session_, 0);
    auto conn = Site::Connect(*Application_);
    ReadCache cache(*conn);
    WriteInfo(*Response_, "正在发布站点首页");
    ReleaseCommon::DoPublicIndex(*objSC_, conn.get());
    WriteInfo(*Response_, "发布完成！！");
    WriteLog(*conn, SessionAdminId(*Session_), "发布站点首页", "成功发布");
  });
  SiteIndexViewReturn(*Response_);
}

namespace {

// Sets or clears the closed flag; errors go back through the error-back form.
void SetClosed(ScriptingContext& objSC, bool close) {
  // The prefix names the public command, so an error's source reads "ActionChannel.CloseChannel()
  // - " followed by the source it already had.
  const char* procedure =
      close ? "ActionChannel.CloseChannel() - " : "ActionChannel.OpenChannel() - ";
  Response& response = objSC.Resp();
  try {
    // This runs outside RunProgressCommand. Every failure, from the right check to the update,
    // lands in the catch below.
    CheckPurview("Admin", objSC.Sess(), 0);
    const int32_t channelID = GetRequestInt(objSC.Req(), "ChannelID");
    WriteInfo(response, close ? "频道关闭开始" : "频道打开开始");
    auto conn = Site::Connect(objSC.App());
    // IsClose is stored as 1 or 0. An id with no channel row updates nothing and still reports
    // success.
    conn->Execute("update Channel set IsClose = ? where ChannelID = ?",
                  {Variant(close ? 1 : 0), Variant(channelID)});
    WriteInfo(response, close ? "频道关闭成功！！" : "频道打开成功！！");
    WriteLog(*conn, SessionAdminId(objSC.Sess()), close ? "关闭频道" : "打开频道",
             "编号：" + Id(channelID));
    // The back link is written only on success; on failure WriteErrorBack answers instead.
    ChannelViewReturn(response, channelID);
  } catch (...) {
    // CurrentError turns the exception being handled into a CmsError, so its source can be
    // extended before it is sent back.
    CmsError e = CurrentError();
    e.SetSource(procedure + e.Source());
    WriteErrorBack(response, e);
  }
}

}  // namespace

void ActionChannel::CloseChannel() { SetClosed(*objSC_, true); }

void ActionChannel::OpenChannel() { SetClosed(*objSC_, false); }

void ActionChannel::ClearFiles() {
  int32_t channelID = 0;
  RunProgressCommand(*Response_, "ActionChannel.ClearFiles()", "清理频道文件", [&] {
    channelID = GetRequestInt(*Request_, "ChannelID");
    CheckPurview("AF001", *Session_, channelID);

    auto conn = Site::Connect(*Application_);
    std::string imagePath;
    {
      RecordSet rs =
          conn->Query("select ImagePath from Channel where ChannelID = ?", {Variant(channelID)});
      // A missing channel raises 8000 before anything is removed.
      if (rs.Eof()) Raise(8000, "rs", "找不到路径！");
      imagePath = rs.Text(0);
    }
    WriteInfo(*Response_, "开始清理");

    // A blank ImagePath skips the cleaning entirely; the start and end lines and the log are still
    // written.
    if (!IsBlank(imagePath)) {
      if (std::optional<fs::path> folder = CleanableFolder(*Server_, imagePath)) {
        // The kept paths and this channel's upload paths are read once, before the loop, and are
        // not refreshed as folders are removed.
        const std::vector<fs::path> keep = PathsToKeep(*conn, *Server_);
        std::vector<std::string> used;
        {
          RecordSet rs = conn->Query("select UploadPath from Article where ChannelID = ?",
                                     {Variant(channelID)});
          for (; !rs.Eof(); rs.MoveNext()) used.push_back(rs.Text(0));
        }
        // An entry used as an upload path by an article of this channel is kept silently. One for
        // which SitePaths::IsWithinOrSame holds against a kept path is kept with a notice.
        // Anything else is deleted.
        for (const std::string& name : Files::ListFolders(folder->string())) {
          const std::string sitePath = SitePaths::Join(imagePath, name);
          WriteInfo(*Response_, "开始清理" + InfoText(sitePath) + "文件夹");
          bool inUse = false;
          // The comparison is made on site paths through SitePaths::IsSame, for example an
          // UploadPath against ImagePath joined with the entry's name.
          for (const std::string& u : used) inUse = inUse || SitePaths::IsSame(u, sitePath);
          if (inUse) continue;
          // Built from the resolved folder, so the containment test and the deletion both act on
          // the real location.
          const fs::path sub = SitePaths::Normalised(*folder / name);
          bool holdsSiteFiles = false;
          for (const fs::path& p : keep)
            holdsSiteFiles = holdsSiteFiles || SitePaths::IsWithinOrSame(p, sub);
          if (holdsSiteFiles) {
            WriteInfo(*Response_,
                      "<span class='font_jingjie'>&nbsp;&nbsp;&nbsp;此文件夹存放着网站的其他文件，"
                      "保留！</span>");
            continue;
          }
          WriteInfo(
              *Response_,
              "<span class='font_jingjie'>&nbsp;&nbsp;&nbsp;此文件夹为垃圾文件夹，删除！</span>");
          std::error_code ec;
          // is_symlink looks at the entry itself. An error from it sets ec and reads as not a
          // link, so the entry goes to Files::DeleteFolder.
          if (fs::is_symlink(sub, ec)) {
            fs::remove(sub, ec);  // the link only, never what it points at
            if (ec) Raise(75, sitePath, "删除文件夹出错：" + ec.message());
          } else {
            Files::DeleteFolder(sub.string());
          }
        }
      }
    }

    WriteInfo(*Response_, "清理结束");
    WriteLog(*conn, SessionAdminId(*Session_), "清理频道文件", "编号：" + Id(channelID));
  });
  ChannelViewReturn(*Response_, channelID);
}

}  // namespace tavro
