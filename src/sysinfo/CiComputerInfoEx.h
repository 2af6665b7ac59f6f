// The machine-information component: one info object per area, each
// property asking the machine afresh on every read.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes.h"
#include "sysinfo/CiUtils.h"
#include "sysinfo/LibSysInfo.h"

namespace CiComputerInfoEx {

enum class TCiCPUType { cpuUnknown, cpuIntel, cpuCyrix, cpuAMD, cpuCrusoe };
enum class TCiSSEVersion { vNoSSE, vSSE1, vSSE2, vSSE3, vSSSE3 };
using TAPMLineStatus = LibSysInfo::TAPMLineStatus;
using TAPMBatteryFlag = LibSysInfo::TAPMBatteryFlag;

class ECiException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class ECiComputerInfoEx : public ECiException {
 public:
  using ECiException::ECiException;
};

inline constexpr const char* kReadOnlyText = "This value is read-only and cannot be changed.";

// True while a component is being designed (never in the running program).
extern bool IsDesigning;

// Raises ECiComputerInfoEx when value is true or the program is running.
void RaiseReadOnly(bool value);

// Maps the processor vendor code onto the enumeration; codes without a name
// (VIA is 5) give cpuUnknown.
TCiCPUType CpuTypeOf(uint8_t code);
TCiSSEVersion SseVersionOf(const LibSysInfo::TCpuFacts& facts);

class TCiReadOnlyInfo : public TObject {};

class TCiWriteableInfo : public TObject {
 public:
  bool ReadOnly = true;

 protected:
  bool CanWrite() const { return !IsDesigning && !ReadOnly; }
};

class TCiCPUInfo : public TCiReadOnlyInfo {
 public:
  std::string Name();
  std::string Manufacturer();
  std::string VendorIDString();
  TCiCPUType CPUType();
  uint8_t Family();
  uint8_t Model();
  uint8_t Stepping();
  bool HasInstruction();
  bool MMX();
  bool ExMMX();
  bool _3DNow();
  bool Ex3DNow();
  bool IsFDIVOK();
  bool Is64Bits();
  bool DEPCapable();
  bool HasCacheInfo();
  bool HasExtendedInfo();
  bool HyperThreadingTechnology();
  TCiSSEVersion SSE();
  uint32_t L1DataCache();
  uint32_t L1CodeCache();
  uint32_t L2Cache();
  uint32_t L3Cache();
  uint8_t LogicalCore();
  uint8_t PhysicalCore();
  uint32_t RawFreq();
  uint32_t NormFreq();
  int ProcessorCount();

  // Every setter goes to the write guard.
  void SetName(const std::string&) { RaiseReadOnly(false); }
  void SetManufacturer(const std::string&) { RaiseReadOnly(false); }
  void SetVendorIDString(const std::string&) { RaiseReadOnly(false); }
  void SetCPUType(TCiCPUType) { RaiseReadOnly(false); }
  void SetFamily(uint8_t) { RaiseReadOnly(false); }
  void SetModel(uint8_t) { RaiseReadOnly(false); }
  void SetStepping(uint8_t) { RaiseReadOnly(false); }
  void SetFlag(bool) { RaiseReadOnly(false); }
  void SetSSE(TCiSSEVersion) { RaiseReadOnly(false); }
  void SetCache(uint32_t) { RaiseReadOnly(false); }
  void SetCore(uint8_t) { RaiseReadOnly(false); }
  void SetFreq(uint32_t) { RaiseReadOnly(false); }
  void SetProcessorCount(int) { RaiseReadOnly(false); }

 private:
  static LibSysInfo::TCpuFacts Read();
};

class TCiMemInfo : public TCiReadOnlyInfo {
 public:
  int64_t MemoryLoad();
  int64_t TotalPhysicalMemory();
  int64_t FreePhysicalMemory();
  int64_t TotalPageFileMemory();
  int64_t FreePageFileMemory();
  int64_t TotalVirtualMemory();
  int64_t FreeVirtualMemory();
  int64_t SwapFileSize();
  int SwapFileUsage();
  int64_t MaxAppAddress();
  int64_t MinAppAddress();

