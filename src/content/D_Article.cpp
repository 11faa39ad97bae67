/*
 * Moves one Article row between the database and this object. Init opens its own connection and
 * reads the row with three left joins on Admin, for the names of the administrators who added,
 * changed and published it. DateText turns AddTime and PublicTime into text. Insert and Update run
 * on the caller's connection, each writes only part of the columns, and the flags go in as 1 or 0.
 */
#include "content/D_Article.h"

#include "platform/CmsError.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(D_Article);

namespace {

// Dates as the server writes them; null as empty text.
std::string DateText(const RecordSet& rs, std::string_view name) {
  const Variant v = rs.Field(name);
  if (v.IsNull() || v.IsEmpty()) return {};
  // A field already typed as a date is used as it is. Text is reformatted only when
  // DateTime::Parse accepts it; otherwise it is returned unchanged.
  if (v.IsDate()) return v.ToText();
  if (auto d = DateTime::Parse(v.ToText())) return d->FormatGeneral();
  return v.ToText();
}

// Booleans are written as the integers 1 and 0, not as a boolean type.
Variant Flag(bool v) { return Variant(v ? 1 : 0); }

}  // namespace

void D_Article::Init(int32_t id) {
  Chained("D_Article.Init()", [&] {
    auto conn = Site::Connect(connectionString_);
    // The three names come from three separate aliases of Admin, so each role resolves on its own,
    // and two roles may name the same administrator.
    RecordSet rs = conn->Query(
        "select a.ArticleID, a.ChannelID, a.Title, a.Source, a.SourcePath, a.Author, "
        "a.Keywords, a.Summary, a.Content, a.ImagePath, a.IsIndexShow, a.IsTop, a.IsCommend, "
        "a.IsRelease, a.ArticlePath, a.AddTime, a.Clicks, a.PublicTime, a.UploadPath, "
        "i.AdminName as InsertMan, u.AdminName as UpdateMan, p.AdminName as PublicMan, "
        "a.CorrelationIDs from Article a left join Admin i on a.InsertManID = i.AdminID "
        "left join Admin u on a.UpdateManID = u.AdminID "
        "left join Admin p on a.PublicManID = p.AdminID where a.ArticleID = ?",
        {Variant(id)});
    // Reading an absent row fails with the no-current-record error.
    articleID_ = static_cast<int32_t>(rs.Field("ArticleID").ToInt32());
    channelID_ = static_cast<int32_t>(rs.Int("ChannelID"));
    title_ = rs.Text("Title");
    source_ = rs.Text("Source");
    sourcePath_ = rs.Text("SourcePath");
    author_ = rs.Text("Author");
    keywords_ = rs.Text("Keywords");
    summary_ = rs.Text("Summary");
    content_ = rs.Text("Content");
    imagePath_ = rs.Text("ImagePath");
    isIndexShow_ = rs.Bool("IsIndexShow");
    isTop_ = rs.Bool("IsTop");
    isCommend_ = rs.Bool("IsCommend");
    isRelease_ = rs.Bool("IsRelease");
    articlePath_ = rs.Text("ArticlePath");
    addTime_ = DateText(rs, "AddTime");
    // A null Clicks reads as 0; any other value goes through ToInt16 to fit the 16-bit property.
    clicks_ = rs.Field("Clicks").IsNull() ? 0 : rs.Field("Clicks").ToInt16();
    publicTime_ = DateText(rs, "PublicTime");
    uploadPath_ = rs.Text("UploadPath");
    // These names are only read. Insert and Update write the ...ManID properties instead, and Init
    // never fills those.
    insertMan_ = rs.Text("InsertMan");
    updateMan_ = rs.Text("UpdateMan");
    publicMan_ = rs.Text("PublicMan");
    correlationIDs_ = rs.Text("CorrelationIDs");
  });
}

void D_Article::Insert(Connection& conn) {
  Chained("D_Article.Insert()", [&] {
    // ArticlePath, PublicTime and PublicManID are not sent either, so the new row takes whatever
    // the table gives them. InsertManID is widened to int for the Variant.
    articleID_ =
        static_cast<int32_t>(conn.Insert("Article", "ArticleID",
                                         {{"ChannelID", Variant(channelID_)},
                                          {"Title", Variant(title_)},
                                          {"Source", Variant(source_)},
                                          {"SourcePath", Variant(sourcePath_)},
                                          {"Author", Variant(author_)},
                                          {"Keywords", Variant(keywords_)},
                                          {"Summary", Variant(summary_)},
                                          {"Content", Variant(content_)},
                                          {"ImagePath", Variant(imagePath_)},
                                          {"IsIndexShow", Flag(isIndexShow_)},
                                          {"IsTop", Flag(isTop_)},
                                          {"IsCommend", Flag(isCommend_)},
                                          {"UploadPath", Variant(uploadPath_)},
                                          {"InsertManID", Variant(static_cast<int>(insertManID_))},
                                          {"CorrelationIDs", Variant(correlationIDs_)}}));
  });
}

void D_Article::Update(Connection& conn) {
  Chained("D_Article.Update()", [&] {
    // InsertManID, IsRelease, ArticlePath, PublicTime and PublicManID stay untouched. The row is
    // picked by the held ArticleID, and UpdateManID must be set before the call or 0 is written.
    conn.Execute(
        "update Article set Title = ?, Source = ?, SourcePath = ?, Author = ?, Keywords = ?, "
        "Summary = ?, Content = ?, ImagePath = ?, IsIndexShow = ?, IsTop = ?, IsCommend = ?, "
        "UpdateManID = ?, CorrelationIDs = ? where ArticleID = ?",
        {Variant(title_), Variant(source_), Variant(sourcePath_), Variant(author_),
         Variant(keywords_), Variant(summary_), Variant(content_), Variant(imagePath_),
         Flag(isIndexShow_), Flag(isTop_), Flag(isCommend_),
         Variant(static_cast<int>(updateManID_)), Variant(correlationIDs_), Variant(articleID_)});
  });
}

}  // namespace tavro
