// TListBox: a nick list. Its entries are byte strings kept by the list itself; the view shows
// them through a row model that reads them (one row per entry, text only), so a change of one
// entry costs the view one row, never a rebuild. A sorted list keeps the classic order of the
// chat client's nick lists: channel operators ("@...") first, then voiced users ("+..."), then
// the rest, each group compared without regard to case (symbols before digits before
// letters). Several entries can be selected at once. Enter on an entry does what a double
// click on it does. Assistive technology names the list after the tab page that holds it, or
// after the label it is the buddy of.
#pragma once

#include <QListView>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "widgets/formscale.h"

// The classic order of two entries (strict weak order; equal only for identical entries).
bool ListOrderLess(const std::string& a, const std::string& b);

// A nick-list entry without its channel-status marks: the first byte goes when the entry
// holds "@", and once more when what is left holds "+".
std::string NickListBare(std::string_view entry);

class TListBoxRows;

class TListBox : public QListView {
  Q_OBJECT
 public:
  explicit TListBox(QWidget* parent = nullptr);
  ~TListBox() override;

  int Count() const { return static_cast<int>(FOrder.size()); }
  const std::string& Strings(int i) const { return FTexts[FOrder.at(static_cast<std::size_t>(i))]; }
  // Replaces an entry in place: its position does not change, even in a sorted list, until
  // the list's next change (an Add, Replace or Delete), which puts it in order first, as a
  // sorted list box re-sorts itself on every change but this one.
  void SetString(int i, const std::string& s);
  // Replaces an entry; a sorted list moves it to its place in the order (after equal entries),
  // as deleting it and adding the new text would, while only that one row changes. Returns
  // the entry's position.
  int Replace(int i, const std::string& s);
  // Sorted: at its place in the order (after equal entries); otherwise at the end.
  int Add(const std::string& s);
  // At the given position, whatever the order.
  void Insert(int index, const std::string& s);
  void Delete(int index);
  void Clear();
  // Position of the first entry equal to s (ASCII case ignored), -1 when none.
  int IndexOf(const std::string& s) const;
  // The entries in list order (a copy).
  std::vector<std::string> Items() const;
  // Position of the first entry equal to s exactly (with case), -1 when none. A binary search
  // while the entries stand in the classic order, so it stays cheap in a 50,000-nick list.
  int FindExact(const std::string& s) const;
  // Number of entries whose bare nick (NickListBare) equals Nick exactly; no scan of the list.
  int BareCount(const std::string& Nick) const;
  // The key by which Members finds entries: a function of the bare nick (by default the bare
  // nick itself). Names equal under the server's case mapping must have one key.
  using TMemberKey = std::string (*)(std::string_view Bare);
  void SetMemberKey(TMemberKey Key);
  // The entries (marks included) whose bare nick has the key of Nick; no scan of the list.
  std::vector<std::string> Members(const std::string& Nick) const;

  bool Sorted() const { return FSorted; }
  // Switching sorting on orders the present entries once.
  void SetSorted(bool on);

  // Between BeginUpdate and EndUpdate, Add only appends and the view is told nothing;
  // EndUpdate orders a sorted list once and shows the result.
  void BeginUpdate();
  void EndUpdate();

  int ItemIndex() const;
  void SetItemIndex(int i);
  bool Selected(int i) const;
  void SetSelected(int i, bool on);
  int SelCount() const;
  void SetBounds(int left, int top, int width, int height) { formscale::SetBounds(this, left, top, width, height); }
  void SetChatColours();

  std::function<void()> OnDblClick;
  std::function<void(Qt::MouseButton Button, int X, int Y)> OnMouseDown;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  // The entry at position i (its text's slot).
  const std::string& At(std::size_t i) const { return FTexts[FOrder[i]]; }
  uint32_t NewSlot(const std::string& s);
  // Position where s goes in the order: after the entries that are not greater.
  std::size_t UpperBound(const std::string& s) const;
  void SortEntries();
  // Under BeginUpdate: the view is told of the changes once, at EndUpdate.
  void Changing();
  // The entry in slot joins or leaves the index of bare nicks.
  void Counted(uint32_t slot, int delta);
  std::string KeyOf(std::string_view bare) const { return FMemberKey ? FMemberKey(bare) : std::string(bare); }
  // Whether the entry at i keeps the order with its neighbours.
  bool InOrderAt(int i) const;
  // Entries of a sorted list replaced in place (SetString), awaiting their place.
  bool OutOfPlaceAt(std::size_t pos) const {
    return !FOutOfPlace.empty() && FOrder[pos] < FIsOutOfPlace.size() && FIsOutOfPlace[FOrder[pos]];
  }
  void MarkOutOfPlace(uint32_t slot);
  void UnmarkOutOfPlace(uint32_t slot);
  std::size_t PositionOf(uint32_t slot) const;
  // The first position, among the entries in order (those out of place skipped), whose entry is
  // not less than s, or with Greater, greater than s; Count() when there is none.
  std::size_t InOrderBound(const std::string& s, bool Greater) const;
  // Moves the entry at from, which is out of place, to its place; returns where it went.
  int MoveToPlace(std::size_t from);
  void PutBackInOrder();

  TListBoxRows* FRows;
  // The entries: their texts in slots that never move, and the list order as slot numbers,
  // so that an insertion shifts small numbers, not strings.
  std::vector<std::string> FTexts;
  std::vector<uint32_t> FFreeSlots;
  std::vector<uint32_t> FOrder;
  std::vector<uint32_t> FOutOfPlace;  // slots
  std::vector<char> FIsOutOfPlace;    // by slot
  // Member key of the bare nick -> the slots of its entries; by slot, its place among them.
  std::unordered_map<std::string, std::vector<uint32_t>> FBare;
  std::vector<uint32_t> FBarePos;
  TMemberKey FMemberKey = nullptr;
  bool FOrdered = true;  // the entries stand in the classic order
  bool FSorted = false;
  int FUpdate = 0;
  bool FResetting = false;  // the view awaits the end of an update
};