  void SetMemoryLoad(int64_t) { RaiseReadOnly(false); }
  void SetTotalPhysicalMemory(int64_t) { RaiseReadOnly(false); }
  void SetFreePhysicalMemory(int64_t) { RaiseReadOnly(false); }
  void SetTotalPageFileMemory(int64_t) { RaiseReadOnly(false); }
  void SetFreePageFileMemory(int64_t) { RaiseReadOnly(false); }
  void SetTotalVirtualMemory(int64_t) { RaiseReadOnly(false); }
  void SetFreeVirtualMemory(int64_t) { RaiseReadOnly(false); }
  void SetSwapFileSize(int64_t) { RaiseReadOnly(false); }
  void SetSwapFileUsage(int) { RaiseReadOnly(false); }
  void SetMaxAppAddress(int64_t) { RaiseReadOnly(false); }
  void SetMinAppAddress(int64_t) { RaiseReadOnly(false); }

 private:
  static platform::MemoryStatus Read();
};

class TCiAPMInfo : public TCiReadOnlyInfo {
 public:
  TAPMBatteryFlag BatteryFlag();
  int BatteryLifePercent();
  uint32_t BatteryLifeTime();
  uint32_t BatteryFullLifeTime();
  TAPMLineStatus LineStatus();

  void SetBatteryFlag(TAPMBatteryFlag) { RaiseReadOnly(false); }
  void SetBatteryLifePercent(int) { RaiseReadOnly(false); }
  void SetBatteryLifeTime(uint32_t) { RaiseReadOnly(false); }
  void SetBatteryFullLifeTime(uint32_t) { RaiseReadOnly(false); }
  void SetLineStatus(TAPMLineStatus) { RaiseReadOnly(false); }
};

class TCiIdentification : public TCiWriteableInfo {
 public:
  std::string LocalUserName();
  std::string LocalComputerName();
  std::string DomainName();
  std::string IPAddress();
  std::string RegisteredCompany();
  std::string RegisteredOwner();
  std::string Comment();
  std::string LocalWorkgroup();

  void SetLocalComputerName(const std::string& value);
  void SetRegisteredCompany(const std::string& value);
  void SetRegisteredOwner(const std::string& value);
  void SetComment(const std::string& value);
  void SetLocalUserName(const std::string&) { RaiseReadOnly(false); }
  void SetDomainName(const std::string&) { RaiseReadOnly(false); }
  void SetIPAddress(const std::string&) { RaiseReadOnly(false); }
  void SetLocalWorkgroup(const std::string&) { RaiseReadOnly(false); }
};

// ---- The remaining info objects ----

enum class TCiKind { ckBoolean, ckInteger, ckText };

// One property of a table-driven info object: its name, the platform index
// or action its value comes from, its kind, and whether its setter may write
// (the others go straight to the write guard).
struct TCiPropertyRow {
  const char* Name;
  int Source;
  TCiKind Kind;
  bool Writable;
};

// Raised for a property name an object does not have.
class ECiUnknownProperty : public ECiException {
 public:
  using ECiException::ECiException;
};

// Raised when a permitted write reaches the platform and the platform cannot
// make the change (the machine's settings are not this program's to change).
[[noreturn]] void RaiseCannotChange();

using LibSysInfo::TNtProductType;
using LibSysInfo::TWindowsVersion;

class TCiOSVersionInfo : public TCiReadOnlyInfo {
 public:
  TWindowsVersion OSVersion();
  TNtProductType ProductType();
  std::string ProductID();
  std::string ProductName();
  int ServicePackVersion();
  uint32_t VersionMajor();
  uint32_t VersionMinor();
  uint32_t VersionBuild();
  std::string VersionCSDString();
  // Every setter.
  void SetValue(std::string_view /*property*/) { RaiseReadOnly(false); }
};

class TCiBIOSInfo : public TCiReadOnlyInfo {
 public:
  std::string Name();
  std::string Copyright();
  std::string ExtendedInfo();
  double Date();  // 0 when unknown
  void SetValue(std::string_view /*property*/) { RaiseReadOnly(false); }
};

class TCiSystemFolders : public TCiWriteableInfo {
 public:
  // Every folder gets a trailing "/" when true and loses it otherwise; an
  // empty folder stays empty.
  bool TrailingPathDelimiter = false;
  // CommonFiles, Current, ProgramFiles, Windows, System, Temp and the shell
  // folders (Desktop ... Profile).
  static const std::vector<TCiPropertyRow>& Properties();
  std::string Folder(std::string_view name);
  std::string Current() { return Folder("Current"); }
  std::string Temp() { return Folder("Temp"); }
  // Only Current can be written: it changes the process's current folder.
  void SetFolder(std::string_view name, const std::string& value);
  void SetCurrent(const std::string& value) { SetFolder("Current", value); }
  static std::string WithDelimiter(const std::string& path, bool trailing);
};

class TCiKeyInfo : public TCiWriteableInfo {
 public:
  bool CapsLock() { return Toggled(platform_vk::kCapital); }
  bool NumLock() { return Toggled(platform_vk::kNumLock); }
  bool ScrollLock() { return Toggled(platform_vk::kScroll); }
  void SetCapsLock(bool value) { SetToggled(platform_vk::kCapital, value); }
  void SetNumLock(bool value) { SetToggled(platform_vk::kNumLock, value); }
  void SetScrollLock(bool value) { SetToggled(platform_vk::kScroll, value); }

