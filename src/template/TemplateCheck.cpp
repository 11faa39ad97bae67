/*
 * Finds markup problems in a template and reports each with its line and column, without changing
 * the text. CheckBytes first decides how the file's bytes decode, reporting text saved in the
 * wrong code page or bytes that do not decode, then hands the text to CheckText, which runs a
 * Checker. Tokenize cuts the text into tavro opening and closing comments. The Checker walks those
 * tokens twice with a stack of open blocks: a silent first pass learns which blocks are closed by
 * their own name, and the second pass reports, placing each tag against its real containing block
 * and the page kind. Findings come back sorted by position, and SiteTemplates lists the templates
 * the database names, each with the page kind it is checked as.
 */
#include "template/TemplateCheck.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>

#include "platform/Ascii.h"
#include "platform/Codepage.h"
#include "store/Store.h"
#include "template/TemplateCommon.h"

namespace tavro::TemplateCheck {
namespace {

// Openings and closings are recognised by StartsWithNoCase, so any letter case counts; the arrow
// is searched for exactly.
constexpr std::string_view kOpen = "<!--tavro:";
constexpr std::string_view kClose = "<!--/tavro:";
constexpr std::string_view kArrow = "-->";
constexpr size_t npos = std::string_view::npos;

// What a known name is: a single tag, a block, or a sub-tag of the page bar.
enum class Shape { Single, Block, Sub };

struct Known {
  std::string_view name;  // as the documents spell it
  Shape shape;
};

// Lookup ignores case, so "list" and "LIST" both find List. Shape decides whether a tag needs
// "/-->", needs a closing comment, or must stand inside PageCount.
constexpr std::array<Known, 20> kKnown{{
    {"ContentField", Shape::Single},
    {"CustomField", Shape::Single},
    {"SqlField", Shape::Single},
    {"ChannelField", Shape::Single},
    {"Navigation", Shape::Single},
    {"Position", Shape::Single},
    {"Additive", Shape::Single},
    {"TopList", Shape::Block},
    {"List", Shape::Block},
    {"Correlation", Shape::Block},
    {"SqlTopList", Shape::Block},
    {"PageCount", Shape::Block},
    {"first", Shape::Sub},
    {"previous", Shape::Sub},
    {"next", Shape::Sub},
    {"last", Shape::Sub},
    {"page", Shape::Sub},
    {"current", Shape::Sub},
    {"total", Shape::Sub},
    {"goto", Shape::Sub},
}};

// The returned pointer points into kKnown, which lives for the whole program, so Token::known
// never dangles.
const Known* Lookup(std::string_view name) {
  for (const Known& k : kKnown) {
    if (Ascii::EqualsNoCase(k.name, name)) return &k;
  }
  return nullptr;
}

// Edit distance with adjacent transpositions counted as one edit, without regard to case.
size_t Distance(std::string_view a, std::string_view b) {
  // This is the optimal-string-alignment form of the distance. For example, "Lsit" to "List" costs
  // 1 through the transposition step below rather than 2 substitutions.
  const std::string x = Ascii::Lower(a), y = Ascii::Lower(b);
  std::vector<std::vector<size_t>> d(x.size() + 1, std::vector<size_t>(y.size() + 1));
  for (size_t i = 0; i <= x.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= y.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[x.size()][y.size()];
}

// The known name a misspelt one most likely meant, if any is close enough.
std::optional<std::string_view> Nearest(std::string_view name) {
  std::optional<std::string_view> best;
  size_t bestDistance = npos;
  // The allowance grows with length: 0 to 5 characters allow 1 edit, 6 to 8 allow 2, and 9 or more
  // allow 3. For example, "Lsit" is 1 edit from List and is suggested.
  const size_t allowed = std::clamp<size_t>(name.size() / 3, 1, 3);
  for (const Known& k : kKnown) {
    size_t d = Distance(name, k.name);
    // A name cut short ("Content" for ContentField) is meant too.
    if (name.size() >= 4 && Ascii::StartsWithNoCase(k.name, name)) d = std::min<size_t>(d, 1);
    // The strict comparison keeps the earlier entry of kKnown when two names tie.
    if (d <= allowed && d < bestDistance) {
      best = k.name;
      bestDistance = d;
    }
  }
  return best;
}

// Line and column (from 1, the column in characters) of byte offsets of one text.
class Positions {
 public:
  // A line starts after each LF and after a CR not followed by LF. A CRLF pair therefore ends one
  // line, and a lone CR ends one too.
  explicit Positions(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
        starts_.push_back(i + 1);
      }
    }
  }

