// CTxtPolyFile: the base of the six-coefficient files. After the standard
// header (and the caller's comments) come six lines "%c%d= %e", one per
// coefficient c0..c5, with the member's letter in front. Reading takes the
// first six data lines in file order through single precision; the letter and
// index in front of "=" play no part, and a line may carry a comment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "probemath/Calculate.h"
#include "files/TxtFile.h"

// What tells one member of the coefficient family from another: its dialog
// settings, the letter in front of its coefficients and the name it builds
// from a number (prefix, number text, extension).
struct TCoeffFileKind {
  CTxtFile::TSettings settings;
  char letter;
  const char* prefix;     // "" for a member without names from numbers
  const char* extension;  // with its dot
  bool fiveDigits;        // a calibration number in five digits, else a serial number in plain decimal
};

class CTxtPolyFile : public CTxtFile {
 public:
  // The bare base: no settings, letter 'c', no names from numbers.
  CTxtPolyFile();

  // Sets the list to the six coefficient lines.
  void FormatCoeffs(char letter, const TCoeffs& c, std::vector<std::string>& list) const;
  // ReadLines, then ParseCoeffs on the data lines. 0 when the file could not
  // be read or holds fewer than six data lines (c unchanged then).
  int ReadCoeffs(std::vector<std::string>& comments, TCoeffs& c);
  // The values of the first six data lines; a line without a value keeps the
  // value of the line before (0 for the first). A count other than six shows
  // "#4201"; with fewer than six nothing is taken and 0 is returned.
  int ParseCoeffs(const std::vector<std::string>& data, TCoeffs& c) const;
  // FormatCoeffs, then WriteLines.
  int WriteCoeffs(char letter, const std::vector<std::string>& comments, const TCoeffs& c);

  static constexpr const char* kMsgCoeffCount = "#4201,Number of coeff should be 6,\nCheck it and try again please!";

 protected:
  explicit CTxtPolyFile(const TCoeffFileKind& kind);

  // The operation shapes of the members, on the member's kind. "Fixed" opens
  // the file named from the number without a dialog; "Ask" proposes that name
  // in the dialog; "Chosen" leaves the choice to the user.
  int ReadFixed(const std::string& folder, uint32_t number, TCoeffs& c);
  int WriteFixed(const std::string& folder, uint32_t number, const TCoeffs& c);
  int ReadAsk(const std::string& folder, uint32_t number, TCoeffs& c);
  int WriteAsk(const std::string& folder, uint32_t number, const TCoeffs& c);
  // Open dialog in the folder, proposing the wildcard (or no name when empty).
  int ReadChosen(const std::string& folder, const char* wildcard, TCoeffs& c);
  // Save preparation with the ask flag given; a name from NameFrom stays proposed.
  int WriteChosen(const std::string& folder, int ask, const TCoeffs& c);
  // Opens a file the user picks (proposing the wildcard) in the text editor.
  int ViewChosen(const std::string& folder, const char* wildcard);
  // The member's name for the number in the folder.
  void NameFrom(const std::string& folder, uint32_t number);

 private:
  const TCoeffFileKind& kind_;
};

// The members that hand single reals to their callers: the three files of one
// calibration (.cal, .tdc, .den), named from the calibration number.
class CTxtCaliCoeffFile : public CTxtPolyFile {
 public:
  // The member's name from the number, no dialog.
  int ReadNumberedFile(const std::string& folder, uint32_t number, TCoeffsSingle& c);
  int WriteNumberedFile(const std::string& folder, uint32_t number, const TCoeffsSingle& c);

 protected:
  explicit CTxtCaliCoeffFile(const TCoeffFileKind& kind) : CTxtPolyFile(kind) {}
  // The same name, proposed in the open or save dialog (the members that
  // offer it make these public).
  int ReadNumberedFileAsk(const std::string& folder, uint32_t number, TCoeffsSingle& c);
  int WriteNumberedFileAsk(const std::string& folder, uint32_t number, const TCoeffsSingle& c);

 private:
  // Reads the numbered file (fixed, or proposed in the dialog) as single reals.
  int ReadSingle(const std::string& folder, uint32_t number, bool ask, TCoeffsSingle& c);
};
