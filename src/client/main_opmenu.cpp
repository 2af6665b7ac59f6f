#include "client/main.h"

namespace main_unit {

std::string KickNick, KickChannel, KickReason;
std::string BanNick, BanChannel;
std::string ManualKey;

void ClearPendingBan() {
  KickBanPending = false;
  BanNick.clear();
  BanChannel.clear();
}

}  // namespace main_unit
