// Where BusLink's message boxes and its bus traffic go.
//
// BusLink depends on no windowing library: its message boxes go to a handler
// that the program installs (the Qt program shows a box captioned "BusLink DLL",
// tests record the texts). The default handler writes to stderr.
//
// A traffic observer, when installed, sees every frame written and every block of
// reply bytes read, stamped with the port's clock, and at the end of each
// receive this side's verdict on the reply, so that a monitor or a log can be
// added without touching the protocol code. Without an observer the protocol
// code does not even read the clock for it.
//
// A scan observer, when installed, hears how far a bus scan has come before
// each of its steps on the bus and may end the scan there (a progress bar and
// its Cancel button, or Ctrl+C in a command-line tool).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "serialcom/ScopedHook.h"

namespace buslink {

// Caption of every BusLink message box.
inline constexpr const char* kMessageCaption = "BusLink DLL";

using MessageHandler = std::function<void(const std::string& text, const std::string& caption)>;

// Installs the handler of BusLink's message boxes and returns the one it
// replaces; an empty handler restores the default (stderr).
MessageHandler SetMessageHandler(MessageHandler handler);

// Shows one message through the installed handler with the caption "BusLink DLL".
void ShowMessage(const std::string& text);

// Sent: a frame written. Received: a block of reply bytes read (a header, a
// data block or a one-byte reply). Verdict: the end of one receive, with its
// receive status and probe status; no bytes.
enum class TrafficDirection : uint8_t { Sent, Received, Verdict };

struct TrafficEvent {
  TrafficDirection direction;
  uint64_t timeMs;       // the port's clock when the bytes went out or came in
  const uint8_t* data;   // valid only during the call
  int length;            // bytes written or read (0 for a read that got nothing)
  int requested;         // bytes asked for (reads) or offered (writes)
  uint8_t rxStat = 0;    // Verdict: the receive status
  uint8_t probeStat = 0; // Verdict: the probe status (0 for one-byte replies)
};

using TrafficObserver = std::function<void(const TrafficEvent& event)>;

// Installs the traffic observer and returns the one it replaces; an empty
// observer switches observation off.
TrafficObserver SetTrafficObserver(TrafficObserver observer);

// The stages of CNeloProtocol::ScanModul, in the order they run, and the TDR
// scan of CProtocol::DoTDRScan, which the same observer hears.
enum class ScanStage : uint8_t {
  BaudRate,       // the order to change the rate, sent at each of the six rates
  RangeSearch,    // the range questions of the binary search, level by level
  SerialNumbers,  // the two short acknowledgements of each pair found
  TDRChunks,      // the chunks of a TDR scan (step: chunks read, found: points read);
                  // asked before each chunk and about once a second while the probe measures
};

struct ScanProgress {
  ScanStage stage;
  int step;   // steps of the stage done before this one: rates, levels or pairs
  int steps;  // steps of the stage in all (a range search without levels has 0)
  int found;  // serial numbers found so far
};

// Asked before every step on the bus: true goes on, false ends the scan
// there. Once it has answered false it is not asked again in that scan.
using ScanObserver = std::function<bool(const ScanProgress& progress)>;

// Installs the scan observer and returns the one it replaces; an empty
// observer lets every scan run to its end.
ScanObserver SetScanObserver(ScanObserver observer);

// Each hook for as long as an object lives: installed by the constructor, the
// one it replaced put back by the destructor.
using ScopedMessageHandler = serialcom::ScopedHook<MessageHandler, &SetMessageHandler>;
using ScopedTrafficObserver = serialcom::ScopedHook<TrafficObserver, &SetTrafficObserver>;
using ScopedScanObserver = serialcom::ScopedHook<ScanObserver, &SetScanObserver>;

}  // namespace buslink
