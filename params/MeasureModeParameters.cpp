/*
 * Edits a probe's measuring mode and its averaging parameters in one dialog. OnInitDialog derives
 * the firmware level, the deviation flag and the keep-time width from the version. ReadAll then
 * fills the members from the probe, and ApplyEnabling enables only the fields that the chosen mode
 * and firmware use. Controls whose first read failed are kept in unread_: Set skips them, and the
 * default-mode and measuring-times buttons refuse them. OnSet runs the ordered steps of SetSteps,
 * stops at the first write that fails, reports what was and was not written, and reads everything
 * back.
 */
#include "params/MeasureModeParameters.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "buslink/FirmwareLimits.h"
#include "kit/ProbeAccess.h"
#include "kit/QRBBus.h"

namespace {

// The combo index is the value exchanged with the probe: index 2 is mode C, which kModeC names for
// ApplyEnabling.
const std::vector<std::string> kMeasureModes = {"A  OnRequest", "B Single", "C  Cyclic"};
// Indices 0 to 5 are the average modes the switch in ApplyEnabling and the checks in OnSet know;
// the last entry shows a byte the probe gave outside that range.
const std::vector<std::string> kAverageModes = {"CA-Cyclic Average",   "CK-Cyclic Kalman",   "CS-Cyclic Successive",
                                                "CF-Cyclic Floating",  "CC-Cyclic Cumulate", "CH-Cyclic AverageHold",
                                                "Error"};
constexpr int kModeC = 2;
// The probe stores the algorithm as a signed pulse: -1 maps to radio index 0, 1 maps to radio
// index 1, and OnAlgorithm maps back the same way.
constexpr int8_t kQuickPrecisionPulse = -1;
constexpr int8_t kPrecisePulse = 1;
constexpr const char* kReadModeFailed = "#0501,Failed to get the measuring mode!";
constexpr const char* kSetModeFailed = "#0502,Failed to set the measuring mode!";

// Builds a comma-separated list for the result messages, for example {"Boost(nn)",
// "Offset(%/abs)"} gives "Boost(nn), Offset(%/abs)", and an empty list gives an empty string.
std::string Join(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

}  // namespace

// One write of the Set order: what it writes (for the notes), the controls
// whose values it sends, whether the firmware offers it, the write and its
// failure message (none: BusLink's report is all).
struct CMeasureModeParameters::Step {
  std::string name;
  std::vector<int> ids;
  bool offered;
  std::function<int()> write;
  const char* failure;
};

CMeasureModeParameters::CMeasureModeParameters(CQRBBus& bus, uint32_t serialNo, float fwVersion)
    : ui::Dialog(IDD, "Measure Mode & Parameters"), bus_(bus), serialNo_(serialNo), fwVersion_(fwVersion) {
  using namespace ui::lay;
  SetLayout(Column({
      Row({
          Group("Default Cycle Mode", {Row({DropList(IDC_DEFAULT_MODE).Items(kMeasureModes).Chars(14),
                                            Button(IDC_SET_DEFAULT, "Set Default")})}),
          Group("Actual Cycle Mode", {Row({DropList(IDC_MODE).Items(kMeasureModes).Chars(14),
                                           Edit(IDC_MODE_HIDDEN_EDIT).Chars(4).Hidden()})}),
      }),
      Row({
          Group("Average Mode of Mode C",
                {
                    DropList(IDC_AVERAGE_MODE).Items(kAverageModes).Chars(22),
                    Field("Average Time(s)", Edit(IDC_AVERAGE_TIME).Chars(8)),
                    Field("Filter Upper Limit Offset(%/abs)", Edit(IDC_FILTER_UPPER).Chars(8)),
                    Field("Filter Lower Limit Offset(%/abs)", Edit(IDC_FILTER_LOWER).Chars(8)),
                    Field("Upper Limit Keep Time(s)", Edit(IDC_UPPER_KEEP_TIME).Chars(8)),
                    Field("Lower Limit Keep Time(s)", Edit(IDC_LOWER_KEEP_TIME).Chars(8)),
                    Field("Moisture Threshold(%/abs)", Edit(IDC_MOIST_THRESHOLD).Chars(8)),
                    Edit(IDC_KALMAN2).Hidden(),
                    Edit(IDC_KALMAN3).Hidden(),
                    Edit(IDC_KALMAN4).Hidden(),
                    Field("No Material Delay(s)", Edit(IDC_NO_MATERIAL_DELAY).Chars(8)),
                }),
          Group("Kalman and Output",
                {
                    Field("Kalman With Boost", RadiosInRow({Radio(IDC_BOOST_NO, "No"), Radio(IDC_BOOST_YES, "Yes")})),
                    Field("Boost(nn)", Edit(IDC_BOOST).Chars(8)),
                    Field("Offset(%/abs)", Edit(IDC_OFFSET).Chars(8)),
                    Field("Offset with MoistAve/10",
                          RadiosInRow({Radio(IDC_OFFSET_FACTOR_NO, "No"), Radio(IDC_OFFSET_FACTOR_YES, "Yes")})),
                    Field("Weight(no.values)", Edit(IDC_WEIGHT).Chars(8)),
                    Field("Invalid Measure Count(no.values)", Edit(IDC_INVALID_COUNT).Chars(8)),
                    Field("Moist Std Deviation Count(no.values)", Edit(IDC_STD_DEV_COUNT).Chars(8)),
                }),
      }),
      Group("Algorithmus Parameters",
            {
                RadiosInRow({Radio(IDC_QUICK_PRECISION, "Quick Precision"), Radio(IDC_PRECISE, "Precise")}),
                Field("Meas Times(no.values)", Row({Edit(IDC_MEAS_TIMES).Chars(8), Button(IDC_SET_MEAS_TIMES, "Set")})),
            }),
      Static(IDC_FIRMWARE_NOTE, ""),
      ButtonRow({Button(IDC_SET, "Set"), Button(ui::IDCANCEL, "Close")}),
  }));
  On(IDC_DEFAULT_MODE, ui::Event::SelChange, [this](const ui::Notification&) {
    // The default mode is not part of Set, so its index is stored directly without a full
    // exchange, ready for Set Default.
    m_DefaultMeasureMode = Combo(IDC_DEFAULT_MODE).GetCurSel();
    Entered(IDC_DEFAULT_MODE);
  });
  // A new mode keeps what the technician has typed so far: the values are
  // taken before the enabling rules show them again.
  On(IDC_MODE, ui::Event::SelChange, [this](const ui::Notification&) {
    // The new index is taken before the exchange and stored after it, so a refused value in any
    // box leaves the mode unchanged and the dialog as it was.
    const int mode = Combo(IDC_MODE).GetCurSel();
    if (!UpdateData(true)) return;
    m_MeasureMode = mode;
    Entered(IDC_MODE);
    ApplyEnabling();
  });
  On(IDC_AVERAGE_MODE, ui::Event::SelChange, [this](const ui::Notification&) {
    const int mode = Combo(IDC_AVERAGE_MODE).GetCurSel();
    // Same order as the cycle mode: the typed values are kept, and the enabling is redone for the
    // new average mode.
    if (!UpdateData(true)) return;
    m_AverageMode = mode;
    Entered(IDC_AVERAGE_MODE);
    ApplyEnabling();
  });
  for (int id : {IDC_BOOST_NO, IDC_BOOST_YES, IDC_OFFSET_FACTOR_NO, IDC_OFFSET_FACTOR_YES}) {
    OnClick(id, [this, id] {
      if (!UpdateData(true)) return;
      // Each radio pair is known by its first id, the id that ReadAll marks unread and that the
      // Set step lists, so both buttons of a pair report the same control.
      Entered(id == IDC_BOOST_NO || id == IDC_BOOST_YES ? IDC_BOOST_NO : IDC_OFFSET_FACTOR_NO);
      ApplyEnabling();
    });
  }
  // Every text box reports its typing, so a value once entered can be told apart from one left as
  // the probe gave it.
  for (int id : {IDC_AVERAGE_TIME, IDC_FILTER_UPPER, IDC_FILTER_LOWER, IDC_UPPER_KEEP_TIME, IDC_LOWER_KEEP_TIME,
                 IDC_MOIST_THRESHOLD, IDC_NO_MATERIAL_DELAY, IDC_BOOST, IDC_OFFSET, IDC_WEIGHT, IDC_INVALID_COUNT,
                 IDC_MEAS_TIMES, IDC_STD_DEV_COUNT}) {
    On(id, ui::Event::Change, [this, id](const ui::Notification&) { Entered(id); });
    // Typed values go to the probe by Set (the measuring times by their own).
    AppliedBy(id, id == IDC_MEAS_TIMES ? IDC_SET_MEAS_TIMES : IDC_SET);
  }
  // Set Default, Set and Set Meas Times each take their own path; the algorithm radios write at
  // once on a click.
  OnClick(IDC_SET_DEFAULT, [this] { OnSetDefault(); });
  OnClick(IDC_SET, [this] { OnSet(); });
  OnClick(IDC_QUICK_PRECISION, [this] { OnAlgorithm(0); });
  OnClick(IDC_PRECISE, [this] { OnAlgorithm(1); });
  OnClick(IDC_SET_MEAS_TIMES, [this] { OnSetMeasTimes(); });
}

void CMeasureModeParameters::DoDataExchange(ui::DataExchange& dx) {
  dx.ComboIndex(IDC_MODE, m_MeasureMode);
  dx.ComboIndex(IDC_AVERAGE_MODE, m_AverageMode);
  dx.Text(IDC_AVERAGE_TIME, m_AverageTime);
  // Each value is accepted in the width it travels in.
  dx.MinMax(IDC_AVERAGE_TIME, m_AverageTime, 0, 65535);
  dx.Text(IDC_FILTER_UPPER, m_FilterUpper);
  dx.Text(IDC_FILTER_LOWER, m_FilterLower);
  dx.ComboIndex(IDC_DEFAULT_MODE, m_DefaultMeasureMode);
  // The keep times travel as 8 or 16 bits depending on the firmware; with keep16_ false, 300 is
  // refused because it would not fit a byte.
  const int keepMax = keep16_ ? 65535 : 255;
  dx.Text(IDC_UPPER_KEEP_TIME, m_UpperKeepTime);
  dx.MinMax(IDC_UPPER_KEEP_TIME, m_UpperKeepTime, 0, keepMax);
  dx.Text(IDC_LOWER_KEEP_TIME, m_LowerKeepTime);
  dx.MinMax(IDC_LOWER_KEEP_TIME, m_LowerKeepTime, 0, keepMax);
  dx.Text(IDC_KALMAN2, m_Kalman2);
  dx.Text(IDC_KALMAN3, m_Kalman3);
  dx.Text(IDC_KALMAN4, m_Kalman4);
  dx.Text(IDC_MOIST_THRESHOLD, m_MoistThreshold);
  dx.Text(IDC_NO_MATERIAL_DELAY, m_NoMaterialDelay);
  dx.MinMax(IDC_NO_MATERIAL_DELAY, m_NoMaterialDelay, 0, 65535);
  dx.Radio(IDC_BOOST_NO, m_KalmanWithBoost);
  dx.Text(IDC_BOOST, m_Boost);
  dx.Text(IDC_OFFSET, m_Offset);
  dx.Radio(IDC_OFFSET_FACTOR_NO, m_OffsetFactor);
  dx.Text(IDC_WEIGHT, m_Weight);
  dx.MinMax(IDC_WEIGHT, m_Weight, 0, 65535);
  dx.Text(IDC_INVALID_COUNT, m_InvalidMeasCount);
  dx.Radio(IDC_QUICK_PRECISION, m_Algorithm);
  dx.Text(IDC_MEAS_TIMES, m_MeasTimes);
  dx.Text(IDC_STD_DEV_COUNT, m_MoistStdDevCnt);
}

bool CMeasureModeParameters::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  // The three firmware flags must be set before ReadAll, which branches on all of them, and before
  // the first exchange, which uses keep16_.
  level_ = buslink::firmware::Level(fwVersion_);
  deviation_ = buslink::firmware::DeviationAvailable(fwVersion_);
  keep16_ = buslink::firmware::KeepTimes16Bit(fwVersion_);
  // Fields the firmware does not offer stay disabled in every mode; the
  // technician is told why.
  char note[160];
  // snprintf truncates at 160 bytes, so the note can never overrun the buffer, whatever the
  // version prints as.
  std::snprintf(note, sizeof note,
                "Firmware %.6f, level %d of 3%s: fields it does not offer stay disabled.",
                static_cast<double>(fwVersion_), level_, deviation_ ? ", deviation count" : "");
  SetDlgItemText(IDC_FIRMWARE_NOTE, note);
  // Only the first ReadAll fills unread_, so it starts empty for this opening.
  unread_.clear();
  ReadAll();
  ApplyEnabling();
  return true;
}

