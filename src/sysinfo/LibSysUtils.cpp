/*
 * Keeps one shared lock object for the library's units and loads libraries into handle variables
 * through LibWin32's name table. InitializeUnit registers the unit's version record and creates
 * the lock; FinalizeUnit drops the unit's reference. GlobalMMFHandleListCS is therefore null
 * before the first call and after the second.
 */
#include "sysinfo/LibSysUtils.h"

#include "sysinfo/LibUnitVersioning.h"

namespace LibSysUtils {

namespace {
TLibIntfCriticalSection* g_cs = nullptr;
const LibUnitVersioning::TUnitVersionInfo kUnitVersion{
    "$URL: LibSysUtils $", "$Revision: 1671 $", "$Date: 2006-07-24 $", "LIB\\common", "", nullptr};
}  // namespace

int TLibIntfCriticalSection::Release() {
  // The count starts at 1 for the creator; holders that called AddRef keep the object alive after
  // FinalizeUnit.
  const int n = --refs_;
  if (n == 0) delete this;
  return n;
}

TLibIntfCriticalSection* GlobalMMFHandleListCS() { return g_cs; }

bool LoadModule(TModuleHandle& module, const std::string& fileName) {
  // An already loaded handle is kept, so repeated calls do not load again.
  if (module != 0) return true;
  module = LibWin32::LoadLibraryByName(fileName);
  return module != 0;
}

void UnloadModule(TModuleHandle& module) {
  if (module != 0) LibWin32::FreeLibraryHandle(module);
  module = 0;
}

LibWin32::FARPROC GetModuleSymbol(TModuleHandle module, const std::string& symbolName) {
  if (module == 0) return nullptr;
  return LibWin32::GetProcAddressOfHandle(module, symbolName);
}

void InitializeUnit() {
  LibUnitVersioning::RegisterUnitVersionRecord(LibUnitVersioning::MainModule(), kUnitVersion);
  if (!g_cs) g_cs = new TLibIntfCriticalSection;
}

void FinalizeUnit() {
  LibUnitVersioning::UnregisterModuleRecords(LibUnitVersioning::MainModule());
  if (g_cs) {
    g_cs->Release();
    g_cs = nullptr;
  }
}

}  // namespace LibSysUtils
