/*
 * Implements CParaTable on file-local helpers that split a type code into element kind, size and
 * array flag, turn little-endian element bytes into text, and parse edited text back into bytes.
 * The transfers go through kit::ProbeAccess; the look-ups, DissectValues and ChangeValue work only
 * on the caller's table and buffer. The last two share one layout: in an all-items block each
 * entry starts after the Lengths of the entries before it, and each entry's first display row is
 * its only row at level 0.
 */
#include "params/ParaTable.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "ui/Host.h"
#include "buslink/Protocol.h"
#include "kit/ProbeAccess.h"

namespace params {

namespace {

struct CodeText {
  uint8_t code;
  const char* text;
};

// The low three bits of a type code pick the element kind and bit 7 (128) marks an array of it, so
// 134 is an array of Float32.
constexpr CodeText kTypeTable[] = {
    {0, "UInt8"},       {1, "Int8"},         {2, "UInt16"},      {3, "Int16"},
    {4, "UInt32"},      {5, "Int32"},        {6, "Float32"},     {7, "Double64"},
    {128, "ArrUInt8"},  {129, "ArrInt8"},    {130, "ArrUInt16"}, {131, "ArrInt16"},
    {132, "ArrUInt32"}, {133, "ArrInt32"},   {134, "ArrFloat32"}, {135, "ArrDouble64"},
};
constexpr CodeText kLocationTable[] = {
    {0, "ROM"}, {1, "RAM"}, {2, "EPRDevice"}, {3, "EPRProbe"}, {4, "EPRPlug"},
};
constexpr CodeText kStatusTable[] = {{1, "OR"}, {2, "WR"}};

// Linear search for the first row with this code; on a match text is set and 1 returned, otherwise
// 0 with text untouched.
template <size_t N>
int LookUp(const CodeText (&table)[N], uint8_t code, std::string& text) {
  for (const CodeText& row : table) {
    if (row.code == code) {
      text = row.text;
      return 1;
    }
  }
  return 0;
}

// Element kinds behind the low bits of a type code.
enum class Kind { U8, I8, U16, I16, U32, I32, F32, F64 };

struct TypeInfo {
  Kind kind;
  int size;
  bool array;
};

// For 134 (0x86) the low bits 6 give F32 of size 4 and bit 7 sets array; 136 masks to 8 and is
// refused.
bool TypeOf(uint8_t code, TypeInfo& info) {
  if ((code & 0x7F) > 7) return false;  // 0..7 and 128..135 only
  static constexpr int kSizes[8] = {1, 1, 2, 2, 4, 4, 4, 8};
  info.kind = static_cast<Kind>(code & 0x07);
  info.size = kSizes[code & 0x07];
  info.array = (code & 0x80) != 0;
  return true;
}

// Whole elements only: an ArrFloat32 of Length 10 has 2 elements with 2 bytes unused, and a Length
// below the element size gives 0.
int ElementsOf(const TParaTableEntry& entry, const TypeInfo& info) {
  return info.array ? entry.Length / info.size : 1;
}

// Assembles from the highest byte down, so the bytes 0x34 0x12 with size 2 give 0x1234.
uint64_t ReadLE(const uint8_t* p, int size) {
  uint64_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void WriteLE(uint8_t* p, int size, uint64_t v) {
  for (int i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string FormatReal(double v, std::chars_format fmt) {
  // printf-style "%f" / "%e" with six decimals, independent of the locale.
  char buf[400];
  // 400 bytes hold the longest fixed form of any double, 309 integer digits plus sign, point and
  // six decimals.
  auto res = std::to_chars(buf, buf + sizeof buf, v, fmt, 6);
  return std::string(buf, res.ptr);
}

// Signed kinds are cast to their own width so the sign extends: raw 0xFF as Int8 prints -1.
// Float32 is scientific inside arrays and fixed alone; Float64 is always fixed.
std::string FormatElement(const uint8_t* p, const TypeInfo& info) {
  uint64_t raw = ReadLE(p, info.size);
  switch (info.kind) {
    case Kind::U8:
    case Kind::U16:
    case Kind::U32: return std::to_string(raw);
    case Kind::I8: return std::to_string(static_cast<int8_t>(raw));
    case Kind::I16: return std::to_string(static_cast<int16_t>(raw));
    case Kind::I32: return std::to_string(static_cast<int32_t>(raw));
    case Kind::F32: {
      float f;
      uint32_t bits = static_cast<uint32_t>(raw);
      std::memcpy(&f, &bits, 4);
      return FormatReal(f, info.array ? std::chars_format::scientific : std::chars_format::fixed);
    }
    case Kind::F64: {
      double d;
      std::memcpy(&d, &raw, 8);
      return FormatReal(d, std::chars_format::fixed);
    }
  }
  return {};
}

// Strips the six whitespace characters of the C locale from both ends, with no locale lookup.
std::string_view Trim(std::string_view s) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Reads the whole text as a 32-bit integer (signed or unsigned range); the
// caller keeps the low bits its element needs.
bool ParseInteger(std::string_view text, uint32_t& out) {
  // One sign at most, then a digit must follow, so "-", "+-5" and blank text fail; from_chars must
  // consume all the rest.
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  uint64_t magnitude = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), magnitude, 10);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
  // "-1" becomes 0xFFFFFFFF in two's complement; the range runs from -2147483648 to 4294967295,
  // and from_chars overflow fails too.
  if (negative) {
    if (magnitude > 0x80000000ull) return false;
    out = static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude));
  } else {
    if (magnitude > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(magnitude);
  }
  return true;
}

bool ParseReal(std::string_view text, double& out) {
  text = Trim(text);
  // from_chars takes a leading minus but no plus, hence the strip; "inf" and "nan" also pass.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto res = std::from_chars(text.data(), text.data() + text.size(), out, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars leaves out untouched here; a text like "1e999" still names a number.
    out = std::strtod(std::string(text).c_str(), nullptr);
    return res.ptr == text.data() + text.size();
  }
  return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// The text as the element's bytes; false when it is not a number.
bool EncodeElement(const std::string& text, const TypeInfo& info, uint64_t& raw) {
  switch (info.kind) {
    case Kind::F32: {
      double d;
      if (!ParseReal(text, d)) return false;
      float f = static_cast<float>(d);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      raw = bits;
      return true;
    }
    case Kind::F64: {
      double d;
      if (!ParseReal(text, d)) return false;
      std::memcpy(&raw, &d, 8);
      return true;
    }
    default: {
      uint32_t v;
      if (!ParseInteger(text, v)) return false;
      raw = v;  // WriteLE keeps the low 8 or 16 bits for the narrow types
      return true;
    }
  }
}

}  // namespace

// Stops at the first NUL or at the full size of Name, so a name filling the field without a
// terminator is read whole.
std::string EntryName(const TParaTableEntry& entry) {
  size_t n = 0;
  while (n < sizeof entry.Name && entry.Name[n] != '\0') ++n;
  return std::string(entry.Name, n);
}

}  // namespace params

