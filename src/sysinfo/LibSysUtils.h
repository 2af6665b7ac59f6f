// Small system support: the reference-counted lock object the library units
// share.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "sysinfo/LibWin32.h"

namespace LibSysUtils {

class TLibIntfCriticalSection {
 public:
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  void AddRef() { ++refs_; }
  // Frees the object when the last reference goes; returns the new count.
  int Release();

 private:
  std::recursive_mutex m_;
  std::atomic<int> refs_{1};
};

// The lock of the unit's list of shared memory views (made at start-up).
TLibIntfCriticalSection* GlobalMMFHandleListCS();

// A library handle held in a variable: 0 when none is loaded.
using TModuleHandle = uintptr_t;
// Loads the library into the variable unless one is already there; false
// when the library is not offered.
bool LoadModule(TModuleHandle& module, const std::string& fileName);
// Frees the library and clears the variable.
void UnloadModule(TModuleHandle& module);
// The routine of a loaded library; nullptr for a handle of 0 or a missing routine.
LibWin32::FARPROC GetModuleSymbol(TModuleHandle module, const std::string& symbolName);

void InitializeUnit();
void FinalizeUnit();

}  // namespace LibSysUtils
