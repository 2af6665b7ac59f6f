#include "engine/TambleChannels.h"

#include <algorithm>
#include <array>
#include <bit>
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
  if (a == b) return true;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (kFold[static_cast<unsigned char>(a[i])] != kFold[static_cast<unsigned char>(b[i])]) return false;
  return true;
}

// The word routines below read bytes into integers with the first byte lowest.
static_assert(std::endian::native == std::endian::little);

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHigh = 0x8080808080808080ull;

// Up to eight bytes of s from position from, zero-padded, first byte lowest.
uint64_t Load(std::string_view s, std::size_t from) {
  uint64_t w = 0;
  if (from + 8 <= s.size()) {
    std::memcpy(&w, s.data() + from, 8);
  } else {
    for (std::size_t i = from; i < s.size(); ++i) w |= uint64_t(static_cast<unsigned char>(s[i])) << (8 * (i - from));
  }
  return w;
}

// The bytes of w in [lo, hi] (both below 128), as their high bits. Computed on the low
// seven bits of each byte so that no byte carries into the next.
uint64_t InRange(uint64_t w, unsigned char lo, unsigned char hi) {
  const uint64_t low7 = w & ~kHigh;
  const uint64_t ge = low7 + kOnes * (0x80 - lo);
  const uint64_t gt = low7 + kOnes * (0x80 - hi - 1);
  return ge & ~gt & ~w & kHigh;
}

// Eight bytes of a nick from position from as CompareText sees them (a to z upper-cased),
// packed so that comparing the numbers compares the texts; equal keys leave the decision
// to CompareText.
uint64_t SortWord(std::string_view s, std::size_t from) {
  const uint64_t w = Load(s, from);
  return __builtin_bswap64(w - (InRange(w, 'a', 'z') >> 2));
}

// A member in the sort: the first twelve bytes of its nick packed (Hi, then Lo) and where
// it stands in the list before the sort. Ranks are taken apart before.
struct SortKey {
  uint64_t Hi;
  uint32_t At;
  uint32_t Lo;
};

// Orders keys[from, to) by Hi, then Lo, keeping the order of equal ones: a radix sort of
// 11-bit digits, linear in the number of members (a big channel costs no more per member
// than a small one); digits that are the same for every key are skipped.
void RadixSort(std::vector<SortKey>& keys, std::vector<SortKey>& spare, std::size_t from, std::size_t to) {
  const std::size_t n = to - from;
  if (n < 2) return;
  constexpr int kBits = 11;
  constexpr std::size_t kBuckets = std::size_t(1) << kBits;
  // From the least significant: three digits of Lo, then six of Hi.
  constexpr int kDigits = 9;
  auto digit = [](const SortKey& k, int d) -> std::size_t {
    return d < 3 ? (k.Lo >> (kBits * d)) & (kBuckets - 1) : (k.Hi >> (kBits * (d - 3))) & (kBuckets - 1);
  };
  std::vector<uint32_t> counts(kDigits * kBuckets, 0);
  for (std::size_t i = from; i < to; ++i)
    for (int d = 0; d < kDigits; ++d) ++counts[d * kBuckets + digit(keys[i], d)];
  SortKey* src = keys.data() + from;
  SortKey* dst = spare.data() + from;
  for (int d = 0; d < kDigits; ++d) {
    uint32_t* c = &counts[d * kBuckets];
    if (c[digit(src[0], d)] == n) continue;
    uint32_t at = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
      const uint32_t here = c[b];
      c[b] = at;
      at += here;
    }
    for (std::size_t i = 0; i < n; ++i) dst[c[digit(src[i], d)]++] = src[i];
    std::swap(src, dst);
  }
  if (src != keys.data() + from) std::copy(src, src + n, keys.data() + from);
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
  // Eight bytes at a time, folded the way AnsiSameText compares (A to Z by arithmetic
  // while a word is plain ASCII, the table otherwise).
  uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  for (std::size_t i = 0; i < s.size(); i += 8) {
    uint64_t w = Load(s, i);
    if (w & kHigh) {
      unsigned char b[8] = {};
      const std::size_t n = std::min<std::size_t>(8, s.size() - i);
      for (std::size_t k = 0; k < n; ++k) b[k] = kFold[static_cast<unsigned char>(s[i + k])];
      std::memcpy(&w, b, 8);
    } else {
      w += InRange(w, 'A', 'Z') >> 2;
    }
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  h *= 0x94D049BB133111EBull;
  h ^= h >> 32;
  return static_cast<uint32_t>(h) | 1u;  // 0 marks an empty slot
}

