// The publishing commands of ActionArticle.

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "content/ActionArticle.h"
#include "frame/IdList.h"
#include "frame/Purview.h"
#include "frame/ScriptText.h"
#include "frame/SystemCommon.h"
#include "platform/CmsError.h"
#include "platform/Variant.h"
#include "publish/ReleaseCommon.h"
#include "remote/RemoteCommon.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_COMMAND(ActionArticle, Create);
TAVRO_REGISTER_COMMAND(ActionArticle, Public_);
TAVRO_REGISTER_COMMAND(ActionArticle, UnPublic_);

namespace {

using namespace SystemCommon;

// Decimal text of an id for URLs and log entries, e.g. 14 becomes "14".
std::string Id(int32_t id) { return std::to_string(id); }

// Writes a script call that sets the back URL to the channel's article list, passing the channel
// id as both arrBefore14 and arrAfter14; for channel 7 the query reads arrBefore14=7&arrAfter14=7.
void ArticleListReturn(Response& response, int32_t channelID) {
  WriteScript(response, "setBackURL('/cms/xml/article/list.asp?arrBefore14=" + Id(channelID) +
                            "&arrAfter14=" + Id(channelID) +
                            "&xslPath=/CMS/Xsl/article/list.xsl')");
}

// Back to the page the administrator came from, else to the channel's article list.
void ComeBackReturn(Response& response, const std::string& comeUrl, int32_t channelID) {
  // With no comeUrl, the back link falls back to the channel's article list.
  if (comeUrl.empty()) {
    ArticleListReturn(response, channelID);
    return;
  }
  // Carriage returns and line feeds are dropped before quoting, so "a\r\nb" becomes "ab".
  std::string url;
  for (char c : comeUrl) {
    if (c != '\n' && c != '\r') url += c;
  }
  // The cleaned URL goes through ScriptText::JsLiteral before it is placed between the single
  // quotes of the script call.
  WriteScript(response, "setBackURL('" + ScriptText::JsLiteral(url) + "')");
}

// The listed articles whose published flag is `published`, in list order without repeats.
// Each article's own channel must grant `right` as well as the command's channel does.
std::vector<int32_t> KeepArticles(Connection& conn, const Session& session, std::string_view list,
                                  bool published, std::string_view right, int32_t channelID) {
  // Ids arrive in request order and may repeat.
  const std::vector<int32_t> ids = ParseIdList(list, "article");
  struct State {
    int32_t channelID;
    bool isRelease;
  };
  // Maps each article id found in the table to its channel and release flag; ids with no row never
  // enter the map and are skipped below.
  std::map<int32_t, State> states;
  // Ids are queried chunk by chunk, with each chunk's placeholders bound to its own params.
  for (const IdChunk& chunk : IdChunks(ids)) {
    RecordSet rs =
        conn.Query("select ArticleID, ChannelID, IsRelease from Article where ArticleID in (" +
                       chunk.placeholders + ")",
                   chunk.params);
    for (; !rs.Eof(); rs.MoveNext()) {
      states[static_cast<int32_t>(rs.Int(0))] = {static_cast<int32_t>(rs.Int(1)), rs.Bool(2)};
    }
  }
  std::vector<int32_t> kept;
  std::set<int32_t> seen;
  std::set<int32_t> channels;
  for (int32_t id : ids) {
    auto it = states.find(id);
    // The seen set is updated only after the first two tests pass. For example, with list "5,3,5",
    // 5 unpublished, 3 published and published=false, the kept list is {5}.
    if (it == states.end() || it->second.isRelease != published || !seen.insert(id).second) {
      continue;
    }
    kept.push_back(id);
    channels.insert(it->second.channelID);
  }
  // Only the channels of kept articles are checked, and the command's own channel is skipped
  // because the caller checks it before calling.
  for (int32_t channel : channels) {
    if (channel != channelID) CheckPurview(right, session, channel);
  }
  return kept;
}

}  // namespace

