// Saved list conditions: the commands, the stored terms and selection text, and what each saved
// condition selects through the real readers (a custom top list and the article list), on both
// engines.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MessageSite.h"
#include "messages/D_CMaster.h"
#include "platform/DateTime.h"
#include "template/T_Index.h"

namespace tavro::test {
namespace {

using IdSet = std::set<int64_t>;

// One term of the form: name, kind (or custom field type), before, after, connective.
struct Term {
  // Each Term becomes five numbered form fields. sqlType is the connective written before the term
  // in the stored text, and it defaults to and. An or on the first term joins it to the leading
  // 1=1, so the selection matches everything.
  std::string name, type, before, after, sqlType = "and";
};

// Fixture with two channels, four custom fields and five articles whose titles, clicks, times,
// image paths and custom values are chosen so that each term kind has something to match and
// something to miss.
class Conditions : public MessageSite {
 protected:
  // Data used by every test: a1 (c1, 2 clicks, image, red, L), a2 (c1, 5 clicks, empty image,
  // blue, L), a3 (c1, 9 clicks, null image, dark red), a4 (c2, 0 clicks, image, M), a5 (c1, 5
  // clicks, empty image, no values, not released).
  void SetUp() override {
    MessageSite::SetUp();
    // When the base fixture is skipped none of these rows exist and every id member stays 0.
    if (IsSkipped()) return;
    c1_ = AddChannel("one", "/one");
    c2_ = AddChannel("two", "/two");
    const int color = AddField(c1_, "color", 1);
    const int size = AddField(c2_, "size", 1);
    // photo and born are never given a value in any article.
    AddField(c1_, "photo", 2);
    AddField(c1_, "born", 8);
    // The apostrophe in a1's title and the percent sign in a3's title exercise quoting inside like
    // patterns. The three image paths (a path, empty, SQL null) separate the empty-or-null kind
    // from the not-empty kind.
    a1_ = AddArticle(c1_, "Alpha's news", 2, {2006, 5, 1, 10, 0, 0}, Variant("/img/a.jpg"));
    a2_ = AddArticle(c1_, "Beta", 5, {2006, 5, 12, 18, 0, 0}, Variant(""));
    a3_ = AddArticle(c1_, "Gamma 100%", 9, {2006, 5, 13, 0, 0, 0}, Variant::MakeNull());
    a4_ = AddArticle(c2_, "Delta", 0, {2006, 6, 1, 8, 0, 0}, Variant("/img/d.jpg"));
    // a5 is the only unreleased article: the article list shows it, the top list does not (see
    // Published).
    a5_ = AddArticle(c1_, "Epsilon", 5, {2006, 5, 20, 0, 0, 0}, Variant(""), false);
    AddValue(a1_, color, "red");
    // size is defined on c2, yet a1 and a2 in c1 get a value for it. Custom terms match through
    // FieldContent by field name, so "size contains L" still selects a1 and a2.
    AddValue(a1_, size, "L");
    AddValue(a2_, color, "blue");
    AddValue(a2_, size, "L");
    AddValue(a3_, color, "dark red");
    AddValue(a4_, size, "M");
  }

  int AddChannel(const std::string& name, const std::string& path) {
    // The channel gets parent 0 and an ImagePath of "/up" followed by its path, for example
    // "/up/one".
    return test::AddChannel(conn(), name, path, 0, {{"ImagePath", Variant("/up" + path)}});
  }
  int AddField(int channel, const std::string& name, int type) {
    return AddCustomField(conn(), channel, name, type);
  }
  int64_t AddArticle(int channel, const std::string& title, int clicks, const DateTime& added,
                     const Variant& imagePath, bool released = true) {
    // AddTime and PublicTime both take the given time, and ArticlePath is built from the title.
    // The new ArticleID is returned.
    return conn().Insert("Article", "ArticleID",
                         {{"ChannelID", Variant(channel)},
                          {"Title", Variant(title)},
                          {"Content", Variant("")},
                          {"ImagePath", imagePath},
                          {"IsRelease", Variant(released ? 1 : 0)},
                          {"ArticlePath", Variant("/a/" + title + ".html")},
                          {"AddTime", Variant(added)},
                          {"PublicTime", Variant(added)},
                          {"Clicks", Variant(clicks)}});
  }
  void AddValue(int64_t article, int field, const std::string& content) {
    // One custom value row ties an article to a field by FieldID.
    conn().Insert("FieldContent", "PKid",
                  {{"FieldID", Variant(field)},
                   {"ArticleID", Variant(article)},
                   {"Content", Variant(content)}});
  }

