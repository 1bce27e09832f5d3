#include "ui/document_pages.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include "model/answer_status.h"
#include "model/cell_language.h"
#include "model/document_edit.h"
#include "model/document_search.h"
#include "model/exec_request.h"
#include "model/list_settings.h"
#include "model/local_server.h"
#include "model/table_list.h"
#include "model/user_messages.h"
#include "model/wire_text.h"
#include "ui/edit_grid.h"
#include "ui/fetch_progress.h"
#include "ui/list_settings_dialog.h"
#include "ui/tdataview.h"
#include "ui/tdbview.h"
#include "ui/ttextview.h"
#include "wb_texts.h"

using wbtexts::t;

namespace {

constexpr int kEditPage = 1;
constexpr int kListPage = 3;

// Points an action at a new handler in place of the one it had.
template <typename F>
void rewire(QAction* action, QObject* owner, F handler) {
  QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
  QObject::connect(action, &QAction::triggered, owner, handler);
}

void bindGrid(tBaza& model, DocumentPages& pages) {
  auto* delegate = new EditDelegate(model, model.grid);
  delegate->onEditorOpened = [&pages, &model] {
    if (model.mode != QLatin1String("select")) pages.DocModified = true;
  };
  delegate->onEditButton = [&pages, &model](int row, int column, QLineEdit* edit) {
    pages.editButton(model, row, column, edit);
  };
  model.grid->setItemDelegate(delegate);
  QObject::connect(model.grid, &QTableWidget::cellClicked, &pages, [&pages, &model](int row, int column) {
    if (column == ValueColumns(model.grid) + 1) pages.fieldButton(model, row, column);
  });
}

}  // namespace

DocumentPages::DocumentPages(TdbView& window) : QObject(&window), w_(window) {
  rewire(w_.aSearch, this, [this] { search(); });
  rewire(w_.aClearSearch, this, [this] {
    if (w_.searchModel == nullptr) return;
    for (int r = 2; r < w_.searchModel->grid->rowCount(); ++r) {
      if (QTableWidgetItem* item = w_.searchModel->grid->item(r, 1); item && IsFieldRow(w_.searchModel->grid, r)) {
        item->setText(QString());
      }
    }
  });
  rewire(w_.aSaveChanges, this, [this] { saveChanges(); });
  rewire(w_.aSaveNew, this, [this] { saveNew(); });
  rewire(w_.aNewDoc, this, [this] { newDocument(); });
  rewire(w_.aClearField, this, [this] { clearField(); });
  rewire(w_.aAddGroup, this, [this] { addGroup(); });
  rewire(w_.aDeleteGroup, this, [this] { deleteGroup(); });
  rewire(w_.aDocInfo, this, [this] { documentInfo(); });
  if (auto* holder = qobject_cast<QWidgetAction*>(w_.aDelete)) {
    if (auto* button = qobject_cast<QToolButton*>(holder->defaultWidget()); button && button->menu()) {
      const QList<QAction*> items = button->menu()->actions();
      if (items.size() >= 2) {
        rewire(items[0], this, [this] { deleteCurrent(); });
        rewire(items[1], this, [this] { deleteAllFound(); });
      }
    }
  }
  rewire(w_.aFirst, this, [this] { walkTo(0); });
  rewire(w_.aPrev, this, [this] { walkTo(w_.editModel ? w_.editModel->position - 1 : -1); });
  rewire(w_.aNext, this, [this] { walkTo(w_.editModel ? w_.editModel->position + 1 : -1); });
  rewire(w_.aLast, this, [this] { walkTo(w_.editModel ? int(w_.editModel->found.size()) - 1 : -1); });
  connect(w_.chEdit, &QCheckBox::toggled, this, [this] { applyViewMode(); });
  connect(w_.pages, &QTabWidget::currentChanged, this, [this](int page) {
    if (page == kListPage && w_.isOpen) enterList();
  });
  connect(w_.table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { openListRow(row); });
  // The list page's toolbar: "Настройка " and "Сохранить параметры списка".
  if (auto* bar = w_.table->parentWidget()->findChild<QToolBar*>(); bar && bar->actions().size() >= 2) {
    rewire(bar->actions()[0], this, [this] { listSetup(); });
    rewire(bar->actions()[1], this, [this] { listSave(); });
  }
}

