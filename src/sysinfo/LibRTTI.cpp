/*
 * Keeps descriptions made at run time in one registry guarded by a recursive lock, each entry
 * owning its description and holding a reference count. AddRef, ReleaseTypeInfo and RefCount find
 * entries by pointer. A release that brings the count below 1 first releases the description's
 * CompType (for sets and enumerations), then erases the entry. InitializeUnit must run before any
 * other call: while the registry is absent every call returns at once, and the counters answer 0.
 * FinalizeUnit frees whatever entries remain.
 */
#include "sysinfo/LibRTTI.h"

#include <mutex>
#include <vector>

#include "sysinfo/LibUnitVersioning.h"

namespace LibRTTI {

namespace {

const LibUnitVersioning::TUnitVersionInfo kUnitVersion{
    "$URL: LibRTTI $", "$Revision: 1671 $", "$Date: 2006-07-24 $", "LIB\\common", "", nullptr};

// One registered description; refs starts at 1 for the reference held by the caller of
// AddTypeInfo.
struct Entry {
  std::unique_ptr<TTypeInfo> info;
  int refs = 1;
};

// The list and its lock (a thread list); made by the unit's start-up.
struct Registry {
  // Recursive because ReleaseTypeInfo calls itself for CompType while this thread still holds the
  // lock.
  std::recursive_mutex lock;
  std::vector<Entry> entries;
};
Registry* g_registry = nullptr;

// Index of the entry, searched from the last one back; -1 when absent.
int Find(const TTypeInfo* info) {
  // Newer entries are checked first, and the scan is linear in the number of entries.
  for (std::size_t i = g_registry->entries.size(); i-- > 0;)
    if (g_registry->entries[i].info.get() == info) return static_cast<int>(i);
  return -1;
}

}  // namespace

void AddTypeInfo(std::unique_ptr<TTypeInfo> info) {
  if (!g_registry || !info) return;
  std::lock_guard<std::recursive_mutex> lk(g_registry->lock);
  g_registry->entries.push_back(Entry{std::move(info), 1});
}

void AddRef(TTypeInfo* info) {
  if (!g_registry) return;
  std::lock_guard<std::recursive_mutex> lk(g_registry->lock);
  const int i = Find(info);
  if (i >= 0) ++g_registry->entries[static_cast<std::size_t>(i)].refs;
}

void ReleaseTypeInfo(TTypeInfo* info) {
  if (!g_registry) return;
  std::lock_guard<std::recursive_mutex> lk(g_registry->lock);
  const int i = Find(info);
  if (i < 0) return;
  if (--g_registry->entries[static_cast<std::size_t>(i)].refs >= 1) return;
  // A CompType that points at the description itself is skipped, so a self-referring enumeration
  // is not released twice.
  if (info->CompType && info->CompType != info &&
      (info->Kind == TTypeKind::tkSet || info->Kind == TTypeKind::tkEnumeration))
    ReleaseTypeInfo(info->CompType);
  // The release above may have moved entries: look the entry up again.
  const int j = Find(info);
  // Erasing destroys the unique_ptr and so frees the description; info must not be used after
  // this.
  if (j >= 0) g_registry->entries.erase(g_registry->entries.begin() + j);
}

int TypeInfoCount() {
  if (!g_registry) return 0;
  std::lock_guard<std::recursive_mutex> lk(g_registry->lock);
  return static_cast<int>(g_registry->entries.size());
}

int RefCount(const TTypeInfo* info) {
  if (!g_registry) return 0;
  std::lock_guard<std::recursive_mutex> lk(g_registry->lock);
  const int i = Find(info);
  return i < 0 ? 0 : g_registry->entries[static_cast<std::size_t>(i)].refs;
}

void InitializeUnit() {
  if (!g_registry) g_registry = new Registry;
  LibUnitVersioning::RegisterUnitVersionRecord(LibUnitVersioning::MainModule(), kUnitVersion);
}

void FinalizeUnit() {
  LibUnitVersioning::UnregisterModuleRecords(LibUnitVersioning::MainModule());
  if (!g_registry) return;
  {
    std::lock_guard<std::recursive_mutex> lk(g_registry->lock);
    // Each pass forces the last entry's count to 1, so the release frees it whatever its count
    // was. The release also erases that entry, which is what ends the loop once the vector is
    // empty.
    while (!g_registry->entries.empty()) {
      Entry& last = g_registry->entries.back();
      last.refs = 1;
      ReleaseTypeInfo(last.info.get());
    }
  }
  delete g_registry;
  g_registry = nullptr;
}

}  // namespace LibRTTI