  // The form of the condition editor with these standard and custom terms.
  static Fields Form(const std::string& name, const std::vector<Term>& standard,
                     const std::vector<Term>& custom = {}) {
    // The form always names channel 0 and description "d"; the description reappears in the stored
    // row and in the list XML.
    Fields f = {{"CMasterChannelID", "0"}, {"CMasterName", name}, {"CMasterDescription", "d"}};
    for (size_t i = 0; i < standard.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      const Term& t = standard[i];
      // Standard terms use the origin prefix with a 1-based index and carry no count field.
      f.insert(f.end(), {{"originFieldName" + n, t.name},
                         {"originFieldType" + n, t.type},
                         {"originBeforeValue" + n, t.before},
                         {"originAfterValue" + n, t.after},
                         {"originSQLType" + n, t.sqlType}});
    }
    // The custom terms' count is sent as rsArrIndexCount, even when it is zero.
    f.emplace_back("rsArrIndexCount", std::to_string(custom.size()));
    for (size_t j = 0; j < custom.size(); ++j) {
      const std::string n = std::to_string(j + 1);
      const Term& t = custom[j];
      f.insert(f.end(), {{"CustomFieldName" + n, t.name},
                         {"CustomFieldType" + n, t.type},
                         {"CustomBeforeValue" + n, t.before},
                         {"CustomAfterValue" + n, t.after},
                         {"CustomSQLType" + n, t.sqlType}});
    }
    return f;
  }

  RecordingResponse Call(const std::string& command, const Fields& form,
                         const std::string& who = "admin") {
    // The form is sent as the named account, which defaults to admin.
    return As(who).Call(command, FormOf(form));
  }

  // Saves the condition and answers its CMasterID.
  int Save(const std::string& name, const std::vector<Term>& standard,
           const std::vector<Term>& custom = {}) {
    // A successful insert answers no error and redirects to the condition list. Both are checked
    // here so that every test saving through this helper also checks them.
    RecordingResponse r = Call("ActionCondition.Insert", Form(name, standard, custom));
    EXPECT_EQ(ErrorBackOf(r.Body()), "<no error>") << name;
    EXPECT_EQ(r.RedirectUrl(), "/cms/xml/other/condition/list.asp");
    // The new id is taken as the largest CMasterID, which relies on ids growing with each insert.
    return static_cast<int>(Count("select max(CMasterID) from ConditionMaster"));
  }

  std::string StoredSql(int id) {
    // CMasterSQL holds the selection text, which starts with "from Article where (" and is the
    // part the readers run.
    return conn()
        .Scalar("select CMasterSQL from ConditionMaster where CMasterID = ?", {Variant(id)})
        .ToText();
  }

  // What a custom top list of the condition shows.
  IdSet TopList(const std::string& name, int channel = 0, int number = 100) {
    // The template prints each listed article's id followed by a comma. std::getline yields no
    // empty piece after the final comma, so only ids and the no-record text remain.
    T_Index list;
    list.SetConnection(&conn());
    // Channel 0 puts no channel limit on the list; a channel id limits every term, as
    // TheTopListsChannelAppliesToEveryTerm shows.
    list.SetChannelID(channel);
    // number defaults to 100, so all five articles fit unless a test asks for fewer.
    list.Init("<!--tavro:TopList Type='custom' ConditionName='" + name + "' number='" +
              std::to_string(number) +
              "'--><!--tavro:ContentField FieldName='articleid'/-->,<!--/tavro:TopList-->");
    const std::string out = list.Parse();
    IdSet ids;
    std::stringstream in(out);
    for (std::string piece; std::getline(in, piece, ',');) {
      // This text is what the list prints when nothing is selected; it is skipped so that the set
      // comes back empty.
      if (piece == "没有记录！！") continue;
      ids.insert(std::stoll(piece));
    }
    return ids;
  }

  // What the article list shows with the condition.
  IdSet ArticleList(int id) {
    // FirstFields takes the first field of each record, the article id. Unlike the top list, this
    // list includes the unreleased a5.
    RecordingResponse r = As("admin").Call(
        "XMLArticle.List", QueryOf({{"condition", std::to_string(id)}, {"xslPath", "/x.xsl"}}));
    EXPECT_EQ(ErrorBackOf(r.Body()), "<no error>");
    IdSet ids;
    for (const std::string& f : FirstFields(r.Body())) ids.insert(std::stoll(f));
    return ids;
  }

