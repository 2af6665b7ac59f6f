#include "engine/TambleChannels.h"

#include <algorithm>

#include "platform/rtl.h"

namespace TambleChannels {

bool CompareUsers(const TUser& a, const TUser& b) {
  const int ra = a.Rank(), rb = b.Rank();
  if (ra != rb) return ra < rb;
  return rtl::CompareText(a.GetNick(), b.GetNick()) < 0;
}

namespace {
bool Less(const std::unique_ptr<TUser>& a, const std::unique_ptr<TUser>& b) { return CompareUsers(*a, *b); }
}  // namespace

void TChannels::FullSort() const {
  std::stable_sort(FUsers.begin(), FUsers.end(), Less);
  FOrderBroken = false;
  FSortedCount = FUsers.size();
}

void TChannels::EnsureSorted() const {
  if (FSortedCount == FUsers.size()) return;
  if (FOrderBroken) {
    // A mode change moved a member's rank without re-sorting: the pending sort is a full one.
    FullSort();
    return;
  }
  // Sorting the new tail and merging it in keeps equal members in the order they
  // arrived, exactly as a stable sort of the whole list after each import would.
  const auto mid = FUsers.begin() + static_cast<std::ptrdiff_t>(FSortedCount);
  std::stable_sort(mid, FUsers.end(), Less);
  std::inplace_merge(FUsers.begin(), mid, FUsers.end(), Less);
  FSortedCount = FUsers.size();
}

const std::vector<std::unique_ptr<TUser>>& TChannels::Users() const {
  EnsureSorted();
  return FUsers;
}

void TChannels::IndexAdd(const std::string& nick) {
  ++FExact[nick];
  ++FFolded[rtl::AnsiFold(nick)];
}

void TChannels::IndexRemove(const std::string& nick) {
  if (auto it = FExact.find(nick); it != FExact.end() && --it->second == 0) FExact.erase(it);
  if (auto it = FFolded.find(rtl::AnsiFold(nick)); it != FFolded.end() && --it->second == 0) FFolded.erase(it);
}

void TChannels::Append(std::string_view entry) {
  auto u = std::make_unique<TUser>();
  std::string nick(entry);
  if (!nick.empty() && nick[0] == '@') {
    u->SetOp(true);
    nick.erase(0, 1);
  } else if (!nick.empty() && nick[0] == '+') {
    u->SetVoice(true);
    nick.erase(0, 1);
  }
  IndexAdd(nick);
  u->SetNick(std::move(nick));
  FUsers.push_back(std::move(u));
}

void TChannels::AddNames(std::string_view names) {
  // Blanks count as separators too; empty entries are skipped.
  std::size_t i = 0;
  while (i <= names.size()) {
    std::size_t j = i;
    while (j < names.size() && names[j] != ',' && names[j] != ' ') ++j;
    if (j > i) Append(names.substr(i, j - i));
    i = j + 1;
  }
}

void TChannels::AddUser(std::string_view nick) { Append(nick); }

bool TChannels::HasUser(std::string_view nick) const { return FExact.count(std::string(nick)) != 0; }

void TChannels::RemoveUser(std::string_view nick) {
  if (!nick.empty() && (nick[0] == '+' || nick[0] == '@')) nick.remove_prefix(1);
  const std::string key(nick);
  if (!FExact.count(key)) return;
  EnsureSorted();
  for (std::size_t i = FUsers.size(); i-- > 0;) {
    if (FUsers[i]->GetNick() == key) {
      IndexRemove(key);
      FUsers.erase(FUsers.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  FSortedCount = FUsers.size();
}

void TChannels::RenameUser(std::string_view oldNick, std::string_view newNick) {
  const std::string key(oldNick);
  if (!FExact.count(key)) return;
  // The first member in list order: with unsorted members pending, that order must be
  // settled first. While the order is not broken by a mode change, only the renamed
  // member moves, so it is taken out and put back where a stable sort would leave it.
  EnsureSorted();
  for (std::size_t i = 0; i < FUsers.size(); ++i) {
    auto& u = FUsers[i];
    if (u->GetNick() != key) continue;
    IndexRemove(key);
    u->SetNick(std::string(newNick));
    IndexAdd(u->GetNick());
    if (FOrderBroken) {
      FullSort();
      return;
    }
    auto moved = std::move(u);
    FUsers.erase(FUsers.begin() + static_cast<std::ptrdiff_t>(i));
    const auto [lo, hi] = std::equal_range(FUsers.begin(), FUsers.end(), moved, Less);
    // Among members that compare equal, those that stood before it stay before it.
    const auto at = FUsers.begin() + std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(i),
                                                                lo - FUsers.begin(), hi - FUsers.begin());
    FUsers.insert(at, std::move(moved));
    FSortedCount = FUsers.size();
    return;
  }
}

void TChannels::SetUserMode(std::string_view nick, char mode, bool value) {
  if (!FFolded.count(rtl::AnsiFold(nick))) return;
  EnsureSorted();
  for (auto& u : FUsers) {
    if (!rtl::AnsiSameText(u->GetNick(), nick)) continue;
    const int rank = u->Rank();
    if (mode == 'o') u->SetOp(value);
    else if (mode == 'v') u->SetVoice(value);
    // The member keeps its place until the next import, join or rename sorts again.
    if (u->Rank() != rank) FOrderBroken = true;
    return;
  }
}

}  // namespace TambleChannels
