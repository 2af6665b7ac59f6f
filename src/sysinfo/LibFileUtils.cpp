/*
 * Reads a file's version resource, exposes its fixed record, string tables and translations, and
 * turns paths into their long form. The constructor loads the resource bytes, and FromResource
 * hands them to VersionWalker. The walker checks the root block, fills the fixed record, adds one
 * Table per StringFileInfo child and collects the Translation pairs. KeyValue then searches the
 * table chosen by the language index. Any structural error throws ELibFileVersionInfoError.
 */
#include "sysinfo/LibFileUtils.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/sysfacts.h"
#include "platform/utf8.h"
#include "sysinfo/LibWin32.h"

namespace LibFileUtils {

namespace {
const LibUnitVersioning::TUnitVersionInfo kUnitVersion{
    "$URL: LibFileUtils $", "$Revision: 1671 $", "$Date: 2006-07-24 $", "LIB\\common", "", nullptr};
}

// The module handle is ignored; the result is always the current module's file name.
std::string GetModulePath(LibUnitVersioning::HMODULE) { return platform::GetModuleFileNameA(); }

bool FixedFileInfoFromBlock(const void* block, std::size_t size, TVSFixedFileInfo& info) {
  // Requires exactly 52 bytes, the thirteen 32-bit fields in TVSFixedFileInfo's order. memcpy lets
  // the block be unaligned.
  if (!block || size != 52) return false;
  uint32_t w[13];
  std::memcpy(w, block, sizeof w);
  info = TVSFixedFileInfo{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12]};
  return true;
}

// Reports false instead of throwing for a file with no resource, a failed read or malformed data.
bool ReadFixedFileInfo(const std::string& fileName, TVSFixedFileInfo& info) {
  const uint32_t size = platform::GetFileVersionInfoSizeA(fileName);
  if (size == 0) return false;
  std::string data(size, '\0');
  if (!platform::GetFileVersionInfoA(fileName, size, data.data())) return false;
  try {
    info = TLibFileVersionInfo::FromResource(data).FixedInfo();
  } catch (const ELibFileVersionInfoError&) {
    return false;
  }
  return true;
}

bool VersionResourceAvailable(const std::string& fileName) { return platform::GetFileVersionInfoSizeA(fileName) != 0; }

// ---- Version resources ----

const char* const VersionKeyNames[kVersionKeyCount] = {
    "Comments",        "CompanyName",      "FileDescription", "FileVersion",    "InternalName", "LegalCopyright",
    "LegalTradeMarks", "OriginalFilename", "ProductName",     "ProductVersion", "SpecialBuild", "PrivateBuild"};

// Only bits also present in the mask count: flags 0x03 with mask 0x01 give ffDebug alone.
TFileFlags FileFlagsOf(uint32_t flags, uint32_t mask) {
  const uint32_t f = flags & mask;
  TFileFlags set = 0;
  if (f & 0x01) set |= ffDebug;
  if (f & 0x02) set |= ffPreRelease;
  if (f & 0x04) set |= ffPatched;
  if (f & 0x08) set |= ffPrivateBuild;
  if (f & 0x10) set |= ffInfoInferred;
  if (f & 0x20) set |= ffSpecialBuild;
  return set;
}

namespace {

[[noreturn]] void NoVersionInfo() { throw ELibFileVersionInfoError(kNoVersionInfoText); }

// Fixed width with leading zeros; higher digits are dropped, so Hex(0x1F, 1) gives "F".
std::string Hex(uint64_t v, int digits) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string s(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = kDigits[v & 0xF];
  return s;
}

}  // namespace

// Walks the blocks of a resource. Offsets are from the resource's start,
// which is where the 4-byte alignment is counted from.
class VersionWalker {
 public:
  explicit VersionWalker(std::string_view r) : r_(r) {}

  struct Block {
    std::size_t end = 0;  // one past the block's last byte
    std::string key;      // UTF-8
    uint16_t type = 0;    // 0 binary, 1 text
    std::size_t valueAt = 0;
    std::size_t valueSize = 0;  // bytes, within the block
    std::size_t childrenAt = 0;
  };

  // Little-endian reads with no bounds check of their own; Read checks the offsets first.
  uint16_t U16(std::size_t at) const {
    return static_cast<uint16_t>(static_cast<unsigned char>(r_[at]) | (static_cast<unsigned char>(r_[at + 1]) << 8));
  }
  uint32_t U32(std::size_t at) const { return U16(at) | (static_cast<uint32_t>(U16(at + 2)) << 16); }
  // Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
  static std::size_t Align4(std::size_t at) { return (at + 3) & ~static_cast<std::size_t>(3); }

