// Serves a simulated bus on a pseudo-terminal at real line timing.
//
// The program on the other side opens the slave device like any serial port.
// A pseudo-terminal carries no baud rate, parity or break, so the server reads
// the rate the master set (tcgetattr on its side of the pair reflects the
// slave's settings) and paces every reply byte at that rate itself; a request
// counts as heard once its line time has passed.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/Adapter.h"
#include "sim/Bus.h"

namespace sim {

class PtyServer {
 public:
  explicit PtyServer(std::shared_ptr<Bus> bus);
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Creates the pair; false with a reason.
  bool Open(std::string& error);
  // The adapter the program reads through (sim/Adapter.h).
  void SetAdapter(const AdapterSettings& settings, uint64_t seed) { out_ = Adapter(settings, seed); }
  // The adapter is pulled out: the pair closes (the program's reads and
  // writes fail as with an unplugged device) and what was on its way is lost.
  void Unplug();
  bool Plugged() const { return master_ >= 0; }
  // When the program first sent something (NowUs; 0 until then).
  uint64_t FirstInputUs() const { return firstInputUs_; }
  const std::string& SlavePath() const { return slavePath_; }

  // Runs one step (unplugged: only waits): waits at most maxWaitMs for input or for the next byte due,
  // hears what came in and sends what is due. Returns false on a fatal error.
  bool Step(int maxWaitMs);
  // The rate the master has set on the line (9600 before it set one).
  uint32_t LineBaud() const;

  static uint64_t NowUs();

 private:
  void Queue(const std::vector<TimedBytes>& bytes);

  std::shared_ptr<Bus> bus_;
  int master_ = -1;
  int slaveKeep_ = -1;  // keeps the slave side alive between clients
  std::string slavePath_;
  Adapter out_;  // reply bytes on their way to the program
  uint64_t rxFreeUs_ = 0;
  uint64_t firstInputUs_ = 0;
};

}  // namespace sim
