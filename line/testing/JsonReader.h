// A small strict JSON reader for the tests: the whole text must be one JSON
// value (RFC 8259), strings are decoded (\u escapes and surrogate pairs to
// UTF-8), and a value is looked up by a path of keys and indexes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace line::testing {

// Holds one node of any kind; only the fields for its kind are set. A missing key or index, or a
// lookup on a node of another kind, gives a shared Null node, so chains such as
// m["error"]["message"].text never fail and end in empty text.
struct JsonValue {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool b = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  const JsonValue& operator[](const std::string& key) const {
    static const JsonValue none;
    const auto it = members.find(key);
    return it == members.end() ? none : it->second;
  }
  const JsonValue& operator[](size_t i) const {
    static const JsonValue none;
    return i < items.size() ? items[i] : none;
  }
  // Every kind but Array counts members, so a number or string gives 0.
  size_t size() const { return kind == Array ? items.size() : members.size(); }
};

class JsonReader {
 public:
  // false with the offset and reason in error.
  static bool Parse(const std::string& text, JsonValue& out, std::string& error) {
    // Value stops after one value, and the checks below reject anything but whitespace after it,
    // so "1 2" fails with text after the value at byte 2.
    JsonReader r(text);
    if (!r.Value(out, 0)) {
      error = "at byte " + std::to_string(r.pos_) + ": " + r.error_;
      return false;
    }
    r.Space();
    if (r.pos_ != text.size()) {
      error = "text after the value at byte " + std::to_string(r.pos_);
      return false;
    }
    return true;
  }

 private:
  explicit JsonReader(const std::string& t) : t_(t) {}
  bool Fail(const char* why) {
    error_ = why;
    return false;
  }
  // Only the four whitespace characters JSON allows are skipped.
  void Space() {
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\n' || t_[pos_] == '\r' || t_[pos_] == '\t')) ++pos_;
  }
  // compare reads at most the word's length, so a text that ends early, such as "nu", fails
  // instead of reading past the end.
  bool Literal(const char* word) {
    const std::string w = word;
    if (t_.compare(pos_, w.size(), w) != 0) return Fail("unknown word");
    pos_ += w.size();
    return true;
  }
  // Picks 1 to 4 bytes by the code point's range. Example: U+00E9 is below 0x800, so two bytes:
  // 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) = 0xA9.
  static void Utf8(uint32_t c, std::string& out) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // Length is checked before any digit is read; pos_ moves past each digit consumed, including a
  // bad one.
  bool Hex4(uint32_t& v) {
    if (pos_ + 4 > t_.size()) return Fail("short \\u escape");
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = t_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return Fail("bad \\u escape");
    }
    return true;
  }
  // Expects pos_ at the opening quote. Bytes from 0x20 up are copied unchanged, so UTF-8 in the
  // text passes through without being checked.
  bool Str(std::string& out) {
    ++pos_;  // the quote
    while (pos_ < t_.size()) {
      const char c = t_[pos_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= t_.size()) break;
      const char e = t_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t v = 0;
          if (!Hex4(v)) return false;
          if (v >= 0xD800 && v < 0xDC00) {
            uint32_t low = 0;
            if (t_.compare(pos_, 2, "\\u") != 0) return Fail("lone high surrogate");
            pos_ += 2;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return Fail("bad low surrogate");
            v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
          } else if (v >= 0xDC00 && v < 0xE000) {
            return Fail("lone low surrogate");
          }
          Utf8(v, out);
          break;
        }
        default: return Fail("unknown escape");
      }
    }
    return Fail("unterminated string");
  }
  // depth grows by one per array or object level; past 64 parsing fails, which bounds the
  // recursion.
  bool Value(JsonValue& v, int depth) {
    if (depth > 64) return Fail("nested too deep");
    Space();
    if (pos_ >= t_.size()) return Fail("no value");
    const char c = t_[pos_];
    // null leaves v as it came, which is Null for the fresh nodes every caller passes.
    if (c == 'n') return Literal("null");
    if (c == 't' || c == 'f') {
      v.kind = JsonValue::Bool;
      v.b = c == 't';
      return Literal(v.b ? "true" : "false");
    }
    if (c == '"') {
      v.kind = JsonValue::String;
      return Str(v.text);
    }
    if (c == '[') {
      v.kind = JsonValue::Array;
      ++pos_;
      Space();
      if (pos_ < t_.size() && t_[pos_] == ']') return ++pos_, true;
      for (;;) {
        v.items.emplace_back();
        if (!Value(v.items.back(), depth + 1)) return false;
        Space();
        if (pos_ < t_.size() && t_[pos_] == ',') { ++pos_; continue; }
        if (pos_ < t_.size() && t_[pos_] == ']') return ++pos_, true;
        return Fail("expected , or ]");
      }
    }
    if (c == '{') {
      v.kind = JsonValue::Object;
      ++pos_;
      Space();
      if (pos_ < t_.size() && t_[pos_] == '}') return ++pos_, true;
      for (;;) {
        Space();
        if (pos_ >= t_.size() || t_[pos_] != '"') return Fail("expected a key");
        std::string key;
        if (!Str(key)) return false;
        Space();
        if (pos_ >= t_.size() || t_[pos_] != ':') return Fail("expected :");
        ++pos_;
        // Checked before Value, because members[key] would create the key and hide a duplicate.
        if (v.members.count(key)) return Fail("key given twice");
        if (!Value(v.members[key], depth + 1)) return false;
        Space();
        if (pos_ < t_.size() && t_[pos_] == ',') { ++pos_; continue; }
        if (pos_ < t_.size() && t_[pos_] == '}') return ++pos_, true;
        return Fail("expected , or }");
      }
    }
    // A number as RFC 8259 writes it.
    const size_t start = pos_;
    // A leading 0 ends the integer part, so "01" reads as 0 and the 1 left over then fails the
    // caller's check for a comma, closing bracket or end.
    if (t_[pos_] == '-') ++pos_;
    if (pos_ < t_.size() && t_[pos_] == '0') ++pos_;
    else if (pos_ < t_.size() && t_[pos_] >= '1' && t_[pos_] <= '9') while (pos_ < t_.size() && isdigit(static_cast<unsigned char>(t_[pos_]))) ++pos_;
    else return Fail("not a value");
    if (pos_ < t_.size() && t_[pos_] == '.') {
      ++pos_;
      if (pos_ >= t_.size() || !isdigit(static_cast<unsigned char>(t_[pos_]))) return Fail("bad fraction");
      while (pos_ < t_.size() && isdigit(static_cast<unsigned char>(t_[pos_]))) ++pos_;
    }
    if (pos_ < t_.size() && (t_[pos_] == 'e' || t_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < t_.size() && (t_[pos_] == '+' || t_[pos_] == '-')) ++pos_;
      if (pos_ >= t_.size() || !isdigit(static_cast<unsigned char>(t_[pos_]))) return Fail("bad exponent");
      while (pos_ < t_.size() && isdigit(static_cast<unsigned char>(t_[pos_]))) ++pos_;
    }
    v.kind = JsonValue::Number;
    // strtod only sees text already checked against the number grammar above.
    v.number = std::strtod(t_.substr(start, pos_ - start).c_str(), nullptr);
    return true;
  }

  const std::string& t_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace line::testing
