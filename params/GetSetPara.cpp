#include "params/GetSetPara.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "kit/ProbeAccess.h"
#include "kit/QRBBus.h"
#include "kit/Tips.h"

namespace {

std::string Dec(long long v) { return std::to_string(v); }

// Marks a command at work (on the bus or in a message box) while it lives.
struct TBusy {
  explicit TBusy(int& count) : n(count) { ++n; }
  ~TBusy() { --n; }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;
  int& n;
};

// "%d,%c" for a printable byte, "%d" otherwise.
std::string ByteText(uint8_t b) {
  std::string s = Dec(b);
  if (b >= 33 && b <= 126) {
    s += ',';
    s += static_cast<char>(b);
  }
  return s;
}

std::vector<std::string> GroupTexts() {
  std::vector<std::string> texts;
  for (int i = 0; i < buslink::kGroupCount; ++i) texts.emplace_back(buslink::GroupText(i));
  return texts;
}

}  // namespace

CGetSetPara::CGetSetPara(CQRBBus& bus, uint32_t serialNo)
    : ui::Dialog(IDD, "Get and Set Parameters"), bus_(bus), serialNo_(serialNo) {
  using namespace ui::lay;
  const unsigned listStyle = ui::style::FullRowSelect | ui::style::GridLines;
  SetLayout(Column({
      Row({
          Column({Label("Communication Data List"), Report(IDC_COMM_LIST).Style(listStyle).Size(240, 470)}),
          Column({
              Label("Parameter Table List"),
              Report(IDC_TABLE_LIST).Style(listStyle).Size(560, 220),
              Label("Parameter Value List"),
              Tree(IDC_VALUE_LIST).Style(listStyle).Size(560, 220),
          }).Stretch(1),
      }),
      Row({
          Group("Commands to transfer parameters",
                {
                    Field("Command Parameter", DropList(IDC_GROUP).Items(GroupTexts()).Chars(22)),
                    Field("Parameter Item", Edit(IDC_ITEM).Chars(6)),
                    Row({
                        Group("Get Command", {Button(IDC_GET_PARAMETER, "Get Parameter"), Stretch()}),
                        Group("Set Command",
                              {
                                  Field("Set Data ", Edit(IDC_SET_DATA).Chars(16)),
                                  Row({Button(IDC_INPUT, "Input"), Button(IDC_SET_PARAMETER, "Set Parameter")}),
                              }),
                    }),
                }).Stretch(1),
          Group("Commands to control bus",
                {
                    Button(IDC_LONG_ACK, "Get Long Ack"),
                    Button(IDC_SHORT_ACK, "Get Short Ack"),
                    Button(IDC_RANGE_ACK, "Get Ack for SN Range"),
                    Button(IDC_NEGATIVE_ACK, "Get Negative Ack"),
                }),
      }),
      ButtonRow({Button(ui::IDCANCEL, "Close")}),
  }));

  tree_.Attach(*this, IDC_VALUE_LIST);
  // The typed data goes to the probe by "Set Parameter".
  AppliedBy(IDC_SET_DATA, IDC_SET_PARAMETER);
  On(IDC_GROUP, ui::Event::SelChange, [this](const ui::Notification&) { OnGroupSelChange(); });
  On(IDC_TABLE_LIST, ui::Event::ListClick, [this](const ui::Notification&) { OnTableClick(); });
  On(IDC_VALUE_LIST, ui::Event::ListRightClick, [this](const ui::Notification& n) { OnValueRightClick(n.row); });
  // The row picked for Input is the one the list shows selected: a left click
  // or the arrow keys pick it as well as the right click (which also copies
  // its value). Clicks on a row's image still open and close its array.
  On(IDC_VALUE_LIST, ui::Event::ListClick, [this](const ui::Notification& n) {
    PickValueRow(n.row);
    tree_.OnClick(n);
  });
  On(IDC_VALUE_LIST, ui::Event::ListSelChange, [this](const ui::Notification&) {
    PickValueRow(List(IDC_VALUE_LIST).GetNextItem(-1, ui::state::Selected));
  });
  OnClick(IDC_GET_PARAMETER, [this] { OnGetParameter(); });
  OnClick(IDC_INPUT, [this] { OnInput(); });
  OnClick(IDC_SET_PARAMETER, [this] { OnSetParameter(); });
  OnClick(IDC_LONG_ACK, [this] { OnLongAck(); });
  OnClick(IDC_SHORT_ACK, [this] { OnShortAck(); });
  OnClick(IDC_RANGE_ACK, [this] { OnRangeAck(); });
  OnClick(IDC_NEGATIVE_ACK, [this] { OnNegativeAck(); });
}