void DocumentPages::tableOpened() {
  if (w_.searchModel == nullptr || w_.editModel == nullptr) return;
  bindGrid(*w_.searchModel, *this);
  bindGrid(*w_.editModel, *this);
  BuildSearchForm(*w_.searchModel);
  ClearDocument(*w_.editModel);
  ShowDocument(*w_.editModel);
  w_.table->setRowHidden(0, true);
  DocModified = false;
  w_.eCurrent->clear();
}

void DocumentPages::showCurrent() {
  tBaza& edit = *w_.editModel;
  w_.eCurrent->setText(t(wbtexts::kDocumentOf) + QString::number(edit.position + 1) + t(wbtexts::kOf) +
                       QString::number(edit.found.size()));
}

void DocumentPages::showFoundDocument() {
  tBaza& edit = *w_.editModel;
  ReadDocument(edit, edit.found[size_t(edit.position)], true);
  showCurrent();
  ShowDocument(edit);
  DocModified = false;
}

void DocumentPages::applyViewMode() {
  const bool viewing = w_.chEdit->isChecked();
  const bool walking = w_.editModel != nullptr && !w_.editModel->found.empty();
  w_.aSaveChanges->setVisible(!viewing && walking);
  w_.aSaveNew->setVisible(!viewing);
  w_.aDelete->setVisible(!viewing && walking);
}

// ---- Search and walking -------------------------------------------------------------

void DocumentPages::search() {
  if (!w_.isOpen) return;
  tBaza& select = *w_.searchModel;
  tBaza& edit = *w_.editModel;
  CollectValues(select);
  const int filter = w_.cSel->currentIndex();
  const QString text = WithVersionFilter(BuildSelect(select), filter);
  if (RunSearch(edit, text, true) && !edit.found.empty()) {
    ListLimit = kFirstListLimit;
    w_.setWindowMode(QStringLiteral("edit"));
    w_.pages->setCurrentIndex(kEditPage);
    edit.position = 0;
    showFoundDocument();
    ClearListRows(w_.table);
    w_.chEdit->setChecked(true);
    w_.aViewMode->setVisible(true);
    applyViewMode();
    // Old versions are not edited.
    w_.aSaveChanges->setEnabled(filter == 0);
    w_.aDelete->setEnabled(filter == 0);
  } else {
    newDocument();
  }
}

void DocumentPages::walkTo(int position) {
  if (w_.editModel == nullptr) return;
  tBaza& edit = *w_.editModel;
  if (position < 0 || position >= int(edit.found.size())) return;
  if (w_.aViewMode->isVisible() && !w_.chEdit->isChecked() && DocModified &&
      messages::askYesNo(t(wbtexts::kSaveAsk))) {
    saveChanges();
  }
  edit.position = position;
  showFoundDocument();
}

// ---- Saving ---------------------------------------------------------------------------

bool DocumentPages::buildText(std::string& text) {
  CollectValues(*w_.editModel);
  QString bad;
  if (!BuildAddDocument(*w_.editModel, text, &bad)) {
    messages::show(t(wbtexts::kNotCp1251) + bad);
    return false;
  }
  return true;
}

QString DocumentPages::send(const std::string& request) {
  std::string bytes;
  ExecRequestBytes(w_.editModel->server(), request, bytes);
  return wire::fromCp1251(bytes);
}

