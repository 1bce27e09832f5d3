// TLoadAdo: the SQL source import window, its connection, preview, column map, templates and load.
#include "ui/tloadado.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "model/settings_files.h"
#include "model/sql_load_worker.h"
#include "model/user_messages.h"
#include "model/vorl_model.h"
#include "ui/field_picker.h"
#include "ui/import_frame.h"
#include "ui/sql_connection_dialog.h"
#include "ui/structure_trees.h"
#include "wb_texts.h"

using wbtexts::t;

// The connection name is made from the window's address in hex, so two open windows never share a
// named connection.
TLoadAdo::TLoadAdo(const tBazaLight& editModel, QWidget* parent)
    : QDialog(parent),
      model_(ImportModel(editModel)),
      connectionName_(QStringLiteral("vorl-ado-") + QString::number(quintptr(this), 16)) {
  setWindowTitle(t(wbtexts::kOleDbWindow));
  auto* layout = new QVBoxLayout(this);

  auto* pathRow = new QHBoxLayout;
  ePath = new QLineEdit(this);
  // The connection text changes only through "Построить" or a template, never by typing.
  ePath->setReadOnly(true);
  bBuild = new QPushButton(t(wbtexts::kAdoBuild), this);
  bBuild->setAutoDefault(false);
  pathRow->addWidget(new QLabel(t(wbtexts::kAdoConnection), this));
  pathRow->addWidget(ePath, 1);
  pathRow->addWidget(bBuild);
  layout->addLayout(pathRow);

  auto* queryGroup = new QGroupBox(t(wbtexts::kAdoQueryGroup), this);
  auto* queryLayout = new QVBoxLayout(queryGroup);
  sql = new QPlainTextEdit(queryGroup);
  sql->setFixedHeight(80);
  queryLayout->addWidget(sql);
  layout->addWidget(queryGroup);

  frame_ = new ImportFrame(this);
  auto* buttons = new QHBoxLayout;
  bPreview = new QPushButton(t(wbtexts::kConverterPreview), this);
  bPreview->setAutoDefault(false);
  bSaveTemplate = new QPushButton(t(wbtexts::kSaveTemplate), this);
  bSaveTemplate->setAutoDefault(false);
  bOpenTemplate = new QPushButton(t(wbtexts::kOpenTemplate), this);
  bOpenTemplate->setAutoDefault(false);
  chLog = new QCheckBox(t(wbtexts::kLogAnswers), this);
  buttons->addWidget(bPreview);
  buttons->addWidget(frame_->runButton());
  buttons->addWidget(frame_->stopButton());
  buttons->addWidget(bOpenTemplate);
  buttons->addWidget(bSaveTemplate);
  buttons->addWidget(chLog);
  buttons->addStretch(1);
  layout->addLayout(buttons);

  // The grid starts at 2 by 2 until the first preview.
  preView = new QTableWidget(2, 2, this);
  preView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(preView, 1);
  layout->addWidget(frame_->statusBar());

  cField = new FieldPicker(this);
  // The picker lists the model's fields and stays hidden until a row-0 cell is clicked.
  cField->load(*model_);
  cField->hide();

  for (QWidget* control :
       std::initializer_list<QWidget*>{bBuild, sql, chLog, bPreview, bSaveTemplate, bOpenTemplate, preView}) {
    frame_->addControl(control);
  }
  connect(bBuild, &QPushButton::clicked, this, &TLoadAdo::buildConnection);
  connect(bPreview, &QPushButton::clicked, this, &TLoadAdo::preview);
  connect(frame_->runButton(), &QPushButton::clicked, this, &TLoadAdo::load);
  connect(bSaveTemplate, &QPushButton::clicked, this, [this] {
    const QString name = frame_->askTemplateToSave(t(wbtexts::kAdoTemplateFilter));
    if (!name.isEmpty()) saveTemplate(name);
  });
  connect(bOpenTemplate, &QPushButton::clicked, this, [this] {
    const QString name = frame_->askTemplateToOpen(t(wbtexts::kAdoTemplateFilter));
    if (!name.isEmpty()) openTemplate(name);
  });
  connect(preView, &QTableWidget::cellClicked, this, &TLoadAdo::openCellPicker);
  connect(cField, &FieldPicker::picked, this, &TLoadAdo::setColumnField);
  resize(900, 600);
}

TLoadAdo::~TLoadAdo() {
  // The worker's clone goes before the connection it was made from.
  worker_.reset();
  sqlsource::Close(connectionName_);
}

QString TLoadAdo::logPath() const {
  return settingsfiles::configFolder() + QLatin1Char('/') + t(wbtexts::kAdoLoadLog);
}