  // upper_bound minus one gives the last line start at or before the offset; starts_[0] is 0, so
  // one always exists. The column counts bytes that are not UTF-8 continuation bytes: after "é" (2
  // bytes) and "a", offset 3 gives column 3.
  std::pair<int, int> At(size_t offset) const {
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset) - 1;
    int column = 1;
    for (size_t i = *it; i < offset && i < text_.size(); ++i) {
      if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
    }
    return {static_cast<int>(it - starts_.begin()) + 1, column};
  }

 private:
  std::string_view text_;
  std::vector<size_t> starts_;
};

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Length of a blank at i that ends a tag name (ASCII blanks and line ends, the no-break space,
// the ideographic space, a byte-order mark), else 0.
size_t BlankLength(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (s.substr(i, 2) == "\xC2\xA0") return 2;
  if (s.substr(i, 3) == "\xE3\x80\x80" || s.substr(i, 3) == "\xEF\xBB\xBF") return 3;
  return 0;
}

// One comment of the markup: an opening (single or block) or a closing comment.
struct Token {
  size_t pos = 0;
  size_t end = npos;  // past its "-->"; npos when it has none
  bool closing = false;
  bool single = false;   // an opening that ends with "/-->"
  bool oneLine = true;   // no line end before its "-->"
  std::string name;      // as written
  std::string nameRead;  // an opening's name as publishing reads it (":list"); empty: unreadable
  // Stays null when the name is not in kKnown. Open then treats the tag as unknown.
  const Known* known = nullptr;

  std::string_view Text(std::string_view page) const {
    return page.substr(pos, end == npos ? npos : end - pos);
  }
};

// Every "<!--" is found without regard to case. Only those that begin a tavro opening or closing
// become tokens; other comments are passed over.
std::vector<Token> Tokenize(std::string_view text) {
  std::vector<Token> tokens;
  for (size_t p = Ascii::FindNoCase(text, "<!--"); p != npos;
       p = Ascii::FindNoCase(text, "<!--", p + 1)) {
    Token t;
    t.pos = p;
    size_t nameStart;
    if (Ascii::StartsWithNoCase(text.substr(p), kOpen)) {
      nameStart = p + kOpen.size();
    } else if (Ascii::StartsWithNoCase(text.substr(p), kClose)) {
      nameStart = p + kClose.size();
      t.closing = true;
    } else {
      continue;
    }
    // The "-->" is searched for from the name start. A comment without one is measured to the end
    // of the text for the one-line test and for its name.
    const size_t arrow = text.find(kArrow, nameStart);
    if (arrow != npos) t.end = arrow + kArrow.size();
    const size_t stop = arrow == npos ? text.size() : arrow;
    // The scan runs from the comment start to its "-->", so a line end anywhere in the comment,
    // not only in the name, marks it as multi-line.
    for (size_t i = p; i < stop; ++i) {
      if (IsLineEnd(text[i])) {
        t.oneLine = false;
        break;
      }
    }
    if (t.closing) {
      size_t e = nameStart;
      while (e < stop && !IsLineEnd(text[e])) ++e;
      // A closing's name is everything up to its "-->" or line end, trimmed. For example,
      // "<!--/tavro: List -->" names List.
      t.name = std::string(Ascii::TrimSpaces(text.substr(nameStart, e - nameStart)));
    } else {
      // An opening's name stops at the first blank, '/', '-', quote or '='. For example,
      // "<!--tavro:ContentField field='title'/-->" gives ContentField.
      size_t e = nameStart;
      while (e < stop && !BlankLength(text, e) && text[e] != '/' && text[e] != '-' &&
             text[e] != '\'' && text[e] != '"' && text[e] != '=') {
        ++e;
      }
      t.name = std::string(text.substr(nameStart, e - nameStart));
      // The test arrow > nameStart keeps the '/' check from reading the last byte of the
      // "<!--tavro:" prefix itself.
      t.single = arrow != npos && arrow > nameStart && text[arrow - 1] == '/';
      if (arrow != npos && t.oneLine) {
        // TagName reads the name the way the publisher does and raises when it cannot. The failure
        // becomes an empty nameRead, which Open reports.
        try {
          t.nameRead = TemplateCommon::TagName(t.Text(text));
        } catch (...) {
          t.nameRead.clear();
        }
      }
    }
    t.known = Lookup(t.name);
    tokens.push_back(std::move(t));
    // Moving p to the arrow means a "<!--tavro:" inside another tag's comment never becomes a
    // token. The next search starts one byte later.
    if (arrow != npos) p = arrow;  // nothing inside a comment starts another one
  }
  return tokens;
}

// OpeningOf has no "-->", because messages append the rest of the tag after it.
std::string OpeningOf(std::string_view name) { return "<!--tavro:" + std::string(name); }
std::string ClosingOf(std::string_view name) { return "<!--/tavro:" + std::string(name) + "-->"; }

// The page kinds: what each calls itself and which tags stand on it outside any block.
struct PageKind {
  std::string_view kind;
  std::string_view title;
  std::vector<std::string_view> accepts;
};

// The kind is compared exactly, in lower case. An empty or unknown kind gives null, and Place then
// skips every page-kind check; the accepts lists hold lower-case names.
const PageKind* KindOf(const std::string& kind) {
  static const std::array<PageKind, 4> kinds{{
      {"index",
       "站点首页",
       {"toplist", "channelfield", "position", "navigation", "additive", "sqltoplist"}},
      {"channel",
       "频道首页",
       {"list", "pagecount", "toplist", "channelfield", "position", "navigation", "additive"}},
      {"detail",
       "详细页",
       {"contentfield", "customfield", "pagecount", "correlation", "position", "channelfield",
        "additive"}},
      {"additive", "附带页面", {"toplist", "channelfield", "position", "navigation"}},
  }};
  for (const PageKind& k : kinds) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

// The text a page shows in place of a tag it does not accept.
std::string RefusalText(std::string_view kind, const std::string& nameRead) {
  if (kind == "index") return "在站点首页模板中不支持中[" + nameRead + "]标签！！";
  if (kind == "channel") return "在频道首页中不支持[" + nameRead + "]标签！！！";
  if (kind == "detail") return "在详细页中不支持[" + nameRead + "]标签！！！";
  return "在站点首页模板中不支持 " + nameRead + " 标签";
}

// The Checker keeps views of the text and a reference to the file name, so both must outlive it;
// CheckText uses it within one expression.
class Checker {
 public:
  Checker(std::string_view text, const std::string& file, const std::string& kind)
      : text_(text), file_(file), kind_(KindOf(kind)), positions_(text) {}

  // The first pass runs with silent_ set, so Add records nothing and the pass only fills
  // closedNow_. Container reads closed_, which is still empty then. The second pass therefore
  // knows which openings are real blocks, even when their closing comes later. The stable sort
  // keeps findings at one offset in the order they were added.
  std::vector<Finding> Run() {
    tokens_ = Tokenize(text_);
    // The first pass learns which blocks are closed: only those hold the tags that follow
    // them; the second tells.
    Pass();
    closed_ = std::move(closedNow_);
    silent_ = false;
    Pass();
    std::stable_sort(found_.begin(), found_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Finding> out;
    out.reserve(found_.size());
    for (auto& f : found_) out.push_back(std::move(f.second));
    return out;
  }

 private:
  struct Entry {
    size_t token;
    bool quiet;           // unknown or unreadable: its closing pairs with it, nothing more is said
    bool broken = false;  // not read as a tag at all, so it holds nothing either
  };

  // Every per-pass container is reset, but found_ and closed_ are not. Entries left on the stack
  // at the end are reported as unclosed, except quiet ones. The channel checks use the top-level
  // List and PageCount positions gathered in this pass.
  void Pass() {
    stack_.clear();
    lists_.clear();
    pageCounts_.clear();
    closedNow_.clear();
    for (size_t i = 0; i < tokens_.size(); ++i) {
      if (tokens_[i].closing) {
        Close(i);
      } else {
        Open(i);
      }
    }
    for (const Entry& e : stack_) Unclosed(e);
    if (kind_ && kind_->kind == "channel") ChannelPage();
  }

  void Add(size_t offset, std::string message) {
    if (silent_) return;
    const auto [line, column] = positions_.At(offset);
    found_.push_back({offset, Finding{file_, line, column, std::move(message)}});
  }

  // The innermost block around the current position that publishing reads as a block.
  const Token* Container() const {
    // The search walks from the innermost entry outward. It skips broken entries and openings
    // never closed by their name, so a tag after an unclosed List is judged as if that List were
    // absent.
    for (size_t k = stack_.size(); k-- > 0;) {
      const Entry& e = stack_[k];
      if (!e.broken && closed_.count(e.token)) return &tokens_[e.token];
    }
    return nullptr;
  }

  void Open(size_t index) {
    const Token& t = tokens_[index];
    const std::string shown = t.name.empty() ? std::string("tavro:") : t.name;
    // Without a "-->" nothing is pushed, so a later closing finds no opening for it.
    if (t.end == npos) {
      Add(t.pos, "标记 " + shown + " 没有结尾的“-->”：发布时不会被识别");
      return;
    }
    if (!t.oneLine) {
      Add(t.pos,
          "标记 " + shown +
              " 没有写在一行之内：发布时不会被识别，原样留在页面中（名称和“-->”之间不能换行）");
      // The entry is pushed quiet and broken. Its closing then pairs with it silently, and
      // Container never treats it as holding tags.
      if (!t.single) stack_.push_back({index, true, true});
      return;
    }
    if (t.name.empty()) {
      Add(t.pos, "标记缺少名称：“<!--tavro:”之后应紧跟标记名");
      return;
    }
    // Attributes are checked before the name lookup, so an unknown tag's quoting is reported too.
    Attributes(t);
    if (!t.known) {
      const auto nearest = Nearest(t.name);
      Add(t.pos, "未知标记 " + t.name +
                     (nearest ? "，是否为 " + std::string(*nearest) + "？" : std::string()));
      // An unknown opening that is not single is pushed quiet. A closing of its name pops it
      // silently, and a mismatched closing met while it is on top is not reported.
      if (!t.single) stack_.push_back({index, true});
      return;
    }
    const std::string name(t.known->name);
    // nameRead is ':' plus the lower-case name when the publisher reads the tag as written. For
    // example, a tab after "List" makes TagName search on, so field='a:b c' makes it read as ":b",
    // reported as "b".
    if (t.nameRead.empty()) {
      Add(t.pos, "标记名 " + t.name +
                     " 之后须是空格、“/”或“-”：发布时读不出这个标记的名称，生成页面出错（错误 5）");
    } else if (t.nameRead != ":" + Ascii::Lower(t.name)) {
      Add(t.pos, "标记名 " + t.name + " 之后须是空格、“/”或“-”：发布时它的名称读作“" +
                     t.nameRead.substr(1) + "”");
    }
    // A single-shape tag without "/" and a block written with "/" are both reported but still
    // placed. Only non-single blocks are pushed.
    const bool block = t.known->shape == Shape::Block;
    if (!block && !t.single) {
      Add(t.pos, "标记 " + name + " 缺少结尾的“/”：应写作 " + OpeningOf(name) + " …/-->");
    }
    if (block && t.single) {
      Add(t.pos, name + " 是块标记，应写作 " + OpeningOf(name) + " …-->…" + ClosingOf(name));
    }
    Place(t);
    if (block && !t.single) stack_.push_back({index, false});
  }

  // Whether the tag is accepted where it stands.
  void Place(const Token& t) {
    const std::string name(t.known->name);
    const std::string lower = Ascii::Lower(name);
    if (const Token* c = Container()) {
      if (!c->known) return;  // an unknown block: said already
      const std::string block(c->known->name);
      const std::string inner = Ascii::Lower(block);
      bool accepted = false;
      // List-like blocks accept the three field tags, SqlTopList accepts only SqlField, and
      // PageCount accepts only the page-bar sub-tags. Anything else, including a nested block, is
      // reported as left in the page.
      if (inner == "toplist" || inner == "list" || inner == "correlation") {
        accepted = lower == "contentfield" || lower == "customfield" || lower == "channelfield";
      } else if (inner == "sqltoplist") {
        accepted = lower == "sqlfield";
      } else if (inner == "pagecount") {
        accepted = t.known->shape == Shape::Sub;
        // The ':' test covers everything after "<!--tavro:" up to the comment's end, attributes
        // included.
        if (accepted && t.Text(text_).substr(kOpen.size()).find(':') != std::string_view::npos) {
          Add(t.pos, "PageCount 中的 " + name + " 含有“:”，不会被识别，原样留在页面中");
        }
      }
      if (!accepted) {
        Add(t.pos, block + " 块中不支持 " + name + " 标记：它原样留在生成的页面中");
      }
      return;
    }
    // Outside every block, sub-tags and SqlField are refused whatever the page kind.
    if (t.known->shape == Shape::Sub) {
      Add(t.pos, name + " 只能用在 PageCount 块之中");
      return;
    }
    if (lower == "sqlfield") {
      Add(t.pos, "SqlField 只能用在 SqlTopList 块之中");
      return;
    }
    if (!kind_) return;
    // A PageCount is recorded before the acceptance test, so ChannelPage sees every top-level
    // PageCount block. Only channel pages read pageCounts_.
    if (lower == "pagecount" && !t.single) pageCounts_.push_back(t.pos);
    if (std::find(kind_->accepts.begin(), kind_->accepts.end(), lower) != kind_->accepts.end()) {
      return;
    }
    // The message uses nameRead when it could be read, else ':' plus the lower-case name. The
    // quoted refusal therefore carries the name in TagName's form.
    std::string message = std::string(kind_->title) + "不支持 " + name + " 标记：页面中会显示“" +
                          RefusalText(kind_->kind, t.nameRead.empty() ? ":" + lower : t.nameRead) +
                          "”";
    if (lower == "contentfield" || lower == "customfield") {
      message += "（" + name + " 在这里只能用在列表块之中）";
    }
    Add(t.pos, std::move(message));
  }

  // Attributes written in double quotes, and empty values '' (read on to the next quote).
  void Attributes(const Token& t) {
    // Open calls this only after finding the "-->", so op ends with it and stop lies at or after
    // the end of the name.
    const std::string_view op = t.Text(text_);
    size_t i = kOpen.size() + t.name.size();
    const size_t stop = op.size() - kArrow.size();
    auto isWord = [](char c) { return Ascii::IsAlpha(c) || Ascii::IsDigit(c) || c == '_'; };
    auto skipBlanks = [&](size_t k) {
      while (k < stop && BlankLength(op, k)) k += BlankLength(op, k);
      return k;
    };
    while (i < stop) {
      // The scan starts two bytes on, so a value holds at least one character. An unterminated
      // quote ends the scan at stop.
      if (op[i] == '\'') {
        // A quoted value as the markup reads it: up to a quote not after a backslash, at
        // least one character long.
        size_t k = i + 2;
        while (k < stop && !(op[k] == '\'' && op[k - 1] != '\\')) ++k;
        i = k + 1;
        continue;
      }
      // Only a word followed by '=' and a value is examined; every other byte is stepped over.
      if (!isWord(op[i])) {
        ++i;
        continue;
      }
      const size_t wordStart = i;
      while (i < stop && isWord(op[i])) ++i;
      const std::string_view word = op.substr(wordStart, i - wordStart);
      size_t k = skipBlanks(i);
      // A word without '=' is passed, and scanning resumes right after it.
      if (k >= stop || op[k] != '=') continue;
      k = skipBlanks(k + 1);
      if (k >= stop) continue;
      // For example, row="10" is reported with the suggestion row='10'. A missing closing double
      // quote takes the value to the end of the attributes.
      if (op[k] == '"') {
        size_t close = op.find('"', k + 1);
        if (close == npos || close >= stop) close = stop;
        const std::string value(op.substr(k + 1, close - k - 1));
        Add(t.pos + wordStart, "属性 " + std::string(word) +
                                   " 的值写在双引号中，不会被读取：请用单引号，写作 " +
                                   std::string(word) + "='" + value + "'");
        i = close + 1;
      } else if (op[k] == '\'' && k + 1 < stop && op[k + 1] == '\'') {
        Add(t.pos + wordStart, "属性 " + std::string(word) +
                                   " 的值为空（''）：不会读作空值，而是读到下一个单引号为止；"
                                   "不需要时请省略这个属性");
        i = k;
      } else {
        // Any other value is not judged; scanning resumes at the value itself.
        i = k;
      }
    }
  }

  void Close(size_t index) {
    const Token& t = tokens_[index];
    const std::string written(t.Text(text_));
    if (t.end == npos) {
      Add(t.pos, "结束标记 " + written + " 没有结尾的“-->”");
      return;
    }
    if (!t.oneLine) {
      Add(t.pos, "结束标记没有写在一行之内：发布时不会被识别");
      // A multi-line closing pops its block quietly. Nothing above the block is reported unclosed,
      // and the block is not marked closed.
      PopTo(t.name, true);
      return;
    }
    if (t.name.empty()) {
      Add(t.pos, "结束标记缺少名称：" + written);
      return;
    }
    // PopTo handles a closing whose name matches an open block at any depth of the stack.
    if (PopTo(t.name, false)) return;
    if (t.known && t.known->shape != Shape::Block) {
      Add(t.pos, "多余的结束标记 " + written + "：" + std::string(t.known->name) +
                     " 是单标记，以“/-->”结尾，没有结束标记");
      return;
    }
    // A closing with a different name ends the innermost block, with a report giving the opening's
    // line. Popping that block lines up later closings; it is not marked closed, so Container
    // never treats it as a block.
    if (!stack_.empty() && !stack_.back().quiet) {
      const Token& open = tokens_[stack_.back().token];
      const auto [line, column] = positions_.At(open.pos);
      Add(t.pos, "块 " + open.name + "（第 " + std::to_string(line) + " 行）由 " + written +
                     " 结束，名称不同：发布时它不成为块；应写作 " + ClosingOf(open.name));
      stack_.pop_back();
      return;
    }
    // A quiet top entry, from an unknown or multi-line opening, absorbs the closing without a
    // report.
    if (!stack_.empty()) {
      stack_.pop_back();
      return;
    }
    Add(t.pos, "多余的结束标记 " + written + "：前面没有对应的 " + OpeningOf(t.name) + "…-->");
  }

  // Closes the innermost open block of that name; the blocks opened after it are unclosed.
  bool PopTo(const std::string& name, bool quiet) {
    // The innermost match wins. For example, with List, TopList, List open, a "/tavro:List" closes
    // the second List only.
    for (size_t k = stack_.size(); k-- > 0;) {
      const Token& open = tokens_[stack_[k].token];
      if (!Ascii::EqualsNoCase(open.name, name)) continue;
      while (stack_.size() > k + 1) {
        if (!quiet) Unclosed(stack_.back());
        stack_.pop_back();
      }
      // k == 0 means the block was outermost, so only Lists at the page's top level count.
      // stack_.back() is now the matched entry.
      if (k == 0 && !quiet && !stack_.back().quiet && Ascii::EqualsNoCase(open.name, "list")) {
        lists_.push_back(open.pos);  // a whole List block of the page itself
      }
      // Only blocks closed by their own name, outside a quiet pop, enter closedNow_. Run turns
      // that set into closed_ after the first pass.
      if (!quiet) closedNow_.insert(stack_.back().token);
      stack_.pop_back();
      return true;
    }
    return false;
  }

  void Unclosed(const Entry& e) {
    if (e.quiet) return;
    const Token& t = tokens_[e.token];
    Add(t.pos, "块 " + t.name + " 未闭合：缺少 " + ClosingOf(t.name));
  }

  // This runs for channel pages only. With two or more top-level Lists, all but the last are
  // reported; with none, every top-level PageCount is reported.
  void ChannelPage() {
    if (lists_.size() > 1) {
      for (size_t k = 0; k + 1 < lists_.size(); ++k) {
        Add(lists_[k], "频道首页有多个 List 块：只有最后一个填入文章，这一个原样留在页面中");
      }
    }
    if (lists_.empty()) {
      for (size_t pos : pageCounts_) {
        Add(pos, "PageCount 块没有 List 块配合：它原样留在页面中");
      }
    }
  }

  std::string_view text_;
  const std::string& file_;
  const PageKind* kind_;
  Positions positions_;
  std::vector<Token> tokens_;
  std::vector<Entry> stack_;
  std::vector<size_t> lists_, pageCounts_;  // top-level blocks of a channel page
  std::vector<std::pair<size_t, Finding>> found_;
  // The flag starts true for the silent first pass, and Run clears it before the second.
  bool silent_ = true;
  std::set<size_t> closed_, closedNow_;  // tokens of blocks closed by their own name
};

}  // namespace

std::vector<Finding> CheckText(std::string_view text, const std::string& file,
                               const std::string& kind) {
  return Checker(text, file, kind).Run();
}

std::vector<Finding> CheckBytes(std::string_view bytes, const std::string& codePage,
                                const std::string& file, const std::string& kind) {
  // The body and code page may be changed by the byte-order mark below, but messages name the
  // caller's codePage where it differs.
  std::string_view body = bytes;
  std::string cp = codePage;
  // A byte-order mark says UTF-8 whatever the code page, as publishing reads it.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") {
    body.remove_prefix(3);
    cp = "UTF-8";
  }
  std::vector<Finding> found;
  std::string text;
  // The first byte at or above 0x80 is where a wrong-code-page finding points.
  const auto high = std::find_if(body.begin(), body.end(),
                                 [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  // This branch runs when the site code page is not UTF-8 but the non-ASCII bytes form valid
  // UTF-8. The text is then checked as UTF-8, so later positions follow the characters as written,
  // and one whole-text finding is placed at the first such byte.
  if (Codepage::DecoderName(cp) != "UTF-8" && high != body.end() && Codepage::IsValidUtf8(body)) {
    // Real text of a double-byte code page is next to never well-formed UTF-8.
    text.assign(body);
    const auto [line, column] = Positions(text).At(static_cast<size_t>(high - body.begin()));
    found.push_back({file, line, column,
                     "文件是 UTF-8 编码的文本，而站点的代码页是 " + codePage +
                         "：生成的页面会是乱码（请以 " + codePage +
                         " 保存模板，或在文件开头加上 UTF-8 字节顺序标记）"});
  } else {
    // Otherwise the bytes are decoded in the code page, where undecodable bytes become U+FFFD.
    // Each run of adjacent replacement characters gives one finding at its start.
    text = Codepage::ToUtf8(body, cp);
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    const Positions positions(text);
    for (size_t p = text.find(kReplacement); p != npos;) {
      const auto [line, column] = positions.At(p);
      found.push_back({file, line, column, "这里的字节不是站点代码页 " + cp + " 的文字"});
      while (text.compare(p, kReplacement.size(), kReplacement) == 0) p += kReplacement.size();
      p = text.find(kReplacement, p);
    }
  }
  // Markup findings are merged in and the list is sorted stably by line and column. Encoding
  // findings therefore precede markup findings at the same place.
  std::vector<Finding> markup = CheckText(text, file, kind);
  found.insert(found.end(), markup.begin(), markup.end());
  std::stable_sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) {
    return std::pair(a.line, a.column) < std::pair(b.line, b.column);
  });
  return found;
}

// add trims each path and drops empty ones, so unset fields give no entry. Only the first row of
// SystemConfig is read, and channels and extra pages follow in ID order.
std::vector<TemplateUse> SiteTemplates(Connection& conn) {
  std::vector<TemplateUse> uses;
  auto add = [&](std::string path, const char* kind, std::string usedBy) {
    path = std::string(Ascii::TrimSpaces(path));
    if (!path.empty()) uses.push_back({std::move(path), kind, std::move(usedBy)});
  };
  {
    RecordSet rs = conn.Query("select indexTemplatePath from SystemConfig");
    if (!rs.Eof()) add(rs.Text(0), "index", "站点设置 indexTemplatePath");
  }
  {
    RecordSet rs = conn.Query(
        "select ChannelID, ChannelName, IndexTemplate, DetailTemplate from Channel "
        "order by ChannelID");
    for (; !rs.Eof(); rs.MoveNext()) {
      const std::string channel = "频道 " + std::to_string(rs.Int(0)) + "「" + rs.Text(1) + "」";
      add(rs.Text(2), "channel", channel + "的 IndexTemplate");
      add(rs.Text(3), "detail", channel + "的 DetailTemplate");
    }
  }
  RecordSet rs = conn.Query(
      "select AdditiveID, AdditiveName, ChannelID, AdditiveTemplate from Additive "
      "order by AdditiveID");
  for (; !rs.Eof(); rs.MoveNext()) {
    add(rs.Text(3), "additive",
        "附带页面 " + std::to_string(rs.Int(0)) + "「" + rs.Text(1) + "」（频道 " +
            std::to_string(rs.Int(2)) + "）的 AdditiveTemplate");
  }
  return uses;
}

std::string Format(const Finding& finding) {
  // A line of 0 or less marks a whole-file finding, so no position is printed.
  if (finding.line <= 0) return finding.file + ": " + finding.message;
  return finding.file + ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column) +
         ": " + finding.message;
}

}  // namespace tavro::TemplateCheck
