/*
 * Stores the entries as byte strings in reusable slots (FTexts) and keeps the display order as
 * slot numbers (FOrder). It shows them through TListBoxRows, a flat row model that reads each text
 * from the box and is told of each insertion, removal, move or reset. A sorted list orders by
 * ListOrderLess; an entry changed by SetString stays put, marked out of place, until the next Add,
 * Replace or Delete moves it. FBare indexes entries by the member key of their bare nick. Between
 * BeginUpdate and EndUpdate the view gets one model reset, re-sorted before it ends.
 */
#include "widgets/listbox.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <algorithm>
#include <array>

#include "platform/guard.h"
#include "platform/rtl.h"
#include "widgets/guitext.h"
#include "widgets/keys.h"
#include "widgets/tabs.h"

namespace {

// Group 0 for "@", 1 for "+", 2 for anything else, the empty string included.
int Group(const std::string& s) {
  if (!s.empty() && s[0] == '@') return 0;
  if (!s.empty() && s[0] == '+') return 1;
  return 2;
}

// Weight of each byte: symbols, then digits, then letters (case folded), then bytes >= 128.
// A table: every lookup in a 50,000-nick list compares a few dozen entries.
const std::array<uint16_t, 256> kWeight = [] {
  // Each band starts above the highest weight of the band before, so a digit always outweighs a
  // symbol and a letter a digit: 'a' weighs 0x361, '5' weighs 0x235.
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    const unsigned char c = rtl::AnsiFoldChar(static_cast<unsigned char>(i));
    int w = 0x100 + c;
    if (c >= 'a' && c <= 'z') w = 0x300 + c;
    else if (c >= '0' && c <= '9') w = 0x200 + c;
    else if (c >= 128) w = 0x400 + c;
    t[static_cast<std::size_t>(i)] = static_cast<uint16_t>(w);
  }
  return t;
}();

int Weight(unsigned char c) { return kWeight[c]; }

}  // namespace

// Compares groups first, then byte weights over the common length, then length, so a prefix comes
// first, then raw bytes, which settles entries that differ only in case. Example: "@zed" comes
// before "alice" by group, "ab" before "abc" by length, and "Bob" before "bob" by the final
// compare.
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
  // Example: "@+nick" gives "nick", and "+nick" gives "nick".
  if (entry.find('@') != std::string_view::npos) entry.remove_prefix(1);
  if (entry.find('+') != std::string_view::npos) entry.remove_prefix(1);
  return std::string(entry);
}

// The view's rows: one per entry, in list order, showing its text.
class TListBoxRows : public QAbstractListModel {
 public:
  // Holds no texts: every call reads the box, so the box announces each change through the
  // begin/end calls or Changed before the view reads again.
  explicit TListBoxRows(TListBox* box) : QAbstractListModel(box), FBox(box) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : FBox->Count();
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= FBox->Count()) return {};
    return guitext::ToQ(FBox->Strings(index.row()));
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
  }

  // The list announces its own changes.
  using QAbstractListModel::beginInsertRows;
  using QAbstractListModel::beginMoveRows;
  using QAbstractListModel::beginRemoveRows;
  using QAbstractListModel::beginResetModel;
  using QAbstractListModel::endInsertRows;
  using QAbstractListModel::endMoveRows;
  using QAbstractListModel::endRemoveRows;
  using QAbstractListModel::endResetModel;
  // Repaints one row after its text changed in place.
  void Changed(int row) {
    const QModelIndex i = index(row);
    emit dataChanged(i, i, {Qt::DisplayRole});
  }

 private:
  TListBox* FBox;
};

TListBox::TListBox(QWidget* parent) : QListView(parent), FRows(new TListBoxRows(this)) {
  setModel(FRows);
  NameAfterSheet(this);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Every row is one line of the same font: measuring each of 50,000 nicks would cost more
  // than filling the list.
  setUniformItemSizes(true);
}

TListBox::~TListBox() = default;

void TListBox::SetChatColours() {
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::black);
  p.setColor(QPalette::Text, Qt::white);
  setPalette(p);
}

