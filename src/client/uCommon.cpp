#include "client/uCommon.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "client/main.h"
#include "engine/TambleCommon.h"
#include "engine/ircblowfish.h"
#include "platform/rtl.h"
#include "platform/userdata.h"

namespace uCommon {

using namespace main_unit;

// ---------------------------------------------------------------- clock

std::function<datetime::TDateTime()> Clock;

datetime::TDateTime ClockNow() { return Clock ? Clock() : datetime::Now(); }

namespace {

// The texts that depend only on the second of the clock, worked out once per second.
struct TSecondTexts {
  int64_t Second = INT64_MIN;
  std::string Stamp;  // "[hh:nn] "
  std::string Month;  // "mm-yyyy"
};

const TSecondTexts& SecondTexts() {
  static TSecondTexts t;
  const datetime::TDateTime now = ClockNow();
  const auto second = static_cast<int64_t>(std::floor(now * 86400.0));
  if (second != t.Second) {
    t.Second = second;
    t.Stamp = "[" + datetime::FormatDateTime("hh:nn", now) + "] ";
    t.Month = datetime::FormatDateTime("mm-yyyy", now);
  }
  return t;
}

}  // namespace

std::string TimeStamp() { return SecondTexts().Stamp; }

// ---------------------------------------------------------------- text

std::string CleanOwnText(const std::string& Text) {
  std::string r;
  r.reserve(Text.size());
  for (const char c : Text) {
    if (c == '\0') continue;
    r += (c == '\r' || c == '\n') ? ' ' : c;
  }
  return r;
}

std::string CleanIncomingText(const std::string& Text) { return ircblowfish::CleanDecryptedText(Text); }

std::string CleanControlBytes(std::string Text) {
  for (char& c : Text) {
    const auto b = static_cast<unsigned char>(c);
    const bool formatting = b == 2 || b == 3 || b == 15 || b == 22 || b == 29 || b == 31;
    if ((b < 32 && !formatting) || b == 127) c = ' ';
  }
  return Text;
}

// ---------------------------------------------------------------- log files

namespace {

// A byte a log file name must not hold: a path separator or a control byte.
bool UnfitInLogName(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 32 || b == 127 || c == '/' || c == '\\';
}

}  // namespace

std::string LogNameStem(const std::string& Name) {
  // "%" and every unfit byte become "%" and two lower-case hex digits, so no two names share a
  // stem, and the stem of a name folded to lower case stays lower case. A name that holds none
  // of them is its own stem.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string r;
  r.reserve(Name.size());
  for (const char c : Name) {
    if (c != '%' && !UnfitInLogName(c)) {
      r += c;
      continue;
    }
    const auto b = static_cast<unsigned char>(c);
    r += '%';
    r += kHex[b >> 4];
    r += kHex[b & 15];
  }
  return r;
}

std::string LogFileName(const std::string& Name) {
  return LogNameStem(FoldName(Name)) + "-" + SecondTexts().Month + ".log";
}

std::vector<std::string> ConversationLogFiles(const std::string& FileName) {
  // "<stem>-mm-yyyy.log": the month's files of the conversation are those whose stems fold to
  // the same name.
  constexpr std::size_t kMonthPart = 12;  // "-mm-yyyy.log"
  const std::string folder = LogFolder();
  std::vector<std::string> found;
  struct TFound {
    timespec modified;
    std::string path;
  };
  std::vector<TFound> files;
  auto add = [&](const std::string& name) {
    const std::string path = folder + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) files.push_back({st.st_mtim, path});
  };
  if (FileName.size() <= kMonthPart || FileName.compare(FileName.size() - 4, 4, ".log") != 0) {
    add(FileName);
  } else {
    const std::string month = FileName.substr(FileName.size() - kMonthPart);
    const std::string key = FoldName(FileName.substr(0, FileName.size() - kMonthPart));
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() <= kMonthPart || name.compare(name.size() - kMonthPart, kMonthPart, month) != 0) continue;
        if (name == FileName || FoldName(name.substr(0, name.size() - kMonthPart)) == key) add(name);
      }
      ::closedir(dir);
    }
  }
  std::sort(files.begin(), files.end(), [](const TFound& a, const TFound& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
    if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec < b.modified.tv_nsec;
    return a.path < b.path;
  });
  for (auto& f : files) found.push_back(std::move(f.path));
  return found;
}

