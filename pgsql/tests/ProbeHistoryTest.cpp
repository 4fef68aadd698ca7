// The probe history on both stores (a folder, a server of the test's own):
// runs and events read back as written, lists filtered and ordered; what the
// folder does with a cut append; the server's migration keeping the serial
// numbers; the texts (SHA-256, JSON, UTC).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/testing/TestFiles.h"
#include "pgsql/PgProbeHistory.h"
#include "pgsql/PgSNDatabase.h"
#include "pgsql/testing/PgServer.h"

namespace {

using namespace history;
using pgsql::testing::PgServer;

constexpr int64_t kDay = 1780000000;  // 2026-05-28T20:26:40Z

// Fills nearly every field with contents that are hard to keep exactly: text with quotes, a
// backslash, a tab, a newline and non-ASCII letters, 128 curve points, 60 readings, doubles that
// need full precision, and a binary image. A read-back that equals the run therefore tests
// escaping and number formatting on both stores.
THistoryRun MakeRun(uint32_t sn, int64_t start, const std::string& station, ERunResult result) {
  THistoryRun r;
  r.serialNo = sn;
  r.moduleCode = 3;
  r.moduleType = "PICO64";
  r.fwVersion = "2.300000";
  r.hwVersion = "1.10";
  r.station = station;
  r.host = "bench-7";
  r.user = "Jürgen";
  r.label = "L-" + std::to_string(sn);
  r.recipePath = "/srv/recipes/pico64.toml";
  r.recipeText = "[probe]\nmodule_code = 3\n# \"quoted\" \\ back\n";
  r.start = start;
  r.end = start + 95;
  r.result = result;
  r.steps = {{"find", "find", "PASS", "\"PICO64\" code 3", "code 3 FW any", ""},
             {"tdr_scan", "tdr_scan", "PASS", "level 88, time 2412 ps", "level [80, 95]", ""}};
  // Only a failed or cancelled run gets the third step. failedStep 3 names that step, and its
  // reason is the run's own reason, so the two must read back alike.
  if (result != ERunResult::Pass) {
    r.failedStep = 3;
    r.failedName = "self_test";
    r.reason = "self test 2 (Ramp) FAIL:\tprobe status 4\nsecond line";
    r.steps.push_back({"self_test", "self_test", result == ERunResult::Fail ? "FAIL" : "CANCELLED", "FAIL",
                       "PASS, voltage [10, 30]", r.reason});
  }
  r.hasCurve = true;
  // Each point is level, time, gradient, in the order the TOML columns levels, times and gradients
  // show further down. For i = 20 that is level 20, time 1340, gradient -60; the first eleven
  // points have gradient 0.
  for (int i = 0; i < 128; ++i) r.curve.points.push_back({i, 1000 + 17 * i, i > 10 ? -3 * i : 0});
  r.curve.measTime = 2012;
  r.curve.measLevel = 60;
  r.curve.reflectTime = 2412;
  r.curve.reflectLevel = 88;
  r.curve.stepDown = 28;
  // Seventeen significant digits: a store that writes fewer digits reads back a different double,
  // and the equality check fails.
  r.curve.moisture = 12.345678901234567;
  r.balancing = {{"air", 60.0, 61.25}, {"water", 1500.0, 1487.125}};
  // Neither -1/3 nor 1.0000001 has a short exact decimal form, so both must be written with enough
  // digits to round-trip.
  r.coefficients = {-1.0 / 3.0, 1.0000001, 0, 0, 0, 0};
  r.selfTests = {{1, "Power", true, 24.125, ""}, {2, "Ramp", false, 23.875, "probe status 4"}};
  // The fields are step, number, moisture, temperature and ec, as in the TOML [readings] columns.
  // A value such as 0.1 * 3 is not 0.3 exactly, which tests that the stored numbers round-trip.
  for (int i = 1; i <= 60; ++i) r.readings.push_back({4, i, 0.1 * i, 21.5 + 0.01 * i, 0.003 * i});
  r.imageFile = "/srv/recipes/golden.epr";
  // The explicit length of 10 keeps the leading NUL byte; constructing from the literal alone
  // would stop there. The bytes are not UTF-8, so the image must be kept as bytes and not as text.
  r.image = std::string("\x00\x01\xff\x80 image", 10);
  return r;
}

// A failed event gets the reason "no answer". The second change has an after value holding quotes
// and a comma, which both stores must escape and read back unchanged.
THistoryEvent Event(uint32_t sn, int64_t time, bool ok) {
  return {sn, time, "anna", "office-2", "kavratool", "Change Serial Number", ok, ok ? "" : "no answer",
          {{"SerialNo", "0", std::to_string(sn)}, {"ApplPara.Offset", "1.5", "\"2,5\""}}};
}

// What a store returns: the SHA-256 filled in as it keeps the texts once.
THistoryRun Kept(THistoryRun r) {
  // MakeRun leaves both SHA-256 fields empty, so the tests compare what they read against
  // Kept(run) rather than against the run as written.
  r.recipeSha256 = Sha256Hex(r.recipeText);
  r.imageSha256 = Sha256Hex(r.image);
  return r;
}

// Each TEST_P runs once on a folder and once on a database of the shared server, so both stores
// must agree on every expectation.
class ProbeHistoryStores : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The "folder:" prefix makes OpenProbeHistoryAt pick the folder store. The server case gets a
    // new database for each test, so no runs of another test show up in the lists.
    if (std::string(GetParam()) == "folder") {
      location = "folder:" + dir.Path().string();
    } else {
      ASSERT_TRUE(server.Running()) << server.Error();
      location = server.NewDatabase();
      ASSERT_FALSE(location.empty()) << server.Error();
    }
    store = pgsql::OpenProbeHistoryAt(location, 20);
  }
  // The folder is made in either case, because members are set up before SetUp chooses a store.
  files::testing::TempDir dir{"kavra-history"};
  PgServer& server = PgServer::Shared();
  std::string location;
  std::unique_ptr<IProbeHistory> store;
};

