// Recipes: a complete one read field by field, and the refusals at load with
// their file, line and reason.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "files/testing/TestFiles.h"
#include "production/BnrEPRImageFile.h"
#include "station/Recipe.h"

namespace {

using station::StepKind;

// Opens in binary mode so each "\n" reaches the file as written and the line numbers the tests
// expect stay exact; the stream truncates, so one path can be rewritten case after case.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

const char* kProbe = "[probe]\nmodule_code = 3\nname = \"PICO64\"\nfirmware = [2.2, 2.3]\n";  // lines 1-4

TEST(Recipe, ReadsEveryStepWithItsLimitsAndTheParameterSet) {
  files::testing::TempDir dir;
  Write(dir / "set.txt", "# average time and invalid count\nApplPara 3 0 u16 300\n\nApplPara 16 0 u8 4\nProbeConfiguration 1 0 f32 31.5\n");
  const std::string text = std::string(kProbe) +
                           "[[step]]\nkind = \"find\"\n"                                      // 5-6
                           "[[step]]\nkind = \"serial_number\"\n"                             // 7-8
                           "[[step]]\nkind = \"record\"\n"                                    // 9-10
                           "[[step]]\nkind = \"parameters\"\nfile = \"set.txt\"\n"            // 11-13
                           "[[step]]\nkind = \"tdr_scan\"\nreflect_level = [80, 95.5]\n"      // 14-16
                           "[[step]]\nkind = \"self_test\"\ntests = [1, 3]\nvoltage = [10, 30]\n"
                           "[[step]]\nkind = \"measure\"\nreadings = 3\nmoisture = [-1.5, 1.5]\n"
                           "[[step]]\nkind = \"event_zero\"\n";
  Write(dir / "r.toml", text);
  station::TRecipe r;
  std::string error;
  ASSERT_TRUE(station::LoadRecipe(dir / "r.toml", r, error)) << error;
  EXPECT_EQ(r.moduleCode, 3);
  EXPECT_EQ(r.name, "PICO64");
  // 2.25 lies inside [2.2, 2.3] and 2.31 above it, so Holds is checked on both sides of the high
  // end.
  EXPECT_TRUE(r.firmware.Holds(2.25));
  EXPECT_FALSE(r.firmware.Holds(2.31));
  ASSERT_EQ(r.steps.size(), 8u);
  const StepKind kinds[] = {StepKind::Find, StepKind::SerialNumber, StepKind::Record, StepKind::Parameters,
                            StepKind::TdrScan, StepKind::SelfTest, StepKind::Measure, StepKind::EventZero};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(r.steps[i].kind, kinds[i]) << i;
  // The line of the step's kind key in the recipe, not of its [[step]] header (11) or its file key
  // (13).
  EXPECT_EQ(r.steps[3].line, 12);
  const auto& writes = r.steps[3].writes;
  ASSERT_EQ(writes.size(), 3u);
  // A write's line counts within the parameter set file, not within the recipe.
  EXPECT_EQ(writes[0].line, 2);
  EXPECT_EQ(writes[0].group, 8);  // ApplPara
  EXPECT_EQ(writes[0].para, 3);
  // u16 300 is 0x012C, stored low byte first as {0x2C, 0x01}; the u8 4 below takes a single byte.
  EXPECT_EQ(writes[0].bytes, (std::vector<uint8_t>{0x2C, 0x01}));
  EXPECT_EQ(writes[1].bytes, (std::vector<uint8_t>{4}));
  float f = 0;
  ASSERT_EQ(writes[2].bytes.size(), 4u);
  // The f32 bytes are copied into a float rather than compared byte by byte, so the check holds
  // whatever the host's float layout is.
  std::memcpy(&f, writes[2].bytes.data(), 4);
  EXPECT_EQ(f, 31.5f);
  // A limit the recipe gives is set; one it leaves out, like reflect_time here or ec below, stays
  // empty, and the step is not checked against it.
  ASSERT_TRUE(r.steps[4].reflectLevel);
  EXPECT_EQ(r.steps[4].reflectLevel->high, 95.5);
  EXPECT_FALSE(r.steps[4].reflectTime);
  EXPECT_EQ(r.steps[5].tests, (std::vector<int>{1, 3}));
  EXPECT_EQ(r.steps[6].readings, 3);
  EXPECT_FALSE(r.steps[6].ec);
  // A limit may have a negative low end.
  EXPECT_EQ(r.steps[6].moisture->low, -1.5);
}

TEST(Recipe, RefusesBadRecipesWithLineAndReason) {
  files::testing::TempDir dir;
  Write(dir / "bad.txt", "ApplPara 3 0 u16 300\nNoGroup 1 0 u8 1\n");
  const std::string P = dir / "r.toml";
  const std::string find = "[[step]]\nkind = \"find\"\n";  // lines 5-6
  struct Case {
    const char* what;
    std::string steps;  // from line 5 on
    std::string message;
  } cases[] = {
      {"unknown step", find + "[[step]]\nkind = \"calibrate\"\n", P + ":8: unknown step \"calibrate\""},
      {"missing file", find + "[[step]]\nkind = \"parameters\"\nfile = \"none.txt\"\n",
       P + ":9: " + (dir / "none.txt") + ": cannot read: No such file or directory"},
      {"bad line in the parameter set", find + "[[step]]\nkind = \"parameters\"\nfile = \"bad.txt\"\n",
       P + ":9: " + (dir / "bad.txt") + ":2: unknown group \"NoGroup\""},
      {"limit as text", find + "[[step]]\nkind = \"tdr_scan\"\nreflect_level = \"80\"\n",
       P + ":9: limit reflect_level must be two numbers [low, high]"},
      {"limit of one number", find + "[[step]]\nkind = \"self_test\"\ntests = [1]\nvoltage = [12]\n",
       P + ":10: limit voltage must be two numbers [low, high]"},
      {"limit upside down", find + "[[step]]\nkind = \"measure\"\nec = [2, 1]\n",
       P + ":9: limit ec has its low end above its high end"},
      {"readings not whole", find + "[[step]]\nkind = \"measure\"\nreadings = 2.5\n",
       P + ":9: readings must be a whole number"},
      {"self test unknown", find + "[[step]]\nkind = \"self_test\"\ntests = [1, 9]\n",
       P + ":9: tests must be self test numbers from 1 to 4"},
      {"step between write and record",
       find + "[[step]]\nkind = \"serial_number\"\n[[step]]\nkind = \"tdr_scan\"\n[[step]]\nkind = \"record\"\n",
       P + ":10: step \"tdr_scan\" runs after the serial number is written and before it is recorded"},
      {"never recorded", find + "[[step]]\nkind = \"serial_number\"\n",
       P + ":8: the serial number is written and never recorded"},
      {"record without number", find + "[[step]]\nkind = \"record\"\n", P + ":8: \"record\" must follow \"serial_number\""},
      {"find not first", "[[step]]\nkind = \"event_zero\"\n" + find, P + ":6: the first step must be \"find\""},
      {"step without kind", find + "[[step]]\nfile = \"x\"\n", P + ":7: a step needs kind = \"...\""},
      {"one medium to balance", find + "[[step]]\nkind = \"basic_balancing\"\nmedia = [\"air\"]\ntp = [60]\n",
       P + ":9: step \"basic_balancing\" needs media = [two names or more]"},
      {"a tp short", find + "[[step]]\nkind = \"basic_balancing\"\nmedia = [\"air\", \"water\"]\ntp = [60]\n",
       P + ":10: tp must give a reference tp for each of the 2 media"},
      {"baud not a rate", find + "[[step]]\nkind = \"event_zero\"\nbaud = 10000\n",
       P + ":9: baud must be one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200"},
      {"limit not a number", find + "[[step]]\nkind = \"measure\"\nmoisture = [nan, 1.0]\n",
       P + ":9: limit moisture must be two finite numbers"},
      {"endless limit", find + "[[step]]\nkind = \"tdr_scan\"\nreflect_time = [0, inf]\n",
       P + ":9: limit reflect_time must be two finite numbers"},
  };
  // One path serves every case; Write truncates it, so no earlier case's text survives into the
  // next.
  for (const Case& c : cases) {
    Write(P, std::string(kProbe) + c.steps);
    station::TRecipe r;
    std::string error;
    EXPECT_FALSE(station::LoadRecipe(P, r, error)) << c.what;
    EXPECT_EQ(error, c.message) << c.what;
    // A refused recipe leaves no half-loaded steps behind for the caller to run.
    EXPECT_TRUE(r.steps.empty()) << c.what;
  }
}

// Every key of every table, each step kind once: loads, and each value
// arrives where the steps read it.
TEST(Recipe, AFullRecipeWithEveryKeyLoads) {
  files::testing::TempDir dir;
  Write(dir / "set.txt", "ApplPara 3 0 u16 300\n");
  // A real image file must exist for the eeprom_image step to load; its Length is read back below
  // from the step.
  TEprImage image;
  image.Length = 64;
  image.ModuleType = "PICO64";
  ASSERT_TRUE(CBnrEPRImageFile().Save(dir / "golden.epr", image));
  // Ten steps, one of each kind with every key it takes: indices run find 0, serial_number 1,
  // record 2, eeprom_image 3, parameters 4, basic_balancing 5, tdr_scan 6, self_test 7, measure 8,
  // event_zero 9.
  Write(dir / "r.toml", std::string(kProbe) +
                            "[[step]]\nkind = \"find\"\nserial_no = 0\n"
                            "[[step]]\nkind = \"serial_number\"\n"
                            "[[step]]\nkind = \"record\"\n"
                            "[[step]]\nkind = \"eeprom_image\"\nfile = \"golden.epr\"\n"
                            "[[step]]\nkind = \"parameters\"\nfile = \"set.txt\"\n"
                            "[[step]]\nkind = \"basic_balancing\"\nmedia = [\"air\", \"water\"]\ntp = [60.0, 1500.0]\n"
                            "b0 = [-100.0, 100.0]\nb1 = [0.8, 1.2]\n"
                            "[[step]]\nkind = \"tdr_scan\"\nreflect_level = [80, 95]\nreflect_time = [1000, 4000]\n"
                            "[[step]]\nkind = \"self_test\"\ntests = [1, 2]\nvoltage = [10.0, 30.0]\n"
                            "[[step]]\nkind = \"measure\"\nreadings = 3\nmedium = \"air\"\nmoisture = [-1.0, 1.0]\n"
                            "temperature = [0.0, 40.0]\nec = [0.0, 0.5]\n"
                            "[[step]]\nkind = \"event_zero\"\nbaud = 9600\n");
  station::TRecipe r;
  std::string error;
  ASSERT_TRUE(station::LoadRecipe(dir / "r.toml", r, error)) << error;
  ASSERT_EQ(r.steps.size(), 10u);
  // The step holds the loaded image itself, not just the file name.
  EXPECT_EQ(r.steps[3].image->Length, 64);
  // The reference tp values keep the order of media, one for air and one for water.
  EXPECT_EQ(r.steps[5].refTp, (std::vector<double>{60.0, 1500.0}));
  EXPECT_EQ(r.steps[5].b1->high, 1.2);
  EXPECT_EQ(r.steps[6].reflectTime->low, 1000);
  EXPECT_EQ(r.steps[7].voltage->high, 30.0);
  EXPECT_EQ(r.steps[8].medium, "air");
  EXPECT_EQ(r.steps[8].temperature->high, 40.0);
  EXPECT_EQ(r.steps[8].ec->high, 0.5);
  // baud arrives as an unsigned value, so the expectation uses 9600u.
  EXPECT_EQ(r.steps[9].baud, 9600u);
}

// A key the table does not take is refused at its line and named, with the
// keys the table knows, and where the key belongs when another table takes
// it: a misspelled limit must not leave its probe unchecked.
TEST(Recipe, RefusesUnknownAndMisspelledKeysInEveryTableAtTheirLine) {
  files::testing::TempDir dir;
  const std::string P = dir / "r.toml";
  const std::string find = "[[step]]\nkind = \"find\"\n";  // lines 5-6 after kProbe
  // The whole message is rebuilt below as path, line, "unknown key", the quoted key, then `where`:
  // the table it sits in, that table's known keys, and where the key belongs if another table
  // takes it.
  struct Case {
    std::string text;
    int line;
    std::string key;    // as the message quotes it
    std::string where;  // the rest of the message after the key
  } cases[] = {
      {std::string(kProbe) + find + "[[step]]\nkind = \"measure\"\nreadings = 2\nmoistur = [0.0, 1.0]\n", 10,
       "\"moistur\"", "in step 2 (measure); known keys: kind, readings, medium, moisture, temperature, ec"},
      {std::string(kProbe) + find + "[[step]]\nkind = \"self_test\"\ntests = [1]\nvoltag = [10, 30]\n", 10,
       "\"voltag\"", "in step 2 (self_test); known keys: kind, tests, voltage"},
      {"[probe]\nmodule_code = 3\nnmae = \"PICO64\"\n" + find, 3, "\"nmae\"",
       "in [probe]; known keys: module_code, name, firmware"},
      {std::string(kProbe) + find + "[[step]]\nkind = \"event_zero\"\nbaudd = 9600\n", 9, "\"baudd\"",
       "in step 2 (event_zero); known keys: kind, baud"},
      {std::string(kProbe) + "[[step]]\nkind = \"find\"\nserial_number = 1000\n", 7, "\"serial_number\"",
       "in step 1 (find); known keys: kind, serial_no"},
      {std::string(kProbe) + find + "[[step]]\nkind = \"tdr_scan\"\nreflect_level = [80, 95]\nreflect_levle = [1, 2]\n",
       10, "\"reflect_levle\"", "in step 2 (tdr_scan); known keys: kind, reflect_level, reflect_time"},
      {std::string(kProbe) + find + "[[step]]\nkind = \"basic_balancing\"\nmedia = [\"air\", \"water\"]\n"
                                    "tp = [60, 1500]\nbo = [0, 1]\n",
       11, "\"bo\"", "in step 2 (basic_balancing); known keys: kind, media, tp, b0, b1"},
      {std::string(kProbe) + find + "[[step]]\nkind = \"parameters\"\nfiles = \"set.txt\"\n", 9, "\"files\"",
       "in step 2 (parameters); known keys: kind, file"},
      // A limit the step cannot check: it belongs to another kind of step.
      {std::string(kProbe) + find + "[[step]]\nkind = \"measure\"\nvoltage = [10, 30]\n", 9, "\"voltage\"",
       "in step 2 (measure); known keys: kind, readings, medium, moisture, temperature, ec; \"voltage\" belongs to "
       "step \"self_test\""},
      {std::string(kProbe) + "[[step]]\nkind = \"find\"\nfirmware = [2.2, 2.3]\n", 7, "\"firmware\"",
       "in step 1 (find); known keys: kind, serial_no; \"firmware\" belongs to [probe]"},
      {std::string(kProbe) + find + "[[step]]\nkind = \"record\"\nec = [0, 1]\n", 9, "\"ec\"",
       "in step 2 (record); known keys: kind; \"ec\" belongs to step \"measure\""},
      // The top level and nested tables.
      {"module_code = 3\n" + std::string(kProbe) + find, 1, "\"module_code\"",
       "at the top level; known keys: probe, step; \"module_code\" belongs to [probe]"},
      {std::string(kProbe) + find + "[[stpe]]\nkind = \"event_zero\"\n", 7, "\"stpe\"",
       "at the top level; known keys: probe, step"},
      {std::string(kProbe) + "[probe.limits]\nmoisture = [0, 1]\n" + find, 5, "\"limits\"",
       "in [probe]; known keys: module_code, name, firmware"},
      {std::string(kProbe) + find + "[[step]]\nkind = \"measure\"\n[step.limits]\nmoisture = [0, 1]\n", 9,
       "\"limits\"", "in step 2 (measure); known keys: kind, readings, medium, moisture, temperature, ec"},
      {std::string(kProbe) + find + "[[step]]\nkind = \"measure\"\nlimits = { moisture = [0, 1] }\n", 9,
       "\"limits\"", "in step 2 (measure); known keys: kind, readings, medium, moisture, temperature, ec"},
      // A misspelled kind is named rather than reported as missing.
      {std::string(kProbe) + find + "[[step]]\nknd = \"measure\"\n", 8, "\"knd\"",
       "in step 2, which names no kind; known keys: kind, serial_no, file, media, tp, b0, b1, reflect_level, "
       "reflect_time, tests, voltage, readings, medium, moisture, temperature, ec, baud"},
      // A key with a line break in it stays on the message's one line.
      {std::string(kProbe) + find + "[[step]]\nkind = \"measure\"\n\"moist\\nure\" = [0, 1]\n", 9,
       "\"moist\\x0Aure\"", "in step 2 (measure); known keys: kind, readings, medium, moisture, temperature, ec"},
  };
  // Same path each time, rewritten whole, so a case cannot pass on an earlier case's file.
  for (const Case& c : cases) {
    Write(P, c.text);
    station::TRecipe r;
    std::string error;
    EXPECT_FALSE(station::LoadRecipe(P, r, error)) << c.text;
    // A nested table such as [probe.limits] or [step.limits], or an inline table, is refused as
    // the single key "limits" at the line of its header or key.
    EXPECT_EQ(error, P + ":" + std::to_string(c.line) + ": unknown key " + c.key + " " + c.where) << c.text;
    // A key holding a line break is quoted with the break escaped as \x0A, so the error stays one
    // line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_TRUE(r.steps.empty()) << c.text;
  }
}

TEST(Recipe, AParameterSetRefusesARealBeyondFourBytesAndTakesTheLargestOne) {
  files::testing::TempDir dir;
  const std::string P = dir / "set.txt";
  // 1e39 lies above the largest float and -3.5e38 below the lowest, so neither value may be
  // narrowed to f32.
  for (const char* value : {"1e39", "-3.5e38"}) {
    Write(P, std::string("ProbeConfiguration 1 0 f32 ") + value + "\n");
    std::vector<station::TParamWrite> writes;
    std::string error;
    EXPECT_FALSE(station::LoadParamSet(P, writes, error)) << value;
    // The refusal names the set's path, the line, and the value exactly as written.
    EXPECT_EQ(error, P + ":1: " + value + " does not fit f32");
  }
  // The largest finite float, written with fewer digits, is still taken; the test expects it to
  // read back as numeric_limits<float>::max().
  Write(P, "ProbeConfiguration 1 0 f32 3.4028234e38\n");
  std::vector<station::TParamWrite> writes;
  std::string error;
  ASSERT_TRUE(station::LoadParamSet(P, writes, error)) << error;
  ASSERT_EQ(writes.size(), 1u);
  float v = 0;
  std::memcpy(&v, writes[0].bytes.data(), sizeof v);
  EXPECT_EQ(v, std::numeric_limits<float>::max());
}

// Characters whose white space test the TOML library gets wrong (U+00A1 to
// U+0499, U+FB26 to U+FEFE) are read like any other: in names, media and
// comments, and where they do not belong, refused by the library's own rules.
TEST(Recipe, CharactersTheTomlLibraryCannotJudgeAreReadLikeAnyOther) {
  files::testing::TempDir dir;
  const std::string P = dir / "r.toml";
  // A trailing comment with a multibyte character after a step's value must not break the line.
  const std::string find = "[[step]]\nkind = \"find\" # \xc3\xa4\n";  // lines 5-6
  Write(P, "# R\xc3\xbc" "be \xef\xbb\x9f\n[probe]\nmodule_code = 3\nname = \"\xd0\x96\xc3\xa4\"\n" + find +
               "[[step]]\nkind = \"measure\"\nmedium = \"\"\"R\xc3\xbc\\\n  \xef\xbb\x9f" "be\"\"\"\n");
  station::TRecipe r;
  std::string error;
  ASSERT_TRUE(station::LoadRecipe(P, r, error)) << error;
  // The name must come back byte for byte as written in the recipe.
  EXPECT_EQ(r.name, "\xd0\x96\xc3\xa4");
  ASSERT_EQ(r.steps.size(), 2u);
  EXPECT_EQ(r.steps[1].medium, "R\xc3\xbc\xef\xbb\x9f" "be");

  // Each refused case asserts only how the error starts: the path and the line, plus the full
  // message where the recipe's own check gives it.
  const struct {
    std::string text;
    std::string start;  // of the error
  } refused[] = {
      {std::string(kProbe) + find + "[[step]]\nkind = \"measure\" \xc3\xa4\n", P + ":8: "},
      {std::string(kProbe) + find + "[[step]]\nkind\xef\xbb\x9f = \"measure\"\n", P + ":8: "},
      {std::string(kProbe) + "module = 3\0\"\xc3\xa4\"\n" + find, P + ":5: "},
      {std::string(kProbe) + find + "# \xee\x80\x81\n", P + ":7: the character U+E001 is not taken in a recipe"},
  };
  // r and error are reused; LoadRecipe must fail on each text regardless of what the previous load
  // left.
  for (const auto& c : refused) {
    Write(P, c.text);
    EXPECT_FALSE(station::LoadRecipe(P, r, error)) << c.text;
    // rfind with position 0 tests that the error starts with the expected text.
    EXPECT_EQ(error.rfind(c.start, 0), 0u) << error;
  }
}

TEST(Recipe, RefusesTomlThatDoesNotParseAtItsLineAndAMissingRecipe) {
  files::testing::TempDir dir;
  const std::string P = dir / "r.toml";
  Write(P, std::string(kProbe) + "[[step]]\nkind = \"find\n");
  station::TRecipe r;
  std::string error;
  EXPECT_FALSE(station::LoadRecipe(P, r, error));
  EXPECT_EQ(error.rfind(P + ":6: ", 0), 0u) << error;
  EXPECT_FALSE(station::LoadRecipe(dir / "absent.toml", r, error));
  // A recipe that cannot be opened is named by its path with the system's reason appended.
  EXPECT_EQ(error, (dir / "absent.toml") + ": cannot read the recipe: No such file or directory");
}

}  // namespace
