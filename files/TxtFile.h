// CTxtFile: the common base of every text data file the program reads or
// writes (coefficient files, reference files, result logs, scan curves, lists).
//
// Files are 8-bit text. Every "\n" the program writes becomes CR LF on disk;
// reading accepts CR LF and LF. Every file written as a whole starts with the
// same seven comment lines (WriteHeader); comment lines start with ";".
//
// The object knows where its file is (folder, full path, name), whether the
// user is asked for the file in a file dialog, in which mode the file is
// opened, and how "name = value ; comment" lines are split. File dialogs,
// message boxes and the text editor are asked of ui::CurrentHost().
//
// Working folder. Opening a file makes its folder the "current folder" of the
// text files, against which bare names are resolved; a confirmed file dialog
// does the same. The process working directory itself is never changed: the
// current folder is kept here, absolute, and every file is opened by an
// absolute path built from it.
//
// Saving. A file created for writing (open mode 2) is written to a temporary
// file beside it and renamed over it only when everything is written and on
// disk (files::AtomicSave): a failed or killed save leaves the old file byte
// for byte. Appending (mode 3) adds to the file itself. Write-protected and
// non-regular targets are refused as files that cannot be opened.
//
// Reading. Only a regular file is read, at most kMaxReadBytes of it: a FIFO,
// a device such as /dev/zero, or anything larger fails with the read message
// and leaves the caller's lists as they were.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace files {
class AtomicSave;
}

class CTxtFile {
 public:
  // The largest text file read: 128 MiB. The program's own files are a few
  // kilobytes; the largest real ones, cyclic result logs read back for the
  // chart, reach this size only after some ten days of a reading a second.
  static constexpr long long kMaxReadBytes = 128LL * 1024 * 1024;

  // Open modes: 0 read; 1 read and write an existing file; 2 create for
  // writing (an existing file is emptied); 3 write at the end (created if
  // missing, content kept).
  enum : uint8_t { modeRead = 0, modeReadWrite = 1, modeCreate = 2, modeAppend = 3 };
  // Dialog kinds.
  enum : int { kindSave = 0, kindOpen = 1 };

  // The separator between a folder and a name.
  static constexpr char kSeparator = '/';

  CTxtFile();
  virtual ~CTxtFile();
  CTxtFile(const CTxtFile&) = delete;
  CTxtFile& operator=(const CTxtFile&) = delete;

  // Settings
  void SetAskFlag(int ask) { m_ask = ask; }
  void SetDialogKind(int kind) { m_dialogKind = kind; }
  void SetOpenMode(uint8_t mode) { m_openMode = mode; }
  int AskFlag() const { return m_ask; }
  int DialogKind() const { return m_dialogKind; }
  uint8_t OpenMode() const { return m_openMode; }
  const std::string& Filter() const { return m_filter; }
  const std::string& DefaultExt() const { return m_defaultExt; }
  const std::string& PathName() const { return m_path; }
  const std::string& FileName() const { return m_name; }
  const std::string& Folder() const { return m_folder; }
  const std::string& WorkFolder() const { return m_workFolder; }
  // Plain CTxtFile users (pick-and-view dialogs) set a filter of their own.
  void SetFilter(const std::string& filter) { m_filter = filter; }

  // The dialog settings of one file format, which its class's constructor
  // sets at once from its descriptor.
  struct TSettings {
    const char* defaultExt;
    const char* filter;
    int ask;
    int dialogKind;
    uint8_t openMode;
  };
  void ApplySettings(const TSettings& s) {
    m_defaultExt = s.defaultExt;
    m_filter = s.filter;
    m_ask = s.ask;
    m_dialogKind = s.dialogKind;
    m_openMode = s.openMode;
  }

  // Folder unchanged; working folder = folder and a separator (whether or not
  // the folder already ends in one).
  void SetFolder(const std::string& folder);
  // Path with surrounding blanks removed, name unchanged; folder and working
  // folder from the path's last separator (both empty without one).
  void SetPathName(const std::string& path, const std::string& name);

  // The file dialog (open when the dialog kind is nonzero, else save) with the
  // default extension, the path as proposed name and the filter. 0: cancelled,
  // nothing changed; 1: SetPathName with the chosen file.
  int ChooseFile();
  // Opens the file in the open mode: name in the working folder (a missing
  // one leaves the current folder, except under the program's folder guard,
  // files/DataFolders.h), else the full path (twice). Shows "#4101" on
  // failure, except for a file to be read that a folder created in this run
  // cannot hold yet. 1 on success.
  int OpenFile();
  // Closes the open file (if any); false when buffered data could not be
  // written. A save under way is dropped: the old file stays as it was.
  bool CloseFile();
  // Closes the open file and completes a save under way (the new file
  // replaces the old one); false when that fails, the old file then stays.
  bool FinishFile();

