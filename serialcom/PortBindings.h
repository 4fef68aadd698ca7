// Port bindings: a COM name tied to one USB-serial adapter by the adapter's
// stable name under /dev/serial/by-id, so that com3 stays com3 whichever USB
// socket the adapter is in and whatever order adapters were plugged in.
//
// The bindings are kept in the file "ports" of the user's configuration folder
// ($XDG_CONFIG_HOME/KavraTool or ~/.config/KavraTool), one line a binding:
//   com3 usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0
// Lines starting with '#' and empty lines are ignored.
#pragma once

#include <map>
#include <string>

namespace serialcom {

// Where the stable names of serial devices live.
inline constexpr const char* kSerialByIdFolder = "/dev/serial/by-id";

// The bindings file; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string PortBindingFile();

// The bindings in a file's text, by COM number. Lines that are not
// "comN NAME" are skipped; a later line for the same number wins.
std::map<int, std::string> ParsePortBindings(const std::string& text);

// The bindings of the user's file (none when it is missing).
std::map<int, std::string> PortBindings();

// The stable name of a by-id name or of its full path
// ("/dev/serial/by-id/usb-..." gives "usb-..."); empty when it cannot be one
// (empty, a folder in it, white space).
std::string ByIdName(const std::string& nameOrPath);

// Binds comN to the adapter with the stable name byId (a name or its full
// path), or removes the binding when byId is empty. The file is replaced as a
// whole. False with a reason (the file, and why) when it cannot be.
bool BindPort(int number, const std::string& byId, std::string& error);

// The COM number of a name ("com3", "COM3", "\\.\com10"); false for anything
// else and outside 1 to 255.
bool ParseComName(const std::string& name, int& number);

}  // namespace serialcom
