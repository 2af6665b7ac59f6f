#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTabBar>
#include <QThread>
#include <algorithm>
#include <functional>
#include <random>

#include "platform/guard.h"
#include "platform/timer.h"
#include "support/gui/gui_fixture.h"
#include "widgets/controls.h"
#include "widgets/listbox.h"
#include "widgets/memo.h"
#include "widgets/memo_layout.h"
#include "widgets/tabs.h"

namespace {

using namespace guitest;

std::vector<std::string> ShownLines(const TMemo& m) {
  std::vector<std::string> r;
  for (int i = 0; i < m.Lines.Count(); ++i) r.push_back(m.ShownLine(i).toStdString());
  return r;
}

TEST(Memo, LinesKeepTheBytesAndTheWidgetFollows) {
  TMemo m;
  EXPECT_EQ(m.Lines.Count(), 0);
  EXPECT_EQ(m.Lines.Last(), "");
  m.Lines.Add("");
  m.Lines.Add("second");
  EXPECT_EQ(m.Lines.Count(), 2);
  EXPECT_EQ(m.Lines[0], "");
  m.Lines.Insert(0, "top");
  m.Lines.Add("caf\xe9 latin-1");  // not UTF-8: shown as Latin-1, kept as bytes
  m.Lines.Add("two\r\nlines");
  const std::vector<std::string> want{"top", "", "second", "caf\xe9 latin-1", "two", "lines"};
  ASSERT_EQ(m.Lines.Count(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m.Lines[i], want[static_cast<std::size_t>(i)]);
  EXPECT_EQ(ShownLines(m)[3], "caf\xc3\xa9 latin-1");
  m.Lines.Delete(5);
  m.Lines.Delete(0);
  EXPECT_EQ(m.Lines.Last(), "two");
  EXPECT_EQ(ShownLines(m), (std::vector<std::string>{"", "second", "caf\xc3\xa9 latin-1", "two"}));
  EXPECT_EQ(m.Lines.IndexOf("second"), 1);
  EXPECT_THROW(m.Lines.Delete(4), std::out_of_range);
  m.Lines.Clear();
  EXPECT_EQ(m.Lines.Count(), 0);
  EXPECT_TRUE(ShownLines(m).empty());
  m.Lines.Add("again");
  EXPECT_EQ(ShownLines(m), std::vector<std::string>{"again"});
}

// Formatting codes (a report's bold label, colours from a server) are not shown as boxes: the
// view shows the text around them, and the stored line keeps its bytes.
TEST(Memo, FormattingCodesAreNotShown) {
  TMemo m;
  const std::vector<std::pair<std::string, std::string>> cases{
      // clang-format off
      {"\x02" "CPU:\x02 2 cores", "CPU: 2 cores"},
      {"\x03" "04red\x03 \x03" "4,12on blue\x0f plain", "red on blue plain"},
      {"\x03" ",5 comma kept", ",5 comma kept"},
      {"\x03" "123 three digits", "3 three digits"},
      {"\x1f" "under\x1d" "italic\x16 reverse\x01", "underitalic reverse"},
      // clang-format on
      {"tab\tstays", "tab\tstays"},
  };
  for (const auto& [bytes, shown] : cases) {
    m.Lines.Add(bytes);
    EXPECT_EQ(m.ShownLine(m.Lines.Count() - 1).toStdString(), shown) << bytes;
    EXPECT_EQ(m.Lines.Last(), bytes);
  }
}

TEST(Memo, LinesStayExactThroughManyChanges) {
  // The memo against a plain list of strings, through adds, inserts and deletes (enough of
  // them that the packed store reorganises), then a text set, and adds after it.
  TMemo m;
  std::vector<std::string> model;
  std::mt19937 rnd(3);
  auto line = [&](int i) { return std::string(rnd() % 2000, static_cast<char>('a' + i % 26)) + std::to_string(i); };
  for (int i = 0; i < 4500; ++i) {
    const unsigned op = i < 3500 ? rnd() % 10 : 9;  // at the end mostly deletes
    if (op < 6 || model.empty()) {
      model.push_back(line(i));
      (op % 2 ? m.AddKeepScroll(model.back()) : void(m.Lines.Add(model.back())));
    } else if (op < 7) {
      const int at = static_cast<int>(rnd() % (model.size() + 1));
      model.insert(model.begin() + at, line(i));
      m.Lines.Insert(at, model[static_cast<std::size_t>(at)]);
    } else {
      const int at = static_cast<int>(rnd() % model.size());
      model.erase(model.begin() + at);
      m.Lines.Delete(at);
    }
  }
  ASSERT_EQ(m.Lines.Count(), static_cast<int>(model.size()));
  ASSERT_GT(model.size(), 100u);
  for (int i = 0; i < m.Lines.Count(); ++i) ASSERT_EQ(m.Lines[i], model[static_cast<std::size_t>(i)]) << i;
  std::string text;
  for (const auto& l : model) text += l + "\r\n";
  EXPECT_EQ(m.Lines.Text().size(), text.size() - model.size());
  m.Lines.SetText(text);
  m.Lines.Add("after");
  m.Lines.Insert(1, "second");
  ASSERT_EQ(m.Lines.Count(), static_cast<int>(model.size()) + 2);
  EXPECT_EQ(m.Lines[0], model[0]);
  EXPECT_EQ(m.Lines[1], "second");
  EXPECT_EQ(m.Lines[2], model[1]);
  EXPECT_EQ(m.Lines.Last(), "after");
  EXPECT_EQ(m.Lines.IndexOf(model[5]), 6);
}

TEST(Memo, LoadFromFile) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/log.txt";
  {
    std::ofstream f(path, std::ios::binary);
    f << "[12:00] <a> hi\r\n[12:01] <b> yo\r\n";
  }
  TMemo m;
  m.Lines.Add("old");
  ASSERT_TRUE(m.Lines.LoadFromFile(path));
  EXPECT_EQ(m.Lines.Count(), 2);
  EXPECT_EQ(m.Lines[1], "[12:01] <b> yo");
  EXPECT_FALSE(m.Lines.LoadFromFile(path + ".missing"));
}

TEST(Memo, PlainAddKeepsTheEndInViewAndKeepScrollRespectsTheReader) {
  QWidget top;
  top.resize(300, 200);
  auto* m = new TMemo(&top);
  m->setGeometry(0, 0, 300, 120);
  top.show();
  Pump();
  for (int i = 0; i < 200; ++i) m->Lines.Add("line " + std::to_string(i));
  Pump();
  QScrollBar* bar = m->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  bar->setValue(10);  // the reader scrolls back
  m->AddKeepScroll("quiet");
  Pump();
  EXPECT_EQ(bar->value(), 10);
  EXPECT_EQ(m->Lines.Last(), "quiet");
  // A burst while he reads, and a line put above his view, leave him on the same text.
  for (int i = 0; i < 500; ++i) m->AddKeepScroll("burst " + std::to_string(i));
  Pump();
  EXPECT_EQ(bar->value(), 10);
  EXPECT_EQ(m->HitTest(QPoint(5, 2)).first, 10);
  m->Lines.Insert(0, "above");
  Pump();
  EXPECT_EQ(m->Lines[m->HitTest(QPoint(5, 2)).first], "line 10");
  EXPECT_FALSE(m->AtEnd());
  bar->setValue(bar->maximum());  // back at the end: new lines are followed
  m->AddKeepScroll("follow");
  Pump();
  EXPECT_EQ(bar->value(), bar->maximum());

  // A memo on a hidden page shows its end once the page is shown.
  auto* hidden = new TMemo(&top);
  hidden->setGeometry(0, 0, 300, 120);
  hidden->hide();
  for (int i = 0; i < 200; ++i) hidden->Lines.Add("x" + std::to_string(i));
  hidden->show();
  Pump();
  EXPECT_GT(hidden->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(hidden->verticalScrollBar()->value(), hidden->verticalScrollBar()->maximum());
}

// Where column col of line `line` is drawn, for a memo whose lines all fit in the view.
QPoint CharPoint(const TMemo& m, int line, int col) {
  const QFontMetrics fm(m.font());
  return QPoint(4 + fm.horizontalAdvance(m.ShownLine(line).left(col)), line * fm.lineSpacing() + fm.lineSpacing() / 2);
}

TEST(Memo, MouseSelectionIsCopiedAsShown) {
  QWidget top;
  top.resize(400, 200);
  auto* m = new TMemo(&top);
  m->setGeometry(0, 0, 400, 200);
  m->Lines.Add("alpha beta");
  m->Lines.Add("caf\xe9 gamma");  // Latin-1 bytes: shown and copied as their characters
  m->Lines.Add("delta");
  top.show();
  Pump();
  QWidget* vp = m->viewport();
  const QPoint from = CharPoint(*m, 0, 6), to = CharPoint(*m, 1, 4);
  QMouseEvent press(QEvent::MouseButtonPress, from, vp->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(vp, &press);
  QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, to, vp->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(vp, &release);
  EXPECT_EQ(m->SelText(), "beta\r\ncaf\xc3\xa9");
  QGuiApplication::clipboard()->clear();
  KeyPress(m, Qt::Key_C, QString(QChar(3)), Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("beta\r\ncaf\xc3\xa9"));

  // A key handler that takes Ctrl+C sees the selection and may clear it.
  std::string copied;
  m->OnKeyPress = [&](int& key) {
    if (key == 3) {
      copied = m->SelText();
      m->SetSelLength0();
    }
  };
  KeyPress(m, Qt::Key_C, QString(QChar(3)), Qt::ControlModifier);
  EXPECT_EQ(copied, "beta\r\ncaf\xc3\xa9");
  EXPECT_EQ(m->SelText(), "");
  m->OnKeyPress = nullptr;

  // A double click takes the word under the mouse; Ctrl+A everything.
  int dbl = 0;
  m->OnDblClick = [&] { ++dbl; };
  MouseDoubleClick(vp, CharPoint(*m, 1, 7));
  EXPECT_EQ(dbl, 1);
  EXPECT_EQ(m->SelText(), "gamma");
  KeyPress(m, Qt::Key_A, QString(QChar(1)), Qt::ControlModifier);
  EXPECT_EQ(m->SelText(), "alpha beta\r\ncaf\xc3\xa9 gamma\r\ndelta");
  m->Lines.Add("more");  // lines arriving keep the selection; other changes drop it
  Pump();
  EXPECT_EQ(m->SelText(), "alpha beta\r\ncaf\xc3\xa9 gamma\r\ndelta");
  m->Lines.Delete(3);
  EXPECT_EQ(m->SelText(), "");
}

TEST(Memo, LongLinesWrapToTheViewWidth) {
  QWidget top;
  top.resize(1200, 200);
  auto* m = new TMemo(&top);
  m->setGeometry(0, 0, 240, 200);
  std::string longLine;
  for (int i = 0; i < 40; ++i) longLine += "word" + std::to_string(i) + " ";
  for (int i = 0; i < 30; ++i) m->Lines.Add("short " + std::to_string(i));
  m->Lines.Add(longLine);
  top.show();
  Pump();
  EXPECT_FALSE(m->horizontalScrollBar()->isVisible());
  const int h = m->viewport()->height();
  const int rh = QFontMetrics(m->font()).lineSpacing();
  // Rows of the long line counted up from the bottom edge, where it ends; then the line before.
  auto rowsOfLast = [&] {
    int k = 0;
    while (m->HitTest(QPoint(8, h - rh / 2 - k * rh)).first == 30) ++k;
    EXPECT_EQ(m->HitTest(QPoint(8, h - rh / 2 - k * rh)).first, 29);
    return k;
  };
  const int narrowRows = rowsOfLast();
  EXPECT_GT(narrowRows, 3);
  // Each row goes on where the one above it stopped.
  const auto bottom = m->HitTest(QPoint(8, h - rh / 2));
  const auto above = m->HitTest(QPoint(8, h - rh - rh / 2));
  EXPECT_GT(above.second, 0);
  EXPECT_GT(bottom.second, above.second);
  // Wider, it needs fewer rows; the end stays in view.
  m->setGeometry(0, 0, 1200, 200);
  Pump();
  const int wideRows = rowsOfLast();
  EXPECT_GE(wideRows, 1);
  EXPECT_LT(wideRows, narrowRows);
  EXPECT_TRUE(m->AtEnd());
  EXPECT_EQ(m->verticalScrollBar()->value(), m->verticalScrollBar()->maximum());
}

// Long lines are wrapped by character in one pass: a row ends after its last blank, or, for a
// run without blanks, at the character that does not fit.
TEST(Memo, LongLinesWrapByCharacter) {
  const QFont font;
  const QFontMetricsF fm(font);
  auto w = [&](const QString& t) { return fm.horizontalAdvance(t); };
  const QString xs(25, QLatin1Char('x'));
  const QString words = QStringLiteral("aaa bbb ccc");
  const QString longWord = QStringLiteral("ab ") + QString(30, QLatin1Char('x'));
  QString faces;
  for (int i = 0; i < 5; ++i) faces += QString::fromUtf8("\xF0\x9F\x98\x80");  // outside the BMP
  struct Case {
    QString text;
    qreal width;
    std::vector<int> starts;
  } const cases[] = {
      {xs, w(QString(10, QLatin1Char('x'))) + 0.5, {0, 10, 20}},
      {words, w(QStringLiteral("aaa bbb ")) + w(QStringLiteral("c")) / 2, {0, 8}},
      {longWord, w(QString(10, QLatin1Char('x'))) + 0.5, {0, 3, 13, 23}},
      // A row narrower than one character still takes one; a pair is never cut.
      {xs.left(3), 1, {0, 1, 2}},
      {faces, w(faces.left(2)) * 1.5, {0, 2, 4, 6, 8}},
      {QString(), 100, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(WrapRows(c.text, {}, font, c.width), c.starts);
  }
}

TEST(Memo, ALineOfMegabytesWithoutBlanksIsShownAndSelectable) {
  QWidget top;
  top.resize(300, 200);
  auto* m = new TMemo(&top);
  m->setGeometry(0, 0, 300, 200);
  std::string digits;
  for (int i = 0; digits.size() < 1000000; ++i) digits += static_cast<char>('0' + i % 10);
  m->Lines.Add("before");
  m->Lines.Add(digits);
  top.show();
  Pump();
  // The long line is laid out from its first row: the rows start where WrapRows says.
  m->verticalScrollBar()->setValue(1);
  Pump();
  const int rh = QFontMetrics(m->font()).lineSpacing();
  const std::vector<int> starts = WrapRows(QString::fromStdString(digits), {}, m->font(), m->viewport()->width() - 8);
  ASSERT_GT(starts.size(), 1000u);
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(m->HitTest(QPoint(4, row * rh + rh / 2)),
              (std::pair<int, int>{1, starts[static_cast<std::size_t>(row)]}));
  }
  m->repaint();
  // The selection spans the line's rows as characters.
  m->SetSelection(1, starts[1] - 2, 1, starts[1] + 3);
  EXPECT_EQ(m->SelText(), digits.substr(static_cast<std::size_t>(starts[1]) - 2, 5));
  m->repaint();
}

TEST(ListBox, ClassicOrder) {
  const std::vector<std::string> given{"zed",    "+Voice", "@op",    "alice", "Bob", "+amy",
                                       "@Admin", "_under", "9lives", "bob",   "[x]"};
  const std::vector<std::string> want{"@Admin", "@op",   "+amy", "+Voice", "[x]", "_under",
                                      "9lives", "alice", "Bob",  "bob",    "zed"};
  TListBox lb;
  lb.SetSorted(true);
  for (const auto& s : given) lb.Add(s);
  EXPECT_EQ(lb.Items(), want);
  ASSERT_EQ(lb.model()->rowCount(), lb.Count());
  for (int i = 0; i < lb.Count(); ++i)
    EXPECT_EQ(lb.model()->index(i, 0).data().toString().toStdString(), want[static_cast<std::size_t>(i)]);

  // A burst: appended unsorted, ordered once at the end.
  TListBox burst;
  burst.SetSorted(true);
  burst.BeginUpdate();
  for (const auto& s : given) burst.Add(s);
  burst.EndUpdate();
  EXPECT_EQ(burst.Items(), want);

  // Switching sorting on orders the present entries; Insert and SetString keep positions.
  TListBox plain;
  for (const auto& s : given) plain.Add(s);
  EXPECT_EQ(plain.Strings(0), "zed");
  plain.SetSorted(true);
  EXPECT_EQ(plain.Items(), want);
  plain.SetString(0, "@zzz");
  plain.Insert(1, "middle");
  EXPECT_EQ(plain.Strings(0), "@zzz");
  EXPECT_EQ(plain.Strings(1), "middle");
  EXPECT_EQ(plain.model()->index(1, 0).data().toString(), "middle");
  EXPECT_EQ(plain.IndexOf("BOB"), plain.IndexOf("Bob"));
  plain.Delete(1);
  EXPECT_EQ(plain.Count(), static_cast<int>(given.size()));
  EXPECT_EQ(plain.model()->rowCount(), plain.Count());
}

TEST(ListBox, ReplacedEntryMovesToItsPlaceAndKeepsItsSelection) {
  const std::vector<std::string> start{"@op", "+amy", "bob", "carl", "dave"};
  struct Case {
    int at;
    std::string text;
    int wantAt;
    std::vector<std::string> want;
  } cases[] = {
      {3, "@carl", 0, {"@carl", "@op", "+amy", "bob", "dave"}},  // up, before an equal-group entry
      {1, "amy", 1, {"@op", "amy", "bob", "carl", "dave"}},      // stays where it is
      {0, "op", 4, {"+amy", "bob", "carl", "dave", "op"}},       // down
      {4, "@zed", 1, {"@op", "@zed", "+amy", "bob", "carl"}},
  };
  for (const auto& c : cases) {
    TListBox lb;
    lb.SetSorted(true);
    for (const auto& s : start) lb.Add(s);
    lb.SetSelected(c.at, true);
    lb.SetSelected(c.at == 2 ? 3 : 2, true);  // another entry stays selected too
    const std::string other = lb.Strings(c.at == 2 ? 3 : 2);
    EXPECT_EQ(lb.Replace(c.at, c.text), c.wantAt) << c.text;
    EXPECT_EQ(lb.Items(), c.want) << c.text;
    EXPECT_EQ(lb.model()->index(c.wantAt, 0).data().toString().toStdString(), c.text);
    EXPECT_TRUE(lb.Selected(c.wantAt)) << c.text;
    EXPECT_TRUE(lb.Selected(lb.FindExact(other))) << c.text;
    EXPECT_EQ(lb.SelCount(), 2) << c.text;
    EXPECT_EQ(lb.FindExact(c.text), c.wantAt) << c.text;
    EXPECT_EQ(lb.BareCount(NickListBare(c.text)), 1) << c.text;
  }
  // An unsorted list keeps the entry where it stands.
  TListBox plain;
  for (const auto& s : start) plain.Add(s);
  EXPECT_EQ(plain.Replace(4, "@zed"), 4);
  EXPECT_EQ(plain.Strings(4), "@zed");
}

TEST(ListBox, EntryRenamedInPlaceTakesItsPlaceAtTheListsNextChange) {
  struct Case {
    const char* change;
    std::function<void(TListBox&)> apply;
    std::vector<std::string> want;
  } cases[] = {
      {"add", [](TListBox& lb) { lb.Add("dan"); }, {"@op", "abe", "bob", "carl", "dan", "yan"}},
      {"replace",
       [](TListBox& lb) { lb.Replace(lb.FindExact("carl"), "+carl"); },
       {"@op", "+carl", "abe", "bob", "yan"}},
      {"delete", [](TListBox& lb) { lb.Delete(lb.FindExact("bob")); }, {"@op", "abe", "carl", "yan"}},
  };
  for (const auto& c : cases) {
    TListBox lb;
    lb.SetSorted(true);
    for (const char* s : {"@op", "bob", "carl", "xen", "zed"}) lb.Add(s);
    lb.SetSelected(lb.FindExact("zed"), true);
    lb.SetString(lb.FindExact("zed"), "abe");
    lb.SetString(lb.FindExact("xen"), "yan");
    EXPECT_EQ(lb.Items(), (std::vector<std::string>{"@op", "bob", "carl", "yan", "abe"})) << c.change;
    // Found where they stand, and so are the others.
    for (const char* s : {"abe", "yan", "bob", "@op", "carl"})
      EXPECT_EQ(lb.Strings(lb.FindExact(s)), s) << c.change << " " << s;
    EXPECT_EQ(lb.FindExact("zed"), -1) << c.change;
    c.apply(lb);
    EXPECT_EQ(lb.Items(), c.want) << c.change;
    EXPECT_TRUE(lb.Selected(lb.FindExact("abe"))) << c.change;
    for (int i = 0; i < lb.Count(); ++i) {
      EXPECT_EQ(lb.FindExact(lb.Strings(i)), i) << c.change;
      EXPECT_EQ(lb.model()->index(i, 0).data().toString().toStdString(), lb.Strings(i)) << c.change;
    }
  }
}

TEST(ListBox, SeveralEntriesCanBeSelected) {
  TListBox lb;
  for (const char* s : {"a", "b", "c"}) lb.Add(s);
  EXPECT_EQ(lb.selectionMode(), QAbstractItemView::ExtendedSelection);
  lb.SetSelected(0, true);
  lb.SetSelected(2, true);
  EXPECT_EQ(lb.SelCount(), 2);
  EXPECT_TRUE(lb.Selected(2));
  EXPECT_FALSE(lb.Selected(1));
}

TEST(Tabs, CaptionsHighlightAndUserChanges) {
  TPageControl pc;
  pc.resize(400, 300);
  auto* status = new TTabSheet(&pc, "Status");
  auto* amp = new TTabSheet(&pc, "#rock&roll");
  auto* third = new TTabSheet(&pc, "bob");
  pc.show();
  Pump();
  EXPECT_EQ(amp->Caption(), "#rock&roll");
  EXPECT_EQ(pc.tabText(1), "#rock&&roll");  // no mnemonic
  amp->SetHighlighted(true);
  EXPECT_TRUE(amp->Highlighted());
  EXPECT_NE(pc.tabBar()->tabTextColor(1), pc.tabBar()->tabTextColor(0));
  int changes = 0;
  pc.OnChange = [&] { ++changes; };
  pc.SetActivePageIndex(2);
  EXPECT_EQ(pc.ActivePage(), third);
  EXPECT_EQ(changes, 0);  // the program's own change
  MousePress(pc.tabBar(), Qt::LeftButton, pc.tabBar()->tabRect(0).center());
  EXPECT_EQ(pc.ActivePage(), status);
  EXPECT_EQ(changes, 1);
  third->SetPageIndex(1);
  EXPECT_EQ(pc.Pages(1), third);
  EXPECT_EQ(pc.Pages(2), amp);
  EXPECT_TRUE(pc.Pages(2)->Highlighted());
  delete third;
  EXPECT_EQ(pc.PageCount(), 2);
  EXPECT_EQ(pc.Pages(1)->Caption(), "#rock&roll");
}

TEST(Timer, ReenablingDoesNotRestart) {
  TTimer t(nullptr, 10000, false);
  int ticks = 0;
  t.SetOnTimer([&] { ++ticks; });
  EXPECT_FALSE(t.IsActive());
  t.SetEnabled(true);
  ASSERT_TRUE(t.IsActive());
  QThread::msleep(60);
  const int before = t.RemainingTime();
  t.SetEnabled(true);
  EXPECT_LE(t.RemainingTime(), before);
  t.SetInterval(10000);  // the same interval: no restart either
  EXPECT_LE(t.RemainingTime(), before);
  t.SetInterval(20000);  // a new interval restarts
  EXPECT_GT(t.RemainingTime(), 15000);
  t.SetEnabled(false);
  EXPECT_FALSE(t.IsActive());
}

TEST(Timer, TicksRunInsideTheGuard) {
  dialogs::TScriptedDialogs boxes;
  TTimer t(nullptr, 1, true);
  bool ran = false;
  t.SetOnTimer([&] {
    t.SetEnabled(false);
    ran = true;
    throw std::runtime_error("tick failed");
  });
  for (int i = 0; i < 200 && !ran; ++i) {
    QThread::msleep(2);
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(ran);
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_EQ(boxes.Requests()[0].Text, "tick failed.");
}

TEST(Controls, HandlersFireForTheUserOnly) {
  dialogs::TScriptedDialogs boxes;
  QWidget top;
  auto* edit = new TEdit(&top);
  auto* box = new TCheckBox("box", &top);
  auto* combo = new TComboBox(&top);
  auto* button = new TButton("b", &top);
  box->SetBounds(0, 30, 100, 20);
  top.show();
  Pump();
  int keys = 0, downs = 0, clicks = 0, changes = 0;
  edit->OnKeyPress = [&](int&) { ++keys; };
  box->OnMouseDown = [&](Qt::MouseButton) { ++downs; };
  box->OnClick = [&] { ++clicks; };
  combo->OnChange = [&] { ++changes; };
  edit->SetText("typed by the program");
  box->SetChecked(true);
  combo->AddItem("eth0");
  combo->AddItem("lo");
  combo->SetItemIndex(1);
  EXPECT_EQ(keys + downs + clicks + changes, 0);
  combo->SetItemIndex(5);
  EXPECT_EQ(combo->ItemIndex(), -1);
  KeyPress(edit, Qt::Key_A, "a");
  KeyPress(edit, Qt::Key_Delete, "");
  EXPECT_EQ(keys, 2);
  KeyPress(edit, Qt::Key_Left, "");  // no character, no key press
  EXPECT_EQ(keys, 2);
  MousePress(box, Qt::LeftButton, QPoint(5, 10));
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(box->Checked());
  // A failing handler is reported, not carried through the event loop.
  button->OnClick = [] { throw std::runtime_error("boom"); };
  button->click();
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_EQ(boxes.Requests()[0].Text, "boom.");
}

}  // namespace