// channelID and comeUrl live outside the lambda so that ComeBackReturn, which runs after
// RunProgressCommand, sees whatever values were read before the lambda returned.
void ActionArticle::Create() {
  int32_t channelID = 0;
  std::string comeUrl;
  RunProgressCommand(*Response_, "ActionArticle.Create()", "生成文章", [&] {
    WriteInfo(*Response_, "接收页面数据...");
    channelID = GetQueryInt(*Request_, "ChannelID");
    const std::string creType = GetQueryString(*Request_, "CreType");
    comeUrl = GetRequest(*Request_, "comeUrl");
    const std::string list = GetRequest(*Request_, "article");
    CheckPurview("AF002", *Session_, channelID);

    auto conn = Site::Connect(*Application_);
    ReadCache cache(*conn);
    const std::vector<int32_t> kept =
        KeepArticles(*conn, *Session_, list, false, "AF002", channelID);
    // When nothing is left, the command writes a notice and returns from the lambda, and the back
    // link is still written.
    if (kept.empty()) {
      WriteInfo(*Response_,
                "<div class='font_jingjie'>注意：您选中的文章都处于已发布状态，不允许生成，"
                "除非撤销发布</div>");
      return;
    }
    WriteInfo(*Response_, "验证数据有效性...");
    // CreType is only tested once some article is kept, so an empty selection with an empty
    // CreType gives the notice, not this error. Its value is not used otherwise.
    if (creType.empty()) Raise(8000, "CreType", "类型不能为空，参数出错！");

    // The same joined list drives page generation and the log entry.
    const std::string keptList = JoinIdList(kept);
    WriteInfo(*Response_, "正在生成文章静态页...");
    ReleaseCommon::DoCreateArticleByList(keptList, *objSC_, conn.get());
    WriteInfo(*Response_, "生成文章静态页完成！！");
    WriteLog(*conn, SessionAdminId(*Session_), "生成文章",
             "所属频道编号：" + Id(channelID) + ";编号集合：" + keptList);
  });
  ComeBackReturn(*Response_, comeUrl, channelID);
}

// Keeps the same unpublished articles as Create, then marks them published, generates their pages,
// rebuilds the channel index and the site index, and finally queues synchronisation, in that
// order.
void ActionArticle::Public_() {
  int32_t channelID = 0;
  RunProgressCommand(*Response_, "ActionArticle.Public_()", "发布文章", [&] {
    WriteInfo(*Response_, "接收页面数据...");
    channelID = GetQueryInt(*Request_, "ChannelID");
    const std::string pubType = GetQueryString(*Request_, "PubType");
    const std::string list = GetRequest(*Request_, "article");
    CheckPurview("AF001", *Session_, channelID);

    auto conn = Site::Connect(*Application_);
    ReadCache cache(*conn);
    const std::vector<int32_t> kept =
        KeepArticles(*conn, *Session_, list, false, "AF001", channelID);
    // Both branches end by writing their closing message at the end of the lambda.
    std::string closing;
    if (kept.empty()) {
      closing = "<div class='font_jingjie'>注意：您选中的文章都处于已发布状态，不需要再发布</div>";
    } else {
      WriteInfo(*Response_, "验证数据有效性...");
      if (pubType.empty()) Raise(8000, "PubType", "类型不能为空，参数出错！");

      const std::string keptList = JoinIdList(kept);
      WriteInfo(*Response_, "正在发布文章...");
      ReleaseCommon::DoPublicArticle(keptList, *objSC_, conn.get());
      WriteInfo(*Response_, "正在生成文章静态页...");
      ReleaseCommon::DoCreateArticleByList(keptList, *objSC_, conn.get());
      WriteInfo(*Response_, "生成文章静态页完成！！");
      WriteInfo(*Response_, "正在发布频道首页...");
      // Only the index of the command's channel is rebuilt, even if kept articles came from other
      // channels.
      ReleaseCommon::DoCreateChannelIndex(channelID, false, *objSC_, conn.get());
      WriteInfo(*Response_, "频道首页发布完成！！");
      WriteInfo(*Response_, "正在发布站点首页...");
      ReleaseCommon::DoPublicIndex(*objSC_, conn.get());
      WriteInfo(*Response_, "站点首页发布完成！！");

      if (RemoteCommon::IsContentSynchroOpen(*Application_)) {
        WriteInfo(*Response_, "形成同步信息...");
        // One synchronisation record is produced per kept article, each tagged with the command's
        // channel.
        for (int32_t id : kept) RemoteCommon::SynchroArticleInfo(id, *objSC_, channelID);
      }
      WriteLog(*conn, SessionAdminId(*Session_), "发布文章",
               "所属频道编号：" + Id(channelID) + ";编号集合：" + keptList);
      closing = "<div class='font_jingjie'>文章发布完成！！</div>";
    }
    WriteInfo(*Response_, closing);
  });
  ArticleListReturn(*Response_, channelID);
}

