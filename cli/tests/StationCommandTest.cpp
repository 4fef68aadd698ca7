// "kavractl station run" on a simulated bench of new probes, in process and
// in virtual time: the exit status, the lines per probe, the media file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/Kavractl.h"
#include "files/testing/TestFiles.h"
#include "production/SNDatabase.h"

namespace {

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

const char* kRecipe =
    "[probe]\nmodule_code = 3\nname = \"PICO64\"\n"
    "[[step]]\nkind = \"find\"\n[[step]]\nkind = \"serial_number\"\n[[step]]\nkind = \"record\"\n"
    "[[step]]\nkind = \"measure\"\nmedium = \"water\"\nmoisture = [80, 120]\n"
    "[[step]]\nkind = \"event_zero\"\n";

struct TRun {
  int status;
  std::string out, err;
};

TRun Kavractl(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  std::istringstream in;
  const int status = kavractl::RunKavractl(args, out, err, false, in);
  return {status, out.str(), err.str()};
}

TEST(KavractlStation, RunsTheRecipeOverTheBenchAndExitsZeroOnlyWhenAllPassed) {
  files::testing::TempDir dir;
  std::filesystem::create_directory(dir / "sn");
  Write(dir / "r.toml", kRecipe);
  Write(dir / "media.txt", "water\nwater\nwater\n");
  const std::string db = "folder:" + (dir / "sn");
  TRun r = Kavractl({"--port", "sim:50000;new=3:3:PICO64;seed=3", "--sn-db", db, "--station", "bench 1", "station",
                    "run", dir / "r.toml", "--count", "3", "--media-from", dir / "media.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("probe 1 serial 1000 PASS\nprobe 2 serial 1001 PASS\nprobe 3 serial 1002 PASS\n3 passed, 0 failed"),
            std::string::npos)
      << r.out;
  const std::string log = files::testing::ReadFile(dir / "station-EN.csv");
  const auto lines = files::testing::SplitCrLf(log);
  ASSERT_EQ(lines.size(), 4u) << log;
  EXPECT_EQ(lines[1].rfind("1,", 0), 0u);
  EXPECT_NE(lines[1].find(",bench 1,"), std::string::npos) << lines[1];

  // A bench that puts the second probe into air where the recipe asks for
  // water: that probe fails at the measurement, keeps its number, status 1.
  Write(dir / "media2.txt", "water\nair\n");
  r = Kavractl({"--port", "sim:50000;new=2:3:PICO64;seed=4", "--sn-db", db, "station", "run", dir / "r.toml",
                "--count", "2", "--media-from", dir / "media2.txt", "--log", dir / "second"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("probe 2 serial 1004 FAIL step 4 measure: aborted at step 4 (water not confirmed)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("gives air where the recipe asks for water"), std::string::npos) << r.err;
  auto store = OpenFolderSNDatabase(dir / "sn");
  const TSNContent content = store->Load();
  ASSERT_EQ(content.records.Count(), 5);
  EXPECT_EQ(content.records.m_User[4], "FAIL at step 4 measure");

  // A refused recipe is bad usage.
  Write(dir / "bad.toml", "[probe]\nmodule_code = 3\n[[step]]\nkind = \"solder\"\n");
  r = Kavractl({"--port", "sim:50000;new=1:3:PICO64", "--sn-db", db, "station", "run", dir / "bad.toml"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "station: recipe refused: " + (dir / "bad.toml") + ":4: unknown step \"solder\"\n");
}

}  // namespace