  // The block at `at`, which must lie wholly before `limit`.
  Block Read(std::size_t at, std::size_t limit) const {
    if (limit > r_.size() || at > limit || limit - at < 6) NoVersionInfo();
    const std::size_t length = U16(at);
    const std::size_t valueLength = U16(at + 2);
    Block b;
    b.type = U16(at + 4);
    // The length must cover the six-byte header and stay within the limit. A zero length would
    // otherwise leave the sibling loops stuck on the same offset.
    if (length < 6 || length > limit - at) NoVersionInfo();
    b.end = at + length;
    std::size_t p = at + 6;
    for (;;) {
      if (b.end - p < 2) NoVersionInfo();  // the key has no terminating NUL
      const uint16_t u = U16(p);
      p += 2;
      if (u == 0) break;
      b.key += Decode(u, p, b.end);
    }
    // Clamped to the block's end, so a key that fills the block leaves an empty value instead of
    // an offset past the end.
    b.valueAt = std::min(Align4(p), b.end);
    const std::size_t room = b.end - b.valueAt;
    if (b.type == 1) {
      // Text values count 16-bit units; writers that counted bytes instead
      // are cut at the block's end.
      b.valueSize = std::min(valueLength * 2, room & ~static_cast<std::size_t>(1));
    } else {
      // Binary values must fit wholly inside the block.
      if (valueLength > room) NoVersionInfo();
      b.valueSize = valueLength;
    }
    b.childrenAt = std::min(Align4(b.valueAt + b.valueSize), b.end);
    return b;
  }

  // One UTF-16 unit already read (u); a high surrogate takes the next unit
  // when it is a low one.
  std::string Decode(uint16_t u, std::size_t& p, std::size_t end) const {
    std::string out;
    uint32_t cp = u;
    // A pair such as D83D followed by DE00 combines to U+1F600. A lone high or low surrogate
    // becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (end - p >= 2 && U16(p) >= 0xDC00 && U16(p) <= 0xDFFF) {
        cp = 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (U16(p) - 0xDC00);
        p += 2;
      } else {
        cp = 0xFFFD;
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      cp = 0xFFFD;
    }
    utf8::Append(out, cp);
    return out;
  }

  // A text value up to its first NUL.
  std::string Text(const Block& b) const {
    std::string out;
    std::size_t p = b.valueAt;
    const std::size_t end = b.valueAt + b.valueSize;
    // Stops at a NUL or at the value's end; an odd trailing byte is ignored.
    while (end - p >= 2) {
      const uint16_t u = U16(p);
      p += 2;
      if (u == 0) break;
      out += Decode(u, p, end);
    }
    return out;
  }

  // A raw value of one to four 16-bit words as "$" and hexadecimal digits,
  // the first word the least significant.
  std::string Raw(const Block& b) const {
    const std::size_t words = b.valueSize / 2;
    if (words < 1 || words > 4) return "";
    uint64_t v = 0;
    // Reads from the last word down, so the first word ends up least significant: words 0x0409 and
    // 0x04B0 give "$04B00409".
    for (std::size_t i = words; i-- > 0;) v = (v << 16) | U16(b.valueAt + 2 * i);
    return "$" + Hex(v, static_cast<int>(words * 4));
  }

  void Walk(TLibFileVersionInfo& info) const {
    const Block root = Read(0, r_.size());
    // The root must be keyed VS_VERSION_INFO, carry a 52-byte fixed record and have the expected
    // signature. Otherwise the resource is rejected.
    if (root.key != "VS_VERSION_INFO" || root.valueSize != 52) NoVersionInfo();
    if (!FixedFileInfoFromBlock(r_.data() + root.valueAt, root.valueSize, info.fixed_)) NoVersionInfo();
    if (info.fixed_.dwSignature != kFixedFileInfoSignature) NoVersionInfo();
    for (std::size_t at = root.childrenAt; at < root.end;) {
      const Block child = Read(at, root.end);
      if (child.key == "StringFileInfo") StringFileInfo(child, info);
      else if (child.key == "VarFileInfo") VarFileInfo(child, info);
      // Siblings start on 4-byte boundaries; children with other keys are skipped.
      at = Align4(child.end);
    }
  }

 private:
  void StringFileInfo(const Block& sfi, TLibFileVersionInfo& info) const {
    for (std::size_t at = sfi.childrenAt; at < sfi.end;) {
      const Block table = Read(at, sfi.end);
      TLibFileVersionInfo::Table t;
      t.id = table.key;
      for (std::size_t s = table.childrenAt; s < table.end;) {
        const Block item = Read(s, table.end);
        // Each item is stored as "key=value". Binary values go through Raw, so values longer than
        // four words become "".
        t.items.push_back(item.key + "=" + (item.type == 1 ? Text(item) : Raw(item)));
        s = Align4(item.end);
      }
      info.tables_.push_back(std::move(t));
      at = Align4(table.end);
    }
  }

  void VarFileInfo(const Block& vfi, TLibFileVersionInfo& info) const {
    for (std::size_t at = vfi.childrenAt; at < vfi.end;) {
      const Block var = Read(at, vfi.end);
      if (var.key == "Translation")
        for (std::size_t p = 0; p + 4 <= var.valueSize; p += 4)
          info.translations_.push_back({U16(var.valueAt + p), U16(var.valueAt + p + 2)});
      at = Align4(var.end);
    }
  }

  // Only a view: the resource bytes must outlive the walker, which FromResource guarantees by
  // walking within one call.
  std::string_view r_;
};

