// CTxtPolyFile: the base of the six-coefficient files. After the standard
// header (and the caller's comments) come six lines "%c%d= %e", one per
// coefficient c0..c5, with the member's letter in front. Reading takes the
// first six data lines in file order through single precision; the letter and
// index in front of "=" play no part, and a line may carry a comment.
#pragma once

#include <string>
#include <vector>

#include "Calculate.h"
#include "TxtFile.h"

class CTxtPolyFile : public CTxtFile {
 public:
  CTxtPolyFile() = default;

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
  // The operation shapes of the members. "Fixed" opens the file named from
  // the number without a dialog; "Ask" proposes that name in the dialog.
  int ReadFixed(const std::string& folder, const char* prefix, const std::string& number, const char* extension,
                TCoeffs& c);
  int WriteFixed(const std::string& folder, const char* prefix, const std::string& number, const char* extension,
                 char letter, const TCoeffs& c);
  int ReadAsk(const std::string& folder, const char* prefix, const std::string& number, const char* extension,
              TCoeffs& c);
  int WriteAsk(const std::string& folder, const char* prefix, const std::string& number, const char* extension,
               char letter, const TCoeffs& c);
  // Open dialog in the folder, proposing the wildcard (or no name when empty).
  int ReadChosen(const std::string& folder, const char* wildcard, TCoeffs& c);
};
