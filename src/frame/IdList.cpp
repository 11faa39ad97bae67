/*
 * Parses and joins the comma-separated id lists and cuts an id list into chunks of bound "?"
 * placeholders for "in (...)" clauses. ParseIdList splits on every comma and hands each entry to
 * ParseId, which trims it, reads an optional sign and digits, and raises TypeMismatch or Overflow
 * with the caller's source. JoinIdList writes ids back in the same form, and IdChunks keeps each
 * placeholder string aligned with its params.
 */
#include "frame/IdList.h"

#include <cctype>
#include <limits>

#include "platform/CmsError.h"

namespace tavro {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

int32_t ParseId(std::string_view entry, std::string_view source) {
  const std::string_view text = TrimBlanks(entry);
  size_t i = 0;
  bool negative = false;
  // A lone sign, such as "-" or "+", leaves no digits and fails just below.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) Raise(ErrNo::TypeMismatch, std::string(source), "类型不匹配");
  int64_t value = 0;
  // Inner blanks and any non-digit fail, so "1 2" and "0x10" are type mismatches.
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      Raise(ErrNo::TypeMismatch, std::string(source), "类型不匹配");
    }
    value = value * 10 + (text[i] - '0');
    // The limit is max+1 so that "-2147483648" survives the loop; "2147483648" passes here too but
    // is caught by the range check after the sign.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) {
      Raise(ErrNo::Overflow, std::string(source), "溢出");
    }
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    Raise(ErrNo::Overflow, std::string(source), "溢出");
  }
  return static_cast<int32_t>(value);
}

}  // namespace

std::vector<int32_t> ParseIdList(std::string_view list, std::string_view source) {
  std::vector<int32_t> ids;
  // A list of blanks gives no ids, but an empty entry inside a list ("3,,7" or "3,") still fails
  // in ParseId.
  if (TrimBlanks(list).empty()) return ids;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    const size_t end = comma == std::string_view::npos ? list.size() : comma;
    ids.push_back(ParseId(list.substr(start, end - start), source));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return ids;
}

std::string JoinIdList(const std::vector<int32_t>& ids) {
  std::string out;
  for (int32_t id : ids) {
    if (!out.empty()) out += ',';
    out += std::to_string(id);
  }
  return out;
}

std::vector<IdChunk> IdChunks(const std::vector<int32_t>& ids, size_t chunkSize) {
  std::vector<IdChunk> chunks;
  // Example: 1200 ids with chunkSize 500 give chunks of 500, 500 and 200 placeholders; no ids give
  // no chunks.
  for (size_t i = 0; i < ids.size(); i += chunkSize) {
    IdChunk chunk;
    for (size_t j = i; j < ids.size() && j < i + chunkSize; ++j) {
      if (j > i) chunk.placeholders += ", ";
      chunk.placeholders += '?';
      chunk.params.emplace_back(ids[j]);
    }
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

}  // namespace tavro