bool DocumentPages::saveChanges() {
  if (w_.editModel == nullptr || w_.editModel->found.empty()) return false;
  tBaza& edit = *w_.editModel;
  const uint32_t current = edit.found[size_t(edit.position)];
  if (edit.creatorOnly) {
    const QString creator = ReadCreator(edit, current);
    if (!MayChangeDocument(true, edit.server().userName, IsAdmin(edit.server()), creator)) {
      messages::show(t(wbtexts::kNotCreator));
      return false;
    }
  }
  std::string text;
  if (!buildText(text)) return false;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
  if (!text.empty() && text.back() == ';') text.pop_back();
  text += " replacing " + std::to_string(current) + ";";
  const QString answerText = send(text);
  if (answer::failed(answerText)) {
    ShowServerMessage(&edit, answerText);
    return false;
  }
  messages::show(t(wbtexts::kChangesSaved));
  const int64_t fresh = NewVersionNumber(answerText);
  if (fresh >= 0) {
    edit.found[size_t(edit.position)] = uint32_t(fresh);
    ClearListRows(w_.table);
  }
  DocModified = false;
  return true;
}

bool DocumentPages::saveNew() {
  if (w_.editModel == nullptr || (w_.aViewMode->isVisible() && w_.chEdit->isChecked())) return false;
  std::string text;
  if (!buildText(text)) return false;
  const QString answerText = send(text);
  if (answer::failed(answerText)) {
    ShowServerMessage(w_.editModel.get(), answerText);
    return false;
  }
  if (QRandomGenerator::global()->bounded(10) == 0 && messages::askYesNo(t(wbtexts::kCommitAsk))) {
    QString ignored;
    ExecRequest(w_.editModel->server(), QStringLiteral("commit;"), ignored);
  }
  messages::show(t(wbtexts::kDataSaved));
  newDocument();
  return true;
}

void DocumentPages::newDocument() {
  if (w_.editModel == nullptr) return;
  tBaza& edit = *w_.editModel;
  edit.found.clear();
  edit.position = 0;
  ClearDocument(edit);
  ShowDocument(edit);
  ClearListRows(w_.table);
  w_.setWindowMode(QStringLiteral("save"));
  w_.chEdit->setChecked(false);
  w_.aSaveNew->setVisible(true);
  w_.aViewMode->setVisible(false);
  w_.eCurrent->clear();
  DocModified = false;
}

void DocumentPages::clearField() {
  if (w_.editModel == nullptr) return;
  tBaza& edit = *w_.editModel;
  const int row = edit.grid->currentRow();
  const int column = edit.grid->currentColumn();
  if (!IsFieldRow(edit.grid, row) || column < 1 || column > ValueColumns(edit.grid)) return;
  Field* field = FieldAtRow(edit, row, column - 1);
  if (QTableWidgetItem* item = edit.grid->item(row, column)) item->setText(QString());
  if (field == nullptr) return;
  field->value.clear();
  field->binary.clear();
  field->fileBytes.clear();
  field->fileName.clear();
}

void DocumentPages::addGroup() {
  if (w_.editModel == nullptr) return;
  tBaza& edit = *w_.editModel;
  const int header = GroupHeaderRow(edit.grid, edit.grid->currentRow());
  if (header < 0) return;
  GroupSlot& slot = edit.groups[size_t(GroupAtRow(edit.grid, header))];
  CollectValues(edit);
  if (int(slot.instances.size()) >= GroupSlot::kMaxInstances) return;
  Group copy = slot.instances[0];
  for (Field& field : copy.fields) {
    field.value.clear();
    field.binary.clear();
    field.fileBytes.clear();
    field.fileName.clear();
  }
  if (slot.present) slot.instances.push_back(std::move(copy));
  slot.present = true;
  ShowDocument(edit);
}

void DocumentPages::deleteGroup() {
  if (w_.editModel == nullptr) return;
  tBaza& edit = *w_.editModel;
  const int header = GroupHeaderRow(edit.grid, edit.grid->currentRow());
  if (header < 0) return;
  GroupSlot& slot = edit.groups[size_t(GroupAtRow(edit.grid, header))];
  if (slot.instances.size() < 2) return;
  CollectValues(edit);
  const int shown = std::clamp(edit.grid->currentColumn() - 1, 0, int(slot.instances.size()) - 1);
  slot.instances.erase(slot.instances.begin() + shown);
  ShowDocument(edit);
}

// ---- Deleting -------------------------------------------------------------------------

