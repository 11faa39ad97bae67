/*
 * Supplies the shared pieces of article lists. ChannelTree reads Channel parent links once and
 * answers parent lookups, leaf lists and the path step below a reference channel. ColumnBreak
 * inserts row or line breaks after every cols items. ArticleItemTemplate finds the distinct
 * content, custom and channel field tags of an item template once in Init, so Init must precede
 * Columns and Render. Columns trims the select list to what those fields show, and Render
 * substitutes each row's values, caching channel renderings. ReadArticleRows and RenderArticleRows
 * tie a statement's rows to that rendering.
 */
#include "template/ListCommon.h"

#include <algorithm>
#include <charconv>

#include "platform/CmsError.h"
#include "platform/Regex.h"
#include "store/Store.h"
#include "template/T_ChannelField.h"
#include "template/T_CustomField.h"
#include "template/TagReplacer.h"
#include "template/TemplateCommon.h"

namespace tavro {

namespace {

// The error raised for an unknown channel and for a parent walk that never reaches its reference.
[[noreturn]] void NoCurrentRecord() {
  Raise(ErrNo::NoCurrentRecord, "Recordset",
        "Either BOF or EOF is True, or the current record has been deleted. Requested "
        "operation requires a current record.");
}

// Built once, case-insensitive and non-greedy up to the first "/-->". The index matches
// Field::kind, and any kind other than 0 or 1 yields the channel pattern.
const Regex& FieldPattern(int kind) {
  static const Regex::Options options{.ignoreCase = true};
  static const Regex content("<!--tavro:contentField.*?/-->", options);
  static const Regex custom("<!--tavro:customField.*?/-->", options);
  static const Regex channel("<!--tavro:channelField.*?/-->", options);
  return kind == 0 ? content : kind == 1 ? custom : channel;
}

}  // namespace

// ---- channel tree ----

ChannelTree::ChannelTree(Connection& conn) {
  // Goes through the connection's read cache when one is on. Ordering by ChannelID keeps each
  // children list ascending.
  RecordSet rs = conn.CachedQuery("select ChannelID, ParentID from Channel order by ChannelID");
  for (; !rs.Eof(); rs.MoveNext()) {
    const auto id = static_cast<int32_t>(rs.Int(0));
    const auto parent = static_cast<int32_t>(rs.Int(1));
    parent_[id] = parent;
    children_[parent].push_back(id);
  }
}

int32_t ChannelTree::Parent(int32_t channelID) const {
  auto it = parent_.find(channelID);
  if (it == parent_.end()) NoCurrentRecord();
  return it->second;
}

// A channel without children is itself the single leaf. The list may already hold text, which is
// why the comma test looks at it. Example with 1→{2,3} and 2→{4}: visiting 4, then 3, appends
// "4,3". A child already seen is skipped together with its subtree.
void ChannelTree::CollectLeaves(int32_t channelID, std::string& list) const {
  // Iterative depth-first walk; a damaged tree (a channel among its own ancestors) cannot loop.
  struct Frame {
    int32_t id;
    size_t next;
  };
  std::vector<Frame> stack{{channelID, 0}};
  std::unordered_map<int32_t, bool> seen{{channelID, true}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    auto it = children_.find(top.id);
    if (it == children_.end() || it->second.empty()) {
      if (!list.empty()) list += ',';
      list += std::to_string(top.id);
      stack.pop_back();
      continue;
    }
    if (top.next >= it->second.size()) {
      stack.pop_back();
      continue;
    }
    const int32_t child = it->second[top.next++];
    if (seen.emplace(child, true).second) stack.push_back({child, 0});
  }
}

std::string ChannelTree::LeafChannels(int32_t channelID) const {
  std::string list;
  CollectLeaves(channelID, list);
  return list;
}

// Answers the ancestor of channelID, or channelID itself, whose parent is reference. Example with
// 4→2→1 and reference 1: parent(4)=2, so the walk moves to 2, and parent(2)=1, so it answers 2.
// The step bound stops a cycle; an unknown channel fails inside Parent.
int32_t ChannelTree::DownChannel(int32_t channelID, int32_t reference) const {
  int32_t current = channelID;
  if (current == reference) return current;
  for (size_t steps = 0; steps <= parent_.size(); ++steps) {
    const int32_t parent = Parent(current);
    if (parent == reference) return current;
    current = parent;
  }
  NoCurrentRecord();
}

// ---- column break ----

void ColumnBreak::Append(std::string& out, std::string_view item) {
  // The longest break is "</tr><tr>" or the template's own.
  TemplateCommon::CheckPageSize(
      static_cast<int64_t>(out.size() + item.size() + std::max<size_t>(enterTag_.size(), 9)));
  // The size check above already counts the longest break that may follow, so it runs before
  // anything is appended.
  out.append(item);
  if (cols_ <= 1) return;
  // A break follows every cols_-th item; with cols 3 that is after items 3, 6 and so on.
  if (++count_ < cols_) return;
  count_ = 0;
  // The template's own break wins. Otherwise the item's markup chooses: cells reopen a row, list
  // items reopen a list, anything else gets a line break.
  if (!enterTag_.empty()) {
    out.append(enterTag_);
  } else if (item.find("</td>") != std::string_view::npos) {
    out.append("</tr><tr>");
  } else if (item.find("</li>") != std::string_view::npos) {
    out.append("</ul><ul>");
  } else {
    out.append("<br />");
  }
}

// Empty text and "0" both mean one column, and text that is not an integer raises a type mismatch.
// Values of 1 or less cause no breaks.
int32_t ColsAttribute(std::string_view value) {
  if (value.empty() || value == "0") return 1;
  const std::optional<int32_t> n = TemplateCommon::AttributeInt(value);
  if (!n) Raise(ErrNo::TypeMismatch, "Cols", "类型不匹配: '" + std::string(value) + "'");
  return *n;
}

// ---- item template ----

struct ArticleItemTemplate::Field {
  int kind = 0;  // 0 ContentField, 1 CustomField, 2 ChannelField
  std::unique_ptr<T_ContentField> content;
  std::unique_ptr<T_CustomField> custom;
  std::unique_ptr<T_ChannelField> channel;
  // Set for channel fields of type "downchannel", which render the channel one step below the
  // reference on the row channel's path.
  bool down = false;
  // A channel's rendering does not change within one list.
  std::unordered_map<int32_t, std::string> byChannel;
};

ArticleItemTemplate::ArticleItemTemplate() = default;
ArticleItemTemplate::~ArticleItemTemplate() = default;

// Each distinct tag text is kept once, in pattern order. tagTexts_ and fields_ stay parallel, so
// the index ReplaceNaive passes to the render callback selects the matching field.
void ArticleItemTemplate::Init(std::string itemTemplate, bool isTop, std::string topText,
                               std::string walkProcedure) {
  text_ = std::move(itemTemplate);
  walkProcedure_ = std::move(walkProcedure);
  tagTexts_.clear();
  fields_.clear();
  needsTree_ = false;
  for (int kind = 0; kind < 3; ++kind) {
    for (RegexMatch& m : FieldPattern(kind).FindAll(text_)) {
      if (std::find(tagTexts_.begin(), tagTexts_.end(), m.value) != tagTexts_.end()) continue;
      auto field = std::make_unique<Field>();
      field->kind = kind;
      if (kind == 0) {
        field->content = std::make_unique<T_ContentField>();
        field->content->SetIsTop(isTop);
        field->content->SetTopText(topText);
        field->content->Init(m.value);
      } else if (kind == 1) {
        field->custom = std::make_unique<T_CustomField>();
        field->custom->Init(m.value);
      } else {
        field->channel = std::make_unique<T_ChannelField>();
        field->channel->SetUseType(1);
        field->channel->Init(m.value);
        field->down = field->channel->ChannelType() == "downchannel";
        // Render needs a non-null tree whenever any field is a downchannel field.
        needsTree_ = needsTree_ || field->down;
      }
      tagTexts_.push_back(std::move(m.value));
      fields_.push_back(std::move(field));
    }
  }
}

// Summary and Content are replaced by a null of type text, so that every later column keeps the
// position ReadRow expects. The match on ", name," only works when the column is neither first nor
// last in the list.
std::string ArticleItemTemplate::Columns(bool addTime, std::string_view table) const {
  bool summary = false, content = false;
  for (const auto& f : fields_) {
    if (f->kind != 0) continue;
    summary = summary || f->content->FieldName() == "summary";
    content = content || f->content->FieldName() == "content";
  }
  std::string columns = T_ContentField::RowColumns(addTime, table);
  // Long texts that nothing shows are not read; the positions stay.
  auto drop = [&](std::string_view column) {
    const std::string name = std::string(table) + std::string(column);
    const size_t at = columns.find(", " + name + ",");
    if (at != std::string::npos) columns.replace(at + 2, name.size(), "cast(null as text)");
  };
  if (!summary) drop("Summary");
  if (!content) drop("Content");
  return columns;
}

std::string ArticleItemTemplate::Render(const ArticleRow& row, Connection& conn,
                                        const ChannelTree* tree, int32_t reference) {
  // Without field tags the template text is the item, whatever the row.
  if (fields_.empty()) return text_;
  auto render = [&](size_t index) -> std::string {
    Field& f = *fields_[index];
    if (f.kind == 0) {
      // The connection is set on every call, since calls can pass different connections.
      f.content->SetConnection(&conn);
      return f.content->Parse(row);
    }
    if (f.kind == 1) {
      f.custom->SetConnection(&conn);
      f.custom->SetArticleID(row.empty() ? 0 : row[0].ToInt32());
      return f.custom->Parse();
    }
    // Position 1 of the row is taken as the channel id and position 0 as the article id; a shorter
    // row gives 0.
    int32_t channel = row.size() > 1 ? row[1].ToInt32() : 0;
    if (f.down) {
      if (walkProcedure_.empty()) {
        channel = tree->DownChannel(channel, reference);
      } else {
        // The walk's errors are raised under the caller's procedure name.
        channel = Chained(walkProcedure_, [&] { return tree->DownChannel(channel, reference); });
      }
    }
    auto it = f.byChannel.find(channel);
    if (it != f.byChannel.end()) return it->second;
    f.channel->SetConnection(&conn);
    f.channel->SetChannelID(channel);
    std::string out = f.channel->Parse();
    f.byChannel.emplace(channel, out);
    return out;
  };
  return TagReplacer::ReplaceNaive(text_, tagTexts_, render);
}

// ---- rows ----

std::vector<ArticleRow> ReadArticleRows(Connection& conn, std::string_view sql,
                                        const std::vector<Variant>& params) {
  std::vector<ArticleRow> rows;
  for (RecordSet rs = conn.Query(sql, params); !rs.Eof(); rs.MoveNext()) {
    rows.push_back(T_ContentField::ReadRow(rs));
  }
  return rows;
}

std::string RenderArticleRows(ArticleItemTemplate& item, const ArticleRow* rows, size_t count,
                              Connection& conn, const ChannelTree* tree, int32_t reference,
                              int32_t cols, const std::string& enterTag, std::string_view empty) {
  // No rows yields the empty text, with no column breaks. A fresh ColumnBreak per call restarts
  // the item count.
  if (count == 0) return std::string(empty);
  std::string out;
  ColumnBreak breaker(cols, enterTag);
  for (size_t i = 0; i < count; ++i)
    breaker.Append(out, item.Render(rows[i], conn, tree, reference));
  return out;
}

}  // namespace tavro