using params::ChangeError;

// --- Transfers ---

int CParaTable::GetItemCount(kit::ProbeAccess& probe, int group, uint8_t& count) {
  return probe.Read(group, buslink::kItemCount, 0, 1, &count, kit::Show::Status) ? 1 : 0;
}

int CParaTable::GetTable(kit::ProbeAccess& probe, int group, uint8_t count, std::span<TParaTableEntry> table) {
  if (count > table.size()) return 0;
  return probe.Read(group, buslink::kItemTable, 0, static_cast<uint16_t>(count * sizeof(TParaTableEntry)), table.data(),
                    kit::Show::SendFailure);
}

// tooLong is cleared first so true means only the size refusal. Item 255 takes the whole block
// length, others their entry's Length; lengthOut is set only after a successful read.
int CParaTable::GetValues(kit::ProbeAccess& probe, int group, std::span<const TParaTableEntry> table, uint8_t count,
                          uint8_t item, uint8_t subIndex, uint16_t& lengthOut, std::span<uint8_t> buffer,
                          bool* tooLong) {
  if (tooLong) *tooLong = false;
  int index = -1;
  if (!FindItem(table, count, item, index)) {
    ui::MessageBox("#3201,The parameter item is not valid!");
    return 0;
  }
  uint32_t length = 0;
  if (item == buslink::kItemAll) {
    GetBlockLength(table, count, length);
  } else {
    length = table[static_cast<size_t>(index)].Length;
  }
  // The block must fit the caller's buffer and a 16-bit transfer length.
  if (length > buffer.size() || length > 0xFFFF) {
    if (tooLong) *tooLong = true;
    return 0;
  }
  if (!probe.Read(group, item, subIndex, static_cast<uint16_t>(length), buffer.data(), kit::Show::Status)) return 0;
  lengthOut = static_cast<uint16_t>(length);
  return 1;
}

