// Data exchange between a dialog's members and its controls: the classic
// messages (namespace ddx), the reading of integers and reals with their
// range checks, and the exchange of checks, radios, combos and list rows.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "ui/Dialog.h"

namespace ui {

namespace ddx {
const char* const kInteger = "Please enter an integer.";
const char* const kNumber = "Please enter a number.";
const char* const kPositive = "Please enter a positive integer.";

// Room for the widest pair of 64-bit values: "Please enter an integer between -9223372036854775808
// and 9223372036854775807." is 77 characters; snprintf would cut a longer text rather than
// overrun.
std::string IntegerRange(int64_t lower, int64_t upper) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "Please enter an integer between %lld and %lld.", static_cast<long long>(lower),
                static_cast<long long>(upper));
  return buf;
}

std::string UnsignedRange(uint64_t lower, uint64_t upper) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "Please enter an integer between %llu and %llu.",
                static_cast<unsigned long long>(lower), static_cast<unsigned long long>(upper));
  return buf;
}

// FLT_DIG (6) for single values keeps the noise of widening out of the text: the float 0.1 is
// 0.100000001490116 as a double, yet prints as "0.1" with "%.6g".
std::string FormatReal(double value, bool single) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", single ? FLT_DIG : DBL_DIG, value);
  return buf;
}

// The bounds print at the field's own precision, so lower 0 and upper 2.5 give "Please enter a
// number between 0 and 2.5."
std::string NumberRange(double lower, double upper, bool single) {
  return "Please enter a number between " + FormatReal(lower, single) + " and " + FormatReal(upper, single) + ".";
}

std::string MaxChars(size_t count) {
  return "Please enter no more than " + std::to_string(count) + " characters.";
}
}  // namespace ddx

namespace {

// The text without surrounding blanks; the classic parser skips them too.
std::string Trim(const std::string& s) {
  // Text made only of blanks gives an empty string, which the parsers below treat as unreadable.
  const char* ws = " \t\r\n";
  size_t a = s.find_first_not_of(ws);
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(ws);
  return s.substr(a, b - a + 1);
}

enum class Parse { Ok, Unreadable, OutOfRange };

// Trimming first matters: strtoll skips leading blanks itself but stops at trailing ones, which
// would then fail the end check. errno is cleared because strtoll sets it only on overflow. "12x"
// stops at 'x' and is Unreadable. "99999999999999999999" parses to the end with ERANGE and is
// OutOfRange.
Parse ParseSigned(const std::string& text, long long& out) {
  std::string t = Trim(text);
  if (t.empty()) return Parse::Unreadable;
  errno = 0;
  char* end = nullptr;
  out = std::strtoll(t.c_str(), &end, 10);
  if (end != t.c_str() + t.size()) return Parse::Unreadable;
  if (errno == ERANGE) return Parse::OutOfRange;
  return Parse::Ok;
}

Parse ParseUnsigned(const std::string& text, unsigned long long& out) {
  std::string t = Trim(text);
  // strtoull would accept "-1" and wrap it to the largest value, so a leading minus is refused
  // here; a leading '+' still passes.
  if (t.empty() || t[0] == '-') return Parse::Unreadable;  // a negative number is no unsigned value
  errno = 0;
  char* end = nullptr;
  out = std::strtoull(t.c_str(), &end, 10);
  if (end != t.c_str() + t.size()) return Parse::Unreadable;
  if (errno == ERANGE) return Parse::OutOfRange;
  return Parse::Ok;
}

}  // namespace

// Only the first failure of an exchange shows a message and moves the focus, so one UpdateData
// shows at most one message.
void DataExchange::Fail(int id, const std::string& message) {
  if (failed_) return;
  failed_ = true;
  MessageBox(message, Buttons::Ok, Icon::Warning);
  dlg_.GotoDlgCtrl(id);
}

// Loading writes the decimal text. Saving parses at the widest type of the same signedness, then
// narrows only after the range check.
template <typename T>
void DataExchange::Integer(int id, T& value) {
  if (failed_) return;
  Control& c = dlg_.Ctl(id);
  if (!save_) {
    c.SetText(std::to_string(value));
    return;
  }
  using L = std::numeric_limits<T>;
  if constexpr (std::is_signed_v<T>) {
    long long v = 0;
    Parse p = ParseSigned(c.Text(), v);
    if (p == Parse::Unreadable) return Fail(id, ddx::kInteger);
    // Overflow of long long and a value outside a narrower type share one message. For an int16_t
    // field, "40000" parses but exceeds 32767, which gives "Please enter an integer between -32768
    // and 32767."
    if (p == Parse::OutOfRange || v < L::min() || v > L::max()) return Fail(id, ddx::IntegerRange(L::min(), L::max()));
    value = static_cast<T>(v);
  } else {
    unsigned long long v = 0;
    Parse p = ParseUnsigned(c.Text(), v);
    // A byte field has one message for every fault, as the classic library has.
    if (sizeof(T) == 1 && p != Parse::Ok) return Fail(id, ddx::UnsignedRange(0, L::max()));
    // Wider unsigned fields tell a wrong entry such as "-5" or "abc" apart from one that is too
    // large.
    if (p == Parse::Unreadable) return Fail(id, ddx::kPositive);
    if (p == Parse::OutOfRange || v > L::max()) return Fail(id, ddx::UnsignedRange(0, L::max()));
    value = static_cast<T>(v);
  }
}

