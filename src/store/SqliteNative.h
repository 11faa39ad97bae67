#pragma once
// Calls on the file database's own handles (sqlite3*, sqlite3_stmt* passed as void*), kept in
// a file of their own so the engine's header is not mixed with the access library's copy of it.

#include <cstdint>
#include <string>

#include "platform/Variant.h"

namespace tavro::SqliteNative {

// Write-ahead log, a busy timeout, foreign keys off, and the functions older SQL needs:
// datediff(unit, a, b). Raises CmsError with the engine's code on failure.
void Configure(void* db);

// Library settings made once, before the first connection: no global memory statistics, whose
// lock every allocation of every connection would otherwise take.
void BeforeFirstOpen();

int64_t LastInsertRowid(void* db);

int ColumnCount(void* stmt);
std::string ColumnName(void* stmt, int column);
// The current row's value: integers, reals and text as they are stored, null as null, and
// text of a column declared as a date or time as a DateTime (text that is no date stays text).
Variant ColumnValue(void* stmt, int column);
// Ends a statement that was not read to its end, so it holds no read lock.
void Reset(void* stmt);

}  // namespace tavro::SqliteNative