// --- Table look-ups ---

namespace {

// The place of the item's entry among the first `count` entries of the table;
// -1 when it is not there.
int EntryIndex(std::span<const TParaTableEntry> table, uint8_t count, uint8_t item) {
  size_t n = std::min<size_t>(count, table.size());
  for (size_t k = 0; k < n; ++k) {
    if (table[k].Number == item) return static_cast<int>(k);
  }
  return -1;
}

}  // namespace

int CParaTable::FindItem(std::span<const TParaTableEntry> table, uint8_t count, uint8_t item, int& index) const {
  if (const int k = EntryIndex(table, count, item); k >= 0) {
    index = k;
    return 1;
  }
  return item == buslink::kItemAll ? 1 : 0;
}

int CParaTable::CheckSetItem(int groupIndex, std::span<const TParaTableEntry> table, uint8_t count, uint8_t item,
                             int& index) const {
  if (const int k = EntryIndex(table, count, item); k >= 0) {
    index = k;
    return 1;
  }
  return item == buslink::kItemAll && groupIndex != buslink::kGroupActionPara &&
                 groupIndex != buslink::kGroupMeasurePara
             ? 1
             : 0;
}

// Adds the Lengths of the first count entries, bounded by the span: 4, 2 and 8 give 14. Returns 1
// even for an empty table.
int CParaTable::GetBlockLength(std::span<const TParaTableEntry> table, uint8_t count, uint32_t& length) const {
  size_t n = std::min<size_t>(count, table.size());
  uint32_t sum = 0;
  for (size_t k = 0; k < n; ++k) sum += table[k].Length;
  length = sum;
  return 1;
}

int CParaTable::GetElementCount(std::span<const TParaTableEntry> table, int index, int& elements) const {
  if (index < 0 || static_cast<size_t>(index) >= table.size()) return 0;
  params::TypeInfo info;
  if (!params::TypeOf(table[static_cast<size_t>(index)].Type, info)) return 0;
  elements = params::ElementsOf(table[static_cast<size_t>(index)], info);
  return 1;
}

// --- Display rows ---

namespace {

// Overwrites an existing place, else appends; lists reused from a longer fill keep their surplus
// tail, so callers go by rowCount.
template <typename T>
void Put(std::vector<T>& list, size_t place, T value) {
  if (place < list.size()) {
    list[place] = std::move(value);
  } else {
    list.push_back(std::move(value));
  }
}

}  // namespace

int CParaTable::DissectValues(std::span<const TParaTableEntry> table, uint8_t count, uint8_t item,
                              std::span<const uint8_t> buffer, Rows& rows, int& rowCount) const {
  size_t n = std::min<size_t>(count, table.size());
  size_t first = 0, last = n;  // entries to process
  // One item is read from offset 0 of the buffer; for 255 the entries run in table order, each
  // after the previous one's Length.
  if (item != buslink::kItemAll) {
    const int index = EntryIndex(table, count, item);
    if (index < 0) return 0;
    first = static_cast<size_t>(index);
    last = first + 1;
  }

  size_t row = 0;
  size_t offset = 0;  // of the entry in the buffer
  for (size_t k = first; k < last; ++k) {
    const TParaTableEntry& entry = table[k];
    params::TypeInfo info;
    if (!params::TypeOf(entry.Type, info)) {
      rowCount = static_cast<int>(row);
      return 0;
    }
    int elements = params::ElementsOf(entry, info);
    if (offset + static_cast<size_t>(elements) * static_cast<size_t>(info.size) > buffer.size()) {
      rowCount = static_cast<int>(row);
      return 0;
    }
    std::string name = params::EntryName(entry);
    for (int e = 0; e < elements; ++e) {
      const uint8_t* p = buffer.data() + offset + static_cast<size_t>(e) * static_cast<size_t>(info.size);
      // Arrays of two or more elements get one "Name[e]" row each, the first at level 0 with image
      // 0, the rest at level 1 with image -1; scalars and one-element arrays get one plain row,
      // level 0, image -1. An ArrFloat32 "X" of Length 8 yields "X[0]" and "X[1]".
      bool split = info.array && elements >= 2;
      Put(rows.values, row, params::FormatElement(p, info));
      Put(rows.names, row, split ? name + "[" + std::to_string(e) + "]" : name);
      Put(rows.levels, row, split && e >= 1 ? 1 : 0);
      Put(rows.images, row, split && e == 0 ? 0 : -1);
      ++row;
    }
    // Advances by Length rather than by the bytes used, to stay on the block layout.
    offset += entry.Length;
  }
  rowCount = static_cast<int>(row);
  return 1;
}