TEST_P(ProbeHistoryStores, RunsAndEventsReadBackAsWrittenInTimeOrder) {
  // A station name with a slash, an umlaut and a tab tests how the folder store names and escapes
  // what it writes.
  const THistoryRun later = MakeRun(1001, kDay + 3600, "Linie 3/ä\tb", ERunResult::Fail);
  THistoryRun earlier0 = MakeRun(1001, kDay, "line-1", ERunResult::Pass);
  earlier0.recipeText += "# another recipe\n";
  // Without a curve and with a second recipe text, this run makes the store keep two different
  // recipe texts and an empty curve.
  earlier0.hasCurve = false;
  earlier0.curve = {};
  const THistoryRun earlier = earlier0;
  const THistoryRun other = MakeRun(1002, kDay + 60, "line-1", ERunResult::Cancelled);
  // Two runs of one station in one second keep apart.
  const THistoryRun twin = MakeRun(1001, kDay + 3600, "Linie 3/ä\tb", ERunResult::Pass);
  // The runs are written out of time order, so a read-back sorted by start shows that the store
  // orders them itself.
  for (const THistoryRun* r : {&later, &earlier, &other, &twin}) ASSERT_TRUE(store->WriteRun(*r)) << store->Error();
  // The later event is appended first, for the same reason.
  const THistoryEvent e2 = Event(1001, kDay + 7200, false), e1 = Event(1001, kDay + 100, true);
  ASSERT_TRUE(store->AppendEvent(e2)) << store->Error();
  ASSERT_TRUE(store->AppendEvent(e1)) << store->Error();

  TProbeHistory h;
  ASSERT_TRUE(store->ProbeHistory(1001, h)) << store->Error();
  ASSERT_EQ(h.runs.size(), 3u);
  // The earliest start, kDay, comes first in either store.
  EXPECT_EQ(h.runs[0], Kept(earlier));
  // The two of one second in the order written, whichever store.
  const bool laterFirst = h.runs[1] == Kept(later);
  EXPECT_EQ(h.runs[laterFirst ? 1 : 2], Kept(later));
  EXPECT_EQ(h.runs[laterFirst ? 2 : 1], Kept(twin));
  // Events come back in time order, not in the order they were appended.
  EXPECT_EQ(h.events, (std::vector<THistoryEvent>{e1, e2}));

  ASSERT_TRUE(store->ProbeHistory(1002, h)) << store->Error();
  ASSERT_EQ(h.runs.size(), 1u);
  EXPECT_EQ(h.runs[0], Kept(other));
  EXPECT_TRUE(h.events.empty());
  // An unknown serial number is not an error: the call succeeds with both lists empty.
  ASSERT_TRUE(store->ProbeHistory(4242, h)) << store->Error();
  EXPECT_TRUE(h.runs.empty() && h.events.empty());
}