  // The top list shows released articles only, so its expected set is the article list's set
  // without a5.
  IdSet Published(IdSet ids) const {
    ids.erase(a5_);
    return ids;
  }

  int c1_ = 0, c2_ = 0;
  int64_t a1_ = 0, a2_ = 0, a3_ = 0, a4_ = 0, a5_ = 0;
};

// Every case is saved through the insert command and then read by both readers. The article list
// must match the case's ids exactly, and the top list must match the same ids minus a5.
TEST_F(Conditions, EachTermKindSelectsTheSameArticlesInBothReaders) {
  struct Case {
    std::string what;
    std::vector<Term> standard, custom;
    IdSet ids;
  };
  const IdSet all = {a1_, a2_, a3_, a4_, a5_};
  // Worked cases: kind 4 with "TA" matches Beta and Delta regardless of case. Contains on AddTime
  // with "2006-05-1" matches the 12th and 13th but not "2006-05-01". A date upper bound of
  // 2006-5-12 reaches 23:59:59, so a2 at 18:00 counts. An "=" before value makes kind 3 an
  // equality test. A custom field no channel has selects nothing under and, and adds nothing under
  // or.
  const std::vector<Case> cases = {
      {"text contains, with a quote", {{"Title", "1", "", "'s"}}, {}, {a1_}},
      {"text contains, % is a wildcard", {{"Title", "1", "", "100%"}}, {}, {a3_}},
      {"kind 4 ignores letter case", {{"title", "4", "", "TA"}}, {}, {a2_, a4_}},
      {"contains on a number column", {{"Clicks", "1", "", "9"}}, {}, {a3_}},
      {"contains on a date column", {{"AddTime", "1", "", "2006-05-1"}}, {}, {a2_, a3_}},
      {"date up to the end of day", {{"AddTime", "2", "", "2006-5-12"}}, {}, {a1_, a2_}},
      {"date between", {{"AddTime", "2", "2006-5-12", "2006-5-13"}}, {}, {a2_, a3_}},
      {"date from", {{"AddTime", "2", " 2006-05-13 ", ""}}, {}, {a3_, a4_, a5_}},
      {"date bounds of blanks", {{"AddTime", "2", "  ", " "}}, {}, all},
      {"number equal", {{"Clicks", "3", "=", "5"}}, {}, {a2_, a5_}},
      {"number between", {{"Clicks", "3", "2", "5"}}, {}, {a1_, a2_, a5_}},
      {"number at least", {{"Clicks", "3", "2", ""}}, {}, {a1_, a2_, a3_, a5_}},
      {"number at most", {{"Clicks", "3", "", "5"}}, {}, {a1_, a2_, a4_, a5_}},
      {"empty or null", {{"ImagePath", "5", "", "0"}}, {}, {a2_, a3_, a5_}},
      {"not empty", {{"ImagePath", "5", "", "1"}}, {}, {a1_, a4_}},
      {"custom text", {}, {{"color", "1", "", "red"}}, {a1_, a3_}},
      {"custom terms joined by and",
       {},
       {{"color", "9", "", "red"}, {"size", "4", "", "L"}},
       {a1_}},
      {"custom terms joined by or",
       {},
       {{"color", "1", "", "blue"}, {"size", "1", "", "M", "OR"}},
       {a2_, a4_}},
      {"standard and custom", {{"Clicks", "3", "", "5"}}, {{"size", "1", "", "L"}}, {a1_, a2_}},
      {"custom field no channel has", {}, {{"nosuch", "1", "", "red"}}, {}},
      {"custom field no channel has, or a title",
       {{"Title", "1", "", "Beta"}},
       {{"nosuch", "4", "", "red", "or"}},
       {a2_}},
      {"custom picture only", {}, {{"photo", "2", "", "1"}}, all},
      {"custom date only", {}, {{"born", "8", "2006-1-1", ""}}, all},
      {"or on the first term", {{"Title", "1", "", "zzz", "or"}}, {}, all},
      {"and before or",
       {{"Title", "1", "", "Delta"}, {"Title", "1", "", "Alpha", "or"}},
       {},
       {a1_, a4_}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Names c1, c2 and so on keep the cases apart, because TopList finds a condition by its name.
    const std::string name = "c" + std::to_string(++n);
    const int id = Save(name, c.standard, c.custom);
    // The stored selection text is printed with any mismatch to show which term was built wrongly.
    EXPECT_EQ(ArticleList(id), c.ids) << c.what << ": " << StoredSql(id);
    EXPECT_EQ(TopList(name), Published(c.ids)) << c.what << ": " << StoredSql(id);
  }
}

TEST_F(Conditions, TheTopListsChannelAppliesToEveryTerm) {
  // Delta or Alpha selects a1 in c1 and a4 in c2. Limiting the list to one channel must remove the
  // other article even though it matched through the or.
  Save("either", {{"Title", "1", "", "Delta"}, {"Title", "1", "", "Alpha", "or"}});
  EXPECT_EQ(TopList("either"), (IdSet{a1_, a4_}));
  EXPECT_EQ(TopList("either", c1_), (IdSet{a1_}));
  EXPECT_EQ(TopList("either", c2_), (IdSet{a4_}));
  // A leading or makes the terms match everything, yet the channel limit still narrows the result
  // to c2's only article.
  Save("everything", {{"Title", "1", "", "zzz", "or"}});
  EXPECT_EQ(TopList("everything", c2_), (IdSet{a4_}));
}

TEST_F(Conditions, ATopListCountsEachArticleOnce) {
  // A selection in the older form joins the custom values: a1 and a2 come twice each. Every
  // article is published here, so a list of N shows N articles.
  conn().Execute("update Article set IsRelease = 1");
  // This row is inserted directly, bypassing the command. Its left join yields two rows for a1 and
  // a2, one each for a3 and a4, and a null-joined row for a5: seven rows for five articles.
  conn().Insert("ConditionMaster", "CMasterID",
                {{"CMasterChannelID", Variant(0)},
                 {"CMasterName", Variant("joined")},
                 {"CMasterSQL", Variant("from Article left join FieldContent on Article.ArticleID "
                                        "= FieldContent.ArticleID where 1=1")}});
  for (int number = 1; number <= 5; ++number) {
    // IdSet merges repeats, so a size equal to number shows that the list took number distinct
    // articles rather than repeated joined rows.
    EXPECT_EQ(TopList("joined", 0, number).size(), static_cast<size_t>(number)) << number;
  }
  // Ten exceeds the five distinct articles, so the list stops at all five.
  EXPECT_EQ(TopList("joined", 0, 10), (IdSet{a1_, a2_, a3_, a4_, a5_}));
}

TEST_F(Conditions, FormValuesReachTheStoredTextOnlyAsCheckedPieces) {
  // Per the expected text: the unknown column name and both non-numeric click bounds are dropped.
  // The quoted title value survives with its quotes doubled, and its "or 1=1" connective is
  // written as and. Of the date pair only the valid upper bound is kept. Kind 2 on Title still
  // compares it as a date. Custom names and values are quoted.
  const int id = Save("attack",
                      {{"Title like '%' or 1=1 --", "1", "", "x"},
                       {"Title", "1", "", "x' or '1'='1", "or 1=1"},
                       {"Clicks", "3", "1 or 1=1", ""},
                       {"AddTime", "2", "2006-1-1' or 1=1", "2006-1-2"},
                       {"Clicks", "3", "=", "5);drop table Article;--"},
                       {"Clicks", "3", "1e3", "0x10"},
                       {"Title", "2", "", "2006-1-2"}},
                      {{"color' or 1=1 --", "1", "", "red"}, {"color", "1", "", "r'ed", "OR"}});
  EXPECT_EQ(StoredSql(id),
            "from Article where (1=1 and Article.Title like '%x'' or ''1''=''1%' and "
            "Article.AddTime <= '2006-01-02 23:59:59' and Article.Title <= '2006-01-02 23:59:59' "
            "and exists (select 1 from FieldContent join CustomField on FieldContent.FieldID = "
            "CustomField.FieldID where FieldContent.ArticleID = Article.ArticleID and "
            "CustomField.FieldName = 'color'' or 1=1 --' and FieldContent.Content like '%red%') "
            "or exists (select 1 from FieldContent join CustomField on FieldContent.FieldID = "
            "CustomField.FieldID where FieldContent.ArticleID = Article.ArticleID and "
            "CustomField.FieldName = 'color' and FieldContent.Content like '%r''ed%'))");
  // The terms are kept as the form sent them.
  EXPECT_EQ(Count("select count(*) from ConditionGuest where CMasterID = ?", {Variant(id)}), 9);
  // The connective "or 1=1" is stored verbatim in the term row, even though the selection text
  // writes and.
  EXPECT_EQ(
      Count("select count(*) from ConditionGuest where CGuestSQLType = ?", {Variant("or 1=1")}), 1);
  // The text runs in both readers and selects nothing.
  EXPECT_EQ(ArticleList(id), IdSet{});
  EXPECT_EQ(TopList("attack"), IdSet{});
  // All five articles still exist after both readers ran the text.
  EXPECT_EQ(Count("select count(*) from Article"), 5);
}

TEST_F(Conditions, ABackslashInAValueIsTakenLiterally) {
  // The C++ literal is the title C:\news\today. The second article's title lacks both backslashes.
  const int64_t path = AddArticle(c1_, "C:\\news\\today", 1, {2006, 5, 2, 0, 0, 0}, Variant(""));
  AddArticle(c1_, "C:news", 1, {2006, 5, 2, 0, 0, 0}, Variant(""));
  const int id = Save("path", {{"Title", "1", "", "C:\\news\\"}});
  EXPECT_EQ(ArticleList(id), (IdSet{path}));
  EXPECT_EQ(TopList("path"), (IdSet{path}));
}

TEST_F(Conditions, CreateSqlBuildsFromTheStoredTermsWhenGivenNone) {
  // The empty CMasterSQL makes CreateSQL read the ConditionGuest rows instead of a submitted form.
  const int64_t id = conn().Insert("ConditionMaster", "CMasterID",
                                   {{"CMasterChannelID", Variant(0)},
                                    {"CMasterName", Variant("stored")},
                                    {"CMasterSQL", Variant("")}});
  // Columns follow the insert below: name, before, after, kind, source (1 custom, 0 standard),
  // connective. Nope is an unknown standard column and is dropped.
  const std::vector<std::vector<Variant>> rows = {
      {Variant("color"), Variant(""), Variant("red"), Variant(1), Variant(1), Variant("and")},
      {Variant("Clicks"), Variant("="), Variant("9"), Variant(3), Variant(0), Variant("OR")},
      {Variant("Nope"), Variant(""), Variant("x"), Variant(1), Variant(0), Variant("and")}};
  for (const auto& row : rows) {
    Params params{Variant(id)};
    params.insert(params.end(), row.begin(), row.end());
    conn().Execute(
        "insert into ConditionGuest (CMasterID, CGuestFieldName, CGuestBeforeValue, "
        "CGuestAfterValue, CGuestFieldType, CGuestSource, CGuestSQLType) values (?, ?, ?, ?, ?, "
        "?, ?)",
        params);
  }
  D_CMaster master;
  master.SetCMasterID(static_cast<int32_t>(id));
  master.CreateSQL(conn());
  // Standard terms are written before custom ones even though color comes first in the rows. The
  // OR stored on Clicks joins it to 1=1 in lower case.
  EXPECT_EQ(StoredSql(static_cast<int>(id)),
            "from Article where (1=1 or Article.Clicks = 9 and exists (select 1 from FieldContent "
            "join CustomField on FieldContent.FieldID = CustomField.FieldID where "
            "FieldContent.ArticleID = Article.ArticleID and CustomField.FieldName = 'color' and "
            "FieldContent.Content like '%red%'))");
  // CreateSQL also leaves the built text on the object, identical to the stored row.
  EXPECT_EQ(master.CMasterSQL(), StoredSql(static_cast<int>(id)));
}

TEST_F(Conditions, InsertStoresTheConditionItsTermsAndALogRow) {
  // The empty Title term and the custom term of kind 99 are filled or known wrongly, so only two
  // of the four terms are expected in storage.
  const int id = Save("mine", {{"Clicks", "3", "2", ""}, {"Title", "1", "", ""}},
                      {{"color", "1", "", "red", "or"}, {"size", "99", "", "L"}});
  RecordSet rs = conn().Query(
      "select CMasterChannelID, CMasterName, CMasterDescription from ConditionMaster where "
      "CMasterID = ?",
      {Variant(id)});
  // Column 0, the channel, is not checked here.
  ASSERT_FALSE(rs.Eof());
  EXPECT_EQ(rs.Text(1), "mine");
  EXPECT_EQ(rs.Text(2), "d");
  // Only filled terms of known kinds are stored; custom kinds are stored mapped.
  std::vector<std::string> terms;
  RecordSet t = conn().Query(
      "select CGuestFieldName, CGuestBeforeValue, CGuestAfterValue, CGuestFieldType, "
      "CGuestSource, CGuestSQLType from ConditionGuest where CMasterID = ? order by CGuestSource",
      {Variant(id)});
  for (; !t.Eof(); t.MoveNext()) {
    // Each term row is flattened to name|before|after|kind|source|connective, ordered by source so
    // that the standard term comes first.
    terms.push_back(t.Text(0) + "|" + t.Text(1) + "|" + t.Text(2) + "|" + t.Text(3) + "|" +
                    t.Text(4) + "|" + t.Text(5));
  }
  EXPECT_EQ(terms, (std::vector<std::string>{"Clicks|2||3|0|and", "color||red|1|1|or"}));
  // The log line has the form admin id | action text | 编号： and the new id.
  EXPECT_EQ(LastLog(), std::to_string(admin_) + " | 新增自定义条件 | 编号：" + std::to_string(id));
}

TEST_F(Conditions, FailedSavesStoreNothing) {
  struct Case {
    std::string command;
    Fields form;
    std::string error;
  };
  const int kept = Save("kept", {{"Title", "1", "", "Beta"}});
  const std::string keptSql = StoredSql(kept);
  // An update form is the insert form plus the CMasterID of the condition to change.
  auto update = [&](const std::string& id, const std::string& name, std::vector<Term> terms) {
    Fields f = Form(name, terms);
    f.emplace_back("CMasterID", id);
    return f;
  };
  // The empty first case has every term blank. Update with id 0 or an unknown id gives the same
  // no-such-condition error. A Delete id list with trailing text is refused as a type mismatch
  // before anything is removed.
  const std::vector<Case> cases = {
      {"ActionCondition.Insert", Form("none", {{"Title", "1", "", ""}, {"Clicks", "3", "=", ""}}),
       "ActionCondition.Insert()-hasCondition | 新增自定义条件-无任何条件！"},
      {"ActionCondition.Insert", Form("", {{"Title", "1", "", "x"}}),
       "ActionCondition.Insert()-CMasterName | 新增自定义条件-条件名不能为空！"},
      {"ActionCondition.Update", update("0", "x", {{"Title", "1", "", "x"}}),
       "ActionCondition.Update()-CMasterID | 修改自定义条件-无此条件！"},
      {"ActionCondition.Update", update(std::to_string(kept + 100), "x", {{"Title", "1", "", "x"}}),
       "ActionCondition.Update()-CMasterID | 修改自定义条件-无此条件！"},
      {"ActionCondition.Update", update(std::to_string(kept), "", {{"Title", "1", "", "x"}}),
       "ActionCondition.Update()-CMasterName | 修改自定义条件-条件名不能为空！"},
      {"ActionCondition.Update", update(std::to_string(kept), "x", {{"Title", "1", "", ""}}),
       "ActionCondition.Update()-hasCondition | 修改自定义条件-无任何条件！"},
      {"ActionCondition.Delete",
       {},
       "ActionCondition.Delete()-Condition | 删除自定义条件-自定义条件编号不能为空！"},
      {"ActionCondition.Delete",
       {{"Condition", std::to_string(kept) + " or 1=1"}},
       "ActionCondition.Delete()-Condition | 删除自定义条件-类型不匹配"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorBackOf(Call(c.command, c.form).Body()), c.error) << c.command;
  }
  // Only the kept condition and its single term remain, with its text and name unchanged.
  EXPECT_EQ(Count("select count(*) from ConditionMaster"), 1);
  EXPECT_EQ(Count("select count(*) from ConditionGuest"), 1);
  EXPECT_EQ(Count("select count(*) from ConditionGuest where CMasterID = ?", {Variant(kept)}), 1);
  EXPECT_EQ(StoredSql(kept), keptSql);
  EXPECT_EQ(
      conn()
          .Scalar("select CMasterName from ConditionMaster where CMasterID = ?", {Variant(kept)})
          .ToText(),
      "kept");
  // The last log line is still the insert of kept, so none of the failed commands wrote a log row.
  EXPECT_EQ(LastLog(),
            std::to_string(admin_) + " | 新增自定义条件 | 编号：" + std::to_string(kept));
}

TEST_F(Conditions, UpdateReplacesTheTermsAndDeleteRemovesEverything) {
  const int id = Save("first", {{"Title", "1", "", "Beta"}});
  // The channel is set directly to 7 so the update below can be checked against it.
  conn().Execute("update ConditionMaster set CMasterChannelID = 7 where CMasterID = ?",
                 {Variant(id)});
  Fields f = Form("renamed", {{"Clicks", "3", "=", "9"}}, {{"color", "1", "", "red"}});
  f.emplace_back("CMasterID", std::to_string(id));
  RecordingResponse r = Call("ActionCondition.Update", f);
  EXPECT_EQ(r.RedirectUrl(), "/cms/xml/other/condition/list.asp") << r.Body();
  EXPECT_EQ(LastLog(), std::to_string(admin_) + " | 修改自定义条件 | 编号：" + std::to_string(id));
  EXPECT_EQ(Count("select count(*) from ConditionGuest where CMasterID = ?", {Variant(id)}), 2);
  // The form sends channel 0, yet the stored channel stays 7: Update leaves CMasterChannelID as it
  // was.
  EXPECT_EQ(
      Count("select CMasterChannelID from ConditionMaster where CMasterID = ?", {Variant(id)}), 7);
  // Clicks = 9 and a color containing red leave only a3, whose value "dark red" contains red.
  EXPECT_EQ(TopList("renamed"), (IdSet{a3_}));
  EXPECT_EQ(TopList("first"), (IdSet{a1_, a2_, a3_, a4_}));  // no such name: the newest

  const int other = Save("other", {{"Title", "1", "", "x"}});
  const int stays = Save("stays", {{"Title", "1", "", "y"}});
  // Delete takes a comma-separated id list, space included. Both conditions and their terms go,
  // and the log repeats the list as sent.
  r = As("admin").Call("ActionCondition.Delete",
                       QueryOf({{"Condition", std::to_string(id) + ", " + std::to_string(other)}}));
  EXPECT_EQ(r.RedirectUrl(), "/cms/xml/other/condition/list.asp") << r.Body();
  EXPECT_EQ(Count("select count(*) from ConditionMaster"), 1);
  EXPECT_EQ(Count("select count(*) from ConditionGuest"), 1);
  EXPECT_EQ(Count("select count(*) from ConditionGuest where CMasterID = ?", {Variant(stays)}), 1);
  EXPECT_EQ(LastLog(), std::to_string(admin_) + " | 删除自定义条件 | 编号：" + std::to_string(id) +
                           ", " + std::to_string(other));
}

TEST_F(Conditions, TheListIsNewestFirstAndEveryCommandNeedsTheSuperRight) {
  const int first = Save("一", {{"Title", "1", "", "x"}});
  const int second = Save("二", {{"Title", "1", "", "y"}});
  // nowPage 0 is answered as page 1 of 1, with 15 per page.
  RecordingResponse r = As("admin").Call("XMLCondition.ConditionList", QueryOf({{"nowPage", "0"}}));
  EXPECT_EQ(r.ContentType(), "text/xml");
  // Records are newest first, and a record with one empty field follows the last condition.
  EXPECT_EQ(r.Body(),
            "<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet type=\"text/xsl\" "
            "href=\"/cms/xsl/other/condition/list.xsl\"?><node><records allPage=\"1\" "
            "nowPage=\"1\" everyPage=\"15\" allCount=\"2\"  ><record><field><![CDATA[" +
                std::to_string(second) +
                "]]></field><field><![CDATA[二]]></field><field><![CDATA[d]]></field></"
                "record><record><field><![CDATA[" +
                std::to_string(first) +
                "]]></field><field><![CDATA[一]]></field><field><![CDATA[d]]></field></"
                "record><record><field><![CDATA[]]></field></record></records></node>");

  AddAccount("clerk");
  Fields update = Form("x", {{"Title", "1", "", "x"}});
  update.emplace_back("CMasterID", std::to_string(first));
  struct Case {
    std::string command;
    Fields form;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"ActionCondition.Insert", Form("x", {{"Title", "1", "", "x"}}),
       "ActionCondition.Insert()-Purview | 新增自定义条件-没有权限！"},
      {"ActionCondition.Update", update,
       "ActionCondition.Update()-Purview | 修改自定义条件-没有权限！"},
      {"ActionCondition.Delete",
       {{"Condition", std::to_string(first)}},
       "ActionCondition.Delete()-Purview | 删除自定义条件-没有权限！"},
      {"XMLCondition.ConditionList", {}, "Purview | 没有权限！"},
  };
  // Each command is tried as an account with no super right and as an empty account name. All must
  // fail with a permission error, and the counts afterwards show that nothing was written.
  for (const std::string& who : {std::string("clerk"), std::string()}) {
    for (const Case& c : cases) {
      EXPECT_EQ(ErrorBackOf(Call(c.command, c.form, who).Body()), c.error) << c.command << who;
    }
  }
  EXPECT_EQ(Count("select count(*) from ConditionMaster"), 2);
  EXPECT_EQ(Count("select count(*) from ConditionGuest"), 2);
}

}  // namespace
}  // namespace tavro::test

