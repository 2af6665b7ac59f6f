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

class TUser : public TObject {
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
  std::string FNick;
  bool FIsOp = false;
  bool FIsVoice = false;
};

// Member order: operators, then voiced, then the rest; within a rank by CompareText of the nicks.
bool CompareUsers(const TUser& a, const TUser& b);

class TChannels : public TObject {
 public:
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
  std::size_t UserCount() const { return FUsers.size(); }

  void AddNames(std::string_view names);
  void AddUser(std::string_view nick);
  bool HasUser(std::string_view nick) const;
  void RemoveUser(std::string_view nick);
  void RenameUser(std::string_view oldNick, std::string_view newNick);
  void SetUserMode(std::string_view nick, char mode, bool value);

 private:
  // Members added since the last sort wait at the end of the list; they are sorted in
  // (stably) the first time the order matters, so a 50,000-name burst sorts once.
  void EnsureSorted() const;
  void FullSort() const;
  void Append(std::string_view entry);
  void IndexAdd(const std::string& nick);
  void IndexRemove(const std::string& nick);

  std::string FName, FTopic, FTopicSetBy, FKey;
  mutable std::vector<std::unique_ptr<TUser>> FUsers;
  mutable std::size_t FSortedCount = 0;
  mutable bool FOrderBroken = false;
  int32_t FLimit = 0;
  int32_t FIndex = 0;
  // How many members carry each nick exactly, and each nick folded to one case.
  std::unordered_map<std::string, int> FExact;
  std::unordered_map<std::string, int> FFolded;
};

}  // namespace TambleChannels