// Serials 2000 to 2011 start 600 s apart. i % 3 == 0 puts 2000, 2003, 2006 and 2009 on line-2, and
// i % 4 == 1 makes 2001, 2005 and 2009 fail.
TEST_P(ProbeHistoryStores, RunsAreListedNewestFirstThroughTheFilter) {
  std::vector<THistoryRun> runs;
  for (int i = 0; i < 12; ++i)
    runs.push_back(MakeRun(2000 + i, kDay + 600 * i, i % 3 == 0 ? "line-2" : "line-1",
                       i % 4 == 1 ? ERunResult::Fail : ERunResult::Pass));
  for (const THistoryRun& r : runs) ASSERT_TRUE(store->WriteRun(r)) << store->Error();
  struct Case {
    THistoryFilter filter;
    std::vector<uint32_t> serials;
  };
  // The filter values are station, since, an end bound, result and a limit. Case four: line-1 with
  // since kDay+600 and end kDay+3000 keeps 2001, 2002 and 2004; 2003 is on line-2, and 2005 starts
  // exactly at the end, which is excluded. Case five keeps the newest two passes from 2003 on:
  // 2011 and 2010.
  const Case cases[] = {
      {{}, {2011, 2010, 2009, 2008, 2007, 2006, 2005, 2004, 2003, 2002, 2001, 2000}},
      {{"line-2", 0, 0, std::nullopt, 0}, {2009, 2006, 2003, 2000}},
      {{"", 0, 0, ERunResult::Fail, 0}, {2009, 2005, 2001}},
      {{"line-1", kDay + 600, kDay + 600 * 5, std::nullopt, 0}, {2004, 2002, 2001}},
      {{"", kDay + 600 * 3, 0, ERunResult::Pass, 2}, {2011, 2010}},
      {{"line-3", 0, 0, std::nullopt, 0}, {}},
  };
  for (const Case& c : cases) {
    std::vector<THistoryRunSummary> got;
    ASSERT_TRUE(store->Runs(c.filter, got)) << store->Error();
    std::vector<uint32_t> serials;
    for (const THistoryRunSummary& s : got) serials.push_back(s.serialNo);
    EXPECT_EQ(serials, c.serials) << "station " << c.filter.station << " since " << c.filter.since;
  }
  // A summary is the run's own, field for field.
  std::vector<THistoryRunSummary> one;
  // The newest failing run is 2009, which is runs[9].
  ASSERT_TRUE(store->Runs({"", 0, 0, ERunResult::Fail, 1}, one));
  ASSERT_EQ(one.size(), 1u);
  // The cast compares only the summary part of the kept run, so every summary field must match the
  // full run.
  EXPECT_EQ(one[0], static_cast<const THistoryRunSummary&>(Kept(runs[9])));
}

TEST_P(ProbeHistoryStores, TextThatIsNoUtf8IsKeptWithReplacementCharacters) {
  THistoryRun r = MakeRun(3000, kDay, "line-1", ERunResult::Pass);
  // A lone byte and a lead byte with nothing after it each become one replacement character.
  r.label = "Sonde \xE4 \xC3";
  // A NUL inside the text is valid UTF-8 and must survive unchanged, on the server store as well.
  r.steps[0].value = std::string("a\x00z", 3);
  ASSERT_TRUE(store->WriteRun(r)) << store->Error();
  TProbeHistory h;
  ASSERT_TRUE(store->ProbeHistory(3000, h)) << store->Error();
  ASSERT_EQ(h.runs.size(), 1u);
  EXPECT_EQ(h.runs[0].label, "Sonde \xEF\xBF\xBD \xEF\xBF\xBD");
  EXPECT_EQ(h.runs[0].steps[0].value, std::string("a\x00z", 3));
}

// A recipe text that does not have the SHA-256 given with it is refused, on
// either store: the text kept under a SHA-256 is always the one that has it,
// and the run of the right text reads back with it.
TEST_P(ProbeHistoryStores, ARecipeWithoutTheSha256GivenWithItIsRefused) {
  const THistoryRun good = MakeRun(4000, kDay, "line-1", ERunResult::Pass);
  // It is given the SHA-256 of good's recipe over a different text, so its write must be refused.
  THistoryRun other = MakeRun(4001, kDay - 60, "line-1", ERunResult::Pass);
  other.recipeText = "[probe]\nmodule_code = 9\n";
  other.recipeSha256 = Sha256Hex(good.recipeText);
  EXPECT_FALSE(store->WriteRun(other));
  EXPECT_NE(store->Error().find("does not have the SHA-256 " + other.recipeSha256), std::string::npos)
      << store->Error();
  ASSERT_TRUE(store->WriteRun(good)) << store->Error();
  TProbeHistory h;
  ASSERT_TRUE(store->ProbeHistory(4000, h)) << store->Error();
  ASSERT_EQ(h.runs.size(), 1u);
  EXPECT_EQ(h.runs[0].recipeText, good.recipeText);
  ASSERT_TRUE(store->ProbeHistory(4001, h)) << store->Error();
  // The refused write left no part of run 4001 behind.
  EXPECT_TRUE(h.runs.empty());
}

