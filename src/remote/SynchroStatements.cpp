/*
 * Builds the eight SQL texts that content synchronisation sends for channel and article changes,
 * and reads them back by matching each text whole against the same eight shapes. The writers
 * splice values in as literals, doubling single quotes in texts. Parse runs Match with a list of
 * pieces (fixed text, integer, quoted text, True/False) built from the same constants the writers
 * use, so a text is accepted only if a writer could have produced it. Apply then runs the parsed
 * statement with bound parameters, never the received text itself.
 */
#include "remote/SynchroStatements.h"

#include <charconv>
#include <variant>

#include "platform/Variant.h"
#include "store/Store.h"

namespace tavro::SynchroStatements {

namespace {

// Doubles each single quote so the text can sit between the quotes the callers add, for example
// it's becomes it''s. The Str piece in Match undoes this.
std::string Quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

std::string N(int32_t v) { return std::to_string(v); }
// These spellings are the only two that the Bool piece in Match accepts.
const char* B(bool v) { return v ? "True" : "False"; }

// AncestorIDs is wrapped in commas so that one pattern finds the ID at any position. With ID 7, a
// channel whose AncestorIDs is 0,3,7 gives ,0,3,7, and matches %,7,%, while 17 gives ,17, and does
// not.
constexpr const char* kSubtreeArticles =
    "Delete From Article Where ChannelID In (Select ChannelID From Channel Where "
    "','+AncestorIDs+',' Like '%,";
constexpr const char* kSubtreeChannels = "Delete From Channel Where ','+AncestorIDs+',' Like '%,";
constexpr const char* kInsertChannel =
    "Insert into Channel (ChannelID,ChannelName,ParentID,AncestorIDs,HasChild,ChannelPath) "
    "values (";
constexpr const char* kInsertArticle =
    "Insert into Article (ArticleID,ChannelID,Title,Keywords,Content,PublicPath,UploadPath,"
    "AddTime) values (";

// ---- Matching one shape ----

// A piece of a shape: fixed text, a decimal integer, a quoted text ('' inside), True/False.
struct Lit {
  std::string_view text;
};
struct Int {};
struct Str {};
struct Bool {};
using Piece = std::variant<Lit, Int, Str, Bool>;
using Value = std::variant<int32_t, std::string, bool>;

// Walks the pieces in order with one cursor and succeeds only if the last piece ends exactly at
// the end of the text. It answers the captured values in order, skipping the fixed pieces, and
// nothing on the first mismatch.
std::optional<std::vector<Value>> Match(std::string_view text,
                                        std::initializer_list<Piece> pieces) {
  std::vector<Value> values;
  size_t p = 0;
  for (const Piece& piece : pieces) {
    if (const Lit* lit = std::get_if<Lit>(&piece)) {
      // A literal that would run past the end compares against a shorter substring and so fails.
      if (text.compare(p, lit->text.size(), lit->text) != 0) return std::nullopt;
      p += lit->text.size();
    } else if (std::holds_alternative<Int>(piece)) {
      size_t start = p;
      if (p < text.size() && text[p] == '-') ++p;
      while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
      int32_t v = 0;
      // from_chars rejects an empty run or a lone minus sign, and a value outside int32_t gives an
      // error code, so each of these fails the match.
      auto [end, ec] = std::from_chars(text.data() + start, text.data() + p, v);
      if (ec != std::errc() || end != text.data() + p) return std::nullopt;
      values.emplace_back(v);
    } else if (std::holds_alternative<Str>(piece)) {
      if (p >= text.size() || text[p] != '\'') return std::nullopt;
      ++p;
      std::string s;
      for (;;) {
        if (p >= text.size()) return std::nullopt;
        // A doubled quote is one quote inside the text, and a single quote closes it. A text with
        // no closing quote fails at the end of the input.
        if (text[p] == '\'') {
          if (p + 1 < text.size() && text[p + 1] == '\'') {
            s += '\'';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        s += text[p++];
      }
      values.emplace_back(std::move(s));
    } else {
      // True is tried before False. Any other spelling, including true, fails.
      if (text.compare(p, 4, "True") == 0) {
        values.emplace_back(true);
        p += 4;
      } else if (text.compare(p, 5, "False") == 0) {
        values.emplace_back(false);
        p += 5;
      } else {
        return std::nullopt;
      }
    }
  }
  // Trailing characters after the last piece reject the text.
  if (p != text.size()) return std::nullopt;
  return values;
}

// std::get throws if the alternative is wrong. Parse reads each index only at a position its shape
// declared with the matching piece.
int32_t I(const Value& v) { return std::get<int32_t>(v); }
const std::string& S(const Value& v) { return std::get<std::string>(v); }

}  // namespace

std::string DeleteSubtreeArticles(int32_t c) {
  // For example, 7 gives the same pattern text as the one ending in ,7,%' Or ChannelID = 7). The
  // channel itself is named separately because its own AncestorIDs does not contain its ID.
  return kSubtreeArticles + N(c) + ",%' Or ChannelID = " + N(c) + ")";
}

std::string DeleteSubtreeChannels(int32_t c) {
  return kSubtreeChannels + N(c) + ",%' Or ChannelID = " + N(c);
}

std::string InsertChannel(const ChannelRow& c) {
  return kInsertChannel + N(c.channelID) + ",'" + Quoted(c.channelName) + "'," + N(c.parentID) +
         ",'" + Quoted(c.ancestorIDs) + "'," + B(c.hasChild) + ",'" + Quoted(c.channelPath) + "')";
}

// The ID goes last, in the Where clause, which is why Parse reads it from the final captured
// value.
std::string UpdateChannel(const ChannelRow& c) {
  return "Update Channel Set ChannelName='" + Quoted(c.channelName) +
         "',ParentID=" + N(c.parentID) + ",AncestorIDs='" + Quoted(c.ancestorIDs) +
         "',HasChild=" + B(c.hasChild) + ",ChannelPath='" + Quoted(c.channelPath) +
         "' Where ChannelID=" + N(c.channelID);
}

std::string DeleteChannel(int32_t channelID) {
  return "Delete From Channel Where ChannelID=" + N(channelID);
}

std::string InsertArticle(const ArticleRow& a) {
  return kInsertArticle + N(a.articleID) + "," + N(a.channelID) + ",'" + Quoted(a.title) + "','" +
         Quoted(a.keywords) + "','" + Quoted(a.content) + "','" + Quoted(a.publicPath) + "','" +
         Quoted(a.uploadPath) + "','" + Quoted(a.addTime) + "')";
}

std::string UpdateArticle(const ArticleRow& a) {
  return "Update Article Set ChannelID=" + N(a.channelID) + ",Title='" + Quoted(a.title) +
         "',Keywords='" + Quoted(a.keywords) + "',Content='" + Quoted(a.content) +
         "',PublicPath='" + Quoted(a.publicPath) + "',UploadPath='" + Quoted(a.uploadPath) +
         "',AddTime='" + Quoted(a.addTime) + "' Where ArticleID=" + N(a.articleID);
}

std::string DeleteArticle(int32_t articleID) {
  return "Delete From Article Where ArticleID=" + N(articleID);
}

// The shapes are tried one after another. Because every match must consume the whole text, at most
// one shape can succeed for a given text.
std::optional<Statement> Parse(std::string_view text) {
  Statement st;
  if (auto v = Match(text,
                     {Lit{kSubtreeArticles}, Int{}, Lit{",%' Or ChannelID = "}, Int{}, Lit{")"}})) {
    // The writer repeats the same ID in both places, so two different numbers are refused rather
    // than choosing one of them.
    if (I((*v)[0]) != I((*v)[1])) return std::nullopt;
    st.kind = Kind::DeleteSubtreeArticles;
    st.id = I((*v)[0]);
    return st;
  }
  if (auto v = Match(text, {Lit{kSubtreeChannels}, Int{}, Lit{",%' Or ChannelID = "}, Int{}})) {
    if (I((*v)[0]) != I((*v)[1])) return std::nullopt;
    st.kind = Kind::DeleteSubtreeChannels;
    st.id = I((*v)[0]);
    return st;
  }
  if (auto v = Match(text, {Lit{kInsertChannel}, Int{}, Lit{","}, Str{}, Lit{","}, Int{}, Lit{","},
                            Str{}, Lit{","}, Bool{}, Lit{","}, Str{}, Lit{")"}})) {
    st.kind = Kind::InsertChannel;
    st.channel = {I((*v)[0]), S((*v)[1]), I((*v)[2]), S((*v)[3]), std::get<bool>((*v)[4]),
                  S((*v)[5])};
    return st;
  }
  if (auto v = Match(text, {Lit{"Update Channel Set ChannelName="}, Str{}, Lit{",ParentID="}, Int{},
                            Lit{",AncestorIDs="}, Str{}, Lit{",HasChild="}, Bool{},
                            Lit{",ChannelPath="}, Str{}, Lit{" Where ChannelID="}, Int{}})) {
    st.kind = Kind::UpdateChannel;
    // The values come in statement order: name, parent, ancestors, HasChild, path, then ID. They
    // are rearranged here into ChannelRow's field order, which puts the ID first.
    st.channel = {I((*v)[5]), S((*v)[0]), I((*v)[1]), S((*v)[2]), std::get<bool>((*v)[3]),
                  S((*v)[4])};
    return st;
  }
  if (auto v = Match(text, {Lit{"Delete From Channel Where ChannelID="}, Int{}})) {
    st.kind = Kind::DeleteChannel;
    st.id = I((*v)[0]);
    return st;
  }
  if (auto v = Match(
          text, {Lit{kInsertArticle}, Int{}, Lit{","}, Int{}, Lit{","}, Str{}, Lit{","}, Str{},
                 Lit{","}, Str{}, Lit{","}, Str{}, Lit{","}, Str{}, Lit{","}, Str{}, Lit{")"}})) {
    st.kind = Kind::InsertArticle;
    st.article = {I((*v)[0]), I((*v)[1]), S((*v)[2]), S((*v)[3]),
                  S((*v)[4]), S((*v)[5]), S((*v)[6]), S((*v)[7])};
    return st;
  }
  if (auto v = Match(text, {Lit{"Update Article Set ChannelID="}, Int{}, Lit{",Title="}, Str{},
                            Lit{",Keywords="}, Str{}, Lit{",Content="}, Str{}, Lit{",PublicPath="},
                            Str{}, Lit{",UploadPath="}, Str{}, Lit{",AddTime="}, Str{},
                            Lit{" Where ArticleID="}, Int{}})) {
    st.kind = Kind::UpdateArticle;
    // The captured ArticleID is the eighth value (index 7) and goes first. ChannelID through
    // AddTime follow from indices 0 to 6.
    st.article = {I((*v)[7]), I((*v)[0]), S((*v)[1]), S((*v)[2]),
                  S((*v)[3]), S((*v)[4]), S((*v)[5]), S((*v)[6])};
    return st;
  }
  if (auto v = Match(text, {Lit{"Delete From Article Where ArticleID="}, Int{}})) {
    st.kind = Kind::DeleteArticle;
    st.id = I((*v)[0]);
    return st;
  }
  return std::nullopt;
}

namespace {

// The ID is placed last so that one parameter list fits both the insert column order and the
// update's Set list followed by its Where.
Params ChannelValues(const ChannelRow& c) {
  return {Variant(c.channelName),      Variant(c.parentID),    Variant(c.ancestorIDs),
          Variant(c.hasChild ? 1 : 0), Variant(c.channelPath), Variant(c.channelID)};
}

Params ArticleValues(const ArticleRow& a) {
  return {Variant(a.channelID),  Variant(a.title),      Variant(a.keywords), Variant(a.content),
          Variant(a.publicPath), Variant(a.uploadPath), Variant(a.addTime),  Variant(a.articleID)};
}

constexpr const char* kChannelInsert =
    "insert into Channel (ChannelName, ParentID, AncestorIDs, HasChild, ChannelPath, ChannelID) "
    "values (?, ?, ?, ?, ?, ?)";
constexpr const char* kArticleInsert =
    "insert into Article (ChannelID, Title, Keywords, Content, PublicPath, UploadPath, AddTime, "
    "ArticleID) values (?, ?, ?, ?, ?, ?, ?, ?)";

}  // namespace

// The remote side uses || for concatenation, and the LIKE pattern is bound as a parameter built
// from the parsed integer. For example, ID 7 binds %,7,% and 7.
void Apply(Connection& remote, const Statement& st) {
  switch (st.kind) {
    case Kind::DeleteSubtreeArticles:
      remote.Execute(
          "delete from Article where ChannelID in (select ChannelID from Channel where "
          "',' || AncestorIDs || ',' like ? or ChannelID = ?)",
          {Variant("%," + N(st.id) + ",%"), Variant(st.id)});
      break;
    case Kind::DeleteSubtreeChannels:
      remote.Execute("delete from Channel where ',' || AncestorIDs || ',' like ? or ChannelID = ?",
                     {Variant("%," + N(st.id) + ",%"), Variant(st.id)});
      break;
    case Kind::InsertChannel:
      remote.Execute(kChannelInsert, ChannelValues(st.channel));
      break;
    case Kind::UpdateChannel:
      // When the update changes no row, the same values are inserted instead, so a row that is
      // missing remotely is created.
      if (remote.Execute(
              "update Channel set ChannelName = ?, ParentID = ?, AncestorIDs = ?, HasChild = ?, "
              "ChannelPath = ? where ChannelID = ?",
              ChannelValues(st.channel)) == 0) {
        remote.Execute(kChannelInsert, ChannelValues(st.channel));
      }
      break;
    case Kind::DeleteChannel:
      remote.Execute("delete from Channel where ChannelID = ?", {Variant(st.id)});
      break;
    case Kind::InsertArticle:
      remote.Execute(kArticleInsert, ArticleValues(st.article));
      break;
    case Kind::UpdateArticle:
      if (remote.Execute("update Article set ChannelID = ?, Title = ?, Keywords = ?, Content = ?, "
                         "PublicPath = ?, UploadPath = ?, AddTime = ? where ArticleID = ?",
                         ArticleValues(st.article)) == 0) {
        remote.Execute(kArticleInsert, ArticleValues(st.article));
      }
      break;
    case Kind::DeleteArticle:
      remote.Execute("delete from Article where ArticleID = ?", {Variant(st.id)});
      break;
  }
}

}  // namespace tavro::SynchroStatements
