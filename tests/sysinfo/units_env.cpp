// The test program starts and stops the machine-information units the way
// the program does.
#include <gtest/gtest.h>

#include "sysinfo/SysInfoUnits.h"

namespace {
class UnitsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { SysInfoUnits::InitializeUnits(); }
  void TearDown() override { SysInfoUnits::FinalizeUnits(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new UnitsEnvironment);
}  // namespace
