// BusLink's message boxes shown through the windowing host, captioned
// "BusLink DLL", like every other message of the program (and recorded by the
// scripted host in tests).
#pragma once

#include "buslink/BusLinkHooks.h"

namespace shell {

// Routes BusLink's messages to ui::MessageBox; returns the handler it replaces.
buslink::MessageHandler RouteBusLinkMessagesToHost();

// Routes them for as long as it lives, then restores the previous handler.
class BusLinkMessageRoute {
 public:
  BusLinkMessageRoute() : previous_(RouteBusLinkMessagesToHost()) {}
  ~BusLinkMessageRoute() { buslink::SetMessageHandler(previous_); }
  BusLinkMessageRoute(const BusLinkMessageRoute&) = delete;
  BusLinkMessageRoute& operator=(const BusLinkMessageRoute&) = delete;

 private:
  buslink::MessageHandler previous_;
};

}  // namespace shell
