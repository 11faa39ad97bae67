#pragma once
// Field conversions of the account and team commands: 16-bit account and team IDs, ID lists
// and the super-administrator flag.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/Variant.h"

namespace tavro::AdminFields {

// A 32-bit value read from a request as a 16-bit account or team ID; one that does not fit
// fails with 6 (source: the field name).
int16_t ShortId(int32_t value, std::string_view field);

// An identifier field of a command that refuses a missing identifier: empty text or text that
// is not a number reads as 0, so the command answers that the identifier is missing; a number
// that does not fit fails with 6 (source: the field name).
int32_t IdOrZero(std::string_view text, std::string_view field);
int16_t ShortIdOrZero(std::string_view text, std::string_view field);

// "3,7,12" as 16-bit IDs: an entry that is no whole number fails with 13, one that does not fit
// 16 bits with 6 (source: the field name).
std::vector<int16_t> ShortIdList(std::string_view list, std::string_view field);

// The IsAdmin form value as the stored flag: empty, 0, false, no and off give 0; true, yes, on
// and any other number give 1; anything else fails with 13 (source "IsAdmin").
int FlagOf(const Variant& value);

}  // namespace tavro::AdminFields
