/*
 * Carries out one console line against a Bus. It checks the medium with Medium::Parse before
 * touching any probe, then sets it on every probe or on the one found by serial number.
 */
#include "sim/Console.h"

#include <cstdlib>
#include <sstream>

namespace sim {

const char* const kConsoleHelp =
    "commands:\n"
    "  medium SN|all MEDIUM   MEDIUM: air, water, dry, wet or a moisture in percent,\n"
    "                         optionally :ec=X (conductivity in mS/cm)\n"
    "  help                   this text";

std::string ConsoleCommand(Bus& bus, const std::string& line) {
  std::istringstream words(line);
  std::string verb;
  if (!(words >> verb) || verb[0] == '#') return {};
  if (verb == "help") return kConsoleHelp;
  if (verb != "medium") return "error: unknown command '" + verb + "' (try help)";
  std::string who, what, extra;
  // More than two words after medium is refused, not ignored.
  if (!(words >> who >> what) || (words >> extra)) return "error: medium takes a serial number (or all) and a medium";
  Medium m;
  if (!Medium::Parse(what, m)) return "error: unknown medium '" + what + "'";
  if (who == "all") {
    for (const auto& p : bus.Probes()) p->SetMedium(m);
    return "ok: every probe in " + what;
  }
  char* end = nullptr;
  const unsigned long sn = std::strtoul(who.c_str(), &end, 10);
  // A number with trailing text such as "12x" is refused rather than read as 12. The number is
  // looked up through FindProbe, which compares only its low 24 bits.
  Probe* probe = who.empty() || *end != 0 ? nullptr : bus.FindProbe(static_cast<uint32_t>(sn));
  if (probe == nullptr) return "error: no probe '" + who + "' on the bus";
  probe->SetMedium(m);
  return "ok: probe " + who + " in " + what;
}

}  // namespace sim