void TListBox::Counted(uint32_t slot, int delta) {
  // FBare maps a key to its slots and FBarePos gives a slot's index in that vector, so removal
  // swaps the slot with the last one in constant time. The key comes from the slot's current text,
  // so callers remove (-1) before changing the text and add (+1) after. Example: in group [4, 9,
  // 7], removing 4 gives [7, 9] with FBarePos[7] = 0.
  const auto key = KeyOf(NickListBare(FTexts[slot]));
  if (delta > 0) {
    std::vector<uint32_t>& group = FBare[key];
    if (FBarePos.size() <= slot) FBarePos.resize(slot + 1);
    FBarePos[slot] = static_cast<uint32_t>(group.size());
    group.push_back(slot);
    return;
  }
  const auto it = FBare.find(key);
  if (it == FBare.end()) return;
  std::vector<uint32_t>& group = it->second;
  const uint32_t pos = FBarePos[slot];
  group[pos] = group.back();
  FBarePos[group[pos]] = pos;
  group.pop_back();
  if (group.empty()) FBare.erase(it);
}

void TListBox::SetMemberKey(TMemberKey Key) {
  FMemberKey = Key;
  // Keys depend on the key function, so the index is rebuilt from every entry.
  FBare.clear();
  for (const uint32_t slot : FOrder) Counted(slot, 1);
}

std::vector<std::string> TListBox::Members(const std::string& Nick) const {
  std::vector<std::string> r;
  if (const auto it = FBare.find(KeyOf(Nick)); it != FBare.end())
    for (const uint32_t slot : it->second) r.push_back(FTexts[slot]);
  return r;
}

bool TListBox::InOrderAt(int i) const {
  // Compares only the neighbours. Called right after one entry is placed, it keeps FOrdered true
  // while the whole list is in order; once false, FOrdered stays false until SortEntries or Clear.
  const auto n = static_cast<int>(FOrder.size());
  const auto& s = At(static_cast<std::size_t>(i));
  if (i > 0 && ListOrderLess(s, At(static_cast<std::size_t>(i - 1)))) return false;
  if (i + 1 < n && ListOrderLess(At(static_cast<std::size_t>(i + 1)), s)) return false;
  return true;
}

uint32_t TListBox::NewSlot(const std::string& s) {
  uint32_t slot;
  if (!FFreeSlots.empty()) {
    slot = FFreeSlots.back();
    FFreeSlots.pop_back();
    FTexts[slot] = s;
  } else {
    FTexts.push_back(s);
    slot = static_cast<uint32_t>(FTexts.size() - 1);
  }
  Counted(slot, 1);
  return slot;
}

std::size_t TListBox::UpperBound(const std::string& s) const {
  // upper_bound passes the value first, so the result lands after every equal entry. It needs
  // FOrder fully sorted, hence PutBackInOrder before it in Add.
  const auto it = std::upper_bound(FOrder.begin(), FOrder.end(), s, [this](const std::string& v, uint32_t slot) {
    return ListOrderLess(v, FTexts[slot]);
  });
  return static_cast<std::size_t>(it - FOrder.begin());
}

void TListBox::SortEntries() {
  std::stable_sort(FOrder.begin(), FOrder.end(),
                   [this](uint32_t a, uint32_t b) { return ListOrderLess(FTexts[a], FTexts[b]); });
  FOrdered = true;
  FOutOfPlace.clear();
  FIsOutOfPlace.clear();
}

void TListBox::Changing() {
  // Opens at most one reset per batch; EndUpdate closes it.
  if (FResetting) return;
  FRows->beginResetModel();
  FResetting = true;
}

void TListBox::MarkOutOfPlace(uint32_t slot) {
  if (FIsOutOfPlace.size() < FTexts.size()) FIsOutOfPlace.resize(FTexts.size(), 0);
  if (FIsOutOfPlace[slot]) return;
  FIsOutOfPlace[slot] = 1;
  FOutOfPlace.push_back(slot);
}

void TListBox::UnmarkOutOfPlace(uint32_t slot) {
  if (slot >= FIsOutOfPlace.size() || !FIsOutOfPlace[slot]) return;
  FIsOutOfPlace[slot] = 0;
  FOutOfPlace.erase(std::find(FOutOfPlace.begin(), FOutOfPlace.end(), slot));
}