std::string LogFolder() { return ExePath + "logs/"; }

bool MakeLogFolder() {
  std::string folder = LogFolder();
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return platform::MakePrivateFolders(folder);
}

namespace {

// Log lines gathered during one event-loop turn, per file.
class TLogCache {
 public:
  ~TLogCache() { FlushAll(); }

  // Name: a file name in the log folder, already through LogNameStem.
  void Append(const std::string& name, const std::string& line) {
    TFile& f = FFiles[name];
    if (f.Failed) return;
    f.Pending += line;
    f.Pending += "\r\n";
    // A long burst reaches the disk in pieces, so memory stays small.
    if (f.Pending.size() >= kChunk) Write(name, f);
    ScheduleFlush();
  }

  // Bytes gathered for the file, not yet written.
  std::size_t Pending(const std::string& name) const {
    const auto it = FFiles.find(name);
    return it == FFiles.end() ? 0 : it->second.Pending.size();
  }

  void FlushAll() {
    FFlushScheduled = false;
    for (auto& [path, f] : FFiles) {
      if (!f.Pending.empty()) Write(path, f);
      if (f.Fd >= 0) close(f.Fd);
    }
    FFiles.clear();
  }

 private:
  static constexpr std::size_t kChunk = 256 * 1024;
  struct TFile {
    int Fd = -1;
    bool Failed = false;  // for the rest of this turn: lines are dropped, the failure was told
    std::string Pending;
  };

  void ScheduleFlush() {
    if (FFlushScheduled) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;  // no event loop: the cache is flushed when the program ends
    FFlushScheduled = true;
    QTimer::singleShot(0, app, [this] { FlushAll(); });
  }

  // Opens a log file for appending; -1 with the reason when it cannot be used. Only a regular
  // file takes lines: a symbolic link is not followed, and a FIFO or a device is refused without
  // waiting (a FIFO that nobody reads would block the open, one that somebody reads would get
  // the lines).
  static int OpenLog(const std::string& path, std::string& reason) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
      // ELOOP: a symbolic link; ENXIO: a FIFO without a reader or a device without its device.
      reason = errno == ELOOP || errno == ENXIO ? "not a regular file" : std::strerror(errno);
      return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      reason = "not a regular file";
      return -1;
    }
    return fd;
  }

  void Write(const std::string& name, TFile& f) {
    const std::string path = LogFolder() + name;
    if (f.Fd < 0) {
      std::string reason;
      f.Fd = OpenLog(path, reason);
      // A log folder removed while the program runs is made again.
      if (f.Fd < 0 && errno == ENOENT && MakeLogFolder()) f.Fd = OpenLog(path, reason);
      if (f.Fd < 0) return Fail(path, f, reason);
    }
    std::size_t done = 0;
    while (done < f.Pending.size()) {
      const ssize_t n = write(f.Fd, f.Pending.data() + done, f.Pending.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Fail(path, f, std::strerror(n < 0 ? errno : ENOSPC));
      done += static_cast<std::size_t>(n);
    }
    f.Pending.clear();
    FReported = false;
  }

  void Fail(const std::string& path, TFile& f, const std::string& reason) {
    f.Failed = true;
    f.Pending.clear();
    if (FReported) return;
    FReported = true;
    Tfrm_main* m = frm_main;
    if (!m) return;
    m->MemoStatus->Lines.Add(TimeStamp() + "*** Cannot write the log file " + path + ": " + reason);
    m->AddHighlight(0);
  }

  std::unordered_map<std::string, TFile> FFiles;
  bool FFlushScheduled = false;
  bool FReported = false;  // told in the Status tab; again only after a write succeeded
};

TLogCache& LogCache() {
  static TLogCache cache;
  return cache;
}

}  // namespace

void WriteToLog(const std::string& FileName, const std::string& Line) {
  // Names from LogFileName need no mapping; anything else is mapped here all the same.
  const bool plain = std::none_of(FileName.begin(), FileName.end(), UnfitInLogName);
  LogCache().Append(plain ? FileName : LogNameStem(FileName), CleanControlBytes(Line));
}