template <typename T>
void DataExchange::Real(int id, T& value) {
  if (failed_) return;
  Control& c = dlg_.Ctl(id);
  constexpr bool single = std::is_same_v<T, float>;
  if (!save_) {
    c.SetText(ddx::FormatReal(value, single));
    return;
  }
  std::string t = Trim(c.Text());
  char* end = nullptr;
  errno = 0;
  double v = t.empty() ? 0.0 : std::strtod(t.c_str(), &end);
  // An empty field, trailing text, "inf", "nan" and overflow to infinity all give the one message
  // kNumber.
  if (t.empty() || end != t.c_str() + t.size() || !std::isfinite(v) ||
      (single && std::fabs(v) > static_cast<double>(FLT_MAX)))
    return Fail(id, ddx::kNumber);
  value = static_cast<T>(v);
}

// These overloads are the only callers of the two templates, so the templates are instantiated for
// exactly these types in this file.
void DataExchange::Text(int id, int8_t& value) { Integer(id, value); }
void DataExchange::Text(int id, uint8_t& value) { Integer(id, value); }
void DataExchange::Text(int id, int16_t& value) { Integer(id, value); }
void DataExchange::Text(int id, uint16_t& value) { Integer(id, value); }
void DataExchange::Text(int id, int32_t& value) { Integer(id, value); }
void DataExchange::Text(int id, uint32_t& value) { Integer(id, value); }
void DataExchange::Text(int id, int64_t& value) { Integer(id, value); }
void DataExchange::Text(int id, uint64_t& value) { Integer(id, value); }
void DataExchange::Text(int id, float& value) { Real(id, value); }
void DataExchange::Text(int id, double& value) { Real(id, value); }

// Strings pass unchanged in both directions: they are not trimmed and never fail.
void DataExchange::Text(int id, std::string& value) {
  if (failed_) return;
  if (save_) value = dlg_.Ctl(id).Text();
  else dlg_.Ctl(id).SetText(value);
}

// Bounds are inclusive. The check runs only when saving and only after the field's Text succeeded,
// because an earlier failure stops it.
void DataExchange::MinMaxSigned(int id, int64_t value, int64_t lower, int64_t upper) {
  if (!save_ || failed_) return;
  if (value < lower || value > upper) Fail(id, ddx::IntegerRange(lower, upper));
}

void DataExchange::MinMaxUnsigned(int id, uint64_t value, uint64_t lower, uint64_t upper) {
  if (!save_ || failed_) return;
  if (value < lower || value > upper) Fail(id, ddx::UnsignedRange(lower, upper));
}

// The message shows the bounds at single precision, matching how the field displays them.
void DataExchange::MinMax(int id, float value, float lower, float upper) {
  if (!save_ || failed_) return;
  if (value < lower || value > upper) Fail(id, ddx::NumberRange(lower, upper, true));
}

void DataExchange::MinMax(int id, double value, double lower, double upper) {
  if (!save_ || failed_) return;
  if (value < lower || value > upper) Fail(id, ddx::NumberRange(lower, upper, false));
}

// The count is of bytes in the string as read from the control.
void DataExchange::MaxChars(int id, const std::string& value, size_t count) {
  if (!save_ || failed_) return;
  if (value.size() > count) Fail(id, ddx::MaxChars(count));
}

void DataExchange::Check(int id, int& value) {
  if (failed_) return;
  if (save_) value = dlg_.Ctl(id).GetCheck();
  else dlg_.Ctl(id).SetCheck(value);
}

// The group is numbered by its first radio. A firstId that belongs to no group exchanges nothing
// and leaves value unchanged. Indexes count the group's radios in reading order: with radios 1010,
// 1011 and 1012 and only 1011 checked, saving gives 1. Loading -1, or any index past the end,
// unchecks them all.
void DataExchange::Radio(int firstId, int& value) {
  if (failed_) return;
  const int group = dlg_.Ctl(firstId).RadioGroup();
  if (!group) return;
  int index = 0;
  if (save_) value = -1;
  for (int id : dlg_.ControlOrder()) {
    Control& c = dlg_.Ctl(id);
    if (c.Kind() != ControlKind::Radio || c.RadioGroup() != group) continue;
    if (save_) {
      // If several radios are checked, the first one wins; if none is checked, the value stays -1.
      if (c.GetCheck() && value < 0) value = index;
    } else {
      c.SetCheck(index == value ? 1 : 0);
    }
    ++index;
  }
}

void DataExchange::ComboIndex(int id, int& value) {
  if (failed_) return;
  if (save_) value = dlg_.Ctl(id).GetCurSel();
  else dlg_.Ctl(id).SetCurSel(value);
}

void DataExchange::ComboString(int id, std::string& value) {
  if (failed_) return;
  Control& c = dlg_.Ctl(id);
  if (save_) {
    value = c.Text();
  } else if (c.SelectString(value) < 0) {
    if (c.Has(style::Editable)) c.SetText(value);
    else c.SetCurSel(-1);
  }
}

void DataExchange::ListIndex(int id, int& value) {
  if (failed_) return;
  ReportList& list = dlg_.Ctl(id).List();
  if (save_) {
    // Searching from -1 gives the first selected row, or -1 when no row is selected.
    value = list.GetNextItem(-1, state::Selected);
  } else if (value >= 0 && value < list.GetItemCount()) {
    list.SetItemState(value, state::Selected | state::Focused, state::Selected | state::Focused);
  }
}

}  // namespace ui
