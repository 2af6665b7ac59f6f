// The engine's records of the channels the user is in and of their members.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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
  // flags changed since, and whether the member has left (awaiting removal).
  int8_t FSortRank = 3;
  bool FDirty = false;
  bool FGone = false;
};

// Member order: operators, then voiced, then the rest; within a rank by CompareText of the nicks.
bool CompareUsers(const TUser& a, const TUser& b);

class TChannels : public TObject {
 public:
  TChannels();
  ~TChannels() override;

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
  const std::vector<std::unique_ptr<TUser>>& Users() const;
  std::size_t UserCount() const { return FUsers.size() - FGoneCount; }

  void AddNames(std::string_view names);
  void AddUser(std::string_view nick);
  bool HasUser(std::string_view nick) const;
  void RemoveUser(std::string_view nick);
  void RenameUser(std::string_view oldNick, std::string_view newNick);
  void SetUserMode(std::string_view nick, char mode, bool value);

 private:
  // The list is kept the way a sort after every import, join and rename would leave it,
  // without sorting each time: those operations only note that a sort is due (taking a
  // snapshot of the ranks it would use), members who leave are marked and swept later,
  // and the sort runs once when the order is next looked at. A 50,000-name burst or a
  // flood of joins and quits therefore stays linear.
  void Settle() const;
  void Sweep() const;
  void NoteSortDue();
  void Append(std::string_view entry);
  std::vector<TUser*> Matches(std::string_view nick, bool exact) const;

  struct FoldHash {
    std::size_t operator()(std::string_view s) const;
  };
  struct FoldEq {
    bool operator()(std::string_view a, std::string_view b) const;
  };

  std::string FName, FTopic, FTopicSetBy, FKey;
  mutable std::vector<std::unique_ptr<TUser>> FUsers;
  mutable std::size_t FGoneCount = 0;
  mutable bool FSortDue = false;
  mutable std::vector<TUser*> FDirtyUsers;
  int32_t FLimit = 0;
  int32_t FIndex = 0;
  // Every present member by nick, case folded; the views point into the members' own nicks.
  std::unordered_multimap<std::string_view, TUser*, FoldHash, FoldEq> FByNick;
};

}  // namespace TambleChannels
