/*
 * Builds the XML answers of the article pages: the filtered, ordered and paged article list, the
 * signed-in administrator's own articles, the data of the article editor, and the HTML trail of
 * links from the site's home page down to a channel. Each command runs inside RunListCommand,
 * checks rights with CheckPurview where it names a channel, builds the XML as one string and sends
 * it with WriteXml as GB2312 text/xml. Request text reaches the SQL only as bound parameters, as a
 * number, or as a column name taken from a fixed table. PositionTrail is static and opens its own
 * connection, so both page classes use it.
 */
#include "content/XMLArticle.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "content/D_Article.h"
#include "content/D_Channel.h"
#include "frame/D_PageCount.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

// Registers the class with the host and makes List, MyAddList and Update callable as read
// commands.
TAVRO_REGISTER_CLASS(XMLArticle);
TAVRO_REGISTER_READ_COMMAND(XMLArticle, List);
TAVRO_REGISTER_READ_COMMAND(XMLArticle, MyAddList);
TAVRO_REGISTER_READ_COMMAND(XMLArticle, Update);

namespace {

using namespace SystemCommon;

// Sizes the filter: the request carries arrBefore0 to arrBefore14 and the like, and entry 14 is
// the ChannelID column whose arrBefore value the right is checked on.
constexpr int kFilterSize = 15;

// The kind codes go to PageFilter unchanged; in the table, text columns carry 0, the time columns
// 1, Clicks and ChannelID 2, and the flag columns 3.
struct FilterColumn {
  const char* name;
  int type;
};

// Entry i of the article list's filter: the column and its kind.
constexpr FilterColumn kFilterColumns[kFilterSize] = {
    {"Title", 0},     {"Source", 0},  {"SourcePath", 0},  {"Author", 0},     {"Keywords", 0},
    {"Summary", 0},   {"Content", 0}, {"IsIndexShow", 3}, {"IsTop", 3},      {"IsCommend", 3},
    {"IsRelease", 3}, {"AddTime", 1}, {"Clicks", 2},      {"PublicTime", 1}, {"ChannelID", 2}};

// The list's seven columns, then the author and the name of the article's channel for the
// list page's own columns.
constexpr const char* kListFields =
    "select ArticleID,Title,IsCommend,IsRelease,ArticlePath,PublicTime,SourcePath,Author,"
    "(select ChannelName from Channel where Channel.ChannelID = Article.ChannelID) as ChannelName";

// Columns a list may be ordered by: those of the filter and those the list selects.
constexpr const char* kOrderColumns[] = {
    "ArticleID", "Title",   "Source",      "SourcePath", "Author",     "Keywords",
    "Summary",   "Content", "IsIndexShow", "IsTop",      "IsCommend",  "IsRelease",
    "AddTime",   "Clicks",  "PublicTime",  "ChannelID",  "ArticlePath"};

// Elements the list writes itself; a page value may not take their names.
constexpr const char* kOwnElements[] = {"node",      "IsAdmin", "IsChannelAdmin", "PositionURL",
                                        "ChannelID", "params",  "records"};

// " order by ..." of the article list: the chosen column and direction, then the newest first.
std::string ArticleOrder(const std::string& orderField, const std::string& orderType) {
  // Without a chosen column the list is simply newest first: an empty field or "无" gives " order
  // by ArticleID desc".
  if (orderField.empty() || orderField == "无") return " order by ArticleID desc";
  const char* column = nullptr;
  for (const char* c : kOrderColumns) {
    // The name written into the SQL is the table's own spelling, never the request text, so
    // "title" becomes Title.
    if (Ascii::EqualsNoCase(orderField, c)) column = c;
  }
  if (!column) Raise(ErrNo::Input, "orderField", "排序字段无效！");
  const std::string direction = Ascii::Lower(orderType);
  // Any case is accepted and lowered, so "DESC" becomes desc; an empty direction leaves the
  // database default.
  if (!direction.empty() && direction != "asc" && direction != "desc") {
    Raise(ErrNo::Input, "orderType", "排序方式无效！");
  }
  // Example: field "clicks" and type "DESC" give " order by Clicks desc,ArticleID desc", so rows
  // with equal clicks come newest first.
  return std::string(" order by ") + column + (direction.empty() ? "" : " " + direction) +
         ",ArticleID desc";
}

// A name a page value may be written under: an XML name of letters, digits, "_", "-" and ".",
// not starting with a digit, "-", "." or "xml", and none of the list's own elements.
bool IsPageValueName(const std::string& name) {
  if (name.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(name[0]);
  // List writes the name unescaped as an element tag, so these checks keep its markup well formed;
  // bytes from 0x80 up pass, which allows GB2312 names.
  if (!(std::isalpha(first) || first == '_' || first >= 0x80)) return false;
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || c >= 0x80)) return false;
  }
  // The prefix test ignores case, so "XmlData" is refused too; the test against the own elements
  // below is exact.
  if (Ascii::Lower(name).rfind("xml", 0) == 0) return false;
  for (const char* own : kOwnElements) {
    if (name == own) return false;
  }
  return true;
}