void CMeasureModeParameters::Unread(std::initializer_list<int> ids) {
  // After the first ReadAll, opened_ is true, and a failed read-back after Set neither adds to nor
  // clears the set of unread controls.
  if (opened_) return;  // a read-back keeps what is held
  unread_.insert(ids);
}

void CMeasureModeParameters::ReadAll() {
  // A ProbeAccess is built for each call from the shared bus and this probe's serial number.
  const kit::ProbeAccess probe(bus_, serialNo_);
  // Each read that fails shows its message and leaves its value as it is.
  auto read = [&](bool ok, const char* failure, std::initializer_list<int> ids) {
    if (ok) return true;
    if (failure) ui::MessageBox(failure);
    Unread(ids);
    return false;
  };
  uint8_t byte = 0;
  if (read(probe.GetDefaultMeasureMode(&byte), kReadModeFailed, {IDC_DEFAULT_MODE}))
    m_DefaultMeasureMode = byte;
  if (read(probe.GetMeasureMode(&byte), kReadModeFailed, {IDC_MODE})) m_MeasureMode = byte;
  // Any byte above 5 becomes kAverageModeError, so the combo never gets an index it has no item
  // for.
  if (read(probe.GetAverageMode(&byte), kReadModeFailed, {IDC_AVERAGE_MODE}))
    m_AverageMode = byte <= 5 ? static_cast<int>(byte) : static_cast<int>(kAverageModeError);
  uint16_t word = 0;
  if (read(probe.GetAverageTime(&word), kReadModeFailed, {IDC_AVERAGE_TIME})) m_AverageTime = word;
  // The keep times are read in the width the firmware uses, matching the width SetSteps writes.
  if (keep16_) {
    if (read(probe.GetUpperLimitKeepTime_UINT16(&word), kReadModeFailed, {IDC_UPPER_KEEP_TIME}))
      m_UpperKeepTime = word;
    if (read(probe.GetLowerLimitKeepTime_UINT16(&word), kReadModeFailed, {IDC_LOWER_KEEP_TIME}))
      m_LowerKeepTime = word;
  } else {
    if (read(probe.GetUpperLimitKeepTime_UINT8(&byte), kReadModeFailed, {IDC_UPPER_KEEP_TIME}))
      m_UpperKeepTime = byte;
    if (read(probe.GetLowerLimitKeepTime_UINT8(&byte), kReadModeFailed, {IDC_LOWER_KEEP_TIME}))
      m_LowerKeepTime = byte;
  }
  // One float array serves every float read; only the entries a successful read filled are copied
  // to members.
  float f[4] = {};
  if (read(probe.GetFilterUpperLowerLimit(&f[0], &f[1]), kReadModeFailed,
           {IDC_FILTER_UPPER, IDC_FILTER_LOWER})) {
    m_FilterUpper = f[0];
    m_FilterLower = f[1];
  }
  if (read(probe.GetKalmanFilterPara(&f[0], &f[1], &f[2], &f[3]), kReadModeFailed,
           {IDC_MOIST_THRESHOLD, IDC_KALMAN2, IDC_KALMAN3, IDC_KALMAN4})) {
    m_MoistThreshold = f[0];
    m_Kalman2 = f[1];
    m_Kalman3 = f[2];
    m_Kalman4 = f[3];
  }
  if (read(probe.GetNoMaterialDelay(&word), kReadModeFailed, {IDC_NO_MATERIAL_DELAY}))
    m_NoMaterialDelay = word;
  // A pulse of 0 or any value other than -1 and 1 shows a message and leaves m_Algorithm as it
  // was.
  int8_t pulse = 0;
  if (read(probe.GetGradientPulse(&pulse), "#0523,Failed to get the algorithmos!", {})) {
    if (pulse == kPrecisePulse)
      m_Algorithm = 1;
    else if (pulse == kQuickPrecisionPulse)
      m_Algorithm = 0;
    else if (pulse == 0)
      ui::MessageBox("#0530,The algorithmos is obsolete!");
    else
      ui::MessageBox("#0525,The algorithmos is false!");
  }
  if (read(probe.GetMeasTimes(&byte), "#0526,Failed to get MeasTimes!", {IDC_MEAS_TIMES}))
    m_MeasTimes = byte;
  // The boost, offset, offset factor, weight and invalid count are read only from the firmware
  // level that offers them, the same levels that gate their Set steps.
  if (level_ >= 1) {
    if (read(probe.GetKalmannWithBoost(&byte), "#0511,Failed to get the KalmanWihtBoost!",
             {IDC_BOOST_NO}))
      m_KalmanWithBoost = byte != 0 ? 1 : 0;
    if (read(probe.GetBoost(&f[0]), "#0513,Failed to get the Boost!", {IDC_BOOST})) m_Boost = f[0];
    if (read(probe.GetOffset(&f[0]), "#0515,Failed to get the Offset!", {IDC_OFFSET}))
      m_Offset = f[0];
  }
  if (level_ >= 2) {
    if (read(probe.GetOffsetFactor(&byte), "#0517,Failed to get the Offset Factor!",
             {IDC_OFFSET_FACTOR_NO}))
      m_OffsetFactor = byte != 0 ? 1 : 0;
    if (read(probe.GetWeight(&word), "#0519,Failed to get the Weight!", {IDC_WEIGHT}))
      m_Weight = word;
  }
  if (level_ >= 3) {
    if (read(probe.GetInvalidMeasCount(&byte), "#0521,Failed to get the Invalid Measure Count!",
             {IDC_INVALID_COUNT}))
      m_InvalidMeasCount = byte;
  }
  if (deviation_) {
    if (read(probe.GetMoistStdDevCnt(&byte), "#0528,Failed to get MoistStdDevCnt!",
             {IDC_STD_DEV_COUNT}))
      m_MoistStdDevCnt = byte;
  }
  // The analog channel count is read without a message or an unread mark; a failed read keeps the
  // old count, which ApplyEnabling tests for the deviation field.
  if (probe.GetAnalogOutputPara(&byte)) m_AnalogChannels = byte;
  // From here on Unread does nothing, so read-backs after Set keep the unread set as it was at
  // opening.
  opened_ = true;
}

