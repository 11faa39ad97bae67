/*
 * Generates a channel's index page and, when its template holds a List tag, the numbered pages
 * that follow it. Init reads the channel's template, path and index page name, so channelId_ must
 * already be set. Parse renders every tag once but leaves List and PageCount as their own text, as
 * placeholders. It then fetches all the list's articles and, for each slice of Number rows, swaps
 * in that slice and the page bar and writes one file.
 */
#include "template/T_ChannelTemp.h"

#include <algorithm>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "store/Store.h"
#include "template/T_List.h"
#include "template/T_PageCount.h"
#include "template/TemplateCommon.h"
#include "template/TemplateFile.h"

namespace tavro {

void T_ChannelTemp::Init(ScriptingContext& objSC) {
  InitContext(objSC);
  Chained("T_ChannelTemp.ChannelInfo()", [&] { ChannelInfo(); });
}

void T_ChannelTemp::ChannelInfo() {
  std::string indexTemplate;
  {
    RecordSet rs = Conn().Query(
        "select IndexTemplate, ChannelPath, IndexPage from Channel where ChannelID = ?",
        {Variant(channelId_)});
    // A channel without a row raises Template.
    if (rs.Eof()) Raise(ErrNo::Template, "ChannelRS", "频道记录集为空！！");
    indexTemplate = rs.Text(0);
    channelPath_ = rs.Text(1);
    indexPage_ = rs.Text(2);
  }
  if (Ascii::TrimSpaces(indexTemplate).empty()) {
    Raise(ErrNo::Template, "TemplatePath", "未设置频道模版路径！！");
  }
  CheckFileName(indexPage_);
  templatePath_ = MapPath(indexTemplate);
  outputFolder_ = MapPath(channelPath_);
  // Splitting at the last dot turns "index.html" into stem "index" and extension ".html"; a name
  // without a dot gets no extension, so its later pages are "index_2" and so on.
  const size_t dot = indexPage_.rfind('.');
  if (dot == std::string::npos) {
    stem_ = indexPage_;
    extension_.clear();
  } else {
    stem_ = indexPage_.substr(0, dot);
    extension_ = indexPage_.substr(dot);
  }
}

std::string T_ChannelTemp::ParseTag(std::string_view tag) {
  const std::string name = TemplateCommon::TagName(tag);
  if (name == ":list") {
    // The tag text is returned unchanged so it remains in the page as a placeholder for
    // ReplaceAll; when a template has several, only the last is kept.
    listTag_.assign(tag);
    hasList_ = true;
    return listTag_;
  }
  if (name == ":pagecount") {
    pageCountTag_.assign(tag);
    hasPageCount_ = true;
    return pageCountTag_;
  }
  if (name == ":toplist") return RenderTopList(tag, channelId_);
  if (name == ":channelfield") return RenderChannelField(tag, channelId_);
  if (name == ":position") return RenderChannelPosition(tag, channelId_);
  if (name == ":navigation") return RenderNavigation(tag, channelId_);
  if (name == ":additive") return RenderAdditive(tag, channelId_);
  return "在频道首页中不支持[" + name + "]标签！！！";
}

bool T_ChannelTemp::Parse() {
  using TemplateCommon::OutputFile;
  using TemplateCommon::ReplaceAll;
  // Resetting keeps a second Parse from reusing tags found by an earlier one.
  hasList_ = hasPageCount_ = false;
  listTag_.clear();
  pageCountTag_.clear();

  const auto limit = LimitPage(templatePath_);
  auto page = LoadPage(templatePath_);
  TemplateCommon::ReportCodePage(Context(), *page);
  const std::vector<std::string>& tags = page->TagTexts();
  const std::string base = page->replacer.Replace([&](size_t i) { return ParseTag(tags[i]); });

  if (!hasList_) {
    OutputFile(base, JoinFile(outputFolder_, indexPage_));
    return true;
  }

  T_List list;
  Prepare(list);
  list.SetChannelID(channelId_);
  list.Init(listTag_);
  const std::vector<ArticleRow> rows = list.GetArticles();
  if (rows.empty()) {
    // With no articles one page is written with a message in the list's place.
    OutputFile(ReplaceAll(base, listTag_, "无记录！！！"), JoinFile(outputFolder_, indexPage_));
    return true;
  }

  const size_t number = static_cast<size_t>(list.Number());
  // Ceiling division: 25 rows at 10 per page give 24 / 10 + 1 = 3 pages.
  const size_t totalPages = (rows.size() - 1) / number + 1;
  T_PageCount bar;
  // The count is clamped to the bar's 16-bit range.
  bar.SetTotalPages(static_cast<int16_t>(std::min<size_t>(totalPages, INT16_MAX)));
  bar.SetBasePath(channelPath_);
  bar.SetBaseFileName(indexPage_);
  bar.Init(hasPageCount_ ? pageCountTag_ : std::string());

  for (size_t pageNo = 1, first = 0; first < rows.size(); ++pageNo, first += number) {
    const size_t count = std::min(number, rows.size() - first);
    std::string text = ReplaceAll(
        base, listTag_, TemplateCommon::NeutralDirectives(list.Parse(rows.data() + first, count)));
    if (hasPageCount_) {
      std::string barText;
      // A single page gets a plain span with the current-page class instead of a full bar.
      if (totalPages == 1) {
        barText = "<span class=\"" + bar.CurPageCss() + "\">1</span>";
      } else {
        bar.SetCurrentPage(static_cast<int16_t>(pageNo));
        barText = bar.Parse();
      }
      text = ReplaceAll(text, pageCountTag_, barText);
    }
    // Page 1 keeps the index name; page 3 of "index.html" is "index_3.html".
    const std::string name =
        pageNo == 1 ? indexPage_ : stem_ + "_" + std::to_string(pageNo) + extension_;
    OutputFile(text, JoinFile(outputFolder_, name));
  }
  return true;
}

TAVRO_REGISTER_CLASS(T_ChannelTemp);

}  // namespace tavro
