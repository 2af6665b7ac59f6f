/*
 * Wraps QTreeWidget as a flat, single-selection, non-editable list of rows with fixed headers.
 * Each row's texts are kept as bytes in FRows, and row i of FRows matches top-level item i. Mouse
 * tracking drives HotTrack, which underlines the row under the pointer, and a double click or
 * Enter reports the row to OnOpenItem.
 */
#include "widgets/listview.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/guard.h"
#include "widgets/guitext.h"
#include "widgets/tabs.h"

TListView::TListView(QWidget* parent) : QTreeWidget(parent) {
  NameAfterSheet(this);
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformRowHeights(true);
  header()->setSectionsClickable(false);
  header()->setSectionsMovable(false);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  // The hand cursor covers the whole viewport, rows and empty space alike.
  viewport()->setCursor(Qt::PointingHandCursor);
}

void TListView::SetColumns(const std::vector<std::pair<std::string, int>>& Columns) {
  setColumnCount(static_cast<int>(Columns.size()));
  QStringList captions;
  for (const auto& c : Columns) captions << guitext::ToQ(c.first);
  setHeaderLabels(captions);
  for (int i = 0; i < static_cast<int>(Columns.size()); ++i)
    setColumnWidth(i, formscale::X(this, Columns[static_cast<std::size_t>(i)].second));
}

std::string TListView::ColumnCaption(int i) const {
  const QTreeWidgetItem* h = headerItem();
  return h && i >= 0 && i < columnCount() ? guitext::FromQ(h->text(i)) : std::string();
}

int TListView::AddRow(const std::vector<std::string>& Texts) {
  std::vector<std::string> row(Texts);
  // Padding or cutting the row to the column count (at least one) gives missing texts as empty and
  // keeps Cell's bounds simple.
  row.resize(static_cast<std::size_t>(std::max(columnCount(), 1)));
  auto* item = new QTreeWidgetItem(this);
  for (int c = 0; c < columnCount(); ++c) item->setText(c, guitext::ToQ(row[static_cast<std::size_t>(c)]));
  FRows.push_back(std::move(row));
  return Count() - 1;
}

std::string TListView::Cell(int Row, int Column) const {
  if (Row < 0 || Row >= Count()) return {};
  const auto& row = FRows[static_cast<std::size_t>(Row)];
  return Column >= 0 && static_cast<std::size_t>(Column) < row.size() ? row[static_cast<std::size_t>(Column)]
                                                                      : std::string();
}

void TListView::Clear() {
  // The hot row is forgotten before the items go.
  FHot = QPersistentModelIndex();
  clear();
  FRows.clear();
}

void TListView::HotTrack(QTreeWidgetItem* item) {
  // A persistent index follows its row and becomes invalid once the row is removed, so no stale
  // item pointer is kept.
  QTreeWidgetItem* was = FHot.isValid() ? itemFromIndex(FHot) : nullptr;
  if (was == item) return;
  auto underline = [this](QTreeWidgetItem* it, bool on) {
    if (!it) return;
    for (int c = 0; c < columnCount(); ++c) {
      QFont f = it->font(c);
      f.setUnderline(on);
      it->setFont(c, f);
    }
  };
  underline(was, false);
  underline(item, true);
  FHot = item ? QPersistentModelIndex(indexFromItem(item)) : QPersistentModelIndex();
}

void TListView::Open(QTreeWidgetItem* item) {
  if (!item || !OnOpenItem) return;
  // The item's top-level index is its row in FRows.
  const int row = indexOfTopLevelItem(item);
  if (row < 0) return;
  guard::Run([&] { OnOpenItem(row); });
}

void TListView::mouseMoveEvent(QMouseEvent* e) {
  QTreeWidget::mouseMoveEvent(e);
  HotTrack(itemAt(e->position().toPoint()));
}

void TListView::leaveEvent(QEvent* e) {
  QTreeWidget::leaveEvent(e);
  HotTrack(nullptr);
}

void TListView::mouseDoubleClickEvent(QMouseEvent* e) {
  QTreeWidget::mouseDoubleClickEvent(e);
  // Only a left double click opens, and only on an item.
  if (e->button() == Qt::LeftButton) Open(itemAt(e->position().toPoint()));
}

void TListView::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    e->accept();
    Open(currentItem());
    return;
  }
  QTreeWidget::keyPressEvent(e);
}
