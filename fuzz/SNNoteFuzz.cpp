// Fuzzes the reader of the note of issued serial numbers ("SerialNum.note").
// A note that reads is cleared and noted again number by number, and reads
// back to the same numbers; one that does not read says why.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "production/SNFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::InputFile input("note", CSNIssueNote::kFileName);
  input.Write(data, size);
  CSNIssueNote note(input.Folder());
  std::vector<uint32_t> numbers;
  std::string error;
  if (!note.Read(numbers, error)) {
    fuzz::Check(error.find(note.Path()) == 0, "a note that cannot be read is named with why");
    return 0;
  }
  if (numbers.size() > 8) return 0;  // each noting rewrites the note: keep the round trip short
  fuzz::Check(note.Clear(error), "a note can be cleared");
  for (uint32_t n : numbers) fuzz::Check(note.Add(n, error), "a number can be noted");
  std::vector<uint32_t> again;
  fuzz::Check(note.Read(again, error), "a note as written reads");
  fuzz::Check(again == numbers, "a note written and read again names the same numbers");
  return 0;
}