// Ignored while a load runs. The named connection is closed and `open_` cleared, so the next
// `ensureOpen` opens the new one.
void TLoadAdo::setConnection(const sqlsource::Connection& connection) {
  if (frame_->running()) return;
  sqlsource::Close(connectionName_);
  open_ = false;
  connection_ = connection;
  // A connection from the dialog comes with its password; `openTemplate` clears this flag again
  // right after calling here.
  passwordAsked_ = true;
  ePath->setText(connection_.describe());
}

void TLoadAdo::buildConnection() {
  if (frame_->running()) return;
  // With no Qt SQL driver installed there is nothing to connect to.
  if (QSqlDatabase::drivers().isEmpty()) {
    messages::show(t(wbtexts::kSqlNoDrivers));
    return;
  }
  SqlConnectionDialog dialog(this);
  dialog.setConnection(connection_);
  // A cancelled dialog keeps the old connection.
  if (dialog.exec() == QDialog::Accepted) setConnection(dialog.connection());
}

bool TLoadAdo::ensureOpen() {
  // The query is checked first, even when the connection is already open.
  if (sql->toPlainText().trimmed().isEmpty()) {
    messages::show(t(wbtexts::kAdoNoQuery));
    return false;
  }
  if (open_) return true;
  if (connection_.empty()) {
    messages::show(t(wbtexts::kAdoNoConnection));
    return false;
  }
  // A connection read from a template has no password: it is asked now.
  if (!passwordAsked_ && !connection_.driver.startsWith(QLatin1String("QSQLITE"))) {
    // The dialog sets the flag only when accepted (through `setConnection`), so a cancel leaves it
    // false and nothing opens.
    buildConnection();
    if (!passwordAsked_) return false;
  }
  QString error;
  if (!sqlsource::Open(connection_, connectionName_, error)) {
    messages::show(t(wbtexts::kAdoOpenFailed) + error);
    return false;
  }
  open_ = true;
  return true;
}

void TLoadAdo::preview() {
  if (frame_->running()) return;
  if (!ensureOpen()) return;
  sqlsource::Preview records;
  QString error;
  if (!sqlsource::ReadPreview(connectionName_, sql->toPlainText(), kPreviewRecords, records, error)) {
    messages::show(t(wbtexts::kAdoQueryFailed) + error);
    return;
  }
  // At least one column is kept, so the field row has a cell even when the query has no columns.
  const int columns = std::max(1, int(records.columns.size()));
  preView->clear();
  preView->setColumnCount(columns);
  // Row 0 is the field row; records start at row 1.
  preView->setRowCount(int(records.rows.size()) + 1);
  preView->setHorizontalHeaderLabels(records.columns);
  // `map_` outlives a preview, so a new preview shows the fields already chosen for each column.
  for (int c = 0; c < columns; ++c) preView->setItem(0, c, FieldCaptionCell(map_.at(c)));
  for (size_t r = 0; r < records.rows.size(); ++r) {
    for (size_t c = 0; c < records.rows[r].size(); ++c) {
      preView->setItem(int(r) + 1, int(c), new QTableWidgetItem(records.rows[r][c]));
    }
  }
}

void TLoadAdo::openCellPicker(int row, int column) {
  // Only row-0 cells within the map's `kColumns` open the picker.
  if (row != 0 || frame_->running() || column >= ColumnMap::kColumns) return;
  const QRect cell = preView->visualItemRect(preView->item(row, column));
  // Without an item the visual rect is not valid, so the rect is built from the column's position
  // and width and row 0's height.
  const QRect rect = cell.isValid() ? cell : QRect(preView->columnViewportPosition(column), 0, preView->columnWidth(column),
                                                   preView->rowHeight(0));
  cField->openOver(QRect(preView->viewport()->mapToGlobal(rect.topLeft()), rect.size()), column);
}

void TLoadAdo::setColumnField(int column, const tVorldata* node) {
  // When the map refuses the node nothing changes. A column past the grid still gets its map
  // entry, just no caption cell.
  if (frame_->running() || !map_.set(column, node)) return;
  if (column >= preView->columnCount()) return;
  preView->setItem(0, column, FieldCaptionCell(map_.at(column)));
}

bool TLoadAdo::saveTemplate(const QString& path) {
  sqlsource::Template entries;
  entries.connection = connection_;
  entries.connection.password.clear();
  entries.query = sql->toPlainText();
  // Columns are written up to the last one that has a field: fields at columns 0 and 3 give four
  // entries, with 1 and 2 written as an empty caption and -1.
  int last = -1;
  for (int c = 0; c < ColumnMap::kColumns; ++c) {
    if (map_.at(c) != nullptr) last = c;
  }
  for (int c = 0; c <= last; ++c) {
    const tVorldata* node = map_.at(c);
    // A field the picker cannot place is written like an empty column.
    const int position = node == nullptr ? -1 : cField->positionOf(*node);
    entries.columns.push_back({position < 0 ? QString() : node->caption, position});
  }
  if (sqlsource::WriteTemplate(path, entries)) return true;
  messages::show(t(wbtexts::kTemplateUnwritable) + path);
  return false;
}

