// The text export "SerialNum.txt" of the serial number database and the copy
// that makes its backups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "production/SNData.h"

// The comment line and one data text per record, as written after the
// standard header: "%5u  %16s  %s  %s  %10s  %8s  %16s   %s\n" with serial
// number, module type, HW, FW, date, time, tester and user.
std::vector<std::string> SNTextComments();
std::vector<std::string> SNTextLines(const CSNData& data);
// Replaces "SerialNum.txt" in the folder (crash-safe); 0 after the text file
// base's messages and "Write file failed!".
int WriteSNText(const std::string& folder, const CSNData& data);

// Copies source to target with a buffer of bufferSize bytes; the copy gets
// the source's permissions and time stamps. The target is replaced only when
// the copy is whole (files::AtomicSave): a copy that fails or is killed leaves
// the old target. Messages: "#1504,Could not open the input file.", "#1505,
// Could not open the output file.", "#1506,Could not allocate the copy
// buffer." or the system's text for a read or write error. 1 on success.
int CopyFileKeepingTimes(const std::string& source, const std::string& target, size_t bufferSize);
// The same copy without flushing it to disk: the target is still replaced
// whole (a kill leaves the old one), and the caller flushes the folder once
// for a batch of such copies (SyncFolder). For copies that can be made again
// from their source; false with the target and the reason in error.
bool CopyFileUnflushed(const std::string& source, const std::string& target, std::string& error);
// Flushes a folder's entries (renames, removals) to disk, or leaves it to a
// started files::FolderSyncLater.
bool SyncFolder(const std::string& folder);

// A text field that holds no TAB, CR or LF: a backslash, TAB, CR and LF are
// written as a backslash followed by a backslash, 't', 'r' and 'n'. Unescape
// is false for a backslash before anything else or at the end.
std::string EscapeTabField(const std::string& text);
bool UnescapeTabField(const std::string& field, std::string& text);

inline constexpr size_t kBackupCopyBuffer = 5000;
inline constexpr const char* kMsgWriteFileFailed = "Write file failed!";
inline constexpr const char* kMsgCopyNoInput = "#1504,Could not open the input file.";
inline constexpr const char* kMsgCopyNoOutput = "#1505,Could not open the output file.";
inline constexpr const char* kMsgCopyNoBuffer = "#1506,Could not allocate the copy buffer.";

// The note of serial numbers handed to probes but not yet in the database
// ("SerialNum.note" in the serial number folder). A number is noted, durably,
// before it is written into a probe; a station's record takes its number out
// again, and the serial number dialog's save clears the note; a note left behind (a failed save, or a
// program killed between the write and the save) names numbers that a probe
// may carry although the database lacks them.
//
// A line is the number, "1000\r\n"; a number a station issued names the
// station after a TAB: "1000\tline 1\tbench2\t4242\r\n" (its name, host and
// process, each field escaped by EscapeTabField).
class CSNIssueNote {
 public:
  static constexpr const char* kFileName = "SerialNum.note";

  struct TEntry {
    uint32_t serialNo = 0;
    std::string by;  // what follows the number's TAB ("" none)
  };

  explicit CSNIssueNote(std::string folder) : m_Folder(std::move(folder)) {}
  // The numbers noted, in the order they were noted; false with the reason
  // when the note is there but cannot be read.
  bool Read(std::vector<uint32_t>& numbers, std::string& error) const;
  bool Read(std::vector<TEntry>& entries, std::string& error) const;
  // Adds a number (crash-safe, on disk when it returns true); by: the
  // station's fields after the TAB ("" none).
  bool Add(uint32_t serialNo, std::string& error);
  bool Add(uint32_t serialNo, const std::string& by, std::string& error);
  // Takes one number out of the note (crash-safe); true also when it was not in it.
  bool Remove(uint32_t serialNo, std::string& error);
  // Replaces the note by these numbers, in this order (crash-safe).
  bool Write(const std::vector<uint32_t>& numbers, std::string& error);
  // Replaces the note by these entries (crash-safe); none removes it.
  bool Write(const std::vector<TEntry>& entries, std::string& error);
  // Removes the note; true also when there was none.
  bool Clear(std::string& error);
  std::string Path() const;

 private:
  std::string m_Folder;
};