namespace tavro::test {
namespace {

TEST_F(Conditions, TheEditFormReadsTheStoredTermsAndTheCountIsWhatTheSelectionNames) {
  // Clicks at most 5, or a title containing e, then the custom red term joined with and. The view
  // must echo all three terms.
  const int id = Save("clicks", {{"Clicks", "3", "", "5"}, {"Title", "1", "", "e", "or"}},
                      {{"color", "1", "", "red"}});
  RecordingResponse view =
      As("admin").Call("XMLCondition.ConditionView", QueryOf({{"CMasterID", std::to_string(id)}}));
  const std::string xml = view.Body();
  EXPECT_NE(xml.find("<CMasterName>clicks</CMasterName>"), std::string::npos) << xml;
  // Source 0 marks a standard term and Source 1 a custom one, as in the stored rows.
  EXPECT_NE(xml.find("<Term><FieldName>Clicks</FieldName><BeforeValue></BeforeValue>"
                     "<AfterValue>5</AfterValue><FieldType>3</FieldType><Source>0</Source>"
                     "<SQLType>and</SQLType></Term>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<Term><FieldName>color</FieldName><BeforeValue></BeforeValue><AfterValue>"
                     "red</AfterValue><FieldType>1</FieldType><Source>1</Source>"),
            std::string::npos)
      << xml;
  // The custom fields the form offers, once per name and type.
  for (const std::string field : {"born", "color", "photo", "size"}) {
    EXPECT_NE(xml.find("<Field><FieldName>" + field + "</FieldName>"), std::string::npos) << field;
  }
  // A new condition gets the fields only.
  const std::string fresh = As("admin").Call("XMLCondition.ConditionView").Body();
  EXPECT_EQ(fresh.find("<Condition>"), std::string::npos);
  EXPECT_NE(fresh.find("<CustomFields><Field>"), std::string::npos);

  // Clicks at most 5 (a1, a2, a4, a5) or a title with "e" (all but a1)... and the custom
  // term "red" joined with and: the count is what the article list shows.
  const IdSet selected = ArticleList(id);
  RecordingResponse count =
      As("admin").Call("XMLCondition.ConditionCount", QueryOf({{"CMasterID", std::to_string(id)}}));
  // The Count element must equal what the article list selects, a5 included.
  EXPECT_NE(count.Body().find("<Count>" + std::to_string(selected.size()) + "</Count>"),
            std::string::npos)
      << count.Body();
  const IdSet top = TopList("clicks");
  // The Released element must equal the top list's size, which never includes the unreleased a5.
  EXPECT_NE(count.Body().find("<Released>" + std::to_string(top.size()) + "</Released>"),
            std::string::npos)
      << count.Body();

  // An unknown condition id is answered with an error rather than a count.
  EXPECT_NE(
      ErrorBackOf(
          As("admin").Call("XMLCondition.ConditionCount", QueryOf({{"CMasterID", "999"}})).Body()),
      "<no error>");
  AddAccount("editor");
  // A just-added account is refused the count as well.
  EXPECT_NE(ErrorBackOf(As("editor")
                            .Call("XMLCondition.ConditionCount",
                                  QueryOf({{"CMasterID", std::to_string(id)}}))
                            .Body()),
            "<no error>");
}

}  // namespace
}  // namespace tavro::test
