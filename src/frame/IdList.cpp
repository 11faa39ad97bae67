#include "frame/IdList.h"

#include <cctype>
#include <charconv>
#include <limits>

#include "platform/Ascii.h"
#include "platform/CmsError.h"

namespace tavro {

namespace {

int32_t ParseId(std::string_view entry, std::string_view source) {
  const std::string_view text = Ascii::TrimBlanks(entry);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) Raise(ErrNo::TypeMismatch, std::string(source), "类型不匹配");
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      Raise(ErrNo::TypeMismatch, std::string(source), "类型不匹配");
    }
    value = value * 10 + (text[i] - '0');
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

std::vector<int32_t> ParseIdList(std::string_view list, std::string_view source,
                                 EmptyEntries empty) {
  std::vector<int32_t> ids;
  if (Ascii::TrimBlanks(list).empty()) return ids;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    const size_t end = comma == std::string_view::npos ? list.size() : comma;
    const std::string_view entry = list.substr(start, end - start);
    if (empty == EmptyEntries::Fail || !Ascii::TrimBlanks(entry).empty()) {
      ids.push_back(ParseId(entry, source));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return ids;
}

std::vector<int32_t> ReadIdList(std::string_view list) {
  std::vector<int32_t> ids;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    const std::string_view entry = Ascii::TrimBlanks(list.substr(start, comma - start));
    int32_t id = 0;
    auto [end, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), id);
    if (!entry.empty() && ec == std::errc() && end == entry.data() + entry.size()) {
      ids.push_back(id);
    }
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
