/*
 * Reads request fields as text, integers or flags, writes script and error answers to the
 * response, and wraps command bodies so that a thrown error becomes an answer instead of escaping.
 * The integer readers go through ParseNumber and TextToInt, which raise 13 for text that is no
 * number and 6 for values beyond 32 bits. The three command runners differ only in how they answer
 * a caught error: the error-back form with an extended record, progress lines, or the error-back
 * form with the record as raised.
 */
#include "frame/SystemCommon.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>

#include "frame/ReportedErrors.h"
#include "platform/Ascii.h"
#include "platform/Files.h"
#include "store/Store.h"

namespace tavro::SystemCommon {

namespace {

// Searching resumes after the inserted text, so a replacement that contains the search text, such
// as "\" to "\\", is not scanned again.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

[[noreturn]] void TypeMismatch(std::string_view fieldName, std::string_view text) {
  Raise(ErrNo::TypeMismatch, std::string(fieldName), "类型不匹配: '" + std::string(text) + "'");
}

// Decimal number as people type it: blanks around, an optional sign, digits with an optional
// fraction, an optional exponent. Nothing when the text is no number.
std::optional<double> ParseNumber(std::string_view text) {
  // Accepts "12", " -3.5 ", ".5", "5." and "1e3"; rejects "", "+", ".", "1e", "0x10" and "12abc".
  text = Ascii::TrimBlanks(text);
  if (text.empty()) return std::nullopt;
  size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // digits counts integer and fraction digits together, so either side of the point may be empty.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // strtod needs a terminated string; the whole text is already known to be a number, so its end
  // pointer is not needed.
  std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

// ---- Request readers ----

std::string GetQueryString(const Request& request, std::string_view name) {
  return request.QueryString(name).value_or(std::string());
}

std::string GetForm(const Request& request, std::string_view name) {
  return request.Form(name).value_or(std::string());
}

std::string GetRequest(const Request& request, std::string_view name) {
  return request.Item(name).value_or(std::string());
}

int32_t TextToInt(std::string_view text, std::string_view fieldName) {
  std::optional<double> number = ParseNumber(text);
  if (!number || std::isnan(*number)) TypeMismatch(fieldName, text);
  // Round half to even (the default rounding mode of nearbyint).
  double rounded = std::nearbyint(*number);
  // The negated range test also catches infinities from huge input, so "1e400" raises 6. "2.5"
  // gives 2 and "3.5" gives 4, while "2147483647.6" rounds out of range.
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
    Raise(ErrNo::Overflow, std::string(fieldName), "溢出: '" + std::string(text) + "'");
  }
  return static_cast<int32_t>(rounded);
}

namespace {
int32_t ReadInt(const std::optional<std::string>& value, std::string_view name) {
  // Only an absent field answers 0; a field sent empty reaches TextToInt and raises 13.
  if (!value) return 0;
  return TextToInt(*value, name);
}
}  // namespace

int32_t GetQueryInt(const Request& request, std::string_view name) {
  return ReadInt(request.QueryString(name), name);
}

int32_t GetFormInt(const Request& request, std::string_view name) {
  return ReadInt(request.Form(name), name);
}

int32_t GetRequestInt(const Request& request, std::string_view name) {
  return ReadInt(request.Item(name), name);
}

bool GetRequestBool(const Request& request, std::string_view name) {
  // " FALSE " and "0" are false, while "no" and "off" are true.
  std::string text = Ascii::Lower(Ascii::TrimBlanks(GetRequest(request, name)));
  return !(text.empty() || text == "0" || text == "false");
}

Variant GetFormValue(const Request& request, std::string_view name) {
  return Variant(GetForm(request, name));
}

Variant GetRequestValue(const Request& request, std::string_view name) {
  return Variant(GetRequest(request, name));
}

// ---- Response writers ----

void WriteOut(Response& response, std::string_view text) {
  response.Write(text);
  response.Flush();
}

void WriteScript(Response& response, std::string_view text) {
  // Compared in lower case, so "TEXT/HTML" is left as it is.
  if (Ascii::Lower(response.ContentType()) != "text/html") response.SetContentType("text/html");
  std::string piece = "<script language=\"javascript\">";
  piece.append(text);
  piece += "</script>";
  response.Write(piece);
  response.Flush();
}

void WriteAlert(Response& response, std::string_view text) {
  std::string escaped(text);
  // Backslashes are doubled first, so the ones added before double quotes are not doubled again.
  ReplaceAll(escaped, "\\", "\\\\");
  ReplaceAll(escaped, "\"", "\\\"");
  WriteScript(response, "alert(\"" + escaped + "\");");
}

std::string InfoScript(std::string_view text) {
  std::string line(text);
  ReplaceAll(line, "\\", "\\\\");
  ReplaceAll(line, "\n", "");
  ReplaceAll(line, "\r", "");
  // Single quotes are escaped last for the same reason: "a'b" becomes a\'b, not a\\'b.
  ReplaceAll(line, "'", "\\'");
  // Inside the script element: "</script" would end it, "<!--" changes how it is read.
  std::string safe;
  safe.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    safe += line[i];
    // The backslash goes after the "<", giving "<\/script" and "<\!--"; the "script" test ignores
    // letter case.
    if (line[i] != '<' || i + 1 >= line.size()) continue;
    if (line[i + 1] == '!' && line.compare(i + 1, 3, "!--") == 0) {
      safe += '\\';
    } else if (line[i + 1] == '/' &&
               Ascii::StartsWithNoCase(std::string_view(line).substr(i + 2), "script")) {
      safe += '\\';
    }
  }
  return "addInfo('" + safe + "<br />');";
}

std::string InfoText(std::string_view text) { return EncodeXml(text); }

void WriteInfo(Response& response, std::string_view text) {
  WriteScript(response, InfoScript(text));
}

void ExtendError(CmsError& error, std::string_view procedure, std::string_view operation) {
  // Procedure "X.Y()", operation "save" and source "db" give source "X.Y()-db" and a description
  // of "save-" followed by the old description.
  error.SetSource(std::string(procedure) + "-" + error.Source());
  error.SetDescription(std::string(operation) + "-" + error.Description());
}

void WriteErrorInfo(Response& response, CmsError& error, std::string_view procedure,
                    std::string_view operation) {
  ExtendError(error, procedure, operation);
  ReportedErrors::Note(response, error);
  // The description and source are entity-encoded because progress lines are markup.
  WriteInfo(response, "<span class='font_error'>发生错误！</span>");
  WriteInfo(response, "<span class='font_error'>&nbsp;&nbsp;&nbsp;描述：" +
                          EncodeXml(error.Description()) + "</span>");
  WriteInfo(response, "<span class='font_error'>&nbsp;&nbsp;&nbsp;来源：" +
                          EncodeXml(error.Source()) + "</span>");
}

void ReportError(Response& response, CmsError& error, std::string_view procedure,
                 std::string_view operation) {
  ExtendError(error, procedure, operation);
  WriteErrorBack(response, error);
}

void WriteErrorBack(Response& response, const CmsError& error) {
  ReportedErrors::Note(response, error);
  // Both error texts are entity-encoded so they stay inside the value attributes.
  WriteOut(response,
           "<form id=\"ActionForm\" name=\"ActionForm\" method=\"get\" "
           "action=\"/cms/other/errorBack.asp\">"
           "<input type=\"hidden\" name=\"Description\" value=\"" +
               EncodeXml(error.Description()) +
               "\">"
               "<input type=\"hidden\" name=\"Source\" value=\"" +
               EncodeXml(error.Source()) +
               "\">"
               "<input type=\"hidden\" name=\"referrer\">"
               "</form>");
  // The browser fills the referrer field from document.referrer before it submits the form.
  WriteScript(response,
              "document.ActionForm.referrer.value=document.referrer;document.ActionForm.submit();");
  response.End();
}

// ---- Error chain ----

void ChainSource(CmsError error, std::string_view procedure) {
  // The record is taken by value, so the caller's copy keeps its old source.
  error.SetSource(std::string(procedure) + " - " + error.Source());
  throw error;
}

void ChainError(CmsError error, std::string_view procedure, std::string_view operation) {
  ExtendError(error, procedure, operation);
  throw error;
}

// ---- Command bodies ----

bool RunCommand(Response& response, std::string_view procedure, std::string_view operation,
                const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (...) {
    CmsError error = CurrentError();
    // Answers with the extended record and returns false, so the caller can tell the body stopped.
    ReportError(response, error, procedure, operation);
    return false;
  }
}

bool RunProgressCommand(Response& response, std::string_view procedure, std::string_view operation,
                        const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (...) {
    CmsError error = CurrentError();
    WriteErrorInfo(response, error, procedure, operation);
    return false;
  }
}

bool RunListCommand(Response& response, const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (...) {
    CmsError error = CurrentError();
    // Unlike RunCommand, the record is written back without the procedure or operation added.
    WriteErrorBack(response, error);
    return false;
  }
}

// ---- Utilities ----

std::string EncodeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // Works byte by byte, so UTF-8 and GB2312 multibyte text passes through unchanged, since none of
  // their bytes above 0x7F matches the five ASCII characters.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string RandomString(int n) {
  static constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
  // A fresh generator per call, seeded from the clock and the system's entropy source.
  std::random_device device;
  std::seed_seq seed{
      static_cast<unsigned>(device()), static_cast<unsigned>(device()),
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
  std::mt19937 generator(seed);
  // Indices 0..35, one per alphabet character; an n of 0 or less gives empty text.
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string out;
  for (int i = 0; i < n; ++i) out += kAlphabet[pick(generator)];
  return out;
}

std::string TimeStamp(const DateTime& when) {
  char buffer[64];
  // Uses %d for year, month, day and hour, and %02d for minutes and seconds.
  std::snprintf(buffer, sizeof buffer, "%d%d%d%d%02d%02d", when.year, when.month, when.day,
                when.hour, when.minute, when.second);
  return buffer;
}

std::string TimeStamp() { return TimeStamp(DateTime::Now()); }

std::string GetFieldText(const RecordSet& recordSet, std::string_view name) {
  std::string text = recordSet.Text(name);
  // O'Neil becomes O''Neil, the doubling used in single-quoted SQL literals.
  ReplaceAll(text, "'", "''");
  return text;
}

void DeleteFileIfExists(const std::string& path) {
  // A missing file is not an error; nothing is deleted.
  if (Files::FileExists(path)) Files::DeleteFile(path);
}

}  // namespace tavro::SystemCommon