bool CGetSetPara::OnInitDialog() {
  // The service unlock of CServiceUnlock, written through the probe access so
  // that this folder needs nothing of the production dialogs.
  unlocked_ = kit::ProbeAccess(bus_, serialNo_).Unlock() != 0;
  // Without the unlock the console still reads tables and values and sends the
  // bus-control requests; writing (and editing for a write) is switched off.
  CreateColumns();
  if (!unlocked_) {
    EnableDlgItem(IDC_INPUT, false);
    EnableDlgItem(IDC_SET_PARAMETER, false);
    ui::MessageBox("#3110,The probe could not be unlocked: parameters can be read but not written.");
  }
  return ui::Dialog::OnInitDialog();
}

void CGetSetPara::CreateColumns() {
  ui::ReportList& comm = List(IDC_COMM_LIST);
  comm.InsertColumn(0, "No", 40);
  comm.InsertColumn(1, "Sent Data", 70);
  comm.InsertColumn(2, "Received Data", 85);
  ui::ReportList& table = List(IDC_TABLE_LIST);
  const char* titles[] = {"No", "Number", "Name", "Type", "Location", "Status", "Length"};
  const int widths[] = {30, 50, 160, 60, 60, 50, 60};
  for (int i = 0; i < 7; ++i) table.InsertColumn(i, titles[i], widths[i]);
  ui::ReportList& values = List(IDC_VALUE_LIST);
  values.InsertColumn(0, "Name", 180);
  values.InsertColumn(1, "Value", 100);
  for (ui::ReportList* l : {&comm, &table, &values})
    l->SetStyle(l->Style() | ui::style::FullRowSelect | ui::style::GridLines);
}

void CGetSetPara::DoDataExchange(ui::DataExchange& dx) {
  dx.ComboIndex(IDC_GROUP, m_GroupIndex);
  dx.Text(IDC_ITEM, m_Item);
  dx.Text(IDC_SET_DATA, m_SetData);
}

// ---- Group and table ----

void CGetSetPara::OnGroupSelChange() {
  // Nothing of the previous group may stand behind the new group's commands
  // while the read waits.
  ClearValues();
  entryCount_ = 0;
  table_.fill(TParaTableEntry{});
  List(IDC_TABLE_LIST).DeleteAllItems();
  selectedTableRow_ = -1;
  groupReadDue_ = true;
  ScheduleGroupRead(++groupChanges_);
}

void CGetSetPara::ScheduleGroupRead(int change) {
  // A host without an event loop makes the call at once, from the selection's
  // own handler: then the read is made at once too.
  scheduling_ = true;
  ui::CurrentHost().CallLater(kGroupRestMs, [this, change, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.lock() || change != groupChanges_ || !IsOpen()) return;
    // Not in the middle of another command's exchange or message: later.
    if (busy_ > 0 && !scheduling_)
      ScheduleGroupRead(change);
    else
      ReadDueGroup();
  });
  scheduling_ = false;
}

void CGetSetPara::ReadDueGroup() {
  if (!groupReadDue_) return;
  groupReadDue_ = false;
  OnGroupChange();
}

void CGetSetPara::OnGroupChange() {
  const TBusy busy(busy_);
  // The values, rows and selection of the previous group no longer match.
  ClearValues();
  if (!UpdateData(true) || m_GroupIndex < 0 || m_GroupIndex >= buslink::kGroupCount) {
    // Nothing is read: the old group's table must not stand behind the new group's commands.
    entryCount_ = 0;
    table_.fill(TParaTableEntry{});
    List(IDC_TABLE_LIST).DeleteAllItems();
    selectedTableRow_ = -1;
    return;
  }
  kit::ProbeAccess probe(bus_, serialNo_);
  bool ok = false;
  {
    CTipsScope wait(this);
    uint8_t count = 0;
    if (model_.GetItemCount(probe, m_GroupIndex, count)) {
      if (count > kMaxEntries) {
        ui::MessageBox("#3106,The probe reports " + Dec(count) +
                       " parameter items; the console can hold only 150!");
      } else {
        ok = model_.GetTable(probe, m_GroupIndex, count, std::span<TParaTableEntry>(table_.data(), count)) != 0;
        if (ok) entryCount_ = count;
      }
    }
  }
  if (ok) {
    FillCommList(static_cast<uint32_t>(entryCount_) * sizeof(TParaTableEntry),
                 reinterpret_cast<const uint8_t*>(table_.data()));
    FillTableList();
    m_Item = buslink::kItemAll;
  } else {
    // Nothing of another group may stay behind the new group's commands.
    entryCount_ = 0;
    table_.fill(TParaTableEntry{});
    List(IDC_TABLE_LIST).DeleteAllItems();
  }
  selectedTableRow_ = -1;
  UpdateData(false);
}

