// The floating-point unit's control word.
#pragma once

#include <cstdint>

namespace Lib8087 {

// The x87 control word (exceptions masked, precision and rounding fields);
// 0 on a processor without an x87 unit.
uint16_t Get8087ControlWord();
// Sets the control word and returns the one it replaced.
uint16_t Set8087ControlWord(uint16_t value);

void InitializeUnit();
void FinalizeUnit();

}  // namespace Lib8087
