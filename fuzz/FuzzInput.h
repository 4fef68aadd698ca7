// Helpers of the fuzz targets: the file a file-reader target reads, and the
// check of an invariant.
//
// The input file is <folder>/kavra-fuzz-<tag>-<pid>/<name>, rewritten with
// each input; the file and its folder go when the process ends. The folder is
// /dev/shm where there is one (targets that save and read again do not wait
// for a disk), else the system's temporary folder.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

// Stops the run (a crash to libFuzzer, a failure to the replay) when an
// invariant does not hold.
inline void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

class InputFile {
 public:
  InputFile(const std::string& tag, const std::string& name)
      : folder_((Base() / ("kavra-fuzz-" + tag + "-" + std::to_string(getpid()))).string()),
        path_(folder_ + "/" + name) {
    mkdir(folder_.c_str(), 0700);
  }
  ~InputFile() { std::filesystem::remove_all(folder_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Folder() const { return folder_; }
  const std::string& Path() const { return path_; }
  // Another file in the same folder.
  std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }

  // Replaces the file's content with the input.
  void Write(const uint8_t* data, size_t size) const { WriteAt(path_, data, size); }
  static void WriteAt(const std::string& path, const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      if (size) std::fwrite(data, 1, size, f);
      std::fclose(f);
    }
  }

 private:
  static std::filesystem::path Base() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return std::filesystem::temp_directory_path();
  }

  std::string folder_;
  std::string path_;
};

}  // namespace fuzz