void DocumentPages::deleteCurrent() {
  if (w_.editModel == nullptr || w_.editModel->found.empty()) return;
  tBaza& edit = *w_.editModel;
  if (!messages::askYesNo(t(wbtexts::kDeleteAsk), t(wbtexts::kDeleteTitle))) return;
  QString answerText;
  ExecRequest(edit.server(), DeletionText(edit, edit.found[size_t(edit.position)]), answerText);
  if (answer::failed(answerText)) {
    messages::show(t(wbtexts::kDeleteFailed) + ServerMessageText(&edit, answerText));
    return;
  }
  messages::show(t(wbtexts::kDeleted));
  edit.found.erase(edit.found.begin() + edit.position);
  ClearListRows(w_.table);
  if (edit.found.empty()) {
    newDocument();
    return;
  }
  edit.position = std::min(edit.position, int(edit.found.size()) - 1);
  showFoundDocument();
}

void DocumentPages::deleteAllFound() {
  if (w_.editModel == nullptr || w_.editModel->found.empty()) return;
  tBaza& edit = *w_.editModel;
  if (!messages::askYesNo(t(wbtexts::kDeleteAllAsk), t(wbtexts::kBase) + edit.alias + QLatin1Char('"'))) return;
  QString answerText;
  ExecRequest(edit.server(), DeletionText(edit, edit.found.front()), answerText);
  if (answer::failed(answerText)) {
    ShowServerMessage(&edit, answerText);
    if (!messages::askYesNo(t(wbtexts::kContinueDelete))) return;
  }
  bool errors = false;
  if (edit.found.size() > 1) {
    QString rest;
    for (size_t i = 1; i < edit.found.size(); ++i) rest += DeletionText(edit, edit.found[i]) + QStringLiteral("\r\n");
    ExecRequest(edit.server(), rest, answerText);
    errors = answer::failed(answerText);
  }
  messages::show(errors ? t(wbtexts::kDoneWithErrors) : t(wbtexts::kDone));
  newDocument();
  if (messages::askYesNo(t(wbtexts::kCommitChangesAsk))) CommitCommand(w_.servers);
}

void DocumentPages::documentInfo() {
  if (w_.editModel == nullptr || w_.editModel->found.empty()) return;
  messages::show(t(wbtexts::kNotYet) + t(wbtexts::kDocInfoWindow));
}

// ---- The list ---------------------------------------------------------------------------

bool DocumentPages::fetchList() {
  tBaza& edit = *w_.editModel;
  TProgress progress(&w_);
  progress.show();
  FetchObserver observer;
  observer.step = [&progress](const QString& text) { progress.setStep(text); };
  observer.percent = [&progress](int percent) { progress.setPercent(percent); };
  observer.cancelled = [&progress] { return progress.cancelled(); };
  std::vector<ListRow> rows;
  const ListResult result = FetchListRows(edit, ListLimit, rows, observer);
  if (result == ListResult::badFormat) messages::show(t(wbtexts::kBadDataFormat));
  if (result == ListResult::fieldOrder) messages::show(t(wbtexts::kFieldOrder));
  ClearListRows(w_.table);
  FillListRows(w_.table, rows);
  progress.close();
  return result == ListResult::ok;
}

void DocumentPages::enterList() {
  if (w_.editModel == nullptr) return;
  tBaza& edit = *w_.editModel;
  const QTableWidgetItem* first = w_.table->rowCount() > 2 ? w_.table->item(2, 0) : nullptr;
  if (first == nullptr || first->text().isEmpty()) fetchList();
  if (edit.found.size() > ListLimit && messages::askYesNo(WholeListQuestion(edit.found.size()))) {
    ListLimit = edit.found.size() + 10;
    fetchList();
  }
  LoadListSettings(w_.table, ListSettingsFile(edit.tableName));
  SumColumns(w_.table);
}

void DocumentPages::openListRow(int row) {
  if (w_.editModel == nullptr || row < 2) return;
  const QTableWidgetItem* number = w_.table->item(row, 0);
  bool ok = false;
  const int position = number ? number->text().toInt(&ok) - 1 : -1;
  tBaza& edit = *w_.editModel;
  if (!ok || position < 0 || position >= int(edit.found.size())) return;
  edit.position = position;
  showFoundDocument();
  w_.pages->setCurrentIndex(kEditPage);
}

