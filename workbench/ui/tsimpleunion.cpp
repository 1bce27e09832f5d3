// TSimpleUnion: the window that copies a selection into another table.
#include "ui/tsimpleunion.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "model/document_search.h"
#include "model/exec_request.h"
#include "model/import_kit.h"
#include "model/settings_files.h"
#include "model/table_list.h"
#include "model/tserver.h"
#include "model/user_messages.h"
#include "model/vorl_model.h"
#include "ui/fetch_progress.h"
#include "ui/field_picker.h"
#include "ui/structure_trees.h"
#include "ui/tcreatemaster.h"
#include "wb_texts.h"

using wbtexts::t;

namespace {

QPushButton* button(const char* caption, QWidget* parent) {
  auto* b = new QPushButton(t(caption), parent);
  // With auto-default off, a focused button does not become the Enter target.
  b->setAutoDefault(false);
  return b;
}

// The "field" records of a picker's tree, in tree order.
std::vector<tVorldata> fieldsInTreeOrder(FieldPicker* picker) {
  std::vector<tVorldata> fields;
  // The walk visits every item depth-first in display order and keeps only VorlTreeItem nodes of
  // kind "field". Autofill pairs rows in this order.
  for (QTreeWidgetItemIterator it(picker); *it != nullptr; ++it) {
    const auto* node = dynamic_cast<const VorlTreeItem*>(*it);
    if (node != nullptr && node->record().kind == QLatin1String("field")) fields.push_back(node->record());
  }
  return fields;
}

// The count is the main record's fields plus each group's defined fields. For example, 5 fields
// and groups of 3 and 4 give 12.
int fieldCount(const tBazaLight& model) {
  size_t count = model.fields.size();
  for (const GroupSlot& slot : model.groups) count += slot.definition().fields.size();
  return int(count);
}

}  // namespace

