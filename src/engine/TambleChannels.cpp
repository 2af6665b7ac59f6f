#include "engine/TambleChannels.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/rtl.h"

namespace TambleChannels {

namespace {

// The locale's case folding (the one AnsiSameText uses), as a table.
const std::array<unsigned char, 256> kFold = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = rtl::AnsiFoldChar(static_cast<unsigned char>(c));
  return t;
}();

bool FoldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (kFold[static_cast<unsigned char>(a[i])] != kFold[static_cast<unsigned char>(b[i])]) return false;
  return true;
}

// The first 16 bytes of a nick as CompareText sees them, packed so that comparing the
// numbers compares the texts; equal keys leave the decision to CompareText.
struct SortKey {
  uint64_t Hi, Lo;
  uint32_t Rank, Tie;
  TUser* User;
};

uint64_t Pack(std::string_view s, std::size_t from) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t at = from + i;
    const unsigned char c = at < s.size() ? static_cast<unsigned char>(rtl::UpperChar(s[at])) : 0;
    v = (v << 8) | c;
  }
  return v;
}

// The rank snapshot of a member who arrived since the last sort next to members with an
// equal nick: it stands after them until that sort.
constexpr int8_t kArrived = 4;

}  // namespace

bool CompareUsers(const TUser& a, const TUser& b) {
  const int ra = a.Rank(), rb = b.Rank();
  if (ra != rb) return ra < rb;
  return rtl::CompareText(a.GetNick(), b.GetNick()) < 0;
}

TChannels::TChannels() = default;
TChannels::~TChannels() = default;

// ---------------------------------------------------------------------------
// Nick index

uint32_t TChannels::Hash(std::string_view s) {
  uint32_t h = 2166136261u;
  for (const char c : s) h = (h ^ kFold[static_cast<unsigned char>(c)]) * 16777619u;
  return h | 1u;  // 0 marks an empty slot
}

template <typename F>
void TChannels::ForEachFolded(std::string_view nick, F&& fn) const {
  if (FSlots.empty()) return;
  const uint32_t h = Hash(nick);
  const std::size_t mask = FSlots.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = FSlots[i];
    if (!s.Hash) return;
    if (s.Hash == h && FoldedEqual(s.User->FNick, nick)) fn(s.User);
  }
}

void TChannels::IndexGrow() {
  std::vector<Slot> old = std::move(FSlots);
  FSlots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  const std::size_t mask = FSlots.size() - 1;
  for (const Slot& s : old) {
    if (!s.Hash) continue;
    std::size_t i = s.Hash & mask;
    while (FSlots[i].Hash) i = (i + 1) & mask;
    FSlots[i] = s;
  }
}

void TChannels::IndexInsert(TUser* u) {
  if ((FIndexed + 1) * 2 > FSlots.size()) IndexGrow();
  const uint32_t h = Hash(u->FNick);
  const std::size_t mask = FSlots.size() - 1;
  std::size_t i = h & mask;
  while (FSlots[i].Hash) i = (i + 1) & mask;
  FSlots[i] = Slot{h, u};
  ++FIndexed;
}

void TChannels::IndexErase(const TUser* u) {
  if (FSlots.empty()) return;
  const std::size_t mask = FSlots.size() - 1;
  std::size_t i = Hash(u->FNick) & mask;
  while (FSlots[i].Hash && FSlots[i].User != u) i = (i + 1) & mask;
  if (!FSlots[i].Hash) return;
  // Backward shift: pull later entries of the probe run into the hole.
  std::size_t hole = i;
  for (std::size_t j = (i + 1) & mask; FSlots[j].Hash; j = (j + 1) & mask) {
    const std::size_t home = FSlots[j].Hash & mask;
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      FSlots[hole] = FSlots[j];
      hole = j;
    }
  }
  FSlots[hole] = Slot{};
  --FIndexed;
}

// ---------------------------------------------------------------------------
// Order

bool TChannels::Before(const TUser* a, const TUser* b) {
  if (a->FSortRank != b->FSortRank) return a->FSortRank < b->FSortRank;
  if (const int c = rtl::CompareText(a->FNick, b->FNick)) return c < 0;
  return a->FTie < b->FTie;
}

