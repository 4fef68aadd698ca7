// The file a file-reader fuzz target reads: <temp folder>/kavra-fuzz-<tag>-<pid>/<name>,
// rewritten with each input; the file and its folder go when the process ends.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fuzz {

class InputFile {
 public:
  InputFile(const std::string& tag, const std::string& name)
      : folder_((std::filesystem::temp_directory_path() / ("kavra-fuzz-" + tag + "-" + std::to_string(getpid())))
                    .string()),
        path_(folder_ + "/" + name) {
    mkdir(folder_.c_str(), 0700);
  }
  ~InputFile() {
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Folder() const { return folder_; }
  const std::string& Path() const { return path_; }

  // Replaces the file's content with the input.
  void Write(const uint8_t* data, size_t size) const {
    if (FILE* f = std::fopen(path_.c_str(), "wb")) {
      std::fwrite(data, 1, size, f);
      std::fclose(f);
    }
  }

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace fuzz