 private:
  struct platform_vk {
    static constexpr int kCapital = 20, kNumLock = 144, kScroll = 145;
  };
  bool Toggled(int vk);
  void SetToggled(int vk, bool value);
};

enum TCiDisplayFlag : uint8_t { dfGrayscale = 1, dfInterlaced = 2 };
using TCiDisplayFlags = uint8_t;

class TCiScreenInfo : public TCiWriteableInfo {
 public:
  uint32_t BitsPerPixel();
  uint32_t Width();
  uint32_t Height();
  uint32_t Hz();
  TCiDisplayFlags Flags();
  void SetBitsPerPixel(uint32_t value);
  void SetWidth(uint32_t value);
  void SetHeight(uint32_t value);
  void SetHz(uint32_t value);
  void SetFlags(TCiDisplayFlags value);
  // A stored frequency of 0 or 1 means the hardware's default: 60.
  static uint32_t HzOf(uint32_t stored);

 private:
  void Change(uint32_t field, uint32_t value);
};

class TCiAppVersions : public TCiReadOnlyInfo {
 public:
  std::string ADO();
  std::string BDE();
  std::string DirectX();
  std::string InternetExplorer();
  std::string OpenGL();
  void SetValue(std::string_view /*property*/) { RaiseReadOnly(false); }
};

enum TCiDockInfoFlag : uint8_t { diUndocked = 1, diDocked = 2, diUserSupplied = 4 };
using TCiDockInfo = uint8_t;

class TCiHardwareProfile : public TCiReadOnlyInfo {
 public:
  std::string GUID();
  std::string Name();
  TCiDockInfo DockInfo();
  void SetValue(std::string_view /*property*/) { RaiseReadOnly(false); }
};

enum class TCiWallpaperStyle { wsCenter, wsUnused, wsStretch };

class TCiMiscInfo : public TCiWriteableInfo {
 public:
  // The names of the colour schemes, sorted.
  const std::vector<std::string>& ColorSchemes();
  std::string CurrentColorScheme();
  int DVDRegion();
  TCiHardwareProfile* HardwareProfile();
  bool Online();
  bool NetBIOS();
  std::string Pattern();
  std::string ScreenSaver();
  int64_t TimeRunning();  // ms since the system started
  std::string TimeRunningAsString();
  TCiAppVersions* Versions();
  std::string Wallpaper();
  TCiWallpaperStyle WallpaperStyle();
  bool WallpaperTiled();

  void SetCurrentColorScheme(const std::string& value);
  void SetPattern(const std::string& value);
  void SetScreenSaver(const std::string& value);
  void SetWallpaper(const std::string& value);
  // wsUnused is never written.
  void SetWallpaperStyle(TCiWallpaperStyle value);
  void SetWallpaperTiled(bool value);
  void SetValue(std::string_view /*property*/) { RaiseReadOnly(false); }