void FlushLogs() { LogCache().FlushAll(); }

uint64_t LogFileSize(const std::string& FileName) {
  struct stat st {};
  const uint64_t onDisk = ::lstat((LogFolder() + FileName).c_str(), &st) == 0 && S_ISREG(st.st_mode)
                              ? static_cast<uint64_t>(st.st_size)
                              : 0;
  return onDisk + LogCache().Pending(FileName);
}

void LogSessionStart(const std::string& Nick) {
  const std::string file = LogFileName(Nick);
  WriteToLog(file, "");
  WriteToLog(file, "Starting new session @ " + datetime::FormatDateTime("dddddd - hh:nn:ss", ClockNow()));
}

// ---------------------------------------------------------------- highlight bookkeeping

void THighlightedPages::Assign(std::vector<std::string> items) {
  FItems = std::move(items);
  FNumbers.clear();
  FPages.clear();
  for (const auto& e : FItems) {
    const auto v = rtl::TryStrToInt(e);
    FNumbers.push_back(v && *v >= 0 ? *v : -1);
    if (v) FPages.insert(*v);
  }
}

void THighlightedPages::Add(int Page) {
  if (!FPages.insert(Page).second) return;
  FItems.push_back(rtl::IntToStr(Page));
  FNumbers.push_back(Page);
}

void THighlightedPages::Remove(int Page) {
  if (Contains(Page)) Remap([Page](int p) { return p == Page ? -1 : p; });
}

void THighlightedPages::Remap(const std::function<int(int)>& Map) {
  std::vector<std::string> kept;
  kept.reserve(FItems.size());
  for (const auto& e : FItems) {
    const auto v = rtl::TryStrToInt(e);
    const int p = v ? Map(*v) : -1;
    if (p >= 0) kept.push_back(rtl::IntToStr(p));
  }
  Assign(std::move(kept));
}

void HighlightsAfterMove(int from, int to) {
  HighlightedPages.Remap([from, to](int p) {
    if (p == from) return to;
    if (from > to && p >= to && p < from) return p + 1;
    if (from < to && p > from && p <= to) return p - 1;
    return p;
  });
}

void HighlightsAfterRemoval(int page) {
  HighlightedPages.Remap([page](int p) { return p == page ? -1 : p > page ? p - 1 : p; });
}

namespace {

TTabSheet* SheetOf(QWidget* w) {
  for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
    if (auto* s = qobject_cast<TTabSheet*>(p)) return s;
  return nullptr;
}

// The mouse and keys of a conversation tab's memo: a click gives the typing line the focus
// back, the rest goes to the main window's memo handlers. Its lines are running text, heard
// while the keyboard is elsewhere in the window when the tab is in front.
void WireChatMemo(Tfrm_main* f, TMemo* memo) {
  memo->SetLiveText(true);
  memo->OnTyping = [f](QKeyEvent* k) { f->MemoTyping(k); };
  memo->OnMouseUp = [f](Qt::MouseButton, int, int) { f->ed_Sendmsg->setFocus(); };
  memo->OnMouseDown = [f](Qt::MouseButton b, int x, int y) { f->MemoMouseDown(b, x, y); };
  memo->OnKeyPress = [f](int& k) { f->MemoKeyPress(k); };
  memo->OnDblClick = [f] { f->MemoDblClick(); };
  memo->OnLinesTold = [f, memo](const QString& l) { f->ChatLinesTold(memo, l); };
}

}  // namespace

// ---------------------------------------------------------------- conversations

bool ValidChannel(int32_t Index) { return Index >= 0 && Index < static_cast<int32_t>(ChannelMemos.size()); }
bool ValidPM(int32_t Index) { return Index >= 0 && Index < static_cast<int32_t>(PMMemos.size()); }

void NewChatWindow(const std::string& Name, const std::string& Key, const std::string& Kind, int32_t Index) {
  auto w = std::make_unique<TChatWindow>();
  w->Name = rtl::LowerCase(Name);
  w->Index = Index;
  w->Key = Key;
  w->Kind = Kind;
  ChatWindows.push_back(std::move(w));
  ChatWindowAppended();
}

