#include "BusLinkHooks.h"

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

}  // namespace

MessageHandler SetMessageHandler(MessageHandler handler) {
  return std::exchange(messageHandler(), std::move(handler));
}

void ShowMessage(const std::string& text) {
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

namespace detail {

void NotifyTraffic(const TrafficEvent& event) {
  const TrafficObserver& observer = trafficObserver();
  if (observer) observer(event);
}

bool TrafficObserved() { return static_cast<bool>(trafficObserver()); }

}  // namespace detail

}  // namespace buslink
