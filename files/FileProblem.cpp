/*
 * Builds the short reasons the file messages add behind a path. FileProblem looks at what stands
 * at the path with stat before falling back to the errno text. PathWithProblem joins the path and
 * that reason. FolderProblem words a failed create in a folder, and ReadableFile runs the same
 * checks before an open.
 */
#include "files/FileProblem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace files {

std::string FileProblem(const std::string& path, int err, uint64_t maxBytes) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder is reported as a folder.
  if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
    if (S_ISFIFO(st.st_mode)) return "is a FIFO (named pipe), not a file";
    if (S_ISSOCK(st.st_mode)) return "is a socket, not a file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a file";
    // The size is checked only when maxBytes is nonzero: with maxBytes 16, a 20-byte file gives
    // "is too large (20 bytes; at most 16 are read)".
    if (maxBytes > 0 && static_cast<uint64_t>(st.st_size) > maxBytes)
      return "is too large (" + std::to_string(st.st_size) + " bytes; at most " + std::to_string(maxBytes) +
             " are read)";
  }
  // A missing file gives "", since the message already says the file can not be opened.
  if (err == 0 || err == ENOENT) return {};
  return std::strerror(err);
}

std::string PathWithProblem(const std::string& path, int err, uint64_t maxBytes) {
  const std::string problem = FileProblem(path, err, maxBytes);
  return problem.empty() ? path : path + ": " + problem;
}

std::string FolderProblem(const std::string& folder, int err) {
  if (err == ENOENT) return "the folder " + folder + " does not exist";
  return "the folder " + folder + " takes no new file: " + std::strerror(err);
}

bool ReadableFile(const std::string& path, std::string& why, uint64_t maxBytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  why = FileProblem(path, 0, maxBytes);
  // Read access is tested only when no other problem was found.
  if (why.empty() && ::access(path.c_str(), R_OK) != 0) why = std::strerror(errno);
  return why.empty();
}

}  // namespace files
