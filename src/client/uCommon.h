// Common routines of the chat client: conversation records and the routines that open and
// close conversations.
#pragma once

#include <string>
#include <vector>

#include "platform/classes.h"

namespace uCommon {

// One conversation: a channel or a private exchange with one nick.
class TChatWindow : public TObject {
 public:
  std::string Name;  // lower case (ASCII letters only)
  int32_t Index = 0; // position of its controls in the arrays of its kind
  std::string Key;   // FiSH key; empty means plain text
  std::string Topic;
  std::vector<std::string> BanList;
  std::string Modes;
  std::string ChannelKey;
  std::string Limit;
  std::string Kind;  // "Channel" or "PM"
};

// The chat line time stamp: "[hh:nn] " of the current local time.
std::string TimeStamp();

// The one mapping from a conversation name to its log file; every writer and reader of logs
// goes through these. "/", "\", NUL and other control bytes become "_", so no name can leave
// the log folder; every other name keeps its bytes and letter case.
std::string LogNameStem(const std::string& Name);
// "<stem>-mm-yyyy.log" for the current month.
std::string LogFileName(const std::string& Name);
// The folder that holds the log files, ending in "/".
std::string LogFolder();

// Appends a record to the main window's ChatWindows.
void NewChatWindow(const std::string& Name, const std::string& Key, const std::string& Kind, int32_t Index);
// Opens the tab, memo and record of a private conversation (tab stays last, not made active).
void OpenPMWindow(const std::string& Nick, const std::string& FirstText, const std::string& Address);
// Closes the conversation named Channel, or the active tab's conversation when Channel is empty.
void CloseActiveWindow(const std::string& Channel);

}  // namespace uCommon
