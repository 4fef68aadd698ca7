// CParaTable: a probe's parameter tables and value blocks.
//
// Every parameter group of a probe is described by a table that the probe
// delivers itself (item 252 gives the entry count, item 253 the entries). The
// values of a group form one block: the values of all items in table order,
// each exactly Length bytes long. CParaTable reads tables and values through
// BusLink, turns a value block into display rows, parses edited texts back into
// the block and checks item numbers before a transfer.
//
// It keeps no state: the table, the entry count and the value buffer belong to
// the caller. Apart from the "#3201" message box it needs no user interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "buslink/QRBWire.h"  // TParaTableEntry, the groups and their commands

namespace kit {
class ProbeAccess;
}

namespace params {

// The entry's name as text (at most 20 characters).
std::string EntryName(const TParaTableEntry& entry);

// Why ChangeValue refused a text.
enum class ChangeError { None, ItemNotInTable, UnknownType, NotANumber, OutsideBuffer };

}  // namespace params

class CParaTable {
 public:
  // The four parallel lists of display rows, one place per row.
  struct Rows {
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::vector<int> levels;
    std::vector<int> images;
    void Clear() {
      names.clear();
      values.clear();
      levels.clear();
      images.clear();
    }
  };

  // --- Transfers (reads of the group `group`, buslink::ParaGroupIndex) ---

  // Item 252, one byte, into count. On failure shows the bus status report.
  int GetItemCount(kit::ProbeAccess& probe, int group, uint8_t& count);
  // Item 253, count * 26 bytes. The table must hold count entries (else 0,
  // nothing sent). No message of its own beyond a frame that could not be sent.
  int GetTable(kit::ProbeAccess& probe, int group, uint8_t count, std::span<TParaTableEntry> table);
  // Values of one item, or of all items for 255, into the buffer. An unknown
  // item shows "#3201,The parameter item is not valid!". A length beyond the
  // buffer is refused (outError is set) without a transfer.
  int GetValues(kit::ProbeAccess& probe, int group, std::span<const TParaTableEntry> table, uint8_t count, uint8_t item,
                uint8_t subIndex, uint16_t& lengthOut, std::span<uint8_t> buffer, bool* tooLong = nullptr);

  // --- Table look-ups ---

  // First entry with this Number. 255 is accepted (index unchanged) when absent.
  int FindItem(std::span<const TParaTableEntry> table, uint8_t count, uint8_t item, int& index) const;
  // As FindItem, but an absent 255 is refused for ActionPara and MeasurePara.
  int CheckSetItem(int groupIndex, std::span<const TParaTableEntry> table, uint8_t count, uint8_t item,
                   int& index) const;
  // Sum of all Lengths.
  int GetBlockLength(std::span<const TParaTableEntry> table, uint8_t count, uint32_t& length) const;
  // Elements of an entry per its type; 0 for an unknown type.
  int GetElementCount(std::span<const TParaTableEntry> table, int index, int& elements) const;

  // --- Display rows ---

  // Fills the rows for one item (value at offset 0) or for all items (each at
  // its block offset). Values that would lie beyond the buffer end the
  // operation with 0, as an unknown type does; rows written before stay.
  int DissectValues(std::span<const TParaTableEntry> table, uint8_t count, uint8_t item,
                    std::span<const uint8_t> buffer, Rows& rows, int& rowCount) const;
  // Parses the text into the element shown in the given row. A text that is
  // not a number is refused and the buffer stays as it was.
  int ChangeValue(std::span<const TParaTableEntry> table, uint8_t count, uint8_t item, int row,
                  const std::string& text, std::span<uint8_t> buffer, const std::vector<std::string>& rowNames,
                  const std::vector<int>& levels, params::ChangeError* why = nullptr) const;
  // The number between the first "[" and the first "]" of the row's name; 0 when absent.
  int GetArrayIndex(const std::vector<std::string>& rowNames, int row, int& index) const;

  // --- Code tables ---
  int GetTypeName(uint8_t code, std::string& text) const;
  int GetLocationName(uint8_t code, std::string& text) const;
  int GetStatusName(uint8_t code, std::string& text) const;
};
