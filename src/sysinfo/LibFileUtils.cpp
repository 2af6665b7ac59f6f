#include "sysinfo/LibFileUtils.h"

#include <cstring>
#include <vector>

#include "platform/sysfacts.h"

namespace LibFileUtils {

namespace {
const LibUnitVersioning::TUnitVersionInfo kUnitVersion{
    "$URL: LibFileUtils $", "$Revision: 1671 $", "$Date: 2006-07-24 $", "LIB\\common", "", nullptr};
}

std::string GetModulePath(LibUnitVersioning::HMODULE) { return platform::GetModuleFileNameA(); }

bool FixedFileInfoFromBlock(const void* block, std::size_t size, TVSFixedFileInfo& info) {
  if (!block || size != 52) return false;
  uint32_t w[13];
  std::memcpy(w, block, sizeof w);
  info = TVSFixedFileInfo{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12]};
  return true;
}

bool ReadFixedFileInfo(const std::string& fileName, TVSFixedFileInfo& info) {
  const uint32_t size = platform::GetFileVersionInfoSizeA(fileName);
  if (size == 0) return false;
  std::vector<unsigned char> data(size);
  if (!platform::GetFileVersionInfoA(fileName, size, data.data())) return false;
  // A resource would be walked here for its root block; none exists on this
  // platform, so the size call above has already answered.
  return false;
}

bool VersionResourceAvailable(const std::string& fileName) {
  return platform::GetFileVersionInfoSizeA(fileName) != 0;
}

void InitializeUnit() {
  LibUnitVersioning::RegisterUnitVersionRecord(LibUnitVersioning::MainModule(), kUnitVersion);
}

void FinalizeUnit() { LibUnitVersioning::UnregisterModuleRecords(LibUnitVersioning::MainModule()); }

}  // namespace LibFileUtils