// A channel number typed into the filter; text that is no number names no channel (0).
int32_t ChannelNumber(const std::string& text) {
  const std::string t = std::string(Ascii::TrimBlanks(text));
  // At most nine digits keeps the value inside int32: 999999999 fits, while a ten-digit text gives
  // 0. " 12 " gives 12, "12a" gives 0.
  if (t.empty() ||
      !std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); }) ||
      t.size() > 9) {
    return 0;
  }
  return static_cast<int32_t>(std::stol(t));
}

// The WHERE part that applies the saved list condition named by its CMasterID. Anything that
// is not the number of a saved condition with a selection is refused.
std::string SavedCondition(Connection& conn, const std::string& condition) {
  const std::string t = std::string(Ascii::TrimBlanks(condition));
  const bool digits =
      !t.empty() && t.size() <= 9 &&
      std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); });
  // The same nine-digit rule as ChannelNumber; the number is then bound as a parameter rather than
  // written into the SQL.
  if (!digits) Raise(ErrNo::Input, "condition", "无此条件！");
  RecordSet rs = conn.Query("select CMasterSQL from ConditionMaster where CMasterID = ?",
                            {Variant(static_cast<int64_t>(std::stoll(t)))});
  if (rs.Eof()) Raise(ErrNo::Input, "condition", "无此条件！");
  const std::string selection = std::string(Ascii::TrimBlanks(rs.Text(0)));
  // The stored text must begin with "from " in any case: "from Article where IsTop = 1" yields "
  // where ArticleID in (select Article.ArticleID from Article where IsTop = 1)".
  if (selection.size() < 5 || Ascii::Lower(selection.substr(0, 5)) != "from ") {
    Raise(ErrNo::Input, "condition", "无此条件！");
  }
  // The stored selection is the FROM and WHERE part of a query over Article.
  return " where ArticleID in (select Article.ArticleID " + selection + ")";
}

std::string Envelope(const std::string& styleSheet) {
  // The style sheet path comes from the request's query string, so it is escaped inside the href
  // attribute.
  return "<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet type=\"text/xsl\" href=\"" +
         EncodeXml(styleSheet) + "\"?>";
}

void WriteXml(Response& response, const std::string& xml) {
  // The charset matches the GB2312 declaration that each answer starts with.
  response.SetContentType("text/xml");
  response.SetCharSet("GB2312");
  WriteOut(response, xml);
}

}  // namespace

