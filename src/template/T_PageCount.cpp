/*
 * Builds the page bar for paged output. Init splits the base file name into a stem and an
 * extension and records the text of each known sub-tag in the bar. Parse replaces those sub-tags
 * with links, a window of page numbers, a jump list, and the current and total page numbers. Page
 * 1 keeps the base file name and page n becomes stem_n plus the extension. Parse reads totalPages_
 * and currentPage_ as they stand when it runs.
 */
#include "template/T_PageCount.h"

#include <algorithm>

#include "frame/SystemCommon.h"
#include "platform/CmsError.h"
#include "platform/Regex.h"
#include "template/TemplateCommon.h"

namespace tavro {

namespace {

const Regex& SubTagPattern() {
  // Matches self-closing sub-tags such as <!--tavro:first/--> in any letter case; the lazy match
  // stops at the first /-->.
  static const Regex pattern("<!--tavro:[^:]+?/-->", Regex::Options{.ignoreCase = true});
  return pattern;
}

}  // namespace

void T_PageCount::Init(std::string_view tagBlock) {
  SetTagBlock(tagBlock);
  bar_ = TemplateCommon::StripBlock(tagBlock);

  // Example: index.html gives stem index and extension .html; list.html.bak gives extension .html,
  // the part between the first two dots. A name without a dot fails.
  const size_t dot = baseFileName_.find('.');
  if (dot == std::string::npos) {
    Raise(ErrNo::SubscriptOutOfRange, "T_PageCount.Init()", "下标越界");
  }
  stem_ = baseFileName_.substr(0, dot);
  const size_t nextDot = baseFileName_.find('.', dot + 1);
  extension_ =
      baseFileName_.substr(dot, nextDot == std::string::npos ? std::string::npos : nextDot - dot);
  if (basePath_.empty() || basePath_.back() != '/') basePath_ += '/';

  linkCss_ = Attribute("LinkCss");
  textCss_ = Attribute("TextCss");
  curPageCss_ = Attribute("CurPageCss");
  target_ = TrimmedAttribute("Target");
  if (target_.empty()) target_ = "_Self";

  // Resetting first makes a repeated Init forget the sub-tags of an earlier bar.
  first_ = previous_ = next_ = last_ = page_ = current_ = total_ = goto_ = SubTag{};
  for (RegexMatch& m : SubTagPattern().FindAll(bar_)) {
    const std::string name = TemplateCommon::TagName(m.value);
    SubTag* tag = nullptr;
    std::string_view fallback;
    if (name == ":first") {
      tag = &first_;
      fallback = "首页";
    } else if (name == ":previous") {
      tag = &previous_;
      fallback = "前一页";
    } else if (name == ":next") {
      tag = &next_;
      fallback = "后一页";
    } else if (name == ":last") {
      tag = &last_;
      fallback = "尾页";
    } else if (name == ":page") {
      tag = &page_;
    } else if (name == ":current") {
      tag = &current_;
    } else if (name == ":total") {
      tag = &total_;
    } else if (name == ":goto") {
      tag = &goto_;
    }
    // Unknown sub-tags are left in the bar unchanged.
    if (!tag) continue;
    tag->present = true;
    // Only the four link sub-tags take a value attribute, with a default caption when it is empty.
    // A later sub-tag of the same kind replaces the earlier one's text and value.
    if (!fallback.empty()) {
      tag->value = TemplateCommon::GetAttribute("value", m.value);
      if (tag->value.empty()) tag->value = fallback;
    }
    tag->text = std::move(m.value);
  }
}

std::string T_PageCount::FileName(int page) const {
  // Example: with stem a and extension .html, page 1 is the base name and page 3 is a_3.html.
  if (page == 1) return baseFileName_;
  return stem_ + "_" + std::to_string(page) + extension_;
}

std::string T_PageCount::Link(int page, std::string_view text) const {
  using SystemCommon::EncodeXml;
  std::string out =
      "<a href=\"" + EncodeXml(Address(page)) + "\" target=\"" + EncodeXml(target_) + "\">";
  out.append(text);
  out.append("</a>");
  return out;
}

std::string T_PageCount::Parse() {
  const int total = totalPages_;
  const int cur = currentPage_;
  std::string out = bar_;
  auto put = [&](const SubTag& tag, const std::string& rendering) {
    if (tag.present) out = TemplateCommon::ReplaceAll(out, tag.text, rendering);
  };

  // The first and previous links vanish on page 1, and next and last vanish on the last page. A
  // current page past total makes next point at total.
  put(first_, cur != 1 ? Link(1, first_.value) : std::string());
  put(previous_, cur != 1 ? Link(cur - 1, previous_.value) : std::string());
  put(next_, cur != total ? Link(cur < total ? cur + 1 : total, next_.value) : std::string());
  put(last_, cur != total ? Link(total, last_.value) : std::string());

  if (page_.present) {
    int from, to;
    // The window shows up to nine numbers around cur. With 20 pages, cur 3 gives 1-9, cur 10 gives
    // 6-14 and cur 18 gives 12-20.
    if (cur - 4 <= 1) {
      from = 1;
      to = std::min(9, total);
    } else if (cur + 4 > total) {
      from = std::max(1, total - 8);
      to = total;
    } else {
      from = cur - 4;
      to = cur + 4;
    }
    std::string window;
    for (int n = from; n <= to; ++n) {
      const std::string number = std::to_string(n);
      window += n == cur ? TagSpan(curPageCss_, number) : Link(n, number);
      window += ' ';
    }
    put(page_, window);
  }

  if (goto_.present) {
    using SystemCommon::EncodeXml;
    std::string select =
        textCss_.empty() ? "<select" : "<select class=\"" + EncodeXml(textCss_) + "\"";
    select += " OnChange=\"window.location.href=this.value\">";
    select += "<option value=\"" + EncodeXml(Address(1)) + "\">1</option>";
    // Page 1 is always listed first and never marked Selected; with total 0 or 1, the list holds
    // only page 1.
    for (int n = 2; n <= total; ++n) {
      select += "<option value=\"" + EncodeXml(Address(n)) + "\"";
      select += n == cur ? " Selected=\"true\">" : ">";
      select += std::to_string(n) + "</option>";
    }
    select += "</select>";
    put(goto_, select);
  }

  // The current and total sub-tags are replaced last, each by a number in a span with TextCss.
  put(current_, TagSpan(textCss_, std::to_string(cur)));
  put(total_, TagSpan(textCss_, std::to_string(total)));
  return out;
}

TAVRO_REGISTER_CLASS(T_PageCount);

}  // namespace tavro
