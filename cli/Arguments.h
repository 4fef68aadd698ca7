// What kavractl's command arguments are made of (numbers, parameter groups,
// hexadecimal bytes) and how it prints bytes and reals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kavractl {

// Numbers are decimal (leading zeros included: "030000" is 30000), or
// hexadecimal after "0x".
bool ParseNumber(const std::string& s, uint32_t max, uint32_t& v);

// A group by its text (any case) or by its read command number; the EEPROM
// image likewise. command is the read command; the write command follows it.
bool ParseGroup(const std::string& s, uint8_t& command);

// The groups kavractl knows by name, for a message about an unknown one.
std::string KnownGroups();

// Hexadecimal digit pairs, the words joined; ':', '-', ' ' and ',' may
// separate them.
bool ParseHex(const std::vector<std::string>& words, std::vector<uint8_t>& out);

// n bytes as hexadecimal pairs separated by spaces.
std::string Hex(const uint8_t* p, size_t n);

// One real through a printf format.
std::string Format(const char* fmt, double v);

}  // namespace kavractl
