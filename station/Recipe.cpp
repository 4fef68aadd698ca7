/*
 * Reads a probe recipe written in TOML into a TRecipe and checks it before any probe is touched.
 * ParseRecipe first moves characters the parser cannot classify into private-use code points
 * (MapCharacters with ToStandIn), then parses, and every text taken back out goes through
 * Restored. It checks each table's keys against fixed lists and reads [probe], then reads each
 * [[step]] through ReadStep, which also loads a step's parameter file (LoadParamSet) or EEPROM
 * image relative to the recipe's folder. Last it enforces the step order. Each check throws Fail
 * with a line and a reason, which becomes one "path:line: reason" error.
 */
#include "station/Recipe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include <toml++/toml.h>

#include "buslink/QRBWire.h"
#include "production/BnrEPRImageFile.h"
#include "files/FileProblem.h"

namespace station {

namespace {

// Keeps everything up to and including the last slash: "/r/a.toml" gives "/r/", and a path without
// a slash gives an empty folder, so step files are then opened relative to the working directory.
std::string Dir(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Uses the default stream format of six significant digits: 0.1234567 prints as "0.123457" and
// 12.0 as "12".
std::string Num(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// The source line where the parser saw the node; every Fail takes its line from here.
int LineOf(const toml::node& n) { return static_cast<int>(n.source().begin.line); }

// Thrown anywhere while a recipe is read and caught only in ParseRecipe, which prefixes the path
// and line.
struct Fail {
  int line;
  std::string reason;
};

// The TOML library of Debian 12 (toml++ 3.3) asks of characters whether they
// are white space, wherever it reads outside a well-formed string (and after
// a line-ending backslash inside one); for U+00A1 to U+0499 and U+FB26 to
// U+FEFE its table has no answer and the program runs into code the library
// marks as unreachable (undefined behaviour). The library therefore never
// sees them: they are handed to it as stand-ins from the private use area
// (U+E000 to U+E3F8 and U+E400 to U+E7D8, which its table answers), and the
// texts taken from it are turned back. A recipe that holds a character of
// the stand-ins' own range is refused.
constexpr uint32_t kLowFirst = 0xA1, kLowLast = 0x499, kHighFirst = 0xFB26, kHighLast = 0xFEFE;
// Refusal covers all of U+E000 to U+E7FF, wider than the mapped targets, so no private-use
// character already in a recipe can be mistaken for a mapped one on the way back.
constexpr uint32_t kStandInLow = 0xE000, kStandInHigh = 0xE400, kStandInEnd = 0xE800;

// Writes only one- to three-byte forms. Every value this is called with comes out of ToStandIn or
// FromStandIn and lies below U+10000, while unmapped characters keep their own bytes.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Replaces every character in map's domain by map(c); bytes that form no
// complete sequence are copied as they are (the library judges them).
// Decoding does not judge the form either: an overlong sequence counts as the
// character it spells. Returns false, with the line and the character, when
// refuse(c) holds for one.
template <class Map, class Refuse>
bool MapCharacters(const std::string& text, std::string& out, Map map, Refuse refuse, int& line, uint32_t& code) {
  // Reserves half again the input's size, since a two-byte character mapped into the private-use
  // range grows to three bytes.
  out.clear();
  out.reserve(text.size() + text.size() / 2);
  // Lines count from 1 and step up at each newline byte, so a refusal reports the line of the
  // refused character.
  line = 1;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n') ++line;
    // The count of continuation bytes comes from the lead byte: 0xC3 gives 1, 0xE4 gives 2, 0xF0
    // gives 3, while a stray continuation byte (0x80 to 0xBF) or 0xF8 and above gives 0.
    const int more = b >= 0xF8 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    int k = 0;
    // Keeps the lead byte's payload bits (5, 4 or 3 of them). For example "é" (C3 A9) starts with
    // 0x03 and becomes 0x03 << 6 | 0x29 = 0xE9.
    uint32_t c = b & (0x3Fu >> more);
    // Stops at the end of the text or at the first byte that is not a continuation byte.
    while (k < more && i + 1 + k < n && (static_cast<unsigned char>(text[i + 1 + k]) & 0xC0) == 0x80) {
      c = c << 6 | (static_cast<unsigned char>(text[i + 1 + k]) & 0x3Fu);
      ++k;
    }
    // Plain ASCII, stray bytes and cut-short sequences are copied one byte at a time, so the bytes
    // after a cut-short lead are looked at again as starts of their own.
    if (more == 0 || k < more) {
      out.push_back(text[i++]);
      continue;
    }
    if (refuse(c)) {
      code = c;
      return false;
    }
    const uint32_t mapped = map(c);
    // Unchanged characters keep their original bytes, overlong forms included; only mapped ones
    // are encoded anew.
    if (mapped == c) out.append(text, i, static_cast<size_t>(more) + 1);
    else AppendUtf8(out, mapped);
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

// Worked case: U+00E9 is 0x48 past U+00A1 and maps to U+E048; U+0499, the last of the low range,
// maps to U+E3F8.
uint32_t ToStandIn(uint32_t c) {
  if (c >= kLowFirst && c <= kLowLast) return kStandInLow + (c - kLowFirst);
  if (c >= kHighFirst && c <= kHighLast) return kStandInHigh + (c - kHighFirst);
  return c;
}

// Undoes ToStandIn: U+E048 gives back U+00E9. The two are inverse over the mapped ranges, and
// every other character passes through unchanged.
uint32_t FromStandIn(uint32_t c) {
  if (c >= kStandInLow && c <= kStandInLow + (kLowLast - kLowFirst)) return kLowFirst + (c - kStandInLow);
  if (c >= kStandInHigh && c <= kStandInHigh + (kHighLast - kHighFirst)) return kHighFirst + (c - kStandInHigh);
  return c;
}

// A text the library handed back, with its stand-ins turned back.
std::string Restored(const std::string& text) {
  std::string out;
  int line = 0;
  uint32_t code = 0;
  // The refuse predicate never holds, so mapping cannot fail; the return value, line and code are
  // ignored.
  MapCharacters(text, out, FromStandIn, [](uint32_t) { return false; }, line, code);
  return out;
}

std::string CodePoint(uint32_t c) {
  char text[16];
  // At least four hex digits in upper case, so 0xE123 reads "U+E123".
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// A band: two numbers, the low one first.
std::optional<TBand> Band(const toml::table& step, const char* key) {
  const toml::node* n = step.get(key);
  // A missing key gives no band, so that limit is not checked at all.
  if (!n) return std::nullopt;
  const toml::array* a = n->as_array();
  const auto number = [](const toml::node& x) -> std::optional<double> {
    if (x.is_integer() || x.is_floating_point()) return x.value<double>();
    return std::nullopt;
  };
  if (!a || a->size() != 2 || !number(*a->get(0)) || !number(*a->get(1)))
    throw Fail{LineOf(*n), std::string("limit ") + key + " must be two numbers [low, high]"};
  // Integers and reals are both taken, so [3, 7.5] gives low 3.0 and high 7.5. Equal ends are
  // allowed, since only low above high is refused.
  TBand b{*number(*a->get(0)), *number(*a->get(1))};
  // A limit that is no number (nan) holds nothing; an endless one, anything.
  if (!std::isfinite(b.low) || !std::isfinite(b.high))
    throw Fail{LineOf(*n), std::string("limit ") + key + " must be two finite numbers"};
  if (b.low > b.high) throw Fail{LineOf(*n), std::string("limit ") + key + " has its low end above its high end"};
  return b;
}

int64_t Integer(const toml::table& t, const char* key, int64_t fallback, int64_t lo, int64_t hi, int line) {
  const toml::node* n = t.get(key);
  // A missing key returns the fallback without a range check, so a fallback may lie outside
  // lo..hi, as module_code's -1 does.
  if (!n) return fallback;
  // A real is refused even when whole: readings = 2.0 fails here.
  if (!n->is_integer()) throw Fail{LineOf(*n), std::string(key) + " must be a whole number"};
  const int64_t v = *n->value<int64_t>();
  if (v < lo || v > hi)
    throw Fail{LineOf(*n), std::string(key) + " must lie between " + std::to_string(lo) + " and " + std::to_string(hi)};
  (void)line;
  return v;
}

// Declared early because Owners, above the definition, needs the name table.
const std::map<std::string, StepKind>& Kinds();

// The keys each table of a recipe takes. Any other key is refused: a
// misspelled limit would otherwise go unchecked and its probe pass.
using Keys = std::vector<const char*>;

const Keys kTopKeys = {"probe", "step"};
const Keys kProbeKeys = {"module_code", "name", "firmware"};

const std::vector<std::pair<StepKind, Keys>>& StepKeys() {
  // Built once on first use; each kind's list includes "kind" itself, since RefuseUnknownKeys sees
  // every key of the step table.
  static const std::vector<std::pair<StepKind, Keys>> keys = {
      {StepKind::Find, {"kind", "serial_no"}},
      {StepKind::SerialNumber, {"kind"}},
      {StepKind::Record, {"kind"}},
      {StepKind::EepromImage, {"kind", "file"}},
      {StepKind::Parameters, {"kind", "file"}},
      {StepKind::BasicBalancing, {"kind", "media", "tp", "b0", "b1"}},
      {StepKind::TdrScan, {"kind", "reflect_level", "reflect_time"}},
      {StepKind::SelfTest, {"kind", "tests", "voltage"}},
      {StepKind::Measure, {"kind", "readings", "medium", "moisture", "temperature", "ec"}},
      {StepKind::EventZero, {"kind", "baud"}}};
  return keys;
}

const Keys& KeysOf(StepKind kind) {
  for (const auto& [k, keys] : StepKeys())
    if (k == kind) return keys;
  return kTopKeys;  // not reached: every kind has its keys
}

bool Holds(const Keys& keys, const std::string& key) {
  // Compares by content, so a key read from the file matches the literal in the list.
  return std::any_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; });
}

// A key as the message shows it: quoted, its control characters escaped,
// so that the message stays on one line.
std::string QuotedKey(const std::string& key) {
  // Worked case: a key of a, a tab and b shows as "a\x09b", and a quote inside becomes \".
  std::string out = "\"";
  for (const char c : key) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(b));
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Names(const Keys& keys) {
  std::string text;
  // Joins the keys in list order with ", ", as the message's list of known keys.
  for (const char* k : keys) text += (text.empty() ? "" : ", ") + std::string(k);
  return text;
}

// Which other tables take a key ("[probe]", step "measure"), for a key given
// where it does not belong.
std::string Owners(const std::string& key) {
  std::string owners;
  // "kind" belongs to every step, so naming its owners would tell nothing.
  if (key == "kind") return owners;
  const auto add = [&](const std::string& owner) { owners += (owners.empty() ? "" : ", ") + owner; };
  if (Holds(kTopKeys, key)) add("the top level");
  if (Holds(kProbeKeys, key)) add("[probe]");
  // Step names come from Kinds(), so they appear in its alphabetical key order; for example
  // "moisture" gives `step "measure"`.
  for (const auto& [kind, keys] : StepKeys())
    if (Holds(keys, key))
      for (const auto& [name, k] : Kinds())
        if (k == kind) add("step \"" + name + "\"");
  return owners;
}

// Refuses the first key (in the order of the text) that `known` lacks:
// "unknown key "moistur" in step 3 (measure); known keys: kind, ...".
void RefuseUnknownKeys(const toml::table& t, const Keys& known, const std::string& where) {
  std::optional<std::string> first;
  int firstLine = 0;
  for (const auto& [key, value] : t) {
    if (Holds(known, std::string(key.str()))) continue;
    int line = static_cast<int>(key.source().begin.line);
    // A key without a recorded line (0) takes the line of its value.
    if (line == 0) line = LineOf(value);
    if (!first || line < firstLine) {
      first = std::string(key.str());
      firstLine = line;
    }
  }
  if (!first) return;
  // The key is restored before the message is built, so it reads as written in the recipe.
  const std::string key = Restored(*first);
  std::string reason = "unknown key " + QuotedKey(key) + " " + where + "; known keys: " + Names(known);
  const std::string owners = Owners(key);
  if (!owners.empty()) reason += "; " + QuotedKey(key) + " belongs to " + owners;
  throw Fail{firstLine, reason};
}

const std::map<std::string, StepKind>& Kinds() {
  // Maps the names a recipe writes in kind = "..." to step kinds; ReadStep and Owners both look up
  // through it.
  static const std::map<std::string, StepKind> kinds = {
      {"find", StepKind::Find},         {"serial_number", StepKind::SerialNumber},
      {"eeprom_image", StepKind::EepromImage}, {"basic_balancing", StepKind::BasicBalancing},
      {"record", StepKind::Record},     {"parameters", StepKind::Parameters},
      {"tdr_scan", StepKind::TdrScan},  {"self_test", StepKind::SelfTest},
      {"measure", StepKind::Measure},   {"event_zero", StepKind::EventZero}};
  return kinds;
}

// index counts from 0 and shows as "step index+1"; line is the table's line until the kind's own
// line replaces it.
TStep ReadStep(const toml::table& t, int line, size_t index, const std::string& dir) {
  TStep s;
  s.line = line;
  const std::string step = "step " + std::to_string(index + 1);
  const toml::node* kind = t.get("kind");
  // A kind that is present but not text also takes this path.
  if (!kind || !kind->is_string()) {
    // A key that no step takes (a misspelled kind) is named; a step that
    // lacks only its kind is told so.
    Keys all = {"kind"};
    // all holds every key that any step takes; only a key outside it, probably a misspelled kind,
    // is named. RefuseUnknownKeys then reports the first such key by line, so the loop only asks
    // whether one exists.
    for (const auto& [k, keys] : StepKeys())
      for (const char* key : keys)
        if (!Holds(all, key)) all.push_back(key);
    for (const auto& [key, value] : t)
      if (!Holds(all, std::string(key.str()))) RefuseUnknownKeys(t, all, "in " + step + ", which names no kind");
    throw Fail{line, "a step needs kind = \"...\""};
  }
  s.line = LineOf(*kind);
  s.name = Restored(*kind->value<std::string>());
  const auto k = Kinds().find(s.name);
  if (k == Kinds().end()) throw Fail{s.line, "unknown step \"" + s.name + "\""};
  s.kind = k->second;
  RefuseUnknownKeys(t, KeysOf(s.kind), "in " + step + " (" + s.name + ")");
  switch (s.kind) {
    case StepKind::Find:
      // Absent serial_no gives 0; a given one must lie from 0 to 0xFFFFFF.
      s.serialNo = static_cast<uint32_t>(Integer(t, "serial_no", 0, 0, 0xFFFFFF, s.line));
      break;
    case StepKind::Parameters: {
      const toml::node* f = t.get("file");
      if (!f || !f->is_string()) throw Fail{s.line, "step \"parameters\" needs file = \"...\""};
      const std::string name = Restored(*f->value<std::string>());
      // A name starting with '/' is kept as it is; any other name is joined to the recipe's
      // folder, so "p.txt" in "/r/a.toml" gives "/r/p.txt".
      s.file = !name.empty() && name[0] == '/' ? name : dir + name;
      std::string error;
      // LoadParamSet's message already holds the parameter file's own path and line; it is thrown
      // at the file key's line, so the final error names both places.
      if (!LoadParamSet(s.file, s.writes, error)) throw Fail{LineOf(*f), error};
      break;
    }
    case StepKind::EepromImage: {
      const toml::node* f = t.get("file");
      if (!f || !f->is_string()) throw Fail{s.line, "step \"eeprom_image\" needs file = \"...\""};
      const std::string name = *f->value<std::string>();
      s.file = !name.empty() && name[0] == '/' ? name : dir + name;
      // Opening the file first gives a missing file its own message, separate from a file the
      // image loader rejects.
      std::ifstream probe(s.file);
      if (!probe) throw Fail{LineOf(*f), "file " + s.file + " is missing"};
      auto image = std::make_shared<TEprImage>();
      CBnrEPRImageFile file;
      // An image that loads with length zero is refused as well.
      if (!file.Load(s.file, *image) || image->Length == 0)
        throw Fail{LineOf(*f), "file " + s.file + " is not an EEPROM image"};
      s.image = std::move(image);
      break;
    }
    case StepKind::BasicBalancing: {
      const toml::node* m = t.get("media");
      const toml::array* media = m ? m->as_array() : nullptr;
      // At least two media are needed, each a non-empty text.
      if (!media || media->size() < 2) throw Fail{m ? LineOf(*m) : s.line, "step \"basic_balancing\" needs media = [two names or more]"};
      for (const toml::node& x : *media) {
        if (!x.is_string() || x.value<std::string>()->empty()) throw Fail{LineOf(*m), "media must be names"};
        s.media.push_back(*x.value<std::string>());
      }
      const toml::node* n = t.get("tp");
      const toml::array* tp = n ? n->as_array() : nullptr;
      // tp pairs with media by position, so the two lists must have the same length.
      if (!tp || tp->size() != media->size())
        throw Fail{n ? LineOf(*n) : s.line, "tp must give a reference tp for each of the " +
                                                std::to_string(media->size()) + " media"};
      for (const toml::node& x : *tp) {
        if (!x.is_integer() && !x.is_floating_point()) throw Fail{LineOf(*n), "tp must be numbers"};
        s.refTp.push_back(*x.value<double>());
      }
      s.b0 = Band(t, "b0");
      s.b1 = Band(t, "b1");
      break;
    }
    case StepKind::TdrScan:
      s.reflectLevel = Band(t, "reflect_level");
      s.reflectTime = Band(t, "reflect_time");
      break;
    case StepKind::SelfTest: {
      const toml::node* n = t.get("tests");
      const toml::array* a = n ? n->as_array() : nullptr;
      if (!a || a->empty()) throw Fail{n ? LineOf(*n) : s.line, "step \"self_test\" needs tests = [numbers]"};
      for (const toml::node& x : *a) {
        const auto v = x.value<int64_t>();
        // Test numbers run from 1 to kSelfTestCount - 1.
        if (!x.is_integer() || *v < 1 || *v >= buslink::kSelfTestCount)
          throw Fail{LineOf(*n), "tests must be self test numbers from 1 to " +
                                     std::to_string(buslink::kSelfTestCount - 1)};
        s.tests.push_back(static_cast<int>(*v));
      }
      s.voltage = Band(t, "voltage");
      break;
    }
    case StepKind::Measure:
      // Absent readings gives 1; a given value must lie from 1 to 1000.
      s.readings = static_cast<int>(Integer(t, "readings", 1, 1, 1000, s.line));
      if (const toml::node* m = t.get("medium")) {
        if (!m->is_string() || m->value<std::string>()->empty()) throw Fail{LineOf(*m), "medium must be a name"};
        s.medium = Restored(*m->value<std::string>());
      }
      s.moisture = Band(t, "moisture");
      s.temperature = Band(t, "temperature");
      s.ec = Band(t, "ec");
      break;
    case StepKind::EventZero:
      if (const toml::node* b = t.get("baud")) {
        // baud is optional; when given, it must be exactly one of these rates.
        static const int64_t kRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
        const auto v = b->value<int64_t>();
        if (!b->is_integer() || std::find(std::begin(kRates), std::end(kRates), *v) == std::end(kRates))
          throw Fail{LineOf(*b), "baud must be one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200"};
        s.baud = static_cast<uint32_t>(*v);
      }
      break;
    default:
      break;
  }
  return s;
}

}  // namespace

// Uses Num for each end: low 0.5 and high 12 read "[0.5, 12]".
std::string TBand::Text() const { return "[" + Num(low) + ", " + Num(high) + "]"; }

bool ParseRecipe(const std::string& text, const std::string& path, TRecipe& recipe, std::string& error) {
  // Starts from an empty recipe, so nothing from an earlier recipe survives a failure.
  recipe = TRecipe{};
  recipe.path = path;
  toml::table root;
  std::string forParser;
  int line = 0;
  uint32_t code = 0;
  // Refuses the whole private-use block U+E000 to U+E7FF before parsing, and reports it by source
  // line and code point.
  if (!MapCharacters(text, forParser, ToStandIn, [](uint32_t c) { return c >= kStandInLow && c < kStandInEnd; },
                     line, code)) {
    error = path + ":" + std::to_string(line) + ": the character " + CodePoint(code) + " is not taken in a recipe";
    return false;
  }
  try {
    root = toml::parse(forParser, path);
  } catch (const toml::parse_error& e) {
    // The parser's message may quote text that was mapped, so it is restored too.
    error = path + ":" + std::to_string(e.source().begin.line) + ": " + Restored(std::string(e.description()));
    return false;
  }
  try {
    RefuseUnknownKeys(root, kTopKeys, "at the top level");
    const toml::table* probe = root["probe"].as_table();
    if (!probe) throw Fail{1, "the recipe needs a [probe] table"};
    const int probeLine = LineOf(*probe);
    RefuseUnknownKeys(*probe, kProbeKeys, "in [probe]");
    // Range is checked first when the key is present; when it is absent, the -1 fallback is cast
    // and then refused on the next line.
    recipe.moduleCode = static_cast<uint8_t>(Integer(*probe, "module_code", -1, 0, 255, probeLine));
    if (!probe->get("module_code")) throw Fail{probeLine, "[probe] needs module_code"};
    if (const toml::node* n = probe->get("name")) {
      if (!n->is_string()) throw Fail{LineOf(*n), "name must be text"};
      recipe.name = Restored(*n->value<std::string>());
      // size counts UTF-8 bytes after restoring, so a name with non-ASCII letters allows fewer
      // than 15 characters.
      if (recipe.name.size() > 15) throw Fail{LineOf(*n), "name must have at most 15 characters"};
    }
    // firmware is optional and is checked as a band like any step limit.
    if (auto fw = Band(*probe, "firmware")) recipe.firmware = *fw;
    const toml::array* steps = root["step"].as_array();
    if (!steps || steps->empty()) throw Fail{1, "the recipe has no [[step]]"};
    const std::string dir = Dir(path);
    for (const toml::node& n : *steps) {
      const toml::table* t = n.as_table();
      if (!t) throw Fail{LineOf(n), "a step must be a [[step]] table"};
      // Each step is numbered by how many steps came before it, so the messages count 1, 2, 3 in
      // file order.
      recipe.steps.push_back(ReadStep(*t, LineOf(*t), recipe.steps.size(), dir));
    }
    // The order: find comes first; a written serial number is recorded by
    // the very next step, so that no failure can fall between the two.
    const auto& s = recipe.steps;
    // steps is known to be non-empty here, since a recipe without [[step]] was refused above.
    if (s.front().kind != StepKind::Find) throw Fail{s.front().line, "the first step must be \"find\""};
    for (size_t i = 0; i < s.size(); ++i) {
      if (i > 0 && s[i].kind == StepKind::Find) throw Fail{s[i].line, "\"find\" may only be the first step"};
      if (s[i].kind == StepKind::SerialNumber) {
        // Worked case: [find, serial_number, record, measure] passes, while [find, serial_number,
        // measure] fails at measure's line.
        if (i + 1 == s.size()) throw Fail{s[i].line, "the serial number is written and never recorded"};
        if (s[i + 1].kind != StepKind::Record)
          throw Fail{s[i + 1].line, "step \"" + s[i + 1].name +
                                        "\" runs after the serial number is written and before it is recorded"};
      }
      // record is refused anywhere except directly after serial_number, so each record has exactly
      // one serial_number before it.
      if (s[i].kind == StepKind::Record && (i == 0 || s[i - 1].kind != StepKind::SerialNumber))
        throw Fail{s[i].line, "\"record\" must follow \"serial_number\""};
    }
  } catch (const Fail& f) {
    error = path + ":" + std::to_string(f.line) + ": " + f.reason;
    // Steps are cleared on failure so that a partly read recipe cannot be run.
    recipe.steps.clear();
    return false;
  }
  return true;
}

bool LoadRecipe(const std::string& path, TRecipe& recipe, std::string& error) {
  std::string why;
  std::ifstream in;
  // The file is opened only when ReadableFile agrees; otherwise why explains the refusal and
  // errno's text is used only when why is empty.
  if (files::ReadableFile(path, why)) in.open(path, std::ios::binary);
  if (!in.is_open() || !in) {
    error = path + ": cannot read the recipe: " + (why.empty() ? std::strerror(errno) : why);
    return false;
  }
  std::ostringstream text;
  // Binary mode passes the bytes on as they are, so MapCharacters and the parser count lines from
  // the real bytes.
  text << in.rdbuf();
  return ParseRecipe(text.str(), path, recipe, error);
}

// Each line reads GROUP PARA ITEM TYPE VALUE and becomes one write of the value's bytes; writes
// starts empty, so on failure it holds only the lines read before the bad one.
bool LoadParamSet(const std::string& path, std::vector<TParamWrite>& writes, std::string& error) {
  writes.clear();
  std::string unreadable;
  std::ifstream in;
  if (files::ReadableFile(path, unreadable)) in.open(path);
  if (!in.is_open() || !in) {
    error = path + ": cannot read: " + (unreadable.empty() ? std::strerror(errno) : unreadable);
    return false;
  }
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    const auto fail = [&](const std::string& why) {
      error = path + ":" + std::to_string(line) + ": " + why;
      return false;
    };
    const size_t first = text.find_first_not_of(" \t\r");
    // Blank lines and lines whose first non-blank character is # are skipped.
    if (first == std::string::npos || text[first] == '#') continue;
    std::istringstream words(text);
    std::string group, type, value, extra;
    long para = -1, item = -1;
    // Fewer than five words or a sixth word both fail with the same message.
    if (!(words >> group >> para >> item >> type >> value) || (words >> extra))
      return fail("expected GROUP PARA ITEM TYPE VALUE");
    TParamWrite w;
    w.line = line;
    w.text = text.substr(first);
    w.group = -1;
    for (int g = 0; g < buslink::kGroupCount; ++g)
      if (group == buslink::kGroupTexts[g]) w.group = g;
    if (w.group < 0) return fail("unknown group \"" + group + "\"");
    if (para < 0 || para > 255 || item < 0 || item > 255) return fail("parameter and item must lie between 0 and 255");
    w.para = static_cast<uint8_t>(para);
    w.item = static_cast<uint8_t>(item);
    char* end = nullptr;
    const auto put = [&](auto v) {
      w.bytes.resize(sizeof v);
      std::memcpy(w.bytes.data(), &v, sizeof v);
    };
    // Any type other than f32 is read as a whole number first, so "x8 abc" reports a bad number
    // before an unknown type.
    if (type == "f32") {
      // strtod also accepts "inf" and "nan", which isfinite then refuses.
      const double d = std::strtod(value.c_str(), &end);
      if (*end != '\0' || !std::isfinite(d)) return fail("\"" + value + "\" is not a number");
      // Beyond the largest real of four bytes the probe would get infinity.
      if (std::fabs(d) > std::numeric_limits<float>::max()) return fail(value + " does not fit f32");
      put(static_cast<float>(d));
    } else {
      // A value too large for strtoll comes back clamped, which lies outside every range and is
      // refused.
      const long long v = std::strtoll(value.c_str(), &end, 10);
      if (*end != '\0' || value.empty()) return fail("\"" + value + "\" is not a whole number");
      const std::map<std::string, std::pair<long long, long long>> ranges = {
          {"u8", {0, 255}}, {"s8", {-128, 127}}, {"u16", {0, 65535}}, {"s16", {-32768, 32767}},
          {"u32", {0, 4294967295LL}}};
      const auto r = ranges.find(type);
      if (r == ranges.end()) return fail("unknown type \"" + type + "\"");
      if (v < r->second.first || v > r->second.second) return fail(value + " does not fit " + type);
      // The value is stored in the host's byte order, its size taken from the type: s16 -2 becomes
      // the two bytes of 0xFFFE, and s8 -1 the one byte 0xFF.
      if (type == "u8" || type == "s8") put(static_cast<uint8_t>(v));
      else if (type == "u16" || type == "s16") put(static_cast<uint16_t>(v));
      else put(static_cast<uint32_t>(v));
    }
    writes.push_back(std::move(w));
  }
  return true;
}

}  // namespace station
