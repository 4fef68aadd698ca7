// TProgramSettings: the program's own small settings, kept apart from
// KavraTool.con (whose binary layout other tools share and must not change).
//
// They live in a text file "Settings.txt" in the user's configuration folder,
// one "Name=value" line each; lines of other names are kept as they are, so
// an older program does not drop what a newer one wrote. A missing file, a
// line that cannot be read or a value out of its range gives that setting its
// default. Saving replaces the file whole (files::AtomicSave): a failed or
// killed save leaves the old file.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct TProgramSettings {
  static constexpr const char* kFileName = "Settings.txt";
  static constexpr const char* kHeader = "# KavraTool program settings";
  static constexpr const char* kEchoRecognitionName = "EchoRecognition";
  static constexpr const char* kSerialNumberDatabaseName = "SerialNumberDatabase";

  // BusLink drops the echo of each request that a half-duplex adapter hands
  // back before the reply (on by default).
  bool echoRecognition = true;

  // Where the serial number database is kept: empty for the serial number
  // folder of the configuration (the default), "folder:PATH", or a PostgreSQL
  // server as a libpq connection string (URI, key=value pairs, or the name of
  // a service of the service file). A password is not kept here: libpq reads
  // it from its password file (~/.pgpass) or the service file.
  std::string serialNumberDatabase;

  // The file in a configuration folder (which ends with the separator); empty
  // when there is no folder.
  static std::string PathIn(const std::string& folder);
  // The settings of the file; the defaults where it says nothing usable.
  static TProgramSettings Load(const std::string& path);
  // Writes the settings, creating the folder when needed. False with the
  // reason in `why` when the file cannot be written.
  bool Save(const std::string& path, std::string& why) const;

  // Lines of names this program does not know, kept for the next save.
  std::vector<std::pair<std::string, std::string>> others;
};
