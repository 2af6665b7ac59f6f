#include "sysinfo/SysInfoUnits.h"

#include "sysinfo/LibFileUtils.h"
#include "sysinfo/LibRegistry.h"
#include "sysinfo/LibStrings.h"
#include "sysinfo/LibSysInfo.h"
#include "sysinfo/LibSysUtils.h"
#include "sysinfo/LibUnitVersioning.h"
#include "sysinfo/drivefacts.h"

namespace SysInfoUnits {

namespace {
bool g_initialized = false;
}

void InitializeUnits() {
  if (g_initialized) return;
  g_initialized = true;
  LibUnitVersioning::GetUnitVersioning();
  LibSysUtils::InitializeUnit();
  LibStrings::InitializeUnit();
  LibFileUtils::InitializeUnit();
  LibRegistry::InitializeUnit();
  LibSysInfo::InitializeUnit();
  drivefacts::InitializeUnit();
}

void FinalizeUnits() {
  if (!g_initialized) return;
  g_initialized = false;
  drivefacts::FinalizeUnit();
  LibSysInfo::FinalizeUnit();
  LibRegistry::FinalizeUnit();
  LibFileUtils::FinalizeUnit();
  LibStrings::FinalizeUnit();
  LibSysUtils::FinalizeUnit();
  LibUnitVersioning::FinalizeUnitVersioning();
}

}  // namespace SysInfoUnits