TLibFileVersionInfo TLibFileVersionInfo::FromResource(std::string_view resource) {
  TLibFileVersionInfo info;
  VersionWalker(resource).Walk(info);
  return info;
}

// Throws when the file has no version resource or it cannot be read, then takes everything from
// FromResource.
TLibFileVersionInfo::TLibFileVersionInfo(const std::string& fileName) {
  const uint32_t size = platform::GetFileVersionInfoSizeA(fileName);
  if (size == 0) NoVersionInfo();
  std::string data(size, '\0');
  if (!platform::GetFileVersionInfoA(fileName, size, data.data())) NoVersionInfo();
  *this = FromResource(data);
}

namespace {
// "a.b.c.d" from the two 32-bit halves of a fixed record's version.
std::string DottedVersion(uint32_t ms, uint32_t ls) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
  return buf;
}
}  // namespace

std::string TLibFileVersionInfo::BinFileVersion() const {
  return DottedVersion(fixed_.dwFileVersionMS, fixed_.dwFileVersionLS);
}

std::string TLibFileVersionInfo::BinProductVersion() const {
  return DottedVersion(fixed_.dwProductVersionMS, fixed_.dwProductVersionLS);
}

std::string TLibFileVersionInfo::LanguageIds(int index) const {
  // An index out of range gives "", and Items gives a shared empty list.
  if (index < 0 || index >= LanguageCount()) return "";
  return tables_[static_cast<std::size_t>(index)].id;
}

const std::vector<std::string>& TLibFileVersionInfo::Items(int languageIndex) const {
  static const std::vector<std::string> kNone;
  if (languageIndex < 0 || languageIndex >= LanguageCount()) return kNone;
  return tables_[static_cast<std::size_t>(languageIndex)].items;
}

std::string TLibFileVersionInfo::KeyValue(const std::string& name) const {
  for (const auto& item : Items(languageIndex_)) {
    const auto eq = item.find('=');
    // Matches the part before the first '=' exactly and case-sensitively. An item without '='
    // never matches, because npos never equals the name's size.
    if (item.compare(0, eq, name) == 0 && eq == name.size()) return item.substr(eq + 1);
  }
  return "";
}

std::string TLibFileVersionInfo::VersionKeyValue(int index) const {
  if (index < 0 || index >= kVersionKeyCount) return "";
  return KeyValue(VersionKeyNames[index]);
}

void TLibFileVersionInfo::SetLanguageIndex(int index) {
  // An index out of range is ignored and the previous selection stays.
  if (index >= 0 && index < LanguageCount()) languageIndex_ = index;
}

std::string TLibFileVersionInfo::TranslationText(const TLangIdRec& rec) {
  // Eight hex digits, language first: LangId 0x0409 and CodePage 0x04B0 give "040904B0".
  return Hex(rec.LangId, 4) + Hex(rec.CodePage, 4);
}

// ---- Path forms ----

std::string PathGetShellName(const std::string& path) { return path; }

std::string LongPathFrom(const std::string& path, TLongNameFn longName) {
  // Paths containing "::", or any path when no long-name function is bound, go to
  // PathGetShellName, which returns them unchanged.
  if (path.find("::") != std::string::npos || !longName) return PathGetShellName(path);
  std::string out;
  // A result that does not fit the classic 260-character buffer is no result.
  if (!longName(path, out) || out.empty() || out.size() >= 260) return path;
  return out;
}

std::string PathGetLongName(const std::string& path) {
  // Looked up once.
  static const auto fn =
      reinterpret_cast<TLongNameFn>(LibWin32::GetProcAddressByName("kernel32.dll", "GetLongPathNameA"));
  return LongPathFrom(path, fn);
}

// Registers this unit's version record under the main module; FinalizeUnit removes that module's
// records.
void InitializeUnit() { LibUnitVersioning::RegisterUnitVersionRecord(LibUnitVersioning::MainModule(), kUnitVersion); }

void FinalizeUnit() { LibUnitVersioning::UnregisterModuleRecords(LibUnitVersioning::MainModule()); }

}  // namespace LibFileUtils
