// CBnrFile: the base of every binary data file (configuration, calibration
// names, module types, serial numbers and their permit, EEPROM images).
//
// A binary file has no header: it is exactly the sequence of values that the
// derived class's Serialize transfers, in the encodings of CBnrArchive. The
// base opens, creates and closes the file and sets the direction; one
// Serialize serves both directions, field for field in the same order.
//
// Reading is defensive: a file that ends early or announces a length or count
// that the rest of the file cannot hold stops the transfer with a read error
// (nothing is allocated for the announced size). Serialize implementations
// therefore read into locals and assign their in-memory image only at the end,
// so a failed read leaves the image as it was.
//
// Writing never destroys the old file before the new one is complete: the
// content goes to a temporary file in the same folder, which is flushed to
// disk and then renamed over the old one (files::AtomicSave, which also
// refuses write-protected and non-regular targets and writes through links).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Thrown inside a reading Serialize when the file cannot supply what it
// announces; CBnrFile::LoadFile catches it and reports the read error.
class CBnrReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The archive stream: buffered little-endian transfer of bytes, words,
// integers, reals and length-prefixed 8-bit strings in one direction.
class CBnrArchive {
 public:
  static constexpr size_t kBlockSize = 4096;

  bool IsStoring() const { return storing_; }
  bool IsLoading() const { return !storing_; }

  // Writing
  CBnrArchive& operator<<(uint8_t v);
  CBnrArchive& operator<<(uint16_t v);
  CBnrArchive& operator<<(int32_t v);
  CBnrArchive& operator<<(uint32_t v);
  CBnrArchive& operator<<(float v);
  CBnrArchive& operator<<(const std::string& s);

  // Reading (throw CBnrReadError when the file cannot supply the value)
  CBnrArchive& operator>>(uint8_t& v);
  CBnrArchive& operator>>(uint16_t& v);
  CBnrArchive& operator>>(int32_t& v);
  CBnrArchive& operator>>(uint32_t& v);
  CBnrArchive& operator>>(float& v);
  CBnrArchive& operator>>(std::string& s);

  // Either direction, for Serialize steps that read into the same variables
  // they write from.
  template <typename T>
  CBnrArchive& Transfer(T& v) {
    if (storing_) return *this << static_cast<const T&>(v);
    return *this >> v;
  }

  // Reading a list: refuses (read error) a negative count or one whose records,
  // at minRecordBytes each, cannot fit into the rest of the file.
  void CheckCount(int64_t count, uint64_t minRecordBytes);
  // Bytes left to read in the file.
  uint64_t Remaining() const { return size_ - consumed_; }

  // Writing: drop everything written so far; the old file on disk stays as it
  // was and StoreFile returns 0 without a further message (the caller has said
  // why, for example a list with no entries).
  void Discard() { discarded_ = true; }
  bool Discarded() const { return discarded_; }

  // The length prefix of a string of n 8-bit characters as written.
  static std::vector<uint8_t> LengthPrefix(uint64_t n);
  // A UTF-16 code unit sequence as text in the 8-bit ANSI code page
  // (Windows-1252); characters it cannot show become '?'.
  static std::string WideToAnsi(const std::vector<uint16_t>& wide);

 private:
  friend class CBnrFile;
  CBnrArchive(int fd, bool storing, uint64_t size) : fd_(fd), storing_(storing), size_(size) {}

  void Put(const void* data, size_t n);
  void Get(void* data, size_t n);
  bool Flush();
  // Length prefix; wide is set when the wide-character marker was read.
  uint64_t ReadLength(bool& wide);
  uint64_t ReadLengthTier();

  int fd_;
  bool storing_;
  uint64_t size_;          // reading: the file's size
  uint64_t consumed_ = 0;  // reading: bytes handed out so far
  std::vector<uint8_t> buf_;
  size_t bufPos_ = 0;
  bool writeFailed_ = false;
  bool discarded_ = false;
};

class CBnrFile {
 public:
  CBnrFile() = default;
  virtual ~CBnrFile() = default;
  CBnrFile(const CBnrFile&) = delete;
  CBnrFile& operator=(const CBnrFile&) = delete;

  // Reads the file at path through Serialize. 0 when the file cannot be opened
  // ("#4001,Can not open the binary file!" with the path on its next line) or
  // holds less than it announces (read error message); ReadFailed() tells the
  // second case apart. The folder is made ready first (files/DataFolders.h); a
  // file missing from a folder created in this run is not reported.
  int LoadFile(const std::string& path);
  // Writes the file at path through Serialize (its folder made ready first);
  // 0 when it cannot be written.
  int StoreFile(const std::string& path);
  // Asks for a file name in the file dialog (save dialog when openDialog is 0);
  // on confirmation keeps the path and its name part and hands the path out.
  int ChooseSavePath(int openDialog, const std::string& defaultExt, const std::string& initialName,
                     const std::string& filter, std::string& outPath);

  // The content step; the base's own transfers nothing and says so.
  virtual void Serialize(CBnrArchive& ar);

  // Whether the last LoadFile stopped on a file that ends early or announces an
  // impossible length (as opposed to a file that could not be opened).
  bool ReadFailed() const { return readFailed_; }

  // Folder and fixed file name joined with the separator, as plain text.
  static std::string PathInFolder(const std::string& folder, const std::string& name);

  const std::string& FileName() const { return m_FileName; }
  const std::string& Path() const { return m_Path; }

 protected:
  std::string m_FileName;  // name part of the path last chosen in the save dialog
  std::string m_Path;      // full path last chosen in the save dialog

 private:
  bool readFailed_ = false;
};

// Messages of the binary file base.
inline constexpr const char* kMsgBnrCannotOpen = "#4001,Can not open the binary file!";
inline constexpr const char* kMsgBnrNoData = "#4002,No Data!";
inline constexpr const char* kMsgBnrDamaged = "#4003,The binary file is incomplete or damaged and was not loaded!";
inline constexpr const char* kMsgBnrCannotWrite = "#4004,Can not write the binary file; the old file is unchanged!";
