/*
 * Installs a BusLink handler that shows each message in a host message box with its caption.
 */
#include "shell/BusLinkMessages.h"

#include "ui/Host.h"

namespace shell {

buslink::MessageHandler RouteBusLinkMessagesToHost() {
  return buslink::SetMessageHandler([](const std::string& text, const std::string& caption) {
    ui::MessageBox(text, ui::Buttons::Ok, ui::Icon::None, caption);
  });
}

}  // namespace shell
