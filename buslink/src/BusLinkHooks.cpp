#include "buslink/BusLinkHooks.h"
#include "buslink/src/Internal.h"

#include <cstdio>
#include <utility>

namespace buslink {

namespace {

void DefaultMessageHandler(const std::string& text, const std::string& caption) {
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
}

MessageHandler& messageHandler() {
  static MessageHandler handler;
  return handler;
}

TrafficObserver& trafficObserver() {
  static TrafficObserver observer;
  return observer;
}

ScanObserver& scanObserver() {
  static ScanObserver observer;
  return observer;
}

// Set when the observer has ended the running scan; cleared when a scan starts.
thread_local bool scanEnded = false;
thread_local const CSerialPort* scanPort = nullptr;
thread_local uint32_t scanPortLosses = 0;

}  // namespace

MessageHandler SetMessageHandler(MessageHandler handler) {
  return std::exchange(messageHandler(), std::move(handler));
}

void ShowMessage(const std::string& text) {
  // A port that went away has been told as removed, with its name; the
  // failures that follow from it (no answer, nothing sent, a rate not set)
  // would only hide that reason behind a generic one.
  if (serialcom::AnyPortLost()) return;
  const MessageHandler& handler = messageHandler();
  if (handler) {
    handler(text, kMessageCaption);
  } else {
    DefaultMessageHandler(text, kMessageCaption);
  }
}

TrafficObserver SetTrafficObserver(TrafficObserver observer) {
  return std::exchange(trafficObserver(), std::move(observer));
}

ScanObserver SetScanObserver(ScanObserver observer) {
  return std::exchange(scanObserver(), std::move(observer));
}

namespace detail {

ScanScope::ScanScope(const CSerialPort* port) {
  scanEnded = false;
  scanPort = port;
  scanPortLosses = port != nullptr ? port->Losses() : 0;
}
ScanScope::~ScanScope() {
  scanEnded = false;
  scanPort = nullptr;
}

bool ScanGoesOn(const ScanProgress& progress) {
  if (scanPort != nullptr && scanPort->Losses() != scanPortLosses) scanEnded = true;
  if (scanEnded) return false;
  const ScanObserver& observer = scanObserver();
  if (observer && !observer(progress)) scanEnded = true;
  return !scanEnded;
}

bool ScanEnded() { return scanEnded; }

bool ScanObserved() { return static_cast<bool>(scanObserver()); }

void NotifyTraffic(const TrafficEvent& event) {
  const TrafficObserver& observer = trafficObserver();
  if (observer) observer(event);
}

bool TrafficObserved() { return static_cast<bool>(trafficObserver()); }

}  // namespace detail

}  // namespace buslink
