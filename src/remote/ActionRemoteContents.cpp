// ActionRemote: content synchronisation runs, complete and from the change journal.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "frame/D_PageCount.h"
#include "frame/IdList.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/Xml.h"
#include "remote/ActionRemote.h"
#include "remote/R_Publish.h"
#include "remote/RemoteCommon.h"
#include "remote/SynchroReceiver.h"
#include "remote/SynchroStatements.h"
#include "site/Site.h"
#include "site/SitePaths.h"
#include "store/Store.h"

namespace tavro {

// Both commands share RunContents below, which differs only in choosing a complete run or a
// journal run for each list.
TAVRO_REGISTER_COMMAND(ActionRemote, UpdateAllContents);
TAVRO_REGISTER_COMMAND(ActionRemote, UpdateNewContents);

namespace {

namespace fs = std::filesystem;
using namespace SystemCommon;
namespace SS = SynchroStatements;

// Articles (or journal rows) per request.
constexpr int kBatch = 19;
// Requests are kept below this size, which any receiver takes (a visitor's body limit is 1 MB);
// only a single article larger than it goes alone in a request of its own.
constexpr size_t kMaxRequestBytes = size_t{900} * 1024;

// One synchronisation list joined with the connection details of its remote site, as read by
// SelectLists; updateTime stays a Variant so Journal can tell an unset time (null, empty or blank
// text) from a date.
struct ContentList {
  std::string hostName, username, password;
  int32_t port = 21;
  int isPassive = 1;
  std::string remoteDataPath, remoteDataHttpPath;
  int32_t listId = 0;
  std::string listName;
  int32_t channelId = 0;
  Variant updateTime;
};

// Reads the lists chunk by chunk through IdChunks, each chunk ordered by ListID; a requested id
// with no SynchroList row simply yields nothing.
std::vector<ContentList> SelectLists(Connection& conn, const std::vector<int32_t>& ids) {
  std::vector<ContentList> lists;
  for (const IdChunk& chunk : IdChunks(ids)) {
    RecordSet rs = conn.Query(
        "select FtpSite.HostName, FtpSite.Username, FtpSite.Password, FtpSite.Port, "
        "FtpSite.IsPassive, FtpSite.RemoteDataPath, FtpSite.RemoteDataHttpPath, "
        "SynchroList.ListID, SynchroList.ListName, SynchroList.ChannelID, SynchroList.UpdateTime "
        "from SynchroList left join FtpSite on FtpSite.FtpID = SynchroList.FtpID where "
        "SynchroList.ListID in (" +
            chunk.placeholders + ") order by SynchroList.ListID",
        chunk.params);
    for (; !rs.Eof(); rs.MoveNext()) {
      ContentList l;
      l.hostName = rs.Text("HostName");
      l.username = rs.Text("Username");
      l.password = rs.Text("Password");
      l.port = static_cast<int32_t>(rs.Int("Port"));
      l.isPassive = static_cast<int>(rs.Int("IsPassive"));
      l.remoteDataPath = rs.Text("RemoteDataPath");
      l.remoteDataHttpPath = rs.Text("RemoteDataHttpPath");
      l.listId = static_cast<int32_t>(rs.Int("ListID"));
      l.listName = rs.Text("ListName");
      l.channelId = static_cast<int32_t>(rs.Int("ChannelID"));
      l.updateTime = rs.Field("UpdateTime");
      lists.push_back(std::move(l));
    }
  }
  return lists;
}

// One request's document.
struct SqlRequest {
  // deleteTypes and pkids grow in step, so the nth DeleteType pairs with the nth PKID in the
  // document.
  std::string deleteTypes, pkids, sqls;
  int rows = 0;        // journal rows (or articles) counted into it
  int statements = 0;  // statements in it

