// The input line: sending a line (history, connection check, alias expansion, slash commands
// and chat text), the Up/Down walk through the history and the Tab completion of nicks.
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>

#include "client/aliases.h"
#include "client/main.h"
#include "platform/datetime.h"
#include "platform/guard.h"
#include "platform/rtl.h"
#include "widgets/guitext.h"

namespace main_unit {

std::string TabCompletePrefix;

namespace {

// The Tab completion under way: the tab it runs in and the nick it put in the line last.
QPointer<TTabSheet> CompletionTab;
std::string CompletedNick;

// A sent line ends the completion: the next Tab starts afresh.
void EndNickCompletion() {
  TabCompletePrefix.clear();
  TabCompleteIndex = -1;
  CompletionTab = nullptr;
  CompletedNick.clear();
}

// Hands Tab in the input line to the form's shortcut handler before the focus chain sees it.
class TTabFilter : public QObject {
 public:
  explicit TTabFilter(Tfrm_main* form) : QObject(form), FForm(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return QObject::eventFilter(watched, e);
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() != Qt::Key_Tab || (k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
      return QObject::eventFilter(watched, e);
    bool taken = false;
    guard::Run([&] { taken = FForm->FormShortCut(9); });
    if (taken) k->accept();
    return taken;
  }

 private:
  Tfrm_main* FForm;
};

// Ctrl+C, Ctrl+Insert and whatever else the desktop binds to copying.
bool IsCopyKey(int Key, Qt::KeyboardModifiers Shift) {
  const Qt::KeyboardModifiers held =
      Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const QKeySequence typed(QKeyCombination(held, static_cast<Qt::Key>(Key)));
  const QList<QKeySequence> copy = QKeySequence::keyBindings(QKeySequence::Copy);
  return std::find(copy.begin(), copy.end(), typed) != copy.end();
}

// The command word of a slash line: the text after its first character up to the first blank
// (the whole rest when there is none).
std::string CommandWord(const std::string& Line) {
  if (Line.empty()) return {};
  const auto blank = Line.find(' ', 1);
  return blank == std::string::npos ? Line.substr(1) : Line.substr(1, blank - 1);
}

// An alias definition: "/" + name + blank + body.
bool ParseAlias(const std::string& Line, std::string& Name, std::string& Body) {
  if (Line.empty() || Line[0] != '/') return false;
  const auto blank = Line.find(' ');
  if (blank == std::string::npos) return false;
  Name = Line.substr(1, blank - 1);
  Body = Line.substr(blank + 1);
  return true;
}

// Moments "$age(...)" may name: the short date format of the program first (this year), then
// the same and ISO forms with a year.
bool ReadAgeMoment(const std::string& Text, datetime::TDateTime& Moment) {
  const datetime::TFormatSettings& fs = datetime::FormatSettings();
  const std::string t = rtl::Trim(Text);
  for (const char* format : {"MMM dd yyyy - h:nn am/pm", "MMM dd yyyy", "yyyy-mm-dd hh:nn", "yyyy-mm-dd"})
    if (datetime::TryParseDateTime(t, format, Moment, fs)) return true;
  return datetime::TryStrToDateTime(t, Moment, fs);
}

// Every "$age(<moment>)" becomes the whole years from that moment to now ("3 Years"; "0 Years"
// below one year or for a moment still to come). A moment that cannot be read stays as written.
// "$age(" without a closing ")" is taken out and the rest left alone.
std::string ExpandAge(std::string Line) {
  std::size_t from = 0;
  for (std::size_t at; (at = Line.find("$age(", from)) != std::string::npos;) {
    const std::size_t open = at + 5;
    const std::size_t close = Line.find(')', open);
    if (close == std::string::npos) {
      Line.erase(at, 5);
      from = at;
      continue;
    }
    const std::string inner = Line.substr(open, close - open);
    std::string text = inner;
    datetime::TDateTime moment = 0;
    if (ReadAgeMoment(inner, moment)) {
      const double seconds = (uCommon::ClockNow() - moment) * 86400.0;
      std::string years;
      aliases::CalculateAgeYears(seconds, years);
      text = years.empty() ? "0 Years" : rtl::TrimRight(years);
    }
    Line.replace(at, close + 1 - at, text);
    from = at + text.size();
  }
  return Line;
}

}  // namespace

void Tfrm_main::SetupInput() {
  ed_Sendmsg->OnKeyPress = [this](int& Key) { ed_SendmsgKeyPress(Key); };
  ed_Sendmsg->OnKeyDown = [this](int& Key, Qt::KeyboardModifiers Shift) { ed_SendmsgKeyDown(Key, Shift); };
  ed_Sendmsg->SetTakesBlocks(true);
  btn_sendmsg->OnClick = [this] { btn_sendmsgClick(); };
  ed_Sendmsg->installEventFilter(new TTabFilter(this));
}

void Tfrm_main::ed_SendmsgKeyPress(int& Key) {
  if (Key != 13) return;
  Key = 0;
  SendMessage();
}

void Tfrm_main::btn_sendmsgClick() { SendMessage(); }

void Tfrm_main::SendMessage() {
  const std::string text = ed_Sendmsg->Text();
  ed_Sendmsg->SetText("");
  EndNickCompletion();
  // A line never carries a second one: a block with line breaks goes out line by line, in
  // order, each as if typed; its empty lines are gaps, not input lines.
  if (text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) return SendInputLine(text);
  for (const std::string& line : guitext::SplitLines(text))
    if (!line.empty()) SendInputLine(line);
}

void Tfrm_main::SendInputLine(const std::string& Text) {
  std::string Line = uCommon::CleanOwnText(Text);
  InputHistory.push_back(Line);
  HistoryCount = HistoryPos = static_cast<int>(InputHistory.size());
  if (Line.empty()) return;

  if (!irc->IsConnected()) {
    MemoStatus->Lines.Add("Not connected to server!");
    AddHighlight(0);
    return;
  }

  if (Line[0] == '/') {
    std::string Command = CommandWord(Line);
    const std::vector<std::string> table =
        aliases::frm_aliases ? aliases::frm_aliases->memo_aliases->Lines() : std::vector<std::string>();
    std::string name, body;
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (!ParseAlias(table[i], name, body)) continue;
      if (name == Command) {
        Line = body;
        Command = CommandWord(body);
        Line = rtl::ReplaceAll(Line, "$chan", PageControl1->ActiveCaption());
        if (Line.find("$age") != std::string::npos) Line = ExpandAge(Line);
        if (Line == "{") {
          // The block: every line up to "}" (or the end of the table) is a command.
          for (std::size_t j = i + 1; j < table.size() && table[j] != "}"; ++j) {
            const std::string blockLine = rtl::ReplaceAll(table[j], "$chan", PageControl1->ActiveCaption());
            SendCommandMsg(CommandWord(blockLine), blockLine);
          }
          return;
        }
        continue;
      }
      // The lines of another alias's block are commands of that block, not definitions.
      if (body == "{")
        while (i + 1 < table.size() && table[i + 1] != "}") ++i;
    }
    SendCommandMsg(Command, Line);
    return;
  }

