/*
 * Renders the site index page. Parse checks that the template file exists, loads it and has each
 * tag in it replaced through ParseTag. It then writes the result to the output path.
 */
#include "template/T_IndexTemp.h"

#include "platform/CmsError.h"
#include "template/TemplateCommon.h"
#include "template/TemplateFile.h"

namespace tavro {

void T_IndexTemp::Init(ScriptingContext& objSC) { InitContext(objSC); }

std::string T_IndexTemp::ParseTag(std::string_view tag) {
  return Chained("T_IndexTemp.ParseTag()", [&]() -> std::string {
    const std::string name = TemplateCommon::TagName(tag);
    // Each channel-scoped tag is rendered for channel 0, the whole site.
    if (name == ":toplist") return RenderTopList(tag, 0);
    if (name == ":channelfield") return RenderChannelField(tag, 0);
    if (name == ":position") return RenderChannelPosition(tag, 0);
    if (name == ":navigation") return RenderNavigation(tag, 0);
    if (name == ":additive") return RenderAdditive(tag, 0);
    if (name == ":sqltoplist") return RenderSqlTopList(tag);
    // An unsupported tag becomes an error message in the page text instead of failing the page.
    return "在站点首页模板中不支持中[" + name + "]标签！！";
  });
}

bool T_IndexTemp::Parse() {
  return Chained("T_IndexTemp.Parse()", [&] {
    if (!TemplateCommon::FileExist(templatePath_)) {
      Raise(ErrNo::Template, "attrTemplatePath", "首页模板路径不存在！！请查看相关设置！！");
    }
    const auto limit = LimitPage(templatePath_);
    auto page = LoadPage(templatePath_);
    TemplateCommon::ReportCodePage(Context(), *page);
    const std::vector<std::string>& tags = page->TagTexts();
    // The replacer asks for the rendering of tag i; tags holds the tag texts in the same order, so
    // i indexes it directly.
    const std::string text = page->replacer.Replace([&](size_t i) { return ParseTag(tags[i]); });
    TemplateCommon::OutputFile(text, outputPath_);
    return true;
  });
}

TAVRO_REGISTER_CLASS(T_IndexTemp);

}  // namespace tavro
