/*
 * Checks the resolver that turns a COM name into a device path: the [Ports] section of the
 * settings file comes first, then a default by number, then nothing for a name without a number.
 */
#include <gtest/gtest.h>

#include "settings/port_resolver.h"
#include "tests/support/temp_dir.h"

namespace thermo {
namespace {

using testing::TempDir;

TEST(SettingsPortResolver, MapsNamesFromThePortsSectionElseTheDefault) {
    TempDir tmp;
    const std::string path = tmp.file("DS18B20.INI");
    TempDir::write(path,
                   "[General]\nCOM4=/dev/not-this-one\n"
                   "[ports]\n"
                   "COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0\n"
                   "COM2=\n"
                   "com3 =  /dev/ttyUSB1  \n"
                   "COM5=/dev/ttyACM0\n");
    const PortPathResolver resolve = makeSettingsPortResolver(path);
    struct Case {
        const char* name;
        std::optional<std::string> path;
    };
    // The default is the serial device one below the COM number, so COM6 gives /dev/ttyS5. "COM:"
    // has no number to count from and gives no path.
    const Case cases[] = {
        {"COM1", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"},
        {"COM2", "/dev/ttyS1"},  // empty counts as missing
        {"COM3", "/dev/ttyUSB1"},
        {"COM4", "/dev/ttyS3"},  // only [Ports] maps
        {"COM5", "/dev/ttyACM0"},
        {"COM6", "/dev/ttyS5"},
        {"COM:", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve(c.name), c.path);
    }
}

TEST(SettingsPortResolver, ReadsTheFileAtEveryCall) {
    TempDir tmp;
    const std::string path = tmp.file("DS18B20.INI");
    // The resolver is made once, before the file exists, and kept across three changes of it; a
    // copy of the section held inside would fail the checks below.
    const PortPathResolver resolve = makeSettingsPortResolver(path);
    EXPECT_EQ(resolve("COM1"), "/dev/ttyS0");  // no file yet
    TempDir::write(path, "[Ports]\nCOM1=/dev/ttyUSB0\n");
    EXPECT_EQ(resolve("COM1"), "/dev/ttyUSB0");
    TempDir::write(path, "[Ports]\nCOM1=/dev/ttyUSB1\n");
    EXPECT_EQ(resolve("COM1"), "/dev/ttyUSB1");
    TempDir::write(path, "binary \x01\x02 junk");
    EXPECT_EQ(resolve("COM1"), "/dev/ttyS0");
}

}  // namespace
}  // namespace thermo