template <typename F>
void TChannels::ForEachFolded(std::string_view nick, uint32_t h, F&& fn) const {
  if (FSlots.empty()) return;
  const std::size_t mask = FSlots.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = FSlots[i];
    if (!s.Hash) return;
    if (s.Hash == h && FoldedEqual(At(s.Id)->FNick, nick)) fn(At(s.Id));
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

void TChannels::IndexInsert(TUser* u, uint32_t h) {
  if (Crowded(1)) IndexGrow();
  const std::size_t mask = FSlots.size() - 1;
  std::size_t i = h & mask;
  while (FSlots[i].Hash) i = (i + 1) & mask;
  FSlots[i] = Slot{h, u->FId};
  ++FIndexed;
}

void TChannels::IndexErase(const TUser* u) {
  if (FSlots.empty()) return;
  const std::size_t mask = FSlots.size() - 1;
  std::size_t i = Hash(u->FNick) & mask;
  while (FSlots[i].Hash && FSlots[i].Id != u->FId) i = (i + 1) & mask;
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
  ForEachFolded(nick, Hash(nick), [&](TUser* u) {
    if (exact && u->FNick != nick) return;
    if (!best || Before(u, best)) best = u;
  });
  return best;
}

void TChannels::Twins(std::string_view nick, std::vector<TUser*>& out) const {
  out.clear();
  ForEachFolded(nick, Hash(nick), [&](TUser* u) {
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
    if (!u->FTwinned || u->FGone || u->FMark || u->Rank() == u->FSortRank) continue;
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
  const std::size_t n = FUsers.size();
  if (n >= (std::size_t(1) << 30)) {
    // Beyond what a member's place can carry beside its rank: the plain stable sort.
    std::stable_sort(FUsers.begin(), FUsers.end(), Before);
    FSortDue = false;
    return;
  }
  // Ranks first: the members of each rank in their present order, then each rank's run
  // sorted by the packed nicks. Each member is read once; its rank rides in the top bits
  // of its place.
  auto run = [](const TUser* u) -> uint32_t { return u->FSortRank <= 1 ? 1 : u->FSortRank == 2 ? 2 : 3; };
  std::size_t runEnd[4] = {0, 0, 0, 0};
  std::vector<SortKey> keys(n), spare(n);
  for (std::size_t i = 0; i < n; ++i) {
    const TUser* u = FUsers[i];
    const uint32_t r = run(u);
    ++runEnd[r];
    spare[i] = SortKey{SortWord(u->FNick, 0), static_cast<uint32_t>(i) | (r << 30),
                       static_cast<uint32_t>(SortWord(u->FNick, 8) >> 32)};
  }
  runEnd[2] += runEnd[1];
  runEnd[3] += runEnd[2];
  std::size_t next[4] = {0, 0, runEnd[1], runEnd[2]};
  for (const SortKey& k : spare) {
    SortKey& to = keys[next[k.At >> 30]++];
    to = k;
    to.At &= (1u << 30) - 1;
  }
  for (int r = 1; r <= 3; ++r) RadixSort(keys, spare, runEnd[r - 1], runEnd[r]);
  // Keys alike in rank and the first twelve bytes: the rest of the nick decides, then the
  // place among equal nicks.
  auto later = [this](const SortKey& a, const SortKey& b) {
    const TUser* ua = FUsers[a.At];
    const TUser* ub = FUsers[b.At];
    if (const int c = rtl::CompareText(ua->FNick, ub->FNick)) return c < 0;
    return ua->FTie < ub->FTie;
  };
  for (int r = 1; r <= 3; ++r)
    for (std::size_t i = runEnd[r - 1]; i < runEnd[r];) {
      std::size_t j = i + 1;
      while (j < runEnd[r] && keys[j].Hi == keys[i].Hi && keys[j].Lo == keys[i].Lo) ++j;
      if (j - i > 1)
        std::sort(keys.begin() + static_cast<std::ptrdiff_t>(i), keys.begin() + static_cast<std::ptrdiff_t>(j), later);
      i = j;
    }
  std::vector<TUser*> sorted(n);
  for (std::size_t i = 0; i < n; ++i) sorted[i] = FUsers[keys[i].At];
  FUsers.swap(sorted);
  FSortDue = false;
}

const std::vector<TUser*>& TChannels::Users() const {
  Settle();
  return FUsers;
}

// ---------------------------------------------------------------------------
// Changes

TUser* TChannels::NewUser(std::string_view nick, bool op, bool voice) {
  TUser* u;
  if (!FFree.empty()) {
    u = FFree.back();
    FFree.pop_back();
  } else {
    if (FBlockUsed == kBlock) {
      FBlocks.push_back(std::make_unique<TUser[]>(kBlock));
      FBlockUsed = 0;
    }
    u = &FBlocks.back()[FBlockUsed];
    u->FId = static_cast<uint32_t>((FBlocks.size() - 1) * kBlock + FBlockUsed++);
  }
  u->FNick.assign(nick.data(), nick.size());
  u->FIsOp = op;
  u->FIsVoice = voice;
  u->FDirty = u->FGone = u->FMark = u->FTwinned = false;
  return u;
}

void TChannels::Merge(std::string_view nick, uint32_t h, bool op, bool voice) {
  if (Crowded(1)) IndexGrow();
  // One walk of the nick's probe run: a member of exactly this nick (the first in list
  // order), else the members of an equal nick and the free slot the new one takes.
  const std::size_t mask = FSlots.size() - 1;
  TUser* listed = nullptr;
  bool twins = false;
  uint32_t tie = 0;
  std::size_t i = h & mask;
  for (; FSlots[i].Hash; i = (i + 1) & mask) {
    const Slot& s = FSlots[i];
    if (s.Hash != h) continue;
    TUser* t = At(s.Id);
    const bool same = t->FNick == nick;
    if (!same && !FoldedEqual(t->FNick, nick)) continue;
    if (same && (!listed || Before(t, listed))) listed = t;
    if (same || rtl::CompareText(t->FNick, nick) == 0) {
      twins = true;
      tie = std::max(tie, t->FTie + 1);
    }
  }
  if (listed) {
    if (listed->FIsOp == op && listed->FIsVoice == voice) return;
    listed->FIsOp = op;
    listed->FIsVoice = voice;
    if (!listed->FDirty) {
      listed->FDirty = true;
      FDirtyUsers.push_back(listed);
    }
    return;
  }
  TUser* u = NewUser(nick, op, voice);
  // After every member with an equal nick: a stable sort keeps arrivals in order.
  u->FTie = tie;
  if (twins) {
    for (std::size_t k = h & mask; k != i; k = (k + 1) & mask)
      if (FSlots[k].Hash == h && rtl::CompareText(At(FSlots[k].Id)->FNick, nick) == 0)
        At(FSlots[k].Id)->FTwinned = true;
    u->FTwinned = true;
    // Until the sort it stands behind everyone listed before it, whatever its rank.
    u->FSortRank = kArrived;
    u->FDirty = true;
    FDirtyUsers.push_back(u);
  } else {
    u->FSortRank = static_cast<int8_t>(u->Rank());
  }
  FSlots[i] = Slot{h, u->FId};
  ++FIndexed;
  FUsers.push_back(u);
}

namespace {

struct TEntry {
  std::string_view Nick;
  bool Op, Voice;
};

TEntry SplitEntry(std::string_view entry) {
  if (!entry.empty() && entry[0] == '@') return {entry.substr(1), true, false};
  if (!entry.empty() && entry[0] == '+') return {entry.substr(1), false, true};
  return {entry, false, false};
}

}  // namespace

void TChannels::AddNames(std::string_view names) {
  // Blanks count as separators too; empty entries are skipped. All entries are read and
  // hashed first; then, while one is merged, the index slot of one further on and the
  // member named by a slot nearer on are fetched, so a large channel does not wait on
  // memory for each name in turn.
  FEntries.clear();
  std::size_t i = 0;
  while (i <= names.size()) {
    std::size_t j = i;
    while (j < names.size() && names[j] != ',' && names[j] != ' ') ++j;
    if (j > i) {
      const TEntry e = SplitEntry(names.substr(i, j - i));
      FEntries.push_back(TNamesEntry{e.Nick, Hash(e.Nick), e.Op, e.Voice});
    }
    i = j + 1;
  }
  const std::size_t n = FEntries.size();
  while (Crowded(n)) IndexGrow();
  const std::size_t mask = FSlots.size() - 1;
  constexpr std::size_t kSlotsAhead = 16, kMembersAhead = 6;
  for (std::size_t k = 0; k < std::min(n, kSlotsAhead); ++k) __builtin_prefetch(&FSlots[FEntries[k].Hash & mask]);
  for (std::size_t k = 0; k < n; ++k) {
    if (k + kSlotsAhead < n) __builtin_prefetch(&FSlots[FEntries[k + kSlotsAhead].Hash & mask]);
    if (k + kMembersAhead < n) {
      const uint32_t h = FEntries[k + kMembersAhead].Hash;
      for (std::size_t at = h & mask; FSlots[at].Hash; at = (at + 1) & mask)
        if (FSlots[at].Hash == h) {
          __builtin_prefetch(At(FSlots[at].Id));
          break;
        }
    }
    const TNamesEntry& e = FEntries[k];
    Merge(e.Nick, e.Hash, e.Op, e.Voice);
  }
  NoteSortDue();
}

void TChannels::AddUser(std::string_view nick) {
  const TEntry e = SplitEntry(nick);
  Merge(e.Nick, Hash(e.Nick), e.Op, e.Voice);
  NoteSortDue();
}

bool TChannels::HasUser(std::string_view nick) const { return First(nick, true) != nullptr; }

void TChannels::RemoveUser(std::string_view nick) {
  if (!nick.empty() && (nick[0] == '+' || nick[0] == '@')) nick.remove_prefix(1);
  const uint32_t h = Hash(nick);
  // Every member of exactly this nick; almost always one, found in one walk.
  while (true) {
    TUser* leaving[4];
    std::size_t n = 0;
    ForEachFolded(nick, h, [&](TUser* u) {
      if (n < std::size(leaving) && u->FNick == nick) leaving[n++] = u;
    });
    for (std::size_t k = 0; k < n; ++k) {
      IndexErase(leaving[k]);
      leaving[k]->FGone = true;
      ++FGoneCount;
    }
    if (n < std::size(leaving)) break;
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
    for (std::size_t i = 0; i < twins.size(); ++i) {
      twins[i]->FTie = static_cast<uint32_t>(i);
      if (twins.size() > 1) twins[i]->FTwinned = true;
    }
  }
  IndexInsert(u, Hash(u->FNick));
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
  FBlocks.clear();
  FBlockUsed = kBlock;
  FSlots.clear();
  FIndexed = 0;
  FGoneCount = 0;
  FSortDue = false;
}

}  // namespace TambleChannels
