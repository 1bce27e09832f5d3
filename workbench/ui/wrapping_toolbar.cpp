// WrappingToolBar and its flow layout: tool bar rows that wrap instead of overflowing.
#include "ui/wrapping_toolbar.h"

#include <QToolButton>
#include <QWidgetItem>
#include <algorithm>

// Margins are zeroed so that the rows reach the bar's edges. The spacing, 2 by default, is used by
// arrange both between neighbouring items and between rows.
FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) {
  setSpacing(spacing);
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns everything in items_, row-break markers included. An item handed out by takeAt
// has already left items_, so it is the caller's to delete.
FlowLayout::~FlowLayout() {
  for (QLayoutItem* item : items_) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

// The marker is a zero-size spacer kept in both lists. arrange finds it in breaks_ by pointer, so
// it takes no space and only ends the current row.
void FlowLayout::addRowBreak() {
  auto* mark = new QSpacerItem(0, 0);
  breaks_.push_back(mark);
  addItem(mark);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[size_t(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[size_t(index)];
  items_.erase(items_.begin() + index);
  // Removing the pointer from breaks_ as well keeps breaks_ a subset of items_.
  breaks_.erase(std::remove(breaks_.begin(), breaks_.end(), item), breaks_.end());
  return item;
}

QSize FlowLayout::minimumSize() const {
  // As narrow as the widest item; the height comes from heightForWidth.
  QSize size(0, 0);
  for (const QLayoutItem* item : items_) {
    if (!item->isEmpty()) size = size.expandedTo(item->sizeHint());
  }
  const QMargins margins = contentsMargins();
  return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// Example with no margins, spacing 2, a 100-wide area and three items 40 wide and 20 high: they go
// at x 0 and 42. The third would end at 124, past 100, so it opens a row at x 0, y 22, and 42 is
// returned.
int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QMargins margins = contentsMargins();
  const QRect area = rect.marginsRemoved(margins);
  int x = area.x();
  int y = area.y();
  int rowHeight = 0;
  // Items of one row share its height and are centred in it.
  std::vector<std::pair<QLayoutItem*, QPoint>> row;
  auto finishRow = [&] {
    if (apply) {
      for (auto& [item, at] : row) {
        const QSize hint = item->sizeHint();
        item->setGeometry(QRect(QPoint(at.x(), at.y() + (rowHeight - hint.height()) / 2), hint));
      }
    }
    row.clear();
  };
  auto newRow = [&] {
    finishRow();
    x = area.x();
    y += rowHeight + spacing();
    rowHeight = 0;
  };
  for (QLayoutItem* item : items_) {
    // A break met on an empty row is skipped, so a leading break or two breaks in a row add no
    // blank row.
    if (std::find(breaks_.begin(), breaks_.end(), item) != breaks_.end()) {
      if (!row.empty()) newRow();
      continue;
    }
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // area.right() + 1 is the first x past the area. The x > area.x() test keeps an item wider
    // than the area on the current row when it comes first, rather than opening an empty row
    // before it.
    if (x > area.x() && x + hint.width() > area.right() + 1) newRow();
    row.emplace_back(item, QPoint(x, y));
    x += hint.width() + spacing();
    rowHeight = std::max(rowHeight, hint.height());
  }
  finishRow();
  return y + rowHeight - rect.y() + margins.bottom();
}

// The layout becomes the widget's own. The Fixed vertical policy with height-for-width lets a
// parent layout give the bar the height that heightForWidth computes for its width.
WrappingToolBar::WrappingToolBar(QWidget* parent) : QWidget(parent) {
  new FlowLayout(this);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QAction* WrappingToolBar::addAction(const QString& text) {
  auto* action = new QAction(text, this);
  auto* button = new QToolButton(this);
  button->setDefaultAction(action);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return track(action, button);
}

void WrappingToolBar::addRowBreak() { static_cast<FlowLayout*>(layout())->addRowBreak(); }

// The returned action has no text. Reparenting makes the bar delete the widget together with
// itself.
QAction* WrappingToolBar::addWidget(QWidget* widget) {
  widget->setParent(this);
  auto* action = new QAction(this);
  return track(action, widget);
}

// The lambda copies visibility and enabled state only when QAction::changed fires. Its context
// object is the shown widget, so the connection ends when that widget is destroyed.
QAction* WrappingToolBar::track(QAction* action, QWidget* shown) {
  QWidget::addAction(action);
  layout()->addWidget(shown);
  auto follow = [action, shown] {
    shown->setVisible(action->isVisible());
    shown->setEnabled(action->isEnabled());
  };
  connect(action, &QAction::changed, shown, follow);
  return action;
}
