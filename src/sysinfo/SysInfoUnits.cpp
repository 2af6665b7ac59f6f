/*
 * Runs the start-up and shutdown of the linked library units from one table kept in link order.
 * Some entries point at a unit's own InitializeUnit and FinalizeUnit; the rest only register a
 * version record built by QUIBO_RECORD and later call the shared Unregister. InitializeUnits walks
 * the table forwards and FinalizeUnits walks it backwards, both guarded by one flag, and an
 * optional trace callback hears each step just before it runs.
 */
#include "sysinfo/SysInfoUnits.h"

#include "sysinfo/CiAppStorage.h"
#include "sysinfo/CiComputerInfoEx.h"
#include "sysinfo/CiUtils.h"
#include "sysinfo/Lib8087.h"
#include "sysinfo/LibFileUtils.h"
#include "sysinfo/LibRTTI.h"
#include "sysinfo/LibRegistry.h"
#include "sysinfo/LibShell.h"
#include "sysinfo/LibStrings.h"
#include "sysinfo/LibSysInfo.h"
#include "sysinfo/LibSysUtils.h"
#include "sysinfo/LibUnitVersioning.h"
#include "sysinfo/LibWin32.h"
#include "sysinfo/drivefacts.h"

namespace SysInfoUnits {

namespace {

using LibUnitVersioning::TUnitVersionInfo;

// Units whose start-up and shutdown only register and remove their record.
template <const TUnitVersionInfo* Info>
void Register() {
  // The record comes in as a template argument, so every plain unit gets its own start function
  // with no state of its own, and the table can hold it as a plain function pointer.
  LibUnitVersioning::RegisterUnitVersionRecord(LibUnitVersioning::MainModule(), *Info);
}
// Every plain unit shares this one call, so shutdown makes it once per such unit, and each time it
// names the whole main module rather than that unit's own record.
void Unregister() { LibUnitVersioning::UnregisterModuleRecords(LibUnitVersioning::MainModule()); }

// Each use defines a constant k<unit> whose first field holds the unit name and whose fourth holds
// the path. The fifth field is an empty string and the last a null pointer.
#define QUIBO_RECORD(unit, path) \
  const TUnitVersionInfo k##unit { "$URL: " #unit " $", "$Revision: 1671 $", "$Date: 2006-07-24 $", path, "", nullptr }
QUIBO_RECORD(LibResources, "LIB\\common");
QUIBO_RECORD(LibBase, "LIB\\common");
QUIBO_RECORD(LibWideStrings, "LIB\\common");
QUIBO_RECORD(LibLogic, "LIB\\common");
QUIBO_RECORD(LibDateTime, "LIB\\common");
QUIBO_RECORD(LibSecurity, "LIB\\windows");
QUIBO_RECORD(LibMath, "LIB\\common");
QUIBO_RECORD(LibConsole, "LIB\\windows");
QUIBO_RECORD(LibIniFiles, "LIB\\common");
QUIBO_RECORD(LibSynch, "LIB\\windows");
QUIBO_RECORD(LibMime, "LIB\\common");
#undef QUIBO_RECORD

// Called only for its effect. It sits first in the table, so it runs before any unit registers a
// record, and its Stop partner runs after every unit has finished.
void StartVersioning() { LibUnitVersioning::GetUnitVersioning(); }
void StopVersioning() { LibUnitVersioning::FinalizeUnitVersioning(); }

// A table row: a name for traces and UnitNames, plus start and stop functions that take no
// arguments and report nothing back.
struct Unit {
  const char* name;
  void (*init)();
  void (*fin)();
};

// Link order.
const Unit kUnits[] = {
    {"LibUnitVersioning", StartVersioning, StopVersioning},
    {"LibResources", Register<&kLibResources>, Unregister},
    {"LibBase", Register<&kLibBase>, Unregister},
    {"LibWin32", LibWin32::InitializeUnit, LibWin32::FinalizeUnit},
    {"LibWideStrings", Register<&kLibWideStrings>, Unregister},
    {"LibLogic", Register<&kLibLogic>, Unregister},
    {"LibDateTime", Register<&kLibDateTime>, Unregister},
    {"LibSecurity", Register<&kLibSecurity>, Unregister},
    {"LibShell", LibShell::InitializeUnit, LibShell::FinalizeUnit},
    {"LibFileUtils", LibFileUtils::InitializeUnit, LibFileUtils::FinalizeUnit},
    {"Lib8087", Lib8087::InitializeUnit, Lib8087::FinalizeUnit},
    {"LibMath", Register<&kLibMath>, Unregister},
    {"LibConsole", Register<&kLibConsole>, Unregister},
    {"LibSysUtils", LibSysUtils::InitializeUnit, LibSysUtils::FinalizeUnit},
    {"LibStrings", LibStrings::InitializeUnit, LibStrings::FinalizeUnit},
    {"LibIniFiles", Register<&kLibIniFiles>, Unregister},
    {"LibRegistry", LibRegistry::InitializeUnit, LibRegistry::FinalizeUnit},
    {"LibSysInfo", LibSysInfo::InitializeUnit, LibSysInfo::FinalizeUnit},
    {"LibSynch", Register<&kLibSynch>, Unregister},
    {"LibMime", Register<&kLibMime>, Unregister},
    {"LibRTTI", LibRTTI::InitializeUnit, LibRTTI::FinalizeUnit},
    {"CiAppStorage", CiAppStorage::InitializeUnit, CiAppStorage::FinalizeUnit},
    {"CiUtils", CiUtils::InitializeUnit, CiUtils::FinalizeUnit},
    {"CiComputerInfoEx", CiComputerInfoEx::InitializeUnit, CiComputerInfoEx::FinalizeUnit},
    {"drivefacts", drivefacts::InitializeUnit, drivefacts::FinalizeUnit},
};

// Set before the first init runs, so a nested InitializeUnits call from inside a unit's init
// returns at once. It stays true if an init throws part-way.
bool g_initialized = false;
// Empty by default, which turns tracing off. It is read at every step, so a trace set during
// start-up is heard from the next unit on.
std::function<void(const std::string&)> g_trace;

}  // namespace

// Read straight from the table, so the names always match the order InitializeUnits uses.
std::vector<std::string> UnitNames() {
  std::vector<std::string> names;
  for (const auto& u : kUnits) names.emplace_back(u.name);
  return names;
}

void InitializeUnits() {
  // A second call before FinalizeUnits does nothing; only a finalize re-arms it.
  if (g_initialized) return;
  g_initialized = true;
  for (const auto& u : kUnits) {
    if (g_trace) g_trace(std::string("init ") + u.name);
    u.init();
  }
}

void FinalizeUnits() {
  if (!g_initialized) return;
  g_initialized = false;
  // The post-decrement test walks i from size-1 down to 0 without the unsigned index wrapping
  // below zero.
  for (std::size_t i = std::size(kUnits); i-- > 0;) {
    if (g_trace) g_trace(std::string("fin ") + kUnits[i].name);
    kUnits[i].fin();
  }
}

// Moved in. Passing an empty function stops further trace calls.
void SetUnitTrace(std::function<void(const std::string&)> trace) { g_trace = std::move(trace); }

}  // namespace SysInfoUnits
