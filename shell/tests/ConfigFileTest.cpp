/*
 * Tests reading and writing the binary configuration file through CBnrConfigFile, the scan-rate
 * and port-name lookups of TConfiguration, and the kit functions that find, place and copy
 * configuration and data folders. FullConfig moves every field away from its defaults, including
 * one folder over 300 characters, so a round trip and a byte-level check cover each value. Load
 * returns 1 on success and also on a missing file, and 0 on a read error; failures are reported as
 * message boxes that the scripted host collects.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/BnrConfigFile.h"
#include "kit/ProgramPaths.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"

using files::testing::ReadBytes;
using files::testing::TempDir;
using files::testing::WriteBytes;

namespace {

// base goes in front of every folder, so configurations built from two different bases never
// compare equal.
TConfiguration FullConfig(const std::string& base) {
  TConfiguration c;
  c.RestrictedMode = 0;
  c.SettingsPresent = 1;
  c.PortIndex = 2;
  c.PortChoice = 0;
  c.BaudIndex = 4;
  c.FirstSerialNo = 1000;
  c.LastSerialNo = 0xFFFFFF;
  c.ReferenceFolder = base + "ref";
  c.BalancingCoefFolder = base + "bal";
  c.StandardCoefFolder = base + "std";
  c.TpMoistFolder = base + "tpm";
  c.MeasuringPointFolder = base + "mpf";
  c.MaterialCoefFolder = base + "mat coef";
  c.MeasuringDataFolder = base + "mes";
  c.CalNameFolder = base + "calname";
  c.AsicTcFolder = base + "atc";
  c.EepromFolder = base + "epr";
  c.SerialNumberFolder = base + "sn";
  c.TdrScanFolder = base + "trp";
  c.MatTempSensorFolder = base + std::string(300, 'm');  // needs the word-length prefix
  c.TdrScanSpan = 7;
  return c;
}

TEST(ConfigFile, EightByteFileGivesTheDefaultsWithItsRestrictedMode) {
  ui::testing::ScriptedHost host;
  TempDir dir{"kavra-app"};
  // Only RestrictedMode is taken from an eight-byte file. Every other field gets the no-settings
  // defaults, with folders under the program folder given to the constructor.
  for (int32_t restricted : {0, 1, 7}) {
    const std::string path = dir / "KavraTool.con";
    WriteBytes(path, {static_cast<uint8_t>(restricted), 0, 0, 0, 0, 0, 0, 0});
    // The program folder ends with '/', so folders come out as "/opt/kavra/BasicFile" and the
    // like.
    CBnrConfigFile file("/opt/kavra/");
    TConfiguration c;
    ASSERT_EQ(file.Load(path, c), 1);
    EXPECT_EQ(c.RestrictedMode, restricted);
    EXPECT_EQ(c.SettingsPresent, 0);
    EXPECT_EQ(c.PortIndex, 0);
    EXPECT_EQ(TConfiguration::PortNameForIndex(c.PortIndex), "com1");
    EXPECT_EQ(c.PortChoice, 1);
    EXPECT_EQ(c.BaudIndex, 3);
    EXPECT_EQ(c.FirstSerialNo, 30000u);
    EXPECT_EQ(c.LastSerialNo, 99999u);
    EXPECT_EQ(c.TdrScanSpan, 1);
    EXPECT_EQ(c.ReferenceFolder, "/opt/kavra/BasicFile");
    EXPECT_EQ(c.BalancingCoefFolder, "/opt/kavra/BasicFile");
    EXPECT_EQ(c.StandardCoefFolder, "/opt/kavra/BasicFile");
    EXPECT_EQ(c.TpMoistFolder, "/opt/kavra/BasicFile");
    EXPECT_EQ(c.MaterialCoefFolder, "/opt/kavra/MatCoefFile");
    for (const std::string* f : {&c.MeasuringPointFolder, &c.MeasuringDataFolder, &c.CalNameFolder, &c.AsicTcFolder,
                                 &c.EepromFolder, &c.SerialNumberFolder, &c.TdrScanFolder, &c.MatTempSensorFolder})
      EXPECT_EQ(*f, "/opt/kavra/MatFile");
  }
  EXPECT_TRUE(host.boxes.empty());
}

TEST(ConfigFile, ShippedDefaultHoldsNoSettingsAndTheFullMenu) {
  ui::testing::ScriptedHost host;
  // The default file shipped with the build is eight zero bytes and loads as WithoutSettings with
  // both leading values 0.
  EXPECT_EQ(ReadBytes(KAVRA_DEFAULT_CONFIG), std::vector<uint8_t>(8, 0));
  CBnrConfigFile file("/opt/kavra/");
  TConfiguration c;
  ASSERT_EQ(file.Load(KAVRA_DEFAULT_CONFIG, c), 1);
  EXPECT_EQ(c, TConfiguration::WithoutSettings(0, 0, "/opt/kavra/"));
  EXPECT_TRUE(host.boxes.empty());
}

TEST(ConfigFile, SavedFileHoldsAll21ValuesInOrderAndReadsBack) {
  ui::testing::ScriptedHost host;
  TempDir dir{"kavra-app"};
  const std::string path = dir / "KavraTool.con";
  const TConfiguration saved = FullConfig("/d/");
  CBnrConfigFile writer("/p/");
  ASSERT_EQ(writer.Save(path, saved), 1);

  const auto bytes = ReadBytes(path);
  const std::vector<uint8_t> head = {0, 0, 0, 0,  1, 0, 0, 0,  2,    0,    0,    0, 0, 0, 0, 0,
                                     4, 0, 0, 0,  0xE8, 0x03, 0, 0, 0xFF, 0xFF, 0xFF, 0, 6, '/', 'd', '/'};
  ASSERT_GT(bytes.size(), head.size());
  // The numbers and the start of the first folder are compared byte for byte.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(head.size())), head);
  EXPECT_EQ(bytes.back(), 7);  // the span closes the file
  // Each folder costs its length prefix plus its text. The prefix size comes from LengthPrefix, so
  // the longer prefix of the 300-character folder is counted without being hard-coded.
  size_t strings = 0;
  for (const std::string* f : {&saved.ReferenceFolder, &saved.BalancingCoefFolder, &saved.StandardCoefFolder,
                               &saved.TpMoistFolder, &saved.MeasuringPointFolder, &saved.MaterialCoefFolder,
                               &saved.MeasuringDataFolder, &saved.CalNameFolder, &saved.AsicTcFolder,
                               &saved.EepromFolder, &saved.SerialNumberFolder, &saved.TdrScanFolder,
                               &saved.MatTempSensorFolder})
    strings += CBnrArchive::LengthPrefix(f->size()).size() + f->size();
  // Seven 4-byte numbers, then the folder strings, then one final byte for the span.
  EXPECT_EQ(bytes.size(), 7 * 4 + strings + 1);

  // A reader built with another program folder still gets the saved values back, because the file
  // holds every folder.
  CBnrConfigFile reader("/other/");
  TConfiguration loaded;
  ASSERT_EQ(reader.Load(path, loaded), 1);
  EXPECT_EQ(loaded, saved);
  EXPECT_TRUE(host.boxes.empty());
}

TEST(ConfigFile, MissingFileHandsOutTheConstructionValues) {
  ui::testing::ScriptedHost host;
  TempDir dir{"kavra-app"};
  CBnrConfigFile file("/opt/kavra/");
  // c starts as FullConfig, which shows that Load replaces every field with the values the file
  // object held at construction.
  TConfiguration c = FullConfig("/x/");
  EXPECT_EQ(file.Load(dir / "none.con", c), 1);
  // The message names the path on its own line after the error text.
  EXPECT_EQ(host.Texts(), std::vector<std::string>{"#4001,Can not open the binary file!\n" + (dir / "none.con")});
  EXPECT_EQ(c, TConfiguration::AtConstruction("/opt/kavra/"));
  EXPECT_EQ(c.RestrictedMode, 1);
  EXPECT_EQ(c.PortIndex, -1);
  EXPECT_EQ(c.PortChoice, 0);
  EXPECT_EQ(c.BaudIndex, 5);
  EXPECT_EQ(c.FirstSerialNo, 0u);
  EXPECT_EQ(c.LastSerialNo, 0u);
  EXPECT_EQ(c.TdrScanSpan, 1);
  EXPECT_EQ(c.ReferenceFolder, "/opt/kavra/online_calib");
  EXPECT_EQ(c.BalancingCoefFolder, "/opt/kavra/coeffs");
  EXPECT_EQ(c.StandardCoefFolder, "/opt/kavra/coeffs");
  EXPECT_EQ(c.MaterialCoefFolder, "/opt/kavra/coeffs");
  EXPECT_EQ(c.MeasuringPointFolder, "/opt/kavra/offline_calib");
  EXPECT_EQ(c.TpMoistFolder, "");
  EXPECT_EQ(c.EepromFolder, "");
}

TEST(ConfigFile, TruncatedFileLeavesTheCallersConfiguration) {
  ui::testing::ScriptedHost host;
  TempDir dir{"kavra-app"};
  const std::string path = dir / "KavraTool.con";
  CBnrConfigFile writer("/p/");
  ASSERT_EQ(writer.Save(path, FullConfig("/d/")), 1);
  const auto whole = ReadBytes(path);
  // Every length short of the whole file is a read error.
  for (size_t keep = 0; keep < whole.size(); ++keep) {
    host.Clear();
    WriteBytes(path, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(keep)));
    CBnrConfigFile reader("/p/");
    // c is preset so that a failed load can be seen to leave it untouched.
    TConfiguration c = FullConfig("/mine/");
    EXPECT_EQ(reader.Load(path, c), 0) << keep;
    EXPECT_EQ(c, FullConfig("/mine/")) << keep;
    ASSERT_EQ(host.boxes.size(), 1u) << keep;
    EXPECT_EQ(host.boxes[0].text.rfind("#4003,", 0), 0u) << keep;
    // The file object keeps what it held: a later failed open hands that out.
    EXPECT_EQ(reader.Config(), TConfiguration::AtConstruction("/p/")) << keep;
  }
}

TEST(Configuration, BaudIndexGivesTheScanRate) {
  // Indices 0 to 5 give their own rates; anything else, including 6, -1 and 100, gives 96.
  const std::pair<int32_t, uint16_t> cases[] = {{0, 12}, {1, 24}, {2, 48}, {3, 96},  {4, 192},
                                                {5, 384}, {6, 96}, {-1, 96}, {100, 96}};
  for (auto [index, rate] : cases) EXPECT_EQ(TConfiguration::BaudForIndex(index), rate) << index;
}

TEST(Configuration, PortNames) {
  // Indices 0 to 8 give short names and 9 to 14 the prefixed form, while -1 and 15 give an empty
  // name. kit::PortName itself goes past 15.
  const std::pair<int32_t, const char*> byIndex[] = {
      {-1, ""}, {0, "com1"}, {8, "com9"}, {9, "\\\\.\\com10"}, {14, "\\\\.\\com15"}, {15, ""}};
  for (auto [index, name] : byIndex) EXPECT_EQ(TConfiguration::PortNameForIndex(index), name) << index;
  EXPECT_EQ(kit::PortName(255), "\\\\.\\com255");
}

TEST(ProgramPaths, ConfigFileIsFoundInTheFirstFolderThatHoldsIt) {
  TempDir dir{"kavra-app"};
  std::filesystem::create_directories(dir.Path() / "a");
  std::filesystem::create_directories(dir.Path() / "b");
  std::filesystem::create_directories(dir.Path() / "c" / "KavraTool.con");  // a folder is not the file
  WriteBytes(dir / "b/KavraTool.con", {1});
  WriteBytes(dir / "a/other", {1});
  // Folders are tried in list order. The empty entry and the folder that only holds a directory of
  // that name are passed over, and a folder given with or without a trailing slash both work.
  const std::vector<std::string> folders = {dir / "c", dir / "a", "", dir / "b/"};
  EXPECT_EQ(kit::FindFile("KavraTool.con", folders), dir / "b/KavraTool.con");
  // Once a holds the file too, a wins because it comes before b.
  WriteBytes(dir / "a/KavraTool.con", {1});
  EXPECT_EQ(kit::FindFile("KavraTool.con", folders), dir / "a/KavraTool.con");
  EXPECT_EQ(kit::FindFile("KavraTool.con", {dir / "nothing"}), "");
}

TEST(ProgramPaths, SearchOrderIsProgramWorkingAndUserFolder) {
  const auto folders = kit::ConfigSearchFolders("/opt/kavra/bin");
  ASSERT_EQ(folders.size(), 3u);
  // The program and working folders both come back with a trailing '/'.
  EXPECT_EQ(folders[0], "/opt/kavra/bin/");
  EXPECT_EQ(folders[1], std::filesystem::current_path().string() + "/");
  EXPECT_EQ(folders[2], kit::UserConfigFolder());
  EXPECT_NE(kit::ProgramFolder().back(), '\0');
  EXPECT_EQ(kit::ProgramFolder().back(), '/');
}

// The default data folders lie in the user's data folder, never in the
// program's folder (which an installed program cannot write).
TEST(ProgramPaths, UserDataFolderFollowsXdgDataHomeThenHome) {
  // HOME and XDG_DATA_HOME are kept here and restored after the loop, so later tests see the real
  // environment.
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  const std::string keptXdg = oldXdg ? oldXdg : "";
  const struct {
    const char* xdg;   // nullptr: unset
    const char* home;
    const char* want;
  } cases[] = {
      {"/data/anna", "/home/anna", "/data/anna/KavraTool/"},
      {"/data/anna/", "/home/anna", "/data/anna/KavraTool/"},
      {nullptr, "/home/anna", "/home/anna/.local/share/KavraTool/"},
      {"relative/path", "/home/anna", "/home/anna/.local/share/KavraTool/"},  // not absolute: ignored
      {nullptr, "", ""},
  };
  // A trailing slash in XDG_DATA_HOME is not doubled, a relative value falls back to HOME, and
  // with an empty HOME and no XDG_DATA_HOME the result is empty.
  for (const auto& c : cases) {
    if (c.xdg) ::setenv("XDG_DATA_HOME", c.xdg, 1);
    else ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", c.home, 1);
    EXPECT_EQ(kit::UserDataFolder(), c.want) << (c.xdg ? c.xdg : "(unset)") << " " << c.home;
  }
  ::setenv("HOME", oldHome.c_str(), 1);
  if (oldXdg) ::setenv("XDG_DATA_HOME", keptXdg.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

TEST(ProgramPaths, InstalledDefaultIsCopiedToTheUserFolderOnce) {
  TempDir dir{"kavra-app"};
  std::filesystem::create_directories(dir.Path() / "prefix/bin");
  std::filesystem::create_directories(dir.Path() / "prefix/share/kavratool");
  WriteBytes(dir / "prefix/share/kavratool/KavraTool.con", {0, 0, 0, 0, 0, 0, 0, 0});
  const std::string user = dir / "home/.config/KavraTool";
  // In this layout the installed default sits in share/kavratool next to the bin folder. The call
  // returns the path of the copy.
  const std::string copied = kit::InstallUserConfig("KavraTool.con", dir / "prefix/bin/", user);
  EXPECT_EQ(copied, user + "/KavraTool.con");
  EXPECT_EQ(ReadBytes(copied).size(), 8u);
  // A user file that exists already is never replaced.
  WriteBytes(copied, {1, 0, 0, 0, 0, 0, 0, 0});
  // An empty result means nothing was copied.
  EXPECT_EQ(kit::InstallUserConfig("KavraTool.con", dir / "prefix/bin/", user), "");
  EXPECT_EQ(ReadBytes(copied)[0], 1);
  // Without an installed default nothing happens.
  EXPECT_EQ(kit::InstallUserConfig("KavraTool.con", dir / "elsewhere/bin/", dir / "u2"), "");
  // The user folder is not even created when there is nothing to copy.
  EXPECT_FALSE(std::filesystem::exists(dir / "u2"));
}

}  // namespace
