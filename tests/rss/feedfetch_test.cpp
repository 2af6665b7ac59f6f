// Feed downloads and feed documents against a real HTTP server on loopback.
#include <gtest/gtest.h>

#include <chrono>

#include "rss/feeddoc.h"
#include "rss/feedhttp.h"
#include "support/FeedServer.h"

namespace feeddoc {
// Lets gtest print a row as its title and link when a comparison of rows fails.
void PrintTo(const TFeedRow& r, std::ostream* os) { *os << "{" << r.Title << " | " << r.Link << "}"; }
}  // namespace feeddoc

namespace {

using feeddoc::TFeedRow;
using testsupport::FeedServer;

// Wraps item markup in a minimal RSS 2.0 channel that declares UTF-8.
std::string Rss2(const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">\n<channel>\n"
         "<title>News</title><link>http://example.org/</link>\n" +
         items + "</channel>\n</rss>\n";
}

class FeedFetchTest : public ::testing::Test {
 protected:
  // Every test here needs the loopback server, so a failed start stops the test in SetUp.
  void SetUp() override { ASSERT_TRUE(Http.Start()) << "the feed server did not start"; }
  FeedServer Http;
};

struct DocCase {
  const char* name;
  std::string doc;
  bool ok;
  std::vector<TFeedRow> rows;
};

// Makes UTF-16 little-endian text with a byte order mark by following each byte with a zero byte.
// This is only right for ASCII input.
std::string Utf16Le(const std::string& ascii) {
  std::string r = "\xFF\xFE";
  for (char c : ascii) {
    r += c;
    r += '\0';
  }
  return r;
}

TEST_F(FeedFetchTest, DocumentsOfEveryKindGiveTheirRows) {
  const std::string dtdUrl = Http.Url("/rss-0.91.dtd");
  // Each row is ordered as name, document, whether parsing succeeds, and expected rows. A row
  // holds the title, then the guid when it has text, or else the link. Declared encodings are
  // converted to UTF-8, and CDATA and character references are resolved. References to no
  // character, and bytes that are not UTF-8, are replaced. An escaped reference and an unknown
  // entity stay as text. An unknown encoding, or an encoding name with converter options, fails
  // with an error.
  const std::vector<DocCase> cases = {
      {"rss2 guid and cdata",
       Rss2("<item><title><![CDATA[Fish & <chips>]]></title><link>http://e.org/1</link>"
            "<guid isPermaLink=\"false\">id-1</guid></item>\n"
            "<item><title>Plain</title><link>http://e.org/2</link><guid></guid></item>\n"
            "<item><title>Two parts</title><link>http://e.org/3</link></item>\n"),
       true,
       {{"Fish & <chips>", "id-1"}, {"Plain", "http://e.org/2"}, {"Two parts", "http://e.org/3"}}},
      {"rss 0.91 with a doctype in ISO-8859-1",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
       "<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" \"" +
           dtdUrl +
           "\">\n"
           "<rss version=\"0.91\"><channel><title>Caf\xe9</title>\n"
           "<item><title>R\xe9sum\xe9 na\xefve</title><link>http://e.org/caf\xe9</link></item>\n"
           "</channel></rss>\n",
       true,
       {{"R\xc3\xa9sum\xc3\xa9 na\xc3\xafve", "http://e.org/caf\xc3\xa9"}}},
      {"utf-16",
       Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><rss><channel>"
               "<item><title>wide</title><link>http://e.org/w</link></item></channel></rss>"),
       true,
       {{"wide", "http://e.org/w"}}},
      {"following elements of any name, text skipped",
       Rss2("<item><title>a</title></item> <entry><title>b</title><link>l</link></entry>"),
       true,
       {{"a", ""}, {"b", "l"}}},
      {"no items", Rss2(""), true, {}},
      {"character references", Rss2("<item><title>a&#13;&#10;QUIT :x</title></item>"), true, {{"a\r\nQUIT :x", ""}}},
      {"windows-1252, with a byte it leaves undefined",
       // clang-format off
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<rss><channel>"
       "<item><title>\x93" "Caf\xe9\x94 \x80 5 \x81</title><link>http://e.org/\x96</link></item></channel></rss>",
       true,
       {{"\xe2\x80\x9c" "Caf\xc3\xa9" "\xe2\x80\x9d \xe2\x82\xac 5 \xef\xbf\xbd", "http://e.org/\xe2\x80\x93"}}},
      // clang-format on
      {"KOI8-R",
       "<?xml version='1.0' encoding='KOI8-R'?><rss><channel><item><title>\xf0\xd2\xc9\xd7\xc5\xd4</title>"
       "</item></channel></rss>",
       true,
       {{"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", ""}}},
      {"references to no character, and bytes that are no UTF-8",
       Rss2("<item><title>&#xD800;|&#0;|&#x110000;|&#xFFFE;|&#99999999999;|&#x1F600;|&amp;#65;|&bogus;</title>"
            "<link>http://e.org/\xff\xc0\xaf\xed\xa0\x80</link></item>"),
       true,
       {{"\xef\xbf\xbd|\xef\xbf\xbd|\xef\xbf\xbd|\xef\xbf\xbd|\xef\xbf\xbd|\xf0\x9f\x98\x80|&#65;|&bogus;",
         "http://e.org/\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}}},
      {"an encoding nobody knows", "<?xml version=\"1.0\" encoding=\"x-no-such-charset\"?><rss/>", false, {}},
      {"an encoding name with converter options",
       "<?xml version=\"1.0\" encoding=\"latin1//TRANSLIT\"?>"
       "<rss><channel><item><title>x</title></item></channel></rss>",
       false,
       {}},
      {"not xml", "this is no feed at all", false, {}},
      {"broken xml", "<rss><channel><item><title>x</item>", false, {}},
  };
  // Put replaces doc.xml on the server, so every case is downloaded from the same URL.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Http.Put("doc.xml", c.doc);
    const feedhttp::TFetchResult got = feedhttp::HttpGet(Http.Url("/doc.xml"));
    ASSERT_TRUE(got.Ok) << got.Error;
    // The body must be the exact bytes served: HttpGet converts nothing, and decoding is left to
    // ParseFeed.
    EXPECT_EQ(got.Body, c.doc);
    std::vector<TFeedRow> rows;
    std::string error;
    EXPECT_EQ(feeddoc::ParseFeed(got.Body, rows, error), c.ok) << error;
    // Rows are compared for failing documents too, where the expected list is empty.
    EXPECT_EQ(rows, c.rows);
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
    }
  }
  // The second case names a DTD on this server in its doctype; the count must stay 0, so parsing
  // never loads it.
  EXPECT_EQ(Http.Count("dtd"), 0) << "the document type must never be fetched";
}

// The column name must match exactly. Link gives the row's link field, Title gives its title, and
// anything else, including lower-case title or an empty name, gives empty text.
TEST_F(FeedFetchTest, TheKeyIsTheLinkColumnOrTheTitle) {
  const TFeedRow r{"T", "guid-or-link"};
  EXPECT_EQ(feeddoc::ItemKey(r, "Link"), "guid-or-link");
  EXPECT_EQ(feeddoc::ItemKey(r, "Title"), "T");
  EXPECT_EQ(feeddoc::ItemKey(r, "title"), "");
  EXPECT_EQ(feeddoc::ItemKey(r, ""), "");
}

TEST_F(FeedFetchTest, TheRequestCarriesTheFixedHeadersAndNeverACookie) {
  Http.Put("feed.xml", Rss2(""));
  // The redirect sets a cookie; the request it leads to must not send it back.
  const auto got = feedhttp::HttpGet(Http.Url("/redirect?to=/feed.xml"));
  ASSERT_TRUE(got.Ok) << got.Error;
  const auto reqs = Http.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& q : reqs) {
    SCOPED_TRACE(q.Line);
    EXPECT_EQ(q.Header("User-Agent"), "Mozilla/3.0 (compatible; HTTP Library)");
    EXPECT_EQ(q.Header("Accept"), "text/html, */*");
    EXPECT_FALSE(q.HasHeader("Cookie"));
  }
  // rfind from position 0 tests that the second request line starts with the GET for the
  // redirect's target.
  EXPECT_EQ(reqs[1].Line.rfind("GET /feed.xml HTTP/", 0), 0u) << reqs[1].Line;
}

