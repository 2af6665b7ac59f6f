#include "sysinfo/LibRegistry.h"

#include <cstdio>

#include "platform/rtl.h"
#include "sysinfo/LibUnitVersioning.h"

namespace LibRegistry {

namespace {
const LibUnitVersioning::TUnitVersionInfo kUnitVersion{
    "$URL: LibRegistry $", "$Revision: 1671 $", "$Date: 2006-07-24 $", "LIB\\common", "", nullptr};

bool ReadRaw(platform::HKEY root, const std::string& key, const std::string& name, uint32_t& type,
             std::string& data) {
  platform::HKEY k = 0;
  if (platform::RegOpenKeyExA(root, key, platform::KEY_READ, k) != platform::ERROR_SUCCESS) return false;
  const long rc = platform::RegQueryValueExA(k, name, type, data);
  platform::RegCloseKey(k);
  return rc == platform::ERROR_SUCCESS;
}
}  // namespace

std::string RootKeyName(platform::HKEY root) {
  static const char* const names[] = {"HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE",
                                      "HKEY_USERS",            "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG",
                                      "HKEY_DYN_DATA"};
  if (root >= platform::HKEY_CLASSES_ROOT && root <= platform::HKEY_DYN_DATA)
    return names[root - platform::HKEY_CLASSES_ROOT];
  char buf[32];
  std::snprintf(buf, sizeof buf, "$%.8X", static_cast<unsigned>(root));
  return buf;
}

std::string RegReadStringDef(platform::HKEY root, const std::string& key, const std::string& name,
                             const std::string& def) {
  uint32_t type = 0;
  std::string data;
  if (!ReadRaw(root, key, name, type, data)) return def;
  if (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ && type != platform::REG_MULTI_SZ) return def;
  const auto nul = data.find('\0');
  if (nul != std::string::npos && type != platform::REG_MULTI_SZ) data.resize(nul);
  return data;
}

int RegReadIntegerDef(platform::HKEY root, const std::string& key, const std::string& name, int def) {
  uint32_t type = 0;
  std::string data;
  if (!ReadRaw(root, key, name, type, data)) return def;
  if (type == platform::REG_DWORD && data.size() == 4) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
    return static_cast<int>(v);
  }
  if (type == platform::REG_SZ || type == platform::REG_EXPAND_SZ) {
    const auto v = rtl::TryStrToInt(data.substr(0, data.find('\0')));
    return v ? *v : def;
  }
  return def;
}

void RegWriteString(platform::HKEY root, const std::string& key, const std::string& name, const std::string& value) {
  platform::HKEY k = 0;
  const std::string where = RootKeyName(root) + "\\" + key;
  if (platform::RegCreateKeyExA(root, key, k) != platform::ERROR_SUCCESS)
    throw ELibRegistryError("Unable to open key \"" + where + "\" for write");
  const long rc = platform::RegSetValueExA(k, name, platform::REG_SZ, value);
  platform::RegCloseKey(k);
  if (rc != platform::ERROR_SUCCESS)
    throw ELibRegistryError("Unable to open key \"" + where + "\" and access value \"" + name + "\"");
}

void InitializeUnit() {
  LibUnitVersioning::RegisterUnitVersionRecord(LibUnitVersioning::MainModule(), kUnitVersion);
}

void FinalizeUnit() { LibUnitVersioning::UnregisterModuleRecords(LibUnitVersioning::MainModule()); }

}  // namespace LibRegistry
