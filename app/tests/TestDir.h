// A fresh folder per test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace apptest {

namespace fs = std::filesystem;

// Each test gets its own folder in the temp directory, named from the process id, suite and test
// name, so parallel runs never share files.
struct TestDir {
  fs::path path;
  TestDir() {
    // Needs a running test: construct it inside a test body or fixture.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = fs::temp_directory_path() /
           ("kavra-app-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    // Clears leftovers from an earlier run with the same name first.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TestDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string Folder() const { return path.string() + "/"; }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline std::vector<uint8_t> ReadBytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened gives an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& p, const std::vector<uint8_t>& b) {
  // Truncates the file; a failed write is not reported.
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace apptest