TSimpleUnion::TSimpleUnion(std::unique_ptr<tBazaLight> source, ServerList& servers,
                           std::function<void()> structureCreated, QWidget* parent)
    : QDialog(parent), source_(std::move(source)), servers_(servers), structureCreated_(std::move(structureCreated)) {
  setWindowTitle(t(wbtexts::kMergeWindow));
  auto* layout = new QVBoxLayout(this);

  auto* destinationRow = new QHBoxLayout;
  bResBD = new QPushButton(t(wbtexts::kUnionNoDestination), this);
  bResBD->setAutoDefault(false);
  bResBD->setStyleSheet(QStringLiteral("text-align: left; padding: 3px 8px;"));
  bCreate = button(wbtexts::kUnionCreate, this);
  destinationRow->addWidget(new QLabel(t(wbtexts::kUnionDestination), this));
  destinationRow->addWidget(bResBD, 1);
  destinationRow->addWidget(bCreate);
  layout->addLayout(destinationRow);

  auto* buttons = new QHBoxLayout;
  bRun = button(wbtexts::kRun, this);
  bAuto = button(wbtexts::kUnionAutofill, this);
  bAddRow = button(wbtexts::kUnionAddRow, this);
  bDeleteRow = button(wbtexts::kUnionDeleteRow, this);
  for (QPushButton* b : {bRun, bAuto, bAddRow, bDeleteRow}) buttons->addWidget(b);
  buttons->addStretch(1);
  layout->addLayout(buttons);

  preView = new QTableWidget(0, 4, this);
  preView->setHorizontalHeaderLabels({t(wbtexts::kUnionSourceColumn), t(wbtexts::kUnionHiddenColumn),
                                      t(wbtexts::kUnionDestinationColumn), t(wbtexts::kUnionSampleColumn)});
  preView->setColumnHidden(kHiddenColumn, true);
  preView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  preView->setSelectionMode(QAbstractItemView::SingleSelection);
  preView->setColumnWidth(kSourceColumn, 230);
  preView->setColumnWidth(kDestinationColumn, 230);
  preView->horizontalHeader()->setStretchLastSection(true);
  preView->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(preView, 1);

  // `cResBD` offers the servers' tables. The source picker is filled now, and the destination
  // picker only once a destination table is chosen.
  cResBD = new FieldPicker(this);
  cResBD->hide();
  sourcePicker_ = new FieldPicker(this);
  sourcePicker_->load(*source_);
  sourcePicker_->hide();
  destinationPicker_ = new FieldPicker(this);
  destinationPicker_->hide();
  fillServerTrees();

  // The first found document shows what each source field holds.
  if (!source_->found.empty()) ReadDocument(*source_, source_->found.front());
  // One empty row is created per source field, capped at kMaxRows.
  rows_.resize(size_t(std::min(fieldCount(*source_), kMaxRows)));
  preView->setRowCount(int(rows_.size()));
  for (int r = 0; r < int(rows_.size()); ++r) showRow(r);

  connect(bResBD, &QPushButton::clicked, this, [this] {
    // The table tree drops down just under the button. The row argument is unused, since the
    // picked slot below ignores it.
    cResBD->openOver(QRect(bResBD->mapToGlobal(QPoint(0, bResBD->height())), bResBD->size()), 0);
  });
  connect(cResBD, &FieldPicker::picked, this, [this](int, const tVorldata* node) { chooseDestination(node); });
  connect(sourcePicker_, &FieldPicker::picked, this, &TSimpleUnion::setSourceField);
  connect(destinationPicker_, &FieldPicker::picked, this, &TSimpleUnion::setDestinationField);
  connect(bCreate, &QPushButton::clicked, this, &TSimpleUnion::createStructure);
  connect(bRun, &QPushButton::clicked, this, &TSimpleUnion::run);
  connect(bAuto, &QPushButton::clicked, this, &TSimpleUnion::autofill);
  connect(bAddRow, &QPushButton::clicked, this, &TSimpleUnion::addRow);
  connect(bDeleteRow, &QPushButton::clicked, this, &TSimpleUnion::deleteRow);
  connect(preView, &QTableWidget::cellClicked, this, &TSimpleUnion::openPicker);
  connect(preView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    // Clearing acts on the grid's current cell through clearCell.
    menu.addAction(t(wbtexts::kUnionClearCell), this, &TSimpleUnion::clearCell);
    menu.exec(preView->viewport()->mapToGlobal(at));
  });
  resize(860, 520);
}

TSimpleUnion::~TSimpleUnion() = default;

void TSimpleUnion::fillServerTrees() {
  cResBD->clear();
  for (int i = 0; i < servers_.size(); ++i) {
    QStringList names;
    // A server whose table list cannot be read adds no branch to the tree.
    if (ListTables(*servers_.at(i), names)) BuildServerTree(cResBD, servers_, names, i);
  }
  cResBD->expandAll();
}

bool TSimpleUnion::chooseDestination(const tVorldata* node) {
  // Only a "bd" node with a valid server index is accepted. Anything else leaves the destination
  // and the rows unchanged.
  if (node == nullptr || node->kind != QLatin1String("bd") || node->serverIndex < 0 ||
      node->serverIndex >= servers_.size()) {
    return false;
  }
  for (size_t r = 0; r < rows_.size(); ++r) {
    // Every destination choice is dropped because it names a field of the previous table. Source
    // choices stay.
    rows_[r].destination.reset();
    showRow(int(r));
  }
  // The new model replaces any earlier destination, and the destination picker is reloaded from
  // it.
  destination_ = std::make_unique<tBazaLight>(*servers_.at(node->serverIndex));
  destination_->LoadStructure(node->name);
  destinationPicker_->load(*destination_);
  bResBD->setText(node->caption + QStringLiteral(" (") + servers_.at(node->serverIndex)->hostText + QLatin1Char(')'));
  return true;
}

void TSimpleUnion::setSourceField(int row, const tVorldata* node) {
  if (row < 0 || row >= int(rows_.size())) return;
  rows_[size_t(row)].source.reset();
  // Any node other than a field, including the nullptr from clearCell, leaves the row without a
  // source. The redraw also refreshes the sample.
  if (node != nullptr && node->kind == QLatin1String("field")) rows_[size_t(row)].source = *node;
  showRow(row);
}

