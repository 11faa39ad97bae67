#pragma once
// Puts the renderings of a page's tags in place of the tags.
//
// The rule it follows: the tags are found once, before any replacement; then tag after tag,
// in order, the tag is rendered and every occurrence of its exact text in the current page
// (which already holds the renderings of the tags before it) is replaced, left to right; the
// inserted text is not searched again for the same tag. In First mode only the first
// occurrence is replaced at each step.
//
// Searching the whole page once per tag costs pages x tags; instead the occurrences of every
// tag text are found once (they all start with "<!--tavro:"), kept with the page (so a cached
// template pays for it once), and the page is assembled in one pass at the end. When a
// rendering could take part in a later match (it holds "<!--tavro:", forms one with the text
// beside it, or could complete a tag that starts before it), the remaining steps fall back to
// replacing in the assembled text, so the result is always exactly the rule's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

class TagReplacer {
 public:
  enum class Mode { All, First };
  // Renders tag number `index` (0-based, in the order of Tags()).
  using Renderer = std::function<std::string(size_t index)>;

  // `tags` are the texts to replace, in rendering order (usually FindTags of `text`).
  TagReplacer(std::string text, std::vector<std::string> tags);
  TagReplacer(TagReplacer&&) noexcept;
  TagReplacer& operator=(TagReplacer&&) noexcept;
  ~TagReplacer();

  const std::string& Text() const { return text_; }
  const std::vector<std::string>& Tags() const { return tags_; }

  // The page after every tag was rendered and replaced. Every tag is rendered once, in order,
  // also a tag whose text is no longer in the page.
  std::string Replace(const Renderer& render, Mode mode = Mode::All) const;

  // The same by repeated replacing over the whole text (the reference form).
  static std::string ReplaceNaive(std::string text, const std::vector<std::string>& tags,
                                  const Renderer& render, Mode mode = Mode::All);

 private:
  struct Index;
  std::string text_;
  std::vector<std::string> tags_;
  std::unique_ptr<const Index> index_;
};

}  // namespace tavro
