/*
 * Resolves library and routine names against a fixed table of platform routines and hands out
 * handles that are table positions counted from 1. Library names compare case-insensitively and
 * routine names exactly. RtdlLoad turns a missing entry into ELibError, while the other lookups
 * return nullptr or 0. The unit also registers its own version record.
 */
#include "sysinfo/LibWin32.h"

#include "platform/machinefacts.h"
#include "platform/rtl.h"
#include "platform/sysfacts.h"
#include "sysinfo/LibUnitVersioning.h"

namespace LibWin32 {

namespace {

const LibUnitVersioning::TUnitVersionInfo kUnitVersion{
    "$URL: LibWin32 $", "$Revision: 1671 $", "$Date: 2006-07-24 $", "LIB\\common", "", nullptr};

struct TExport {
  const char* library;
  const char* routine;
  FARPROC proc;
};

// Erases the routine's type; a caller must cast back to the exact signature, as Bind does.
template <typename Fn>
FARPROC Proc(Fn fn) {
  return reinterpret_cast<FARPROC>(fn);
}

// What this layer implements. The network, NetBIOS and OpenGL libraries of
// the other platform are not here, so binding them takes the "not found" path.
const TExport kExports[] = {
    {"kernel32.dll", "GetLongPathNameA", Proc(&platform::GetLongPathNameA)},
    {"kernel32.dll", "GetNativeSystemInfo", Proc(&platform::GetSystemInfo)},
    {"advapi32.dll", "GetCurrentHwProfileA", Proc(&platform::GetCurrentHwProfileA)},
    {"wininet.dll", "InternetGetConnectedState", Proc(&platform::InternetGetConnectedState)},
};

}  // namespace

bool LibraryAvailable(const std::string& library) {
  for (const auto& e : kExports)
    if (rtl::SameText(e.library, library)) return true;
  return false;
}

FARPROC GetProcAddressByName(const std::string& library, const std::string& routine) {
  for (const auto& e : kExports)
    if (rtl::SameText(e.library, library) && routine == e.routine) return e.proc;
  return nullptr;
}

uintptr_t LoadLibraryByName(const std::string& library) {
  // Gives the first entry of that library: kernel32.dll is 1 and advapi32.dll is 3, and any
  // routine of that library is later found through that handle.
  for (std::size_t i = 0; i < std::size(kExports); ++i)
    if (rtl::SameText(kExports[i].library, library)) return i + 1;
  return 0;
}

void FreeLibraryHandle(uintptr_t) {}

FARPROC GetProcAddressOfHandle(uintptr_t handle, const std::string& routine) {
  // 0 and anything past the table give nullptr; the handle only picks a library name.
  if (handle == 0 || handle > std::size(kExports)) return nullptr;
  return GetProcAddressByName(kExports[handle - 1].library, routine);
}

FARPROC RtdlLoad(const std::string& library, const std::string& routine) {
  // The library is checked first, so a missing library and a missing routine give different
  // messages.
  if (!LibraryAvailable(library)) throw ELibError("Library not found: " + library);
  FARPROC p = GetProcAddressByName(library, routine);
  if (!p) throw ELibError("Function not found: " + library + "." + routine);
  return p;
}

void InitializeUnit() { LibUnitVersioning::RegisterUnitVersionRecord(LibUnitVersioning::MainModule(), kUnitVersion); }

void FinalizeUnit() { LibUnitVersioning::UnregisterModuleRecords(LibUnitVersioning::MainModule()); }

}  // namespace LibWin32
