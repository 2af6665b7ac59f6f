// Start-up and shutdown of the machine-information units, in one fixed order
// run from program start (never from static constructors).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace SysInfoUnits {

// The units in start-up order; shutdown runs the same list backwards, the
// unit-version registry (first) last of all.
std::vector<std::string> UnitNames();
// Runs each unit's initialisation once, in order.
void InitializeUnits();
// Runs the finalisations in reverse order.
void FinalizeUnits();

// Told "init <unit>" and "fin <unit>" as each unit starts and stops (tests
// follow the order through it); an empty function turns it off.
void SetUnitTrace(std::function<void(const std::string&)> trace);

}  // namespace SysInfoUnits
