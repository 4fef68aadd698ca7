// The texts of the probe history: SHA-256, UTF-8, UTC times, the TOML
// document of a run and of an event, and the JSON of kavractl --json.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include <toml++/toml.h>

#include "production/ProbeHistory.h"

namespace history {

namespace {

// The first key of every run document; RunToToml writes it and RunFromToml refuses any document
// whose "format" differs, including one without the key, which reads as an empty string.
constexpr const char* kRunFormat = "kavra-probe-run 1";

// ---- SHA-256 (FIPS 180-4) ----
struct Sha256 {
  // The running hash state: eight 32-bit words that Block updates once per 64-byte block and that
  // Sha256Hex prints at the end as 64 hex digits.
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // Rotates right by n bits; every call passes an n from 2 to 25, so neither shift reaches 32.
  static uint32_t Rot(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
  // Folds one 64-byte block at p into h; the caller must supply all 64 bytes, padding included.
  void Block(const unsigned char* p) {
    static constexpr uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98,
        0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
        0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8,
        0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
        0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819,
        0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
        0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    // The message schedule: 16 words taken from the block, then 48 mixed from earlier words.
    uint32_t w[64];
    // Words are read big-endian, so p[0] becomes the top eight bits of w[0].
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rot(w[i - 15], 7) ^ Rot(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rot(w[i - 2], 17) ^ Rot(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The rounds work on copies, so the additions below can add this block's result to the state
    // from before it.
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = hh + (Rot(e, 6) ^ Rot(e, 11) ^ Rot(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t t2 = (Rot(a, 2) ^ Rot(a, 13) ^ Rot(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // Adding rather than assigning chains the blocks, so each block's output depends on every
    // block before it.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
  }
};

// ---- numbers ----
std::string Real(double v) {
  // NaN and the infinities get the spelling TOML uses, which to_chars would not produce.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char text[64];
  // to_chars gives the shortest text that reads back as the same double, so a value survives a
  // write and a read unchanged.
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  std::string s(text, end);
  // A whole number such as 3 comes out as "3"; adding ".0" gives "3.0", so TOML reads it back as a
  // float. "1e+20" already holds an 'e' and is left alone.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// JSON has no NaN or infinity, so those become null; finite values get the same text as in TOML.
std::string JsonReal(double v) { return std::isfinite(v) ? Real(v) : "null"; }

// ---- TOML writing ----
// A basic string of TOML or JSON, which escape alike: quotes, backslashes,
// line ends and tabs by their letters, other control bytes as \u and their
// hex digits (upper case in the TOML files, lower case in JSON).
std::string Quoted(const std::string& raw, bool upperHex) {
  // Broken UTF-8 is replaced first, so every byte from 0x80 up that reaches the loop belongs to a
  // whole sequence.
  const std::string text = ValidUtf8(raw);
  std::string out = "\"";
  for (unsigned char ch : text) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (ch < 0x20 || ch == 0x7F) {
          char u[8];
          std::snprintf(u, sizeof u, upperHex ? "\\u%04X" : "\\u%04x", ch);
          out += u;
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  return out + "\"";
}

std::string TomlString(const std::string& raw) { return Quoted(raw, true); }

// Builds a TOML document as text: each call appends one "key = value" line to out. The order of
// the calls is therefore the order of keys and table headers.
struct Toml {
  std::string out;
  void Str(const char* key, const std::string& v) { out += std::string(key) + " = " + TomlString(v) + "\n"; }
  void Int(const char* key, long long v) { out += std::string(key) + " = " + std::to_string(v) + "\n"; }
  void Dbl(const char* key, double v) { out += std::string(key) + " = " + Real(v) + "\n"; }
  void Bool(const char* key, bool v) { out += std::string(key) + " = " + (v ? "true" : "false") + "\n"; }
  // The time is written as a bare offset date-time, not a quoted string, so Reader::Time reads it
  // back as a TOML date.
  void Time(const char* key, int64_t v) { out += std::string(key) + " = " + UtcText(v) + "\n"; }
  template <typename T, typename F>
  void Array(const char* key, const std::vector<T>& items, F text) {
    out += std::string(key) + " = [";
    // An empty vector gives "key = []".
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + text(items[i]);
    out += "]\n";
  }
};

// ---- TOML reading ----
struct Reader {
  // Reads typed values from one TOML table into the caller's variables. A missing key returns true
  // and leaves the variable as it was, so the defaults of the target struct stand.
  const toml::table& t;
  // Shared with the caller and with any other readers; only the first failure is written into it.
  std::string& error;
  std::string where;  // "[[step]] 3" for messages
  bool Fail(const std::string& key, const std::string& why) {
    // Example: with where "[[step]] 3" and key "name", the message is: [[step]] 3: "name" is not a
    // string.
    if (error.empty()) error = (where.empty() ? "" : where + ": ") + "\"" + key + "\" " + why;
    return false;
  }
  bool Str(const char* key, std::string& v) {
    const toml::node* n = t.get(key);
    if (!n) return true;
    if (auto s = n->value<std::string>()) {
      v = *s;
      return true;
    }
    return Fail(key, "is not a string");
  }
  template <typename I>
  bool Int(const char* key, I& v, long long lo, long long hi) {
    const toml::node* n = t.get(key);
    if (!n) return true;
    if (!n->is_integer()) return Fail(key, "is not an integer");
    const long long x = n->as_integer()->get();
    // The range is checked on the 64-bit value before the cast, so an out-of-range number fails
    // instead of wrapping. Example: module_code = 256 against 0..255 gives "is outside 0..255".
    if (x < lo || x > hi) return Fail(key, "is outside " + std::to_string(lo) + ".." + std::to_string(hi));
    v = static_cast<I>(x);
    return true;
  }
  bool Dbl(const char* key, double& v) {
    const toml::node* n = t.get(key);
    if (!n) return true;
    // An integer is accepted where a float is wanted, so "moisture = 3" reads as 3.0.
    if (n->is_floating_point()) v = n->as_floating_point()->get();
    else if (n->is_integer()) v = static_cast<double>(n->as_integer()->get());
    else return Fail(key, "is not a number");
    return true;
  }
  bool Bool(const char* key, bool& v) {
    const toml::node* n = t.get(key);
    if (!n) return true;
    if (!n->is_boolean()) return Fail(key, "is not true or false");
    v = n->as_boolean()->get();
    return true;
  }
  bool Time(const char* key, int64_t& v) {
    const toml::node* n = t.get(key);
    if (!n) return true;
    if (!n->is_date_time()) return Fail(key, "is not a date and time");
    const toml::date_time dt = n->as_date_time()->get();
    std::tm tm{};
    tm.tm_year = dt.date.year - 1900;
    tm.tm_mon = dt.date.month - 1;
    tm.tm_mday = dt.date.day;
    tm.tm_hour = dt.time.hour;
    tm.tm_min = dt.time.minute;
    tm.tm_sec = dt.time.second;
    // timegm reads the fields as UTC, and the offset is then subtracted: 12:00+02:00 becomes the
    // instant of 10:00Z. A time without an offset is taken as UTC, and fractions of a second are
    // dropped.
    v = static_cast<int64_t>(timegm(&tm)) - (dt.offset ? dt.offset->minutes * 60LL : 0);
    return true;
  }
  template <typename T, typename F>
  bool Array(const char* key, std::vector<T>& v, F take) {
    // v is cleared first, so a missing key yields an empty vector rather than leaving old items in
    // place.
    v.clear();
    const toml::node* n = t.get(key);
    if (!n) return true;
    const toml::array* a = n->as_array();
    if (!a) return Fail(key, "is not an array");
    for (const toml::node& x : *a) {
      T item{};
      // One element of the wrong kind fails the whole array.
      if (!take(x, item)) return Fail(key, "holds an element of the wrong kind");
      v.push_back(std::move(item));
    }
    return true;
  }
  // The tables of an array of tables.
  std::vector<const toml::table*> Tables(const char* key) {
    std::vector<const toml::table*> out;
    const toml::node* n = t.get(key);
    if (!n) return out;
    const toml::array* a = n->as_array();
    if (!a) {
      // This failure only reaches error; the caller receives an empty list and must look at error
      // itself, as RunFromToml does at its end.
      Fail(key, "is not an array of tables");
      return out;
    }
    for (const toml::node& x : *a) {
      if (!x.is_table()) {
        Fail(key, "is not an array of tables");
        // A single element that is not a table drops the whole list, not just that element.
        return {};
      }
      out.push_back(x.as_table());
    }
    return out;
  }
};

// The take callback for Reader::Array; like Reader::Dbl, it accepts integers as doubles.
bool TakeDouble(const toml::node& x, double& v) {
  if (x.is_floating_point()) v = x.as_floating_point()->get();
  else if (x.is_integer()) v = static_cast<double>(x.as_integer()->get());
  else return false;
  return true;
}
template <typename I>
bool TakeInt(const toml::node& x, I& v) {
  // Only TOML integers are taken; a float such as 3.0 is refused. There is no range check here.
  if (!x.is_integer()) return false;
  v = static_cast<I>(x.as_integer()->get());
  return true;
}

// Turns the exception that toml::parse throws into false and a message that starts with the line
// number where parsing failed.
bool Parse(const std::string& text, toml::table& root, std::string& error) {
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    error = "line " + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
    return false;
  }
  return true;
}

// ---- JSON ----
struct Json {
  // Builds one JSON object: members gather in out without braces, and Done wraps them. first makes
  // sure a comma goes before every member except the first.
  std::string out;
  bool first = true;
  void Key(const char* key) {
    out += first ? "" : ",";
    first = false;
    out += JsonString(key) + ":";
  }
  void Str(const char* key, const std::string& v) { Key(key); out += JsonString(v); }
  void Int(const char* key, long long v) { Key(key); out += std::to_string(v); }
  void Dbl(const char* key, double v) { Key(key); out += JsonReal(v); }
  void Bool(const char* key, bool v) { Key(key); out += v ? "true" : "false"; }
  // Inserts JSON that is already formed (an array, an object or null) without quoting it.
  void Raw(const char* key, const std::string& v) { Key(key); out += v; }
  std::string Done() { return "{" + out + "}"; }
};

// Joins the callback's texts with commas and no spaces; an empty vector gives "[]".
template <typename T, typename F>
std::string JsonArray(const std::vector<T>& items, F text) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + text(items[i]);
  return out + "]";
}

// Writes the summary members that SummaryToJson and RunToJson share, so both begin with the same
// keys in the same order. Times are written as UtcText strings, and user is written under
// "operator".
void SummaryJson(Json& j, const THistoryRunSummary& r) {
  j.Int("serial_no", r.serialNo);
  j.Int("module_code", r.moduleCode);
  j.Str("module_type", r.moduleType);
  j.Str("fw_version", r.fwVersion);
  j.Str("hw_version", r.hwVersion);
  j.Str("station", r.station);
  j.Str("host", r.host);
  j.Str("operator", r.user);
  j.Str("label", r.label);
  j.Str("recipe", r.recipePath);
  j.Str("recipe_sha256", r.recipeSha256);
  j.Str("start", UtcText(r.start));
  j.Str("end", UtcText(r.end));
  j.Str("result", ResultText(r.result));
  j.Int("failed_step", r.failedStep);
  j.Str("failed_name", r.failedName);
  j.Str("reason", r.reason);
}

}  // namespace

const char* ResultText(ERunResult result) {
  switch (result) {
    case ERunResult::Pass: return "PASS";
    case ERunResult::Fail: return "FAIL";
    case ERunResult::Cancelled: return "CANCELLED";
  }
  // A value outside the three named results is shown as FAIL.
  return "FAIL";
}

bool ParseResult(const std::string& text, ERunResult& result) {
  // The match is exact and case-sensitive, so "pass" is refused and result keeps its old value.
  for (ERunResult r : {ERunResult::Pass, ERunResult::Fail, ERunResult::Cancelled})
    if (text == ResultText(r)) {
      result = r;
      return true;
    }
  return false;
}

// Hashes full 64-byte blocks straight from the input, then one or two padded blocks built in tail.
std::string Sha256Hex(const std::string& bytes) {
  Sha256 s;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t full = n / 64;
  for (size_t i = 0; i < full; ++i) s.Block(p + 64 * i);
  // Two blocks of zeroed room, because the padding may spill into a second block.
  unsigned char tail[128] = {};
  const size_t rest = n % 64;
  std::memcpy(tail, p + 64 * full, rest);
  tail[rest] = 0x80;
  // The 0x80 marker and the 8-byte length need 9 bytes, so up to 55 leftover bytes fit in one
  // block. Example: 56 leftover bytes need 56+1+8 = 65 bytes, so two blocks. Empty input gives one
  // block holding 0x80, zeros and a zero length.
  const size_t blocks = rest < 56 ? 1 : 2;
  const uint64_t bits = static_cast<uint64_t>(n) * 8;
  // The length in bits is stored big-endian in the final eight bytes. Example: 3 input bytes give
  // 24 in the very last byte.
  for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  for (size_t i = 0; i < blocks; ++i) s.Block(tail + 64 * i);
  char hex[65];
  // Each word prints as 8 lower-case hex digits. The NUL that each snprintf adds is overwritten by
  // the next word, and the 65th byte holds the last one.
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 8 * i, 9, "%08x", s.h[i]);
  return std::string(hex, 64);
}

// Copies well-formed UTF-8 sequences. Each byte that starts no valid sequence becomes one U+FFFD,
// and scanning resumes at the next byte.
std::string ValidUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    size_t len = 0;
    uint32_t cp = 0;
    // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF never start valid UTF-8, so they leave len at 0.
    if (c < 0x80) len = 1, cp = c;
    else if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    // A sequence cut off by the end of the text fails here. Example: a trailing 0xE2 0x82 gives
    // two replacement characters, one for each byte.
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      // Each continuation byte must have the form 10xxxxxx and adds six bits to cp.
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      cp = cp << 6 | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and numbers past U+10FFFF are no UTF-8.
    if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (ok) {
      out.append(text, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// Formats seconds since the Unix epoch as a 20-character UTC text ending in Z.
std::string UtcText(int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// Accepts either the full 20-character form or a date alone, which means midnight UTC; any other
// text is refused.
bool ParseUtc(const std::string& text, int64_t& time) {
  std::tm tm{};
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  // %c catches any character after the Z: sscanf then returns 7 rather than 6. The length check
  // also demands exactly 20 characters.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%c", &y, &mo, &d, &h, &mi, &s, &tail) == 6 &&
      text.size() == 20) {
  } else if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail) == 3 && text.size() == 10) {
  } else {
    return false;
  }
  // A second of 60 passes here, but timegm rolls it into the next minute. At 23:59:60 that lands
  // on the next day, so the date comparison below refuses it.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || y < 1970) return false;
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm normalizes an out-of-range day into the next month, so the first ten characters of
  // UtcText no longer match the input.
  time = static_cast<int64_t>(timegm(&tm));
  // A day that the month does not have (31 April) is refused.
  return UtcText(time).compare(0, 10, text, 0, 10) == 0;
}

// In TOML, keys written after a table header belong to that table. So every plain key goes first,
// and [readings], [curve] and the arrays of tables follow.
std::string RunToToml(const THistoryRun& r) {
  Toml t;
  t.Str("format", kRunFormat);
  t.Int("serial_no", r.serialNo);
  t.Int("module_code", r.moduleCode);
  t.Str("module_type", r.moduleType);
  t.Str("fw_version", r.fwVersion);
  t.Str("hw_version", r.hwVersion);
  t.Str("station", r.station);
  t.Str("host", r.host);
  t.Str("operator", r.user);
  t.Str("label", r.label);
  t.Str("recipe", r.recipePath);
  t.Str("recipe_sha256", r.recipeSha256);
  t.Time("start", r.start);
  t.Time("end", r.end);
  t.Str("result", ResultText(r.result));
  t.Int("failed_step", r.failedStep);
  t.Str("failed_name", r.failedName);
  t.Str("reason", r.reason);
  t.Str("image_file", r.imageFile);
  t.Str("image_sha256", r.imageSha256);
  // Real makes every coefficient a float, which TakeDouble reads back.
  t.Array("coefficients", r.coefficients, Real);
  if (!r.readings.empty()) {
    // The readings as columns: sixty of them stay a few lines.
    const auto column = [&](const char* key, auto get) {
      t.out += std::string(key) + " = [";
      for (size_t i = 0; i < r.readings.size(); ++i) t.out += (i ? ", " : "") + get(r.readings[i]);
      t.out += "]\n";
    };
    t.out += "\n[readings]\n";
    column("step", [](const THistoryReading& x) { return std::to_string(x.step); });
    column("number", [](const THistoryReading& x) { return std::to_string(x.number); });
    column("moisture", [](const THistoryReading& x) { return Real(x.moisture); });
    column("temperature", [](const THistoryReading& x) { return Real(x.temperature); });
    column("ec", [](const THistoryReading& x) { return Real(x.ec); });
  }
  // hasCurve decides whether [curve] is written; on reading, only that table's presence sets it
  // back to true.
  if (r.hasCurve) {
    const THistoryCurve& c = r.curve;
    t.out += "\n[curve]\n";
    t.Int("meas_time", c.measTime);
    t.Int("meas_level", c.measLevel);
    t.Int("reflect_time", c.reflectTime);
    t.Int("reflect_level", c.reflectLevel);
    t.Int("step_down", c.stepDown);
    t.Dbl("moisture", c.moisture);
    // The points become three parallel arrays; element i of each array makes up point i.
    t.Array("levels", c.points, [](const THistoryCurvePoint& p) { return std::to_string(p.level); });
    t.Array("times", c.points, [](const THistoryCurvePoint& p) { return std::to_string(p.time); });
    t.Array("gradients", c.points, [](const THistoryCurvePoint& p) { return std::to_string(p.gradient); });
  }
  // Each step, balancing point and self test gets its own [[...]] header, in vector order, which
  // reading preserves.
  for (const THistoryStep& s : r.steps) {
    t.out += "\n[[step]]\n";
    t.Str("kind", s.kind);
    t.Str("name", s.name);
    t.Str("status", s.status);
    t.Str("value", s.value);
    t.Str("limit", s.limit);
    t.Str("reason", s.reason);
  }
  for (const THistoryBalancePoint& b : r.balancing) {
    t.out += "\n[[balancing]]\n";
    t.Str("medium", b.medium);
    t.Dbl("reference_tp", b.referenceTp);
    t.Dbl("measured_t", b.measuredT);
  }
  for (const THistorySelfTest& s : r.selfTests) {
    t.out += "\n[[self_test]]\n";
    t.Int("number", s.number);
    t.Str("text", s.text);
    t.Bool("passed", s.passed);
    t.Dbl("voltage", s.voltage);
    t.Str("reason", s.reason);
  }
  return t.out;
}

// Fills a local run and moves it into run only on success, so any failure leaves run unchanged and
// puts one message in error.
bool RunFromToml(const std::string& text, THistoryRun& run, std::string& error) {
  error.clear();
  toml::table root;
  if (!Parse(text, root, error)) return false;
  THistoryRun r;
  Reader t{root, error, {}};
  std::string format, result;
  if (!t.Str("format", format)) return false;
  if (format != kRunFormat) {
    error = "\"format\" is \"" + format + "\", not \"" + kRunFormat + "\"";
    return false;
  }
  // serial_no is held to 0..4294967295 and module_code to 0..255. The || chain stops at the first
  // key that fails.
  if (!t.Int("serial_no", r.serialNo, 0, 4294967295LL) || !t.Int("module_code", r.moduleCode, 0, 255) ||
      !t.Str("module_type", r.moduleType) || !t.Str("fw_version", r.fwVersion) || !t.Str("hw_version", r.hwVersion) ||
      !t.Str("station", r.station) || !t.Str("host", r.host) || !t.Str("operator", r.user) ||
      !t.Str("label", r.label) || !t.Str("recipe", r.recipePath) || !t.Str("recipe_sha256", r.recipeSha256) ||
      !t.Time("start", r.start) || !t.Time("end", r.end) || !t.Str("result", result) ||
      !t.Int("failed_step", r.failedStep, 0, 1000000) || !t.Str("failed_name", r.failedName) ||
      !t.Str("reason", r.reason) || !t.Str("image_file", r.imageFile) || !t.Str("image_sha256", r.imageSha256) ||
      !t.Array("coefficients", r.coefficients, TakeDouble))
    return false;
  // A missing result reads as an empty string and fails here as well.
  if (!ParseResult(result, r.result)) return t.Fail("result", "is \"" + result + "\", not PASS, FAIL or CANCELLED");
  // as_table gives null both when readings is absent and when it is not a table; either way the
  // readings stay empty.
  if (const toml::table* rd = root["readings"].as_table()) {
    Reader x{*rd, error, "[readings]"};
    std::vector<int> step, number;
    std::vector<double> moisture, temperature, ec;
    if (!x.Array("step", step, TakeInt<int>) || !x.Array("number", number, TakeInt<int>) ||
        !x.Array("moisture", moisture, TakeDouble) || !x.Array("temperature", temperature, TakeDouble) ||
        !x.Array("ec", ec, TakeDouble))
      return false;
    const size_t n = step.size();
    // Rows are rebuilt by index, so columns of unequal length are refused rather than read past
    // their end.
    if (number.size() != n || moisture.size() != n || temperature.size() != n || ec.size() != n)
      return x.Fail("step", "and the other columns differ in length");
    for (size_t i = 0; i < n; ++i) r.readings.push_back({step[i], number[i], moisture[i], temperature[i], ec[i]});
  }
  if (const toml::table* cv = root["curve"].as_table()) {
    Reader x{*cv, error, "[curve]"};
    THistoryCurve& c = r.curve;
    std::vector<int> levels;
    std::vector<int32_t> times, gradients;
    if (!x.Int("meas_time", c.measTime, INT32_MIN, INT32_MAX) || !x.Int("meas_level", c.measLevel, 0, 255) ||
        !x.Int("reflect_time", c.reflectTime, INT32_MIN, INT32_MAX) || !x.Int("reflect_level", c.reflectLevel, 0, 255) ||
        !x.Int("step_down", c.stepDown, 0, 255) || !x.Dbl("moisture", c.moisture) ||
        !x.Array("levels", levels, TakeInt<int>) || !x.Array("times", times, TakeInt<int32_t>) ||
        !x.Array("gradients", gradients, TakeInt<int32_t>))
      return false;
    if (times.size() != levels.size() || gradients.size() != levels.size())
      return x.Fail("levels", "and \"times\", \"gradients\" differ in length");
    for (size_t i = 0; i < levels.size(); ++i) c.points.push_back({levels[i], times[i], gradients[i]});
    r.hasCurve = true;
  }
  // Counts the tables from 1, for messages such as "[[step]] 2: ...".
  int i = 0;
  for (const toml::table* s : t.Tables("step")) {
    Reader x{*s, error, "[[step]] " + std::to_string(++i)};
    THistoryStep st;
    if (!x.Str("kind", st.kind) || !x.Str("name", st.name) || !x.Str("status", st.status) ||
        !x.Str("value", st.value) || !x.Str("limit", st.limit) || !x.Str("reason", st.reason))
      return false;
    r.steps.push_back(std::move(st));
  }
  i = 0;
  for (const toml::table* s : t.Tables("balancing")) {
    Reader x{*s, error, "[[balancing]] " + std::to_string(++i)};
    THistoryBalancePoint b;
    if (!x.Str("medium", b.medium) || !x.Dbl("reference_tp", b.referenceTp) || !x.Dbl("measured_t", b.measuredT))
      return false;
    r.balancing.push_back(std::move(b));
  }
  i = 0;
  for (const toml::table* s : t.Tables("self_test")) {
    Reader x{*s, error, "[[self_test]] " + std::to_string(++i)};
    THistorySelfTest st;
    if (!x.Int("number", st.number, 0, 255) || !x.Str("text", st.text) || !x.Bool("passed", st.passed) ||
        !x.Dbl("voltage", st.voltage) || !x.Str("reason", st.reason))
      return false;
    r.selfTests.push_back(std::move(st));
  }
  // Tables reports a bad array of tables only through error, and that case is caught here.
  if (!error.empty()) return false;
  run = std::move(r);
  return true;
}

// Writes one event as its own [[event]] block, so events can be appended to one text and split
// again by EventsFromToml.
std::string EventToToml(const THistoryEvent& e) {
  Toml t;
  t.out = "[[event]]\n";
  t.Int("serial_no", e.serialNo);
  t.Time("time", e.time);
  t.Str("user", e.user);
  t.Str("host", e.host);
  t.Str("program", e.program);
  t.Str("operation", e.operation);
  t.Bool("ok", e.ok);
  t.Str("reason", e.reason);
  // Each change is an inline table on the changes line, for example { parameter = "x", before =
  // "1", after = "2" }.
  t.Array("changes", e.changes, [](const THistoryChange& c) {
    return "{ parameter = " + TomlString(c.parameter) + ", before = " + TomlString(c.before) +
           ", after = " + TomlString(c.after) + " }";
  });
  return t.out;
}

// Returns every event that reads correctly. If any block is skipped, the result is false and error
// names the first skipped block.
bool EventsFromToml(const std::string& text, std::vector<THistoryEvent>& events, std::string& error) {
  error.clear();
  events.clear();
  // Each block from one "[[event]]" line to the next is read on its own, so a
  // block cut short (a program killed while appending) costs only itself.
  std::vector<std::pair<size_t, size_t>> blocks;
  // Lines are counted from 1 so a message can name the line where a block began. Text before the
  // first header belongs to no block and is ignored.
  size_t line = 1, begin = std::string::npos, beginLine = 0;
  // When the text ends in a newline, at reaches text.size(); a last line without a newline is
  // still compared.
  for (size_t at = 0; at <= text.size();) {
    const size_t nl = text.find('\n', at);
    const size_t end = nl == std::string::npos ? text.size() : nl;
    // Only a line that is exactly "[[event]]" starts a block. With leading spaces or a trailing
    // carriage return, the line stays inside the previous block.
    if (text.compare(at, end - at, "[[event]]") == 0) {
      if (begin != std::string::npos) blocks.push_back({begin, beginLine});
      begin = at;
      beginLine = line;
    }
    if (nl == std::string::npos) break;
    at = nl + 1;
    ++line;
  }
  if (begin != std::string::npos) blocks.push_back({begin, beginLine});
  for (size_t b = 0; b < blocks.size(); ++b) {
    const size_t from = blocks[b].first;
    const size_t to = b + 1 < blocks.size() ? blocks[b + 1].first : text.size();
    toml::table root;
    std::string why;
    const auto fail = [&](const std::string& reason) {
      // Only the first skipped block is reported; later ones are skipped without a message.
      if (error.empty()) error = "the event at line " + std::to_string(blocks[b].second) + " is skipped: " + reason;
    };
    // Example: of three blocks with the second cut short, the first and third are returned, error
    // names the second's line, and the result is false.
    if (!Parse(text.substr(from, to - from), root, why)) {
      fail(why);
      continue;
    }
    const toml::array* a = root["event"].as_array();
    const toml::table* tt = a && a->size() == 1 ? a->get(0)->as_table() : nullptr;
    if (!tt) {
      fail("not one [[event]] table");
      continue;
    }
    // The messages go into why, which is local to this block, so a failure here only skips this
    // event.
    Reader x{*tt, why, {}};
    THistoryEvent e;
    if (!x.Int("serial_no", e.serialNo, 0, 4294967295LL) || !x.Time("time", e.time) || !x.Str("user", e.user) ||
        !x.Str("host", e.host) || !x.Str("program", e.program) || !x.Str("operation", e.operation) ||
        !x.Bool("ok", e.ok) || !x.Str("reason", e.reason)) {
      fail(why);
      continue;
    }
    // A changes key that is missing, or that is not an array, leaves the event with no changes.
    const toml::array* changes = (*tt)["changes"].as_array();
    bool good = true;
    if (changes)
      for (const toml::node& n : *changes) {
        const toml::table* c = n.as_table();
        THistoryChange ch;
        Reader y{*c, why, "changes"};
        if (!c || !y.Str("parameter", ch.parameter) || !y.Str("before", ch.before) || !y.Str("after", ch.after)) {
          good = false;
          break;
        }
        e.changes.push_back(std::move(ch));
      }
    if (!good) {
      fail(why.empty() ? "a change is not a table" : why);
      continue;
    }
    events.push_back(std::move(e));
  }
  return error.empty();
}

// Shares Quoted with TomlString, but escapes use lower-case hex.
std::string JsonString(const std::string& raw) { return Quoted(raw, false); }

std::string SummaryToJson(const THistoryRunSummary& r) {
  Json j;
  SummaryJson(j, r);
  return j.Done();
}

// Holds more than the summary: recipe_text, steps, curve, balancing, self tests and readings.
// curve is null when the run has none, and the readings go out as one object per reading rather
// than as columns.
std::string RunToJson(const THistoryRun& r) {
  Json j;
  SummaryJson(j, r);
  j.Str("recipe_text", r.recipeText);
  j.Str("image_file", r.imageFile);
  j.Str("image_sha256", r.imageSha256);
  j.Raw("coefficients", JsonArray(r.coefficients, JsonReal));
  j.Raw("steps", JsonArray(r.steps, [](const THistoryStep& s) {
          Json x;
          x.Str("kind", s.kind);
          x.Str("name", s.name);
          x.Str("status", s.status);
          x.Str("value", s.value);
          x.Str("limit", s.limit);
          x.Str("reason", s.reason);
          return x.Done();
        }));
  if (r.hasCurve) {
    Json c;
    c.Int("meas_time", r.curve.measTime);
    c.Int("meas_level", r.curve.measLevel);
    c.Int("reflect_time", r.curve.reflectTime);
    c.Int("reflect_level", r.curve.reflectLevel);
    c.Int("step_down", r.curve.stepDown);
    c.Dbl("moisture", r.curve.moisture);
    // Each point is a three-number array in the order level, time, gradient.
    c.Raw("points", JsonArray(r.curve.points, [](const THistoryCurvePoint& p) {
            return "[" + std::to_string(p.level) + "," + std::to_string(p.time) + "," + std::to_string(p.gradient) +
                   "]";
          }));
    j.Raw("curve", c.Done());
  } else {
    j.Raw("curve", "null");
  }
  j.Raw("balancing", JsonArray(r.balancing, [](const THistoryBalancePoint& b) {
          Json x;
          x.Str("medium", b.medium);
          x.Dbl("reference_tp", b.referenceTp);
          x.Dbl("measured_t", b.measuredT);
          return x.Done();
        }));
  j.Raw("self_tests", JsonArray(r.selfTests, [](const THistorySelfTest& s) {
          Json x;
          x.Int("number", s.number);
          x.Str("text", s.text);
          x.Bool("passed", s.passed);
          x.Dbl("voltage", s.voltage);
          x.Str("reason", s.reason);
          return x.Done();
        }));
  j.Raw("readings", JsonArray(r.readings, [](const THistoryReading& g) {
          Json x;
          x.Int("step", g.step);
          x.Int("number", g.number);
          x.Dbl("moisture", g.moisture);
          x.Dbl("temperature", g.temperature);
          x.Dbl("ec", g.ec);
          return x.Done();
        }));
  return j.Done();
}

// The time is written as a UtcText string, because JSON has no date type.
std::string EventToJson(const THistoryEvent& e) {
  Json j;
  j.Int("serial_no", e.serialNo);
  j.Str("time", UtcText(e.time));
  j.Str("user", e.user);
  j.Str("host", e.host);
  j.Str("program", e.program);
  j.Str("operation", e.operation);
  j.Bool("ok", e.ok);
  j.Str("reason", e.reason);
  j.Raw("changes", JsonArray(e.changes, [](const THistoryChange& c) {
          Json x;
          x.Str("parameter", c.parameter);
          x.Str("before", c.before);
          x.Str("after", c.after);
          return x.Done();
        }));
  return j.Done();
}

}  // namespace history
