#include "engine/TambleChannels.h"

#include <algorithm>

#include "platform/rtl.h"

namespace TambleChannels {

bool CompareUsers(const TUser& a, const TUser& b) {
  const int ra = a.Rank(), rb = b.Rank();
  if (ra != rb) return ra < rb;
  return rtl::CompareText(a.GetNick(), b.GetNick()) < 0;
}

std::size_t TChannels::FoldHash::operator()(std::string_view s) const {
  std::size_t h = 1469598103934665603ull;
  for (const char c : s) h = (h ^ rtl::AnsiFoldChar(static_cast<unsigned char>(c))) * 1099511628211ull;
  return h;
}

bool TChannels::FoldEq::operator()(std::string_view a, std::string_view b) const { return rtl::AnsiSameText(a, b); }

TChannels::TChannels() = default;
TChannels::~TChannels() = default;

void TChannels::NoteSortDue() {
  // The sort that is due uses the ranks of this moment; later mode changes must not move
  // members until the next sort, so the ranks are taken now.
  for (TUser* u : FDirtyUsers) {
    u->FSortRank = static_cast<int8_t>(u->Rank());
    u->FDirty = false;
  }
  FDirtyUsers.clear();
  FSortDue = true;
}

void TChannels::Sweep() const {
  if (!FGoneCount) return;
  std::erase_if(FDirtyUsers, [](const TUser* u) { return u->FGone; });
  std::erase_if(FUsers, [](const std::unique_ptr<TUser>& u) { return u->FGone; });
  FGoneCount = 0;
}

void TChannels::Settle() const {
  Sweep();
  if (!FSortDue) return;
  std::stable_sort(FUsers.begin(), FUsers.end(), [](const std::unique_ptr<TUser>& a, const std::unique_ptr<TUser>& b) {
    if (a->FSortRank != b->FSortRank) return a->FSortRank < b->FSortRank;
    return rtl::CompareText(a->FNick, b->FNick) < 0;
  });
  FSortDue = false;
}

const std::vector<std::unique_ptr<TUser>>& TChannels::Users() const {
  Settle();
  return FUsers;
}

void TChannels::Append(std::string_view entry) {
  auto u = std::make_unique<TUser>();
  if (!entry.empty() && entry[0] == '@') {
    u->FIsOp = true;
    entry.remove_prefix(1);
  } else if (!entry.empty() && entry[0] == '+') {
    u->FIsVoice = true;
    entry.remove_prefix(1);
  }
  u->FNick = std::string(entry);
  u->FSortRank = static_cast<int8_t>(u->Rank());
  FByNick.emplace(std::string_view(u->FNick), u.get());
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
  NoteSortDue();
}

void TChannels::AddUser(std::string_view nick) {
  Append(nick);
  NoteSortDue();
}

std::vector<TUser*> TChannels::Matches(std::string_view nick, bool exact) const {
  std::vector<TUser*> r;
  auto [b, e] = FByNick.equal_range(nick);
  for (auto it = b; it != e; ++it)
    if (!exact || it->second->FNick == nick) r.push_back(it->second);
  return r;
}

bool TChannels::HasUser(std::string_view nick) const {
  auto [b, e] = FByNick.equal_range(nick);
  for (auto it = b; it != e; ++it)
    if (it->second->FNick == nick) return true;
  return false;
}

void TChannels::RemoveUser(std::string_view nick) {
  if (!nick.empty() && (nick[0] == '+' || nick[0] == '@')) nick.remove_prefix(1);
  auto [b, e] = FByNick.equal_range(nick);
  for (auto it = b; it != e;) {
    if (it->second->FNick == nick) {
      it->second->FGone = true;
      ++FGoneCount;
      it = FByNick.erase(it);
    } else {
      ++it;
    }
  }
  // Sweep once the departed outnumber the present, so memory stays bounded.
  if (FGoneCount > 64 && FGoneCount * 2 > FUsers.size()) Sweep();
}

void TChannels::RenameUser(std::string_view oldNick, std::string_view newNick) {
  auto found = Matches(oldNick, true);
  if (found.empty()) return;
  TUser* u = found.front();
  if (found.size() > 1) {
    // Which one is first depends on the list order.
    Settle();
    for (auto& m : FUsers)
      if (!m->FGone && m->FNick == oldNick) {
        u = m.get();
        break;
      }
  }
  if (FSortDue) {
    // Members the sort will see as equal to the new nick keep the order they had among
    // themselves, and that order is the one the pending sort gives: settle it first.
    auto [nb, ne] = FByNick.equal_range(newNick);
    for (auto it = nb; it != ne; ++it)
      if (it->second != u) {
        Settle();
        break;
      }
  }
  auto [b, e] = FByNick.equal_range(oldNick);
  for (auto it = b; it != e; ++it)
    if (it->second == u) {
      FByNick.erase(it);
      break;
    }
  u->FNick = std::string(newNick);
  FByNick.emplace(std::string_view(u->FNick), u);
  NoteSortDue();
}

void TChannels::SetUserMode(std::string_view nick, char mode, bool value) {
  auto found = Matches(nick, false);
  if (found.empty()) return;
  TUser* u = found.front();
  if (found.size() > 1) {
    Settle();
    for (auto& m : FUsers)
      if (!m->FGone && rtl::AnsiSameText(m->FNick, nick)) {
        u = m.get();
        break;
      }
  }
  if (mode == 'o') u->FIsOp = value;
  else if (mode == 'v') u->FIsVoice = value;
  else return;
  // The member keeps its place until the next import, join or rename sorts again.
  if (!u->FDirty) {
    u->FDirty = true;
    FDirtyUsers.push_back(u);
  }
}

}  // namespace TambleChannels
