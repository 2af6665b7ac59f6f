#include "sysinfo/SystemInfo.h"

#include "platform/sysfacts.h"

namespace SystemInfo {

int PowerStatusCodeOf(const std::string& key, uint8_t flag, uint8_t line) {
  if (key == "ChargeStatus") {
    // Every flag value has an answer: the medium charge (no bit set) gets its
    // own code, bits that none of the rules name read as unknown.
    int code = flag == 0 ? 9 : 5;
    if (flag & 1) code = 0;
    if (flag & 2) code = 1;
    if (flag & 4) code = 2;
    if (flag & 8) code = 3;
    if (flag & 128) code = 4;
    if (flag == 255) code = 5;
    return code;
  }
  if (key == "PowerStatus") {
    int code = 6;
    if (line & 1) code = 7;
    if (line == 255) code = 8;
    return code;
  }
  return -1;
}

int GetPowerStatusCode(const std::string& key) {
  platform::SystemPowerStatus st;
  platform::GetSystemPowerStatus(st);
  return PowerStatusCodeOf(key, st.BatteryFlag, st.ACLineStatus);
}

std::string PowerStatusText(int code) {
  const std::string b(1, '\x02');
  switch (code) {
    case 0: return b + "Battery Charged:" + b + " High";
    case 1: return b + "Battery Charged:" + b + " Low";
    case 2: return b + "Battery Charged:" + b + " Critical";
    case 3: return b + "Battery Charged:" + b + " Charging";
    case 4: return b + "Battery Charged:" + b + " Not battery found";
    case 5: return b + "Battery Charged:" + b + " Unknown";
    case 6: return b + "Battery Power:" + b + " Offline";
    case 7: return b + "Battery Power:" + b + " Online";
    case 8: return b + "Battery Power:" + b + " Unknown";
    case 9: return b + "Battery Charged:" + b + " Medium";
    default: return "";
  }
}

}  // namespace SystemInfo
