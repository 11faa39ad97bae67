/*
 * Turns a command's recorded answer into text for a terminal. ReadableAnswer picks a path by
 * content type. Non-HTML text passes through as it is, and a binary body is summed up by its size.
 * An HTML body is cut by Pieces into an ordered list of plain text, progress lines, redirects and
 * error forms, then printed piece by piece. Error pieces take their numbers from the reported
 * errors through NumberOf, whose cursor moves forward over the list, so repeated identical errors
 * get successive numbers. PlainText, UnescapeScript and HiddenValue strip markup and escapes from
 * the captured fragments.
 */
#include "cli/AnswerText.h"

#include <cctype>
#include <cstdint>

#include "platform/Ascii.h"
#include "platform/Codepage.h"

namespace tavro::cli {

namespace {

// These markers are matched byte for byte, so a script or form tag written with other attributes,
// quoting or spacing is not recognised and stays in the text.
constexpr std::string_view kScriptOpen = "<script language=\"javascript\">";
constexpr std::string_view kScriptClose = "</script>";
constexpr std::string_view kFormOpen = "<form id=\"ActionForm\"";
constexpr std::string_view kErrorForm = "action=\"/cms/other/errorBack.asp\"";

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The argument of a call "name('...')" or "name('...');", undone; false when the script is
// not that call.
bool QuotedCall(std::string_view script, std::string_view name, char quote, std::string& argument) {
  while (!script.empty() && (script.back() == ';' || script.back() == ' ')) script.remove_suffix(1);
  // With name addInfo and quote ' the ends are "addInfo('" and "')". Trailing semicolons and
  // spaces were trimmed above, so alert("x"); also matches.
  const std::string open = std::string(name) + "(" + quote;
  const std::string close = std::string(1, quote) + ")";
  // The size check comes first so the substr below cannot run past the start when the script is
  // shorter than both ends together.
  if (script.size() < open.size() + close.size() || script.rfind(open, 0) != 0 ||
      script.substr(script.size() - close.size()) != close) {
    return false;
  }
  argument = UnescapeScript(script.substr(open.size(), script.size() - open.size() - close.size()));
  return true;
}

// The text after the label of an error progress line ("   描述：..."), when it has that label.
bool Labelled(const std::string& line, std::string_view label, std::string& value) {
  // Leading spaces are skipped: "   描述：x" with label "描述：" gives "x". A line of only spaces fails.
  const size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos || line.compare(start, label.size(), label) != 0) return false;
  value = line.substr(start + label.size());
  return true;
}

// Pieces of an HTML answer in order.
struct Piece {
  // Line and ErrorLine come from addInfo, Go from setURL, Error from the error-back form (with its
  // Source in source), and Text from the HTML between scripts.
  enum class Kind { Line, ErrorLine, Go, Error, Text } kind;
  std::string text;
  std::string source;  // Error
};

std::vector<Piece> Pieces(std::string_view body) {
  std::vector<Piece> pieces;
  size_t at = 0;
  auto text = [&](std::string_view t) {
    // Runs that hold only whitespace are dropped, so the gaps between scripts print no blank
    // lines.
    if (!IsBlank(t)) pieces.push_back({Piece::Kind::Text, std::string(t), {}});
  };
  while (at < body.size()) {
    const size_t script = body.find(kScriptOpen, at);
    const size_t form = body.find(kFormOpen, at);
    // A form that starts before the next script is looked at first. Only one whose body holds the
    // error-back action becomes an Error piece; any other form falls through to the script search
    // and stays in the text.
    if (form != std::string_view::npos && (script == std::string_view::npos || form < script)) {
      const size_t end = body.find("</form>", form);
      if (end != std::string_view::npos &&
          body.substr(form, end - form).find(kErrorForm) != std::string_view::npos) {
        text(body.substr(at, form - at));
        const std::string_view f = body.substr(form, end - form);
        pieces.push_back(
            {Piece::Kind::Error, HiddenValue(f, "Description"), HiddenValue(f, "Source")});
        // 7 is the length of "</form>", so scanning resumes just after the closing tag.
        at = end + 7;
        continue;
      }
    }
    // With no further script the loop stops, and the tail from at onward is kept as text below.
    if (script == std::string_view::npos) break;
    const size_t close = body.find(kScriptClose, script);
    // An unclosed script tag also ends the loop, leaving it and everything after it as text.
    if (close == std::string_view::npos) break;
    text(body.substr(at, script - at));
    const size_t start = script + kScriptOpen.size();
    const std::string_view code = body.substr(start, close - start);
    at = close + kScriptClose.size();
    std::string argument;
    if (QuotedCall(code, "addInfo", '\'', argument)) {
      constexpr std::string_view kBreak = "<br />";
      // Each progress line ends with a line break tag, which is cut off before the tag stripping.
      if (argument.size() >= kBreak.size() &&
          argument.compare(argument.size() - kBreak.size(), kBreak.size(), kBreak) == 0) {
        argument.resize(argument.size() - kBreak.size());
      }
      // A line whose markup names the font_error class becomes an ErrorLine, so ReadableAnswer can
      // join the three-line error block.
      const bool error = argument.find("font_error") != std::string::npos;
      pieces.push_back(
          {error ? Piece::Kind::ErrorLine : Piece::Kind::Line, PlainText(argument), {}});
    } else if (QuotedCall(code, "setURL", '\'', argument)) {
      pieces.push_back({Piece::Kind::Go, argument, {}});
    } else if (QuotedCall(code, "alert", '"', argument)) {
      pieces.push_back({Piece::Kind::Line, argument, {}});
    }
    // Other scripts steer the administration pages (the way back, the channel tree).
  }
  // at never goes past the end here; the min keeps substr from throwing if it ever did.
  text(body.substr(std::min(at, body.size())));
  return pieces;
}

// The number of the reported error with this description and source, taken in order.
int NumberOf(std::vector<CmsError>& errors, size_t& next, const std::string& source,
             const std::string& description) {
  // The search starts at next, so errors match in the order they were reported. Two identical
  // errors reported as 5 and 6 show as 5, then 6. A miss leaves next as it was and returns 0.
  for (size_t i = next; i < errors.size(); ++i) {
    if (errors[i].Source() == source && errors[i].Description() == description) {
      next = i + 1;
      return errors[i].Number();
    }
  }
  return 0;
}

void AppendLine(std::string& out, std::string_view line) {
  out.append(line);
  // A line that already ends in a newline gets no second one. An empty line on an empty output
  // still adds one newline.
  if (out.empty() || out.back() != '\n') out += '\n';
}

bool IsTextType(const std::string& contentType) {
  const std::string type = Ascii::Lower(contentType);
  return type.rfind("text/", 0) == 0 || type.find("xml") != std::string::npos ||
         type.find("json") != std::string::npos || type.find("javascript") != std::string::npos;
}

}  // namespace

