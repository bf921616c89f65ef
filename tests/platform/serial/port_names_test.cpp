/*
 * Checks how a port name becomes a device path. A mapping set by the program comes first, then an
 * environment variable for that port, then the default rule, and an empty result means the name is
 * unknown. Mappings are shared by the whole process, so the fixture clears them around each test.
 */
#include "platform/serial/port_names.h"

#include <gtest/gtest.h>

#include <cstdlib>

using endo::serial::ClearPortDeviceMappings;
using endo::serial::ResolvePortDevice;
using endo::serial::SetPortDeviceMapping;

namespace {

class PortNames : public ::testing::Test {
 protected:
  void SetUp() override { ClearPortDeviceMappings(); }
  void TearDown() override {
    ClearPortDeviceMappings();
    unsetenv("ENDO_SERIAL_COM3");
  }
};

TEST_F(PortNames, DefaultNamesAndPaths) {
  const struct {
    const char* name;
    const char* device;
  } cases[] = {
      {"COM1", "/dev/ttyS0"},
      {"com2", "/dev/ttyS1"},
      {"Com4", "/dev/ttyS3"},
      {"COM10", "/dev/ttyS9"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"", ""},
      {"COM0", ""},
      {"COM", ""},
      {"LPT1", ""},
      {"COM1x", ""},
      {"ttyS0", ""},
  };
  // The default rule counts from zero, so COM10 becomes ttyS9 and COM0 has no device. A full path
  // passes through unchanged.
  for (const auto& c : cases) EXPECT_EQ(ResolvePortDevice(c.name), c.device) << c.name;
}

TEST_F(PortNames, MappingWinsOverEnvironmentWhichWinsOverDefault) {
  ASSERT_EQ(setenv("ENDO_SERIAL_COM3", "/dev/ttyACM7", 1), 0);
  EXPECT_EQ(ResolvePortDevice("com3"), "/dev/ttyACM7");

  SetPortDeviceMapping("Com3", "/dev/ttyUSB1");
  EXPECT_EQ(ResolvePortDevice("COM3"), "/dev/ttyUSB1");
  EXPECT_EQ(ResolvePortDevice("com3"), "/dev/ttyUSB1");

  SetPortDeviceMapping("COM3", "");  // removes the mapping
  // Once the mapping is gone the environment variable counts again, and without that the default
  // does.
  EXPECT_EQ(ResolvePortDevice("COM3"), "/dev/ttyACM7");
  ASSERT_EQ(unsetenv("ENDO_SERIAL_COM3"), 0);
  EXPECT_EQ(ResolvePortDevice("COM3"), "/dev/ttyS2");

  // A name that is not COMn can be mapped too.
  SetPortDeviceMapping("footswitch", "/dev/ttyUSB3");
  // Mapped names ignore case just as COM names do.
  EXPECT_EQ(ResolvePortDevice("FOOTSWITCH"), "/dev/ttyUSB3");
  ClearPortDeviceMappings();
  EXPECT_EQ(ResolvePortDevice("FOOTSWITCH"), "");
}

}  // namespace
