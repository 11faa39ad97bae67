#pragma once
// Shared procedures of every page object: request readers, response writers, the error chain
// and small utilities. Readers and writers take the request or response explicitly; the error
// writers take the caught error record.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/Host.h"
#include "platform/CmsError.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"

namespace tavro {
class RecordSet;
}

namespace tavro::SystemCommon {

// ---- Request readers ----
// Text readers answer empty text when the field was not sent; a field sent several times reads
// as its values joined by ", ".
std::string GetQueryString(const Request& request, std::string_view name);
std::string GetForm(const Request& request, std::string_view name);
// Combined lookup: query string, then form, cookies and server variables.
std::string GetRequest(const Request& request, std::string_view name);

// Integer readers answer 0 when the field was not sent; a present field that is empty or not a
// number fails with 13 (source: the field name), one that does not fit 32 bits with 6.
// Fractions round to the nearest integer, halves to the even neighbour.
int32_t GetQueryInt(const Request& request, std::string_view name);
int32_t GetFormInt(const Request& request, std::string_view name);
int32_t GetRequestInt(const Request& request, std::string_view name);

// Trimmed and lower-cased: "", "0" and "false" are false, anything else true.
bool GetRequestBool(const Request& request, std::string_view name);

// The same text as GetForm / GetRequest, as an untyped value.
Variant GetFormValue(const Request& request, std::string_view name);
Variant GetRequestValue(const Request& request, std::string_view name);

// Converts field text to a 32-bit integer as the integer readers do (13 / 6 on failure).
int32_t TextToInt(std::string_view text, std::string_view fieldName);

// ---- Response writers ----
// Every writer writes at once and flushes.

// Writes text unchanged.
void WriteOut(Response& response, std::string_view text);
// Forces the content type to text/html (unless it already is, in any letter case), then writes
// <script language="javascript">text</script>.
void WriteScript(Response& response, std::string_view text);
// alert("text") with backslashes doubled and double quotes escaped.
void WriteAlert(Response& response, std::string_view text);
// One progress line: addInfo('text<br />'); backslashes doubled, line breaks removed, single
// quotes escaped, in that order; "</script" and "<!--" (which would end or change the script
// element) written as "<\/script" and "<\!--". `text` is markup: text from data goes in through
// InfoText.
void WriteInfo(Response& response, std::string_view text);
// The script WriteInfo writes inside its script element.
std::string InfoScript(std::string_view text);
// Text from data (names, paths, addresses, messages) as it goes into a progress line: "&", "<",
// ">" and both quotes as character references, so the page shows it as text.
std::string InfoText(std::string_view text);

// Extends the error as ChainError does (source: procedure + "-" + source; description:
// operation + "-" + description) without raising it.
void ExtendError(CmsError& error, std::string_view procedure, std::string_view operation);

// Extends the error, then writes the three error progress lines. The response is not ended.
void WriteErrorInfo(Response& response, CmsError& error, std::string_view procedure,
                    std::string_view operation);
// Extends the error, then answers with WriteErrorBack.
void ReportError(Response& response, CmsError& error, std::string_view procedure,
                 std::string_view operation);
// Writes the form that takes the error's description and source to /cms/other/errorBack.asp,
// submits it by script and ends the response.
void WriteErrorBack(Response& response, const CmsError& error);

// ---- Error chain ----
// Source becomes procedure + " - " + source; raised again.
[[noreturn]] void ChainSource(CmsError error, std::string_view procedure);
// Source becomes procedure + "-" + source, description operation + "-" + description; raised
// again.
[[noreturn]] void ChainError(CmsError error, std::string_view procedure,
                             std::string_view operation);

// ---- Command bodies ----
// Run a command body and catch everything it throws, so that a command is one call:
//   RunCommand(*Response_, "ActionChannel.Insert()", "新增频道", [&] { ... });
// Each answers true when the body finished without an error.

// Form commands: an error is answered with ReportError.
bool RunCommand(Response& response, std::string_view procedure, std::string_view operation,
                const std::function<void()>& body);
// Commands that report progress: an error is answered with WriteErrorInfo (response not ended).
bool RunProgressCommand(Response& response, std::string_view procedure, std::string_view operation,
                        const std::function<void()>& body);
// Commands that answer an error with WriteErrorBack directly, the record not extended (lists).
bool RunListCommand(Response& response, const std::function<void()>& body);

// ---- Utilities ----
// & < > ' " as entity references, ampersand first.
std::string EncodeXml(std::string_view text);
// n characters drawn uniformly from "0123456789abcdefghijklmnopqrstuvwxyz".
std::string RandomString(int n);
// Date and time as one run of digits: year, month, day and hour without leading zeros, then
// two-digit minutes and seconds; 2006-05-12 14:05:09 gives "2006512140509".
std::string TimeStamp();
std::string TimeStamp(const DateTime& when);
// The named field of the current record as text (null as empty), single quotes doubled.
std::string GetFieldText(const RecordSet& recordSet, std::string_view name);
// Deletes the file at the physical path when it exists.
void DeleteFileIfExists(const std::string& path);

}  // namespace tavro::SystemCommon
