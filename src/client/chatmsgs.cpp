/*
 * Runs the chat-message options window, which holds a list of links seen in messages, a log of
 * messages that mention the user, and a text search. ChatMsgsCheck is given each message and reads
 * the settings on every call. It passes mentions to the mention memo and links to AddURL, which
 * keeps FUrls aligned with the rows of the link list so that a row opens its own URL. A search
 * copies the text of a channel memo or of log files. SearchText then scans it with FindFolded in
 * chunks, adds the matching lines to the results memo and lets the event loop run about every
 * SearchSliceMs milliseconds.
 */
#include "client/chatmsgs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QVBoxLayout>
#include <chrono>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "client/main.h"
#include "platform/dialogs.h"
#include "platform/filebytes.h"
#include "platform/guard.h"
#include "platform/inifile.h"
#include "platform/rtl.h"
#include "widgets/formscale.h"
#include "widgets/guitext.h"
#include "widgets/keys.h"

namespace chatmsgs {

// Points at the live window from its constructor until its destructor.
Tfrm_Chatmsgs* frm_Chatmsgs = nullptr;

namespace {

// Parts of a message copied out by position are at most this long.
constexpr std::size_t kMaxLinkLength = 400;
// Bytes searched between two looks at the clock.
constexpr std::size_t kSearchChunk = 256 * 1024;

// The order of these entries is the combo box's item index, which the enum below names.
const char* const kLocations[] = {"Active Channel", "Other Channel", "Logfile"};
enum { locActiveChannel = 0, locOtherChannel = 1, locLogfile = 2 };

// Folds only A to Z to lower case; every other byte, including non-ASCII ones, maps to itself.
struct TLowerTable {
  unsigned char t[256];
  constexpr TLowerTable() : t() {
    for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
  }
};
constexpr TLowerTable kLower;

// lowNeedle must already be lower case. Text bytes are folded and needle bytes are not, so an
// upper-case needle byte never matches.
inline bool EqualFolded(const char* text, const char* lowNeedle, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (kLower.t[static_cast<unsigned char>(text[i])] != static_cast<unsigned char>(lowNeedle[i])) return false;
  return true;
}

bool Contains(const std::string& text, const std::string& part) {
  // An empty part counts as absent, so an unknown (empty) nick never matches every message.
  return !part.empty() && text.find(part) != std::string::npos;
}

// The files a "Logfile" search reads for the file the user named.
std::vector<std::string> LogFilesToSearch(const std::string& path) {
  // When the main window exists and the named file sits in the log folder (compared by canonical
  // paths), the conversation's related files are searched. Otherwise, or when that list comes back
  // empty, only the named path is searched.
  if (main_unit::frm_main) {
    const QFileInfo file(QString::fromLocal8Bit(path.c_str()));
    const QString logs = QDir(QString::fromLocal8Bit(uCommon::LogFolder().c_str())).canonicalPath();
    if (!logs.isEmpty() && file.absoluteDir().canonicalPath() == logs) {
      std::vector<std::string> files = uCommon::ConversationLogFiles(file.fileName().toLocal8Bit().toStdString());
      if (!files.empty()) return files;
    }
  }
  return {path};
}

void BlackPage(QWidget* w) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, Qt::black);
  p.setColor(QPalette::WindowText, Qt::white);
  w->setPalette(p);
  // Without auto-fill the palette's black window colour would not be painted behind the page.
  w->setAutoFillBackground(true);
}

}  // namespace

// ---------------------------------------------------------------- search primitive

