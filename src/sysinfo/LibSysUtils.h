// Small system support: the reference-counted lock object the library units
// share.
#pragma once

#include <atomic>
#include <mutex>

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

void InitializeUnit();
void FinalizeUnit();

}  // namespace LibSysUtils