TUser* TChannels::First(std::string_view nick, bool exact) const {
  TUser* best = nullptr;
  ForEachFolded(nick, [&](TUser* u) {
    if (exact && u->FNick != nick) return;
    if (!best || Before(u, best)) best = u;
  });
  return best;
}

void TChannels::Twins(std::string_view nick, std::vector<TUser*>& out) const {
  out.clear();
  ForEachFolded(nick, [&](TUser* u) {
    if (rtl::CompareText(u->FNick, nick) == 0) out.push_back(u);
  });
}

// Members with equal nicks keep the order they had among themselves wherever their ranks
// do not separate them (the sort is stable): number them in the order the coming sort
// gives them, from the ranks they have now.
void TChannels::Reorder(std::vector<TUser*>& twins) {
  std::sort(twins.begin(), twins.end(), [](const TUser* a, const TUser* b) {
    if (a->Rank() != b->Rank()) return a->Rank() < b->Rank();
    if (a->FSortRank != b->FSortRank) return a->FSortRank < b->FSortRank;
    return a->FTie < b->FTie;
  });
  for (std::size_t i = 0; i < twins.size(); ++i) twins[i]->FTie = static_cast<uint32_t>(i);
}

void TChannels::NoteSortDue() {
  // The sort that is due uses the ranks of this moment; later mode changes must not move
  // members until the next sort, so the ranks are taken now.
  std::vector<TUser*> twins, marked;
  for (TUser* u : FDirtyUsers) {
    if (u->FGone || u->FMark || u->Rank() == u->FSortRank) continue;
    Twins(u->FNick, twins);
    if (twins.size() < 2) continue;
    Reorder(twins);
    for (TUser* t : twins) t->FMark = true;
    marked.insert(marked.end(), twins.begin(), twins.end());
  }
  for (TUser* t : marked) t->FMark = false;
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
  std::erase_if(FUsers, [this](TUser* u) {
    if (!u->FGone) return false;
    FFree.push_back(u);
    return true;
  });
  FGoneCount = 0;
}

void TChannels::Settle() const {
  Sweep();
  if (!FSortDue) return;
  std::vector<SortKey> keys;
  keys.reserve(FUsers.size());
  for (TUser* u : FUsers)
    keys.push_back(SortKey{Pack(u->FNick, 0), Pack(u->FNick, 8), static_cast<uint32_t>(u->FSortRank), u->FTie, u});
  std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
    if (a.Rank != b.Rank) return a.Rank < b.Rank;
    if (a.Hi != b.Hi) return a.Hi < b.Hi;
    if (a.Lo != b.Lo) return a.Lo < b.Lo;
    if (const int c = rtl::CompareText(a.User->FNick, b.User->FNick)) return c < 0;
    return a.Tie < b.Tie;
  });
  for (std::size_t i = 0; i < keys.size(); ++i) FUsers[i] = keys[i].User;
  FSortDue = false;
}

const std::vector<TUser*>& TChannels::Users() const {
  Settle();
  return FUsers;
}

// ---------------------------------------------------------------------------
// Changes

TUser* TChannels::Append(std::string_view nick, bool op, bool voice) {
  TUser* u;
  if (!FFree.empty()) {
    u = FFree.back();
    FFree.pop_back();
    u->FNick.assign(nick);
  } else {
    u = &FPool.emplace_back();
    u->FNick = std::string(nick);
  }
  u->FIsOp = op;
  u->FIsVoice = voice;
  u->FDirty = u->FGone = u->FMark = false;
  // After every member with an equal nick: a stable sort keeps arrivals in order.
  bool twins = false;
  uint32_t tie = 0;
  ForEachFolded(nick, [&](TUser* t) {
    if (rtl::CompareText(t->FNick, nick) != 0) return;
    twins = true;
    tie = std::max(tie, t->FTie + 1);
  });
  u->FTie = tie;
  if (twins) {
    // Until the sort it stands behind everyone listed before it, whatever its rank.
    u->FSortRank = kArrived;
    u->FDirty = true;
    FDirtyUsers.push_back(u);
  } else {
    u->FSortRank = static_cast<int8_t>(u->Rank());
  }
  IndexInsert(u);
  FUsers.push_back(u);
  return u;
}

