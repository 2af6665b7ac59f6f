/*
 * Runs the feed window. Each feed's controls sit in parallel global arrays, the toolbar starts and
 * stops feeds in ActiveFeeds, and TimerRSS or a start action calls GetXML. GetXML runs one
 * download per feed on a worker thread and posts DownloadDone back to the GUI thread. DownloadDone
 * joins the worker and hands the rows to ListItems, which compares them with the feed's LastSeen
 * key. New items go to NotifyNewRSSItem, which adds local lines or hands lines to the sink and
 * lets AnnouncementDone advance LastSeen once they went out. Downloads and announcements know
 * their feed by its list view, so index shifts from deletions are resolved when results arrive.
 */
#include "rss/rssfeed.h"

#include <QApplication>
#include <QDesktopServices>
#include <QStyle>
#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/inifile.h"
#include "platform/utf8.h"
#include "rss/feedtabs.h"
#include "widgets/formscale.h"
#include "widgets/guitext.h"
#include "widgets/keys.h"

namespace rssfeed {

std::vector<TEdit*> LinkEdits;
std::vector<TEdit*> TitleEdits;
std::vector<TComboBox*> CheckCombos;
std::vector<TListView*> FeedViews;
int32_t FeedCount = 0;
TStartedFeeds ActiveFeeds;
// Kept the same length as FeedViews by every routine that adds or removes a tab.
std::vector<std::string> LastSeen;

Tfrm_rssfeed* frm_rssfeed = nullptr;

std::function<bool(const QUrl&)> Tfrm_rssfeed::UrlOpener = [](const QUrl& u) { return QDesktopServices::openUrl(u); };

namespace {

TFeedSink* GSink = nullptr;

// A feed index is usable only when both the views and the last-seen keys reach it.
bool ValidIndex(int32_t k) {
  return k >= 0 && static_cast<std::size_t>(k) < FeedViews.size() && static_cast<std::size_t>(k) < LastSeen.size();
}

}  // namespace

TFeedSink* FeedSink() { return GSink; }
void SetFeedSink(TFeedSink* Sink) { GSink = Sink; }

// ---------------------------------------------------------------- started feeds

bool TStartedFeeds::Contains(int32_t k) const { return std::find(FItems.begin(), FItems.end(), k) != FItems.end(); }

void TStartedFeeds::Add(int32_t k) {
  if (!Contains(k)) FItems.push_back(k);
}

void TStartedFeeds::Remove(int32_t k) { FItems.erase(std::remove(FItems.begin(), FItems.end(), k), FItems.end()); }

// Example: with started feeds {3, 1, 5}, deleting feed 3 drops it and turns 5 into 4, giving {1,
// 4}.
void TStartedFeeds::FeedDeleted(int32_t k) {
  Remove(k);
  for (int32_t& i : FItems)
    if (i > k) --i;
}

// ---------------------------------------------------------------- text

std::string CleanFeedText(const std::string& Text) {
  // Example: a, CR, LF, b gives "a b"; a trailing NUL gives one trailing blank; all other bytes
  // are copied unchanged.
  std::string r;
  r.reserve(Text.size());
  bool inRun = false;
  for (const char c : Text) {
    if (c == '\r' || c == '\n' || c == '\0') {
      if (!inRun) r += ' ';
      inRun = true;
      continue;
    }
    inRun = false;
    r += c;
  }
  return r;
}

std::string AnnouncementText(const std::string& Caption, const std::string& Title, const std::string& Link,
                             std::size_t Room) {
  const std::string head = "\x02" + Caption + "\x02: ", tail = " - " + Link;
  if (head.size() + Title.size() + tail.size() <= Room) return head + Title + tail;
  static constexpr std::string_view kCut = "...";
  // The longest start of Text of at most Bytes bytes that ends between two characters.
  auto start = [](const std::string& Text, std::size_t Bytes) {
    // When the boundary found lies past Bytes, nothing is kept, so the start never exceeds Bytes.
    const std::size_t n = utf8::CharBoundary(Text, Bytes);
    return Text.substr(0, n <= Bytes ? n : 0);
  };
  const std::size_t fixed = head.size() + tail.size() + kCut.size();
  // In the example with Room 23, fixed is 22, so the title keeps 1 byte and the result is head, H,
  // "..." and tail: 23 bytes.
  if (fixed <= Room) return head + start(Title, Room - fixed) + std::string(kCut) + tail;
  // The caption and the link alone fill the line: the whole text is cut.
  return start(head + Title + tail, Room > kCut.size() ? Room - kCut.size() : 0) + std::string(kCut);
}

QUrl FeedLinkUrl(const std::string& Link) {
  // StrictMode makes QUrl refuse malformed input instead of correcting it.
  const QUrl url(guitext::ToQ(Link), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return {};
  // The scheme is compared in lower case, so HTTPS passes too; every other scheme is refused.
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return {};
  if (url.host().isEmpty()) return {};
  return url;
}

// ---------------------------------------------------------------- downloads

struct Tfrm_rssfeed::TDownload {
  uint64_t Id = 0;
  // Being a QPointer, it turns null once the list view is destroyed with its tab.
  QPointer<TListView> View;  // the feed, whatever its index becomes
  // HttpGet watches this flag, so deleting the feed or closing the window can end the transfer
  // early.
  std::atomic<bool> Abort{false};
  std::thread Worker;
  // Written by the worker before it reports, read on the GUI thread after the join.
  bool Ok = false;
  std::string Error;
  std::vector<feeddoc::TFeedRow> Rows;
};

// ---------------------------------------------------------------- the window

Tfrm_rssfeed::Tfrm_rssfeed(QWidget* parent) : QWidget(parent) {
  // Set before BuildForm and FormCreate, because AddRSSFeedTab reaches the window through
  // frm_rssfeed.
  frm_rssfeed = this;
  feedhttp::GlobalInit();
  BuildForm();
  guard::Run([this] { FormCreate(); });
}

Tfrm_rssfeed::~Tfrm_rssfeed() {
  // Every worker is told to stop before any is joined, so their waits overlap. The TDownload each
  // worker points at stays alive until its join.
  for (auto& d : FDownloads) d->Abort = true;
  for (auto& d : FDownloads)
    if (d->Worker.joinable()) d->Worker.join();
  // GetXML pushes the wait cursor once, when the first download starts, so one restore balances
  // it.
  if (!FDownloads.empty()) QApplication::restoreOverrideCursor();
  FDownloads.clear();
  // The controls die with the window.
  LinkEdits.clear();
  TitleEdits.clear();
  CheckCombos.clear();
  FeedViews.clear();
  FeedCount = 0;
  ActiveFeeds.Clear();
  LastSeen.clear();
  if (frm_rssfeed == this) frm_rssfeed = nullptr;
}

void Tfrm_rssfeed::BuildForm() {
  setObjectName("frm_rssfeed");
  setWindowTitle("RSS Feed");
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  formscale::SetFixedClientSize(this, 432, 404);

  ToolBar1 = new TToolBar(this);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->SetBounds(0, 0, 432, 44);
  auto addButton = [this](const char* name, const char* caption, const char* hint, QStyle::StandardPixmap icon) {
    QToolButton* b = ToolBar1->AddButton(name, caption ? caption : hint, hint);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setIcon(style()->standardIcon(icon));
    const int image = formscale::Y(this, 30);
    b->setIconSize(QSize(image, image));
    b->setFixedSize(formscale::X(this, 41), formscale::Y(this, 36));
    return b;
  };
  tbtn_addfeed = addButton("tbtn_addfeed", "Add Feed", "Add new feed", QStyle::SP_FileDialogNewFolder);
  tbtn_deletefeed = addButton("tbtn_deletefeed", nullptr, "Remove feed", QStyle::SP_TrashIcon);
  tbtn_savefeeds = addButton("tbtn_savefeeds", nullptr, "Save all feeds", QStyle::SP_DialogSaveButton);
  ToolBar1->AddSeparator();
  tbtn_startactive = addButton("tbtn_startactive", nullptr, "Start the active RSS feed", QStyle::SP_MediaPlay);
  tbtn_startfeeds = addButton("tbtn_startfeeds", "Start all feeds", "Start all feeds", QStyle::SP_MediaSeekForward);
  connect(tbtn_addfeed, &QToolButton::clicked, this, [this] { guard::Run([this] { tbtn_addfeedClick(); }); });
  connect(tbtn_deletefeed, &QToolButton::clicked, this, [this] { guard::Run([this] { tbtn_deletefeedClick(); }); });
  connect(tbtn_savefeeds, &QToolButton::clicked, this, [this] { guard::Run([this] { tbtn_savefeedsClick(); }); });
  connect(tbtn_startactive, &QToolButton::clicked, this, [this] { guard::Run([this] { tbtn_startactiveClick(); }); });
  connect(tbtn_startfeeds, &QToolButton::clicked, this, [this] { guard::Run([this] { tbtn_startfeedsClick(); }); });

  PageControl1 = new TPageControl(this);
  PageControl1->setObjectName("PageControl1");
  // The pages reach the window's bottom edge.
  PageControl1->SetBounds(0, 49, 432, 355);
  PageControl1->tabBar()->setAccessibleName("Feeds");
  CancelOnEscape(this, [this] { close(); });

  // 300,000 ms is five minutes between polls.
  TimerRSS = new TTimer(this, 300000, false);
  TimerRSS->setObjectName("TimerRSS");
  TimerRSS->SetOnTimer([this] { TimerRSSTimer(); });
}

void Tfrm_rssfeed::FormCreate() {
  inifile::TIniFile ini = FeedListFile();
  LastSeen.clear();
  // Keys run 0, 1, 2 and on. The first missing or empty link ends the list, so every feed after a
  // gap is not loaded.
  for (int i = 0;; ++i) {
    const std::string key = std::to_string(i);
    const std::string link = ini.ReadString("links", key, "");
    if (link.empty()) break;
    const std::string title = ini.ReadString("titles", key, "");
    const std::string check = ini.ReadString("checks", key, "");
    uCommon::AddRSSFeedTab();
    const std::size_t k = FeedViews.size() - 1;
    LinkEdits[k]->SetText(link);
    TitleEdits[k]->SetText(title);
    // The saved text of the field choice is matched back to an item. A text the combo lacks gives
    // findText's -1.
    CheckCombos[k]->SetItemIndex(CheckCombos[k]->findText(guitext::ToQ(check)));
    PageControl1->Pages(static_cast<int>(k))->SetCaption(title);
    // One empty last-seen key per tab, so a feed's first download after it starts only records its
    // newest item.
    LastSeen.emplace_back();
  }
  // The window always has at least one tab, empty when the file lists no feed.
  if (FeedCount == 0) {
    uCommon::AddRSSFeedTab();
    LastSeen.emplace_back();
  }
}

void Tfrm_rssfeed::ShowForm() { ShowCentred(this); }

int32_t Tfrm_rssfeed::IndexOfView(const TListView* View) const {
  // A null view, or a view no longer listed, gives -1, which callers treat as a deleted feed.
  if (!View) return -1;
  for (std::size_t i = 0; i < FeedViews.size(); ++i)
    if (FeedViews[i] == View) return static_cast<int32_t>(i);
  return -1;
}

bool Tfrm_rssfeed::Downloading(const TListView* View) const {
  // A download of a deleted feed has a null View and never matches a live view.
  return std::any_of(FDownloads.begin(), FDownloads.end(), [View](const auto& d) { return d->View == View; });
}

// ---------------------------------------------------------------- toolbar

void Tfrm_rssfeed::tbtn_addfeedClick() {
  uCommon::AddRSSFeedTab();
  // Resizing appends one empty key for the new tab.
  LastSeen.resize(FeedViews.size());
  PageControl1->SetActivePageIndex(PageControl1->PageCount() - 1);
}

void Tfrm_rssfeed::tbtn_deletefeedClick() {
  // k is read before DeleteRSSFeedTab removes that same active page, so LastSeen and ActiveFeeds
  // drop the same index.
  const int k = PageControl1->ActivePageIndex();
  if (!ValidIndex(k)) return;
  uCommon::DeleteRSSFeedTab();
  LastSeen.erase(LastSeen.begin() + k);
  ActiveFeeds.FeedDeleted(k);
  if (ActiveFeeds.Empty()) TimerRSS->SetEnabled(false);
  // A running download of the deleted feed has nothing left to fill.
  for (auto& d : FDownloads)
    if (!d->View) d->Abort = true;
  // Selects the page that took the deleted one's place, or the new last page when the last one
  // went.
  if (PageControl1->PageCount() > 0) PageControl1->SetActivePageIndex(std::min(k, PageControl1->PageCount() - 1));
}

void Tfrm_rssfeed::tbtn_savefeedsClick() {
  if (FeedCount == 0) return;
  for (int32_t i = 0; i < FeedCount; ++i) {
    // Both texts are checked before anything is erased, so a refused save leaves the file as it
    // was.
    if (LinkEdits[static_cast<std::size_t>(i)]->Text().empty() ||
        TitleEdits[static_cast<std::size_t>(i)]->Text().empty()) {
      dialogs::ShowMessage(kFillInBoth);
      return;
    }
  }
  inifile::TIniFile ini = FeedListFile();
  // Erasing first removes keys left from a longer saved list, so FormCreate reads back exactly
  // these feeds.
  ini.EraseSection("links");
  ini.EraseSection("titles");
  ini.EraseSection("checks");
  for (int32_t i = 0; i < FeedCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const std::string key = std::to_string(i);
    ini.WriteString("links", key, LinkEdits[k]->Text());
    ini.WriteString("titles", key, TitleEdits[k]->Text());
    ini.WriteString("checks", key, CheckCombos[k]->Text());
    PageControl1->Pages(i)->SetCaption(TitleEdits[k]->Text());
  }
}

void Tfrm_rssfeed::tbtn_startactiveClick() {
  const int k = PageControl1->ActivePageIndex();
  if (!ValidIndex(k)) return;
  const auto at = static_cast<std::size_t>(k);
  // The button toggles. A started feed is stopped, its list emptied and its key cleared, so a
  // restart records its newest item instead of announcing it.
  if (ActiveFeeds.Contains(k)) {
    FeedViews[at]->Clear();
    LastSeen[at].clear();
    ActiveFeeds.Remove(k);
    if (ActiveFeeds.Empty()) TimerRSS->SetEnabled(false);
    return;
  }
  TimerRSS->SetEnabled(true);
  ActiveFeeds.Add(k);
  // The first download starts at once; later ones come from the timer.
  GetXML(LinkEdits[at]->Text(), k);
}

void Tfrm_rssfeed::tbtn_startfeedsClick() {
  // An enabled timer means feeds are started. The click then stops all of them and forgets every
  // key and the pending start-all report.
  if (TimerRSS->Enabled()) {
    TimerRSS->SetEnabled(false);
    for (std::size_t i = 0; i < FeedViews.size(); ++i) FeedViews[i]->Clear();
    for (std::string& s : LastSeen) s.clear();
    ActiveFeeds.Clear();
    FStartAllWaiting.clear();
    return;
  }
  FStartAllWaiting.clear();
  // Ids only grow, so each download made during StartAllFeeds has an id of at least firstId. Feeds
  // still downloading are skipped there and are not waited for.
  const uint64_t firstId = FNextId;
  StartAllFeeds();
  for (const auto& d : FDownloads)
    if (d->Id >= firstId) FStartAllWaiting.push_back(d->Id);
  // Id 0 never names a download, because ids start at 1, so it means "report now".
  if (FStartAllWaiting.empty()) StartAllDone(0);
}

void Tfrm_rssfeed::StartAllDone(uint64_t Id) {
  if (Id != 0) {
    const auto it = std::find(FStartAllWaiting.begin(), FStartAllWaiting.end(), Id);
    if (it == FStartAllWaiting.end()) return;
    FStartAllWaiting.erase(it);
    if (!FStartAllWaiting.empty()) return;
  }
  TFeedSink* sink = FeedSink();
  if (!sink) return;
  // A copy: what a told line sets off may change the list.
  const std::vector<std::string> seen = LastSeen;
  // Each feed's last-seen key goes to the Status tab, in tab order.
  for (const std::string& s : seen) sink->AddStatusLine(CleanFeedText(s));
}

void Tfrm_rssfeed::rsslinksOpenItem(TListView* Sender, int Row) {
  if (!Sender || Row < 0 || Row >= Sender->Count()) return;
  // Column 1 holds the link; a link FeedLinkUrl refuses is never opened.
  const QUrl url = FeedLinkUrl(Sender->Cell(Row, 1));
  if (url.isEmpty()) return;
  if (UrlOpener) UrlOpener(url);
}

// ---------------------------------------------------------------- polling

void Tfrm_rssfeed::StartAllFeeds() {
  TimerRSS->SetEnabled(true);
  // Add ignores feeds already started, and GetXML skips feeds still downloading.
  for (int32_t i = 0; i < FeedCount; ++i) {
    ActiveFeeds.Add(i);
    GetXML(LinkEdits[static_cast<std::size_t>(i)]->Text(), i);
  }
}

void Tfrm_rssfeed::TimerRSSTimer() {
  // Walks a copy: what a download's result does to the list must not upset the walk.
  const std::vector<int32_t> feeds = ActiveFeeds.Items();
  for (const int32_t k : feeds) {
    if (!ValidIndex(k) || !ActiveFeeds.Contains(k)) continue;
    GetXML(LinkEdits[static_cast<std::size_t>(k)]->Text(), k);
  }
}

void Tfrm_rssfeed::GetXML(const std::string& URL, int32_t Index) {
  if (!ValidIndex(Index)) return;
  TListView* view = FeedViews[static_cast<std::size_t>(Index)];
  if (Downloading(view)) return;  // this tick is skipped
  auto d = std::make_unique<TDownload>();
  // Ids start at 1 and only grow, so a late DownloadDone never matches a newer download.
  d->Id = FNextId++;
  d->View = view;
  TDownload* raw = d.get();
  if (FDownloads.empty()) QApplication::setOverrideCursor(Qt::WaitCursor);
  FDownloads.push_back(std::move(d));
  const feedhttp::TFetchOptions options = FetchOptions;
  const uint64_t id = raw->Id;
  // URL and options are copied into the worker so it reads nothing from the GUI. raw stays valid
  // because FDownloads owns the download until DownloadDone or the destructor joins the thread.
  raw->Worker = std::thread([raw, URL, options, id, this] {
    feedhttp::TFetchResult r = feedhttp::HttpGet(URL, options, &raw->Abort);
    if (r.Ok) {
      // When parsing fails, Ok stays false and ParseFeed's message is left in Error for
      // ReportFailure.
      raw->Ok = feeddoc::ParseFeed(r.Body, raw->Rows, raw->Error);
    } else {
      raw->Error = std::move(r.Error);
    }
    // Runs on the GUI thread; dropped when the window is gone by then.
    QMetaObject::invokeMethod(
        this, [this, id] { guard::Run([this, id] { DownloadDone(id); }); }, Qt::QueuedConnection);
  });
}

void Tfrm_rssfeed::DownloadDone(uint64_t Id) {
  const auto it = std::find_if(FDownloads.begin(), FDownloads.end(), [Id](const auto& d) { return d->Id == Id; });
  if (it == FDownloads.end()) return;
  std::unique_ptr<TDownload> d = std::move(*it);
  FDownloads.erase(it);
  // The join waits for the worker's thread to end; its writes to Ok, Error and Rows are then
  // visible here.
  if (d->Worker.joinable()) d->Worker.join();
  if (FDownloads.empty()) QApplication::restoreOverrideCursor();

  const int32_t k = IndexOfView(d->View);
  // A feed deleted or stopped meanwhile takes nothing from its old download.
  if (k >= 0 && ActiveFeeds.Contains(k)) {
    if (d->Ok) ListItems(k, d->Rows);
    else ReportFailure(d->View, d->Error);
  }
  // Called for every download; StartAllDone ignores those it is not waiting for.
  StartAllDone(Id);
}

void Tfrm_rssfeed::ReportFailure(const TListView* View, const std::string& Error) {
  const std::string text = kConnectFailure + Error;
  // A feed failing every poll on an unattended client would pile up one box per poll.
  if (std::find(FFailureBoxes.begin(), FFailureBoxes.end(), View) != FFailureBoxes.end()) {
    // The caption is looked up now, because the feed's index may have changed since the download
    // began.
    const int32_t k = IndexOfView(View);
    const std::string caption = k >= 0 ? PageControl1->Pages(k)->Caption() : std::string();
    if (TFeedSink* sink = FeedSink()) sink->AddStatusLine(CleanFeedText("*RSS* " + caption + ": " + text));
    return;
  }
  // The feed is marked before the box opens. The guard's destructor unmarks it when ShowMessage
  // returns, also when ShowMessage throws.
  FFailureBoxes.push_back(View);
  struct TBoxClosed {
    std::vector<const TListView*>& Boxes;
    const TListView* View;
    ~TBoxClosed() { Boxes.erase(std::find(Boxes.begin(), Boxes.end(), View)); }
  } closed{FFailureBoxes, View};
  dialogs::ShowMessage(text);
}

void Tfrm_rssfeed::ListItems(int32_t Index, const std::vector<feeddoc::TFeedRow>& Rows) {
  const auto at = static_cast<std::size_t>(Index);
  const std::string field = CheckCombos[at]->Text();
  // The first row's key stands for the newest item; an empty feed gives an empty key.
  const std::string key = Rows.empty() ? std::string() : feeddoc::ItemKey(Rows.front(), field);
  TListView* view = FeedViews[at];
  view->Clear();
  // On the first download after a start, the newest item is only recorded, so nothing counts as
  // new.
  if (LastSeen[at].empty()) LastSeen[at] = key;
  for (const auto& row : Rows) view->AddRow({row.Title, row.Link});

  int32_t count = 0;
  // Example: with last-seen key B and rows keyed A, B, C, found is 1, so one item, A, is new. A
  // key equal to row 0's skips the search.
  if (!LastSeen[at].empty() && LastSeen[at] != key) {
    // The last row that carries the last-seen key: the items above it are new.
    int32_t found = -1;
    for (std::size_t i = 0; i < Rows.size(); ++i)
      if (feeddoc::ItemKey(Rows[i], field) == LastSeen[at]) found = static_cast<int32_t>(i);
    if (found < 0) LastSeen[at] = key;  // the last-seen item left the feed: nothing to tell, the newest is seen
    else count = found;
  }
  TFeedSink* sink = FeedSink();
  // LastSeen is not advanced here; NotifyNewRSSItem or AnnouncementDone advances it. Without a
  // connected sink the items stay new and are counted again on the next download.
  if (count > 0 && sink && sink->IsConnected()) NotifyNewRSSItem(Index, count);
}

void Tfrm_rssfeed::NotifyNewRSSItem(int32_t Index, int32_t Count) {
  if (!ValidIndex(Index)) return;
  const auto at = static_cast<std::size_t>(Index);
  QPointer<TListView> view = FeedViews[at];
  Count = std::clamp<int32_t>(Count, 0, view->Count());
  if (Count == 0) return;
  // A feed never decides how many lines the user sends: only the newest few are announced.
  const int32_t announced = std::min(Count, kMaxAnnounced);
  // Everything the announcement needs is taken now: posting may run other handlers.
  const std::string field = CheckCombos[at]->Text();
  const std::string caption = CleanFeedText(PageControl1->Pages(Index)->Caption());
  std::vector<feeddoc::TFeedRow> rows;
  // The rows are read back from the view, newest first, so rows[0] is the newest.
  for (int32_t i = 0; i < announced; ++i) rows.push_back({view->Cell(i, 0), view->Cell(i, 1)});
  const std::string newest = feeddoc::ItemKey(rows.front(), field);

  // Example: Count 8 gives 5 announced items and a local line telling of 3 more.
  if (Count > announced) {
    // The older ones stay listed in the feed's tab; the user is told, nothing is sent.
    TFeedSink* sink = FeedSink();
    std::string channel;
    const int32_t idx = sink ? sink->ActiveChannel(channel) : -1;
    if (idx >= 0)
      sink->AddChannelLine(idx, "*RSS* - \x02" + caption + "\x02: " + std::to_string(Count - announced) +
                                    " more new items are listed in the feed's tab");
  }
  // Whether an item waits for its announcement to go out: it is seen once it has.
  bool onTheWire = false;
  // Walks from the oldest announced row to the newest, so lines go out oldest first.
  for (int32_t i = announced - 1; i >= 0; --i) {
    // Read again for every item; rssadvert defaults to false, and false keeps every line local to
    // the channel tab.
    const bool advert = SettingsFile().ReadBool("settings", "rssadvert", false);
    const auto& row = rows[static_cast<std::size_t>(i)];
    TFeedSink* sink = FeedSink();
    // The sink and the active channel are fetched again for each item, because posting the
    // previous line may have changed them.
    if (!sink) continue;
    std::string channel;
    const int32_t idx = sink->ActiveChannel(channel);
    if (idx < 0) continue;  // the Status tab or a private conversation: dropped
    const std::string message =
        AnnouncementText(caption, CleanFeedText(row.Title), CleanFeedText(row.Link), sink->TextRoom(channel));
    if (!advert) {
      sink->AddChannelLine(idx, "*RSS* - " + message);
      continue;
    }
    // Set before the duplicate check, so a line already waiting also leaves LastSeen to
    // AnnouncementDone.
    onTheWire = true;
    const std::string key = feeddoc::ItemKey(row, field);
    // An announcement still waiting for its turn is not made again by a later download.
    if (Announcing(view, key)) continue;
    FAnnouncing.emplace_back(view, key);
    // The callback holds QPointers to the window and the view: it does nothing once the window is
    // gone, and AnnouncementDone finds the feed at its current index.
    sink->AnnounceToChannel(idx, channel, message, [self = QPointer<Tfrm_rssfeed>(this), view, key](bool Sent) {
      if (self) self->AnnouncementDone(view, key, Sent);
    });
  }
  const int32_t k = IndexOfView(view);
  // When every line stayed local or was dropped for lack of a channel, the newest item counts as
  // seen at once.
  if (k >= 0 && !onTheWire) LastSeen[static_cast<std::size_t>(k)] = newest;
}

bool Tfrm_rssfeed::Announcing(const TListView* View, const std::string& Key) const {
  return std::any_of(FAnnouncing.begin(), FAnnouncing.end(),
                     [&](const auto& a) { return a.first == View && a.second == Key; });
}

void Tfrm_rssfeed::AnnouncementDone(const QPointer<TListView>& View, const std::string& Key, bool Sent) {
  const auto it = std::find_if(FAnnouncing.begin(), FAnnouncing.end(),
                               [&](const auto& a) { return a.first == View && a.second == Key; });
  // Only the first matching entry is removed.
  if (it != FAnnouncing.end()) FAnnouncing.erase(it);
  // Announcements go out oldest first: the one that went out is the newest item seen. One that
  // did not leaves the item new for the next download. A feed stopped or deleted meanwhile
  // keeps what it has.
  const int32_t k = View ? IndexOfView(View) : -1;
  if (Sent && k >= 0 && ActiveFeeds.Contains(k)) LastSeen[static_cast<std::size_t>(k)] = Key;
}

}  // namespace rssfeed