std::size_t FindFolded(std::string_view text, std::string_view lowNeedle) {
  // Returns the offset of the first place where text equals lowNeedle with A to Z folded. It
  // returns npos when the needle is empty or longer than the text.
  const std::size_t m = lowNeedle.size(), n = text.size();
  if (m == 0 || n < m) return std::string_view::npos;
  const char* p = text.data();
  const char* nd = lowNeedle.data();
  const auto first = static_cast<unsigned char>(nd[0]);
  std::size_t i = 0;
#if defined(__SSE2__)
  // Candidates are the places where the needle's first and last bytes both match; a letter
  // matches in either case (setting bit 5 folds exactly the pair A/a onto a), other bytes
  // exactly. Only candidates are compared in full.
  const auto last = static_cast<unsigned char>(nd[m - 1]);
  auto isLower = [](unsigned char c) { return c >= 'a' && c <= 'z'; };
  const __m128i vFirst = _mm_set1_epi8(static_cast<char>(first));
  const __m128i vLast = _mm_set1_epi8(static_cast<char>(last));
  const __m128i foldFirst = _mm_set1_epi8(static_cast<char>(isLower(first) ? 0x20 : 0));
  const __m128i foldLast = _mm_set1_epi8(static_cast<char>(isLower(last) ? 0x20 : 0));
  // Both 16-byte loads, at i and at i + m - 1, must stay inside the text. With n 40 and m 5 the
  // loop runs for i 0 and 16 and stops at 32, since 32 + 4 + 16 exceeds 40; the byte loop below
  // then takes over from 32.
  for (; i + m - 1 + 16 <= n; i += 16) {
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), foldFirst);
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + m - 1)), foldLast);
    const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(a, vFirst), _mm_cmpeq_epi8(b, vLast));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(both));
    // Bits are taken lowest first, so candidates are checked in text order and the earliest match
    // is returned.
    while (mask != 0) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      // With one or two bytes, the first and last comparisons already cover the whole needle;
      // otherwise only the inner bytes remain to compare.
      if (m <= 2 || EqualFolded(p + i + bit + 1, nd + 1, m - 2)) return i + bit;
      mask &= mask - 1;
    }
  }
#endif
  // Finishes the tail left by the vector loop, or does the whole search where SSE2 is not
  // available.
  for (; i + m <= n; ++i)
    if (kLower.t[static_cast<unsigned char>(p[i])] == first && EqualFolded(p + i + 1, nd + 1, m - 1)) return i;
  return std::string_view::npos;
}

// ---------------------------------------------------------------- links

QUrl LinkUrl(const std::string& Link) {
  std::string s = Link;
  if (rtl::LowerCase(std::string_view(s).substr(0, 4)) == "www.") s.insert(0, "http://");
  const QUrl url(guitext::ToQ(s), QUrl::StrictMode);
  // Anything that fails strict parsing, has no scheme, uses a scheme other than http, https or
  // ftp, or has no host yields an empty URL.
  if (!url.isValid() || url.isRelative()) return {};
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ftp")) return {};
  if (url.host().isEmpty()) return {};
  return url;
}

bool OpenLink(const std::string& Link) {
  const QUrl url = LinkUrl(Link);
  // A rejected link is never handed to the desktop.
  if (url.isEmpty()) return false;
  return QDesktopServices::openUrl(url);
}

// ---------------------------------------------------------------- the window

Tfrm_Chatmsgs::Tfrm_Chatmsgs(QWidget* parent) : QWidget(parent) {
  frm_Chatmsgs = this;
  BuildForm();
  // Runs after BuildForm because FormCreate needs the pages; it selects the URL page.
  guard::Run([this] { FormCreate(); });
}

Tfrm_Chatmsgs::~Tfrm_Chatmsgs() {
  if (frm_Chatmsgs == this) frm_Chatmsgs = nullptr;
}