void CMeasureModeParameters::ApplyEnabling() {
  using Ids = std::vector<int>;
  // Each list groups the controls that the mode table enables or disables together; a radio pair
  // lists both of its buttons.
  const Ids T{IDC_AVERAGE_TIME};
  const Ids K{IDC_UPPER_KEEP_TIME, IDC_LOWER_KEEP_TIME, IDC_FILTER_UPPER, IDC_FILTER_LOWER};
  const Ids H{IDC_KALMAN2, IDC_KALMAN3, IDC_KALMAN4};
  const Ids M{IDC_MOIST_THRESHOLD};
  const Ids D{IDC_NO_MATERIAL_DELAY};
  const Ids KB{IDC_BOOST_NO, IDC_BOOST_YES};
  const Ids OF{IDC_OFFSET_FACTOR_NO, IDC_OFFSET_FACTOR_YES};
  const Ids B{IDC_BOOST}, O{IDC_OFFSET}, W{IDC_WEIGHT}, I{IDC_INVALID_COUNT}, S{IDC_STD_DEV_COUNT};
  // Enables or disables every control of each group given.
  auto set = [this](std::initializer_list<const Ids*> groups, bool on) {
    for (const Ids* g : groups)
      for (int id : *g) EnableDlgItem(id, on);
  };
  const bool level3 = level_ == 3;
  // Only mode C averages, so modes A and B disable the average mode and every averaging field.
  if (m_MeasureMode != kModeC) {
    EnableDlgItem(IDC_AVERAGE_MODE, false);
    set({&T, &K, &H, &M, &D, &KB, &OF, &B, &O, &W, &I, &S}, false);
  } else {
    EnableDlgItem(IDC_AVERAGE_MODE, true);
    // The deviation count exists only from its firmware on.
    set({&S}, m_AnalogChannels == 3 && deviation_);
    const bool boostYes = m_KalmanWithBoost == 1;
    switch (m_AverageMode) {
      case 0:  // CA
        set({&T, &K}, true);
        set({&I}, level3);
        set({&H, &M, &D, &KB, &OF, &B, &O, &W}, false);
        break;
      case 1:  // CK
        set({&T, &K, &H, &M}, true);
        set({&D, &I}, false);
        // CK's boost fields grow with the level. At level 2 or above, with boost Yes and offset
        // factor No, the boost and offset are enabled but the weight is not.
        if (level_ == 0) {
          set({&KB, &OF, &B, &O, &W}, false);
        } else if (level_ == 1) {
          set({&KB}, true);
          set({&OF, &W}, false);
          set({&B, &O}, boostYes);
        } else {
          set({&KB, &OF}, true);
          set({&B, &O}, boostYes);
          set({&W}, boostYes && m_OffsetFactor == 1);
        }
        break;
      case 2:  // CS
        set({&T, &K, &H, &M, &D, &KB, &OF, &B, &O, &W, &I}, false);
        break;
      case 3:  // CF
        set({&T, &K}, true);
        set({&H, &M, &D, &KB, &OF, &B, &O, &W, &I}, false);
        break;
      case 4:  // CC
        // Which CC fields apply depends on the firmware: one set of versions shows the averaging
        // fields with the threshold and delay, the others only the threshold and delay.
        if (buslink::firmware::CCShowsAveraging(fwVersion_)) {
          set({&T, &K, &M, &D, &B, &O}, true);
          set({&H, &KB, &OF, &W}, false);
        } else {
          set({&M, &D}, true);
          set({&T, &K, &H, &KB, &OF, &B, &O, &W}, false);
        }
        set({&I}, level3);
        break;
      case 5:  // CH
        set({&T, &K, &M, &D, &B, &O, &W}, true);
        set({&H, &KB, &OF}, false);
        set({&I}, level3);
        break;
      // An average mode outside 0 to 5, such as the error entry, leaves those fields as they were.
      default:
        break;
    }
    // What the firmware does not offer is never written: its fields stay
    // disabled in every mode.
    if (level_ < 1) set({&KB, &B, &O}, false);
    if (level_ < 2) set({&OF, &W}, false);
  }
  // Shows the held values in the controls after enabling, including ones typed before a mode
  // change.
  UpdateData(false);
}

