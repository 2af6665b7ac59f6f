/*
 * Reads and writes registry values through the platform layer, opening one key per call and
 * closing it before returning. The Def readers turn any failure into the caller's default.
 * RegReadString, RegReadInteger and the writers raise ELibRegistryError, naming the root and the
 * relative path. RelativeKey strips a leading root name from a key path; it is applied by the
 * raising reads, the writers, RegKeyExists, RegCreateKey and RegReadBinaryDef.
 */
#include "sysinfo/LibRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/rtl.h"
#include "sysinfo/LibUnitVersioning.h"

namespace LibRegistry {

namespace {
const LibUnitVersioning::TUnitVersionInfo kUnitVersion{
    "$URL: LibRegistry $", "$Revision: 1671 $", "$Date: 2006-07-24 $", "LIB\\common", "", nullptr};

// Opens with KEY_READ only and passes key to the platform unchanged, without RelativeKey. The key
// is closed whether or not the query succeeds.
bool ReadRaw(platform::HKEY root, const std::string& key, const std::string& name, uint32_t& type, std::string& data) {
  platform::HKEY k = 0;
  if (platform::RegOpenKeyExA(root, key, platform::KEY_READ, k) != platform::ERROR_SUCCESS) return false;
  const long rc = platform::RegQueryValueExA(k, name, type, data);
  platform::RegCloseKey(k);
  return rc == platform::ERROR_SUCCESS;
}
}  // namespace

std::string RootKeyName(platform::HKEY root) {
  static const char* const names[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",     "HKEY_LOCAL_MACHINE",
                                      "HKEY_USERS",        "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG",
                                      "HKEY_DYN_DATA"};
  // Relies on the predefined root handles being consecutive values from HKEY_CLASSES_ROOT to
  // HKEY_DYN_DATA, in the order of names; HKEY_CLASSES_ROOT + 2 gives "HKEY_LOCAL_MACHINE".
  if (root >= platform::HKEY_CLASSES_ROOT && root <= platform::HKEY_DYN_DATA)
    return names[root - platform::HKEY_CLASSES_ROOT];
  char buf[32];
  // Any other handle prints as eight upper-case hexadecimal digits, so 0x1234 gives "$00001234".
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
  // A single string stops at its first NUL. A multi-string keeps its embedded NULs, so "a\0b\0\0"
  // comes back whole.
  if (nul != std::string::npos && type != platform::REG_MULTI_SZ) data.resize(nul);
  return data;
}

int RegReadIntegerDef(platform::HKEY root, const std::string& key, const std::string& name, int def) {
  uint32_t type = 0;
  std::string data;
  if (!ReadRaw(root, key, name, type, data)) return def;
  if (type == platform::REG_DWORD && data.size() == 4) {
    uint32_t v = 0;
    // The four bytes are little-endian and are read from the last one down, so bytes 78 56 34 12
    // give 0x12345678. A stored 0xFFFFFFFF comes back as -1.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
    return static_cast<int>(v);
  }
  if (type == platform::REG_SZ || type == platform::REG_EXPAND_SZ) {
    // Text after the first NUL is dropped, so "42\0" parses as 42; text that does not parse gives
    // def.
    const auto v = rtl::TryStrToInt(data.substr(0, data.find('\0')));
    return v ? *v : def;
  }
  return def;
}

int RegReadBinaryDef(platform::HKEY root, const std::string& key, const std::string& name, void* buffer,
                     std::size_t size) {
  uint32_t type = 0;
  std::string data;
  // A value bigger than the buffer copies nothing and gives -1. RelativeKey raises here when key
  // begins with another root's name.
  if (!ReadRaw(root, RelativeKey(root, key), name, type, data) || data.size() > size) return -1;
  // An empty value copies nothing, so the call returns 0 without touching buffer.
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  return static_cast<int>(data.size());
}

void RegWriteString(platform::HKEY root, const std::string& key, const std::string& name, const std::string& value) {
  RegWriteStringOfType(root, key, name, value, platform::REG_SZ);
}

namespace {
void WriteRaw(platform::HKEY root, const std::string& key, const std::string& name, uint32_t type,
              const std::string& data) {
  platform::HKEY k = 0;
  const std::string rel = RelativeKey(root, key);
  const std::string where = RootKeyName(root) + "\\" + rel;
  // RegCreateKeyExA also creates a missing key, so a write does not need the key to exist first.
  if (platform::RegCreateKeyExA(root, rel, k) != platform::ERROR_SUCCESS)
    throw ELibRegistryError("Unable to open key \"" + where + "\" for write");
  const long rc = platform::RegSetValueExA(k, name, type, data);
  platform::RegCloseKey(k);
  // A failed value write reuses the open-and-access message, naming the value.
  if (rc != platform::ERROR_SUCCESS)
    throw ELibRegistryError("Unable to open key \"" + where + "\" and access value \"" + name + "\"");
}
}  // namespace

void RegWriteStringOfType(platform::HKEY root, const std::string& key, const std::string& name,
                          const std::string& value, uint32_t type) {
  // Any other type falls back to a plain string, so type 4 is written as REG_SZ.
  if (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ && type != 3) type = platform::REG_SZ;
  // Type 3 is taken as a multi-string.
  if (type == 3) type = platform::REG_MULTI_SZ;
  WriteRaw(root, key, name, type, value);
}

void RegWriteInteger(platform::HKEY root, const std::string& key, const std::string& name, int value) {
  std::string d(4, '\0');
  // Stores the value little-endian, low byte first: -1 gives FF FF FF FF, and 258 gives 02 01 00
  // 00.
  for (int i = 0; i < 4; ++i)
    d[static_cast<std::size_t>(i)] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
  WriteRaw(root, key, name, platform::REG_DWORD, d);
}

std::string RelativeKey(platform::HKEY root, const std::string& key) {
  // Every root's name is tried, so a key that names a different root raises instead of being used
  // as a sub-key path.
  for (platform::HKEY r = platform::HKEY_CLASSES_ROOT; r <= platform::HKEY_DYN_DATA; ++r) {
    const std::string prefix = RootKeyName(r) + "\\";
    // The prefix includes the backslash and is compared without regard to case. With root
    // HKEY_CURRENT_USER, "hkey_current_user\Software" gives "Software", while "HKEY_CURRENT_USER"
    // alone matches no prefix and comes back unchanged.
    if (key.size() < prefix.size() || !rtl::SameText(key.substr(0, prefix.size()), prefix)) continue;
    if (r != root) throw ELibRegistryError("\"" + key + "\" does not match RootKey");
    return key.substr(prefix.size());
  }
  return key;
}

bool RegKeyExists(platform::HKEY root, const std::string& key) {
  platform::HKEY k = 0;
  // Opening for reading is the whole test; any failure to open counts as absent.
  if (platform::RegOpenKeyExA(root, RelativeKey(root, key), platform::KEY_READ, k) != platform::ERROR_SUCCESS)
    return false;
  platform::RegCloseKey(k);
  return true;
}

void RegCreateKey(platform::HKEY root, const std::string& key) {
  platform::HKEY k = 0;
  const std::string rel = RelativeKey(root, key);
  if (platform::RegCreateKeyExA(root, rel, k) != platform::ERROR_SUCCESS)
    throw ELibRegistryError("Unable to open key \"" + RootKeyName(root) + "\\" + rel + "\" for write");
  platform::RegCloseKey(k);
}

namespace {
void ReadRawOrRaise(platform::HKEY root, const std::string& key, const std::string& name, uint32_t& type,
                    std::string& data) {
  const std::string rel = RelativeKey(root, key);
  const std::string where = RootKeyName(root) + "\\" + rel;
  platform::HKEY k = 0;
  if (platform::RegOpenKeyExA(root, rel, platform::KEY_READ, k) != platform::ERROR_SUCCESS)
    throw ELibRegistryError("Unable to open key \"" + where + "\" for read");
  const long rc = platform::RegQueryValueExA(k, name, type, data);
  platform::RegCloseKey(k);
  if (rc != platform::ERROR_SUCCESS)
    throw ELibRegistryError("Unable to open key \"" + where + "\" and access value \"" + name + "\"");
}
}  // namespace

std::string RegReadString(platform::HKEY root, const std::string& key, const std::string& name) {
  uint32_t type = 0;
  std::string data;
  ReadRawOrRaise(root, key, name, type, data);
  if (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ && type != platform::REG_MULTI_SZ)
    throw ELibRegistryError(RootKeyName(root) + "\\" + RelativeKey(root, key) + "\\" + name +
                            " is of wrong kind or size");
  // find gives npos when the data holds no NUL, and min then keeps the whole string.
  if (type != platform::REG_MULTI_SZ) data.resize(std::min(data.size(), data.find('\0')));
  return data;
}

int RegReadInteger(platform::HKEY root, const std::string& key, const std::string& name) {
  uint32_t type = 0;
  std::string data;
  ReadRawOrRaise(root, key, name, type, data);
  // Decoded the same little-endian way as in RegReadIntegerDef; a REG_DWORD whose size is not 4
  // falls through to the wrong-kind error.
  if (type == platform::REG_DWORD && data.size() == 4) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
    return static_cast<int>(v);
  }
  // A string value that does not parse as a number also ends in the wrong-kind error.
  if (type == platform::REG_SZ || type == platform::REG_EXPAND_SZ)
    if (const auto v = rtl::TryStrToInt(data.substr(0, data.find('\0')))) return *v;
  throw ELibRegistryError(RootKeyName(root) + "\\" + RelativeKey(root, key) + "\\" + name +
                          " is of wrong kind or size");
}

// Registers this unit's version record with the main module; FinalizeUnit undoes it through
// UnregisterModuleRecords.
void InitializeUnit() { LibUnitVersioning::RegisterUnitVersionRecord(LibUnitVersioning::MainModule(), kUnitVersion); }

void FinalizeUnit() { LibUnitVersioning::UnregisterModuleRecords(LibUnitVersioning::MainModule()); }

}  // namespace LibRegistry