void Tfrm_Chatmsgs::BuildForm() {
  setObjectName("frm_Chatmsgs");
  setWindowTitle("Chat msg options");
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  formscale::SetClientSize(this, 480, 330);

  PageControl1 = new TPageControl(this);
  PageControl1->setObjectName("PageControl1");
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(PageControl1);
  PageControl1->tabBar()->setAccessibleName("Chat msg pages");
  CancelOnEscape(this, [this] { close(); });

  TabURLs = new TTabSheet(PageControl1, "URL's");
  TabURLs->setObjectName("TabURLs");
  TabMention = new TTabSheet(PageControl1, "User Mention");
  TabMention->setObjectName("TabMention");
  TabSearch = new TTabSheet(PageControl1, "Search");
  TabSearch->setObjectName("TabSearch");
  for (QWidget* page :
       {static_cast<QWidget*>(TabURLs), static_cast<QWidget*>(TabMention), static_cast<QWidget*>(TabSearch)})
    BlackPage(page);

  lv_urltrack = new TListView(TabURLs);
  lv_urltrack->setObjectName("lv_urltrack");
  lv_urltrack->setColumnCount(2);
  lv_urltrack->setHeaderHidden(true);
  lv_urltrack->SetBounds(4, 4, 456, 236);
  // The row index reported on open is looked up in FUrls, not in the list's text.
  lv_urltrack->OnOpenItem = [this](int row) { lv_urltrackOpenItem(row); };
  btn_clearurls = new TButton("Clear", TabURLs);
  btn_clearurls->setObjectName("btn_clearurls");
  btn_clearurls->SetBounds(4, 246, 75, 25);
  btn_clearurls->OnClick = [this] { btn_clearurlsClick(); };

  memoMention = new TMemo(TabMention);
  memoMention->setObjectName("memoMention");
  memoMention->SetBounds(4, 4, 456, 236);
  memoMention->setReadOnly(true);
  memoMention->SetChatColours();
  memoMention->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  btn_clearmention = new TButton("Clear", TabMention);
  btn_clearmention->setObjectName("btn_clearmention");
  btn_clearmention->setToolTip("Clear the screen");
  btn_clearmention->SetBounds(4, 246, 75, 25);
  btn_clearmention->OnClick = [this] { btn_clearmentionClick(); };

  lbl_searchfield = new TLabel("Search:", TabSearch);
  lbl_searchfield->setObjectName("lbl_searchfield");
  lbl_searchfield->SetBounds(8, 10, 84, 17);
  ed_searchfield = new TEdit(TabSearch);
  ed_searchfield->setObjectName("ed_searchfield");
  lbl_searchfield->setBuddy(ed_searchfield);
  ed_searchfield->SetBounds(94, 8, 280, 21);
  ed_searchfield->OnKeyPress = [this](int& Key) { ed_searchfieldKeyPress(Key); };
  btn_filesearch = new TButton("Search", TabSearch);
  btn_filesearch->setObjectName("btn_filesearch");
  btn_filesearch->SetBounds(384, 6, 75, 25);
  btn_filesearch->OnClick = [this] { btn_filesearchClick(); };

  lbl_SearchLocation = new TLabel("Search Location:", TabSearch);
  lbl_SearchLocation->setObjectName("lbl_SearchLocation");
  lbl_SearchLocation->SetBounds(8, 40, 100, 17);
  cb_SearchLocation = new TComboBox(TabSearch);
  cb_SearchLocation->setObjectName("cb_SearchLocation");
  lbl_SearchLocation->setBuddy(cb_SearchLocation);
  cb_SearchLocation->SetBounds(110, 38, 150, 21);
  for (const char* l : kLocations) cb_SearchLocation->AddItem(l);
  // The log-location controls below start hidden to match this first entry;
  // cb_SearchLocationChange shows them for the other two.
  cb_SearchLocation->SetItemIndex(locActiveChannel);
  cb_SearchLocation->OnChange = [this] { cb_SearchLocationChange(); };

  lbl_LogFileLocation = new TLabel("Logfile location:", TabSearch);
  lbl_LogFileLocation->setObjectName("lbl_LogFileLocation");
  lbl_LogFileLocation->SetBounds(8, 70, 84, 17);
  lbl_LogFileLocation->hide();
  ed_LogFileLocation = new TEdit(TabSearch);
  ed_LogFileLocation->setObjectName("ed_LogFileLocation");
  lbl_LogFileLocation->setBuddy(ed_LogFileLocation);
  ed_LogFileLocation->SetBounds(94, 68, 327, 21);
  ed_LogFileLocation->hide();
  btn_Openfile = new TButton("...", TabSearch);
  btn_Openfile->setObjectName("btn_Openfile");
  btn_Openfile->SetBounds(425, 66, 34, 25);
  btn_Openfile->hide();
  btn_Openfile->OnClick = [this] { btn_OpenfileClick(); };

  memo_SearchResults = new TMemo(TabSearch);
  memo_SearchResults->setObjectName("memo_SearchResults");
  memo_SearchResults->setAccessibleName("Search results");
  memo_SearchResults->SetBounds(8, 98, 451, 176);
  memo_SearchResults->setReadOnly(true);
  memo_SearchResults->SetChatColours();
  memo_SearchResults->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void Tfrm_Chatmsgs::FormCreate() { PageControl1->SetActivePage(TabURLs); }

void Tfrm_Chatmsgs::ShowForm() { ShowCentred(this); }

// ---------------------------------------------------------------- mentions and links

void Tfrm_Chatmsgs::ChatMsgsCheck(const std::string& Channel, const std::string& Msg, const std::string& Nick) {
  // Settings are read for each message, so a change takes effect from the next message on.
  const inifile::TIniFile ini = main_unit::SettingsFile();
  const std::string nickname = ini.ReadString("settings", "nickname", "quiboirc");
  const bool mentionAway = ini.ReadBool("settings", "MentionAway", false);
  const bool mentionPresent = ini.ReadBool("settings", "MentionPresent", false);
  const bool urlFtp = ini.ReadBool("settings", "URLFTP", false);
  const bool urlHttp = ini.ReadBool("settings", "URLHTTP", false);
  const bool urlWww = ini.ReadBool("settings", "URLWWW", false);
  const bool away = main_unit::AwayActive;
  // Mentions are logged only under the switch for the current state, away or present.
  const bool mentions = (away && mentionAway) || (!away && mentionPresent);
  const bool links = urlFtp || urlHttp || urlWww;
  if (!mentions && !links) return;

  // Both scans work on the lowercased message, so prefixes and nicks match in any case, by
  // substring.
  const std::string lowMsg = rtl::LowerCase(Msg);
  if (mentions) {
    const main_unit::Tfrm_main* f = main_unit::frm_main;
    // Without a main window or a connection the current nick is empty, and Contains then never
    // matches it.
    const std::string myNick = f && f->irc ? rtl::LowerCase(f->irc->IrcOptions.MyNick) : std::string();
    // The configured nick counts too, so a mention is caught while the away nick is in use.
    if (Contains(lowMsg, myNick) || Contains(lowMsg, rtl::LowerCase(nickname)))
      memoMention->Lines.Add(uCommon::TimeStamp() + Nick + " mentioned your name in " + Channel + ": " + Msg);
  }
  if (!links) return;
  // Every switch turns on all the scans. A link runs to the next blank, or is at most 400
  // characters at the end of the message; it is listed as the sender wrote it.
  for (const char* prefix : {"ftp://", "http://", "https://", "www."}) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t at = lowMsg.find(prefix, from);
      if (at == std::string::npos) break;
      const std::size_t blank = lowMsg.find(' ', at);
      std::size_t len;
      if (blank != std::string::npos) {
        len = blank - at;
        from = blank + 1;
      } else {
        len = std::min(kMaxLinkLength, lowMsg.size() - at);
        from = at + len;
      }
      // The bytes are copied from the message at the first place where the same lowercase text
      // occurs. Repeats of a link that differ only in case are therefore taken in the spelling of
      // their first appearance.
      const std::size_t first = lowMsg.find(std::string_view(lowMsg).substr(at, len));
      AddURL(Msg.substr(first, len));
    }
  }
}