TEST_F(FeedFetchTest, FailuresAreReportedWithTheirReason) {
  feedhttp::TFetchOptions quick;
  // The 1.5 second total limit keeps the stalling case short; every case must still end within 10
  // seconds.
  quick.TotalTimeoutMs = 1500;
  struct Case {
    const char* name;
    std::string url;
    std::string errorPart;
  };
  // errorPart is text the error must contain. The file redirect case uses empty text, so it only
  // needs a failure with some error. Other schemes are refused with a message naming http, and a
  // body over 10 MB is cut off with its own message.
  const std::vector<Case> cases = {
      {"404", Http.Url("/missing.xml"), "404"},
      {"refused port", "http://127.0.0.1:" + std::to_string(testsupport::ClosedLoopbackPort()) + "/x", "onnect"},
      {"50 MB body", Http.Url("/big?mb=50"), "larger than 10 MB"},
      {"stalling server", Http.Url("/stall"), "timed out"},
      {"redirect to a file", Http.Url("/redirect?to=file:///etc/passwd"), ""},
      {"another scheme", "file:///etc/passwd", "http"},
      {"ftp", "ftp://127.0.0.1/x", "http"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const auto got = feedhttp::HttpGet(c.url, quick);
    EXPECT_FALSE(got.Ok);
    // A failure never returns a partial body.
    EXPECT_TRUE(got.Body.empty());
    EXPECT_FALSE(got.Error.empty());
    EXPECT_NE(got.Error.find(c.errorPart), std::string::npos) << got.Error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TEST_F(FeedFetchTest, AStoppedDownloadEndsAtOnce) {
  std::atomic<bool> abort{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    abort = true;
  });
  // The server never answers, so the call only returns because another thread sets the flag passed
  // by pointer; the error then names the cancel, not a time-out.
  const auto got = feedhttp::HttpGet(Http.Url("/stall"), {}, &abort);
  stopper.join();
  EXPECT_FALSE(got.Ok);
  EXPECT_EQ(got.Error, "The download was cancelled");
}

}  // namespace
