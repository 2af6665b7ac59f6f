// File support: module path and fixed version information.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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
// True when the file's 52-byte fixed version record was read (the resource
// walked as TLibFileVersionInfo does). Program files here carry no version
// resource, so this answers false.
bool ReadFixedFileInfo(const std::string& fileName, TVSFixedFileInfo& info);
// Copies a root version block into the record: only a block of exactly 52
// bytes is accepted.
bool FixedFileInfoFromBlock(const void* block, std::size_t size, TVSFixedFileInfo& info);
bool VersionResourceAvailable(const std::string& fileName);

// ---- Version resources ----

class ELibFileVersionInfoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
inline constexpr const char* kNoVersionInfoText = "File contains no version information";
inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

enum TFileFlag : uint8_t {
  ffDebug = 1 << 0,
  ffInfoInferred = 1 << 1,
  ffPatched = 1 << 2,
  ffPreRelease = 1 << 3,
  ffPrivateBuild = 1 << 4,
  ffSpecialBuild = 1 << 5,
};
using TFileFlags = uint8_t;  // a set of TFileFlag
// The set for the fixed record's flags (flags AND flags mask).
TFileFlags FileFlagsOf(uint32_t flags, uint32_t mask);

// The standard item names, looked up by index (VersionKeyValue).
enum TVersionKey {
  vkComments,
  vkCompanyName,
  vkFileDescription,
  vkFileVersion,
  vkInternalName,
  vkLegalCopyright,
  vkLegalTradeMarks,
  vkOriginalFilename,
  vkProductName,
  vkProductVersion,
  vkSpecialBuild,
  vkPrivateBuild,
  kVersionKeyCount
};
extern const char* const VersionKeyNames[kVersionKeyCount];

struct TLangIdRec {
  uint16_t LangId = 0;
  uint16_t CodePage = 0;
};

// A walked version resource (the 32-bit layout: blocks of length, value
// length, type, UTF-16 key, value and children, each aligned to 4 bytes).
// Every length and offset is checked against the resource; a resource that
// is truncated, has a wrong root key or fixed-record signature, or any block
// that does not fit its parent raises ELibFileVersionInfoError with
// "File contains no version information". Texts are given as UTF-8.
class TLibFileVersionInfo {
 public:
  // Reads the file's version resource.
  explicit TLibFileVersionInfo(const std::string& fileName);
  // Walks a resource already in memory.
  static TLibFileVersionInfo FromResource(std::string_view resource);

  const TVSFixedFileInfo& FixedInfo() const { return fixed_; }
  TFileFlags FileFlags() const { return FileFlagsOf(fixed_.dwFileFlags, fixed_.dwFileFlagsMask); }
  // "major.minor.release.build" of the fixed record.
  std::string BinFileVersion() const;
  std::string BinProductVersion() const;

  // The string tables, one per language and code page, named by their eight
  // hexadecimal digits ("040904B0"); each holds "Name=Value" items.
  int LanguageCount() const { return static_cast<int>(tables_.size()); }
  std::string LanguageIds(int index) const;
  const std::vector<std::string>& Items(int languageIndex = 0) const;
  // Value of a named item of the chosen table (the first by default); empty
  // when absent.
  std::string KeyValue(const std::string& name) const;
  std::string VersionKeyValue(int index) const;
  int LanguageIndex() const { return languageIndex_; }
  void SetLanguageIndex(int index);

  // The "Translation" pairs of the variable part.
  const std::vector<TLangIdRec>& Translations() const { return translations_; }
  // A pair as eight hexadecimal digits, language first ("040904B0").
  static std::string TranslationText(const TLangIdRec& rec);

 private:
  TLibFileVersionInfo() = default;
  struct Table {
    std::string id;
    std::vector<std::string> items;
  };
  TVSFixedFileInfo fixed_;
  std::vector<Table> tables_;
  std::vector<TLangIdRec> translations_;
  int languageIndex_ = 0;
  friend class VersionWalker;
};

// ---- Path forms ----

// The path through the desktop's parse: the platform has no shell namespace,
// so the input comes back unchanged.
std::string PathGetShellName(const std::string& path);
// The long form of a path (every component as it is stored). A path holding
// "::" takes the shell form; a path that does not resolve gives the input
// back.
std::string PathGetLongName(const std::string& path);
// The decision under PathGetLongName, given the platform's long-name routine
// (nullptr when the platform has none).
using TLongNameFn = bool (*)(const std::string& path, std::string& out);
std::string LongPathFrom(const std::string& path, TLongNameFn longName);

void InitializeUnit();
void FinalizeUnit();

}  // namespace LibFileUtils
