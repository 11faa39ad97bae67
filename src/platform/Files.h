#pragma once
// File operations on physical paths. Failures become CmsError with the system's message and the
// path in the description (number 53 file not found, 76 path not found, 75 access error,
// 58 file already exists). Copy and move need the destination's folder to exist (else 76);
// only the writers create missing folders.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::Files {

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
// Creates the folder and every missing parent.
void CreateFolders(const std::string& path);
std::string ReadBytes(const std::string& path);
// Creates parent folders; the file is replaced whole (written aside, then renamed).
void WriteBytes(const std::string& path, std::string_view bytes);
// Makes the file `path` whole or not at all: `write` fills a new empty file beside it (named as
// IsWriteTemp recognises, created with `mode`), which then takes the name `path`, never over
// an existing file (58). When `write` or anything after it fails, the temporary file is removed
// and the error passed on; a killed process leaves only a temporary file.
void CreateWhole(const std::string& path, const std::function<void(const std::string& temp)>& write,
                 unsigned mode = 0666);
// Is `name` a file WriteBytes writes aside before it renames it ("a.html.~1234_5.tmp")? `pid`
// gets the writer's process id.
bool IsWriteTemp(std::string_view name, int64_t* pid = nullptr);
// Deletes from `folder` the files WriteBytes left aside (a killed writer): those of processes
// that are gone and those older than `maxAgeSeconds`; no other file. Answers how many went.
size_t RemoveStaleTemps(const std::string& folder, int64_t maxAgeSeconds = 600);
// True when the plain file at path (no link, no second name) holds exactly `bytes`; its time is
// then set to now, as writing it again would. Reading a file costs the file system far less
// than writing it anew.
bool TouchIfSame(const std::string& path, std::string_view bytes);
// Whole text file in code page `codePage`, converted to/from UTF-8. A file that starts with the
// UTF-8 byte-order mark is read as UTF-8 whatever the code page; no mark is written.
std::string ReadText(const std::string& path, std::string_view codePage);
void WriteText(const std::string& path, std::string_view utf8, std::string_view codePage);
// 58 when `to` exists and overwrite is false.
void CopyFile(const std::string& from, const std::string& to, bool overwrite = true);
void MoveFile(const std::string& from, const std::string& to);  // 58 when `to` exists
// Copies the tree into `to` (made when missing, merged and overwritten when present).
void CopyFolder(const std::string& from, const std::string& to);
void MoveFolder(const std::string& from, const std::string& to);  // 58 when `to` exists
void DeleteFile(const std::string& path);                         // fails when missing
void DeleteFolder(const std::string& path);                       // recursive; fails when missing
std::vector<std::string> ListFiles(const std::string& folder);    // names only, sorted
std::vector<std::string> ListFolders(const std::string& folder);  // names only, sorted
int64_t FileSize(const std::string& path);
int64_t ModifiedTime(const std::string& path);  // nanoseconds since the epoch
// Joins with "/" and collapses "." and ".." lexically; "\\" counts as "/", and b is taken
// relative to a even when it starts with a slash. Join("/site", "/html/../a.htm") is
// "/site/a.htm"; no trailing slash except for "/" itself.
std::string Join(std::string_view a, std::string_view b);

}  // namespace tavro::Files