void TSimpleUnion::setDestinationField(int row, const tVorldata* node) {
  if (row < 0 || row >= int(rows_.size())) return;
  rows_[size_t(row)].destination.reset();
  // Without a destination table, a destination field is never stored.
  if (destination_ != nullptr && node != nullptr && node->kind == QLatin1String("field")) {
    rows_[size_t(row)].destination = *node;
  }
  showRow(row);
}

void TSimpleUnion::autofill() {
  const std::vector<tVorldata> from = fieldsInTreeOrder(sourcePicker_);
  const std::vector<tVorldata> to =
      destination_ != nullptr ? fieldsInTreeOrder(destinationPicker_) : std::vector<tVorldata>();
  // Rows grow to the longer field list, up to kMaxRows, but never shrink. For example, with 8
  // source fields, 5 destination fields and 10 rows, rows 8 and 9 end up with both halves cleared.
  const size_t needed = std::min(std::max(from.size(), to.size()), size_t(kMaxRows));
  if (rows_.size() < needed) {
    rows_.resize(needed);
    preView->setRowCount(int(needed));
  }
  for (size_t r = 0; r < rows_.size(); ++r) {
    rows_[r].source.reset();
    rows_[r].destination.reset();
    if (r < from.size()) rows_[r].source = from[r];
    if (r < to.size()) rows_[r].destination = to[r];
    showRow(int(r));
  }
}

void TSimpleUnion::addRow() {
  if (int(rows_.size()) >= kMaxRows) return;
  rows_.emplace_back();
  preView->setRowCount(int(rows_.size()));
  showRow(int(rows_.size()) - 1);
}

void TSimpleUnion::deleteRow() {
  // The row is removed from both `rows_` and the grid so their indices stay aligned. With no
  // current row, nothing happens.
  const int row = preView->currentRow();
  if (row < 0 || row >= int(rows_.size())) return;
  rows_.erase(rows_.begin() + row);
  preView->removeRow(row);
}

void TSimpleUnion::clearCell() {
  const int row = preView->currentRow();
  const int column = preView->currentColumn();
  if (row < 0 || row >= int(rows_.size())) return;
  if (column == kSourceColumn) setSourceField(row, nullptr);
  if (column == kDestinationColumn) setDestinationField(row, nullptr);
}

void TSimpleUnion::createStructure() {
  TCreateMaster wizard(servers_.current(), this);
  if (wizard.exec() != QDialog::Accepted) return;
  // After the wizard is accepted on the current server, the caller is told and the tree is rebuilt
  // so the new table can be chosen.
  if (structureCreated_) structureCreated_();
  fillServerTrees();
}

std::vector<CopyPair> TSimpleUnion::pairs() const {
  std::vector<CopyPair> result;
  for (const Row& row : rows_) {
    // Only rows with both halves filled become pairs, in row order. Half-filled rows are ignored.
    if (row.source && row.destination) result.push_back({*row.source, *row.destination});
  }
  return result;
}

QString TSimpleUnion::sampleOf(const tVorldata& node) const {
  const Field* field = nullptr;
  // groupNumber 0 means the main record; other groups and the field numbers are 1-based. An
  // out-of-range number or an absent group yields an empty sample.
  if (node.groupNumber == 0) {
    if (node.number >= 1 && node.number <= int(source_->fields.size())) field = &source_->fields[size_t(node.number - 1)];
  } else if (node.groupNumber <= int(source_->groups.size())) {
    const GroupSlot& slot = source_->groups[size_t(node.groupNumber - 1)];
    if (slot.present && node.number >= 1 && node.number <= int(slot.definition().fields.size())) {
      field = &slot.definition().fields[size_t(node.number - 1)];
    }
  }
  if (field == nullptr) return QString();
  // Binary and file fields show a size instead of content, for example "2048" followed by the
  // bytes text. Other fields show their first 254 characters with whitespace runs collapsed.
  if (field->type == QLatin1String("binary")) {
    return field->binary.empty() ? QString() : QString::number(field->binary.size()) + t(wbtexts::kBytes);
  }
  if (field->type == QLatin1String("file")) {
    return field->fileBytes.empty() ? QString()
                                    : field->fileName + QLatin1Char(' ') + QString::number(field->fileBytes.size()) +
                                          t(wbtexts::kBytes);
  }
  return field->value.left(254).simplified();
}

