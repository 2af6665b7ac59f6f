// TListBox: a nick list over QListWidget. Its entries are byte strings kept beside the widget.
// A sorted list keeps the classic order of the chat client's nick lists: channel operators
// ("@...") first, then voiced users ("+..."), then the rest, each group compared without regard
// to case (symbols before digits before letters). Several entries can be selected at once.
#pragma once

#include <QListWidget>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The classic order of two entries (strict weak order; equal only for identical entries).
bool ListOrderLess(const std::string& a, const std::string& b);

// A nick-list entry without its channel-status marks: the first byte goes when the entry
// holds "@", and once more when what is left holds "+".
std::string NickListBare(std::string_view entry);

class TListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit TListBox(QWidget* parent = nullptr);

  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& Strings(int i) const { return FItems.at(static_cast<std::size_t>(i)); }
  // Replaces an entry in place (its position does not change, even in a sorted list).
  void SetString(int i, const std::string& s);
  // Sorted: at its place in the order (after equal entries); otherwise at the end.
  int Add(const std::string& s);
  // At the given position, whatever the order.
  void Insert(int index, const std::string& s);
  void Delete(int index);
  void Clear();
  // Position of the first entry equal to s (ASCII case ignored), -1 when none.
  int IndexOf(const std::string& s) const;
  const std::vector<std::string>& Items() const { return FItems; }
  // Position of the first entry equal to s exactly (with case), -1 when none. A binary search
  // while the entries stand in the classic order, so it stays cheap in a 50,000-nick list.
  int FindExact(const std::string& s) const;
  // Number of entries whose bare nick (NickListBare) equals Nick exactly; no scan of the list.
  int BareCount(const std::string& Nick) const;

  bool Sorted() const { return FSorted; }
  // Switching sorting on orders the present entries once.
  void SetSorted(bool on);

  // Between BeginUpdate and EndUpdate, Add only appends; EndUpdate orders a sorted list once.
  void BeginUpdate();
  void EndUpdate();

  int ItemIndex() const { return currentRow(); }
  void SetItemIndex(int i) { setCurrentRow(i); }
  bool Selected(int i) const;
  void SetSelected(int i, bool on);
  int SelCount() const { return static_cast<int>(selectedItems().size()); }
  void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }
  void SetChatColours();

  std::function<void()> OnDblClick;
  std::function<void(Qt::MouseButton Button, int X, int Y)> OnMouseDown;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  void Rebuild();
  void Counted(const std::string& s, int delta);
  // Whether entry i keeps the order with its neighbours.
  bool InOrderAt(int i) const;
  std::vector<std::string> FItems;
  std::unordered_map<std::string, int> FBare;  // bare nick -> number of entries
  bool FOrdered = true;                        // FItems stand in the classic order
  bool FSorted = false;
  int FUpdate = 0;
  bool FDirty = false;
};
