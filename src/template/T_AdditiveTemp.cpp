/*
 * Generates one extra page: its tags are rendered, the text is turned into a script when the
 * output name needs it, and the result is written into the output folder. Init must come before
 * Parse, which uses the host context.
 */
#include "template/T_AdditiveTemp.h"

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "template/TemplateCommon.h"
#include "template/TemplateFile.h"

namespace tavro {

void T_AdditiveTemp::Init(ScriptingContext& objSC) { InitContext(objSC); }

std::string T_AdditiveTemp::ParseTag(std::string_view tag) {
  return Chained("T_AdditiveTemp.ParseTag()", [&]() -> std::string {
    const std::string name = TemplateCommon::TagName(tag);
    // Only TopList falls back to the page's channel; ChannelField and Navigation use just their
    // attribute, and Position always gets channel 0.
    if (name == ":toplist") return RenderTopList(tag, channelId_);
    if (name == ":channelfield") return RenderChannelField(tag, 0);
    if (name == ":position") return RenderChannelPosition(tag, 0);
    if (name == ":navigation") return RenderNavigation(tag, 0);
    // An unsupported tag is replaced by a message.
    return "在站点首页模板中不支持 " + name + " 标签";
  });
}

std::string T_AdditiveTemp::ToScript(std::string_view html) {
  std::string out = "document.write('";
  out.reserve(html.size() + 20);
  // Backslashes and single quotes are escaped for the string literal and line breaks dropped, so
  // a'b plus a newline becomes document.write('a\'b');.
  for (char c : html) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n' || c == '\r') {
      continue;
    } else if (c == '\'') {
      out += "\\'";
    } else {
      out += c;
    }
  }
  out += "');";
  return out;
}

bool T_AdditiveTemp::Parse() {
  return Chained("T_AdditiveTemp.Parse()", [&] {
    // The name is checked before anything is loaded or written.
    CheckFileName(fileName_);
    const auto limit = LimitPage(additiveTemplate_);
    auto page = LoadPage(additiveTemplate_);
    TemplateCommon::ReportCodePage(Context(), *page);
    const std::vector<std::string>& tags = page->TagTexts();
    std::string text = page->replacer.Replace([&](size_t i) { return ParseTag(tags[i]); });
    // A template that is already .js is written as it is.
    if (Ascii::EndsWithNoCase(fileName_, ".js") &&
        !Ascii::EndsWithNoCase(additiveTemplate_, ".js")) {
      text = ToScript(text);
    }
    TemplateCommon::OutputFile(text, JoinFile(outputPath_, fileName_));
    return true;
  });
}

TAVRO_REGISTER_CLASS(T_AdditiveTemp);

}  // namespace tavro
