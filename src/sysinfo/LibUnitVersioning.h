// The unit-version registry: every library unit of the machine-information
// layer registers a record describing its source revision at start-up and
// removes it at shutdown. The program is one module, so the registry is one
// object for the whole process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace LibUnitVersioning {

using HMODULE = uintptr_t;

// The program's own module handle.
HMODULE MainModule();

struct TUnitVersionInfo {
  std::string RCSfile;   // the version-control keyword line of the unit's source
  std::string Revision;  // "$Revision: 1671 $"
  std::string Date;
  std::string LogPath;  // "LIB\common"
  std::string Extra;
  void* Data = nullptr;
};

// One registered record; it refers to the static record and never copies it.
class TUnitVersion {
 public:
  explicit TUnitVersion(const TUnitVersionInfo* info) : info_(info) {}
  const TUnitVersionInfo* Info() const { return info_; }
  std::string RCSfile() const { return info_->RCSfile; }
  std::string Revision() const { return info_->Revision; }
  std::string Date() const { return info_->Date; }
  std::string LogPath() const { return info_->LogPath; }

 private:
  const TUnitVersionInfo* info_;
};

class TUnitVersioningModule {
 public:
  explicit TUnitVersioningModule(HMODULE instance) : instance_(instance) {}
  HMODULE Instance() const { return instance_; }
  int Count() const { return static_cast<int>(items_.size()); }
  const TUnitVersion& Items(int i) const { return *items_.at(static_cast<std::size_t>(i)); }
  int IndexOfInfo(const TUnitVersionInfo* info) const;
  // Position of the record, appended when it is not registered yet.
  int Add(const TUnitVersionInfo* info);

 private:
  HMODULE instance_;
  std::vector<std::unique_ptr<TUnitVersion>> items_;
};

// Told when a module's records leave.
class TUnitVersioningObserver {
 public:
  virtual ~TUnitVersioningObserver() = default;
  virtual void ModuleLeft(HMODULE instance) = 0;
};

class TUnitVersioning {
 public:
  int ModuleCount() const { return static_cast<int>(modules_.size()); }
  TUnitVersioningModule& Modules(int i) { return *modules_.at(static_cast<std::size_t>(i)); }
  TUnitVersioningModule* FindModule(HMODULE instance);
  int RegisterRecord(HMODULE instance, const TUnitVersionInfo* info);
  void UnregisterModule(HMODULE instance);
  void AddObserver(std::unique_ptr<TUnitVersioningObserver> o) { observers_.push_back(std::move(o)); }

 private:
  std::vector<std::unique_ptr<TUnitVersioningModule>> modules_;
  std::vector<std::unique_ptr<TUnitVersioningObserver>> observers_;
};

// Returns the record's position within its module (-1 without a registry).
int RegisterUnitVersionRecord(HMODULE instance, const TUnitVersionInfo& info);
void UnregisterModuleRecords(HMODULE instance);
// The process's registry, made on first use.
TUnitVersioning* GetUnitVersioning();
// Releases the registry (run by this unit's finalisation, last of all).
void FinalizeUnitVersioning();

}  // namespace LibUnitVersioning
