/*
 * Keeps one process-wide list that owns property engine objects; InitializeUnit creates it and
 * FinalizeUnit deletes it.
 */
#include "sysinfo/CiAppStorage.h"

namespace CiAppStorage {

namespace {
TCiAppStoragePropertyEngineList* g_list = nullptr;
}

TCiAppStoragePropertyEngineList::~TCiAppStoragePropertyEngineList() {
  while (!items_.empty()) items_.pop_back();
}

int TCiAppStoragePropertyEngineList::Add(std::unique_ptr<TObject> item) {
  items_.push_back(std::move(item));
  return Count() - 1;
}

// Null before InitializeUnit and after FinalizeUnit.
TCiAppStoragePropertyEngineList* PropertyEngineList() { return g_list; }

void InitializeUnit() {
  if (!g_list) g_list = new TCiAppStoragePropertyEngineList;
}

void FinalizeUnit() {
  delete g_list;
  g_list = nullptr;
}

}  // namespace CiAppStorage
