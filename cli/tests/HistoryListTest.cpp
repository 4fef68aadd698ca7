// "kavractl history" without a serial number: the runs of a store listed
// newest first through the filters the command line gives.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/Kavractl.h"
#include "files/testing/TestFiles.h"
#include "production/ProbeHistory.h"

namespace {

using history::ERunResult;

// Each run starts a whole number of hours after this instant, so the time filters below fall
// exactly on run starts.
constexpr int64_t kDay = 1780012800;  // 2026-05-29T00:00:00Z

// The serial numbers of the lines kavractl prints, in their order.
std::vector<uint32_t> ListedSerials(const std::string& out) {
  std::vector<uint32_t> serials;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string time;
    uint32_t sn = 0;
    // A line that does not begin with a time word and then a number adds nothing, so only listed
    // runs are counted, in printed order.
    if (words >> time >> sn) serials.push_back(sn);
  }
  return serials;
}

TEST(HistoryList, EachFilterOfTheCommandLineNarrowsTheRuns) {
  files::testing::TempDir dir;
  const std::string db = "folder:" + dir.Path().string();
  auto store = history::OpenFolderProbeHistory(dir.Path().string());
  // 5001..5006 an hour apart from 08:00; bench 2 runs 5002 and 5005; 5003
  // failed, 5006 was cancelled.
  for (uint32_t i = 0; i < 6; ++i) {
    history::THistoryRun r;
    r.serialNo = 5001 + i;
    // i % 3 == 1 holds for i = 1 and 4, which puts 5002 and 5005 on bench 2.
    r.station = i % 3 == 1 ? "bench 2" : "bench 1";
    // Run i starts at (8 + i):00, so 5003 starts at 10:00: --since 10:00 keeps it and --until
    // 10:00 leaves it out.
    r.start = kDay + (8 + i) * 3600;
    r.end = r.start + 90;
    // i == 2 is serial 5003 and i == 5 is serial 5006.
    r.result = i == 2 ? ERunResult::Fail : i == 5 ? ERunResult::Cancelled : ERunResult::Pass;
    ASSERT_TRUE(store->WriteRun(r)) << store->Error();
  }
  // Serials are expected newest first, and an empty list means no run matches.
  struct Case {
    std::vector<std::string> filter;
    std::vector<uint32_t> serials;
  } cases[] = {
      {{}, {5006, 5005, 5004, 5003, 5002, 5001}},
      {{"--station", "bench 2"}, {5005, 5002}},
      {{"--result", "FAIL"}, {5003}},
      {{"--result", "CANCELLED"}, {5006}},
      {{"--since", "2026-05-29T10:00:00Z"}, {5006, 5005, 5004, 5003}},
      {{"--until", "2026-05-29T10:00:00Z"}, {5002, 5001}},
      {{"--since", "2026-05-30"}, {}},
      {{"--limit", "2"}, {5006, 5005}},
      {{"--station", "bench 1", "--result", "PASS", "--since", "2026-05-29T09:00:00Z", "--limit", "1"}, {5004}},
  };
  for (const Case& c : cases) {
    // No --port is given, because listing a store opens no port.
    std::vector<std::string> args = {"--sn-db", db, "history"};
    args.insert(args.end(), c.filter.begin(), c.filter.end());
    std::ostringstream out, err;
    std::istringstream in;
    const int status = kavractl::RunKavractl(args, out, err, false, in);
    std::string filter;
    // The joined filter only labels the failure messages.
    for (const std::string& a : c.filter) filter += " " + a;
    EXPECT_EQ(status, 0) << filter << "\n" << err.str();
    EXPECT_EQ(ListedSerials(out.str()), c.serials) << "history" << filter << "\n" << out.str();
  }
}

}  // namespace