std::string ChannelCaption(int32_t Index) {
  if (!ValidChannel(Index)) return {};
  TTabSheet* s = SheetOf(ChannelMemos[static_cast<std::size_t>(Index)]);
  return s ? s->Caption() : std::string();
}

std::string PMCaption(int32_t Index) {
  if (!ValidPM(Index)) return {};
  TTabSheet* s = SheetOf(PMMemos[static_cast<std::size_t>(Index)]);
  return s ? s->Caption() : std::string();
}

void OpenChannelWindow(const std::string& ChannelName) {
  Tfrm_main* f = frm_main;
  auto* sheet = new TTabSheet(f->PageControl1, ChannelName);
  ++ChannelCount;
  auto* memo = new TMemo(sheet);
  memo->setObjectName(QString("Memo%1").arg(ChannelCount));
  const int height = f->MemoStatus->height();
  memo->setGeometry(0, 0, f->PageControl1->width() - formscale::X(f, 119), height);
  memo->SetChatColours();
  memo->setReadOnly(true);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->Lines.Clear();
  WireChatMemo(f, memo);
  memo->show();
  ChannelMemos.push_back(memo);
  const std::string line = TimeStamp() + "*J* Now talking in " + ChannelName;
  memo->Lines.Add(line);
  const std::string logFile = LogFileName(ChannelName);
  const uint64_t ownLogFrom = LogFileSize(logFile);
  WriteToLog(logFile, line);

  auto* lb = new TListBox(sheet);
  lb->setObjectName(QString("Listbox%1").arg(ChannelCount));
  lb->setGeometry(memo->width() + formscale::X(f, 5), 0, formscale::X(f, 121), height);
  lb->SetChatColours();
  lb->Clear();
  lb->SetSorted(false);
  // Members are found by the widest fold, then compared as the server compares names.
  lb->SetMemberKey(WidestFold);
  NameAfterSheet(lb, "Nick list of %1");
  lb->OnDblClick = [f, lb] { f->LbDblClick(lb); };
  lb->OnMouseDown = [f](Qt::MouseButton b, int x, int y) { f->ListboxMouseDown(b, x, y); };
  lb->show();
  ChannelListBoxes.push_back(lb);
  // Laid out from the page area, as on every resize: the nick list ends at the page's edge.
  f->LayoutConversation(sheet);

  NewChatWindow(ChannelName, "", "Channel", static_cast<int32_t>(ChannelMemos.size()) - 1);
  ChatWindows.back()->AskedOnOpen = true;
  ChatWindows.back()->OwnLogFile = logFile;
  ChatWindows.back()->OwnLogFrom = ownLogFrom;
  AskChannelBans(ChannelName);
  PlaceChannelTab();
}

void PlaceChannelTab() {
  TPageControl* pc = frm_main->PageControl1;
  const int n = pc->PageCount() - 1;
  if (n <= 1) return;
  int i = 1;
  while (i <= n) {
    const std::string& caption = pc->Pages(i)->Caption();
    if (caption.empty() || caption[0] != '#') break;
    ++i;
  }
  if (i >= n) return;  // the new tab already ends the run of channel tabs
  pc->Pages(n)->SetPageIndex(i);
  HighlightsAfterMove(n, i);
}

void OpenPMWindow(const std::string& Nick, const std::string& FirstText, const std::string& Address) {
  (void)Address;
  Tfrm_main* f = frm_main;
  auto* sheet = new TTabSheet(f->PageControl1, Nick);
  ++PMCount;
  auto* memo = new TMemo(sheet);
  memo->setObjectName(QString("Memo%1").arg(PMCount));
  memo->setGeometry(f->MemoStatus->geometry());
  memo->SetChatColours();
  memo->Lines.Clear();
  WireChatMemo(f, memo);
  memo->show();
  PMMemos.push_back(memo);
  memo->Lines.Add(TimeStamp() + "PM'ing with " + Nick);
  if (!FirstText.empty()) {
    LogSessionStart(Nick);
    const std::string line = TimeStamp() + "<" + Nick + "> " + FirstText;
    memo->Lines.Add(line);
    WriteToLog(LogFileName(Nick), line);
  }
  NewChatWindow(Nick, "", "PM", static_cast<int32_t>(PMMemos.size()) - 1);
}

