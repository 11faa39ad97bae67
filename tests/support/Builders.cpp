/*
 * Writes test rows straight through a Connection. Each Add function builds a full default column
 * list, merges the caller's `change` into it through With, inserts the row and returns the key
 * Insert answers, cast to int. AddChannel also reads and updates the parent row, so that the
 * child's AncestorIDs and the parent's HasChild agree with `parentID`. ArticleColumn and
 * ChannelColumn read single values back by id, and GrantChannelRight adds one right row.
 */
#include "support/Builders.h"

#include "platform/DateTime.h"
#include "platform/PasswordDigest.h"

namespace tavro::test {

// Each `change` column overwrites in place every `base` entry with that name, so `base` keeps its
// order, and a name not found is appended. Example: base {A=1, B=2} with change {B=5, C=3} gives
// {A=1, B=5, C=3}.
Columns With(Columns base, const Columns& change) {
  for (const auto& [name, value] : change) {
    bool replaced = false;
    for (auto& column : base) {
      if (column.first == name) {
        column.second = value;
        replaced = true;
      }
    }
    // If `change` names the same new column twice, the second pass finds the entry the first one
    // appended and overwrites it, so the last value wins and only one entry is added.
    if (!replaced) base.emplace_back(name, value);
  }
  return base;
}

int AddChannel(Connection& conn, const std::string& name, const std::string& channelPath,
               int parentID, const Columns& change) {
  // "0" is the ancestor list of a top channel. A child takes its parent's list plus the parent's
  // id: a parent 7 whose AncestorIDs is "0,3" gives the child "0,3,7".
  std::string ancestors = "0";
  if (parentID != 0) {
    ancestors =
        conn.Scalar("select AncestorIDs from Channel where ChannelID = ?", {Variant(parentID)})
            .ToText() +
        "," + std::to_string(parentID);
    // The parent is marked before the child is inserted, and the mark follows the `parentID`
    // argument even if `change` overrides ParentID.
    conn.Execute("update Channel set HasChild = 1 where ChannelID = ?", {Variant(parentID)});
  }
  // `change` is applied after the derived values, so an entry for AncestorIDs or ParentID replaces
  // what was computed above.
  return static_cast<int>(conn.Insert("Channel", "ChannelID",
                                      With({{"ChannelName", Variant(name)},
                                            {"ParentID", Variant(parentID)},
                                            {"Order_", Variant(1)},
                                            {"ChannelPath", Variant(channelPath)},
                                            {"ImagePath", Variant(channelPath + "upload/")},
                                            {"NamedRule", Variant(0)},
                                            {"FileExpend", Variant(".html")},
                                            {"TitleListNum", Variant(20)},
                                            {"IndexPage", Variant("index.html")},
                                            {"IndexTemplate", Variant("/templates/list.html")},
                                            {"DetailTemplate", Variant("/templates/detail.html")},
                                            {"IsClose", Variant(0)},
                                            {"HideFields", Variant("")},
                                            {"HasChild", Variant(0)},
                                            {"AncestorIDs", Variant(ancestors)},
                                            {"StateAfterAdd", Variant(0)},
                                            {"IndexCount", Variant(1)},
                                            {"IsPublicBy", Variant(0)}},
                                           change)));
}

// AddTime is fixed, so every article gets the same add time unless `change` sets one.
int AddArticle(Connection& conn, int channelID, const std::string& title, const Columns& change) {
  return static_cast<int>(conn.Insert("Article", "ArticleID",
                                      With({{"ChannelID", Variant(channelID)},
                                            {"Title", Variant(title)},
                                            {"Source", Variant("")},
                                            {"SourcePath", Variant("")},
                                            {"Author", Variant("")},
                                            {"Keywords", Variant("")},
                                            {"Summary", Variant("")},
                                            {"Content", Variant("")},
                                            {"IsIndexShow", Variant(1)},
                                            {"IsTop", Variant(0)},
                                            {"IsCommend", Variant(0)},
                                            {"IsRelease", Variant(0)},
                                            {"ArticlePath", Variant("")},
                                            {"AddTime", Variant(DateTime{2006, 5, 10, 9, 0, 0})},
                                            {"Clicks", Variant(0)}},
                                           change)));
}

// FieldViewName starts as the same text as FieldName. `change` can set a different label.
int AddCustomField(Connection& conn, int channelID, const std::string& name, int type,
                   const Columns& change) {
  return static_cast<int>(conn.Insert("CustomField", "FieldID",
                                      With({{"ChannelID", Variant(channelID)},
                                            {"FieldName", Variant(name)},
                                            {"FieldType", Variant(type)},
                                            {"Attribute", Variant("")},
                                            {"FieldViewName", Variant(name)}},
                                           change)));
}

// The password goes through PasswordDigest. A Password entry in `change` is stored as given,
// without the digest.
int AddAdmin(Connection& conn, const std::string& name, const std::string& password, bool isAdmin,
             const Columns& change) {
  return static_cast<int>(conn.Insert("Admin", "AdminID",
                                      With({{"AdminName", Variant(name)},
                                            {"Password", Variant(PasswordDigest(password))},
                                            {"IsAdmin", Variant(isAdmin ? 1 : 0)},
                                            {"Description", Variant("")}},
                                           change)));
}

// The column name is pasted into the SQL text, and only the id is bound. `column` must therefore
// be a column name or expression that the query accepts as is.
Variant ArticleColumn(Connection& conn, int articleID, const std::string& column) {
  return conn.Scalar("select " + column + " from Article where ArticleID = ?",
                     {Variant(articleID)});
}

Variant ChannelColumn(Connection& conn, int channelID, const std::string& column) {
  return conn.Scalar("select " + column + " from Channel where ChannelID = ?",
                     {Variant(channelID)});
}

// A new row is inserted on every call, with no check for an existing right, so calling twice
// writes the pair twice.
void GrantChannelRight(Connection& conn, int adminID, int channelID, const std::string& pCode) {
  conn.Execute("insert into ChannelAdminR (ChannelID, AdminID, PCode) values (?, ?, ?)",
               {Variant(channelID), Variant(adminID), Variant(pCode)});
}

}  // namespace tavro::test
