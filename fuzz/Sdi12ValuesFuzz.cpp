// Fuzzes the SDI-12 answer parsers: the values of a data answer, with and
// without CRC, and the probe entry of an identification answer. The first
// byte says whether the answer carries a CRC. A data answer read without a
// CRC, given its CRC, reads to the same address and values.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "buslink/Records.h"
#include "fuzz/FuzzInput.h"
#include "sdi12/SDI12Link.h"

namespace {

// The answer as ParseValues takes it: up to a zero byte, blanks around removed.
std::string Trimmed(const std::string& answer) {
  std::string text = answer.substr(0, answer.find('\0'));
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.back())) text.pop_back();
  size_t first = 0;
  while (first < text.size() && space(text[first])) ++first;
  return text.substr(first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool crc = data[0] & 1;
  const std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);
  char address = 0;
  float values[3] = {};
  std::string reason;
  if (!CSDI12Link::ParseValues(answer, crc, address, values, reason)) {
    fuzz::Check(!reason.empty(), "an answer not read says why");
  } else if (!crc) {
    const std::string body = Trimmed(answer);
    const std::string withCrc = body + CSDI12Link::CrcText(CSDI12Link::Crc16(body)) + "\r\n";
    char address2 = 0;
    float values2[3] = {};
    fuzz::Check(CSDI12Link::ParseValues(withCrc, true, address2, values2, reason), "an answer with its CRC reads");
    fuzz::Check(address2 == address && std::memcmp(values, values2, sizeof values) == 0,
                "an answer reads the same with its CRC");
  }
  TSysPara entry;
  CSDI12Link::FillSysPara(answer, entry);
  return 0;
}