std::string XMLArticle::PositionTrail(const std::string& connectionString, int32_t channelID,
                                      bool withClass) {
  auto conn = Site::Connect(connectionString);
  std::string indexName, indexPath;
  {
    // Only the first SystemConfig row is read; no row at all is an error.
    RecordSet rs = conn->Query("select indexName, indexPath from SystemConfig");
    if (rs.Eof()) Raise(ErrNo::Missing, "SystemConfig", "系统配置记录集为空！");
    indexName = rs.Text("indexName");
    indexPath = rs.Text("indexPath");
  }
  auto folder = [](std::string path) {
    // Adds a slash unless the path already ends with either kind: "/site" with "index.html" gives
    // "/site/index.html"; an empty path gives "/index.html".
    if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += "/";
    return path;
  };
  // Closes the href attribute and the opening tag, so a link is "<a href=\"" + url + linkClass +
  // label + "</a>".
  const std::string linkClass =
      withClass ? "\" class=\"white\" target=\"_blank\">" : "\" target=\"_blank\">";
  const std::string separator = withClass ? "<span class=\"font_title_3\"> - </span>"
                                          : "<span class=\"font_text_1\">-</span>";
  std::string out =
      "<a href=\"" + EncodeXml(folder(indexPath) + indexName) + linkClass + "首页</a>" + separator;

  std::string ancestors;
  {
    RecordSet rs =
        conn->Query("select AncestorIDs from Channel where ChannelID = ?", {Variant(channelID)});
    if (!rs.Eof()) ancestors = rs.Text(0);
  }
  // The chain to walk is the stored ancestor list followed by the channel itself.
  const std::string list =
      ancestors.empty() ? std::to_string(channelID) : ancestors + "," + std::to_string(channelID);
  std::vector<int32_t> ids;
  size_t start = 0;
  // Splits on commas; the first entry is skipped and blank ones are dropped. AncestorIDs "0,3,7"
  // with channel 12 give "0,3,7,12" and ids 3, 7, 12; an entry that is no number fails under
  // "AncestorIDs".
  for (bool first = true;; first = false) {
    const size_t comma = list.find(',', start);
    // For the last entry comma is npos, and a length of npos minus start takes the rest of the
    // text.
    const std::string entry = std::string(Ascii::TrimBlanks(list.substr(start, comma - start)));
    if (!first && !entry.empty()) ids.push_back(TextToInt(entry, "AncestorIDs"));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  for (int32_t id : ids) {
    RecordSet rs =
        conn->Query("select IndexPage, ChannelPath, ChannelName from Channel where ChannelID = ?",
                    {Variant(id)});
    // A listed channel without a row is left out of the trail without any link.
    if (rs.Eof()) continue;
    out += "<a href=\"" + EncodeXml(folder(rs.Text("ChannelPath")) + rs.Text("IndexPage")) +
           linkClass + EncodeXml(rs.Text("ChannelName")) + "</a>";
    // Separators go between links only, so the channel's own link ends the trail.
    if (id != channelID) out += separator;
  }
  return out;
}

std::string XMLArticle::GetPositionURL(int32_t channelID) {
  // Runs the trail under this method's name as the label of any error, which reaches the caller.
  return Chained("XMLArticle.GetPositionURL()", [&] {
    return PositionTrail(Application_->Get("ConnectionString").ToText(), channelID, true);
  });
}

std::string XMLArticle::GetPositionURLText(int32_t channelID) {
  try {
    return Chained("XMLArticle.GetPositionURLText()", [&] {
      return PositionTrail(Application_->Get("ConnectionString").ToText(), channelID, false);
    });
  } catch (...) {
    // Any error is answered with the error-back form, and the caller goes on with an empty trail.
    WriteErrorBack(*Response_, CurrentError());
    return {};
  }
}

void XMLArticle::List() {
  RunListCommand(*Response_, [&] {
    const Request& request = *Request_;
    std::string orderField = GetRequest(request, "orderField");
    // Spaces are dropped before validation, so "Add Time" matches AddTime.
    orderField.erase(std::remove(orderField.begin(), orderField.end(), ' '), orderField.end());
    const std::string orderType = GetRequest(request, "orderType");
    // Built first, so a bad column or direction is refused before any right is checked or any
    // connection is opened.
    const std::string orders = ArticleOrder(orderField, orderType);
    const std::string condition = GetRequest(request, "condition");

    // Entry i takes its column and kind from kFilterColumns and four request values suffixed with
    // i; arrBefore3, for instance, belongs to Author.
    PageFilter filter;
    for (int i = 0; i < kFilterSize; ++i) {
      const std::string index = std::to_string(i);
      filter.arrFields.push_back(kFilterColumns[i].name);
      filter.arrFieldType.push_back(kFilterColumns[i].type);
      filter.arrBefore.push_back(GetRequest(request, "arrBefore" + index));
      filter.arrAfter.push_back(GetRequest(request, "arrAfter" + index));
      filter.arrNull.push_back(GetRequest(request, "arrNull" + index));
      filter.arrSel.push_back(GetRequest(request, "arrSel" + index));
    }
    // The right is checked on the number in arrBefore14, while the trail, IsChannelAdmin and the
    // ChannelID element use the text of arrAfter14.
    const std::string& channel = filter.arrAfter[14];
    const int32_t checkedChannel = ChannelNumber(filter.arrBefore[14]);
    CheckPurview("AF002", *Session_, checkedChannel);
    // An administrator who is not a super administrator sees only the channel the right was
    // checked on, whatever the other filter entries and their connectives say.
    const bool super = Ascii::Lower(Session_->Get("IsAdmin").ToText()) == "true";
    // With channel 5: " from (select * from Article where ChannelID = 5) Article"; the alias keeps
    // every reference to Article in the filter, the condition and the order valid.
    const std::string tables =
        super ? std::string(" from Article")
              : " from (select * from Article where ChannelID = " + std::to_string(checkedChannel) +
                    ") Article";

    int32_t nowPage = GetRequestInt(request, "nowPage");
    // A page number of 0 is shown as page 1.
    if (nowPage == 0) nowPage = 1;
    const int16_t everyCount = Application_->Get("ListViewNum").ToInt16();
    const std::string connectionString = Application_->Get("ConnectionString").ToText();

    std::string where;
    // The connection exists only for reading the saved condition and is closed again before
    // D_PageCount runs the list.
    if (!condition.empty()) {
      auto conn = Site::Connect(connectionString);
      where = SavedCondition(*conn, condition);
    }

    std::string xml = Envelope(GetQueryString(request, "xslPath")) + "<node>";
    for (int i = 0; i < kFilterSize; ++i) {
      const std::string index = std::to_string(i);
      const std::string value = GetRequest(request, "arrOtherValue" + index);
      // Only entries that have a value are written, and such a value needs a valid name or the
      // whole list is refused.
      if (value.empty()) continue;
      const std::string name = GetRequest(request, "arrOtherName" + index);
      if (!IsPageValueName(name)) Raise(ErrNo::Input, "arrOtherName" + index, "参数名无效！");
      // The value is escaped and the checked name is written as is: arrOtherName3 "key" with
      // arrOtherValue3 "a&b" gives "<key>a&amp;b</key>".
      xml += "<" + name + ">" + EncodeXml(value) + "</" + name + ">";
    }
    xml += "<IsAdmin>" + EncodeXml(Session_->Get("IsAdmin").ToText()) + "</IsAdmin>";
    // Commas around IPur force a whole entry to match: with IPur "3,15", channel "15" matches and
    // "5" does not.
    const std::string rights = "," + Session_->Get("IPur").ToText() + ",";
    const bool channelAdmin =
        !channel.empty() && rights.find("," + channel + ",") != std::string::npos;
    xml +=
        std::string("<IsChannelAdmin>") + (channelAdmin ? "True" : "False") + "</IsChannelAdmin>";
    xml += "<PositionURL>";
    if (!channel.empty())
      xml += GetPositionURL(TextToInt(Ascii::TrimBlanks(channel), "arrAfter14"));
    xml += "</PositionURL>";
    xml +=
        "<ChannelID>" + (channel.empty() ? std::string("0") : EncodeXml(channel)) + "</ChannelID>";

    D_PageCount pageCount;
    pageCount.SetConnectionString(connectionString);
    // ArticleID is the key D_PageCount pages on; OutParam gets the request's filter, order and
    // condition, GetCount the assembled SQL parts.
    pageCount.SetKey("ArticleID");
    xml += pageCount.OutParam(filter, orderField, orderType, condition);
    xml += pageCount.GetCount(nowPage, everyCount, kListFields, tables, where, orders, filter);
    xml += "</node>";
    WriteXml(*Response_, xml);
  });
}

void XMLArticle::MyAddList() {
  RunListCommand(*Response_, [&] {
    // Only a signed-in administrator has articles of their own.
    const int16_t adminID = SessionAdminId(*Session_);
    // Without a signed-in administrator there are no own articles to list, so the request is
    // refused.
    if (adminID == 0) Raise(ErrNo::Missing, "Purview", "没有权限！");
    // Only the query string is read here, unlike List.
    int32_t nowPage = GetQueryInt(*Request_, "nowPage");
    if (nowPage == 0) nowPage = 1;
    const int16_t everyCount = Application_->Get("ListViewNum").ToInt16();

    D_PageCount pageCount;
    pageCount.SetConnectionString(Application_->Get("ConnectionString").ToText());
    // The left join keeps articles whose channel row is gone, with an empty channel name; the
    // administrator's id is bound as InsertManID.
    const std::string records = pageCount.GetCountBySql(
        "select Article.ArticleID,Article.Title,Channel.ChannelName,Article.IsRelease,"
        "Article.ArticlePath,Article.AddTime,Article.SourcePath,Article.ChannelID from Article "
        "left join Channel on Article.ChannelID = Channel.ChannelID where Article.InsertManID = ? "
        "order by Article.ArticleID desc",
        nowPage, everyCount, {Variant(static_cast<int>(adminID))});
    WriteXml(*Response_,
             Envelope("/cms/xsl/private/myArticle/list.xsl") + "<node>" + records + "</node>");
  });
}

void XMLArticle::Update() {
  RunListCommand(*Response_, [&] {
    const std::string connectionString = Application_->Get("ConnectionString").ToText();
    const int32_t articleID = GetQueryInt(*Request_, "ArticleID");
    int32_t channelID = GetQueryInt(*Request_, "ChannelID");
    D_Article article;
    if (articleID != 0) {
      article.SetConnectionString(connectionString);
      article.Init(articleID);
      // For an existing article its stored channel replaces the query's ChannelID, so the right is
      // checked where the article really is.
      channelID = article.ChannelID();
    }
    if (channelID == 0) Raise(ErrNo::Input, "ChannelID", "频道编号不能为空！");
    CheckPurview("AF002", *Session_, channelID);
    D_Channel channel;
    channel.SetConnectionString(connectionString);
    channel.Init(channelID);
    // Init leaves ChannelID at 0 when no row matches, so a mismatch means the channel does not
    // exist.
    if (channel.ChannelID() != channelID) Raise(ErrNo::Missing, "ChannelRS", "频道记录集为空！！");

    std::string xml = "<?xml version=\"1.0\" encoding=\"GB2312\"?><node>" + channel.GetXML();
    if (articleID != 0) {
      auto element = [](const char* name, const std::string& value) {
        return std::string("<") + name + ">" + EncodeXml(value) + "</" + name + ">";
      };
      // Flags are written as "1" or "0"; texts are escaped by element.
      auto flag = [&](const char* name, bool value) { return element(name, value ? "1" : "0"); };
      xml += "<Article>" + element("ArticleID", std::to_string(article.ArticleID())) +
             element("ChannelID", std::to_string(article.ChannelID())) +
             element("Title", article.Title()) + element("Source", article.Source()) +
             element("SourcePath", article.SourcePath()) + element("Author", article.Author()) +
             element("Keywords", article.Keywords()) + element("Summary", article.Summary()) +
             element("Content", article.Content()) + element("ImagePath", article.ImagePath()) +
             flag("IsIndexShow", article.IsIndexShow()) + flag("IsTop", article.IsTop()) +
             flag("IsCommend", article.IsCommend()) + flag("IsRelease", article.IsRelease()) +
             element("ArticlePath", article.ArticlePath()) + element("AddTime", article.AddTime()) +
             element("UploadPath", article.UploadPath()) +
             element("CorrelationIDs", article.CorrelationIDs()) + "</Article>";
    }
    D_PageCount pageCount;
    pageCount.SetConnectionString(connectionString);
    // The left join lists every custom field of the channel, with Content taken from this
    // article's FieldContent row where there is one.
    xml += pageCount.GetAbs(
        "select CustomField.FieldID,CustomField.FieldName,CustomField.FieldType,"
        "CustomField.Attribute,CustomField.FieldViewName,FieldContent.Content from CustomField "
        "left join FieldContent on FieldContent.FieldID = CustomField.FieldID and "
        "FieldContent.ArticleID = ? where CustomField.ChannelID = ? order by CustomField.FieldID",
        {Variant(articleID), Variant(channelID)});
    xml += "</node>";
    WriteXml(*Response_, xml);
  });
}

}  // namespace tavro
