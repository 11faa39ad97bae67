#include "template/TagReplacer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "template/TemplateCommon.h"

namespace tavro {
namespace {

constexpr std::string_view kAnchor = "<!--tavro:";  // every tag text starts with it (any case)
constexpr std::string_view kArrow = "-->";
constexpr size_t kKeyLimit = 256;  // bytes of the opening comment used to group tag texts
constexpr size_t npos = std::string_view::npos;

inline char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool AnchorAt(std::string_view text, size_t pos) {
  if (pos + kAnchor.size() > text.size()) return false;
  for (size_t k = 0; k < kAnchor.size(); ++k)
    if (LowerChar(text[pos + k]) != kAnchor[k]) return false;
  return true;
}

bool HasAnchor(std::string_view text) {
  for (size_t from = 0; from < text.size();) {
    const void* hit = std::memchr(text.data() + from, '<', text.size() - from);
    if (!hit) return false;
    const size_t p = static_cast<const char*>(hit) - text.data();
    if (AnchorAt(text, p)) return true;
    from = p + 1;
  }
  return false;
}

std::vector<size_t> Anchors(std::string_view text) {
  std::vector<size_t> all;
  for (size_t from = 0; from < text.size();) {
    const void* hit = std::memchr(text.data() + from, '<', text.size() - from);
    if (!hit) break;
    const size_t p = static_cast<const char*>(hit) - text.data();
    if (AnchorAt(text, p)) all.push_back(p);
    from = p + 1;
  }
  return all;
}

// Length of the key of a tag text or of the text at an anchor: the opening comment up to and
// with its first "-->" after the prefix, at most kKeyLimit bytes; npos when there is no "-->".
size_t KeyLength(std::string_view text, size_t pos, size_t arrow) {
  if (arrow == npos) return npos;
  return std::min(arrow + kArrow.size() - pos, kKeyLimit);
}

// Maximum over ranges of a fixed array, listing the positions whose value exceeds a bound.
class MaxTree {
 public:
  explicit MaxTree(const std::vector<size_t>& values) : n_(values.size()) {
    size_ = 1;
    while (size_ < n_) size_ <<= 1;
    tree_.assign(2 * size_, 0);
    for (size_t i = 0; i < n_; ++i) tree_[size_ + i] = values[i];
    for (size_t i = size_; i-- > 1;) tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
  }
  // Calls fn(i) for every i in [lo, hi) whose value is greater than bound; stops when fn
  // answers true and answers true then.
  template <class Fn>
  bool Any(size_t lo, size_t hi, size_t bound, Fn&& fn) const {
    if (lo >= hi) return false;
    return Visit(1, 0, size_, lo, hi, bound, fn);
  }

 private:
  template <class Fn>
  bool Visit(size_t node, size_t nodeLo, size_t nodeHi, size_t lo, size_t hi, size_t bound,
             Fn& fn) const {
    if (nodeHi <= lo || hi <= nodeLo || tree_[node] <= bound) return false;
    if (nodeHi - nodeLo == 1) return fn(nodeLo);
    const size_t mid = (nodeLo + nodeHi) / 2;
    return Visit(2 * node, nodeLo, mid, lo, hi, bound, fn) ||
           Visit(2 * node + 1, mid, nodeHi, lo, hi, bound, fn);
  }

