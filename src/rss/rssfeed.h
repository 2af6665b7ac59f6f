// The feed reader's window Tfrm_rssfeed: one tab per feed (URL, title, compared field, item
// list), the feed list file "rssfeed.ini", the toolbar actions, and the polling: every started
// feed is downloaded at once and then on each tick of TimerRSS, its items listed, and its new
// items announced in the active channel, oldest first.
//
// Downloads run on worker threads; their results are applied on the GUI thread. A feed whose
// download still runs skips its next tick. A feed is known to a running download by its item
// list, so deleting or moving feeds meanwhile never lets a result reach another feed.
#pragma once

#include <QPointer>
#include <QToolButton>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/inifile.h"
#include "platform/timer.h"
#include "platform/userdata.h"
#include "rss/feeddoc.h"
#include "rss/feedhttp.h"
#include "rss/feedsink.h"
#include "widgets/controls.h"
#include "widgets/listview.h"
#include "widgets/tabs.h"
#include "widgets/toolbar.h"

namespace rssfeed {

// The feed list file and the settings file, in the user's config folder.
inline inifile::TIniFile FeedListFile() { return platform::ConfigFile("rssfeed.ini"); }
inline inifile::TIniFile SettingsFile() { return platform::ConfigFile("settings.qcf"); }

inline constexpr const char* kConnectFailure = "Unable to connect to RSS feed, make sure you are connected! ";
inline constexpr const char* kFillInBoth = "Make sure you have filled in both a link AND a title!";

// The started feeds by feed index, in the order they were started; a feed is listed once.
class TStartedFeeds {
 public:
  bool Contains(int32_t k) const;
  // Appends k unless it is listed already.
  void Add(int32_t k);
  void Remove(int32_t k);
  // Feed k was deleted: it goes, and the later feeds' indexes move down by one.
  void FeedDeleted(int32_t k);
  void Clear() { FItems.clear(); }
  bool Empty() const { return FItems.empty(); }
  std::size_t Size() const { return FItems.size(); }
  const std::vector<int32_t>& Items() const { return FItems; }

 private:
  std::vector<int32_t> FItems;
};

// ---- feed state, one entry per feed tab, in tab order ----
extern std::vector<TEdit*> LinkEdits;
extern std::vector<TEdit*> TitleEdits;
extern std::vector<TComboBox*> CheckCombos;
extern std::vector<TListView*> FeedViews;
extern int32_t FeedCount;
extern TStartedFeeds ActiveFeeds;
// The key of the newest item already seen, per feed; empty until the feed's first download
// after it was started.
extern std::vector<std::string> LastSeen;

class Tfrm_rssfeed : public QWidget {
  Q_OBJECT
 public:
  explicit Tfrm_rssfeed(QWidget* parent = nullptr);
  ~Tfrm_rssfeed() override;

  // ---- components ----
  TPageControl* PageControl1;
  TToolBar* ToolBar1;
  QToolButton* tbtn_addfeed;
  QToolButton* tbtn_deletefeed;
  QToolButton* tbtn_savefeeds;
  QToolButton* tbtn_startactive;
  QToolButton* tbtn_startfeeds;
  TTimer* TimerRSS;  // 300,000 ms; tests may shorten it

  // Limits of every download (tests shorten the timeouts).
  feedhttp::TFetchOptions FetchOptions;
  // Opens a link in the desktop's browser (tests record instead).
  static std::function<bool(const QUrl&)> UrlOpener;

  // Loads the feed list.
  void FormCreate();
  // Shows the window, centred on the screen, and brings it to the front.
  void ShowForm();

  // ---- toolbar ----
  void tbtn_addfeedClick();
  void tbtn_deletefeedClick();
  void tbtn_savefeedsClick();
  void tbtn_startactiveClick();
  void tbtn_startfeedsClick();
  // Opens the link of row Row of a feed's item list (double click or Enter).
  void rsslinksOpenItem(TListView* Sender, int Row);

  // ---- polling ----
  // Starts every feed (each at most once) and the polling timer; used by the connect button.
  void StartAllFeeds();
  // Downloads feed Index from URL in the background unless its previous download still runs;
  // the items are listed and the new ones announced when the result arrives.
  void GetXML(const std::string& URL, int32_t Index);
  void TimerRSSTimer();
  // Announces the newest of the Count new items of feed Index (at most kMaxAnnounced, oldest
  // first, one line each); a local line in the channel tells how many more there are. An item
  // announced to the channel is seen once its line went out: one that does not go out (the
  // client's lines wait too long, the channel was left, the connection ended) is new again at
  // the next download.
  static constexpr int32_t kMaxAnnounced = 5;
  void NotifyNewRSSItem(int32_t Index, int32_t Count);
  // Number of downloads still running.
  int DownloadsRunning() const { return static_cast<int>(FDownloads.size()); }

 private:
  struct TDownload;
  void BuildForm();
  int32_t IndexOfView(const TListView* View) const;
  bool Downloading(const TListView* View) const;
  void DownloadDone(uint64_t Id);
  void ListItems(int32_t Index, const std::vector<feeddoc::TFeedRow>& Rows);
  void StartAllDone(uint64_t Id);
  // Tells the user that feed View's download failed: in a box, or in the Status tab while that
  // feed's box is still open.
  void ReportFailure(const TListView* View, const std::string& Error);
  // The feeds whose failure box is open.
  std::vector<const TListView*> FFailureBoxes;
  // The items whose announcement waits to go out, by feed view and item key.
  std::vector<std::pair<QPointer<TListView>, std::string>> FAnnouncing;
  bool Announcing(const TListView* View, const std::string& Key) const;
  // The announcement of item Key of feed View went out (Sent) or will not.
  void AnnouncementDone(const QPointer<TListView>& View, const std::string& Key, bool Sent);
  std::vector<std::unique_ptr<TDownload>> FDownloads;
  uint64_t FNextId = 1;
  // Downloads of the last start-all; when the last one is done the last-seen keys are reported.
  std::vector<uint64_t> FStartAllWaiting;
};

extern Tfrm_rssfeed* frm_rssfeed;

// The link of an item as it would be opened: only a strictly valid http or https URL with a
// host passes; an empty URL when refused.
QUrl FeedLinkUrl(const std::string& Link);

// Text from a feed made fit for one IRC line: every run of CR, LF and NUL becomes one blank.
std::string CleanFeedText(const std::string& Text);
// The announcement of one item, in bold the feed's caption, then the title and the link, in at
// most Room bytes: a title too long is cut between two characters and ends in "..."; when the
// caption and the link alone do not fit, the whole text is cut so.
std::string AnnouncementText(const std::string& Caption, const std::string& Title, const std::string& Link,
                             std::size_t Room);

}  // namespace rssfeed
