// A feed document through the feed reader of the real client: parsed (its texts valid UTF-8,
// whatever the document's encoding), its items listed in a feed tab, announced in channel #c of
// the main window (said, FiSH-encrypted when #c has a key, or only shown) and their links
// opened. What is said goes out as single lines that fit one line as the server relays them,
// cut only between UTF-8 characters; what is shown holds no line break; no message box opens;
// a link that is opened is an http or https URL with a host.
//
// Input: one byte of switches (key, said or shown), the feed tab's title up to a NUL, then the
// document.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rss/feeddoc.h"
#include "rss/rssfeed.h"
#include "support/windowharness.h"
#include "widgets/guitext.h"

namespace {

using fuzzsupport::Fail;

// The text of a message to #c as sent, "" for other lines.
std::string SaidText(const std::string& Line) {
  const std::string head = "PRIVMSG #c :";
  return Line.rfind(head, 0) == 0 ? Line.substr(head.size()) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto& h = fuzzsupport::TWindowHarness::Get();
  const bool keyed = (data[0] & 1) != 0;
  h.Reset(keyed);
  h.Setting("settings", "rssadvert", (data[0] & 2) ? "1" : "0");
  static std::vector<QUrl> opened;
  rssfeed::Tfrm_rssfeed::UrlOpener = [](const QUrl& u) {
    opened.push_back(u);
    return true;
  };

  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t nul = std::min(rest.find('\0'), rest.size());
  const std::string title = rest.substr(0, nul);
  const std::string doc = rest.substr(std::min(nul + 1, rest.size()));

  std::vector<feeddoc::TFeedRow> rows;
  std::string error;
  if (!feeddoc::ParseFeed(doc, rows, error)) {
    if (error.empty() || !rows.empty()) Fail("a refused document gives no reason or gives rows");
    return 0;
  }
  for (const auto& r : rows)
    if (!guitext::IsValidUtf8(r.Title) || !guitext::IsValidUtf8(r.Link))
      Fail("a feed's text is no valid UTF-8", r.Title + " | " + r.Link);
  if (rows.size() > 40) rows.resize(40);

  rssfeed::Tfrm_rssfeed* w = rssfeed::frm_rssfeed;
  TListView* view = rssfeed::FeedViews.at(0);
  view->Clear();
  for (const auto& r : rows) view->AddRow({r.Title, r.Link});
  w->PageControl1->Pages(0)->SetCaption(title);

  TMemo* memo = main_unit::ChannelMemos.at(0);
  const int shownBefore = memo->Lines.Count();
  w->NotifyNewRSSItem(0, static_cast<int32_t>(rows.size()));
  const std::vector<std::string> sent = h.Settle();
  h.CheckRelayedFit(sent);

  for (int i = shownBefore; i < memo->Lines.Count(); ++i)
    if (memo->Lines[i].find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      Fail("an item shown in the channel holds a line break or NUL", memo->Lines[i]);
  // Plain parts of a message that was UTF-8 are UTF-8: every announcement is, when the feed's
  // texts and the title are.
  bool utf8 = guitext::IsValidUtf8(w->PageControl1->Pages(0)->Caption());
  for (int r = 0; r < view->Count(); ++r)
    utf8 = utf8 && guitext::IsValidUtf8(view->Cell(r, 0)) && guitext::IsValidUtf8(view->Cell(r, 1));
  if (utf8 && !keyed)
    for (const auto& line : sent)
      if (!guitext::IsValidUtf8(SaidText(line))) Fail("an item said was cut inside a character", line);

  opened.clear();
  for (int r = 0; r < view->Count(); ++r) w->rsslinksOpenItem(view, r);
  for (const QUrl& u : opened) {
    const QString scheme = u.scheme().toLower();
    if ((scheme != "http" && scheme != "https") || u.host().isEmpty() || !u.isValid())
      Fail("a link opened is no http or https URL with a host", u.toString().toStdString());
  }
  return 0;
}
