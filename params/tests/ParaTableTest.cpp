// CParaTable without a bus: code tables, dissecting value blocks into rows,
// parsing edited texts back, item checks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "params/ParaTable.h"

namespace {

// Builds one entry with Location 1 and Status 2. strncpy pads a shorter name with zeros but writes
// no terminator when the name fills Name.
TParaTableEntry Entry(uint8_t number, uint8_t type, const char* name, uint16_t length) {
  TParaTableEntry e{};
  e.Number = number;
  e.Type = type;
  e.Location = 1;
  e.Status = 2;
  std::strncpy(e.Name, name, sizeof e.Name);
  e.Length = length;
  return e;
}

// Returns the four bytes of f in host memory order, so expected buffers for the real types match
// what the model reads and writes on this machine.
std::vector<uint8_t> FloatBytes(float f) {
  uint8_t b[4];
  std::memcpy(b, &f, 4);
  return {b, b + 4};
}

// Fills all 20 name bytes with no zero after them, so EntryName has to stop at the end of the
// field. The raw array is a 26-byte wire image: Number is byte 0, bytes 1 to 3 set the other code
// fields, the name starts at byte 4, and Length is little-endian in bytes 24 and 25 (0x012C =
// 300).
TEST(ParaTableEntryLayout, NameOfTwentyCharactersHasNoTerminator) {
  TParaTableEntry e = Entry(1, 0, "", 1);
  std::memcpy(e.Name, "ABCDEFGHIJKLMNOPQRST", 20);
  EXPECT_EQ(params::EntryName(e), "ABCDEFGHIJKLMNOPQRST");
  uint8_t raw[26] = {7, 2, 3, 1, 'N', 'a', 'm', 'e'};
  raw[24] = 0x2C;
  raw[25] = 0x01;
  TParaTableEntry fromWire;
  // Copying 26 bytes over the struct only lands each field where the checks expect if
  // TParaTableEntry is exactly that wire image, with no padding.
  std::memcpy(&fromWire, raw, 26);
  EXPECT_EQ(fromWire.Number, 7);
  EXPECT_EQ(fromWire.Length, 300);
  EXPECT_EQ(params::EntryName(fromWire), "Name");
}

// One case: a type code, the bytes of its value, and the text expected for each element row.
struct FormatCase {
  uint8_t type;
  std::vector<uint8_t> bytes;
  std::vector<std::string> shown;
};

TEST(ParaTableDissect, ElementsAreShownInTheFormatOfTheirType) {
  // Codes 0 to 7 are scalars read little-endian (0x1234 = 4660, and 0x8000 as signed 16 bits is
  // -32768). Codes 129, 131, 133, 134 and 135 are arrays of the element types of codes 1, 3, 5, 6
  // and 7, with one text per element. Arrays of 32-bit reals print in exponent form, while scalar
  // reals use six fixed decimals.
  const FormatCase cases[] = {
      {0, {0xFF}, {"255"}},
      {1, {0xFF}, {"-1"}},
      {2, {0x34, 0x12}, {"4660"}},
      {3, {0x00, 0x80}, {"-32768"}},
      {4, {0xFF, 0xFF, 0xFF, 0xFF}, {"4294967295"}},
      {5, {0xFF, 0xFF, 0xFF, 0xFF}, {"-1"}},
      {6, FloatBytes(1.5f), {"1.500000"}},
      {7, {0, 0, 0, 0, 0, 0, 0x02, 0x40}, {"2.250000"}},
      {129, {0xFF, 0x01}, {"-1", "1"}},
      {131, {0xFE, 0xFF, 0x02, 0x00}, {"-2", "2"}},
      {133, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, {"-1", "1"}},
      {134, [] { auto v = FloatBytes(1.5f); auto w = FloatBytes(-0.25f); v.insert(v.end(), w.begin(), w.end()); return v; }(),
       {"1.500000e+00", "-2.500000e-01"}},
      {135, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0}, {"1.000000", "-2.000000"}},
  };
  CParaTable model;
  for (const FormatCase& c : cases) {
    // Length is the case's byte count, so the block holds exactly the expected elements. Item 255
    // dissects every entry.
    TParaTableEntry table[] = {Entry(3, c.type, "V", static_cast<uint16_t>(c.bytes.size()))};
    CParaTable::Rows rows;
    // Starts at -1 so the check below proves that DissectValues writes it.
    int rowCount = -1;
    ASSERT_EQ(model.DissectValues(table, 1, 255, c.bytes, rows, rowCount), 1) << int(c.type);
    EXPECT_EQ(rows.values, c.shown) << int(c.type);
    EXPECT_EQ(rowCount, static_cast<int>(c.shown.size()));
  }
}

