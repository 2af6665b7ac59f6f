// Start-up and shutdown of the machine-information units, in one fixed order
// run from program start (never from static constructors).
#pragma once

namespace SysInfoUnits {

// Runs each unit's initialisation once: unit-version registry, system
// utilities, strings, files, registry, system facts, drives.
void InitializeUnits();
// Runs the finalisations in reverse order, the unit-version registry last.
void FinalizeUnits();

}  // namespace SysInfoUnits