// The name generator makes the test names end in folder and server.
INSTANTIATE_TEST_SUITE_P(, ProbeHistoryStores, ::testing::Values("folder", "server"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

TEST(ProbeHistoryFolder, ACutAppendCostsOnlyItsOwnEventAndRun) {
  files::testing::TempDir dir{"kavra-history"};
  auto store = history::OpenFolderProbeHistory(dir.Path().string());
  ASSERT_TRUE(store->WriteRun(MakeRun(1001, kDay, "line-1", ERunResult::Pass))) << store->Error();
  ASSERT_TRUE(store->AppendEvent(Event(1001, kDay + 1, true))) << store->Error();
  // A program killed while appending: half an event, half an index line.
  {
    // The test appends straight to the store's own files, as a process killed in the middle of a
    // write would leave them.
    std::ofstream events(dir / "History/1001/events.toml", std::ios::app);
    // There is no newline after the cut event, so the store's next append must not run on from it.
    events << "[[event]]\nserial_no = 1001\ntime = 2026-05";
    std::ofstream index(dir / "History/index.tsv", std::ios::app);
    // Likewise the index line is left without its newline, before WriteRun adds its own line.
    index << "1780000500\t1780000600\t1001\tPASS";
  }
  ASSERT_TRUE(store->AppendEvent(Event(1001, kDay + 2, false))) << store->Error();
  ASSERT_TRUE(store->WriteRun(MakeRun(1001, kDay + 5, "line-1", ERunResult::Fail))) << store->Error();
  TProbeHistory h;
  ASSERT_TRUE(store->ProbeHistory(1001, h)) << store->Error();
  EXPECT_EQ(h.events, (std::vector<THistoryEvent>{Event(1001, kDay + 1, true), Event(1001, kDay + 2, false)}));
  EXPECT_NE(store->Warning().find("events.toml: the event at line 11 is skipped"), std::string::npos)
      << store->Warning();
  std::vector<THistoryRunSummary> runs;
  ASSERT_TRUE(store->Runs({}, runs)) << store->Error();
  // Both complete runs are listed newest first: the Fail at kDay+5, then the Pass at kDay. The
  // half index line is not counted.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].result, ERunResult::Fail);
  EXPECT_EQ(runs[1].result, ERunResult::Pass);
  // The recipe's text is kept once for both runs.
  size_t recipes = 0;
  // The two runs share one recipe text, which is kept once.
  for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(dir / "History/recipes")) ++recipes;
  EXPECT_EQ(recipes, 1u);
}

TEST(ProbeHistoryServer, TheMigrationKeepsEverySerialNumberAndNote) {
  PgServer& server = PgServer::Shared();
  ASSERT_TRUE(server.Running()) << server.Error();
  const std::string conninfo = server.NewDatabase();
  std::string error, out;
  // The database is first set up at schema version 2, and the rows are written as such a database
  // holds them.
  ASSERT_TRUE(pgsql::MigrateSchema(conninfo, 2, error)) << error;
  ASSERT_TRUE(server.Sql(conninfo,
                         "INSERT INTO kavra_sn_record (serial_no, pos, state, module_type) VALUES"
                         " (1200, 0, 'recorded', 'PICO64'), (1201, 1, 'recorded', 'PICO64'),"
                         " (1202, NULL, 'noted', ''), (1203, NULL, 'lost', '')",
                         out))
      << server.Error();
  // Opening the history store brings the schema up to kSchemaVersion; the version check after
  // WriteRun shows that.
  auto store = pgsql::OpenPgProbeHistory(conninfo, 20);
  ASSERT_TRUE(store->WriteRun(MakeRun(1201, kDay, "line-1", ERunResult::Pass))) << store->Error();
  ASSERT_TRUE(server.Sql(conninfo, "SELECT version FROM kavra_schema", out));
  EXPECT_EQ(out, std::to_string(pgsql::kSchemaVersion) + "\n");
  ASSERT_TRUE(server.Sql(conninfo, "SELECT serial_no || ' ' || state FROM kavra_sn_record ORDER BY serial_no", out));
  EXPECT_EQ(out, "1200 recorded\n1201 recorded\n1202 noted\n1203 lost\n");
  const TSNContent content = pgsql::OpenPgSNDatabase(conninfo)->Load();
  // Only recorded serial numbers are loaded as records, and only the noted one is left to report;
  // 1203, which is lost, appears in neither list.
  EXPECT_EQ(content.records.m_SerialNo, (std::vector<uint32_t>{1200, 1201}));
  EXPECT_EQ(content.noted, std::vector<uint32_t>{1202});
  // The indices the lists use are there by their names.
  ASSERT_TRUE(server.Sql(conninfo,
                         "SELECT indexname FROM pg_indexes WHERE tablename = 'kavra_history_run' AND indexname <>"
                         " 'kavra_history_run_pkey' ORDER BY 1",
                         out));
  EXPECT_EQ(out, "kavra_history_run_probe\nkavra_history_run_since\nkavra_history_run_station\n");
}

TEST(ProbeHistoryText, ShaJsonAndTimesHoldTheirStandards) {
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes test the hashing of input that spans very many blocks.
  EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(JsonString(std::string("a\"b\\c\n\x01\x7f\xff\xC3\xA4", 11)),
            "\"a\\\"b\\\\c\\n\\u0001\\u007f\xEF\xBF\xBD\xC3\xA4\"");
  // Each byte of a rejected sequence becomes its own replacement character, which gives 2, 3 and 4
  // here, while the valid four-byte sequence passes.
  EXPECT_EQ(ValidUtf8("\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xF0\x9F\x98\x80"),
            "\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "\xEF\xBF\xBD \xF0\x9F\x98\x80");
  // A NaN voltage stands for no reading: JSON writes it as null, and the TOML round trip keeps it
  // as NaN.
  THistorySelfTest unread{1, "Power", true, std::nan(""), ""};
  THistoryRun r;
  r.selfTests = {unread};
  EXPECT_NE(RunToJson(r).find("\"voltage\":null"), std::string::npos) << RunToJson(r);
  THistoryRun back;
  std::string error;
  ASSERT_TRUE(RunFromToml(RunToToml(r), back, error)) << error;
  EXPECT_TRUE(std::isnan(back.selfTests[0].voltage));
  int64_t t = 0;
  EXPECT_TRUE(ParseUtc("2026-05-28T20:26:40Z", t));
  EXPECT_EQ(t, kDay);
  EXPECT_TRUE(ParseUtc("2026-05-28", t));
  // A date alone parses to its midnight, which is 20 h 26 min 40 s before kDay.
  EXPECT_EQ(t, kDay - 20 * 3600 - 26 * 60 - 40);
  // This rejects a day the month does not have, an unpadded month, a word, a time without Z and a
  // space in place of T.
  for (const char* bad : {"2026-04-31", "2026-5-28", "yesterday", "2026-05-28T20:26:40", "2026-05-28 20:26:40Z"})
    EXPECT_FALSE(ParseUtc(bad, t)) << bad;
  EXPECT_FALSE(RunFromToml("format = \"kavra-probe-run 9\"\n", back, error));
  EXPECT_NE(error.find("kavra-probe-run 9"), std::string::npos) << error;
  std::string maybe = RunToToml(r);
  // 15 is the length of result = "PASS", the text a default run writes.
  maybe.replace(maybe.find("result = \"PASS\""), 15, "result = \"MAYBE\"");
  EXPECT_FALSE(RunFromToml(maybe, back, error));
  EXPECT_NE(error.find("\"result\" is \"MAYBE\""), std::string::npos) << error;
}

// The documents as stored: every key in its place, so that a store written by
// this program reads the same in any other that reads the format, and such a
// document reads back to the run and the event.
TEST(ProbeHistoryText, ARunAndAnEventAreStoredAsTheirDocumentsByteForByte) {
  // All values are exact in short decimal form, so the stored document can be compared byte for
  // byte.
  THistoryRun r;
  r.serialNo = 1001;
  r.moduleCode = 3;
  r.moduleType = "PICO64";
  r.fwVersion = "2.3";
  r.hwVersion = "1.10";
  r.station = "line 1";
  r.host = "bench-7";
  r.user = "anna";
  r.label = "L-1001";
  r.recipePath = "/srv/r.toml";
  // Only the SHA-256 is set and recipeText is empty, so the document carries the hash and no
  // recipe text.
  r.recipeSha256 = Sha256Hex("[probe]\n");
  r.start = kDay;
  r.end = kDay + 95;
  r.result = ERunResult::Fail;
  r.failedStep = 3;
  r.failedName = "self_test";
  r.reason = "self test 2 \"Ramp\" FAIL";
  r.imageFile = "/srv/g.epr";
  r.imageSha256 = Sha256Hex("image");
  r.coefficients = {0.5, -1.25, 0, 0, 0, 0};
  r.readings = {{4, 1, 12.5, 21.25, 0.125}, {4, 2, 12.75, 21.5, 0.25}};
  r.hasCurve = true;
  r.curve.points = {{10, 1000, 0}, {200, 1017, -3}};
  r.curve.measTime = 2012;
  r.curve.measLevel = 60;
  r.curve.reflectTime = 2412;
  r.curve.reflectLevel = 88;
  r.curve.stepDown = 28;
  r.curve.moisture = 12.5;
  r.steps = {{"find", "find", "PASS", "code 3", "code 3 FW any", ""},
             {"self_test", "self_test", "FAIL", "FAIL", "PASS", "probe status 4"}};
  r.balancing = {{"air", 60.0, 61.25}};
  r.selfTests = {{2, "Ramp", false, 23.875, "probe status 4"}};
  // Top-level keys come first, then readings and curve as column arrays, then steps, balancing and
  // self tests as arrays of tables.
  const std::string run = R"(format = "kavra-probe-run 1"
serial_no = 1001
module_code = 3
module_type = "PICO64"
fw_version = "2.3"
hw_version = "1.10"
station = "line 1"
host = "bench-7"
operator = "anna"
label = "L-1001"
recipe = "/srv/r.toml"
recipe_sha256 = "e4d14ed51b215924aba066bfeb87609f08107eff4d94e556d75c63c76ab96e0c"
start = 2026-05-28T20:26:40Z
end = 2026-05-28T20:28:15Z
result = "FAIL"
failed_step = 3
failed_name = "self_test"
reason = "self test 2 \"Ramp\" FAIL"
image_file = "/srv/g.epr"
image_sha256 = "6105d6cc76af400325e94d588ce511be5bfdbb73b437dc51eca43917d7a43e3d"
coefficients = [0.5, -1.25, 0.0, 0.0, 0.0, 0.0]

[readings]
step = [4, 4]
number = [1, 2]
moisture = [12.5, 12.75]
temperature = [21.25, 21.5]
ec = [0.125, 0.25]

[curve]
meas_time = 2012
meas_level = 60
reflect_time = 2412
reflect_level = 88
step_down = 28
moisture = 12.5
levels = [10, 200]
times = [1000, 1017]
gradients = [0, -3]

[[step]]
kind = "find"
name = "find"
status = "PASS"
value = "code 3"
limit = "code 3 FW any"
reason = ""

[[step]]
kind = "self_test"
name = "self_test"
status = "FAIL"
value = "FAIL"
limit = "PASS"
reason = "probe status 4"

[[balancing]]
medium = "air"
reference_tp = 60.0
measured_t = 61.25

[[self_test]]
number = 2
text = "Ramp"
passed = false
voltage = 23.875
reason = "probe status 4"
)";
  EXPECT_EQ(RunToToml(r), run);
  THistoryRun back;
  std::string error;
  ASSERT_TRUE(RunFromToml(run, back, error)) << error;
  // With no recipe text or image, the parsed run equals r exactly, without going through Kept.
  EXPECT_EQ(back, r);

  const THistoryEvent e{1001, kDay + 100, "anna", "office-2", "kavratool", "Change Serial Number", true, "",
                        {{"SerialNo", "0", "1001"}}};
  const std::string event = R"([[event]]
serial_no = 1001
time = 2026-05-28T20:28:20Z
user = "anna"
host = "office-2"
program = "kavratool"
operation = "Change Serial Number"
ok = true
reason = ""
changes = [{ parameter = "SerialNo", before = "0", after = "1001" }]
)";
  EXPECT_EQ(EventToToml(e), event);
  std::vector<THistoryEvent> events;
  // EventsFromToml reads a whole events file, which here holds one event.
  ASSERT_TRUE(EventsFromToml(event, events, error)) << error;
  EXPECT_EQ(events, std::vector<THistoryEvent>{e});
}

}  // namespace