std::vector<CMeasureModeParameters::Step> CMeasureModeParameters::SetSteps() {
  const kit::ProbeAccess probe(bus_, serialNo_);
  const char* setFailed = kSetModeFailed;
  // Each value is read back after its write: one the probe acknowledges but
  // holds otherwise is told with what differs and fails its step.
  const auto held = [probe](const kit::TVerifiedWrite& written, const std::string& what) {
    probe.ShowDifference(what, written);
    return written.Stored() ? 1 : 0;
  };
  // The order of this list is the order of the writes, and OnSet stops at the first failure. The
  // offered flags repeat ReadAll's firmware gates, so a value never read is never written.
  std::vector<Step> steps = {
      {"Actual Cycle Mode", {IDC_MODE}, true,
       [=, this] {
         return held(probe.SetMeasureModeVerified(static_cast<uint8_t>(m_MeasureMode)), "the measuring mode");
       },
       nullptr},
      {"Average Mode of Mode C", {IDC_AVERAGE_MODE}, true,
       [=, this] {
         return held(probe.SetAverageModeVerified(static_cast<uint8_t>(m_AverageMode)), "the average mode of Mode C");
       },
       setFailed},
      {"Average Time(s)", {IDC_AVERAGE_TIME}, true,
       [=, this] {
         return held(probe.SetAverageTimeVerified(static_cast<uint16_t>(m_AverageTime)), "the average time");
       },
       setFailed},
      {"Upper Limit Keep Time(s)", {IDC_UPPER_KEEP_TIME}, true,
       [=, this] {
         const char* what = "the upper limit keep time";
         // Writes in the same width as ReadAll read; the 8-bit path casts the value after the
         // exchange has capped it at 255.
         return keep16_ ? held(probe.SetUpperLimitKeepTime_UINT16Verified(static_cast<uint16_t>(m_UpperKeepTime)), what)
                        : held(probe.SetUpperLimitKeepTime_UINT8Verified(static_cast<uint8_t>(m_UpperKeepTime)), what);
       },
       setFailed},
      {"Lower Limit Keep Time(s)", {IDC_LOWER_KEEP_TIME}, true,
       [=, this] {
         const char* what = "the lower limit keep time";
         return keep16_ ? held(probe.SetLowerLimitKeepTime_UINT16Verified(static_cast<uint16_t>(m_LowerKeepTime)), what)
                        : held(probe.SetLowerLimitKeepTime_UINT8Verified(static_cast<uint8_t>(m_LowerKeepTime)), what);
       },
       setFailed},
      {"Filter Upper and Lower Limit Offset", {IDC_FILTER_UPPER, IDC_FILTER_LOWER}, true,
       [=, this] {
         // Both filter offsets go in one write, so if either box is unread the whole step is
         // skipped.
         return held(probe.SetFilterUpperLowerLimitVerified(m_FilterUpper, m_FilterLower),
                     "the filter upper and lower limit offsets");
       },
       setFailed},
      {"Moisture Threshold(%/abs)", {IDC_MOIST_THRESHOLD, IDC_KALMAN2, IDC_KALMAN3, IDC_KALMAN4}, true,
       [=, this] {
         // The moisture threshold travels with the three hidden Kalman values read together with
         // it, so those are written back as they were read.
         return held(probe.SetKalmanFilterParaVerified(m_MoistThreshold, m_Kalman2, m_Kalman3, m_Kalman4),
                     "the moisture threshold and Kalman values");
       },
       setFailed},
      {"No Material Delay(s)", {IDC_NO_MATERIAL_DELAY}, true,
       [=, this] {
         return held(probe.SetNoMaterialDelayVerified(static_cast<uint16_t>(m_NoMaterialDelay)),
                     "the no material delay");
       },
       setFailed},
      {"Kalman With Boost", {IDC_BOOST_NO}, level_ >= 1,
       [=, this] {
         return held(probe.SetKalmannWithBoostVerified(static_cast<uint8_t>(m_KalmanWithBoost)),
                     "the Kalman with boost");
       },
       "#0512,Failed to set the KalmanWithBoost!"},
      {"Boost(nn)", {IDC_BOOST}, level_ >= 1,
       [=, this] { return held(probe.SetBoostVerified(m_Boost), "the boost"); },
       "#0514,Failed to set the Boost!"},
      {"Offset(%/abs)", {IDC_OFFSET}, level_ >= 1,
       [=, this] { return held(probe.SetOffsetVerified(m_Offset), "the offset"); },
       "#0516,Failed to set the Offset!"},
      {"Offset with MoistAve/10", {IDC_OFFSET_FACTOR_NO}, level_ >= 2,
       [=, this] {
         return held(probe.SetOffsetFactorVerified(static_cast<uint8_t>(m_OffsetFactor)), "the offset factor");
       },
       "#0518,Failed to set the Offset Factor!"},
      {"Weight(no.values)", {IDC_WEIGHT}, level_ >= 2,
       [=, this] {
         return held(probe.SetWeightVerified(static_cast<uint16_t>(m_Weight)), "the weight");
       },
       "#0519,Failed to get the Weight!"},
      {"Invalid Measure Count(no.values)", {IDC_INVALID_COUNT}, level_ >= 3,
       [=, this] {
         return held(probe.SetInvalidMeasCountVerified(m_InvalidMeasCount), "the invalid measure count");
       },
       "#0522,Failed to set the Invalid Measure Count!"},
      {"Moist Std Deviation Count(no.values)", {IDC_STD_DEV_COUNT}, deviation_,
       [=, this] {
         return held(probe.SetMoistStdDevCntVerified(m_MoistStdDevCnt), "the moisture standard deviation count");
       },
       "#0529,Failed to set MoistStdDevCnt!"},
  };
  return steps;
}

