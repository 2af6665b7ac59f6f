// The log viewer: puts this month's log of the active channel above the channel's text.
#include "client/main.h"
#include "platform/dialogs.h"
#include "platform/filebytes.h"
#include "platform/rtl.h"

namespace main_unit {

namespace {

const char* const kLogEntryEnd = "###### LOG ENTRY END ######";
// The most the viewer reads of a channel's logs.
constexpr std::size_t kLogViewLimit = std::size_t{256} << 20;

// The offset just past the line that starts at pos (CR, LF and CR LF end a line); the text's
// size for its last line.
std::size_t NextLine(const std::string& s, std::size_t pos) {
  const std::size_t e = s.find_first_of("\r\n", pos);
  if (e == std::string::npos) return s.size();
  return s[e] == '\r' && e + 1 < s.size() && s[e + 1] == '\n' ? e + 2 : e + 1;
}

// A line the client writes at the head of a log rather than a line of the conversation: the
// join that opened a channel's log, or a private log's blank line and session start.
bool IsHeaderLine(std::string_view line) {
  if (line.empty()) return true;
  if (line.substr(0, 23) == "Starting new session @ ") return true;
  const auto stamp = line.find("] ");
  return line[0] == '[' && stamp != std::string_view::npos && stamp <= 8 &&
         line.substr(stamp + 2, 19) == "*J* Now talking in ";
}

// Where a log's own lines start: past its header lines.
std::size_t FirstLogLine(const std::string& s) {
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t next = NextLine(s, at);
    std::size_t end = next;
    while (end > at && (s[end - 1] == '\n' || s[end - 1] == '\r')) --end;
    if (!IsHeaderLine(std::string_view(s).substr(at, end - at))) break;
    at = next;
  }
  return at;
}

TMemo* ChannelMemo(int32_t index) {
  return uCommon::ValidChannel(index) ? ChannelMemos[static_cast<std::size_t>(index)] : nullptr;
}

}  // namespace

void Tfrm_main::tbtn_loadlogClick() {
  TTabSheet* page = PageControl1->ActivePage();
  if (!page) return;
  const std::string caption = page->Caption();
  const std::string name = rtl::LowerCase(caption);
  CurrentWindowIndex = GetWindowIndex(name, "Channel");
  TMemo* memo = ChannelMemo(CurrentWindowIndex);
  if (!memo) return;

  // This month's file of the channel, and those written before under the name in other letter
  // case, in the order they were written.
  const std::vector<std::string> paths = uCommon::ConversationLogFiles(uCommon::LogFileName(caption));
  if (paths.empty()) {
    memo->Lines.Add("Not logfile found for " + caption);
    return;
  }
  if (dialogs::MessageDlg("Add log for: " + caption + "?", dialogs::TMsgDlgType::mtConfirmation,
                          dialogs::mbOK | dialogs::mbCancel) != dialogs::mrOk)
    return;

  // The box ran the event loop: the tab may have been closed or moved meanwhile.
  CurrentWindowIndex = GetWindowIndex(name, "Channel");
  memo = ChannelMemo(CurrentWindowIndex);
  if (!memo) return;

  // The files are read whole before the memo is touched; a read error leaves the tab as it was.
  // Each file's own header lines are skipped. The tab's own lines are in its text already: of
  // the file it opened with, only what came before them is shown, and a month's file begun
  // since it opened holds nothing else.
  const uCommon::TChatWindow* record = nullptr;
  if (const int32_t nr = GetWindowNr(name); nr >= 0) record = ChatWindows[static_cast<std::size_t>(nr)].get();
  const std::string own = record && !record->OwnLogFile.empty() ? uCommon::LogFolder() + record->OwnLogFile : "";
  const std::string current = uCommon::LogFolder() + uCommon::LogFileName(caption);
  std::string text;
  std::size_t room = kLogViewLimit;
  for (const std::string& path : paths) {
    if (!own.empty() && path == current && path != own) continue;
    std::string bytes;
    try {
      filebytes::ReadFileBytes(path, bytes, room);
    } catch (const filebytes::EFileTooLarge&) {
      // Read whole, a log of gigabytes would hold the window for long and take its size in memory.
      dialogs::ShowMessage("The log of " + caption + " is larger than 256 MB and is not shown.");
      return;
    }
    if (path == own && bytes.size() > record->OwnLogFrom) bytes.resize(static_cast<std::size_t>(record->OwnLogFrom));
    room -= bytes.size();
    const std::size_t from = FirstLogLine(bytes);
    if (text.empty()) {
      bytes.erase(0, from);
      text = std::move(bytes);
    } else {
      text.append(bytes, from, std::string::npos);
    }
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += '\n';
  }
  const std::string previous = memo->Lines.Text();
  text.reserve(text.size() + previous.size() + 32);
  text += kLogEntryEnd;
  text += '\n';
  text += previous;
  memo->Lines.SetText(std::move(text));
}

}  // namespace main_unit
