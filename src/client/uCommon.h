// Common routines of the chat client: conversation records, the routines that open and close
// conversations and keep their nick lists, the chat line form, the send routines and the log
// files.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/TamblePacing.h"
#include "platform/classes.h"
#include "platform/datetime.h"

class TListBox;
class TMemo;

namespace uCommon {

// One conversation: a channel or a private exchange with one nick.
class TChatWindow : public TObject {
 public:
  std::string Name;   // lower case (ASCII letters only)
  int32_t Index = 0;  // position of its controls in the arrays of its kind
  std::string Key;    // FiSH key; empty means plain text
  std::string Topic;
  std::vector<std::string> BanList;
  std::string Modes;
  std::string ChannelKey;
  std::string Limit;
  std::string Kind;  // "Channel" or "PM"
  // The tab's opening asked the server for the channel's bans (and the join command for its
  // modes); the own join that those requests follow need not ask again.
  bool AskedOnOpen = false;
  // The channel's modes (324, up to 329) and its ban list (367, up to 368) were asked for: the
  // replies that name this channel are stored, not shown, until their end reply.
  bool ModeQueryPending = false;
  bool BanListRequested = false;
  // When each question was asked (a running number): a server's error reply answers the
  // question asked first.
  uint64_t ModesAskedAt = 0;
  uint64_t BansAskedAt = 0;
  // The stored ban list gives way to the list the server sends next (at its first entry, or at
  // its end when it is empty).
  bool BanListStale = false;
  // Where the user stands in a channel: a JOIN is on its way, the server has confirmed it, or
  // the user is out of it (the server refused the join, or the connection began or ended
  // since). Lines typed in a channel the user is out of are not sent.
  enum class TJoinState { Joining, Joined, Out };
  TJoinState JoinState = TJoinState::Joining;
  // Where the tab's own lines begin in its conversation's log: the month's file it opened with
  // ("" when not known) and the bytes before them. The log viewer puts only what was said
  // before them above the tab's text, which holds them already.
  std::string OwnLogFile;
  uint64_t OwnLogFrom = 0;
};

// ---- clock ----

// The clock of every time stamp, log file month and session header. Tests may replace it;
// an empty function means the local time now.
extern std::function<datetime::TDateTime()> Clock;
datetime::TDateTime ClockNow();

// The chat line time stamp: "[hh:nn] " of the current local time. The text is worked out once
// per second of the clock and reused for every line within it.
std::string TimeStamp();

// ---- text ----

// Own words made fit for one protocol line: CR and LF become blanks, NUL is dropped.
std::string CleanOwnText(const std::string& Text);
// Text from outside (a peer's message) made fit for one chat line: cut at the first NUL,
// CR and LF turned into blanks.
std::string CleanIncomingText(const std::string& Text);
// Text made safe for a log file or a window title: every control byte other than the
// formatting codes (bold, colour, plain, reverse, italic, underline) becomes a blank, so no
// terminal escape (ESC) or line break reaches a reader of the file.
std::string CleanControlBytes(std::string Text);

// ---- log files ----

// The one mapping from a conversation name to its log file; every writer and reader of logs
// goes through these. "/", "\", NUL and other control bytes, and "%" itself, become "%" and
// their byte in two hex digits ("#a/b" is "#a%2fb"), so no name can leave the log folder and no
// two names share a file; every other byte is kept.
std::string LogNameStem(const std::string& Name);
// "<stem>-mm-yyyy.log" for the current month, the stem made from the name folded as the server
// folds names: one conversation has one file a month, whatever the letter case it comes in.
std::string LogFileName(const std::string& Name);
// The paths of the files in the log folder that hold the month's log of the conversation whose
// log is FileName (a name from LogFileName, or a file written before names were folded): that
// file and those of the same conversation written under other letter cases, oldest first (by
// the time of their last line).
std::vector<std::string> ConversationLogFiles(const std::string& FileName);
// The folder that holds the log files, ending in "/".
std::string LogFolder();
// Creates the log folder and its parents (mode 0700) when missing; false when it cannot be made.
bool MakeLogFolder();

// Appends Line and CR LF to the file FileName (a name from LogFileName) in the log folder; a
// new file is created with mode 0600. Lines are gathered per file and reach the disk when the
// current event-loop turn ends (FlushLogs), so a burst of lines costs one open and a few
// writes per file. A failing write never stops the caller: the line is dropped and the
// failure reported once in the Status tab (again only after a write has succeeded since).
void WriteToLog(const std::string& FileName, const std::string& Line);
// Writes every gathered log line now and closes the files.
void FlushLogs();
// The size the log file FileName (a name from LogFileName) has once the gathered lines are
// written: its size on disk (0 when there is none) and theirs.
uint64_t LogFileSize(const std::string& FileName);
// Starts a session in the log of a private conversation: an empty line and the line
// "Starting new session @ " with the date and time.
void LogSessionStart(const std::string& Nick);

// ---- conversations ----

// Appends a record to the main window's ChatWindows.
void NewChatWindow(const std::string& Name, const std::string& Key, const std::string& Kind, int32_t Index);
// Opens the tab, memo, nick list and record of a channel the user has asked to join, asks for
// its ban list and places the tab after the other channel tabs (not made active).
void OpenChannelWindow(const std::string& ChannelName);
// Moves the last tab to the end of the run of channel tabs.
void PlaceChannelTab();
// Opens the tab, memo and record of a private conversation (tab stays last, not made active).
void OpenPMWindow(const std::string& Nick, const std::string& FirstText, const std::string& Address);
// Gives the private conversation of OldNick (any letter case) the name NewNick: its tab's
// caption and its record.
void RenamePMWindow(const std::string& OldNick, const std::string& NewNick);
// Closes the conversation named Channel, or the active tab's conversation when Channel is empty.
// Closing a channel parts it, with PartReason when one is given.
void CloseActiveWindow(const std::string& Channel, const std::string& PartReason = "");
// The entries of a nick list (marks included) whose nick is Nick, names compared the way the
// server compares them.
std::vector<std::string> MemberEntries(const TListBox* List, const std::string& Nick);
// Removes every entry of Nick (any status mark) from the nick list of ChannelName.
void RemoveNickFromChannel(const std::string& Nick, const std::string& ChannelName);
// Renames OldNick to NewNick in the nick lists of all channel tabs, keeping the mark and place.
void RenameNickInChannels(const std::string& OldNick, const std::string& NewNick);

// The pages marked for blinking: page numbers (decimal) in the order they were marked, each
// at most once. Whether a page is marked is known without a walk through the list, so marking
// costs the same however many tabs have news.
class THighlightedPages {
 public:
  using const_iterator = std::vector<std::string>::const_iterator;
  THighlightedPages() = default;
  THighlightedPages(std::initializer_list<std::string> items) { Assign(std::vector<std::string>(items)); }
  THighlightedPages& operator=(std::vector<std::string> items) {
    Assign(std::move(items));
    return *this;
  }
  THighlightedPages& operator=(std::initializer_list<std::string> items) {
    Assign(std::vector<std::string>(items));
    return *this;
  }
  bool Contains(int Page) const { return FPages.count(Page) != 0; }
  // The entries as page numbers, in order (-1 for an entry that is no number).
  const std::vector<int>& Numbers() const { return FNumbers; }
  // Appends Page unless it is listed.
  void Add(int Page);
  // Takes Page off the list when it is listed.
  void Remove(int Page);
  // Each listed page p becomes Map(p); an entry for which Map gives -1 (or that names no page)
  // leaves the list.
  void Remap(const std::function<int(int)>& Map);
  void clear() { Assign({}); }
  bool empty() const { return FItems.empty(); }
  std::size_t size() const { return FItems.size(); }
  const std::string& front() const { return FItems.front(); }
  const_iterator begin() const { return FItems.begin(); }
  const_iterator end() const { return FItems.end(); }
  bool operator==(const std::vector<std::string>& other) const { return FItems == other; }

