#pragma once
// The answers of commands as a person reads them in a terminal: progress lines as lines of
// text, errors as one line with their number, redirects as an arrow, XML as it is.

#include <string>
#include <string_view>
#include <vector>

#include "platform/CmsError.h"

namespace tavro::cli {

// The text of a progress line as a person reads it: tags removed, entities decoded.
std::string PlainText(std::string_view html);

// The inside of a script string literal as the command wrote it: \\ and \' (any escaped
// character) undone.
std::string UnescapeScript(std::string_view text);

// The value of a hidden input of the error-back form, as text.
std::string HiddenValue(std::string_view form, std::string_view name);

// One error as a line: "错误 N（来源）：描述" (without the number when it is not known, 0).
std::string ErrorLine(int number, const std::string& source, const std::string& description);

struct Answer {
  int status = 200;
  std::string contentType;
  std::string redirectUrl;
  std::string body;  // as UTF-8 text
  // The errors the command reported, in order (their numbers are not in the body).
  std::vector<CmsError> errors;
};

// The answer for reading, ending with a newline unless empty: a redirect as "→ address", an
// HTML answer's progress lines (addInfo) as lines, its error-back form and error lines as
// "错误 N（来源）：描述", setURL(...) as "→ address", alert(...) as its text, other scripts left
// out and other text as it is; XML and other text as it is; a binary answer by its size.
std::string ReadableAnswer(const Answer& answer);

}  // namespace tavro::cli