bool TLoadAdo::openTemplate(const QString& path) {
  if (frame_->running()) return false;
  sqlsource::Template entries;
  if (!sqlsource::ReadTemplate(path, entries)) {
    messages::show(t(wbtexts::kBadFileFormat));
    return false;
  }
  // Every column's node is found before anything changes.
  std::vector<const tVorldata*> nodes;
  // A position whose picker node is missing or has another caption refuses the whole file, so
  // nothing has changed yet.
  for (const sqlsource::Template::Column& column : entries.columns) {
    if (column.position < 0) {
      nodes.push_back(nullptr);
      continue;
    }
    const auto* node = dynamic_cast<VorlTreeItem*>(cField->nodeAt(column.position));
    if (node == nullptr || node->record().caption != column.caption) {
      messages::show(t(wbtexts::kBadFileFormat));
      return false;
    }
    nodes.push_back(&node->record());
  }
  setConnection(entries.connection);
  // `setConnection` marks the password as asked; clearing the flag makes `ensureOpen` ask for it,
  // since the template holds none.
  passwordAsked_ = false;
  sql->setPlainText(entries.query);
  // Every map column is set, so columns past the template's lose their fields.
  for (int c = 0; c < ColumnMap::kColumns; ++c) setColumnField(c, size_t(c) < nodes.size() ? nodes[size_t(c)] : nullptr);
  return true;
}

void TLoadAdo::load() {
  if (frame_->running()) return;
  // At least one column needs a field, and the connection must open, before the run begins.
  if (map_.empty()) {
    messages::show(t(wbtexts::kNoFieldsChosen));
    return;
  }
  if (!ensureOpen()) return;
  frame_->begin();
  ImportRun run(*model_, kBatchRecords, logPath(), chLog->isChecked());
  // The worker gets the connection name, the query and a plan made from the model and the column
  // map.
  worker_ = std::make_unique<SqlLoadWorker>(connectionName_, sql->toPlainText(), sqlsource::MakePlan(*model_, map_));
  worker_->start();
  frame_->setMessage(t(wbtexts::kAdoReading));
  bool stopAsked = false;
  std::vector<SqlLoadWorker::Item> chunk;
  while (!worker_->done()) {
    // The stop request is passed to the worker once only.
    if (frame_->stopRequested() && !stopAsked) {
      stopAsked = true;
      worker_->stop();
    }
    if (worker_->take(chunk, 20)) {
      for (SqlLoadWorker::Item& item : chunk) {
        // Once the run has ended, the rest of the chunk is skipped and the worker abandoned.
        if (run.ended()) break;
        if (!item.refusal.isEmpty()) {
          run.refuse(item.row, item.refusal);
        } else {
          run.add(item.text, item.row);
        }
      }
      chunk.clear();
      if (run.ended()) worker_->abandon();
      QString status = t(wbtexts::kVrlSaving) + QString::number(run.counted());
      if (run.batchRefused() || run.refused() > 0) status += t(wbtexts::kConvertErrors);
      frame_->setMessage(status);
    }
    // Events are processed on each pass, so the stop button and a close reach the window during
    // the load.
    QApplication::processEvents();
  }
  // The worker is waited for and its error read before it is destroyed.
  worker_->wait();
  const QString error = worker_->error();
  worker_.reset();
  run.finish(false);
  // A stop asked after the last pass of the loop counts too.
  const bool stopped = stopAsked || frame_->stopRequested();
  if (!error.isEmpty()) messages::show(t(wbtexts::kAdoQueryFailed) + error);
  frame_->setMessage(t(wbtexts::kVrlSaving) + QString::number(run.counted()));
  summary_ = run.summary(stopped);
  messages::show(summary_);
  frame_->end();
  if (closeAfterLoad_) {
    closeAfterLoad_ = false;
    // The reject is queued, so it runs after `load` returns; by then the frame no longer runs,
    // `deferClose` returns false and the dialog closes.
    QTimer::singleShot(0, this, &QDialog::reject);
  }
}

bool TLoadAdo::deferClose() {
  if (!frame_->running()) return false;
  closeAfterLoad_ = true;
  // Clicks the stop button as the user would; `load` sees the request on its next pass.
  frame_->stopButton()->click();
  return true;
}

void TLoadAdo::closeEvent(QCloseEvent* event) {
  if (deferClose()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Escape and the close button come here too, so they also wait for a running load.
void TLoadAdo::reject() {
  if (!deferClose()) QDialog::reject();
}
