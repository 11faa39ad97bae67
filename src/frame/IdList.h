#pragma once
// Identifier lists ("3,7,12") as the publishing commands and drivers pass them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/Store.h"

namespace tavro {

// What an empty entry ("3,,7", "3,7,") of a list from a request means.
enum class EmptyEntries { Fail, Skip };

// The ids of a list from a request, in order; blanks around an entry are ignored and an empty
// list gives none. An entry that is not a whole number of 32 bits fails with 13 (6 when it is
// too large; source: `source`), an empty entry too unless skipped.
std::vector<int32_t> ParseIdList(std::string_view list, std::string_view source,
                                 EmptyEntries empty = EmptyEntries::Fail);

// The ids of a stored list (an ancestor list, related articles): entries that are no whole
// number of 32 bits are left out.
std::vector<int32_t> ReadIdList(std::string_view list);

// The ids joined by ",".
std::string JoinIdList(const std::vector<int32_t>& ids);

// "?, ?, ?" with the ids bound, a few hundred at a time, for "column in (...)".
struct IdChunk {
  std::string placeholders;
  Params params;
};
std::vector<IdChunk> IdChunks(const std::vector<int32_t>& ids, size_t chunkSize = 500);

}  // namespace tavro
