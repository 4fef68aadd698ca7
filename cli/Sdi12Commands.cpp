// kavractl's sdi12 commands: scan, ident, measure and raw on an SDI-12 line.
#include <algorithm>
#include <cstring>

#include "buslink/Records.h"
#include "cli/Session.h"

namespace kavractl {

// Each subcommand sends a break on the port before its own command, and the link is built fresh
// for this one call, so nothing carries over from an earlier command.
int Session::Sdi12(const std::vector<std::string>& a) {
  // "False Response!" is said by the reason that follows it.
  CSDI12Link link([](const std::string&, const std::string&) {});
  const std::string what = a[0];
  // Accepts exactly one argument after the subcommand, a single character the link takes as an
  // address, and writes it to out only then.
  auto address = [&](char& out) {
    if (a.size() != 2 || a[1].size() != 1 || !CSDI12Link::ValidAddress(a[1][0])) return false;
    out = a[1][0];
    return true;
  };
  char addr = 0;
  if (what == "scan") {
    if (a.size() > 2) return Usage("sdi12 scan takes [RANGES]");
    std::vector<char> candidates;
    // Without RANGES the digit addresses 0 to 9 are tried.
    std::string ranges = a.size() == 2 ? a[1] : "0-9";
    size_t at = 0;
    // The test is <= rather than < so that an empty list or a trailing comma yields an empty item,
    // which is refused. For "0-3,A": item "0-3", then at is 4 and no comma is left, so item "A"
    // and at becomes 6, which ends the loop.
    while (at <= ranges.size()) {
      const size_t comma = std::min(ranges.find(',', at), ranges.size());
      const std::string item = ranges.substr(at, comma - at);
      at = comma + 1;
      if (item.size() == 1 && CSDI12Link::ValidAddress(item[0])) {
        candidates.push_back(item[0]);
      } else if (item.size() == 3 && item[1] == '-' && CSDI12Link::ValidAddress(item[0]) &&
                 CSDI12Link::ValidAddress(item[2]) && item[0] <= item[2]) {
        // The range walks characters in code order and keeps only valid addresses, so "0-z" skips
        // the punctuation between digits and letters.
        for (char c = item[0]; c <= item[2]; ++c)
          if (CSDI12Link::ValidAddress(c)) candidates.push_back(c);
      } else {
        return Usage("sdi12 scan: bad address range '" + item + "'");
      }
    }
    // A wrong answer (to the acknowledgement or to the identification) is
    // named and fails the scan; only probes that answered properly are listed.
    bool wrong = false;
    std::vector<char> found;
    for (char c : candidates) {
      link.Break(&port_);
      if (link.Acknowledge(&port_, c)) {
        found.push_back(c);
      } else if (link.ResponseLength() > 0) {
        err_ << "kavractl: address " << c << ": " << link.Reason() << "\n";
        wrong = true;
      }
      // A 200 ms pause follows every candidate, answered or not, before the next break.
      port_.Delay(200);
    }
    int row = 0;
    for (char c : found) {
      TSysPara entry;
      link.Break(&port_);
      if (!link.Identification(&port_, c)) {
        err_ << "kavractl: address " << c << " acknowledged, but its identification failed: " << link.Reason()
             << "\n";
        wrong = true;
        continue;
      }
      CSDI12Link::FillSysPara(link.ResponseText(), entry);
      // strnlen bounds the name at 18 characters, so a name that fills the field without a
      // terminating zero still prints.
      out_ << ++row << "\t" << c << "\t" << entry.SerialNo << "\t"
           << std::string(entry.ProbeName, strnlen(entry.ProbeName, 18)) << "\t" << Format("%.2f", entry.HWVersion)
           << "\t" << Format("%.6f", entry.FWVersion) << "\n";
    }
    return wrong ? kFailed : kSuccess;
  }
  if (what == "ident") {
    if (!address(addr)) return Usage("sdi12 ident takes one address (0-9, A-Z, a-z)");
    link.Break(&port_);
    if (!link.Identification(&port_, addr)) return Sdi12Failed(link, "identification");
    std::string text = link.ResponseText();
    // Drops the last two characters, the CR LF that ends the answer.
    text.resize(text.size() - 2);
    out_ << text << "\n";
    return kSuccess;
  }
  if (what == "measure") {
    if (!address(addr)) return Usage("sdi12 measure takes one address (0-9, A-Z, a-z)");
    // --concurrent picks the concurrent start and --crc the variant that asks for a CRC; the four
    // combinations give the four codes.
    const int code = concurrent_ ? (crc_ ? CSDI12Link::kStartConcurrentCrc : CSDI12Link::kStartConcurrent)
                                 : (crc_ ? CSDI12Link::kStartMeasurementCrc : CSDI12Link::kStartMeasurement);
    char answered = 0;
    float m = 0, t = 0, ec = 0;
    link.Break(&port_);
    if (!link.Measurement(&port_, addr, code, answered, m, t, ec)) return Sdi12Failed(link, "measurement");
    out_ << "M=" << Format("%.2f", m) << "\nT=" << Format("%.2f", t) << "\nEC=" << Format("%.2f", ec) << "\n";
    return kSuccess;
  }
  if (what == "raw") {
    if (a.size() != 2 || a[1].empty() || a[1].size() > 64) return Usage("sdi12 raw takes one command text");
    link.Break(&port_);
    // Both buffers are emptied after the break, so only the answer to this text is read.
    port_.PurgeComm(PURGE_RXCLEAR);
    port_.PurgeComm(PURGE_TXCLEAR);
    const int n = static_cast<int>(a[1].size());
    if (port_.Write(a[1].data(), n) != n) {
      err_ << "kavractl: the command could not be written\n";
      return kFailed;
    }
    // Waits for the command's characters at the link's per-character delay, plus 200 ms.
    port_.Delay(static_cast<uint32_t>(n) * link.m_CharDelay + 200);
    const bool ok = link.Receive(&port_) != 0;
    std::string shown;
    // CR and LF are spelled out so the line ending shows on a single output line.
    for (char c : link.ResponseText()) shown += c == '\r' ? std::string("<CR>") : c == '\n' ? std::string("<LF>") : std::string(1, c);
    if (!shown.empty()) out_ << shown << "\n";
    // The answer is printed even when Receive refuses it; the status then tells whether nothing
    // came or the CR LF ending is missing.
    if (ok) return kSuccess;
    err_ << "kavractl: " << (shown.empty() ? "no answer" : "the answer does not end in CR LF") << "\n";
    return kFailed;
  }
  return Usage("sdi12 takes scan, ident, measure or raw");
}

}  // namespace kavractl