void TSimpleUnion::showRow(int row) {
  const Row& entry = rows_[size_t(row)];
  // Each redraw replaces the row's cells. An empty half passes nullptr to FieldCaptionCell.
  preView->setItem(row, kSourceColumn, FieldCaptionCell(entry.source ? &*entry.source : nullptr));
  preView->setItem(row, kDestinationColumn, FieldCaptionCell(entry.destination ? &*entry.destination : nullptr));
  auto* sample = new QTableWidgetItem(entry.source ? sampleOf(*entry.source) : QString());
  sample->setFlags(sample->flags() & ~Qt::ItemIsEditable);
  preView->setItem(row, kSampleColumn, sample);
}

void TSimpleUnion::openPicker(int row, int column) {
  // The destination column opens a picker only after a table has been chosen, and the other
  // columns never do.
  FieldPicker* picker = column == kSourceColumn ? sourcePicker_
                        : column == kDestinationColumn && destination_ != nullptr ? destinationPicker_
                                                                                  : nullptr;
  if (picker == nullptr) return;
  const QRect cell(preView->columnViewportPosition(column), preView->rowViewportPosition(row),
                   preView->columnWidth(column), preView->rowHeight(row));
  // The picker opens below the cell and carries the row, so its picked signal returns that row.
  picker->openOver(QRect(preView->viewport()->mapToGlobal(cell.bottomLeft()), cell.size()), row);
}

void TSimpleUnion::run() {
  const std::vector<CopyPair> chosen = pairs();
  // The copy needs both a destination table and at least one complete pair.
  if (destination_ == nullptr || chosen.empty()) {
    messages::show(t(wbtexts::kNoFieldsChosen));
    return;
  }
  QWidget* main = parentWidget();
  // The dialog hides itself, and the progress window is parented to the main window. The observer
  // passes the copy's steps, percentage and cancel check through to it.
  hide();
  TProgress progress(main);
  progress.show();
  FetchObserver observer;
  observer.step = [&progress](const QString& text) { progress.setStep(text); };
  observer.percent = [&progress](int percent) { progress.setPercent(percent); };
  observer.cancelled = [&progress] { return progress.cancelled(); };
  SelectionCopy copy(*source_, *destination_, chosen,
                     settingsfiles::configFolder() + QLatin1Char('/') + t(wbtexts::kUnionLog));
  const CopyResult result = copy.run(observer);
  progress.close();
  // For failed and tooLong, the server's refusal text is shown. Cancelled and ok show nothing
  // here.
  switch (result) {
    case CopyResult::badFormat: messages::show(t(wbtexts::kBadDataFormat)); break;
    case CopyResult::fieldOrder: messages::show(t(wbtexts::kFieldOrder)); break;
    case CopyResult::failed:
    case CopyResult::tooLong: ShowServerMessage(source_.get(), copy.refusal()); break;
    default: break;
  }
  // Anything short of a whole copy is summed up: what was stored, what was
  // refused and where the reasons are.
  summary_.clear();
  if (result != CopyResult::ok || copy.sending().refused() > 0) {
    // The summary marks the run as cancelled when the user stopped it. A complete copy with
    // refused documents is summarised as well.
    summary_ = copy.sending().summary(result == CopyResult::cancelled);
    messages::show(summary_);
  }
  // The dialog closes whatever the result. The main window is then brought forward because the
  // dialog had been hidden.
  accept();
  if (main != nullptr) {
    main->raise();
    main->activateWindow();
  }
}
