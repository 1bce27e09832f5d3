// TListSettings: the list settings dialog.
#include "ui/list_settings_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "model/user_messages.h"
#include "ui/list_settings.h"
#include "wb_texts.h"

using wbtexts::t;

namespace {

// A check cell the user can toggle but not select or edit as text. The table it is placed in takes
// ownership.
QTableWidgetItem* check(bool on) {
  auto* item = new QTableWidgetItem;
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
  item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  return item;
}

}  // namespace

TListSettings::TListSettings(QTableWidget* list, const QString& file, QWidget* parent)
    : QDialog(parent), list_(list), file_(file) {
  setWindowTitle(t(wbtexts::kListSettingsCaption));
  auto* layout = new QVBoxLayout(this);
  // There is one row per list column from 1 on, so row r stands for list column r + 1, and column
  // 0 is never offered. std::max keeps the count at 0 when the list has no columns.
  rows = new QTableWidget(std::max(0, list->columnCount() - 1), 4, this);
  rows->setHorizontalHeaderLabels(
      {t(wbtexts::kListShown), t(wbtexts::kListHeader), t(wbtexts::kListWidth), t(wbtexts::kListSummed)});
  rows->verticalHeader()->setVisible(false);
  for (int c = 1; c < list->columnCount(); ++c) {
    const int r = c - 1;
    const QTableWidgetItem* head = list->horizontalHeaderItem(c);
    const QTableWidgetItem* sum = list->item(1, c);
    // A column counts as shown when its width is above 0, the same rule apply uses, since apply
    // hides a column by giving it width 0.
    rows->setItem(r, 0, check(list->columnWidth(c) > 0));
    auto* name = new QTableWidgetItem(head ? head->text() : QString());
    name->setFlags(Qt::ItemIsEnabled);
    rows->setItem(r, 1, name);
    auto* width = new QSpinBox(rows);
    width->setRange(0, 300);
    // Widths above 300 are clamped to the spin box range, so pressing OK narrows a 450-pixel
    // column to 300.
    width->setValue(std::min(300, list->columnWidth(c)));
    rows->setCellWidget(r, 2, width);
    // In the sums row (row 1), any non-empty text marks the column as summed.
    rows->setItem(r, 3, check(sum != nullptr && !sum->text().isEmpty()));
  }
  layout->addWidget(rows, 1);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(t(wbtexts::kOk), this);
  auto* cancel = new QPushButton(t(wbtexts::kCancel), this);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] {
    apply();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(520, 420);
}

void TListSettings::apply() {
  for (int r = 0; r < rows->rowCount(); ++r) {
    const int c = r + 1;
    const auto* width = qobject_cast<QSpinBox*>(rows->cellWidget(r, 2));
    const bool shown = rows->item(r, 0)->checkState() == Qt::Checked;
    // An unchecked column, or a row without its spin box, gets width 0 and so is hidden.
    list_->setColumnWidth(c, shown && width ? width->value() : 0);
    const bool summed = rows->item(r, 3)->checkState() == Qt::Checked;
    // The sums-row cell may not exist yet, so it is created before the mark is set.
    if (list_->item(1, c) == nullptr) list_->setItem(1, c, new QTableWidgetItem);
    list_->item(1, c)->setText(summed ? t(wbtexts::kSumMark) : QString());
  }
  // The grid gets the kSumMark text but the file gets kSumMarkDialog. The sums are still
  // recomputed when the save fails.
  if (!SaveListSettings(list_, file_, t(wbtexts::kSumMarkDialog))) messages::show(t(wbtexts::kListSettingsFailed));
  SumColumns(list_);
}
