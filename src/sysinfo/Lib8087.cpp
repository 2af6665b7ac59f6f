/*
 * Reads and sets the x87 control word with inline assembly on x86 and x86-64, and registers the
 * unit's version record when the unit is initialized.
 */
#include "sysinfo/Lib8087.h"

#include "sysinfo/LibUnitVersioning.h"

namespace Lib8087 {

namespace {
const LibUnitVersioning::TUnitVersionInfo kUnitVersion{
    "$URL: Lib8087 $", "$Revision: 1671 $", "$Date: 2006-07-24 $", "LIB\\common", "", nullptr};
}

uint16_t Get8087ControlWord() {
#if defined(__x86_64__) || defined(__i386__)
  uint16_t cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
#else
  return 0;
#endif
}

uint16_t Set8087ControlWord(uint16_t value) {
  const uint16_t old = Get8087ControlWord();
#if defined(__x86_64__) || defined(__i386__)
  // fnclex clears pending exception flags before the load, so unmasking an exception that is
  // already flagged does not raise it at once. On other processors nothing is set and 0 is
  // returned.
  __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(value));
#endif
  return old;
}

void InitializeUnit() { LibUnitVersioning::RegisterUnitVersionRecord(LibUnitVersioning::MainModule(), kUnitVersion); }

void FinalizeUnit() { LibUnitVersioning::UnregisterModuleRecords(LibUnitVersioning::MainModule()); }

}  // namespace Lib8087