std::size_t TListBox::PositionOf(uint32_t slot) const {
  return static_cast<std::size_t>(std::find(FOrder.begin(), FOrder.end(), slot) - FOrder.begin());
}

std::size_t TListBox::InOrderBound(const std::string& s, bool Greater) const {
  // A binary search with holes: out-of-place entries break the order, so each probe steps from mid
  // to the next in-place entry m and compares that one.
  std::size_t lo = 0, hi = FOrder.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    std::size_t m = mid;
    while (m < hi && OutOfPlaceAt(m)) ++m;
    if (m == hi) {  // only entries out of place from mid on
      hi = mid;
      continue;
    }
    // Greater gives the first entry greater than s (an upper bound); otherwise it gives the first
    // entry not less than s (a lower bound).
    const bool before = Greater ? !ListOrderLess(s, At(m)) : ListOrderLess(At(m), s);
    if (before) lo = m + 1;
    else hi = m;
  }
  while (lo < FOrder.size() && OutOfPlaceAt(lo)) ++lo;
  return lo;
}

int TListBox::MoveToPlace(std::size_t from) {
  const uint32_t slot = FOrder[from];
  // Before the first greater entry (after equal ones); the entry itself is skipped.
  const std::size_t greater = InOrderBound(FTexts[slot], true);
  UnmarkOutOfPlace(slot);
  // The bound was taken with the entry skipped as out of place, and it counts positions before the
  // entry leaves from; every later position then drops by one. Example: from 2 with the first
  // greater entry at 6, the entry goes to 5.
  const std::size_t to = greater > from ? greater - 1 : greater;
  const int i = static_cast<int>(from), at = static_cast<int>(to);
  if (to != from) {
    // The view moves the one row (a selection stays with it).
    FRows->beginMoveRows(QModelIndex(), i, i, QModelIndex(), to < from ? at : at + 1);
    const auto begin = FOrder.begin();
    // Qt's destination counts rows before the move, hence at + 1 going down (6 in the example);
    // std::rotate moves the one slot the same way in FOrder.
    if (to < from) std::rotate(begin + at, begin + i, begin + i + 1);
    else std::rotate(begin + i, begin + i + 1, begin + at + 1);
    FRows->endMoveRows();
  }
  // Repainted even when it stays put, since its text changed.
  FRows->Changed(at);
  return at;
}

// Settles the last marked entry first; MoveToPlace unmarks each one, so the loop ends.
void TListBox::PutBackInOrder() {
  while (!FOutOfPlace.empty()) MoveToPlace(PositionOf(FOutOfPlace.back()));
}

void TListBox::SetString(int i, const std::string& s) {
  const uint32_t slot = FOrder.at(static_cast<std::size_t>(i));
  Counted(slot, -1);
  FTexts[slot] = s;
  Counted(slot, 1);
  // A sorted list outside an update keeps the row and marks it; inside an update, EndUpdate
  // re-sorts everything. Unsorted lists only track whether they happen to be in order.
  if (FSorted && FUpdate == 0) MarkOutOfPlace(slot);
  else if (FOrdered) FOrdered = InOrderAt(i);
  if (FUpdate > 0) Changing();
  else FRows->Changed(i);
}

int TListBox::Replace(int i, const std::string& s) {
  if (FUpdate > 0 || !FSorted) {
    SetString(i, s);
    return i;
  }
  const uint32_t slot = FOrder.at(static_cast<std::size_t>(i));
  Counted(slot, -1);
  FTexts[slot] = s;
  Counted(slot, 1);
  MarkOutOfPlace(slot);
  // With no other entry pending, one move suffices.
  if (FOutOfPlace.size() == 1) return MoveToPlace(static_cast<std::size_t>(i));
  // Entries renamed in place go to their places too, as a re-sort would put them.
  PutBackInOrder();
  // Earlier moves can shift this entry, so its position is looked up again.
  return static_cast<int>(PositionOf(slot));
}