void TChannels::Merge(std::string_view entry) {
  bool op = false, voice = false;
  if (!entry.empty() && entry[0] == '@') {
    op = true;
    entry.remove_prefix(1);
  } else if (!entry.empty() && entry[0] == '+') {
    voice = true;
    entry.remove_prefix(1);
  }
  TUser* u = First(entry, true);
  if (!u) {
    Append(entry, op, voice);
    return;
  }
  if (u->FIsOp == op && u->FIsVoice == voice) return;
  u->FIsOp = op;
  u->FIsVoice = voice;
  if (!u->FDirty) {
    u->FDirty = true;
    FDirtyUsers.push_back(u);
  }
}

void TChannels::AddNames(std::string_view names) {
  // Blanks count as separators too; empty entries are skipped.
  std::size_t i = 0;
  while (i <= names.size()) {
    std::size_t j = i;
    while (j < names.size() && names[j] != ',' && names[j] != ' ') ++j;
    if (j > i) Merge(names.substr(i, j - i));
    i = j + 1;
  }
  NoteSortDue();
}

void TChannels::AddUser(std::string_view nick) {
  Merge(nick);
  NoteSortDue();
}

bool TChannels::HasUser(std::string_view nick) const { return First(nick, true) != nullptr; }

void TChannels::RemoveUser(std::string_view nick) {
  if (!nick.empty() && (nick[0] == '+' || nick[0] == '@')) nick.remove_prefix(1);
  std::vector<TUser*> leaving;
  ForEachFolded(nick, [&](TUser* u) {
    if (u->FNick == nick) leaving.push_back(u);
  });
  for (TUser* u : leaving) {
    IndexErase(u);
    u->FGone = true;
    ++FGoneCount;
  }
  // Sweep once the departed outnumber the present, so memory stays bounded.
  if (FGoneCount > 64 && FGoneCount * 2 > FUsers.size()) Sweep();
}

void TChannels::RenameUser(std::string_view oldNick, std::string_view newNick) {
  TUser* u = First(oldNick, true);
  if (!u) return;
  const std::string from = u->FNick;
  IndexErase(u);
  u->FNick = std::string(newNick);
  if (rtl::CompareText(from, newNick) != 0) {
    // The member now ties with the members of its new nick: until now it stood before
    // those of its rank when its old nick sorted before theirs, else after them.
    std::vector<TUser*> twins;
    Twins(newNick, twins);
    std::sort(twins.begin(), twins.end(), [](const TUser* a, const TUser* b) {
      if (a->FSortRank != b->FSortRank) return a->FSortRank < b->FSortRank;
      return a->FTie < b->FTie;
    });
    const bool first = rtl::CompareText(from, newNick) < 0;
    auto at = std::find_if(twins.begin(), twins.end(), [&](const TUser* t) {
      return t->FSortRank > u->FSortRank || (first && t->FSortRank == u->FSortRank);
    });
    twins.insert(at, u);
    for (std::size_t i = 0; i < twins.size(); ++i) twins[i]->FTie = static_cast<uint32_t>(i);
  }
  IndexInsert(u);
  NoteSortDue();
}

void TChannels::SetUserMode(std::string_view nick, char mode, bool value) {
  if (mode != 'o' && mode != 'v') return;
  TUser* u = First(nick, false);
  if (!u) return;
  if (mode == 'o') u->FIsOp = value;
  else u->FIsVoice = value;
  // The member keeps its place until the next import, join or rename sorts again.
  if (!u->FDirty) {
    u->FDirty = true;
    FDirtyUsers.push_back(u);
  }
}

void TChannels::ClearUsers() {
  FUsers.clear();
  FDirtyUsers.clear();
  FFree.clear();
  FPool.clear();
  FSlots.clear();
  FIndexed = 0;
  FGoneCount = 0;
  FSortDue = false;
}

}  // namespace TambleChannels
