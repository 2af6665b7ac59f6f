// TToolBar: the row of tool buttons along the top of a form, with dividers between groups.
// The buttons sit side by side from the left, each as wide as its caption (or icon) needs. The
// buttons that do not fit the row's width are taken out of it and offered in the menu of a
// chevron button at the row's right end, which shows only while some button is out; choosing
// an entry clicks that button. The buttons and the chevron are in the Tab order, in row order with
// the chevron after them; Enter, like Space, clicks the button that has the focus. Assistive
// technology names a button by its caption (also when it shows only its image); a "&" in a
// caption marks its mnemonic letter: Alt and that letter click the button, in the row or out
// of it behind the chevron.
#pragma once

#include <QMenu>
#include <QShortcut>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <vector>

class TToolBar : public QWidget {
  Q_OBJECT
 public:
  explicit TToolBar(QWidget* parent = nullptr);

  // Appends a button; it is laid out at once.
  QToolButton* AddButton(const char* name, const QString& caption, const QString& hint = {});
  // Appends a divider.
  void AddSeparator();
  // Places the row in design pixels of its form.
  void SetBounds(int left, int top, int width, int height);

  // The buttons that are not in the row (they do not fit), in row order.
  std::vector<QToolButton*> HiddenButtons() const;
  // The chevron: shown while some button is out of the row; its menu lists them.
  QToolButton* Chevron() const { return FChevron; }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void Relayout();
  void FillMenu();
  struct TItem {
    QWidget* Widget;
    bool Button;
    // Alt and the mnemonic letter of a button out of the row (a button in the row answers them
    // itself); nullptr when its caption has none.
    QShortcut* Mnemonic = nullptr;
  };
  std::vector<TItem> FItems;
  std::vector<QToolButton*> FHidden;
  QToolButton* FChevron;
  QMenu* FMenu;
  bool FInLayout = false;
};