void RenamePMWindow(const std::string& OldNick, const std::string& NewNick) {
  const int32_t nr = frm_main->GetWindowNr(OldNick);
  if (nr < 0 || ChatWindows[static_cast<std::size_t>(nr)]->Kind != "PM") return;
  TChatWindow& w = *ChatWindows[static_cast<std::size_t>(nr)];
  if (ValidPM(w.Index))
    if (TTabSheet* sheet = SheetOf(PMMemos[static_cast<std::size_t>(w.Index)])) sheet->SetCaption(NewNick);
  w.Name = rtl::LowerCase(NewNick);
  ChatWindowsChanged();
}

void CloseActiveWindow(const std::string& Channel, const std::string& PartReason) {
  Tfrm_main* f = frm_main;
  TPageControl* pc = f->PageControl1;
  std::string caption = Channel;
  if (caption.empty()) {
    if (!pc->ActivePage()) return;
    caption = pc->ActivePage()->Caption();
  }
  const std::string lower = rtl::LowerCase(caption);
  std::string kind;
  int32_t idx = f->GetWindowIndex(lower, "Channel");
  TTabSheet* sheet = nullptr;
  if (ValidChannel(idx)) {
    kind = "Channel";
    sheet = SheetOf(ChannelMemos[static_cast<std::size_t>(idx)]);
  } else {
    idx = f->GetWindowIndex(lower, "PM");
    if (!ValidPM(idx)) return;
    kind = "PM";
    sheet = SheetOf(PMMemos[static_cast<std::size_t>(idx)]);
  }
  // The marks follow their tabs before the tab goes, so the page that takes its place (and
  // becomes active) is known by its new number.
  const int page = sheet ? sheet->PageIndex() : -1;
  if (page >= 0) HighlightsAfterRemoval(page);
  if (kind == "Channel") {
    PartChannel(caption, PartReason);
    delete ChannelMemos[static_cast<std::size_t>(idx)];
    delete ChannelListBoxes[static_cast<std::size_t>(idx)];
    delete sheet;
    ChannelMemos.erase(ChannelMemos.begin() + idx);
    ChannelListBoxes.erase(ChannelListBoxes.begin() + idx);
    ChannelCount = static_cast<int32_t>(ChannelMemos.size());
    f->MemoStatus->Lines.Add(TimeStamp() + "*** You have left " + caption);
    f->MemoStatus->Lines.Add("-");
    if (pc->ActivePage() && pc->ActivePage() != f->TabStatus) f->TabStatus->SetHighlighted(true);
    const int next = idx + 1;
    pc->SetActivePageIndex(next < pc->PageCount() ? next : pc->PageCount() - 1);
  } else {
    delete PMMemos[static_cast<std::size_t>(idx)];
    delete sheet;
    PMMemos.erase(PMMemos.begin() + idx);
    PMCount = static_cast<int32_t>(PMMemos.size());
    const int next = static_cast<int>(ChannelMemos.size()) + idx + 1;
    pc->SetActivePageIndex(next < pc->PageCount() ? next : pc->PageCount() - 1);
  }
  // The record of this kind that names these controls; later ones of the kind move down.
  for (auto it = ChatWindows.begin(); it != ChatWindows.end(); ++it)
    if ((*it)->Kind == kind && (*it)->Index == idx) {
      ChatWindows.erase(it);
      break;
    }
  for (auto& w : ChatWindows)
    if (w->Kind == kind && w->Index > idx) --w->Index;
  ChatWindowsChanged();
}

std::vector<std::string> MemberEntries(const TListBox* List, const std::string& Nick) {
  std::vector<std::string> r = List->Members(Nick);
  std::erase_if(r, [&Nick](const std::string& e) { return !SameName(NickListBare(e), Nick); });
  return r;
}