void DocumentPages::listSetup() {
  if (w_.editModel == nullptr) return;
  TListSettings(w_.table, ListSettingsFile(w_.editModel->tableName), &w_).exec();
}

void DocumentPages::listSave() {
  if (w_.editModel == nullptr) return;
  if (!SaveListSettings(w_.table, ListSettingsFile(w_.editModel->tableName))) {
    messages::show(t(wbtexts::kListSettingsFailed));
  }
}

// ---- Buttons of the grids ------------------------------------------------------------------

void DocumentPages::fieldButton(tBaza& model, int row, int column) {
  Field* field = FieldAtRow(model, row);
  if (field == nullptr || field->indexes.empty()) return;
  if (model.mode != QLatin1String("select") && !field->valueList.isEmpty()) {
    TtextView view(field->valueList, &w_);
    if (view.exec() != QDialog::Accepted) return;
    const QString list = view.text();
    for (Field* same : {field}) same->valueList = list;
    storeValueList(field->name, list);
    return;
  }
  (void)column;
  messages::show(t(wbtexts::kNotYet) + t(wbtexts::kValueWindow));
}

bool DocumentPages::storeValueList(const QString& fieldName, const QString& list) {
  tBazaLight settings(w_.editModel->server());
  if (!settings.LoadStructure(QStringLiteral("_systemtv")) || settings.fields.size() < 3 || settings.groups.empty()) {
    messages::show(t(wbtexts::kSaveFailed));
    return false;
  }
  for (Field& field : settings.fields) field.value.clear();
  settings.fields[1].value = w_.editModel->tableName;
  for (Field& field : settings.groups[0].instances[0].fields) field.value.clear();
  if (!RunSearch(settings, BuildSelect(settings)) || settings.found.empty()) {
    messages::show(t(wbtexts::kNotClassifier));
    return false;
  }
  const uint32_t number = settings.found.front();
  if (!ReadDocument(settings, number)) {
    messages::show(t(wbtexts::kSaveFailed));
    return false;
  }
  for (Group& instance : settings.groups[0].instances) {
    if (instance.fields.size() >= 2 && instance.fields[0].value == fieldName) instance.fields[1].value = list;
  }
  std::string text;
  if (!BuildAddDocument(settings, text)) {
    messages::show(t(wbtexts::kSaveFailed));
    return false;
  }
  text.pop_back();
  text += " replacing " + std::to_string(number) + ";";
  std::string bytes;
  ExecRequestBytes(settings.server(), text, bytes);
  const bool ok = !answer::failed(std::string_view(bytes));
  messages::show(ok ? t(wbtexts::kChangesSaved) : t(wbtexts::kSaveFailed));
  return ok;
}

void DocumentPages::editButton(tBaza& model, int row, int column, QLineEdit* edit) {
  Field* field = FieldAtRow(model, row, std::max(0, column - 1));
  if (field == nullptr) field = FieldAtRow(model, row);
  if (field == nullptr) return;
  if (model.mode != QLatin1String("select")) DocModified = true;
  if (field->type == QLatin1String("binary") || field->type == QLatin1String("file")) {
    const bool isFile = field->type == QLatin1String("file");
    TdataView view(isFile ? field->fileBytes : field->binary, field->fileName, isFile, &w_);
    if (view.exec() != QDialog::Accepted) return;
    if (isFile) {
      field->fileBytes = view.bytes;
      field->fileName = view.fileName;
      edit->setText(field->fileName + QLatin1Char(' ') + QString::number(field->fileBytes.size()) + t(wbtexts::kBytes));
    } else {
      field->binary = view.bytes;
      edit->setText(QString::number(field->binary.size()) + t(wbtexts::kBytes));
    }
    return;
  }
  TtextView view(field->value.size() > kCellTextLimit ? field->value : edit->text(), &w_);
  if (view.exec() != QDialog::Accepted) return;
  field->value = view.text();
  edit->setText(field->value.left(kCellTextLimit));
}
