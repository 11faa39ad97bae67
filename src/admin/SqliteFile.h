#pragma once
// Whole-file operations on the embedded database with the engine's own calls: checking a copy
// and restoring a copy into the live database through the online backup interface, so that the
// connections already open see the restored data.

#include <string>

namespace tavro::SqliteFile {

// Empty when the file opens as a database of the engine, passes its quick check and holds every
// table of the system's schema; otherwise why not (for messages).
std::string Unusable(const std::string& path);

// Copies every page of the database at `from` into the live database at `to`, waiting for
// writers of the live database to finish (up to some seconds). Fails with the engine's error.
void RestoreInto(const std::string& to, const std::string& from);

}  // namespace tavro::SqliteFile