void CMeasureModeParameters::OnSet() {
  if (!UpdateData(true)) return;
  // The average mode is judged before anything is written.
  if (!unread_.contains(IDC_AVERAGE_MODE)) {
    // CC and CH are refused on firmware that lacks them before anything is written, so the probe
    // never gets a partial Set.
    if (m_AverageMode == 4 && !buslink::firmware::AverageModeCCAllowed(fwVersion_)) {
      ui::MessageBox("This function is valid for firmware version >=1.120638,>=1.140604 and >=2.060606.");
      return;
    }
    if (m_AverageMode == 5 && !buslink::firmware::AverageModeCHAllowed(fwVersion_)) {
      ui::MessageBox("This function is valid for firmware version >= 2.060619.");
      return;
    }
    // Catches the error entry and no selection (-1) after the firmware checks.
    if (m_AverageMode < 0 || m_AverageMode > 5) {
      ui::MessageBox("Please select a correct mode!");
      return;
    }
  }
  // The steps are built fresh after the exchange; each lambda reads the members through this at
  // call time.
  const std::vector<Step> steps = SetSteps();
  std::vector<std::string> written, skipped;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (!s.offered) continue;
    bool unread = false;
    // A step is skipped if any of its controls is unread, so one unread filter offset holds back
    // both.
    for (int id : s.ids) unread = unread || unread_.contains(id);
    if (unread) {
      skipped.push_back(s.name);
      continue;
    }
    if (s.write()) {
      written.push_back(s.name);
      continue;
    }
    if (s.failure) ui::MessageBox(s.failure);
    // The report lists the skipped steps, the failed step and every offered step after it. For
    // example, at level 1 with nothing unread, a failing Boost step leaves 9 steps written and
    // Boost and Offset not written.
    std::vector<std::string> notWritten = skipped;
    for (size_t j = i; j < steps.size(); ++j)
      if (steps[j].offered) notWritten.push_back(steps[j].name);
    ui::MessageBox("Written to probe " + std::to_string(serialNo_) + ": " +
                   (written.empty() ? std::string("nothing") : Join(written)) + ".\nNot written: " + Join(notWritten) +
                   ".\nThe dialog now shows the values read back from the probe.");
    // The read-back replaces held values with what the probe holds, except where a read fails; the
    // unread set stays as it was.
    ReadAll();
    ApplyEnabling();
    return;
  }
  // Reached only when every offered, read step was written; skipped ones are named so the
  // technician knows they still hold their opening state.
  if (!skipped.empty())
    ui::MessageBox("Not written, since the probe did not give them when the dialog opened: " + Join(skipped) +
                   ". Enter them to write them.");
  ApplyEnabling();
  ui::MessageBox("Set successfully!");
}