void CGetSetPara::FillTableList() {
  ui::ReportList& list = List(IDC_TABLE_LIST);
  list.DeleteAllItems();
  for (int k = 0; k < entryCount_; ++k) {
    const TParaTableEntry& e = table_[static_cast<size_t>(k)];
    // A code outside the code tables is shown as its number.
    std::string type = Dec(e.Type), location = Dec(e.Location), status = Dec(e.Status);
    model_.GetTypeName(e.Type, type);
    model_.GetLocationName(e.Location, location);
    model_.GetStatusName(e.Status, status);
    const int row = list.InsertItem(k, Dec(k + 1));
    list.SetItemText(row, 1, Dec(e.Number));
    list.SetItemText(row, 2, params::EntryName(e));
    list.SetItemText(row, 3, type);
    list.SetItemText(row, 4, location);
    list.SetItemText(row, 5, status);
    list.SetItemText(row, 6, Dec(e.Length));
  }
}

void CGetSetPara::OnTableClick() {
  const int row = List(IDC_TABLE_LIST).GetNextItem(-1, ui::state::Selected);
  if (row >= 0) selectedTableRow_ = row;
  // Before any row was selected the item number stays as it is.
  if (selectedTableRow_ >= 0 && selectedTableRow_ < entryCount_)
    m_Item = table_[static_cast<size_t>(selectedTableRow_)].Number;
  UpdateData(false);
}

// ---- Values ----

void CGetSetPara::OnGetParameter() {
  const TBusy busy(busy_);
  ReadDueGroup();
  if (!UpdateData(true)) return;
  if (m_GroupIndex < 0 || m_GroupIndex >= buslink::kGroupCount) {
    ui::MessageBox("#3101,Failed to get Parameter Table Data!");
    return;
  }
  CTipsScope wait(this);
  uint16_t length = 0;
  bool tooLong = false;
  const std::span<const TParaTableEntry> table(table_.data(), entryCount_);
  kit::ProbeAccess probe(bus_, serialNo_);
  if (!model_.GetValues(probe, m_GroupIndex, table, entryCount_, m_Item, 0, length, values_, &tooLong)) {
    if (tooLong) {
      uint32_t total = 0;
      int index = 0;
      if (m_Item == buslink::kItemAll || !model_.FindItem(table, entryCount_, m_Item, index))
        model_.GetBlockLength(table, entryCount_, total);
      else
        total = table[static_cast<size_t>(index)].Length;
      ui::MessageBox("#3107,The parameter values take " + Dec(total) +
                     " bytes; the console can hold only 4000!");
    } else {
      ui::MessageBox("#3101,Failed to get Parameter Table Data!");
    }
    // A failed read leaves the buffer as the transfer left it: not the item's values.
    valuesGroup_ = -1;
    valuesItem_ = -1;
    return;
  }
  FillCommList(length, values_.data());
  rows_.Clear();
  selectedValueRow_ = -1;
  selectedPlace_ = -1;
  valuesGroup_ = m_GroupIndex;
  valuesItem_ = m_Item;
  int rowCount = 0;  // the rows are counted by the row lists themselves
  if (!model_.DissectValues(table, entryCount_, m_Item, std::span<const uint8_t>(values_.data(), length), rows_,
                            rowCount)) {
    ui::MessageBox("#3102,Failed to dissect Parameter Table Data!");
    return;
  }
  RefillValueList(false);
}