  // "%d %s": whole days, then the rest as a long-format time of day.
  static std::string TimeRunningText(int64_t ms);
  static TCiWallpaperStyle WallpaperStyleOf(const std::string& text);

 private:
  void WriteDesktopValue(const char* name, const std::string& value);
  std::vector<std::string> colorSchemes_;
  std::unique_ptr<TCiHardwareProfile> hardwareProfile_;
  std::unique_ptr<TCiAppVersions> versions_;
};

enum TCiWindowsArrangeFlag : uint8_t {
  waStartBottomLeft = 1 << 0,
  waStartBottomRight = 1 << 1,
  waStartTopLeft = 1 << 2,
  waUp = 1 << 3,
  waLeft = 1 << 4,
  waRight = 1 << 5,
  waHide = 1 << 6,
};
using TCiWindowsArrange = uint8_t;
enum class TCiCleanBoot { cbNormal, cbFailSafe, cbFailSafeNetwork };

class TCiMetricsInfo : public TCiWriteableInfo {
 public:
  // The size and Boolean metrics (MouseButtons ... MouseButtonsSwapped).
  static const std::vector<TCiPropertyRow>& Properties();
  int Integer(std::string_view name);
  bool Boolean(std::string_view name);
  TCiWindowsArrange Arrange();
  TCiCleanBoot CleanBoot();
  int CaretBlinkTime();
  int CaretX();
  int CaretY();
  int CursorX();
  int CursorY();
  int CodePageANSI();
  int CodePageOEM();
  int DialogBaseUnits();
  int DoubleClickTime();

  void SetCaretBlinkTime(int value);
  void SetCaretX(int value);
  void SetCaretY(int value);
  void SetCursorX(int value);
  void SetCursorY(int value);
  // Does nothing.
  void SetDoubleClickTime(int) {}
  // The table's metrics and the other read-only values.
  void SetValue(std::string_view /*property*/) { RaiseReadOnly(false); }

  // The arrangement set of an SM_ARRANGE value.
  static TCiWindowsArrange ArrangeOf(int value);
};

class TCiSystemParametersInfo;

// A settings structure read and written whole: every read fills it afresh
// (zeroed when the platform call fails); a write reads it, changes one field
// and writes it back only when the value differs.
class TCiSpiStructure : public TObject {
 public:
  enum class FieldKind { fkInteger, fkFont, fkText };
  struct Field {
    const char* Name;
    uint16_t Offset;
    FieldKind Kind;
  };

  const std::vector<Field>& Fields() const { return fields_; }
  int Integer(std::string_view name);
  CiUtils::TCiFont Font(std::string_view name);
  // Text fields hold addresses of the other platform; none is readable here.
  std::string Text(std::string_view name);
  void SetInteger(std::string_view name, int value);
  void SetFont(std::string_view name, const CiUtils::TCiFont& value);
  void SetText(std::string_view name, const std::string& value);

 protected:
  TCiSpiStructure(const TCiWriteableInfo& owner, uint32_t getAction, uint32_t setAction, uint32_t size,
                  uint32_t writeFlags, std::vector<Field> fields);

 private:
  const Field& Find(std::string_view name, FieldKind kind) const;
  std::vector<unsigned char> Read() const;
  void Write(std::vector<unsigned char>& data) const;
  const TCiWriteableInfo& owner_;
  uint32_t get_, set_, size_, writeFlags_;
  std::vector<Field> fields_;
};

#define QUIBO_SPI_STRUCTURE(name)                 \
  class name : public TCiSpiStructure {           \
   public:                                        \
    explicit name(const TCiWriteableInfo& owner); \
  };
QUIBO_SPI_STRUCTURE(TCiAccessTimeOut)
QUIBO_SPI_STRUCTURE(TCiFilterKeys)
QUIBO_SPI_STRUCTURE(TCiHighContrast)
QUIBO_SPI_STRUCTURE(TCiIconMetrics)
QUIBO_SPI_STRUCTURE(TCiMinimizedMetrics)
QUIBO_SPI_STRUCTURE(TCiMouseKeys)
QUIBO_SPI_STRUCTURE(TCiNonClientMetrics)
QUIBO_SPI_STRUCTURE(TCiSerialKeys)
QUIBO_SPI_STRUCTURE(TCiSoundSentry)
#undef QUIBO_SPI_STRUCTURE

enum class TCiFontSmoothingType { fstStandard, fstClearType, fstDocking };

class TCiSystemParametersInfo : public TCiWriteableInfo {
 public:
  TCiSystemParametersInfo();
  ~TCiSystemParametersInfo() override;