void Tfrm_Chatmsgs::AddURL(const std::string& Url) {
  // Exact-byte duplicates are dropped, but a link that differs in case becomes a new row.
  if (!FUrlSet.insert(Url).second) return;
  lv_urltrack->AddRow({Url, Url});
  // FUrls grows together with the list, so row i of the list is FUrls[i].
  FUrls.push_back(Url);
}

void Tfrm_Chatmsgs::btn_clearurlsClick() {
  // All three are cleared together to keep the rows and FUrls aligned.
  lv_urltrack->Clear();
  FUrls.clear();
  FUrlSet.clear();
}

void Tfrm_Chatmsgs::btn_clearmentionClick() { memoMention->Lines.Clear(); }

void Tfrm_Chatmsgs::lv_urltrackOpenItem(int Row) {
  // Out-of-range rows are ignored, and OpenLink opens only links that LinkUrl accepts.
  if (Row < 0 || Row >= static_cast<int>(FUrls.size())) return;
  OpenLink(FUrls[static_cast<std::size_t>(Row)]);
}

// ---------------------------------------------------------------- search

void Tfrm_Chatmsgs::cb_SearchLocationChange() {
  switch (cb_SearchLocation->ItemIndex()) {
    case locOtherChannel:
      lbl_LogFileLocation->setText("Channelname:");
      lbl_LogFileLocation->show();
      // The edit is wider here because the "..." button is hidden; formscale::X scales the design
      // width to the form.
      ed_LogFileLocation->resize(formscale::X(this, 361), ed_LogFileLocation->height());
      ed_LogFileLocation->show();
      btn_Openfile->hide();
      break;
    case locLogfile:
      lbl_LogFileLocation->setText("Logfile location:");
      lbl_LogFileLocation->show();
      ed_LogFileLocation->resize(formscale::X(this, 327), ed_LogFileLocation->height());
      ed_LogFileLocation->show();
      btn_Openfile->show();
      break;
    default:
      lbl_LogFileLocation->hide();
      ed_LogFileLocation->hide();
      btn_Openfile->hide();
      break;
  }
}

