// A feed document through the feed reader: parsed, its items listed in a feed tab of the real
// feed window, announced in a channel (said, or shown only) and their links opened. Every line
// said or shown is one IRC line: no CR, LF or NUL, and what is said fits 512 bytes with the
// sender's prefix as the server relays it (FiSH-encrypted when the channel has a key), cut only
// between UTF-8 characters. A link that is opened is an http or https URL with a host.
//
// Input: one byte of switches (key, said or shown), the feed tab's title up to a NUL, then the
// document.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/ircblowfish.h"
#include "rss/feeddoc.h"
#include "rss/rssfeed.h"
#include "support/fuzzsupport.h"
#include "widgets/guitext.h"

namespace {

using fuzzsupport::Fail;

constexpr const char* kChannel = "#c";
constexpr const char* kKey = "fuzzkey";

class TRecordingSink : public rssfeed::TFeedSink {
 public:
  bool Keyed = false;
  std::vector<std::string> Said, Shown;
  bool IsConnected() override { return true; }
  int32_t ActiveChannel(std::string& Caption) override {
    Caption = kChannel;
    return 0;
  }
  bool ChannelHasKey(const std::string&) override { return Keyed; }
  void SayToChannel(int32_t, const std::string&, const std::string& Text) override { Said.push_back(Text); }
  void AddChannelLine(int32_t, const std::string& Line) override { Shown.push_back(Line); }
  void AddStatusLine(const std::string& Line) override { Shown.push_back(Line); }
};

void OneLine(const std::string& Text, const char* What) {
  if (Text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    Fail(std::string(What) + " holds a line break or NUL", Text);
}

// The switch between saying and showing is a setting; the file is written when it changes.
void SetAdvert(bool On) {
  static int now = -1;
  if (now == static_cast<int>(On)) return;
  now = On;
  std::ofstream(rssfeed::SettingsFile, std::ios::trunc) << "[settings]\nrssadvert=" << (On ? 1 : 0) << "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TRecordingSink* sink = [] {
    fuzzsupport::EnsureApp();
    fuzzsupport::FailOnAnyBox();
    const std::string folder = fuzzsupport::TempFolder() + "feed";
    ::mkdir(folder.c_str(), 0700);
    if (::chdir(folder.c_str()) != 0) Fail("cannot enter the working folder", folder);
    new rssfeed::Tfrm_rssfeed();  // lives as long as the program; one empty feed tab
    auto* s = new TRecordingSink();
    rssfeed::SetFeedSink(s);
    return s;
  }();
  static std::vector<QUrl> opened;
  rssfeed::Tfrm_rssfeed::UrlOpener = [](const QUrl& u) {
    opened.push_back(u);
    return true;
  };

  if (size == 0) return 0;
  sink->Keyed = (data[0] & 1) != 0;
  SetAdvert((data[0] & 2) != 0);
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
  if (rows.size() > 40) rows.resize(40);

  rssfeed::Tfrm_rssfeed* w = rssfeed::frm_rssfeed;
  TListView* view = rssfeed::FeedViews.at(0);
  view->Clear();
  for (const auto& r : rows) view->AddRow({r.Title, r.Link});
  w->PageControl1->Pages(0)->SetCaption(title);

  sink->Said.clear();
  sink->Shown.clear();
  w->NotifyNewRSSItem(0, static_cast<int32_t>(rows.size()));
  if (sink->Said.size() + sink->Shown.size() != rows.size()) Fail("not every new item was announced once");
  for (std::size_t i = 0; i < sink->Said.size(); ++i) {
    const std::string& text = sink->Said[i];
    OneLine(text, "an item said in the channel");
    // The item said i-th is row (n - 1 - i): the oldest first.
    const int row = static_cast<int>(rows.size() - 1 - i);
    const std::string whole = "\x02" + rssfeed::CleanFeedText(w->PageControl1->Pages(0)->Caption()) + "\x02: " +
                              rssfeed::CleanFeedText(view->Cell(row, 0)) + " - " +
                              rssfeed::CleanFeedText(view->Cell(row, 1));
    if (whole.compare(0, text.size(), text) != 0) Fail("an item said is not its announcement's beginning", text);
    if (guitext::IsValidUtf8(whole) && !guitext::IsValidUtf8(text)) Fail("an item was cut inside a character", text);
    const std::string wire = sink->Keyed ? "+OK " + ircblowfish::FishEncrypt(text, kKey) : text;
    // 110 bytes for the prefix ":nick!user@host " the server puts before the relayed line.
    const std::size_t relayed = 110 + std::string("PRIVMSG ").size() + std::string(kChannel).size() + 2 + wire.size() + 2;
    if (relayed > 512) Fail("an item said is longer than one IRC line", wire);
  }
  for (const auto& line : sink->Shown) OneLine(line, "an item shown in the channel");

  opened.clear();
  for (int r = 0; r < view->Count(); ++r) w->rsslinksOpenItem(view, r);
  for (const QUrl& u : opened) {
    const QString scheme = u.scheme().toLower();
    if ((scheme != "http" && scheme != "https") || u.host().isEmpty() || !u.isValid())
      Fail("a link opened is no http or https URL with a host", u.toString().toStdString());
  }
  return 0;
}
