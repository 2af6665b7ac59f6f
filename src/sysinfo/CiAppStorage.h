// The list of property engines the application-storage support keeps.
#pragma once

#include <memory>
#include <vector>

#include "platform/classes.h"

namespace CiAppStorage {

// Owns its items and frees them last first.
class TCiAppStoragePropertyEngineList {
 public:
  TCiAppStoragePropertyEngineList() = default;
  ~TCiAppStoragePropertyEngineList();
  TCiAppStoragePropertyEngineList(const TCiAppStoragePropertyEngineList&) = delete;
  TCiAppStoragePropertyEngineList& operator=(const TCiAppStoragePropertyEngineList&) = delete;

  int Add(std::unique_ptr<TObject> item);
  int Count() const { return static_cast<int>(items_.size()); }
  TObject* Items(int i) const { return items_.at(static_cast<std::size_t>(i)).get(); }

 private:
  std::vector<std::unique_ptr<TObject>> items_;
};

// The one list, made at unit start-up and freed at shutdown.
TCiAppStoragePropertyEngineList* PropertyEngineList();

void InitializeUnit();
void FinalizeUnit();

}  // namespace CiAppStorage