  size_t n_, size_;
  std::vector<size_t> tree_;
};

struct Piece {
  size_t end;        // the replaced original text is [start, end)
  size_t rendering;  // index into the renderings
};
using Pieces = std::map<size_t, Piece>;

}  // namespace

struct TagReplacer::Index {
  bool usable = false;                           // every tag text has the anchor form
  std::vector<size_t> distinctOf;                // tag index -> distinct text index
  std::vector<size_t> firstTag;                  // distinct text -> a tag index holding it
  std::vector<size_t> lastTag;                   // distinct text -> last tag index holding it
  std::vector<std::vector<size_t>> occurrences;  // distinct text -> original positions
  std::vector<size_t> anchors;                   // anchor positions of the original text
  std::vector<size_t> anchorArrow;               // first "-->" at or after anchor + 10 (npos: none)
  std::vector<int> anchorBucket;                 // anchor -> bucket (-1: no text can start there)
  std::vector<std::vector<size_t>> buckets;      // distinct texts sharing one key
  std::unique_ptr<MaxTree> reach;                // anchor + longest text of its bucket
  size_t longest = 0;                            // length of the longest tag text
};

TagReplacer::TagReplacer(std::string text, std::vector<std::string> tags)
    : text_(std::move(text)), tags_(std::move(tags)) {
  auto index = std::make_unique<Index>();
  Index& ix = *index;
  ix.usable = true;
  for (const std::string& t : tags_) {
    if (!AnchorAt(t, 0) || t.find(kArrow, kAnchor.size()) == npos) ix.usable = false;
  }
  if (ix.usable) {
    // Distinct texts, grouped by key.
    std::unordered_map<std::string_view, size_t> distinct;
    std::unordered_map<std::string, int> bucketOf;
    ix.distinctOf.resize(tags_.size());
    for (size_t i = 0; i < tags_.size(); ++i) {
      auto [it, added] = distinct.emplace(tags_[i], ix.firstTag.size());
      if (added) {
        ix.firstTag.push_back(i);
        ix.lastTag.push_back(i);
        const std::string& t = tags_[i];
        const std::string key = t.substr(0, KeyLength(t, 0, t.find(kArrow, kAnchor.size())));
        auto [b, fresh] = bucketOf.emplace(key, static_cast<int>(ix.buckets.size()));
        if (fresh) ix.buckets.emplace_back();
        ix.buckets[b->second].push_back(it->second);
      }
      ix.distinctOf[i] = it->second;
      ix.longest = std::max(ix.longest, tags_[i].size());
      ix.lastTag[it->second] = i;
    }
    ix.occurrences.resize(ix.firstTag.size());

    // Anchors of the page, their keys and the texts that occur there.
    const std::string_view page = text_;
    ix.anchors = Anchors(page);
    ix.anchorArrow.resize(ix.anchors.size());
    ix.anchorBucket.assign(ix.anchors.size(), -1);
    std::vector<size_t> reach(ix.anchors.size(), 0);
    size_t arrow = 0;
    bool arrowKnown = false;
    for (size_t a = 0; a < ix.anchors.size(); ++a) {
      const size_t q = ix.anchors[a];
      if (!arrowKnown || (arrow != npos && arrow < q + kAnchor.size())) {
        arrow = page.find(kArrow, q + kAnchor.size());
        arrowKnown = true;
      }
      ix.anchorArrow[a] = arrow;
      const size_t keyLength = KeyLength(page, q, arrow);
      if (keyLength == npos) continue;
      auto b = bucketOf.find(std::string(page.substr(q, keyLength)));
      if (b == bucketOf.end()) continue;
      ix.anchorBucket[a] = b->second;
      for (size_t d : ix.buckets[b->second]) {
        const std::string& t = tags_[ix.firstTag[d]];
        reach[a] = std::max(reach[a], q + t.size());
        if (q + t.size() <= page.size() && page.compare(q, t.size(), t) == 0) {
          ix.occurrences[d].push_back(q);
        }
      }
    }
    ix.reach = std::make_unique<MaxTree>(reach);
  }
  index_ = std::move(index);
}

TagReplacer::TagReplacer(TagReplacer&&) noexcept = default;
TagReplacer& TagReplacer::operator=(TagReplacer&&) noexcept = default;
TagReplacer::~TagReplacer() = default;

std::string TagReplacer::ReplaceNaive(std::string text, const std::vector<std::string>& tags,
                                      const Renderer& render, Mode mode) {
  for (size_t i = 0; i < tags.size(); ++i) {
    const std::string rendering = render(i);
    text = mode == Mode::All ? TemplateCommon::ReplaceAll(text, tags[i], rendering)
                             : TemplateCommon::ReplaceFirst(text, tags[i], rendering);
  }
  return text;
}

namespace {

// The page as it stands: the original with the replaced pieces' renderings in their place.
std::string Assemble(std::string_view page, const Pieces& pieces,
                     const std::vector<std::string>& renderings) {
  size_t size = page.size();
  for (const auto& [start, piece] : pieces)
    size = size - (piece.end - start) + renderings[piece.rendering].size();
  std::string out;
  out.reserve(size);
  size_t copied = 0;
  for (const auto& [start, piece] : pieces) {
    out.append(page.substr(copied, start - copied));
    out.append(renderings[piece.rendering]);
    copied = piece.end;
  }
  out.append(page.substr(copied));
  return out;
}

// Is the original range [from, to) still in the page unchanged?
bool Intact(const Pieces& pieces, size_t from, size_t to) {
  auto it = pieces.lower_bound(from);
  if (it != pieces.end() && it->first < to) return false;
  if (it != pieces.begin() && std::prev(it)->second.end > from) return false;
  return true;
}

// Up to `count` characters of the current page just before original position `pos`, which
// is not inside a replaced piece.
std::string TextBefore(std::string_view page, const Pieces& pieces,
                       const std::vector<std::string>& renderings, size_t pos, size_t count) {
  std::vector<std::string_view> parts;  // collected right to left
  size_t have = 0;
  while (have < count && pos > 0) {
    auto it = pieces.lower_bound(pos);
    size_t prevEnd = 0;
    if (it != pieces.begin()) {
      auto prev = std::prev(it);
      if (prev->second.end == pos) {
        std::string_view r = renderings[prev->second.rendering];
        const size_t take = std::min(count - have, r.size());
        parts.push_back(r.substr(r.size() - take));
        have += take;
        pos = prev->first;
        continue;
      }
      prevEnd = prev->second.end;
    }
    const size_t take = std::min(count - have, pos - prevEnd);
    parts.push_back(page.substr(pos - take, take));
    have += take;
    pos -= take;
  }
  std::string out;
  for (auto p = parts.rbegin(); p != parts.rend(); ++p) out.append(*p);
  return out;
}

// Up to `count` characters of the current page from original position `pos` on.
std::string TextAfter(std::string_view page, const Pieces& pieces,
                      const std::vector<std::string>& renderings, size_t pos, size_t count) {
  std::string out;
  while (out.size() < count && pos < page.size()) {
    auto it = pieces.lower_bound(pos);
    if (it != pieces.end() && it->first == pos) {
      std::string_view r = renderings[it->second.rendering];
      out.append(r.substr(0, count - out.size()));
      pos = it->second.end;
      continue;
    }
    const size_t next = it == pieces.end() ? page.size() : it->first;
    const size_t take = std::min(count - out.size(), next - pos);
    out.append(page.substr(pos, take));
    pos += take;
  }
  return out;
}

}  // namespace

std::string TagReplacer::Replace(const Renderer& render, Mode mode) const {
  const Index& ix = *index_;
  if (!ix.usable) return ReplaceNaive(text_, tags_, render, mode);

  const std::string_view page = text_;
  Pieces pieces;
  std::vector<std::string> renderings;
  bool assembled = false;  // from now on replace in `current`
  std::string current;

  // Could any later tag (after step `step`) match text that involves the rendering just put
  // at [start, end)?
  auto mayInterfere = [&](size_t step, size_t start, size_t end, const std::string& r) {
    // Text beside the rendering that forms a tag start with it.
    const size_t edge = kAnchor.size() - 1;
    const std::string before = TextBefore(page, pieces, renderings, start, edge);
    const std::string after = TextAfter(page, pieces, renderings, end, edge);
    if (r.size() >= edge) {
      if (HasAnchor(before + r.substr(0, edge)) || HasAnchor(r.substr(r.size() - edge) + after))
        return true;
    } else if (HasAnchor(before + r + after)) {
      return true;
    }
    // A tag text that starts in unchanged text before `start` and runs into the rendering.
    auto prev = pieces.find(start);
    const size_t from = prev == pieces.begin() ? 0 : std::prev(prev)->second.end;
    if (start < from + kAnchor.size()) return false;
    // Only an anchor closer to `start` than the longest text can start a text running into it.
    const size_t reachFrom = start >= ix.longest ? std::max(from, start - ix.longest + 1) : from;
    const auto lo =
        std::lower_bound(ix.anchors.begin(), ix.anchors.end(), reachFrom) - ix.anchors.begin();
    const auto hi = std::upper_bound(ix.anchors.begin(), ix.anchors.end(), start - kAnchor.size()) -
                    ix.anchors.begin();
    if (lo >= hi) return false;
    auto runsInto = [&](size_t a, size_t d) {
      const std::string& t = tags_[ix.firstTag[d]];
      const size_t q = ix.anchors[a];
      return ix.lastTag[d] > step && t.size() > start - q &&
             page.compare(q, start - q, t, 0, start - q) == 0;
    };
    // Anchors whose opening comment ends before `start`: only the texts of their own key.
    if (ix.reach->Any(lo, hi, start, [&](size_t a) {
          if (ix.anchorBucket[a] < 0) return false;
          for (size_t d : ix.buckets[ix.anchorBucket[a]])
            if (runsInto(a, d)) return true;
          return false;
        }))
      return true;
    // Anchors whose opening comment is still open at `start`: any text may continue there.
    auto open = std::partition_point(
        ix.anchorArrow.begin() + lo, ix.anchorArrow.begin() + hi,
        [&](size_t arrow) { return arrow != npos && arrow + kArrow.size() <= start; });
    for (size_t a = open - ix.anchorArrow.begin(); a < static_cast<size_t>(hi); ++a) {
      for (size_t d = 0; d < ix.firstTag.size(); ++d)
        if (runsInto(a, d)) return true;
    }
    return false;
  };

  // Per distinct text, the first occurrence that may still be in the page: occurrences before
  // it were replaced or overlapped by replaced text, which never comes back.
  std::vector<size_t> next(ix.firstTag.size(), 0);
  int64_t size = static_cast<int64_t>(page.size());  // of the page as it stands
  std::vector<size_t> chosen;
  for (size_t i = 0; i < tags_.size(); ++i) {
    std::string r = render(i);
    const std::string& tag = tags_[i];
    if (assembled) {
      current = mode == Mode::All ? TemplateCommon::ReplaceAll(current, tag, r)
                                  : TemplateCommon::ReplaceFirst(current, tag, r);
      continue;
    }
    if (r == tag) continue;  // replacing a text by itself changes nothing
    chosen.clear();
    size_t lastEnd = 0;
    const size_t d = ix.distinctOf[i];
    const std::vector<size_t>& occurrences = ix.occurrences[d];
    size_t k = next[d];
    for (; k < occurrences.size(); ++k) {
      const size_t q = occurrences[k];
      if (q < lastEnd || !Intact(pieces, q, q + tag.size())) continue;
      chosen.push_back(q);
      lastEnd = q + tag.size();
      if (mode == Mode::First) {
        ++k;
        break;
      }
    }
    next[d] = k;
    if (chosen.empty()) continue;
    size += static_cast<int64_t>(chosen.size()) *
            (static_cast<int64_t>(r.size()) - static_cast<int64_t>(tag.size()));
    TemplateCommon::CheckPageSize(size);
    const size_t rendering = renderings.size();
    renderings.push_back(std::move(r));
    for (size_t q : chosen) pieces.emplace(q, Piece{q + tag.size(), rendering});
    const std::string& inserted = renderings.back();
    bool interfere = HasAnchor(inserted);
    for (size_t k = 0; !interfere && k < chosen.size(); ++k) {
      interfere = mayInterfere(i, chosen[k], chosen[k] + tag.size(), inserted);
    }
    if (interfere) {
      current = Assemble(page, pieces, renderings);
      assembled = true;
    }
  }
  return assembled ? current : Assemble(page, pieces, renderings);
}

}  // namespace tavro
