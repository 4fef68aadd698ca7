// COM names bound to adapters by their stable names, and the rules they come
// before and after.
#include "serialcom/PortBindings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "serialcom/SerialPort.h"

namespace {

// Private configuration and runtime folders for one test.
class PortBindingFolders : public ::testing::Test {
 protected:
  // Points XDG_CONFIG_HOME and XDG_RUNTIME_DIR into a fresh temporary folder, so the bindings file
  // and the port link folder land in this test's folder, as the expected paths
  // root_/config/KavraTool/ports and root_/run/kavra-ports show.
  void SetUp() override {
    char folder[] = "/tmp/kavra-bindings-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
  }
  // Removes the whole temporary tree, including the config and run folders.
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(root_);
  }
  // Writes the bindings text straight to the file, not through BindPort, so the tests can feed it
  // lines that BindPort would refuse.
  void WriteBindings(const std::string& text) {
    std::filesystem::create_directories(root_ + "/config/KavraTool");
    std::ofstream(root_ + "/config/KavraTool/ports") << text;
  }
  // Makes a plain symbolic link comN in the port link folder, with no owner record beside it.
  void Link(const std::string& com, const std::string& target) {
    std::filesystem::create_directories(serialcom::PortLinkFolder());
    ASSERT_EQ(symlink(target.c_str(), (serialcom::PortLinkFolder() + "/" + com).c_str()), 0);
  }
  // The whole text of the bindings file, so a refused BindPort can be checked to leave it byte for
  // byte unchanged.
  std::string FileText() {
    std::ifstream in(serialcom::PortBindingFile());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string root_;
};

// Order checked: a link in the port folder wins, then the last binding line for the name, then the
// fixed rule. Under that rule com3 gives /dev/ttyUSB2 and com4 gives /dev/ttyUSB3. A bare binding
// name is looked up in the by-id folder. Names are matched without regard to case, and a "\\.\"
// prefix is accepted.
TEST_F(PortBindingFolders, ComNamesResolveByLinkThenBindingThenTheFixedRule) {
  const std::string byId = serialcom::kSerialByIdFolder;
  struct Case {
    const char* what;
    const char* bindings;  // the file's text
    const char* link;      // a link "com3" in the port folder to this device, or none
    const char* name;
    std::string device;
  } cases[] = {
      {"no file: the fixed rule", nullptr, nullptr, "com3", "/dev/ttyUSB2"},
      {"bound", "com3 usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0\n", nullptr, "com3",
       byId + "/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"},
      {"bound, by its full path and in capitals", "COM10 /dev/serial/by-id/usb-1a86_USB_Serial-if00-port0\n", nullptr,
       "\\\\.\\com10", byId + "/usb-1a86_USB_Serial-if00-port0"},
      {"another name stays on the fixed rule", "com3 usb-A\n", nullptr, "com4", "/dev/ttyUSB3"},
      {"an ACM name can be bound as well", "com65 usb-B\n", nullptr, "com65", byId + "/usb-B"},
      {"the last line for a name wins", "com3 usb-A\ncom3 usb-B\n", nullptr, "com3", byId + "/usb-B"},
      {"a link of the port folder comes first", "com3 usb-A\n", "/dev/null", "com3", root_ + "/run/kavra-ports/com3"},
      {"lines that are no binding are skipped",
       "# com3 usb-A\ncom3\ncom3 usb-A extra\ncom256 usb-A\nlpt1 usb-A\ncom3 sub/usb-A\n\n", nullptr, "com3",
       "/dev/ttyUSB2"},
      {"a device path needs no binding", "com3 usb-A\n", nullptr, "/dev/ttyUSB7", "/dev/ttyUSB7"},
  };
  // Each case starts with no config and no run folder, so a file or link from the case before
  // cannot change the result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root_ + "/config");
    std::filesystem::remove_all(root_ + "/run");
    if (c.bindings) WriteBindings(c.bindings);
    // For a link the expected result is the link's own path, not its target /dev/null.
    if (c.link) Link("com3", c.link);
    EXPECT_EQ(serialcom::DevicePathForName(c.name), c.device);
  }
}

// A full by-id path is stored as its bare name. Binding an empty name removes the line, so com12
// falls back to the fixed rule's /dev/ttyUSB11.
TEST_F(PortBindingFolders, BindingsAreWrittenReplacedAndRemoved) {
  std::string error;
  ASSERT_TRUE(serialcom::BindPort(3, "/dev/serial/by-id/usb-FTDI_A-if00-port0", error)) << error;
  ASSERT_TRUE(serialcom::BindPort(12, "usb-Prolific_B-if00-port0", error)) << error;
  EXPECT_EQ(serialcom::PortBindings(),
            (std::map<int, std::string>{{3, "usb-FTDI_A-if00-port0"}, {12, "usb-Prolific_B-if00-port0"}}));
  ASSERT_TRUE(serialcom::BindPort(3, "usb-FTDI_C-if00-port0", error)) << error;
  ASSERT_TRUE(serialcom::BindPort(12, "", error)) << error;
  EXPECT_EQ(serialcom::PortBindings(), (std::map<int, std::string>{{3, "usb-FTDI_C-if00-port0"}}));
  EXPECT_EQ(serialcom::DevicePathForName("com12"), "/dev/ttyUSB11");

  // Refused: the file stays as it was and the reason names what is wrong.
  const std::string before = FileText();
  // A name with a blank is refused, and so is number 256, which parsing also skips as a bound
  // name.
  EXPECT_FALSE(serialcom::BindPort(3, "usb A", error));
  EXPECT_NE(error.find("'usb A' is not a name in /dev/serial/by-id"), std::string::npos) << error;
  EXPECT_FALSE(serialcom::BindPort(256, "usb-A", error));
  EXPECT_NE(error.find("com256"), std::string::npos) << error;
  EXPECT_EQ(FileText(), before);
  // Exactly one entry means only the bindings file is there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_ + "/config/KavraTool"), {}), 1)
      << "no temporary file left beside the bindings";
}

// A bound adapter that is not plugged in is named, and no other adapter is
// taken in its place.
TEST_F(PortBindingFolders, ABoundAdapterThatIsAbsentIsNamedWhenTheOpenFails) {
  // The binding points at an adapter that is not plugged in. The open must fail and must not fall
  // back to the fixed rule's /dev/ttyUSB2.
  WriteBindings("com3 usb-KavraTest_Absent_0000-if00-port0\n");
  CSerialPort port;
  EXPECT_FALSE(port.OpenSerialPort("com3"));
  EXPECT_EQ(port.LastOpenError().reason, serialcom::OpenFailure::kNoDevice);
  // OpenDevice adds the adapter note because the path lies in the by-id folder and differs from
  // the name.
  EXPECT_EQ(port.LastOpenError().text,
            "com3 is /dev/serial/by-id/usb-KavraTest_Absent_0000-if00-port0: no such device (the adapter com3 is "
            "bound to is not plugged in)");
}

}  // namespace