void Tfrm_Chatmsgs::btn_OpenfileClick() {
  std::string name;
  // The dialog starts in the log folder only when the main window exists. The edit changes only
  // when a name was chosen.
  if (dialogs::PromptForFileName(name, "Text Documents (*.txt)|*.txt|Logfiles (*.log)|*.log",
                                 main_unit::frm_main ? uCommon::LogFolder() : std::string(), "Open log file"))
    ed_LogFileLocation->SetText(name);
}

void Tfrm_Chatmsgs::btn_filesearchClick() {
  memo_SearchResults->Lines.Clear();
  const std::string needle = rtl::LowerCase(ed_searchfield->Text());
  // One search at a time: the button stays off until this one has finished.
  btn_filesearch->setEnabled(false);
  // Re-enables the button on every way out of this function, including the early return. The
  // QPointer leaves it alone if the button has been destroyed.
  struct TReenable {
    QPointer<TButton> b;
    ~TReenable() {
      if (b) b->setEnabled(true);
    }
  } reenable{btn_filesearch};

  // The lines are copied before the search starts: the tab may close or grow while the
  // window handles its events between slices of the search.
  std::string text;
  const int location = cb_SearchLocation->ItemIndex();
  if (location == locLogfile) {
    // A conversation's log in the log folder is read with the files of the same conversation
    // and month written under other letter cases, in the order they were written.
    for (const std::string& path : LogFilesToSearch(ed_LogFileLocation->Text())) {
      std::string bytes;
      filebytes::ReadFileBytes(path, bytes);
      if (text.empty()) text = std::move(bytes);
      else text += bytes;
      // A line break is added after a file that does not end in one, so its last line does not run
      // into the next file's first.
      if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += '\n';
    }
  } else {
    main_unit::Tfrm_main* f = main_unit::frm_main;
    std::string shown;
    if (location == locOtherChannel) shown = ed_LogFileLocation->Text();
    else if (f) shown = f->PageControl1->ActiveCaption();
    // The window is looked up by its lowercased caption. The index is also stored in
    // main_unit::CurrentWindowIndex, as -1 when no window is found.
    const int32_t idx = f ? f->GetWindowIndex(rtl::LowerCase(shown), "Channel") : -1;
    main_unit::CurrentWindowIndex = idx;
    if (idx < 0 || idx >= static_cast<int32_t>(main_unit::ChannelMemos.size())) {
      memo_SearchResults->Lines.Add("No channel window for " + shown);
      return;
    }
    text = main_unit::ChannelMemos[static_cast<std::size_t>(idx)]->Lines.Text();
  }
  SearchText(text, needle);
}