  // Whole-file operations; each opens and closes the file itself.
  int ReadLines(std::vector<std::string>& comments, std::vector<std::string>& data);
  int WriteLines(const std::vector<std::string>& comments, const std::vector<std::string>& data);
  int WriteLastLine(const std::vector<std::string>& comments, const std::vector<std::string>& data);
  int AppendLine(const std::string& text);
  int ViewFile();
  void OpenInEditor();

  // "name=value;comment" lines.
  static int SplitValue(const std::string& line, std::string& value, std::string& comment);
  static int ReadReal(const std::string& line, float& real, std::string& comment);
  static int ReadShort(const std::string& line, int16_t& value, std::string& comment);
  static bool StartsWithDigit(const std::string& text);
  // Leading and trailing white space (blank, tab, CR, LF, VT, FF) removed, as
  // SetPathName does to a path and ReadLines to every line.
  static std::string Trim(const std::string& text);

  // The preparations that derived classes give their operations.
  void PrepareView(const std::string& folder, const std::string& wildcard);
  void PrepareRead(const std::string& folder, const std::string& wildcard);
  void PrepareWrite(const std::string& folder, int ask);
  void PrepareAppend(const std::string& folder);
  void PrepareCreate(const std::string& folder);
  // path = trimmed folder, separator, prefix, number text, extension.
  void NameFromNumber(const std::string& folder, const std::string& prefix, const std::string& number,
                      const std::string& extension);
  // Number texts for NameFromNumber: plain decimal, and five digits with
  // leading zeros (wider numbers keep all their digits).
  static std::string Decimal(uint32_t number);
  static std::string FiveDigits(uint32_t number);

  // The standard seven-line header for the given path at the given time.
  static std::string StandardHeader(const std::string& path, std::time_t when);

  // The current folder of the text files (absolute). Starts as the process
  // working directory.
  static std::string CurrentFolder();
  static void SetCurrentFolder(const std::string& folder);
  // A name resolved against the current folder (absolute names unchanged).
  static std::string Resolve(const std::string& name);

  // Whether the last whole-file operation stopped because the user cancelled
  // its file dialog. The base has said "#4102" once, as a notice: a cancel is
  // no error, and callers add no failure message of their own then.
  bool Cancelled() const { return m_cancelled; }

  // Message texts of the base.
  static constexpr const char* kMsgOpenFailed = "#4101,Open file %s failed!";
  static constexpr const char* kMsgNoFileName = "#4102,Failed to get file name!";
  static constexpr const char* kMsgOpenTheFile = "#4103,Failed to open the file!";
  static constexpr const char* kMsgWriteComment = "#4104,Failed to write the comment!";
  static constexpr const char* kMsgWriteData = "#4105,Failed to write the data!";
  static constexpr const char* kMsgReadFile = "#4106,Failed to read the file!";

 protected:
  // Writes text, each "\n" as CR LF; false on a write error.
  bool WriteText(const std::string& text);
  static void ShowError(const char* text);

  int m_ask = 0;
  bool m_cancelled = false;
  int m_dialogKind = kindSave;
  uint8_t m_openMode = modeRead;
  std::string m_filter;
  std::string m_defaultExt;
  std::string m_path;
  std::string m_name;
  std::string m_folder;
  std::string m_workFolder;

 private:
  // The file dialog when the file asks for one, then OpenFile; shows "#4102"
  // or "#4103" and gives false when either fails.
  bool ChooseAndOpen();
  int WriteWhole(const std::vector<std::string>& comments, const std::vector<std::string>& data, bool lastOnly);
  bool ReadAll(std::vector<std::string>& comments, std::vector<std::string>& data);

  // Opens the file at the absolute path in the open mode.
  bool OpenAt(const std::string& path);

  std::FILE* m_file = nullptr;
  std::string m_openedPath;  // absolute path of the open file
  // The last OpenFile (reading) found no file in a folder created in this
  // run: expected, and not reported.
  bool m_missingInNewFolder = false;
  std::string m_openProblem;  // why the last OpenAt failed ("" when unknown or the file is missing)
  std::unique_ptr<files::AtomicSave> m_save;  // a save under way (open mode 2)
};
