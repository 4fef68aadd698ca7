// CGetSetPara: dialog 141 "Get and Set Parameters", the raw parameter console
// for one probe. It reads a group's parameter table, reads and writes single
// items or whole groups, edits single elements and sends the four bus-control
// requests. Every transfer shows the bytes of the last frame sent and received.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/Dialog.h"
#include "params/ParaTable.h"
#include "kit/TreeListCtrl.h"

class CQRBBus;

class CGetSetPara : public ui::Dialog {
 public:
  enum { IDD = 141 };
  enum : int {
    IDC_COMM_LIST = 1038,
    IDC_TABLE_LIST = 1050,
    IDC_VALUE_LIST = 1048,
    IDC_GROUP = 1039,
    IDC_ITEM = 1045,
    IDC_GET_PARAMETER = 1041,
    IDC_SET_DATA = 1046,
    IDC_INPUT = 1049,
    IDC_SET_PARAMETER = 1042,
    IDC_LONG_ACK = 1060,
    IDC_SHORT_ACK = 1255,
    IDC_RANGE_ACK = 1256,
    IDC_NEGATIVE_ACK = 1209,
  };
  static constexpr int kMaxEntries = 150;         // table places (3900 bytes)
  static constexpr int kValueBufferSize = 4000;  // bytes of the value buffer
  static constexpr uint32_t kRangeAckCode = 4194304;  // 0x400000: serial numbers 0 to 0x7FFFFF
  // The group list's selection rests this long before its table is read, so
  // that arrow keys run through the list without a read at every step.
  static constexpr uint32_t kGroupRestMs = 300;

  CGetSetPara(CQRBBus& bus, uint32_t serialNo);

  // Dialog values (exchanged with the boxes).
  int m_GroupIndex = -1;
  uint8_t m_Item = 0;
  std::string m_SetData;

  // What the console holds (read by tests and by the renderer's status).
  uint8_t EntryCount() const { return entryCount_; }
  const std::array<TParaTableEntry, kMaxEntries>& Table() const { return table_; }
  const std::array<uint8_t, kValueBufferSize>& ValueBuffer() const { return values_; }
  const CParaTable::Rows& Rows() const { return rows_; }
  int SelectedValuePlace() const { return selectedPlace_; }
  bool Unlocked() const { return unlocked_; }
  const CTreeListCtrl& TreeList() const { return tree_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  // A new group selected: the old table goes, the new one is read once the
  // selection has rested (OnGroupChange).
  void OnGroupSelChange();
  void ScheduleGroupRead(int change);
  void OnGroupChange();
  // Reads the selected group's table now if a read is still due.
  void ReadDueGroup();
  void OnTableClick();
  void OnGetParameter();
  bool PickValueRow(int row);
  void OnValueRightClick(int row);
  void OnInput();
  void OnSetParameter();
  void OnLongAck();
  void OnShortAck();
  void OnRangeAck();
  void OnNegativeAck();

  void CreateColumns();
  void FillTableList();
  // Shows the frame buffers (and, for long transfers, the data) of a transfer of n bytes.
  void FillCommList(uint32_t n, const uint8_t* data);
  // Rebuilds the value list from the row lists; arrays open before stay open.
  void RefillValueList(bool keepOpen);
  void ClearValues();
  void AfterAck(uint32_t length);
  void ShowSingleByteAck(int ok, uint8_t status, uint8_t answer);

  CQRBBus& bus_;
  uint32_t serialNo_;
  CParaTable model_;
  CTreeListCtrl tree_;
  bool unlocked_ = false;

  uint8_t entryCount_ = 0;
  std::array<TParaTableEntry, kMaxEntries> table_{};
  std::array<uint8_t, kValueBufferSize> values_{};
  CParaTable::Rows rows_;
  int selectedTableRow_ = -1;
  int selectedValueRow_ = -1;  // shown position
  int selectedPlace_ = -1;     // place in the row lists
  // Group and item whose values the buffer holds (-1: none read for the
  // current table). Input and Set Parameter act only on these.
  int valuesGroup_ = -1;
  int valuesItem_ = -1;
  // Selection changes of the group list; a due read runs only for the last one.
  int groupChanges_ = 0;
  bool groupReadDue_ = false;
  bool scheduling_ = false;
  int busy_ = 0;  // commands at work: a due read waits for them
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