void CGetSetPara::RefillValueList(bool keepOpen) {
  std::set<int> open;
  if (keepOpen) {
    const auto& records = tree_.Records();
    for (size_t i = 0; i < records.size(); ++i)
      if (records[i].level == 0 && !records[i].collapsed) open.insert(static_cast<int>(i));
  }
  ui::ReportList& list = List(IDC_VALUE_LIST);
  list.SetRedraw(false);
  tree_.Clear();
  const size_t n = rows_.names.size();
  for (size_t i = 0; i < n; ++i) tree_.AddRow(rows_.names[i], rows_.values[i], rows_.images[i], rows_.levels[i]);
  for (size_t i = 0; i < n; ++i)
    if (rows_.levels[i] == 0) tree_.InsertRow(static_cast<int>(i), static_cast<int>(i));
  for (int record : open) {
    for (int row = 0; row < list.GetItemCount(); ++row) {
      if (list.GetItemData(row) == record) {
        ui::Notification click{IDC_VALUE_LIST, ui::Event::ListClick, row};
        click.onImage = true;
        tree_.OnClick(click);
        break;
      }
    }
  }
  list.SetRedraw(true);
}

void CGetSetPara::ClearValues() {
  rows_.Clear();
  tree_.Clear();
  selectedValueRow_ = -1;
  selectedPlace_ = -1;
  valuesGroup_ = -1;
  valuesItem_ = -1;
}

bool CGetSetPara::PickValueRow(int row) {
  ui::ReportList& list = List(IDC_VALUE_LIST);
  if (row < 0 || row >= list.GetItemCount()) return false;
  const int64_t place = list.GetItemData(row);
  if (place < 0 || place >= static_cast<int64_t>(rows_.values.size())) return false;
  selectedValueRow_ = row;
  selectedPlace_ = static_cast<int>(place);
  return true;
}

void CGetSetPara::OnValueRightClick(int row) {
  if (!PickValueRow(row)) return;
  m_SetData = List(IDC_VALUE_LIST).GetItemText(row, 1);
  UpdateData(false);
}

void CGetSetPara::OnInput() {
  const TBusy busy(busy_);
  if (selectedValueRow_ < 0 || selectedPlace_ < 0 ||
      static_cast<size_t>(selectedPlace_) >= rows_.values.size()) {
    ui::MessageBox("#3103,Please select an item in list!");
    return;
  }
  if (!UpdateData(true)) return;
  if (valuesGroup_ != m_GroupIndex || valuesItem_ != m_Item) {
    ui::MessageBox("#3108,Please get the parameter values of the selected group and item first!");
    return;
  }
  // The buffer is changed first; the rows show the new text only once it is stored.
  params::ChangeError why = params::ChangeError::None;
  if (!model_.ChangeValue(std::span<const TParaTableEntry>(table_.data(), entryCount_), entryCount_, m_Item,
                          selectedPlace_, m_SetData, values_, rows_.names, rows_.levels, &why)) {
    if (why == params::ChangeError::NotANumber)
      ui::MessageBox("#3109,The set data is not a valid number for this parameter!");
    else
      ui::MessageBox("#3104,Failed to change Parameter Table Data!");
    return;
  }
  rows_.values[static_cast<size_t>(selectedPlace_)] = m_SetData;
  RefillValueList(true);  // the shown row and the tree list's own copy of it
  // Keep the selected row on the same place after the rebuild.
  ui::ReportList& list = List(IDC_VALUE_LIST);
  for (int row = 0; row < list.GetItemCount(); ++row) {
    if (list.GetItemData(row) == selectedPlace_) {
      selectedValueRow_ = row;
      // The rebuilt list shows the edited row selected again.
      list.SetItemState(row, ui::state::Selected | ui::state::Focused, ui::state::Selected | ui::state::Focused);
      break;
    }
  }
  UpdateData(false);
}

void CGetSetPara::OnSetParameter() {
  const TBusy busy(busy_);
  ReadDueGroup();
  if (!UpdateData(true)) return;
  const std::span<const TParaTableEntry> table(table_.data(), entryCount_);
  int index = -1;
  if (m_GroupIndex < 0 || m_GroupIndex >= buslink::kGroupCount ||
      !model_.CheckSetItem(m_GroupIndex, table, entryCount_, m_Item, index)) {
    ui::MessageBox("#3105,The parameter item is not valid!");
    FillCommList(0, values_.data());
    return;
  }
  if (valuesGroup_ != m_GroupIndex || valuesItem_ != m_Item) {
    ui::MessageBox("#3108,Please get the parameter values of the selected group and item first!");
    FillCommList(0, values_.data());
    return;
  }
  uint32_t length = 0;
  if (m_Item == buslink::kItemAll)
    model_.GetBlockLength(table, entryCount_, length);
  else
    length = table[static_cast<size_t>(index)].Length;
  length = std::min<uint32_t>(length, kValueBufferSize);  // the values were read, so they fit
  kit::ProbeAccess(bus_, serialNo_)
      .Write(m_GroupIndex, m_Item, 0, static_cast<uint16_t>(length), values_.data(), kit::Show::Status);
  FillCommList(0, values_.data());
}