int CParaTable::ChangeValue(std::span<const TParaTableEntry> table, uint8_t count, uint8_t item, int row,
                            const std::string& text, std::span<uint8_t> buffer,
                            const std::vector<std::string>& rowNames, const std::vector<int>& levels,
                            params::ChangeError* why) const {
  auto fail = [why](ChangeError e) {
    if (why) *why = e;
    return 0;
  };
  if (why) *why = ChangeError::None;
  size_t n = std::min<size_t>(count, table.size());

  size_t entryIndex = 0;
  size_t offset = 0;
  if (item == buslink::kItemAll) {
    if (row < 0 || static_cast<size_t>(row) >= levels.size()) return fail(ChangeError::ItemNotInTable);
    // The entry is the count of level-0 rows up to and including row: levels 0, 0, 1, 0 with row 2
    // give two tops, so entry 1 at the offset after entry 0's Length.
    int tops = 0;
    for (int r = 0; r <= row; ++r) {
      if (levels[static_cast<size_t>(r)] == 0) ++tops;
    }
    if (tops < 1 || static_cast<size_t>(tops) > n) return fail(ChangeError::ItemNotInTable);
    entryIndex = static_cast<size_t>(tops - 1);
    for (size_t k = 0; k < entryIndex; ++k) offset += table[k].Length;
  } else {
    const int index = EntryIndex(table, count, item);
    if (index < 0) return fail(ChangeError::ItemNotInTable);
    entryIndex = static_cast<size_t>(index);
  }

  const TParaTableEntry& entry = table[entryIndex];
  params::TypeInfo info;
  if (!params::TypeOf(entry.Type, info)) return fail(ChangeError::UnknownType);
  int element = 0;
  if (info.array) {
    // The element comes from the "[e]" in the row's name; a row without one, or outside the names,
    // means element 0.
    if (row >= 0 && static_cast<size_t>(row) < rowNames.size()) GetArrayIndex(rowNames, row, element);
    if (element < 0 || element >= params::ElementsOf(entry, info)) return fail(ChangeError::OutsideBuffer);
  }
  size_t at = offset + static_cast<size_t>(element) * static_cast<size_t>(info.size);
  // The range check and the parse both come before WriteLE, so any refusal leaves the buffer as it
  // was.
  if (at + static_cast<size_t>(info.size) > buffer.size()) return fail(ChangeError::OutsideBuffer);

  uint64_t raw = 0;
  if (!params::EncodeElement(text, info, raw)) return fail(ChangeError::NotANumber);
  params::WriteLE(buffer.data() + at, info.size, raw);
  return 1;
}

// Always returns 1. Blanks and one sign are allowed inside: "X[ 3 ]" gives 3, "X[-1]" gives -1; an
// out-of-range row, missing or reversed brackets, or no digits leave 0.
int CParaTable::GetArrayIndex(const std::vector<std::string>& rowNames, int row, int& index) const {
  index = 0;
  if (row < 0 || static_cast<size_t>(row) >= rowNames.size()) return 1;
  const std::string& name = rowNames[static_cast<size_t>(row)];
  size_t open = name.find('[');
  size_t close = name.find(']');
  if (open == std::string::npos || close == std::string::npos || close <= open) return 1;
  std::string_view inside = std::string_view(name).substr(open + 1, close - open - 1);
  inside = params::Trim(inside);
  bool negative = false;
  if (!inside.empty() && (inside.front() == '-' || inside.front() == '+')) {
    negative = inside.front() == '-';
    inside.remove_prefix(1);
  }
  int v = 0;
  auto res = std::from_chars(inside.data(), inside.data() + inside.size(), v, 10);
  if (res.ec == std::errc() && res.ptr != inside.data()) index = negative ? -v : v;
  return 1;
}

// --- Code tables ---

int CParaTable::GetTypeName(uint8_t code, std::string& text) const { return params::LookUp(params::kTypeTable, code, text); }
// As with the type names, an unknown code returns 0 and leaves text as it was.
int CParaTable::GetLocationName(uint8_t code, std::string& text) const {
  return params::LookUp(params::kLocationTable, code, text);
}
int CParaTable::GetStatusName(uint8_t code, std::string& text) const {
  return params::LookUp(params::kStatusTable, code, text);
}
