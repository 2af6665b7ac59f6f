// Report pieces of the system-information replies that rest on the machine
// facts: the power status code and its reply text.
#pragma once

#include <cstdint>
#include <string>

namespace SystemInfo {

// Code of the "ChargeStatus" or "PowerStatus" reply, asked from the platform
// afresh (see PowerStatusCodeOf); -1 for any other key.
int GetPowerStatusCode(const std::string& key);

// The code for a key and the platform's battery flag and line status bytes.
// "ChargeStatus": bit 1 gives 0, bit 2 gives 1, bit 4 gives 2, bit 8 gives 3,
// bit 128 gives 4, 255 gives 5, a later match replacing an earlier one; a flag
// of 0 (a battery between 33 and 66 % that is not charging) gives 9, and any
// other flag that none of those names gives 5. "PowerStatus": 6, or 7 with
// bit 1 of the line status, or 8 for 255.
int PowerStatusCodeOf(const std::string& key, uint8_t batteryFlag, uint8_t acLineStatus);

// Reply text of a code 0 to 9 (label in IRC bold); empty for other codes.
std::string PowerStatusText(int code);

}  // namespace SystemInfo