// ---- Bus-control requests ----

void CGetSetPara::AfterAck(uint32_t length) {
  ClearValues();
  List(IDC_COMM_LIST).DeleteAllItems();
  FillCommList(length, nullptr);
}

void CGetSetPara::OnLongAck() {
  const TBusy busy(busy_);
  kit::ProbeAccess probe(bus_, serialNo_);
  uint8_t s1 = 0, s2 = 0;
  if (!probe.GetLongAck(s1, s2)) {
    probe.ShowStatus(s1, s2);
    return;
  }
  AfterAck(4);
}

void CGetSetPara::OnShortAck() {
  const TBusy busy(busy_);
  uint8_t status = 0, answer = 0;
  bus_.Line().ClearLastReceived();
  const int ok = kit::ProbeAccess(bus_, serialNo_).GetShortAck(status, answer);
  ShowSingleByteAck(ok, status, answer);
}

void CGetSetPara::OnRangeAck() {
  const TBusy busy(busy_);
  uint8_t status = 0, answer = 0;
  bus_.Line().ClearLastReceived();
  // Asked of a range of serial numbers, not of this probe: the bus's own question.
  const int ok = bus_.Line().AckForRange(kRangeAckCode, status, answer);
  ShowSingleByteAck(ok, status, answer);
}

void CGetSetPara::ShowSingleByteAck(int ok, uint8_t status, uint8_t answer) {
  // A one-byte reply does not pass through RxBuffer: its byte goes in row 1.
  if (!ok) {
    kit::ProbeAccess(bus_, serialNo_).ShowStatus(status, 0);
    return;
  }
  AfterAck(0);
  List(IDC_COMM_LIST).SetItemText(1, 2, Dec(answer));
}

void CGetSetPara::OnNegativeAck() {
  const TBusy busy(busy_);
  uint8_t s1 = 0, s2 = 0;
  uint8_t answer[4] = {};
  // Sent to every probe at once, not to this one: the bus's own question.
  if (!bus_.Line().NegativeAck(s1, s2, 4, answer)) {
    bus_.Line().ShowStatus(s1, s2);
    return;
  }
  AfterAck(4);
  const uint32_t raw = static_cast<uint32_t>(answer[0]) | static_cast<uint32_t>(answer[1]) << 8 |
                       static_cast<uint32_t>(answer[2]) << 16 | static_cast<uint32_t>(answer[3]) << 24;
  rows_.names = {"Serial Number:"};
  rows_.values = {Dec(static_cast<int32_t>(raw))};
  rows_.levels = {0};
  rows_.images = {-1};
  RefillValueList(false);
}

// ---- Communication Data List ----

void CGetSetPara::FillCommList(uint32_t n, const uint8_t* data) {
  ui::ReportList& list = List(IDC_COMM_LIST);
  list.SetRedraw(false);
  list.DeleteAllItems();
  const uint8_t* tx = bus_.Line().LastSent();
  const uint8_t* rx = bus_.Line().LastReceived();
  const int frame = buslink::kFrameBufferSize;
  const uint32_t rows = n < 253 ? static_cast<uint32_t>(frame) : n + 7;
  for (uint32_t i = 0; i < rows; ++i) {
    const int row = list.InsertItem(static_cast<int>(i), Dec(i + 1));
    if (i < static_cast<uint32_t>(frame)) list.SetItemText(row, 1, Dec(tx[i]));
    std::string received;
    if (i < 7) {
      received = Dec(rx[i]);
    } else if (n < 253) {
      received = ByteText(rx[i]);
    } else if (data) {
      received = ByteText(data[i - 7]);
    }
    list.SetItemText(row, 2, received);
  }
  list.SetRedraw(true);
  UpdateData(false);
}