  // Each statement is wrapped by SqlElement and counted, so Empty can tell whether anything
  // executable is held.
  void Add(const std::string& statement) {
    sqls += SynchroReceiver::SqlElement(statement);
    ++statements;
  }
  // Records a deletion marker without counting a statement; Empty still treats a request holding
  // only markers as non-empty.
  void AddDeletion(const char* type, int32_t id) {
    deleteTypes += std::string("<DeleteType>") + type + "</DeleteType>";
    pkids += "<PKID>" + std::to_string(id) + "</PKID>";
  }
  // Takes the pieces of another request (one row's statements).
  void Append(const SqlRequest& other) {
    deleteTypes += other.deleteTypes;
    pkids += other.pkids;
    sqls += other.sqls;
    rows += other.rows;
    statements += other.statements;
  }
  // A row whose article or channel was not found has no statements and no markers, so it is empty,
  // yet its rows count still travels with it.
  bool Empty() const { return statements == 0 && deleteTypes.empty(); }
  // The document's size, but for its DataPath.
  size_t Size() const { return 160 + deleteTypes.size() + pkids.size() + sqls.size(); }
  std::string Document(const std::string& dataPath) const {
    return SynchroReceiver::DocumentText(deleteTypes, pkids, sqls, dataPath);
  }
};

// Address and text are escaped with EncodeXml; the label is inserted as it is, so callers pass
// fixed labels only.
std::string LinkLine(std::string_view label, std::string_view address, std::string_view text) {
  return "&nbsp;&nbsp;&nbsp;<span class=''>" + std::string(label) + "<a href=\"" +
         EncodeXml(address) + "\" target=\"_blank\">" + EncodeXml(text) + "</a></span>";
}

// The document element's text of an answer; fails when the answer is not XML.
std::string AnswerText(const std::string& body) {
  // LoadBytes raising on a body that is not XML is what UpdateSql relies on to tell a server error
  // page from the receiver's answer.
  const Xml::Document doc = Xml::Document::LoadBytes(body, {}, "receiver answer");
  const Xml::Node root = doc.Root();
  if (!root) Raise(ErrNo::Template, "UpdateSql", "接收页的回答不是XML文档");
  return root.Text();
}

// channelPath joins the channel's folder and index page, so the progress link points at the
// channel's index page.
SS::ChannelRow ChannelOf(const RecordSet& rs) {
  SS::ChannelRow c;
  c.channelID = static_cast<int32_t>(rs.Int("ChannelID"));
  c.channelName = rs.Text("ChannelName");
  c.parentID = static_cast<int32_t>(rs.Int("ParentID"));
  c.ancestorIDs = rs.Text("AncestorIDs");
  c.hasChild = rs.Bool("HasChild");
  c.channelPath = SitePaths::Join(rs.Text("ChannelPath"), rs.Text("IndexPage"));
  return c;
}

// AddTime becomes ISO text when the engine returns a date, else the field's own text.
SS::ArticleRow ArticleOf(const RecordSet& rs) {
  SS::ArticleRow a;
  a.articleID = static_cast<int32_t>(rs.Int("ArticleID"));
  a.channelID = static_cast<int32_t>(rs.Int("ChannelID"));
  a.title = rs.Text("Title");
  a.keywords = rs.Text("Keywords");
  a.content = rs.Text("Content");
  a.publicPath = rs.Text("ArticlePath");
  a.uploadPath = rs.Text("UploadPath");
  const Variant added = rs.Field("AddTime");
  a.addTime = added.IsDate() ? added.ToDate().ToIso() : added.ToText();
  return a;
}

// Shared by Complete and Journal so that ChannelOf and ArticleOf find every column they read.
constexpr const char* kChannelColumns =
    "select ChannelID, ChannelName, ParentID, AncestorIDs, HasChild, ChannelPath, IndexPage "
    "from Channel";
constexpr const char* kArticleColumns =
    "select ArticleID, ChannelID, Title, Keywords, Content, ArticlePath, UploadPath, AddTime "
    "from Article";

// The list's channel and every channel below it, by ID.
std::vector<int32_t> Subtree(Connection& conn, int32_t channelId) {
  // A channel is in the subtree when it is the list's channel or its comma-wrapped AncestorIDs
  // contain ",id,"; for id 3, "1,3" becomes ",1,3," and matches, while "13" becomes ",13," and
  // does not.
  std::vector<int32_t> ids;
  const std::string needle = "," + std::to_string(channelId) + ",";
  RecordSet rs = conn.Query("select ChannelID, AncestorIDs from Channel order by ChannelID");
  for (; !rs.Eof(); rs.MoveNext()) {
    const int32_t id = static_cast<int32_t>(rs.Int(0));
    if (id == channelId || ("," + rs.Text(1) + ",").find(needle) != std::string::npos) {
      ids.push_back(id);
    }
  }
  return ids;
}

// One list of a run: the uploader, the receiver token and the requests.
class ListRun {
 public:
  // Holds references to the connection and the list, so both must outlive the run.
  ListRun(ScriptingContext& objSC, Connection& conn, const ContentList& list)
      : objSC_(objSC), response_(objSC.Resp()), conn_(conn), list_(list) {}
  // Not copyable: the destructor removes the receiver and disposes the FTP session, which a copy
  // would do a second time.
  ListRun(const ListRun&) = delete;
  ListRun& operator=(const ListRun&) = delete;
  // Closing here also removes the receiver when a step throws; Close clears its flags first, so
  // the later calls do nothing.
  ~ListRun() { Close(); }