void RemoveNickFromChannel(const std::string& Nick, const std::string& ChannelName) {
  const int32_t idx = frm_main->GetWindowIndex(rtl::LowerCase(ChannelName), "Channel");
  CurrentWindowIndex = idx;
  if (!ValidChannel(idx)) return;
  TListBox* lb = ChannelListBoxes[static_cast<std::size_t>(idx)];
  if (!lb->Sorted()) {
    // An unsorted list is rebuilt and sorted from then on.
    std::vector<std::string> kept;
    for (const auto& e : lb->Items())
      if (!SameName(NickListBare(e), Nick)) kept.push_back(e);
    lb->Clear();
    for (const auto& e : kept) lb->Add(e);
    lb->SetSorted(true);
    return;
  }
  // A sorted list stays sorted when entries go; only the entries of Nick are looked for.
  for (const std::string& e : MemberEntries(lb, Nick))
    if (const int at = lb->FindExact(e); at >= 0) lb->Delete(at);
}

void RenameNickInChannels(const std::string& OldNick, const std::string& NewNick) {
  if (OldNick == NewNick) return;
  Tfrm_main* f = frm_main;
  TPageControl* pc = f->PageControl1;
  for (int page = 1; page < pc->PageCount(); ++page) {
    const std::string& caption = pc->Pages(page)->Caption();
    if (caption.empty() || caption[0] != '#') break;
    const int32_t idx = f->GetWindowIndex(rtl::LowerCase(caption), "Channel");
    CurrentWindowIndex = idx;
    if (!ValidChannel(idx)) continue;
    TListBox* lb = ChannelListBoxes[static_cast<std::size_t>(idx)];
    // Each entry of the member keeps its marks and its place.
    for (const std::string& e : MemberEntries(lb, OldNick))
      if (const int at = lb->FindExact(e); at >= 0)
        lb->SetString(at, e.substr(0, e.size() - NickListBare(e).size()) + NewNick);
  }
}

// ---------------------------------------------------------------- send routines

tamble::TLineTold SaidWhenSent(TMemo* Memo, const std::string& LogFile, const std::string& Shown, bool MarkNotSent,
                               bool KeepScroll, std::function<void(bool Sent)> Then) {
  // The tab may be closed before the line's turn comes; the log goes on by its name.
  auto add = [memo = QPointer<TMemo>(Memo), LogFile, KeepScroll](const std::string& Line) {
    if (memo && KeepScroll) memo->AddKeepScroll(Line);
    else if (memo) memo->Lines.Add(Line);
    if (!LogFile.empty()) WriteToLog(LogFile, Line);
  };
  tamble::TLineTold told;
  told.Sent = [add, Shown, Then] {
    add(TimeStamp() + Shown);
    if (Then) Then(true);
  };
  told.NotSent = [add, Shown, Then, MarkNotSent] {
    if (MarkNotSent) add(TimeStamp() + NotSentMark + Shown);
    if (Then) Then(false);
  };
  return told;
}

namespace {

// Sends Text (the words of Shown unless a secret is kept off the tab) in Lane, and shows and
// logs Shown as it goes out. Text that does not fit one line goes out in parts, each shown and
// logged as its own line; a secret kept off the tab is shown once, whatever the number of
// parts. A line of the user's lane that never goes out is marked so; the client's own lines
// are not, their owner hears of them through Then (called for the last part).
void Say(TMemo* memo, const std::string& Target, const std::string& Nick, const std::string& Text,
         const std::string& Shown, tamble::TLane Lane = {}, const std::function<void(bool Sent)>& Then = {}) {
  Tfrm_main* f = frm_main;
  const std::string text = CleanOwnText(Text);
  const bool masked = Shown != Text;
  CurrentKey = ConversationKey(Target);
  const std::string file = LogFileName(Target);
  const std::vector<std::string> parts = OutgoingParts("PRIVMSG", Target, text, false, CurrentKey);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::function<void(bool)> then = i + 1 == parts.size() ? Then : nullptr;
    if (!masked || i == 0)
      Lane.Told = SaidWhenSent(memo, file, "<" + Nick + "> " + (masked ? CleanOwnText(Shown) : parts[i]),
                               !Lane.Automatic, false, then);
    else Lane.Told = {};
    f->irc->PrivateMessage(Target, WireText(parts[i], CurrentKey), Lane);
  }
  CurrentKey.clear();
}

}  // namespace

