// Why a file cannot be opened or read, in the words the file messages add
// behind its path: what stands at the path when it is no file ("is a folder",
// "is a FIFO (named pipe), not a file"), a file larger than a reader takes,
// or the system's reason for a failed open ("Permission denied").
#pragma once

#include <cstdint>
#include <string>

namespace files {

// The reason for path as it is now, with err the errno of the failed open or
// read (0 when the open itself succeeded) and maxBytes the most a reader
// takes (0: no limit). "" when nothing is known beyond a missing file
// (ENOENT, which the messages already say by "can not open").
std::string FileProblem(const std::string& path, int err, uint64_t maxBytes = 0);

// "path: reason", or the path alone when the reason is "".
std::string PathWithProblem(const std::string& path, int err, uint64_t maxBytes = 0);

// Why no new file can be made in folder, from the errno of the failed
// create: "the folder F does not exist", or "the folder F takes no new file:
// <the system's reason>".
std::string FolderProblem(const std::string& folder, int err);

// The most a small text file of settings (a recipe, a parameter list, a list
// of media) may hold.
inline constexpr uint64_t kMaxSettingsBytes = 16u * 1024 * 1024;

// Whether path is a file that can be read whole, before it is opened (a FIFO
// would block the reader, a folder reads as empty): false with the reason in
// why when it is missing, no regular file, larger than maxBytes (0: any size)
// or not readable.
bool ReadableFile(const std::string& path, std::string& why, uint64_t maxBytes = kMaxSettingsBytes);

}  // namespace files
