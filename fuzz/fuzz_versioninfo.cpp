// Feeds arbitrary bytes to the version-resource walker. It must either walk
// them or raise its one error, never read outside the bytes it was given.
// The first byte chooses where the rest goes: as it is, or as the children
// of a sound root block (with its fixed record), of a "StringFileInfo" block
// holding one string table, or of a "VarFileInfo" block, so the walk of each
// part is reached at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sysinfo/LibFileUtils.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One block around `children`: header, UTF-16 key, value, each 4-aligned.
Bytes Wrap(const char* key, uint16_t type, const Bytes& value, const Bytes& children) {
  Bytes r(6);
  for (const char* k = key;; ++k) {
    r.push_back(static_cast<uint8_t>(*k));
    r.push_back(0);
    if (!*k) break;
  }
  while (r.size() % 4) r.push_back(0);
  r.insert(r.end(), value.begin(), value.end());
  while (r.size() % 4) r.push_back(0);
  r.insert(r.end(), children.begin(),
           children.begin() + static_cast<std::ptrdiff_t>(
                                  std::min<size_t>(children.size(), 0xFFFF - std::min<size_t>(r.size(), 0xFFFF))));
  r[0] = static_cast<uint8_t>(r.size() & 0xFF);
  r[1] = static_cast<uint8_t>(r.size() >> 8);
  r[2] = static_cast<uint8_t>(value.size() & 0xFF);
  r[3] = static_cast<uint8_t>(value.size() >> 8);
  r[4] = static_cast<uint8_t>(type);
  return r;
}

Bytes Root(const Bytes& children) {
  const uint32_t fixed[13] = {0xFEEF04BD, 0x10000, 1, 2, 3, 4, 0x3F, 0x21, 4, 1, 0, 0, 0};
  const auto* f = reinterpret_cast<const uint8_t*>(fixed);
  return Wrap("VS_VERSION_INFO", 0, Bytes(f, f + sizeof fixed), children);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Bytes rest(data + 1, data + size);
  Bytes bytes;
  switch (data[0] & 3) {
    case 0: bytes = rest; break;
    case 1: bytes = Root(rest); break;
    case 2: bytes = Root(Wrap("StringFileInfo", 1, {}, Wrap("040904B0", 1, {}, rest))); break;
    default: bytes = Root(Wrap("VarFileInfo", 1, {}, rest)); break;
  }
  // A buffer of exactly the resource's size, so a read past its end is caught.
  auto* exact = static_cast<char*>(std::malloc(bytes.size() ? bytes.size() : 1));
  if (!bytes.empty()) std::memcpy(exact, bytes.data(), bytes.size());
  try {
    const auto info = LibFileUtils::TLibFileVersionInfo::FromResource(std::string_view(exact, bytes.size()));
    if (info.FixedInfo().dwSignature != LibFileUtils::kFixedFileInfoSignature) std::abort();
    std::size_t text = 0;
    for (int i = 0; i < info.LanguageCount(); ++i)
      for (const auto& item : info.Items(i)) {
        if (item.find('=') == std::string::npos) std::abort();
        text += item.size();
      }
    // Each character of a text takes at least two bytes of the resource and
    // becomes at most three bytes of UTF-8 (four for a pair of units).
    if (text > bytes.size() * 2 + 1) std::abort();
    if (info.Translations().size() > bytes.size() / 4) std::abort();
    for (int k = 0; k < LibFileUtils::kVersionKeyCount; ++k) (void)info.VersionKeyValue(k);
  } catch (const LibFileUtils::ELibFileVersionInfoError&) {
  }
  std::free(exact);
  return 0;
}
