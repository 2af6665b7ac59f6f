// TListView: a report-style list (rows of columns) over QTreeWidget. Each row keeps its texts
// as bytes beside the widget (shown as UTF-8, Latin-1 for invalid bytes), so code that reads a
// row back gets exactly what was added. Hot tracking: the hand cursor over the rows and the row
// under the mouse underlined. A row is "opened" only by a deliberate action, a double click or
// Enter on it, never by a mere change of selection.
#pragma once

#include <QPersistentModelIndex>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "widgets/formscale.h"

class TListView : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TListView(QWidget* parent = nullptr);

  // Replaces the columns (captions and widths in design pixels); column headers take no clicks.
  void SetColumns(const std::vector<std::pair<std::string, int>>& Columns);
  int ColumnCount() const { return columnCount(); }
  std::string ColumnCaption(int i) const;

  int Count() const { return static_cast<int>(FRows.size()); }
  // Appends a row with one text per column (missing texts are empty); returns its index.
  int AddRow(const std::vector<std::string>& Texts);
  // Text of column Column of row Row ("" outside the list).
  std::string Cell(int Row, int Column) const;
  void Clear();

  void SetBounds(int left, int top, int width, int height) { formscale::SetBounds(this, left, top, width, height); }

  // The user opened row Row (double click or Enter).
  std::function<void(int Row)> OnOpenItem;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  void HotTrack(QTreeWidgetItem* item);
  void Open(QTreeWidgetItem* item);
  std::vector<std::vector<std::string>> FRows;
  QPersistentModelIndex FHot;
};