std::string UnescapeScript(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash takes the next character literally: \' becomes ' and a doubled backslash becomes
    // one. A lone trailing backslash is kept.
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

std::string HiddenValue(std::string_view form, std::string_view name) {
  // The marker expects name before value, in double quotes. Any other attribute order gives an
  // empty result.
  const std::string marker = "name=\"" + std::string(name) + "\" value=\"";
  size_t start = form.find(marker);
  if (start == std::string_view::npos) return {};
  start += marker.size();
  const size_t end = form.find('"', start);
  // With no closing quote, the npos length takes the rest of the form.
  return PlainText(form.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string PlainText(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  for (size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    // A '<' with no later '>' is kept as a plain character.
    if (c == '<') {
      const size_t close = html.find('>', i);
      if (close != std::string_view::npos) {
        i = close;
        continue;
      }
    }
    if (c == '&') {
      const size_t semi = html.find(';', i);
      // Entity names of up to nine characters are tried. Unknown ones and ones that fail to decode
      // are copied as they are, ampersand included.
      if (semi != std::string_view::npos && semi - i <= 10) {
        const std::string_view name = html.substr(i + 1, semi - i - 1);
        std::string replacement;
        if (name == "nbsp") {
          replacement = " ";
        } else if (name == "lt") {
          replacement = "<";
        } else if (name == "gt") {
          replacement = ">";
        } else if (name == "amp") {
          replacement = "&";
        } else if (name == "quot") {
          replacement = "\"";
        } else if (name == "apos") {
          replacement = "'";
        } else if (name.size() > 1 && name[0] == '#') {
          uint32_t cp = 0;
          bool ok = true;
          const bool hex = name[1] == 'x' || name[1] == 'X';
          // "&#65;" and "&#x41;" both give "A". Any character that is not a digit of the base
          // rejects the whole entity.
          for (size_t k = hex ? 2 : 1; k < name.size() && ok; ++k) {
            const char d = name[k];
            if (d >= '0' && d <= '9') {
              cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d - '0');
            } else if (hex && std::isxdigit(static_cast<unsigned char>(d))) {
              cp = cp * 16 + static_cast<uint32_t>(std::tolower(d) - 'a' + 10);
            } else {
              ok = false;
            }
            if (cp > 0x10FFFF) ok = false;
          }
          // A zero or out-of-range code point leaves replacement empty, so the entity text is kept
          // as written.
          if (ok && cp > 0) Codepage::AppendUtf8(replacement, cp);
        }
        if (!replacement.empty()) {
          out += replacement;
          i = semi;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

std::string ErrorLine(int number, const std::string& source, const std::string& description) {
  std::string line = "错误";
  // 0 means no reported error matched, giving "错误（来源）：描述".
  if (number != 0) line += " " + std::to_string(number);
  return line + "（" + source + "）：" + description;
}

std::string ReadableAnswer(const Answer& answer) {
  std::string out;
  // A redirect shows its target first; a body, if any, follows.
  if (answer.status == 302) AppendLine(out, "→ " + answer.redirectUrl);
  if (answer.status >= 400) AppendLine(out, "HTTP " + std::to_string(answer.status));
  if (answer.body.empty()) return out;

  const std::string type = Ascii::Lower(answer.contentType);
  // Only a type of exactly text/html is cut into pieces; everything else is printed whole or
  // summed up.
  if (type != "text/html") {
    if (IsTextType(type)) {
      AppendLine(out, answer.body);
    } else {
      AppendLine(out, "(" + std::to_string(answer.body.size()) + " bytes of " + answer.contentType +
                          "; --raw writes them)");
    }
    return out;
  }

  // One copy and one cursor serve every error piece of this answer, so matches keep moving forward
  // through the whole page.
  std::vector<CmsError> errors = answer.errors;
  size_t next = 0;
  const std::vector<Piece> pieces = Pieces(answer.body);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    switch (piece.kind) {
      case Piece::Kind::Line:
        AppendLine(out, piece.text);
        break;
      case Piece::Kind::Go:
        AppendLine(out, "→ " + piece.text);
        break;
      case Piece::Kind::Text:
        AppendLine(out, piece.text);
        break;
      case Piece::Kind::Error:
        AppendLine(out, ErrorLine(NumberOf(errors, next, piece.source, piece.text), piece.source,
                                  piece.text));
        break;
      case Piece::Kind::ErrorLine: {
        // "发生错误！", "   描述：...", "   来源：..." make one error.
        std::string description, source;
        // The three lines are joined only when the next two pieces are also error lines that carry
        // the description and source labels. Otherwise each error line prints as it stands.
        if (piece.text == "发生错误！" && i + 2 < pieces.size() &&
            pieces[i + 1].kind == Piece::Kind::ErrorLine &&
            pieces[i + 2].kind == Piece::Kind::ErrorLine &&
            Labelled(pieces[i + 1].text, "描述：", description) &&
            Labelled(pieces[i + 2].text, "来源：", source)) {
          AppendLine(out,
                     ErrorLine(NumberOf(errors, next, source, description), source, description));
          // Skips the description and source pieces just used.
          i += 2;
        } else {
          AppendLine(out, piece.text);
        }
        break;
      }
    }
  }
  return out;
}

}  // namespace tavro::cli