// Selects the published articles (published=true) and clears their release flag and publish time.
void ActionArticle::UnPublic_() {
  int32_t channelID = 0;
  RunProgressCommand(*Response_, "ActionArticle.UnPublic_()", "撤销发布文章", [&] {
    WriteInfo(*Response_, "接收页面数据");
    channelID = GetQueryInt(*Request_, "ChannelID");
    const std::string pubType = GetQueryString(*Request_, "PubType");
    const std::string list = GetRequest(*Request_, "article");
    CheckPurview("AF001", *Session_, channelID);

    auto conn = Site::Connect(*Application_);
    ReadCache cache(*conn);
    const std::vector<int32_t> kept =
        KeepArticles(*conn, *Session_, list, true, "AF001", channelID);
    if (kept.empty()) {
      WriteInfo(
          *Response_,
          "<div class='font_jingjie'>注意：您选中的文章都处于未发布状态，不需要撤销发布</div>");
      return;
    }
    WriteInfo(*Response_, "验证数据有效性...");
    if (pubType.empty()) Raise(8000, "PubType", "类型不能为空，参数出错！");

    // Lower-cased so that "SEL", "Sel" and "sel" all take the same branch.
    std::string lower = pubType;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    WriteInfo(*Response_, "正在撤销发布...");
    {
      // All the updates run inside one transaction, which is committed after the last statement.
      Transaction tx(*conn);
      // "sel" clears only the kept articles, chunk by chunk. Any other PubType clears every
      // article of the channel, while synchronisation and the log still name only the kept ids.
      if (lower == "sel") {
        for (const IdChunk& chunk : IdChunks(kept)) {
          conn->Execute("update Article set IsRelease = 0, PublicTime = null where ArticleID in (" +
                            chunk.placeholders + ")",
                        chunk.params);
        }
      } else {
        conn->Execute("update Article set IsRelease = 0, PublicTime = null where ChannelID = ?",
                      {Variant(channelID)});
      }
      tx.Commit();
    }
    WriteInfo(*Response_, "撤销发布完成！！");

    if (RemoteCommon::IsContentSynchroOpen(*Application_)) {
      WriteInfo(*Response_, "形成同步信息...");
      for (int32_t id : kept) RemoteCommon::SynchroArticleInfoDelete(id, *objSC_, channelID);
    }
    WriteLog(*conn, SessionAdminId(*Session_), "撤销发布文章",
             "所属频道编号：" + Id(channelID) + ";编号集合：" + JoinIdList(kept));
  });
  ArticleListReturn(*Response_, channelID);
}

// Acts on the channel state after an insert. State 1 only generates the article's page. State 2
// also publishes it, rebuilds the channel and site indexes and queues synchronisation. Any other
// state does nothing.
void ActionArticle::PublishAfterInsert(int32_t articleID, int32_t channelID, int64_t state,
                                       Connection& conn) {
  using SystemCommon::WriteInfo;
  Response& out = *Response_;
  if (state == 1) {
    WriteInfo(out, "频道状态为直接生成静态文件, 文件生成中...");
    ReleaseCommon::DoCreateArticleByID(articleID, *objSC_, &conn);
  } else if (state == 2) {
    WriteInfo(out, "频道状态为直接发布文件, 文件发布中...");
    ReleaseCommon::DoCreateArticleByID(articleID, *objSC_, &conn);
    ReleaseCommon::DoPublicArticle(std::to_string(articleID), *objSC_, &conn);
    ReleaseCommon::DoCreateChannelIndex(channelID, false, *objSC_, &conn);
    ReleaseCommon::DoPublicIndex(*objSC_, &conn);
    if (RemoteCommon::IsContentSynchroOpen(*Application_)) {
      WriteInfo(out, "形成同步信息...");
      RemoteCommon::SynchroArticleInfo(articleID, *objSC_, channelID);
    }
  }
}

// After a delete, rebuilds the channel index and then the site index on the caller's connection.
void ActionArticle::PublishAfterDelete(int32_t channelID, Connection& conn) {
  ReleaseCommon::DoCreateChannelIndex(channelID, false, *objSC_, &conn);
  ReleaseCommon::DoPublicIndex(*objSC_, &conn);
}

}  // namespace tavro