int TListBox::Add(const std::string& s) {
  if (FUpdate > 0 || !FSorted) {
    const int pos = Count();
    if (FUpdate > 0) Changing();
    else FRows->beginInsertRows(QModelIndex(), pos, pos);
    FOrder.push_back(NewSlot(s));
    // Appending keeps the order only if the new entry is not less than the one before.
    if (FOrdered) FOrdered = InOrderAt(pos);
    if (FUpdate == 0) FRows->endInsertRows();
    return pos;
  }
  // Renamed entries are settled first so that UpperBound sees a sorted FOrder.
  PutBackInOrder();
  const std::size_t at = UpperBound(s);
  const int pos = static_cast<int>(at);
  FRows->beginInsertRows(QModelIndex(), pos, pos);
  FOrder.insert(FOrder.begin() + static_cast<std::ptrdiff_t>(at), NewSlot(s));
  FRows->endInsertRows();
  return pos;
}

void TListBox::Insert(int index, const std::string& s) {
  if (index < 0 || index > Count()) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  if (FUpdate > 0) Changing();
  else FRows->beginInsertRows(QModelIndex(), index, index);
  FOrder.insert(FOrder.begin() + index, NewSlot(s));
  if (FOrdered) FOrdered = InOrderAt(index);
  if (FUpdate == 0) FRows->endInsertRows();
}

