#include "sysinfo/LibShell.h"

#include "platform/machinefacts.h"
#include "sysinfo/LibStrings.h"
#include "sysinfo/LibUnitVersioning.h"

namespace LibShell {

namespace {
const LibUnitVersioning::TUnitVersionInfo kUnitVersion{
    "$URL: LibShell $", "$Revision: 1671 $", "$Date: 2006-07-24 $", "LIB\\windows", "", nullptr};
}

std::string GetSpecialFolderLocation(int csidl) {
  std::string path;
  if (!platform::SHGetSpecialFolderPathA(csidl, path)) return "";
  LibStrings::CutAtNul(path);
  // The classic 260-character buffer: a longer path is no path.
  if (path.size() >= 260) return "";
  return path;
}

void InitializeUnit() { LibUnitVersioning::RegisterUnitVersionRecord(LibUnitVersioning::MainModule(), kUnitVersion); }

// No library was loaded: there is nothing to free besides the records.
void FinalizeUnit() { LibUnitVersioning::UnregisterModuleRecords(LibUnitVersioning::MainModule()); }

}  // namespace LibShell