  // Plain text typed in the Status tab is not sent (whatever a private conversation is named).
  if (StatusInFront()) return;
  const std::string caption = PageControl1->ActiveCaption();
  const std::string lower = rtl::LowerCase(caption);
  const int32_t channel = GetWindowIndex(lower, "Channel");
  if (channel >= 0) return uCommon::SayToChannel(channel, caption, irc->IrcOptions.MyNick, Line);
  const int32_t pm = GetWindowIndex(lower, "PM");
  if (pm >= 0) SayToPMMasked(pm, caption, irc->IrcOptions.MyNick, Line);
}

void Tfrm_main::ed_SendmsgKeyDown(int& Key, Qt::KeyboardModifiers Shift) {
  // Selecting chat text with the mouse leaves the keyboard here: with nothing selected in the
  // line, the copy keys copy the chat view's selection.
  if (IsCopyKey(Key, Shift) && !ed_Sendmsg->hasSelectedText() && CopyChatSelection()) {
    Key = 0;
    return;
  }
  if (HistoryCount == 0 || (Key != Qt::Key_Up && Key != Qt::Key_Down)) return;
  const int count = std::min(HistoryCount, static_cast<int>(InputHistory.size()));
  if (Key == Qt::Key_Up) {
    HistoryPos = std::clamp(HistoryPos - 1, 0, std::max(count - 1, 0));
  } else {
    HistoryPos += 1;
    if (HistoryPos >= count) {
      HistoryPos = HistoryCount;
      ed_Sendmsg->SetText("");
      Key = 0;
      return;
    }
  }
  Key = 0;
  if (HistoryPos < 0 || HistoryPos >= count) return;
  ed_Sendmsg->SetText(InputHistory[static_cast<std::size_t>(HistoryPos)]);
  ed_Sendmsg->end(false);
}

bool Tfrm_main::FormShortCut(int Key) {
  if (Key != 9) return false;
  const std::string text = ed_Sendmsg->Text();
  // An empty line has nothing to complete: Tab moves on to the next control.
  if (text.empty()) return false;
  if (PageControl1->ActivePageIndex() == 0) return true;
  const auto blank = text.rfind(' ');
  const std::string Word = blank == std::string::npos ? text : text.substr(blank + 1);
  // Tab again on the nick it put there, in the same tab, goes on to the next match; a new word
  // or another tab starts afresh from the top of the list.
  TTabSheet* tab = PageControl1->ActivePage();
  if (!CompletionTab || tab != CompletionTab || Word != CompletedNick) {
    TabCompletePrefix = Word;
    TabCompleteIndex = -1;
    CompletionTab = tab;
    CompletedNick.clear();
  }
  const std::string Nick = CompleteNick(TabCompletePrefix, TabCompleteIndex);
  if (Nick.empty()) return true;
  CompletedNick = Nick;
  ed_Sendmsg->SetText(text.substr(0, text.size() - Word.size()) + Nick);
  ed_Sendmsg->end(false);
  return true;
}

std::string CompleteNick(const std::string& Prefix, int StartIndex) {
  Tfrm_main* f = frm_main;
  if (!f || f->StatusInFront()) return {};
  const std::string caption = f->PageControl1->ActiveCaption();
  const std::string lower = rtl::LowerCase(caption);
  // A nick matches when it begins with the prefix, letter case aside (as the server folds names).
  const std::string prefix = FoldName(Prefix);
  auto begins = [&prefix](const std::string& nick) {
    return nick.size() >= prefix.size() && FoldName(nick.substr(0, prefix.size())) == prefix;
  };
  if (f->GetWindowIndex(lower, "PM") >= 0) return begins(caption) ? caption : std::string();
  const int32_t idx = f->GetWindowIndex(lower, "Channel");
  if (idx < 0 || idx >= static_cast<int32_t>(ChannelListBoxes.size())) return {};
  const TListBox* lb = ChannelListBoxes[static_cast<std::size_t>(idx)];
  const int count = lb->Count();
  auto scan = [&](int from) -> std::string {
    for (int i = std::max(from, 0); i < count; ++i) {
      std::string entry = lb->Strings(i);
      if (!entry.empty() && entry[0] == '+') entry.erase(0, 1);
      if (!entry.empty() && entry[0] == '@') entry.erase(0, 1);
      if (begins(entry)) {
        TabCompleteIndex = i;
        return entry;
      }
    }
    return {};
  };
  // A list that shrank since the last completion is gone on with from its end.
  StartIndex = std::min(StartIndex, count - 1);
  std::string nick = scan(StartIndex + 1);
  if (!nick.empty() || StartIndex == -1) return nick;
  // The search ran to the end of the list: once more from the top.
  return scan(0);
}

}  // namespace main_unit