void Tfrm_Chatmsgs::ed_searchfieldKeyPress(int& Key) {
  // 13 is Enter; setting Key to 0 keeps the edit from handling it further.
  if (Key != 13) return;
  Key = 0;
  // As the Search button: not while a search runs.
  if (btn_filesearch->isEnabled()) btn_filesearchClick();
}

void Tfrm_Chatmsgs::SearchText(const std::string& text, const std::string& needle) {
  // A line never holds a line break, so a search text with one matches nothing; nor does an
  // empty one.
  if (needle.empty() || needle.find_first_of("\r\n") != std::string::npos) return;
  using Clock = std::chrono::steady_clock;
  // Checked after each pass of the event loop: if the window was destroyed in the meantime, the
  // search stops at once.
  QPointer<Tfrm_Chatmsgs> self(this);
  // These views point into text, which the caller keeps alive for the whole search. flush copies
  // them into the memo and empties the list.
  std::vector<std::string_view> found;
  auto flush = [&] {
    if (found.empty()) return;
    TMemoLines& out = memo_SearchResults->Lines;
    out.BeginUpdate();
    for (const auto& l : found) out.Add(std::string(l));
    out.EndUpdate();
    found.clear();
  };
  const std::size_t n = text.size(), m = needle.size();
  const char* p = text.data();
  auto sliceStart = Clock::now();
  unsigned steps = 0;
  std::size_t pos = 0;
  while (pos < n) {
    // Look for a match that starts in [pos, end).
    const std::size_t end = std::min(n, pos + kSearchChunk);
    // The window reaches m - 1 bytes past the chunk, so a match that starts just before end is
    // still whole. With m 5, a chunk ending at 262144 is searched up to 262148.
    const std::size_t windowEnd = std::min(n, end + m - 1);
    const std::size_t hit = FindFolded(std::string_view(p + pos, windowEnd - pos), needle);
    if (hit == std::string_view::npos) {
      pos = end;
    } else {
      const std::size_t at = pos + hit;
      // The line runs back to just after the previous CR or LF. It runs forward to the first CR or
      // LF after the match; the CR search is bounded by the LF, so it never passes it.
      std::size_t start = at;
      while (start > 0 && p[start - 1] != '\n' && p[start - 1] != '\r') --start;
      const void* lf = std::memchr(p + at, '\n', n - at);
      const void* cr = std::memchr(p + at, '\r', lf ? static_cast<const char*>(lf) - (p + at) : n - at);
      const char* stop = cr ? static_cast<const char*>(cr) : lf ? static_cast<const char*>(lf) : p + n;
      found.emplace_back(p + start, static_cast<std::size_t>(stop - (p + start)));
      // Going on from the line's end reports each line once, however many matches it holds.
      pos = static_cast<std::size_t>(stop - p);
    }
    // The clock is read only every 16 steps, where a step is one chunk or one matching line. Once
    // SearchSliceMs milliseconds have passed, the lines found so far are shown and pending events
    // run.
    if (++steps % 16 == 0 && Clock::now() - sliceStart >= std::chrono::milliseconds(SearchSliceMs)) {
      flush();
      QCoreApplication::processEvents();
      if (!self) return;
      sliceStart = Clock::now();
    }
  }
  // Shows the lines found in the last slice.
  flush();
}

}  // namespace chatmsgs