TEST(ParaTableDissect, ArraysGetIndexedNamesLevelsAndImages) {
  TParaTableEntry table[] = {
      Entry(1, 128, "Offset", 3),  // array of three bytes
      Entry(2, 2, "Gain", 4),      // scalar with a Length larger than its type
      Entry(3, 130, "One", 2),     // array holding exactly one element
      Entry(4, 130, "Odd", 5),     // two whole elements and a spare byte
      Entry(5, 132, "None", 3),    // no whole element: no row
      Entry(6, 0, "Last", 1),
  };
  // The entries lie back to back by their Length, not by element size. Offset is 0..2. Gain is
  // 3..6, and only its first two bytes show (0x0201 = 513). One is 7..8. Odd is 9..13, holding 1,
  // 2 and a spare 9. None is 14..16, where three bytes cannot hold a whole four-byte element. Last
  // is byte 17.
  std::vector<uint8_t> block = {10, 11, 12, 0x01, 0x02, 0xEE, 0xEE, 7, 0, 1, 0, 2, 0, 9, 0xAA, 0xAA, 0xAA, 42};
  CParaTable model;
  CParaTable::Rows rows;
  int rowCount = 0;
  ASSERT_EQ(model.DissectValues(table, 6, 255, block, rows, rowCount), 1);
  const std::vector<std::string> names = {"Offset[0]", "Offset[1]", "Offset[2]", "Gain", "One", "Odd[0]", "Odd[1]", "Last"};
  const std::vector<std::string> values = {"10", "11", "12", "513", "7", "1", "2", "42"};
  EXPECT_EQ(rows.names, names);
  EXPECT_EQ(rows.values, values);
  // The first row of a multi-element array has level 0 and image 0; its later elements have level
  // 1. Every other row, including a one-element array under its plain name, has level 0 and image
  // -1.
  EXPECT_EQ(rows.levels, (std::vector<int>{0, 1, 1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(rows.images, (std::vector<int>{0, -1, -1, -1, -1, 0, -1, -1}));
  // Eight rows: 3 + 1 + 1 + 2 + 0 + 1.
  EXPECT_EQ(rowCount, 8);

  // One item alone: its value starts at offset 0 of the buffer.
  rows.Clear();
  // With item 4 the buffer holds only Odd's five bytes: elements 3 and 4 as 16-bit values, then a
  // spare 0xBB.
  std::vector<uint8_t> single = {3, 0, 4, 0, 0xBB};
  ASSERT_EQ(model.DissectValues(table, 6, 4, single, rows, rowCount), 1);
  EXPECT_EQ(rows.names, (std::vector<std::string>{"Odd[0]", "Odd[1]"}));
  EXPECT_EQ(rows.values, (std::vector<std::string>{"3", "4"}));
}

TEST(ParaTableDissect, EmptyGroupUnknownItemUnknownTypeAndShortBuffer) {
  CParaTable model;
  CParaTable::Rows rows;
  int rowCount = -1;
  std::vector<uint8_t> buffer(16, 0);
  uint32_t length = 99;
  // An empty table succeeds with a block length of zero, overwriting the preset 99.
  EXPECT_EQ(model.GetBlockLength({}, 0, length), 1);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(model.DissectValues({}, 0, 255, buffer, rows, rowCount), 1);
  EXPECT_EQ(rowCount, 0);
  EXPECT_TRUE(rows.names.empty());

  // Type 9 is not a known code.
  TParaTableEntry table[] = {Entry(1, 0, "A", 1), Entry(2, 9, "Bad", 1), Entry(3, 0, "C", 1)};
  // Item 7 matches no entry, so the call fails with no rows.
  EXPECT_EQ(model.DissectValues(table, 3, 7, buffer, rows, rowCount), 0);
  EXPECT_TRUE(rows.names.empty());
  // Dissecting all entries stops at the unknown type and fails, but the row already made for A is
  // kept.
  EXPECT_EQ(model.DissectValues(table, 3, 255, buffer, rows, rowCount), 0);
  EXPECT_EQ(rows.names, (std::vector<std::string>{"A"}));  // rows before the unknown type stay

  // A block longer than the buffer is not read past its end.
  TParaTableEntry big[] = {Entry(1, 128, "Big", 40)};
  rows.Clear();
  // Big claims 40 bytes while the buffer has 16, so the call fails and adds no row at all.
  EXPECT_EQ(model.DissectValues(big, 1, 255, buffer, rows, rowCount), 0);
  EXPECT_TRUE(rows.names.empty());
}

// Four entries fill the 12-byte block back to back (4 + 2 + 5 + 1 bytes). Each byte starts as 0x10
// plus its offset, so any change is easy to spot. The constructor dissects once, giving
// ChangeValue the eight row names and levels it resolves rows by.
struct Fixture {
  TParaTableEntry table[4] = {
      Entry(1, 128, "Arr", 4),   // rows 0..3
      Entry(2, 2, "Scal", 2),    // row 4
      Entry(3, 130, "W", 5),     // rows 5, 6 (fifth byte spare)
      Entry(4, 128, "Single", 1) // row 7, plain name
  };
  std::vector<uint8_t> block = std::vector<uint8_t>(12, 0);
  CParaTable model;
  CParaTable::Rows rows;
  Fixture() {
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0x10 + i);
    int n = 0;
    model.DissectValues(table, 4, 255, block, rows, n);
  }
  // Edits one row of the whole table (item 255) in place in block. When why is given, it receives
  // the reason for a refusal.
  int Change(int row, const std::string& text, params::ChangeError* why = nullptr) {
    return model.ChangeValue(table, 4, 255, row, text, block, rows.names, rows.levels, why);
  }
};

TEST(ParaTableChange, AllItemsRowFindsItsEntryAndElement) {
  Fixture f;
  std::vector<uint8_t> before = f.block;
  // Row 2 is Arr[2], so only byte 2 changes.
  ASSERT_EQ(f.Change(2, "99"), 1);  // third row: element 2 of the first item
  std::vector<uint8_t> expected = before;
  expected[2] = 99;
  EXPECT_EQ(f.block, expected);

  // 513 = 0x0201 is stored little-endian at offsets 4 and 5.
  ASSERT_EQ(f.Change(4, "513"), 1);  // fifth row: the scalar at offset 4
  expected[4] = 0x01;
  expected[5] = 0x02;
  EXPECT_EQ(f.block, expected);

  // Row 6 is W[1]: W starts at offset 6, and element 1 is two bytes further, at 8.
  ASSERT_EQ(f.Change(6, "65535"), 1);  // element 1 of the 16-bit array at offset 6
  expected[8] = 0xFF;
  expected[9] = 0xFF;
  EXPECT_EQ(f.block, expected);  // the spare fifth byte (offset 10) untouched

  // Single has one element and a plain row name, so the edit goes to element 0 at offset 11.
  ASSERT_EQ(f.Change(7, "5"), 1);  // one-element array: element 0
  expected[11] = 5;
  EXPECT_EQ(f.block, expected);
}

TEST(ParaTableChange, IntegerTextsKeepTheLowBitsOfA32BitNumber) {
  // Texts are parsed as 32-bit integers and cut to the element width: 300 = 0x12C keeps 0x2C = 44,
  // and 70000 = 0x11170 keeps 0x1170. Surrounding blanks and a plus sign are accepted.
  struct Case {
    uint8_t type;
    const char* text;
    std::vector<uint8_t> stored;
  } cases[] = {
      {0, "300", {44}},
      {1, "-1", {0xFF}},
      {2, "70000", {0x70, 0x11}},
      {3, "-2", {0xFE, 0xFF}},
      {4, "4294967295", {0xFF, 0xFF, 0xFF, 0xFF}},
      {5, "-2147483648", {0x00, 0x00, 0x00, 0x80}},
      {5, " +12 ", {12, 0, 0, 0}},
      {6, "1.5", FloatBytes(1.5f)},
      {6, "-2e-1", FloatBytes(-0.2f)},
      {7, "2.25", {0, 0, 0, 0, 0, 0, 0x02, 0x40}},
  };
  CParaTable model;
  for (const Case& c : cases) {
    // Entry number 9 and item 9 select this lone entry, so its value starts at offset 0 of buf.
    TParaTableEntry table[] = {Entry(9, c.type, "X", static_cast<uint16_t>(c.stored.size()))};
    // The 0xAA fill shows that every stored byte is actually written.
    std::vector<uint8_t> buf(c.stored.size(), 0xAA);
    std::vector<std::string> names = {"X"};
    std::vector<int> levels = {0};
    ASSERT_EQ(model.ChangeValue(table, 1, 9, 0, c.text, buf, names, levels), 1) << c.text;
    EXPECT_EQ(buf, c.stored) << c.text;
  }
}

TEST(ParaTableChange, TextThatIsNotANumberLeavesTheBufferUnchanged) {
  // Refused for the 16-bit scalar in row 4: empty or blank text, trailing letters, a decimal
  // point, a hex prefix, one past 4294967295, one below -2147483648, and a doubled sign.
  const char* texts[] = {"", "  ", "abc", "12abc", "1.5", "0x10", "4294967296", "-2147483649", "--1"};
  Fixture f;
  for (const char* text : texts) {
    std::vector<uint8_t> before = f.block;
    params::ChangeError why = params::ChangeError::None;
    // Each refusal returns 0, reports NotANumber and leaves block exactly as it was.
    EXPECT_EQ(f.Change(4, text, &why), 0) << text;
    EXPECT_EQ(why, params::ChangeError::NotANumber) << text;
    EXPECT_EQ(f.block, before) << text;
  }
  // Reals too.
  CParaTable model;
  // A 32-bit real entry. The 0x55 fill shows that a refused text writes nothing.
  TParaTableEntry table[] = {Entry(9, 6, "F", 4)};
  std::vector<uint8_t> buf(4, 0x55);
  std::vector<std::string> names = {"F"};
  std::vector<int> levels = {0};
  for (const char* text : {"", "1.5.2", "one", "1,5"}) {
    EXPECT_EQ(model.ChangeValue(table, 1, 9, 0, text, buf, names, levels), 0) << text;
    EXPECT_EQ(buf, std::vector<uint8_t>(4, 0x55)) << text;
  }
}

TEST(ParaTableChange, SingleItemAndRefusals) {
  CParaTable model;
  // Type 77 is not a known code.
  TParaTableEntry table[] = {Entry(1, 0, "A", 1), Entry(2, 130, "B", 6), Entry(3, 77, "Bad", 1)};
  // A single item is edited at offset 0 of its own buffer.
  std::vector<uint8_t> buf(6, 0);
  CParaTable::Rows rows;
  int n = 0;
  // Item 2 alone: buf holds B's six bytes at offset 0 as three 16-bit elements, giving rows B[0]
  // to B[2].
  ASSERT_EQ(model.DissectValues(table, 2, 2, buf, rows, n), 1);
  // Row 2 is B[2] at offset 4. 258 = 0x0102 is stored as 2, 1.
  ASSERT_EQ(model.ChangeValue(table, 3, 2, 2, "258", buf, rows.names, rows.levels), 1);
  EXPECT_EQ(buf, (std::vector<uint8_t>{0, 0, 0, 0, 2, 1}));

  params::ChangeError why;
  // Item 9 is in none of the entries.
  EXPECT_EQ(model.ChangeValue(table, 3, 9, 0, "1", buf, rows.names, rows.levels, &why), 0);
  EXPECT_EQ(why, params::ChangeError::ItemNotInTable);
  // Item 3 exists, but its type 77 has no conversion.
  EXPECT_EQ(model.ChangeValue(table, 3, 3, 0, "1", buf, rows.names, rows.levels, &why), 0);
  EXPECT_EQ(why, params::ChangeError::UnknownType);
  // A row name whose index lies beyond the item's elements is refused.
  std::vector<std::string> forged = {"B[3]"};
  std::vector<int> levels = {0};
  // B has elements 0 to 2 only, so "B[3]" is refused and buf keeps the earlier edit.
  EXPECT_EQ(model.ChangeValue(table, 3, 2, 0, "1", buf, forged, levels, &why), 0);
  EXPECT_EQ(buf, (std::vector<uint8_t>{0, 0, 0, 0, 2, 1}));
}

TEST(ParaTableItems, FindItemAndCheckSetItem) {
  CParaTable model;
  // Number 9 appears twice.
  TParaTableEntry table[] = {Entry(4, 0, "A", 1), Entry(9, 0, "B", 1), Entry(9, 0, "C", 1), Entry(255, 0, "D", 1)};
  int index = -7;
  EXPECT_EQ(model.FindItem(table, 4, 9, index), 1);
  EXPECT_EQ(index, 1);  // the first entry with this number
  index = -7;
  EXPECT_EQ(model.FindItem(table, 3, 255, index), 1);
  EXPECT_EQ(index, -7);  // 255 is accepted without an entry
  EXPECT_EQ(model.FindItem(table, 4, 5, index), 0);
  // With a count of 1 only the entry numbered 4 is searched.
  EXPECT_EQ(model.FindItem(table, 1, 9, index), 0);  // only the first count entries count

  // In every group, item 4 is accepted and item 5, which has no entry, is refused. Item 255, the
  // whole table, is refused only in groups 5 and 6.
  for (int group = 0; group < buslink::kGroupCount; ++group) {
    index = -7;
    bool refused = group == 5 || group == 6;
    EXPECT_EQ(model.FindItem(table, 3, 255, index), 1) << group;
    EXPECT_EQ(model.CheckSetItem(group, table, 3, 255, index), refused ? 0 : 1) << group;
    EXPECT_EQ(model.CheckSetItem(group, table, 3, 4, index), 1) << group;
    EXPECT_EQ(model.CheckSetItem(group, table, 3, 5, index), 0) << group;
  }
}

TEST(ParaTableCodes, NamesOfTypesLocationsAndStatuses) {
  CParaTable model;
  std::string text = "before";
  // An unknown code returns 0 and leaves text as it was.
  EXPECT_EQ(model.GetLocationName(9, text), 0);
  EXPECT_EQ(text, "before");
  EXPECT_EQ(model.GetLocationName(3, text), 1);
  EXPECT_EQ(text, "EPRProbe");
  EXPECT_EQ(model.GetStatusName(2, text), 1);
  EXPECT_EQ(text, "WR");
  EXPECT_EQ(model.GetStatusName(0, text), 0);
  EXPECT_EQ(model.GetTypeName(134, text), 1);
  EXPECT_EQ(text, "ArrFloat32");
  // Codes 8 and 136 fall outside the known scalar and array codes.
  EXPECT_EQ(model.GetTypeName(8, text), 0);
  EXPECT_EQ(model.GetTypeName(136, text), 0);

  // The count is Length divided by the element size, rounded down: 7 bytes of 16-bit elements give
  // 3, and 16 bytes of 64-bit reals give 2. An unknown type fails.
  TParaTableEntry table[] = {Entry(1, 131, "A", 7), Entry(2, 135, "B", 16), Entry(3, 8, "C", 4)};
  int elements = -1;
  EXPECT_EQ(model.GetElementCount(table, 0, elements), 1);
  EXPECT_EQ(elements, 3);
  EXPECT_EQ(model.GetElementCount(table, 1, elements), 1);
  EXPECT_EQ(elements, 2);
  EXPECT_EQ(model.GetElementCount(table, 2, elements), 0);
}

TEST(ParaTableRows, ArrayIndexFromTheRowName) {
  CParaTable model;
  // Digits inside a bracket pair give the index. A plain name, non-digits, or brackets in the
  // wrong order all give 0.
  std::vector<std::string> names = {"Offset[12]", "Plain", "Bad[x]", "Odd]name[3"};
  int index = -1;
  model.GetArrayIndex(names, 0, index);
  EXPECT_EQ(index, 12);
  model.GetArrayIndex(names, 1, index);
  EXPECT_EQ(index, 0);
  model.GetArrayIndex(names, 2, index);
  EXPECT_EQ(index, 0);
  model.GetArrayIndex(names, 3, index);
  EXPECT_EQ(index, 0);
}

}  // namespace