std::string ConversationKey(const std::string& Target) {
  const int32_t nr = frm_main->GetWindowNr(rtl::LowerCase(Target));
  return nr >= 0 ? ChatWindows[static_cast<std::size_t>(nr)]->Key : std::string();
}

std::vector<std::string> OutgoingParts(const std::string& Command, const std::string& Target, const std::string& Text,
                                       bool Action, const std::string& Key) {
  return TambleCommon::SplitText(Text, frm_main->irc->TextRoom(Command, Target, Action, !Key.empty()));
}

std::string WireText(const std::string& Text, const std::string& Key) {
  return Key.empty() ? Text : "+OK " + ircblowfish::FishEncrypt(Text, Key);
}

void SayToChannel(int32_t Index, const std::string& Target, const std::string& Nick, const std::string& Text) {
  TMemo* memo = ValidChannel(Index) ? ChannelMemos[static_cast<std::size_t>(Index)] : nullptr;
  if (!frm_main->MaySay(Target, memo)) return;
  Say(memo, Target, Nick, Text, Text);
}

void AnnounceToChannel(int32_t Index, const std::string& Target, const std::string& Nick, const std::string& Text,
                       const std::function<void(bool Sent)>& Then) {
  TMemo* memo = ValidChannel(Index) ? ChannelMemos[static_cast<std::size_t>(Index)] : nullptr;
  // A line the user did not type is not refused in the user's words: its owner hears of it.
  if (!frm_main->MaySayNow(Target)) {
    if (Then) Then(false);
    return;
  }
  Say(memo, Target, Nick, Text, Text, tamble::AutomaticLane(Target), Then);
}

std::size_t ChannelTextRoom(const std::string& Target) {
  return frm_main->irc->TextRoom("PRIVMSG", Target, false, !ConversationKey(Target).empty());
}

void SayToPM(int32_t Index, const std::string& Target, const std::string& Nick, const std::string& Text) {
  SayToPMShowing(Index, Target, Nick, Text, Text);
}

void SayToPMShowing(int32_t Index, const std::string& Target, const std::string& Nick, const std::string& Text,
                    const std::string& Shown) {
  TMemo* memo = ValidPM(Index) ? PMMemos[static_cast<std::size_t>(Index)] : nullptr;
  if (!frm_main->MaySay(Target, memo)) return;
  Say(memo, Target, Nick, Text, Shown);
}

void ActIn(TMemo* Memo, const std::string& Target, const std::string& Text, bool Log) {
  Tfrm_main* f = frm_main;
  const std::string text = CleanOwnText(Text);
  const std::string key = f->EncryptsActions() ? ConversationKey(Target) : std::string();
  const std::string file = LogFileName(Target);
  for (const std::string& part : OutgoingParts("PRIVMSG", Target, text, true, key)) {
    tamble::TLane lane;
    lane.Told = SaidWhenSent(Memo, Log ? file : std::string(), "*A* " + f->irc->IrcOptions.MyNick + " " + part, true);
    f->irc->Action(Target, WireText(part, key), lane);
  }
}

void SendAction(const std::string& Text) {
  Tfrm_main* f = frm_main;
  TTabSheet* active = f->PageControl1->ActivePage();
  if (!active) return;
  const std::string caption = active->Caption();
  CurrentWindowIndex = f->GetWindowIndex(rtl::LowerCase(caption), "Channel");
  if (!ValidChannel(CurrentWindowIndex)) return;
  TMemo* memo = ChannelMemos[static_cast<std::size_t>(CurrentWindowIndex)];
  if (!frm_main->MaySay(caption, memo)) return;
  ActIn(memo, caption, Text, true);
}

void AddLineKeepScroll(int32_t Index, const std::string& Line, const std::string& Kind) {
  if (Kind == "Channel") {
    if (ValidChannel(Index)) ChannelMemos[static_cast<std::size_t>(Index)]->AddKeepScroll(Line);
  } else if (Kind == "PM") {
    if (ValidPM(Index)) PMMemos[static_cast<std::size_t>(Index)]->AddKeepScroll(Line);
  }
}

}  // namespace uCommon