  void Complete();
  void Journal();
  // Removes the receiver token (when it was put there) and closes the connection.
  void Close();
  // After a failure: a progress line telling what the remote database now holds.
  void WriteRemoteState();

 private:
  void StartLine() {
    WriteInfo(response_, "<span class='font_jingjie'>更新同步内容\"" + EncodeXml(list_.listName) +
                             "\"</span>");
  }
  void EndLine() {
    WriteInfo(response_, "<span class='font_jingjie'>同步内容\"" + EncodeXml(list_.listName) +
                             "更新完毕\"</span>");
  }
  void Connect();
  void PutReceiver();
  void Send(const SqlRequest& request, const char* failure);
  // Adds a row's pieces to the request, first sending what the request holds when both
  // together would pass the size every receiver takes.
  void Fit(SqlRequest& request, const SqlRequest& row, const char* failure);
  bool UpdateSql(const std::string& document);
  // Stores the run's start, not its end, so journal entries written while the run was sending are
  // read again by the next run.
  void SetUpdateTime(const DateTime& started) {
    conn_.Execute("update SynchroList set UpdateTime = ? where ListID = ?",
                  {Variant(started), Variant(list_.listId)});
  }

  ScriptingContext& objSC_;
  Response& response_;
  Connection& conn_;
  const ContentList& list_;
  R_Publish publish_;
  bool connected_ = false;
  bool receiverPut_ = false;
  // What reached the remote database: a complete run's deletion, channels and articles (of
  // how many), a journal run's rows (of how many).
  bool complete_ = false;
  bool deleted_ = false;
  int channelsSent_ = 0, articlesSent_ = 0, articlesTotal_ = 0;
  int rowsSent_ = 0, rowsTotal_ = 0;
  // Points at the counter of the current phase; Send adds a request's rows only after it arrived.
  int* sentCounter_ = nullptr;  // counts the rows of each request that arrived
  std::string receiverName_;
  std::string key_;
  std::string address_;
};

void ListRun::Connect() {
  receiverName_ = RandomString(10) + ".asp";
  key_ = SynchroReceiver::NewKey();
  const std::string& dataPath = list_.remoteDataPath;
  const size_t slash = dataPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : dataPath.substr(0, slash + 1);
  const std::string& http = list_.remoteDataHttpPath;
  const std::string webFolder = http.substr(0, http.rfind('/') + 1);
  // A whole address (with a port) names the remote site itself; a site path lies on HostName.
  address_ = (Ascii::StartsWithNoCase(webFolder, "http://") ||
                      Ascii::StartsWithNoCase(webFolder, "https://")
                  ? webFolder
                  : "http://" + list_.hostName + webFolder) +
             receiverName_;

  publish_.Init(objSC_);
  publish_.SetHostName(list_.hostName);
  publish_.SetUsername(list_.username);
  publish_.SetPassword(list_.password);
  publish_.SetPort(list_.port);
  publish_.SetIsPassive(list_.isPassive);
  publish_.SetRemotePath(folder);
  // connected_ is set only after InitFTP succeeds, so Close disposes only a session that was
  // opened.
  if (!publish_.InitFTP()) Raise(ErrNo::Input, "FTP", "FTP连接失败");
  connected_ = true;
}

// The token holding the run's key is written to a temporary local file under a random name,
// uploaded under the receiver's name, and the local file is removed whether the upload succeeds or
// throws; the error_code overloads keep a failed removal from throwing.
void ListRun::PutReceiver() {
  const fs::path token =
      fs::temp_directory_path() / ("tavro-receiver-" + RandomString(16) + ".token");
  Files::WriteBytes(token.string(), SynchroReceiver::TokenText(key_));
  try {
    receiverPut_ = true;  // a half-sent token is removed as well
    publish_.UploadSingle(token.string(), receiverName_);
  } catch (...) {
    std::error_code ec;
    fs::remove(token, ec);
    throw;
  }
  std::error_code ec;
  fs::remove(token, ec);
}

// Each flag is cleared before its call, so a repeated Close (from the catch in RunContents and
// then the destructor) acts at most once per resource.
void ListRun::Close() {
  if (receiverPut_) {
    receiverPut_ = false;
    publish_.DeleteSingle(receiverName_);
  }
  if (connected_) {
    connected_ = false;
    publish_.Dispose();
  }
}

// Returns true only when the receiver answers with the text "1". Every exception, including the
// raise for a non-2xx status or an answer that is not XML, is caught below, written out and turned
// into false; Send then raises the caller's failure text.
bool ListRun::UpdateSql(const std::string& document) {
  WriteInfo(response_, "<span class=''>开始操作</span>");
  try {
    HttpClient client;
    // Up to three tries, but only a 2xx XML answer other than "1" leads to another try.
    for (int n = 1; n <= 3; ++n) {
      WriteInfo(response_, "<span class=''>开始第" + std::to_string(n) + "次操作</span>");
      const HttpResponse answer = client.Post(address_, document,
                                              {{"Content-Type", "text/xml"},
                                               {"charset", "utf-8"},
                                               {SynchroReceiver::kKeyHeader, key_}});
      if (answer.status < 200 || answer.status > 299) {
        // Not the receiver page's answer: the request did not reach it (or it refused the
        // sender); trying again changes nothing.
        std::string reason;
        // The receiver's own XML error text is shown when the body carries one.
        try {
          reason = "：" + AnswerText(answer.body);
        } catch (const CmsError&) {
          reason.clear();  // an error page of the server, not the receiver's document
        }
        Raise(ErrNo::Input, "UpdateSql",
              "接收页回答HTTP错误" + std::to_string(answer.status) + reason);
      }
      // A 2xx body that is not XML raises here and ends the tries through the catch below.
      const std::string text = AnswerText(answer.body);
      if (text == "1") {
        WriteInfo(response_, "<span class=''>操作成功</span>");
        return true;
      }
      WriteInfo(response_,
                "<span class='font_jingjie'>第" + std::to_string(n) + "操作失败：</span>");
      WriteInfo(response_,
                "&nbsp;&nbsp;&nbsp;<span class='font_jingjie'>*" + EncodeXml(text) + "</span>");
    }
    return false;
  } catch (...) {
    CmsError e = CurrentError();
    WriteInfo(response_, "<span class='font_jingjie'>操作失败：不可预料的出错" +
                             EncodeXml(e.Source()) + ":" + EncodeXml(e.Description()) + "</span>");
    WriteErrorInfo(response_, e, "ActionRemote.UpdateSql()", "远程提交sql");
    return false;
  }
}

// Throws on failure before counting, so sentCounter_ never includes a request that did not arrive.
void ListRun::Send(const SqlRequest& request, const char* failure) {
  if (!UpdateSql(request.Document(list_.remoteDataHttpPath))) {
    Raise(ErrNo::Input, "UpdateSql", failure);
  }
  if (sentCounter_ != nullptr) *sentCounter_ += request.rows;
}

// For example, a held request of 850 KB and a 100 KB row give 950 KB, above the 900 KB limit, so
// the held request is sent and the row starts a new one. A row larger than the limit enters an
// empty request alone and is sent before the next row is added.
void ListRun::Fit(SqlRequest& request, const SqlRequest& row, const char* failure) {
  if (!request.Empty() && request.Size() + row.Size() > kMaxRequestBytes) {
    Send(request, failure);
    request = SqlRequest();
  }
  request.Append(row);
}

// Picks one of three reports: after a complete run's deletion arrived, how much of the list now
// exists remotely; after part of a journal run arrived, how many rows; otherwise, that nothing
// changed remotely.
void ListRun::WriteRemoteState() {
  std::string state;
  if (complete_ && deleted_) {
    state = "远程数据库中此列表的原有内容已删除，现有本次送达的频道" +
            std::to_string(channelsSent_) + "个、文章" + std::to_string(articlesSent_) +
            "篇（应有" + std::to_string(articlesTotal_) + "篇），请再次同步所有内容。";
  } else if (!complete_ && rowsSent_ > 0) {
    state = "远程数据库已收到" + std::to_string(rowsTotal_) + "条更新中的前" +
            std::to_string(rowsSent_) + "条，下次同步最新内容时会重新发送全部" +
            std::to_string(rowsTotal_) + "条。";
  } else {
    state = "远程数据库没有改动。";
  }
  WriteInfo(response_, "<span class='font_jingjie'>同步未完成：" + state + "</span>");
}

// The deletion is sent first, then all channels, then all released articles; UpdateTime is written
// only after every request arrived.
void ListRun::Complete() {
  DateTime started = DateTime::Now();
  // Dropping the fraction rounds the start time down, so nothing written after the start falls
  // before the stored UpdateTime.
  started.millisecond = 0;
  complete_ = true;
  StartLine();
  Connect();
  const std::string& dataPath = list_.remoteDataPath;
  // The database file name is the part after the last slash ("/data/site.mdb" gives "site.mdb";
  // with no slash, rfind's npos plus one is 0 and the whole path is used).
  publish_.DealDatabase(dataPath.substr(dataPath.rfind('/') + 1));
  PutReceiver();

  WriteInfo(response_, "<span class=''>删除所有记录</span>");
  SqlRequest deletion;
  // The deletion request carries no rows, so it adds to no counter.
  deletion.Add(SS::DeleteSubtreeArticles(list_.channelId));
  deletion.Add(SS::DeleteSubtreeChannels(list_.channelId));
  const std::vector<int32_t> subtree = Subtree(conn_, list_.channelId);
  for (const IdChunk& chunk : IdChunks(subtree)) {
    // The expected count of released articles is taken before anything is deleted, so a failure
    // report can compare it with what arrived.
    articlesTotal_ += static_cast<int>(
        conn_
            .Scalar("select count(*) from Article where IsRelease <> 0 and ChannelID in (" +
                        chunk.placeholders + ")",
                    chunk.params)
            .ToInt64());
  }
  Send(deletion, "删除出错！");
  // Set only after the deletion arrived, so WriteRemoteState reports emptied remote content only
  // when that is true.
  deleted_ = true;
  sentCounter_ = &channelsSent_;

  WriteInfo(response_, "<span class=''>新增所有频道记录</span>");
  SqlRequest channels;
  // Channel rows are grouped by size alone, with no kBatch limit.
  for (const IdChunk& chunk : IdChunks(subtree)) {
    RecordSet rs = conn_.Query(std::string(kChannelColumns) + " where ChannelID in (" +
                                   chunk.placeholders + ") order by ChannelID",
                               chunk.params);
    for (; !rs.Eof(); rs.MoveNext()) {
      const SS::ChannelRow c = ChannelOf(rs);
      WriteInfo(response_, LinkLine("频道：", c.channelPath, c.channelName));
      SqlRequest row;
      row.Add(SS::InsertChannel(c));
      row.rows = 1;
      Fit(channels, row, "新增频道出错！");
    }
  }
  Send(channels, "新增频道出错！");

  WriteInfo(response_, "<span class=''>新增所有文章记录</span>");
  sentCounter_ = &articlesSent_;
  SqlRequest articles;
  for (const IdChunk& chunk : IdChunks(subtree)) {
    RecordSet rs =
        conn_.Query(std::string(kArticleColumns) + " where IsRelease <> 0 and ChannelID in (" +
                        chunk.placeholders + ") order by ArticleID",
                    chunk.params);
    for (; !rs.Eof(); rs.MoveNext()) {
      const SS::ArticleRow a = ArticleOf(rs);
      WriteInfo(response_, LinkLine("文章：", a.publicPath, a.title));
      SqlRequest row;
      row.Add(SS::InsertArticle(a));
      row.rows = 1;
      Fit(articles, row, "新增文章出错！");
      // Checked after Fit, so a request never holds more than kBatch articles; a size split inside
      // Fit restarts the count.
      if (articles.rows == kBatch) {
        Send(articles, "新增文章出错！");
        articles = SqlRequest();
      }
    }
  }
  // The tail is sent only when it holds articles.
  if (articles.rows > 0) Send(articles, "新增文章出错！");

  EndLine();
  SetUpdateTime(started);
  Close();
}

// Only journal entries at or after the list's UpdateTime are replayed, in the order they were
// written.
void ListRun::Journal() {
  // Entries written from this moment on are read again by the next run.
  DateTime started = DateTime::Now();
  started.millisecond = 0;
  StartLine();

  // A list never run before reads the whole journal.
  DateTime since{1900, 1, 1};
  if (!list_.updateTime.IsNull() && !list_.updateTime.IsEmpty() &&
      !list_.updateTime.ToText().empty()) {
    since = list_.updateTime.ToDate();
  }
  std::set<int32_t> subtree;
  for (int32_t id : Subtree(conn_, list_.channelId)) subtree.insert(id);
  // Entries for channels outside the subtree are still kept when their Description, taken as a
  // comma list, contains the list's channel id.
  const std::string needle = "," + std::to_string(list_.channelId) + ",";
  struct Entry {
    int type;
    int32_t articleId, channelId;
    bool isFirst;
  };
  std::vector<Entry> entries;
  {
    RecordSet rs = conn_.Query(
        "select SynchroType, ArticleID, IsFirst, ChannelID, Description from SynchroInfo where "
        "SynchroTime >= ? order by SynchroTime, SynchroType",
        {Variant(since)});
    for (; !rs.Eof(); rs.MoveNext()) {
      const int32_t channel = static_cast<int32_t>(rs.Int("ChannelID"));
      if (subtree.count(channel) == 0 &&
          ("," + rs.Text("Description") + ",").find(needle) == std::string::npos) {
        continue;
      }
      entries.push_back({static_cast<int>(rs.Int("SynchroType")),
                         static_cast<int32_t>(rs.Int("ArticleID")), channel, rs.Bool("IsFirst")});
    }
  }
  // Returns before connecting, so no FTP session is opened and UpdateTime stays as it was.
  if (entries.empty()) {
    WriteInfo(response_, "<span class='font_jingjie'>没有可以更新！</span>");
    return;
  }

  // Counts every kept entry, including those that later produce no statements.
  rowsTotal_ = static_cast<int>(entries.size());
  sentCounter_ = &rowsSent_;
  Connect();
  PutReceiver();
  const std::string& dataPath = list_.remoteDataPath;
  publish_.DealDatabase(dataPath.substr(dataPath.rfind('/') + 1));
  WriteInfo(response_, "<span class=''>提取所有该频道下的更新信息</span>");

  SqlRequest request;
  for (const Entry& e : entries) {
    // One row's statements travel in one request.
    SqlRequest row;
    // Counted even when the switch adds nothing (an unknown type or a row no longer found), so
    // every entry counts toward kBatch and rowsSent_.
    row.rows = 1;
    switch (e.type) {
      // A first publication deletes before inserting, so an article already present remotely is
      // not duplicated; a republication updates it.
      case RemoteCommon::kArticlePublished: {
        RecordSet rs =
            conn_.Query(std::string(kArticleColumns) + " where ArticleID = ? and IsRelease <> 0",
                        {Variant(e.articleId)});
        // The article is gone or no longer released: the row stays empty.
        if (rs.Eof()) break;
        const SS::ArticleRow a = ArticleOf(rs);
        if (e.isFirst) {
          WriteInfo(response_, LinkLine("发布文章：", a.publicPath, a.title));
          row.Add(SS::DeleteArticle(a.articleID));
          row.Add(SS::InsertArticle(a));
        } else {
          WriteInfo(response_, LinkLine("重发布文章：", a.publicPath, a.title));
          row.Add(SS::UpdateArticle(a));
        }
        break;
      }
      // A deletion marker with the article's id travels together with the delete statement.
      case RemoteCommon::kArticleWithdrawn:
        WriteInfo(response_, "&nbsp;&nbsp;&nbsp;<span class=''>删除文章：编号(" +
                                 std::to_string(e.articleId) + ")</span>");
        row.AddDeletion("Article", e.articleId);
        row.Add(SS::DeleteArticle(e.articleId));
        break;
      case RemoteCommon::kChannelAdded:
      // An added channel is deleted and inserted again, as a first publication is; a changed
      // channel is updated.
      case RemoteCommon::kChannelChanged: {
        RecordSet rs = conn_.Query(std::string(kChannelColumns) + " where ChannelID = ?",
                                   {Variant(e.channelId)});
        if (rs.Eof()) break;
        const SS::ChannelRow c = ChannelOf(rs);
        const bool added = e.type == RemoteCommon::kChannelAdded;
        WriteInfo(response_,
                  LinkLine(added ? "新增频道：" : "修改频道：", c.channelPath, c.channelName));
        if (added) {
          row.Add(SS::DeleteChannel(c.channelID));
          row.Add(SS::InsertChannel(c));
        } else {
          row.Add(SS::UpdateChannel(c));
        }
        break;
      }
      // Removes the channel's remote subtree, articles first, with a marker carrying its id.
      case RemoteCommon::kChannelDeleted:
        WriteInfo(response_, "&nbsp;&nbsp;&nbsp;<span class=''>删除频道：编号(" +
                                 std::to_string(e.channelId) + ")</span>");
        row.AddDeletion("Channel", e.channelId);
        row.Add(SS::DeleteSubtreeArticles(e.channelId));
        row.Add(SS::DeleteSubtreeChannels(e.channelId));
        break;
      default:
        break;
    }
    Fit(request, row, "更新内容过程出错！");
    // Every entry counts as one row, so a request holds at most kBatch entries.
    if (request.rows == kBatch) {
      Send(request, "更新内容过程出错！");
      request = SqlRequest();
    }
  }
  if (request.rows > 0) Send(request, "更新内容过程出错！");

  EndLine();
  SetUpdateTime(started);
  Close();
}

}  // namespace

void ActionRemote::UpdateAllContents() { RunContents(true); }
void ActionRemote::UpdateNewContents() { RunContents(false); }

// Every id must parse, and the purview check covers the channels of all requested lists together
// before any list runs. Each list then runs on its own: a failure is reported with the remote
// state and the list is closed, then the next list runs. One log entry with the posted id text
// follows at the end.
void ActionRemote::RunContents(bool complete) {
  const char* procedure =
      complete ? "ActionRemote.UpdateAllContents()" : "ActionRemote.UpdateNewContents()";
  const char* operation = complete ? "远程同步所有内容" : "远程同步最新内容";
  RunProgressCommand(*Response_, procedure, operation, [&] {
    SignedInAdmin(*Session_);
    const std::string idText = GetRequest(*Request_, "SynchroList");
    const std::vector<int32_t> ids = ParseIdList(idText, "SynchroList");
    auto conn = Site::Connect(*Application_);

    std::vector<int32_t> channels;
    for (const IdChunk& chunk : IdChunks(ids)) {
      RecordSet rs = conn->Query(
          "select ChannelID from SynchroList where ListID in (" + chunk.placeholders + ")",
          chunk.params);
      for (; !rs.Eof(); rs.MoveNext()) channels.push_back(static_cast<int32_t>(rs.Int(0)));
    }
    CheckPurviewList("AF001", *Session_, JoinIdList(channels));

    // Lists run in the order SelectLists returns them.
    for (const ContentList& list : SelectLists(*conn, ids)) {
      ListRun run(*objSC_, *conn, list);
      try {
        if (complete) {
          run.Complete();
        } else {
          run.Journal();
        }
      } catch (...) {
        CmsError e = CurrentError();
        WriteErrorInfo(
            *Response_, e,
            complete ? "ActionRemote.UpdateAllOneList()" : "ActionRemote.UpdateNewOneList()",
            "单一更新");
        run.WriteRemoteState();
        run.Close();
      }
    }
    WriteLog(*conn, SessionAdminId(*Session_), operation, "编号集合：" + idText);
  });
}

}  // namespace tavro
