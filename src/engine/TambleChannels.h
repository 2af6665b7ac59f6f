// The engine's records of the channels the user is in and of their members.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes.h"

namespace TambleChannels {

class TUser {
 public:
  TUser() = default;
  explicit TUser(std::string nick, bool op = false, bool voice = false)
      : FNick(std::move(nick)), FIsOp(op), FIsVoice(voice) {}
  const std::string& GetNick() const { return FNick; }
  void SetNick(std::string v) { FNick = std::move(v); }
  bool IsOp() const { return FIsOp; }
  void SetOp(bool v) { FIsOp = v; }
  bool IsVoice() const { return FIsVoice; }
  void SetVoice(bool v) { FIsVoice = v; }
  // 1 operator, 2 voice, 3 plain.
  int Rank() const { return FIsOp ? 1 : (FIsVoice ? 2 : 3); }

 private:
  friend class TChannels;
  std::string FNick;
  bool FIsOp = false;
  bool FIsVoice = false;
  // Bookkeeping of the member list: the rank the list was last sorted by, whether the
  // flags changed since, whether the member has left (awaiting removal), and the place
  // among members whose nicks compare equal (the order earlier sorts left them in).
  int8_t FSortRank = 3;
  bool FDirty = false;
  bool FGone = false;
  bool FMark = false;
  bool FTwinned = false;  // has (or had) members with an equal nick
  uint32_t FTie = 0;
  uint32_t FId = 0;  // the record's place in its channel's blocks
};

// Member order: operators, then voiced, then the rest; within a rank by CompareText of the nicks.
bool CompareUsers(const TUser& a, const TUser& b);

class TChannels : public TObject {
 public:
  TChannels();
  ~TChannels() override;
  TChannels(const TChannels&) = delete;
  TChannels& operator=(const TChannels&) = delete;

  const std::string& Name() const { return FName; }
  const std::string& Topic() const { return FTopic; }
  const std::string& TopicSetBy() const { return FTopicSetBy; }
  const std::string& Key() const { return FKey; }
  int32_t Limit() const { return FLimit; }
  int32_t Index() const { return FIndex; }

  void SetName(std::string v) { FName = std::move(v); }
  void SetTopic(std::string v) { FTopic = std::move(v); }
  void SetTopicSetBy(std::string v) { FTopicSetBy = std::move(v); }
  void SetKey(std::string v) { FKey = std::move(v); }
  void SetLimit(int32_t v) { FLimit = v; }
  void SetIndex(int32_t v) { FIndex = v; }

  // The members in their sort order.
  const std::vector<TUser*>& Users() const;
  std::size_t UserCount() const { return FUsers.size() - FGoneCount; }

  // Imports a names reply. A nick that is already listed is not added again: its
  // operator and voice flags become those of the new entry.
  void AddNames(std::string_view names);
  // One member joins; a nick that is already listed is taken as that member (its flags
  // become those of the entry).
  void AddUser(std::string_view nick);
  bool HasUser(std::string_view nick) const;
  // The member of exactly this nick (the first in list order), nullptr when none; the list
  // is not put in order for it.
  const TUser* FindUser(std::string_view nick) const { return First(nick, true); }
  void RemoveUser(std::string_view nick);
  void RenameUser(std::string_view oldNick, std::string_view newNick);
  void SetUserMode(std::string_view nick, char mode, bool value);
  // Forgets every member (the own join of a channel whose record is still there).
  void ClearUsers();

 private:
  // The list is kept the way a sort after every import, join and rename would leave it,
  // without sorting each time: those operations only note that a sort is due (taking a
  // snapshot of the ranks it would use), members who leave are marked and swept later,
  // and the sort runs once when the order is next looked at. Where that order matters
  // before (which of several equal nicks comes first), it is read off the members' sort
  // keys: rank snapshot, nick, and their place among equal nicks. A 50,000-name burst or
  // a flood of joins, modes and quits therefore stays linear.
  void Settle() const;
  void Sweep() const;
  void NoteSortDue();
  // One names entry or joining nick, its prefix removed, with the hash of its nick.
  void Merge(std::string_view nick, uint32_t hash, bool op, bool voice);
  TUser* NewUser(std::string_view nick, bool op, bool voice);
  // True when a stands before b in the list order (settled or pending).
  static bool Before(const TUser* a, const TUser* b);
  // The first member in list order whose nick equals nick (exactly, or ignoring case).
  TUser* First(std::string_view nick, bool exact) const;
  // The members whose nicks compare equal to nick under CompareText.
  void Twins(std::string_view nick, std::vector<TUser*>& out) const;
  void Reorder(std::vector<TUser*>& twins);

  // Present members by nick, case folded: open addressing, linear probing.
  struct Slot {
    uint32_t Hash = 0;  // 0: free
    uint32_t Id = 0;    // the member's record (see At)
  };
  static uint32_t Hash(std::string_view s);
  void IndexInsert(TUser* u, uint32_t hash);
  void IndexErase(const TUser* u);
  void IndexGrow();
  // True when extra more entries would fill the index beyond seven tenths.
  bool Crowded(std::size_t extra) const { return (FIndexed + extra) * 10 > FSlots.size() * 7; }
  TUser* At(uint32_t id) const { return &FBlocks[id / kBlock][id % kBlock]; }
  template <typename F>
  void ForEachFolded(std::string_view nick, uint32_t hash, F&& fn) const;

  std::string FName, FTopic, FTopicSetBy, FKey;
  mutable std::vector<TUser*> FUsers;
  mutable std::size_t FGoneCount = 0;
  mutable bool FSortDue = false;
  mutable std::vector<TUser*> FDirtyUsers;
  mutable std::vector<TUser*> FFree;
  // The entries of the names reply being imported.
  struct TNamesEntry {
    std::string_view Nick;
    uint32_t Hash;
    bool Op, Voice;
  };
  std::vector<TNamesEntry> FEntries;
  // Member records in blocks that never move; freed ones are reused.
  static constexpr std::size_t kBlock = 1024;
  std::vector<std::unique_ptr<TUser[]>> FBlocks;
  std::size_t FBlockUsed = kBlock;
  std::vector<Slot> FSlots;
  std::size_t FIndexed = 0;
  int32_t FLimit = 0;
  int32_t FIndex = 0;
};

}  // namespace TambleChannels
