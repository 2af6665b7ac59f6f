#include "widgets/listbox.h"

#include <QMouseEvent>
#include <algorithm>

#include "widgets/guitext.h"
#include "platform/guard.h"
#include "platform/rtl.h"

namespace {

int Group(const std::string& s) {
  if (!s.empty() && s[0] == '@') return 0;
  if (!s.empty() && s[0] == '+') return 1;
  return 2;
}

// Weight of one byte: symbols, then digits, then letters (case folded), then bytes >= 128.
int Weight(unsigned char c) {
  c = rtl::AnsiFoldChar(c);
  if (c >= 'a' && c <= 'z') return 0x300 + c;
  if (c >= '0' && c <= '9') return 0x200 + c;
  if (c >= 128) return 0x400 + c;
  return 0x100 + c;
}

}  // namespace

bool ListOrderLess(const std::string& a, const std::string& b) {
  const int ga = Group(a), gb = Group(b);
  if (ga != gb) return ga < gb;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int wa = Weight(static_cast<unsigned char>(a[i])), wb = Weight(static_cast<unsigned char>(b[i]));
    if (wa != wb) return wa < wb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::string NickListBare(std::string_view entry) {
  if (entry.find('@') != std::string_view::npos) entry.remove_prefix(1);
  if (entry.find('+') != std::string_view::npos) entry.remove_prefix(1);
  return std::string(entry);
}

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSortingEnabled(false);
  // Every row is one line of the same font: measuring each of 50,000 nicks would cost more
  // than filling the list.
  setUniformItemSizes(true);
}

void TListBox::SetChatColours() {
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::black);
  p.setColor(QPalette::Text, Qt::white);
  setPalette(p);
}

void TListBox::Counted(const std::string& s, int delta) {
  const std::string bare = NickListBare(s);
  if (delta > 0) {
    FBare[bare] += delta;
    return;
  }
  const auto it = FBare.find(bare);
  if (it != FBare.end() && (it->second += delta) <= 0) FBare.erase(it);
}

bool TListBox::InOrderAt(int i) const {
  const auto n = static_cast<int>(FItems.size());
  const auto& s = FItems[static_cast<std::size_t>(i)];
  if (i > 0 && ListOrderLess(s, FItems[static_cast<std::size_t>(i - 1)])) return false;
  if (i + 1 < n && ListOrderLess(FItems[static_cast<std::size_t>(i + 1)], s)) return false;
  return true;
}

void TListBox::SetString(int i, const std::string& s) {
  std::string& slot = FItems.at(static_cast<std::size_t>(i));
  Counted(slot, -1);
  slot = s;
  Counted(s, 1);
  if (FOrdered) FOrdered = InOrderAt(i);
  if (FUpdate == 0) item(i)->setText(guitext::ToQ(s));
  else FDirty = true;
}

int TListBox::Add(const std::string& s) {
  Counted(s, 1);
  if (FUpdate > 0 || !FSorted) {
    FItems.push_back(s);
    if (FOrdered) FOrdered = InOrderAt(Count() - 1);
    if (FUpdate > 0) FDirty = true;
    else addItem(guitext::ToQ(s));
    return Count() - 1;
  }
  const auto it = std::upper_bound(FItems.begin(), FItems.end(), s, ListOrderLess);
  const int pos = static_cast<int>(it - FItems.begin());
  FItems.insert(it, s);
  insertItem(pos, guitext::ToQ(s));
  return pos;
}

void TListBox::Insert(int index, const std::string& s) {
  if (index < 0 || index > Count()) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  FItems.insert(FItems.begin() + index, s);
  Counted(s, 1);
  if (FOrdered) FOrdered = InOrderAt(index);
  if (FUpdate > 0) FDirty = true;
  else insertItem(index, guitext::ToQ(s));
}

void TListBox::Delete(int index) {
  if (index < 0 || index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  Counted(FItems[static_cast<std::size_t>(index)], -1);
  FItems.erase(FItems.begin() + index);
  if (FUpdate > 0) FDirty = true;
  else delete takeItem(index);
}

void TListBox::Clear() {
  FItems.clear();
  FBare.clear();
  FOrdered = true;
  clear();
  FDirty = false;
}

int TListBox::FindExact(const std::string& s) const {
  if (FOrdered) {
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), s, ListOrderLess);
    return it != FItems.end() && *it == s ? static_cast<int>(it - FItems.begin()) : -1;
  }
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i] == s) return static_cast<int>(i);
  return -1;
}

int TListBox::BareCount(const std::string& Nick) const {
  const auto it = FBare.find(Nick);
  return it == FBare.end() ? 0 : it->second;
}

int TListBox::IndexOf(const std::string& s) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (rtl::SameText(FItems[i], s)) return static_cast<int>(i);
  return -1;
}

void TListBox::SetSorted(bool on) {
  if (on == FSorted) return;
  FSorted = on;
  if (on) {
    std::stable_sort(FItems.begin(), FItems.end(), ListOrderLess);
    FOrdered = true;
    if (FUpdate > 0) FDirty = true;
    else Rebuild();
  }
}

void TListBox::BeginUpdate() {
  if (FUpdate++ == 0) setUpdatesEnabled(false);
}

void TListBox::EndUpdate() {
  if (FUpdate == 0) return;
  if (--FUpdate > 0) return;
  if (FDirty) {
    if (FSorted) {
      std::stable_sort(FItems.begin(), FItems.end(), ListOrderLess);
      FOrdered = true;
    }
    Rebuild();
    FDirty = false;
  }
  setUpdatesEnabled(true);
}

void TListBox::Rebuild() {
  QStringList l;
  l.reserve(static_cast<qsizetype>(FItems.size()));
  for (const auto& s : FItems) l << guitext::ToQ(s);
  clear();
  addItems(l);
}

bool TListBox::Selected(int i) const {
  const QListWidgetItem* it = item(i);
  return it && it->isSelected();
}

void TListBox::SetSelected(int i, bool on) {
  if (QListWidgetItem* it = item(i)) it->setSelected(on);
}

void TListBox::mousePressEvent(QMouseEvent* e) {
  QListWidget::mousePressEvent(e);
  if (OnMouseDown) {
    const auto p = e->position().toPoint();
    guard::Run([&] { OnMouseDown(e->button(), p.x(), p.y()); });
  }
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* e) {
  QListWidget::mouseDoubleClickEvent(e);
  if (OnDblClick) guard::Run(OnDblClick);
}
