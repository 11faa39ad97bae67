#pragma once
// Identifier lists ("3,7,12") as the publishing commands and drivers pass them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/Store.h"

namespace tavro {

// The ids of a list in order; blanks around an entry are ignored and an empty list gives none.
// An entry that is not a whole number of 32 bits fails with 13 (source: `source`).
std::vector<int32_t> ParseIdList(std::string_view list, std::string_view source);

// The ids joined by ",".
std::string JoinIdList(const std::vector<int32_t>& ids);

// "?, ?, ?" with the ids bound, a few hundred at a time, for "column in (...)".
struct IdChunk {
  std::string placeholders;
  Params params;
};
std::vector<IdChunk> IdChunks(const std::vector<int32_t>& ids, size_t chunkSize = 500);

}  // namespace tavro
