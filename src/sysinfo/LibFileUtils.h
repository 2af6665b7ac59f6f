// File support: module path and fixed version information.
#pragma once

#include <cstdint>
#include <string>

#include "sysinfo/LibUnitVersioning.h"

namespace LibFileUtils {

struct TVSFixedFileInfo {
  uint32_t dwSignature = 0;
  uint32_t dwStrucVersion = 0;
  uint32_t dwFileVersionMS = 0;
  uint32_t dwFileVersionLS = 0;
  uint32_t dwProductVersionMS = 0;
  uint32_t dwProductVersionLS = 0;
  uint32_t dwFileFlagsMask = 0;
  uint32_t dwFileFlags = 0;
  uint32_t dwFileOS = 0;
  uint32_t dwFileType = 0;
  uint32_t dwFileSubtype = 0;
  uint32_t dwFileDateMS = 0;
  uint32_t dwFileDateLS = 0;
};

// The module's file path (the program's executable).
std::string GetModulePath(LibUnitVersioning::HMODULE module);
// True when the file's 52-byte fixed version record was read. Program files
// here carry no version resource, so this answers false.
bool ReadFixedFileInfo(const std::string& fileName, TVSFixedFileInfo& info);
// Copies a root version block into the record: only a block of exactly 52
// bytes is accepted.
bool FixedFileInfoFromBlock(const void* block, std::size_t size, TVSFixedFileInfo& info);
bool VersionResourceAvailable(const std::string& fileName);

void InitializeUnit();
void FinalizeUnit();

}  // namespace LibFileUtils
