// Checks of text files for tests: the settings a class is constructed with,
// and the standard header a file is written with.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "files/TxtFile.h"

namespace files::testing {

struct TxtFileSettings {
  std::unique_ptr<CTxtFile> file;  // freshly constructed
  const char* ext;
  int ask;
  int kind;
  int mode;
  const char* filter;
};

// Each file has the default extension, ask flag, dialog kind, open mode and
// filter of its row, and no path yet.
template <std::size_t N>
void ExpectConstructorSettings(const TxtFileSettings (&cases)[N]) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    EXPECT_EQ(c.file->DefaultExt(), c.ext);
    EXPECT_EQ(c.file->AskFlag(), c.ask);
    EXPECT_EQ(c.file->DialogKind(), c.kind);
    EXPECT_EQ(c.file->OpenMode(), c.mode);
    EXPECT_EQ(c.file->Filter(), c.filter);
    EXPECT_EQ(c.file->PathName(), "");
  }
}

// The first seven lines of a file (split at its line ends) are the standard
// header of the file at `path` written at `time` ("YYYY-MM-DD hh:mm:ss").
inline void ExpectStandardHeader(const std::vector<std::string>& lines, const std::string& path,
                                 const std::string& time) {
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "; " + path);
  EXPECT_EQ(lines[1], "; " + time);
  EXPECT_EQ(lines[2], "; Don't change the structure of the file.");
  EXPECT_EQ(lines[3], "; Comment may be added after ;");
  EXPECT_EQ(lines[4], "; Note1:                         ");
  EXPECT_EQ(lines[5], "; Note2:                         ");
  EXPECT_EQ(lines[6], "; Note3:                         ");
}

}  // namespace files::testing