void TListBox::Delete(int index) {
  if (index < 0 || index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  if (FUpdate > 0) Changing();
  else FRows->beginRemoveRows(QModelIndex(), index, index);
  const uint32_t slot = FOrder[static_cast<std::size_t>(index)];
  // Runs before the text is cleared, because the bare-nick key comes from that text.
  Counted(slot, -1);
  UnmarkOutOfPlace(slot);
  FTexts[slot] = std::string();
  FFreeSlots.push_back(slot);
  FOrder.erase(FOrder.begin() + index);
  // Under an update, the pending reset covers both the removal and the re-sort.
  if (FUpdate > 0) return;
  FRows->endRemoveRows();
  if (FSorted) PutBackInOrder();
}

void TListBox::Clear() {
  if (FUpdate > 0) Changing();
  else FRows->beginResetModel();
  FTexts.clear();
  FFreeSlots.clear();
  FOrder.clear();
  FOutOfPlace.clear();
  FIsOutOfPlace.clear();
  FBare.clear();
  FBarePos.clear();
  FOrdered = true;
  if (FUpdate == 0) FRows->endResetModel();
}

std::vector<std::string> TListBox::Items() const {
  std::vector<std::string> r;
  r.reserve(FOrder.size());
  for (const uint32_t slot : FOrder) r.push_back(FTexts[slot]);
  return r;
}

int TListBox::FindExact(const std::string& s) const {
  if (FOrdered) {
    // The entries in order by a binary search; those renamed in place one by one.
    std::size_t best = FOrder.size();
    for (const uint32_t slot : FOutOfPlace)
      if (FTexts[slot] == s) best = std::min(best, PositionOf(slot));
    // Takes the lower bound among in-place entries; the smaller of its hit and any out-of-place
    // hit is the first equal entry. Example: "bob" in place at 7 and an entry renamed to "bob" at
    // 3 give 3.
    const std::size_t at = InOrderBound(s, false);
    if (at < FOrder.size() && At(at) == s) best = std::min(best, at);
    return best < FOrder.size() ? static_cast<int>(best) : -1;
  }
  for (std::size_t i = 0; i < FOrder.size(); ++i)
    if (At(i) == s) return static_cast<int>(i);
  return -1;
}

int TListBox::BareCount(const std::string& Nick) const {
  const auto it = FBare.find(KeyOf(Nick));
  if (it == FBare.end()) return 0;
  // Without a key function, the group holds exactly the equal bare nicks; with one, names that
  // share a key are filtered by comparing bare nicks.
  if (!FMemberKey) return static_cast<int>(it->second.size());
  return static_cast<int>(std::count_if(it->second.begin(), it->second.end(),
                                        [&](uint32_t slot) { return NickListBare(FTexts[slot]) == Nick; }));
}

int TListBox::IndexOf(const std::string& s) const {
  for (std::size_t i = 0; i < FOrder.size(); ++i)
    if (rtl::SameText(At(i), s)) return static_cast<int>(i);
  return -1;
}

void TListBox::SetSorted(bool on) {
  if (on == FSorted) return;
  FSorted = on;
  if (!on) {
    // Pending entries stay where they were left, so the order can no longer be assumed.
    if (!FOutOfPlace.empty()) FOrdered = false;
    FOutOfPlace.clear();
    FIsOutOfPlace.clear();
    return;
  }
  if (FUpdate > 0) {
    Changing();
    SortEntries();
    return;
  }
  FRows->beginResetModel();
  SortEntries();
  FRows->endResetModel();
}

void TListBox::BeginUpdate() {
  if (FUpdate++ == 0) setUpdatesEnabled(false);
}

void TListBox::EndUpdate() {
  if (FUpdate == 0) return;
  if (--FUpdate > 0) return;
  // A reset is pending only if the batch changed something; a sorted list is ordered once before
  // the view reads it again.
  if (FResetting) {
    if (FSorted) SortEntries();
    FResetting = false;
    FRows->endResetModel();
  }
  setUpdatesEnabled(true);
}

int TListBox::ItemIndex() const {
  const QModelIndex c = currentIndex();
  return c.isValid() ? c.row() : -1;
}

void TListBox::SetItemIndex(int i) {
  // An index outside the list makes no entry current.
  const QModelIndex at = i >= 0 && i < Count() ? FRows->index(i) : QModelIndex();
  selectionModel()->setCurrentIndex(at, QItemSelectionModel::SelectCurrent);
}

bool TListBox::Selected(int i) const { return i >= 0 && i < Count() && selectionModel()->isSelected(FRows->index(i)); }

void TListBox::SetSelected(int i, bool on) {
  if (i < 0 || i >= Count()) return;
  selectionModel()->select(FRows->index(i), on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

int TListBox::SelCount() const { return static_cast<int>(selectionModel()->selectedIndexes().size()); }

void TListBox::mousePressEvent(QMouseEvent* e) {
  // Qt's handling runs first, so OnMouseDown sees the selection the press made.
  QListView::mousePressEvent(e);
  if (OnMouseDown) {
    const auto p = e->position().toPoint();
    guard::Run([&] { OnMouseDown(e->button(), p.x(), p.y()); });
  }
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* e) {
  QListView::mouseDoubleClickEvent(e);
  if (OnDblClick) guard::Run(OnDblClick);
}

void TListBox::keyPressEvent(QKeyEvent* e) {
  if (ContextMenuKey(this, e)) return;
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
      (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && OnDblClick) {
    // As a double click on the entry that has the keyboard: it is made the selected one first.
    e->accept();
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return;
    // An entry that is already selected keeps the rest of a multiple selection.
    if (!selectionModel()->isSelected(current)) selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
    guard::Run(OnDblClick);
    return;
  }
  QListView::keyPressEvent(e);
}

void TListBox::showEvent(QShowEvent* e) {
  QListView::showEvent(e);
  // A list outside a tab page is named by the label that names it for the keyboard, as Qt
  // names a field by its buddy.
  if (!accessibleName().isEmpty() || !parentWidget()) return;
  for (const QLabel* l : parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (l->buddy() == this) {
      QString name = l->text();
      // Removes each "&" not followed by another: "&Nicks" gives "Nicks", and "A&&B" gives "A&B".
      name.remove(QRegularExpression(QStringLiteral("&(?!&)")));
      setAccessibleName(name);
      return;
    }
}

void TListBox::contextMenuEvent(QContextMenuEvent* e) {
  // A right click has run OnMouseDown already. The Menu key and Shift+F10 run it here, as a
  // right click on the current entry (at the top left when it is out of sight).
  if (e->reason() == QContextMenuEvent::Mouse || !OnMouseDown) return e->ignore();
  const QRect current = visualRect(currentIndex());
  // With no current entry, or one scrolled out of sight, the menu point is the top left.
  const QPoint at = current.intersects(viewport()->rect()) ? current.bottomLeft() : QPoint(0, 0);
  RightClickFromKeyboard(viewport()->mapToGlobal(at), [&] { OnMouseDown(Qt::RightButton, at.x(), at.y()); });
  e->accept();
}
