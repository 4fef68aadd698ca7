// The program's choice of the serial number database: its Settings.txt names
// a PostgreSQL server, or nothing (the configuration's serial number folder);
// a setting that holds a password is refused with the file named.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/testing/TestFiles.h"
#include "pgsql/testing/PgServer.h"
#include "program/ProgramSetup.h"
#include "production/SerialNum.h"
#include "shell/ProgramSettings.h"
#include "ui/testing/ScriptedHost.h"

namespace {

TEST(SNDatabaseSetting, TheSettingsChooseTheStoreAtEachOpening) {
  pgsql::testing::PgServer& server = pgsql::testing::PgServer::Shared();
  ASSERT_TRUE(server.Running()) << server.Error();
  const std::string conninfo = server.NewDatabase();
  ASSERT_FALSE(conninfo.empty()) << server.Error();
  files::testing::TempDir config{"kavra-settings"};
  ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
  const std::string file = config / "KavraTool/Settings.txt";
  ui::testing::ScriptedHost host;
  gui::RegisterProgramOperations();
  TConfiguration c;
  c.SerialNumberFolder = config / "sn";

  EXPECT_EQ(production::OpenSNDatabase(c)->Where(), c.SerialNumberFolder) << "no settings: the folder";

  TProgramSettings settings;
  settings.serialNumberDatabase = conninfo;
  std::string why;
  ASSERT_TRUE(settings.Save(file, why)) << why;
  EXPECT_EQ(TProgramSettings::Load(file).serialNumberDatabase, conninfo);
  auto db = production::OpenSNDatabase(c);
  EXPECT_EQ(db->Where(), conninfo);
  EXPECT_EQ(db->Take(), ISNDatabase::ETake::Taken) << db->Error();
  db->Release();

  settings.serialNumberDatabase = "postgresql://kavra:Wels-99@127.0.0.1:" + std::to_string(server.Port()) + "/x";
  ASSERT_TRUE(settings.Save(file, why)) << why;
  db = production::OpenSNDatabase(c);
  EXPECT_EQ(db->Take(), ISNDatabase::ETake::LockFailed);
  EXPECT_EQ(db->Error().rfind(file + " holds the password", 0), 0u) << db->Error();
  EXPECT_EQ(db->Error().find("Wels-99"), std::string::npos) << db->Error();
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
