/*
 * Keeps the process's unit-version registry as one lazily made object guarded by g_mutex. Modules
 * are found by handle, and each keeps its records by pointer, so the same static record added
 * twice keeps one entry. Registration and removal lock around each change, and observers hear of
 * every removal.
 */
#include "sysinfo/LibUnitVersioning.h"

#include <mutex>

namespace LibUnitVersioning {

namespace {
// One process-wide registry: all units of the program share it.
std::mutex g_mutex;
TUnitVersioning* g_versioning = nullptr;
}  // namespace

// A fixed value that serves as the key for the main module's records.
HMODULE MainModule() { return 0x400000; }

int TUnitVersioningModule::IndexOfInfo(const TUnitVersionInfo* info) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->Info() == info) return static_cast<int>(i);
  return -1;
}

// Compared by address, not content: two equal records at different addresses get two entries.
int TUnitVersioningModule::Add(const TUnitVersionInfo* info) {
  const int i = IndexOfInfo(info);
  if (i >= 0) return i;
  items_.push_back(std::make_unique<TUnitVersion>(info));
  return static_cast<int>(items_.size()) - 1;
}

TUnitVersioningModule* TUnitVersioning::FindModule(HMODULE instance) {
  for (auto& m : modules_)
    if (m->Instance() == instance) return m.get();
  return nullptr;
}

int TUnitVersioning::RegisterRecord(HMODULE instance, const TUnitVersionInfo* info) {
  TUnitVersioningModule* m = FindModule(instance);
  if (!m) {
    modules_.push_back(std::make_unique<TUnitVersioningModule>(instance));
    m = modules_.back().get();
  }
  return m->Add(info);
}

void TUnitVersioning::UnregisterModule(HMODULE instance) {
  // Searches from the end and removes only the first match found; observers are told even when no
  // module matched.
  for (std::size_t i = modules_.size(); i-- > 0;)
    if (modules_[i]->Instance() == instance) {
      modules_.erase(modules_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  for (auto& o : observers_) o->ModuleLeft(instance);
}

TUnitVersioning* GetUnitVersioning() {
  std::lock_guard<std::mutex> lk(g_mutex);
  if (!g_versioning) g_versioning = new TUnitVersioning;
  return g_versioning;
}

int RegisterUnitVersionRecord(HMODULE instance, const TUnitVersionInfo& info) {
  TUnitVersioning* uv = GetUnitVersioning();
  if (!uv) return -1;
  // Locked only after GetUnitVersioning returns, because that call takes the same non-recursive
  // mutex.
  std::lock_guard<std::mutex> lk(g_mutex);
  return uv->RegisterRecord(instance, &info);
}

void UnregisterModuleRecords(HMODULE instance) {
  TUnitVersioning* uv = GetUnitVersioning();
  if (!uv) return;
  std::lock_guard<std::mutex> lk(g_mutex);
  uv->UnregisterModule(instance);
}

void FinalizeUnitVersioning() {
  std::lock_guard<std::mutex> lk(g_mutex);
  delete g_versioning;
  g_versioning = nullptr;
}

}  // namespace LibUnitVersioning