void CMeasureModeParameters::OnSetDefault() {
  if (!UpdateData(true)) return;
  if (unread_.contains(IDC_DEFAULT_MODE)) {
    ui::MessageBox(
        "Not written, since the probe did not give it when the dialog opened: Default Cycle Mode. Choose it to write it.");
    return;
  }
  // Read back after the write: a mode the probe acknowledges but holds
  // otherwise is told with what differs instead of the success.
  const kit::ProbeAccess probe(bus_, serialNo_);
  // There is no failure message of its own: when the value is not stored, only the difference
  // report is shown.
  const auto written = probe.SetDefaultMeasureModeVerified(static_cast<uint8_t>(m_DefaultMeasureMode));
  probe.ShowDifference("the default measuring mode", written);
  if (written.Stored()) ui::MessageBox("Set default successfully!");
}

// A radio click writes the algorithm at once. It has no unread check, since a failed algorithm
// read marks no control.
void CMeasureModeParameters::OnAlgorithm(int index) {
  if (!UpdateData(true)) return;
  const int8_t pulse = index == 1 ? kPrecisePulse : kQuickPrecisionPulse;
  const kit::ProbeAccess probe(bus_, serialNo_);
  const auto written = probe.SetGradientPulseVerified(pulse);
  probe.ShowDifference("the algorithm", written);
  if (!written.Stored()) ui::MessageBox("#0524,Failed to set the algorithmos!");
}

void CMeasureModeParameters::OnSetMeasTimes() {
  if (!UpdateData(true)) return;
  // The measuring times have their own button and unread check, and Set never writes them.
  if (unread_.contains(IDC_MEAS_TIMES)) {
    ui::MessageBox(
        "Not written, since the probe did not give it when the dialog opened: Meas Times(no.values). Enter it to "
        "write it.");
    return;
  }
  const kit::ProbeAccess probe(bus_, serialNo_);
  // Success and failure messages both depend on the read-back, not on the write's acknowledgement
  // alone.
  const auto written = probe.SetMeasTimesVerified(m_MeasTimes);
  probe.ShowDifference("the meas times", written);
  if (written.Stored())
    ui::MessageBox("Set successfully!");
  else
    ui::MessageBox("#0527,Failed to set MeasTimes!");
}