  // The Boolean and Integer settings, each with its get action.
  static const std::vector<TCiPropertyRow>& Properties();
  bool Boolean(std::string_view name);
  int Integer(std::string_view name);
  void SetBoolean(std::string_view name, bool value);
  void SetInteger(std::string_view name, int value);
  // The set action paired with a get action; -1 for a missing side or an
  // action not in the table.
  static int SetActionOf(int getAction);

  bool Animation();
  void SetAnimation(bool value);
  std::string DeskWallpaper() { return ""; }
  void SetDeskWallpaper(const std::string& value);
  TCiFontSmoothingType FontSmoothingType();
  void SetFontSmoothingType(TCiFontSmoothingType value);
  CiUtils::TCiFont IconTitleFont();
  void SetIconTitleFont(const CiUtils::TCiFont& value);
  int IconHorizontalSpacing();
  int IconVerticalSpacing();
  void SetIconHorizontalSpacing(int value);
  void SetIconVerticalSpacing(int value);
  std::string KeyboardLayoutName();
  void SetKeyboardLayoutName(const std::string& value);
  int MouseThreshold1();
  int MouseThreshold2();
  void SetMouseThreshold1(int value);
  void SetMouseThreshold2(int value);
  // The flag words of the sticky-keys and toggle-keys settings.
  uint32_t StickyKeys();
  uint32_t ToggleKeys();
  void SetStickyKeys(uint32_t value);
  void SetToggleKeys(uint32_t value);
  // Read afresh on every call; a change of the rectangle afterwards writes
  // the work area (as the write guard allows).
  CiUtils::TCiRect* WorkArea();

  TCiAccessTimeOut* AccessTimeOut();
  TCiFilterKeys* FilterKeys();
  TCiHighContrast* HighContrast();
  TCiIconMetrics* IconMetrics();
  TCiMinimizedMetrics* MinimizedMetrics();
  TCiMouseKeys* MouseKeys();
  TCiNonClientMetrics* NonClientMetrics();
  TCiSerialKeys* SerialKeys();
  TCiSoundSentry* SoundSentry();

 private:
  void Guard() const;
  void SetMouseThreshold(int index, int value);
  void SetFlagsStructure(uint32_t setAction, uint32_t value);
  uint32_t FlagsStructure(uint32_t getAction);
  std::unique_ptr<CiUtils::TCiRect> workArea_;
  bool refreshing_ = false;
  std::unique_ptr<TCiAccessTimeOut> accessTimeOut_;
  std::unique_ptr<TCiFilterKeys> filterKeys_;
  std::unique_ptr<TCiHighContrast> highContrast_;
  std::unique_ptr<TCiIconMetrics> iconMetrics_;
  std::unique_ptr<TCiMinimizedMetrics> minimizedMetrics_;
  std::unique_ptr<TCiMouseKeys> mouseKeys_;
  std::unique_ptr<TCiNonClientMetrics> nonClientMetrics_;
  std::unique_ptr<TCiSerialKeys> serialKeys_;
  std::unique_ptr<TCiSoundSentry> soundSentry_;
};

class TCiSystemColorsInfo : public TCiWriteableInfo {
 public:
  // Color3DHighlight ... ColorMenuBar, each with its COLOR_ index.
  static const std::vector<TCiPropertyRow>& Properties();
  uint32_t Color(std::string_view name);  // 0x00BBGGRR
  void SetColor(std::string_view name, uint32_t value);
};

enum class TCiExeType { etNone, etMSDos, etWin16, etWin32, etConsole };
enum TCiIconModifierFlag : uint8_t {
  imNormal = 1 << 0,
  imOverlay = 1 << 1,
  imSelected = 1 << 2,
  imOpen = 1 << 3,
  imShellSize = 1 << 4,
  imSmall = 1 << 5,
};
using TCiIconModifiers = uint8_t;

class TCiFileInfo : public TCiWriteableInfo {
 public:
  std::string FileName() const { return fileName_; }
  void SetFileName(const std::string& value);
  // The name as the file manager shows it.
  std::string DisplayName();
  // The file type's description; "%s file" with the extension in capitals
  // when the type has none.
  std::string TypeString();
  int IconIndex();
  std::string IconLocation();
  // The icon's theme name for the file's type and the modifiers.
  std::string Icon() const { return icon_; }
  TCiExeType ExeType();
  std::string AttrString();
  TCiIconModifiers Modifiers() const { return modifiers_; }
  // imNormal is always added; the icon is refreshed when the set changed.
  void SetModifiers(TCiIconModifiers value);
  void SetValue(std::string_view /*property*/) { RaiseReadOnly(false); }

