// WrappingToolBar: a tool bar whose buttons flow onto further rows when the
// window is too narrow, so that no command ever hides in an overflow menu.
// Like QToolBar it shows actions as tool buttons and widgets through the
// action `addWidget` gives; hiding or disabling an action hides or disables
// its button or widget. The bar's height follows its width.
#pragma once

#include <QAction>
#include <QLayout>
#include <QWidget>
#include <vector>

// Lays its items out left to right, starting a new row where one would
// pass the right edge.
class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent, int spacing = 2);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  // The next item starts a new row.
  void addRowBreak();
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  QSize minimumSize() const override;
  QSize sizeHint() const override { return minimumSize(); }
  void setGeometry(const QRect& rect) override;

 private:
  // Places the visible items in `rect` (when `apply`); gives the height used.
  int arrange(const QRect& rect, bool apply) const;
  std::vector<QLayoutItem*> items_;
  std::vector<const QLayoutItem*> breaks_;  // empty items that end a row
};

class WrappingToolBar : public QWidget {
  Q_OBJECT
 public:
  explicit WrappingToolBar(QWidget* parent);

  QAction* addAction(const QString& text);
  template <typename Receiver, typename Slot>
  QAction* addAction(const QString& text, const Receiver* receiver, Slot slot) {
    QAction* action = addAction(text);
    connect(action, &QAction::triggered, receiver, slot);
    return action;
  }
  // Shows `widget` on the bar; the action given controls its visibility.
  QAction* addWidget(QWidget* widget);
  // What follows starts a new row (and wraps further as needed).
  void addRowBreak();

 private:
  QAction* track(QAction* action, QWidget* shown);
};
