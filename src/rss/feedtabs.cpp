/*
 * Builds and removes the feed window's tabs, keeping the four control arrays and FeedCount in tab
 * order so entry k of every array belongs to page k. Both routines reach the window through
 * frm_rssfeed and do nothing while it is null. The callers then adjust LastSeen and the started
 * feeds to match.
 */
#include "rss/feedtabs.h"

#include <string>

#include "rss/rssfeed.h"

namespace uCommon {

using namespace rssfeed;

void AddRSSFeedTab() {
  Tfrm_rssfeed* f = frm_rssfeed;
  if (!f) return;
  auto* sheet = new TTabSheet(f->PageControl1, "RSS Feed");
  // FeedCount includes the new tab, so the first tab's controls get the suffix 1.
  ++FeedCount;
  const std::string n = std::to_string(FeedCount);

  auto* link = new TEdit(sheet);
  link->setObjectName(QString::fromStdString("LinkEdit" + n));
  link->SetBounds(8, 10, 215, 21);
  link->setToolTip("Enter the url of the RSS feed here");
  link->setAccessibleName("Link");
  link->SetText("");
  LinkEdits.push_back(link);

  auto* title = new TEdit(sheet);
  title->setObjectName(QString::fromStdString("TitleEdit" + n));
  title->SetBounds(228, 10, 137, 21);
  title->setToolTip("Enter the title of the RSS feed here, this wil be used for the messages to you or the channel");
  title->setAccessibleName("Title");
  title->SetText("");
  TitleEdits.push_back(title);

  auto* combo = new TComboBox(sheet);
  combo->setObjectName(QString::fromStdString("RSSCombo" + n));
  combo->SetBounds(369, 10, 50, 21);
  combo->setToolTip("Choose the field that will be checked when loading the feed");
  combo->ClearItems();
  combo->AddItem("Link");
  combo->AddItem("Title");
  combo->SetItemIndex(0);
  CheckCombos.push_back(combo);

  auto* view = new TListView(sheet);
  view->setObjectName(QString::fromStdString("RSSLinksView" + n));
  view->SetBounds(8, 35, 409, 291);
  view->setToolTip("The titles and links will be shown here");
  view->SetColumns({{"Title", 205}, {"Link", 200}});
  // The handler captures the view, not an index, and looks the window up on each open, so it still
  // works after earlier tabs are deleted.
  view->OnOpenItem = [view](int Row) {
    if (frm_rssfeed) frm_rssfeed->rsslinksOpenItem(view, Row);
  };
  FeedViews.push_back(view);
}

void DeleteRSSFeedTab() {
  Tfrm_rssfeed* f = frm_rssfeed;
  if (!f) return;
  TTabSheet* page = f->PageControl1->ActivePage();
  const int i = f->PageControl1->ActivePageIndex();
  // The array check keeps a page without array entries from being erased at an index the arrays
  // lack.
  if (!page || i < 0 || static_cast<std::size_t>(i) >= FeedViews.size()) return;
  delete page;  // and the controls it owns
  // The count is taken from the remaining pages rather than decremented, so it matches the arrays
  // after the erases below.
  FeedCount = f->PageControl1->PageCount();
  LinkEdits.erase(LinkEdits.begin() + i);
  TitleEdits.erase(TitleEdits.begin() + i);
  CheckCombos.erase(CheckCombos.begin() + i);
  FeedViews.erase(FeedViews.begin() + i);
}

}  // namespace uCommon