 private:
  void Assign(std::vector<std::string> items);
  std::vector<std::string> FItems;
  std::vector<int> FNumbers;
  std::unordered_set<int> FPages;
};

// HighlightedPages holds page positions: whoever moves or removes a tab keeps the entries
// naming the same tabs with these.
void HighlightsAfterMove(int from, int to);
void HighlightsAfterRemoval(int page);

// Whether Index names the controls of a channel (private) conversation.
bool ValidChannel(int32_t Index);
bool ValidPM(int32_t Index);

// The caption of the tab of channel conversation Index ("" when there is none).
std::string ChannelCaption(int32_t Index);
// The caption of the tab of private conversation Index ("" when there is none).
std::string PMCaption(int32_t Index);

// ---- send routines ----
// Text that does not fit one protocol line, as the server relays it, goes out in parts (cut at
// a blank or between characters, see TambleCommon::SplitText), each shown and logged as its
// own line.

// The FiSH key of the conversation Target ("" when it has none or there is no conversation).
std::string ConversationKey(const std::string& Target);
// The parts Text goes out in as Command ("PRIVMSG" or "NOTICE") to Target, as a CTCP ACTION
// when Action, FiSH-encrypted when Key is not empty.
std::vector<std::string> OutgoingParts(const std::string& Command, const std::string& Target, const std::string& Text,
                                       bool Action, const std::string& Key);
// One part as it goes on the wire: "+OK " and its FiSH text under Key, unchanged without one.
std::string WireText(const std::string& Text, const std::string& Key);

// The own words a tab shows, and its log keeps, are the words the server got: a line is shown
// and logged as said when it goes out (at once when nothing waits before it; paced lines at
// their turn, with the time of that turn). A line of the user's that never goes out (QUIT or
// the end of the connection came before its turn) is shown and logged as NotSentMark and its
// line instead.
inline const std::string NotSentMark = "*** Not sent: ";
// What the owner of a line does with it: once it goes out, TimeStamp() and Shown are added to
// Memo (while it still exists; KeepScroll leaves a reader who scrolled back where he is) and to
// the log file LogFile (none when empty); a line that never goes out is marked so there when
// MarkNotSent. Then, when given, hears which of the two it was.
tamble::TLineTold SaidWhenSent(TMemo* Memo, const std::string& LogFile, const std::string& Shown, bool MarkNotSent,
                               bool KeepScroll = false, std::function<void(bool Sent)> Then = {});

// Encrypts (when the conversation has a key) and sends one message of Nick to the channel
// conversation Index named Target, shown and logged as it goes out. Nothing is sent while the
// line cannot go out (Tfrm_main::MaySay: not connected, not registered yet, not in the
// channel); the tabs say why instead.
void SayToChannel(int32_t Index, const std::string& Target, const std::string& Nick, const std::string& Text);
// The same for private conversation Index.
void SayToPM(int32_t Index, const std::string& Target, const std::string& Nick, const std::string& Text);
// SayToPM with Shown in the tab and the log in place of Text; the wire still carries Text.
void SayToPMShowing(int32_t Index, const std::string& Target, const std::string& Nick, const std::string& Text,
                    const std::string& Shown);
// SayToChannel for a line the client makes by itself (a feed announcement): it waits behind
// what the user sends and is forgotten when the channel is left. Then hears whether it went out;
// a line that may not go out now (Tfrm_main::MaySayNow) is not sent and no tab says so.
void AnnounceToChannel(int32_t Index, const std::string& Target, const std::string& Nick, const std::string& Text,
                       const std::function<void(bool Sent)>& Then = {});
// The bytes of text one message to channel Target carries in one line, its key considered.
std::size_t ChannelTextRoom(const std::string& Target);
// An action of the user in the conversation Target, shown in Memo (and logged when Log) as it
// goes out, encrypted when the conversation has a key and "Encrypt ACTION" is checked. The
// caller checks that it may go out (Tfrm_main::MaySay).
void ActIn(TMemo* Memo, const std::string& Target, const std::string& Text, bool Log);
// An action of the user in the channel of the active tab, through ActIn.
void SendAction(const std::string& Text);
// Adds Line to channel memo Index (Kind "Channel") or private memo Index (Kind "PM") without
// moving a reader who has scrolled back.
void AddLineKeepScroll(int32_t Index, const std::string& Line, const std::string& Kind);

// ---- uptime, sizes, durations; uptime and meter reports; away ----

// Milliseconds since the system started; 0 when it cannot be read.
int64_t GetSystemUpTime();
// A byte count with B, KB, MB, GB or TB in steps of 1024 ("1.5KB").
std::string FormatBytes(double Bytes);
std::string FormatBytesSum(double Down, double Up);
// "<n> Years <n> weeks <n> days <n> hours <n> minutes <n> seconds", parts of at least 1 only.
std::string FormatDuration(double Milliseconds);
// Posts the system uptime to conversation Index of Kind ("Channel" or "PM") named Target and
// keeps the best uptime in the settings file.
void ShowUptime(const std::string& Target, const std::string& Kind, int32_t Index);
// Posts the stored best uptime.
void ShowRecordUptime(const std::string& RecordDate, const std::string& Target, const std::string& Kind,
                      double RecordMilliseconds, int32_t Index);
// The bandwidth meter's totals and records (Mode "meter") or yesterday's usage ("meteryes").
void MeterReport(const std::string& Target, const std::string& Mode);
// Says Text as Nick in the channel of each of the first tabs after the Status tab, one tab per
// open channel.
void SayInEveryChannel(const std::string& Nick, const std::string& Text);
// Goes away with Reason, announced in every channel. Does nothing while away. The caller sends
// the NICK command for the away nick; the own nick changes when the server confirms it.
void GoAway(const std::string& Reason);
// Adds an away entry before "Reason" in the away submenu.
void AddAwayMenuItem(const std::string& Caption);

}  // namespace uCommon