  static TCiExeType ExeTypeOf(uint32_t result);
  // Archive "A", compressed "C", directory "D", hidden "H", read-only "R",
  // system "S", in that order.
  static std::string AttrStringOf(uint32_t attributes);
  static std::string TypeStringOf(const std::string& description, const std::string& fileName);

 private:
  void RefreshIcon();
  std::string fileName_;
  std::string icon_;
  TCiIconModifiers modifiers_ = imNormal;
};

// The unit's start-up and shutdown (no library is loaded here).
void InitializeUnit();
void FinalizeUnit();

class TCiComputerInfoEx : public TObject {
 public:
  // designing: whether the component is made in the design state (never in
  // the running program).
  explicit TCiComputerInfoEx(bool designing = false);
  ~TCiComputerInfoEx() override;
  TCiComputerInfoEx(const TCiComputerInfoEx&) = delete;
  TCiComputerInfoEx& operator=(const TCiComputerInfoEx&) = delete;

  // Made on first read, the same object afterwards.
  TCiAPMInfo* APM();
  TCiBIOSInfo* BIOS();
  TCiSystemColorsInfo* Colors();
  TCiCPUInfo* CPU();
  TCiIdentification* Identification();
  TCiKeyInfo* Keyboard();
  TCiMemInfo* Memory();
  TCiMiscInfo* Misc();
  TCiOSVersionInfo* OS();
  TCiScreenInfo* Screen();
  TCiSystemFolders* Folders();
  TCiMetricsInfo* Metrics();
  TCiSystemParametersInfo* System();
  TCiFileInfo* FileInfo();
  // Assigning an info object is ignored.
  void SetAPM(TCiAPMInfo*) {}
  void SetCPU(TCiCPUInfo*) {}
  void SetIdentification(TCiIdentification*) {}
  void SetMemory(TCiMemInfo*) {}
  template <typename T>
  void SetInfo(T*) {}

  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);

 private:
  std::unique_ptr<TCiAPMInfo> apm_;
  std::unique_ptr<TCiBIOSInfo> bios_;
  std::unique_ptr<TCiSystemColorsInfo> colors_;
  std::unique_ptr<TCiCPUInfo> cpu_;
  std::unique_ptr<TCiIdentification> identification_;
  std::unique_ptr<TCiKeyInfo> keyboard_;
  std::unique_ptr<TCiMemInfo> memory_;
  std::unique_ptr<TCiMiscInfo> misc_;
  std::unique_ptr<TCiOSVersionInfo> os_;
  std::unique_ptr<TCiScreenInfo> screen_;
  std::unique_ptr<TCiSystemFolders> folders_;
  std::unique_ptr<TCiMetricsInfo> metrics_;
  std::unique_ptr<TCiSystemParametersInfo> system_;
  std::unique_ptr<TCiFileInfo> fileInfo_;
  bool readOnly_ = true;
};

}  // namespace CiComputerInfoEx
