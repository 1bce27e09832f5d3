// DocumentPages: the search, walk, save, delete and list commands of the document pages.
#include "ui/document_pages.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTableWidget>

#include "model/cell_language.h"
#include "model/document_edit.h"
#include "model/document_search.h"
#include "model/exec_request.h"
#include "model/index_values.h"
#include "model/local_server.h"
#include "model/table_list.h"
#include "model/tserver.h"
#include "model/user_messages.h"
#include "model/view_settings.h"
#include "ui/edit_grid.h"
#include "ui/fetch_progress.h"
#include "ui/list_settings.h"
#include "ui/list_settings_dialog.h"
#include "ui/tbaza.h"
#include "ui/tdataview.h"
#include "ui/thistory.h"
#include "ui/tindexs.h"
#include "ui/ttextview.h"
#include "wb_texts.h"

using wbtexts::t;

namespace {

// Tab indexes in pw().pages: a search or a list double-click switches to kEditPage, and switching
// to kListPage fills the list.
constexpr int kEditPage = 1;
constexpr int kListPage = 3;
// Grid properties: the value cell last selected.
constexpr const char* kLastValueRow = "lastValueRow";
// These are dynamic properties on each grid, so the search grid and the edit grid each keep their
// own last cell.
constexpr const char* kLastValueColumn = "lastValueColumn";

// Points an action at a new handler in place of the one it had.
template <typename F>
void rewire(QAction* action, QObject* owner, F handler) {
  // Every slot on triggered is dropped, not only one made here, so after repeated calls only the
  // last handler runs.
  QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
  QObject::connect(action, &QAction::triggered, owner, handler);
}

void bindGrid(tBaza& model, DocumentPages& pages) {
  // The lambdas hold references to pages and model, so both must outlive the grid's delegate.
  auto* delegate = new EditDelegate(model, model.grid);
  delegate->onEditorOpened = [&pages, &model] {
    // Opening any editor in a non-select grid marks the document modified even if nothing is
    // typed; the search form never does, so offerToSave ignores it.
    if (model.mode != QLatin1String("select")) pages.DocModified = true;
  };
  delegate->onEditButton = [&pages, &model](int row, int column, QLineEdit* edit) {
    pages.editButton(model, row, column, edit);
  };
  model.grid->setItemDelegate(delegate);
  QObject::connect(model.grid, &QTableWidget::cellClicked, &pages, [&pages, &model](int row, int column) {
    // The button column sits just past the value columns: with ValueColumns 2, a click in column 3
    // opens fieldButton.
    if (column == ValueColumns(model.grid) + 1) pages.fieldButton(model, row, column);
  });
  // The value cell last selected: a value chosen with "..." goes there.
  QObject::connect(model.grid, &QTableWidget::currentCellChanged, &pages, [&model](int row, int column) {
    // Only value columns are remembered; column 0 and the button column leave the last choice
    // unchanged.
    if (column < 1 || column > ValueColumns(model.grid)) return;
    model.grid->setProperty(kLastValueRow, row);
    model.grid->setProperty(kLastValueColumn, column);
  });
  // Ticking or unticking a group in the group window shows or hides its rows.
  QObject::connect(model.groupList, &QListWidget::itemChanged, &pages, [&model] { SizeRows(model); });
}

// The first top-level field that may not be null, or nullptr.
const Field* notNullField(const tBazaLight& model) {
  for (const Field& field : model.fields) {
    // A field counts as nullable only if the word null appears among its space-separated
    // modifiers: "unique null" is skipped, while empty modifiers make the field the answer.
    if (!field.modifiers.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(QLatin1String("null"))) return &field;
  }
  return nullptr;
}

// The refusal of a deletion, with what the user can do when the table has
// a field that may not be null (a deletion stores a version with every
// field null, which such a table refuses).
QString deletionRefused(const tBazaLight& model, const QString& answerText) {
  QString text = t(wbtexts::kDeleteFailed) + ServerMessageText(&model, answerText);
  if (const Field* field = notNullField(model)) {
    text += t(wbtexts::kDeleteNotNull) + field->alias + t(wbtexts::kDeleteNotNullTail);
  }
  return text;
}

}  // namespace

// Actions are attached with rewire, which drops earlier slots; the check box, tab and table
// signals use connect and add to any existing slots.
DocumentPages::DocumentPages(DocumentPagesHost& host, QObject* parent) : QObject(parent), host_(host) {
  rewire(pw().aSearch, this, [this] { search(); });
  rewire(pw().aClearSearch, this, [this] {
    tBaza* select = host_.searchModel();
    if (select == nullptr) return;
    // An open editor is committed first, so its text is in the item that the loop clears.
    CommitOpenEditor(select->grid);
    // Rows 0 and 1 are skipped, and only column 1 of field rows is emptied.
    for (int r = 2; r < select->grid->rowCount(); ++r) {
      if (QTableWidgetItem* item = select->grid->item(r, 1); item && IsFieldRow(select->grid, r)) {
        item->setText(QString());
      }
    }
  });
  rewire(pw().aSaveChanges, this, [this] { saveChanges(); });
  rewire(pw().aSaveNew, this, [this] { saveNew(); });
  rewire(pw().aNewDoc, this, [this] { newDocument(); });
  rewire(pw().aClearField, this, [this] { clearField(); });
  rewire(pw().aAddGroup, this, [this] { addGroup(); });
  rewire(pw().aDeleteGroup, this, [this] { deleteGroup(); });
  rewire(pw().aDocInfo, this, [this] { documentInfo(); });
  rewire(pw().aDeleteCurrent, this, [this] { deleteCurrent(); });
  rewire(pw().aDeleteAllFound, this, [this] { deleteAllFound(); });
  rewire(pw().aFirst, this, [this] { walkTo(0); });
  // Without an edit model, -1 is passed, which walkTo rejects; aLast on an empty found list also
  // yields -1.
  rewire(pw().aPrev, this, [this] { walkTo(host_.editModel() ? host_.editModel()->position - 1 : -1); });
  rewire(pw().aNext, this, [this] { walkTo(host_.editModel() ? host_.editModel()->position + 1 : -1); });
  rewire(pw().aLast, this, [this] { walkTo(host_.editModel() ? int(host_.editModel()->found.size()) - 1 : -1); });
  connect(pw().chEdit, &QCheckBox::toggled, this, [this] { applyViewMode(); });
  connect(pw().pages, &QTabWidget::currentChanged, this, [this](int page) {
    if (page == kListPage && host_.isOpen()) enterList();
  });
  // Any column of a row opens it; the document is located by the number in column 0.
  connect(pw().table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { openListRow(row); });
  rewire(pw().aListSetup, this, [this] { listSetup(); });
  rewire(pw().aListSave, this, [this] { listSave(); });
}

// Returns at once when there is no edit model. The search form is built before the edit grid is
// bound, and the edit page starts as an empty document with nothing marked modified.
void DocumentPages::tableOpened() {
  if (host_.editModel() == nullptr) return;
  // A host without a search form (the dictionary's document view) gets its
  // searches built elsewhere.
  if (host_.searchModel() != nullptr) {
    bindGrid(*host_.searchModel(), *this);
    BuildSearchForm(*host_.searchModel());
  }
  bindGrid(*host_.editModel(), *this);
  ClearDocument(*host_.editModel());
  ShowDocument(*host_.editModel());
  // List data starts at row 2 and row 1 holds column sums; row 0 is kept hidden.
  pw().table->setRowHidden(0, true);
  DocModified = false;
  pw().eCurrent->clear();
}

void DocumentPages::showCurrent() {
  tBaza& edit = *host_.editModel();
  // position is 0-based but shown 1-based: position 0 of 5 found reads as 1 and 5 around the
  // texts.
  pw().eCurrent->setText(t(wbtexts::kDocumentOf) + QString::number(edit.position + 1) + t(wbtexts::kOf) +
                         QString::number(edit.found.size()));
}

bool DocumentPages::showFoundDocument() {
  tBaza& edit = *host_.editModel();
  // A lost server has been reported: the page keeps what it shows.
  if (!ReadDocument(edit, edit.found[size_t(edit.position)], true) && !edit.server().connected()) return false;
  showCurrent();
  ShowDocument(edit);
  DocModified = false;
  return true;
}

void DocumentPages::applyViewMode() {
  // A checked chEdit means view mode. For a new document (found empty, unchecked), only Save new
  // is visible; walking results in edit mode show all three actions.
  const bool viewing = pw().chEdit->isChecked();
  const bool walking = host_.editModel() != nullptr && !host_.editModel()->found.empty();
  pw().aSaveChanges->setVisible(!viewing && walking);
  pw().aSaveNew->setVisible(!viewing);
  pw().aDelete->setVisible(!viewing && walking);
}

// ---- Search and walking -------------------------------------------------------------

void DocumentPages::search() {
  if (!host_.isOpen() || host_.searchModel() == nullptr) return;
  tBaza& select = *host_.searchModel();
  CollectValues(select);
  // A value the server would refuse is named before anything is sent.
  if (const QString bad = CheckSearchValues(select); !bad.isEmpty()) {
    messages::show(bad);
    return;
  }
  const int filter = pw().cSel->currentIndex();
  // runSearch returns false only when nothing was found on a live server, and the edit page is
  // then cleared.
  if (!runSearch(WithVersionFilter(BuildSelect(select), filter), filter)) newDocument();
}

bool DocumentPages::runSearch(const QString& text, int filter) {
  tBaza& edit = *host_.editModel();
  const bool found = RunSearch(edit, text, true);
  // A lost server has been reported; the page stays as it was.
  if (!found && !edit.server().connected()) return true;
  // A successful search with an empty result also falls through to false.
  if (found && !edit.found.empty()) {
    // Each new search restarts the list at the small first limit.
    ListLimit = kFirstListLimit;
    host_.setWindowMode(QStringLiteral("edit"));
    pw().pages->setCurrentIndex(kEditPage);
    edit.position = 0;
    showFoundDocument();
    ClearListRows(pw().table);
    // Results open in view mode; offerToSave and saveNew treat a checked chEdit with a visible
    // aViewMode as a shown result.
    pw().chEdit->setChecked(true);
    pw().aViewMode->setVisible(true);
    applyViewMode();
    // Old versions are not edited.
    pw().aSaveChanges->setEnabled(filter == 0);
    pw().aDelete->setEnabled(filter == 0);
    return true;
  }
  return false;
}

void DocumentPages::walkTo(int position) {
  if (host_.editModel() == nullptr) return;
  tBaza& edit = *host_.editModel();
  // Out-of-range targets, such as Prev at position 0 or Next on the last document, do nothing.
  if (position < 0 || position >= int(edit.found.size())) return;
  if (!offerToSave()) return;  // the server is gone, and the user knows
  const int before = edit.position;
  edit.position = position;
  // On a failed show, position goes back so it still matches the page on screen.
  if (!showFoundDocument()) edit.position = before;
}

// ---- Saving ---------------------------------------------------------------------------

bool DocumentPages::offerToSave() {
  // Nothing to save: the caller may go on.
  if (host_.editModel() == nullptr || !DocModified) return true;
  // A cell editor still open holds the last typing.
  CommitOpenEditor(host_.editModel()->grid);
  // aViewMode is visible only while search results are shown (runSearch sets it, newDocument hides
  // it), so it selects between replacing and adding.
  const bool found = pw().aViewMode->isVisible();
  // A found document shown in view mode is not being edited.
  if (found && pw().chEdit->isChecked()) return true;
  if (messages::askYesNo(t(wbtexts::kSaveAsk))) {
    const bool saved = found ? saveChanges() : saveNew();
    // With the server gone (the user was told) the edits stay where they are.
    if (!saved && !host_.editModel()->server().connected()) return false;
  }
  DocModified = false;
  return true;
}

bool DocumentPages::buildText(std::string& text) {
  // Grid text is copied into the fields first, so the document built is what the user typed.
  CollectValues(*host_.editModel());
  QString bad;
  if (!BuildAddDocument(*host_.editModel(), text, &bad)) {
    // bad names the characters that could not be encoded.
    messages::show(t(wbtexts::kNotCp1251) + bad);
    return false;
  }
  return true;
}

bool DocumentPages::saveChanges() {
  if (host_.editModel() == nullptr || host_.editModel()->found.empty()) return false;
  tBaza& edit = *host_.editModel();
  // current is the server's number for the document being shown.
  const uint32_t current = edit.found[size_t(edit.position)];
  if (edit.creatorOnly) {
    const QString creator = ReadCreator(edit, current);
    // ReadCreator's result is used only while the connection holds.
    if (!edit.server().connected()) return false;  // the server is gone, and the user knows
    if (!MayChangeDocument(true, edit.server().userName, IsAdmin(edit.server()), creator)) {
      messages::show(t(wbtexts::kNotCreator));
      return false;
    }
  }
  std::string text;
  if (!buildText(text)) return false;
  QString answerText;
  int64_t fresh = -1;
  // ReplaceDocument may return a new number in fresh; -1 means none was given.
  if (!ReplaceDocument(edit, std::move(text), current, answerText, fresh)) {
    ShowServerMessage(&edit, answerText);
    return false;
  }
  messages::show(t(wbtexts::kChangesSaved));
  if (fresh >= 0) {
    // The new number takes the old one's slot, and the list is cleared so it is fetched again with
    // the new entry.
    edit.found[size_t(edit.position)] = uint32_t(fresh);
    ClearListRows(pw().table);
  }
  DocModified = false;
  return true;
}

bool DocumentPages::saveNew() {
  // No adding while a found document is shown in view mode.
  if (host_.editModel() == nullptr || (pw().aViewMode->isVisible() && pw().chEdit->isChecked())) return false;
  std::string text;
  if (!buildText(text)) return false;
  QString answerText;
  if (!AddDocument(*host_.editModel(), text, answerText)) {
    ShowServerMessage(host_.editModel(), answerText);
    return false;
  }
  // bounded(10) yields 0 to 9, so about one successful add in ten asks whether to commit.
  if (QRandomGenerator::global()->bounded(10) == 0 && messages::askYesNo(t(wbtexts::kCommitAsk))) {
    CommitServer(host_.editModel()->server());
  }
  messages::show(t(wbtexts::kDataSaved));
  // The form is emptied for the next document.
  newDocument();
  return true;
}

void DocumentPages::newDocument() {
  if (host_.editModel() == nullptr) return;
  tBaza& edit = *host_.editModel();
  // An empty found list puts the walk actions, applyViewMode and saveChanges into their no-result
  // state.
  edit.found.clear();
  edit.position = 0;
  ClearDocument(edit);
  ShowDocument(edit);
  ClearListRows(pw().table);
  host_.setWindowMode(QStringLiteral("save"));
  pw().chEdit->setChecked(false);
  pw().aSaveNew->setVisible(true);
  pw().aViewMode->setVisible(false);
  pw().eCurrent->clear();
  DocModified = false;
}

void DocumentPages::clearField() {
  if (host_.editModel() == nullptr) return;
  tBaza& edit = *host_.editModel();
  CommitOpenEditor(edit.grid);
  const int row = edit.grid->currentRow();
  const int column = edit.grid->currentColumn();
  // Only value cells of field rows can be cleared.
  if (!IsFieldRow(edit.grid, row) || column < 1 || column > ValueColumns(edit.grid)) return;
  Field* field = FieldAtRow(edit, row, column - 1);
  // The cell is emptied even when no field stands behind it.
  if (QTableWidgetItem* item = edit.grid->item(row, column)) item->setText(QString());
  if (field == nullptr) return;
  // Binary and file data are cleared too, so a file field loses its bytes and name, not just its
  // shown text.
  field->value.clear();
  field->binary.clear();
  field->fileBytes.clear();
  field->fileName.clear();
}

void DocumentPages::addGroup() {
  if (host_.editModel() == nullptr) return;
  tBaza& edit = *host_.editModel();
  // Works from any row inside a group by first finding the group's header row.
  const int header = GroupHeaderRow(edit.grid, edit.grid->currentRow());
  if (header < 0) return;
  GroupSlot& slot = edit.groups[size_t(GroupAtRow(edit.grid, header))];
  // Values are collected before the redraw, so typing in existing instances survives ShowDocument.
  CollectValues(edit);
  // kMaxInstances caps the group's instances; once it is reached, the button does nothing.
  if (int(slot.instances.size()) >= GroupSlot::kMaxInstances) return;
  // The new instance copies instance 0's fields with every value emptied.
  Group copy = slot.instances[0];
  for (Field& field : copy.fields) {
    field.value.clear();
    field.binary.clear();
    field.fileBytes.clear();
    field.fileName.clear();
  }
  // An absent group is only made present, and its existing first instance is shown; an instance is
  // added only to a group already present.
  if (slot.present) slot.instances.push_back(std::move(copy));
  slot.present = true;
  ShowDocument(edit);
}

void DocumentPages::deleteGroup() {
  if (host_.editModel() == nullptr) return;
  tBaza& edit = *host_.editModel();
  const int header = GroupHeaderRow(edit.grid, edit.grid->currentRow());
  if (header < 0) return;
  GroupSlot& slot = edit.groups[size_t(GroupAtRow(edit.grid, header))];
  // A group always keeps at least one instance.
  if (slot.instances.size() < 2) return;
  CollectValues(edit);
  // Value column c shows instance c-1, clamped: column 0 removes the first and a column past the
  // end removes the last.
  const int shown = std::clamp(edit.grid->currentColumn() - 1, 0, int(slot.instances.size()) - 1);
  slot.instances.erase(slot.instances.begin() + shown);
  ShowDocument(edit);
}

// ---- Deleting -------------------------------------------------------------------------

void DocumentPages::deleteCurrent() {
  if (host_.editModel() == nullptr || host_.editModel()->found.empty()) return;
  tBaza& edit = *host_.editModel();
  if (!messages::askYesNo(t(wbtexts::kDeleteAsk), t(wbtexts::kDeleteTitle))) return;
  QString answerText;
  if (!DeleteDocument(edit, edit.found[size_t(edit.position)], answerText)) {
    // Failures that FailureReported accepts get no further message here.
    if (!FailureReported(answerText)) messages::show(deletionRefused(edit, answerText));
    return;
  }
  messages::show(t(wbtexts::kDeleted));
  edit.found.erase(edit.found.begin() + edit.position);
  ClearListRows(pw().table);
  if (edit.found.empty()) {
    newDocument();
    return;
  }
  // After deleting the last of three at position 2, position becomes 1.
  edit.position = std::min(edit.position, int(edit.found.size()) - 1);
  showFoundDocument();
}

void DocumentPages::deleteAllFound() {
  if (host_.editModel() == nullptr || host_.editModel()->found.empty()) return;
  tBaza& edit = *host_.editModel();
  // The title joins kBase, the table alias and a closing quote.
  if (!messages::askYesNo(t(wbtexts::kDeleteAllAsk), t(wbtexts::kBase) + edit.alias + QLatin1Char('"'))) return;
  QString answerText;
  // The first document is deleted alone, so a refusal is explained once and the user can stop
  // before the rest.
  if (!DeleteDocument(edit, edit.found.front(), answerText)) {
    if (FailureReported(answerText)) return;
    messages::show(deletionRefused(edit, answerText));
    if (!messages::askYesNo(t(wbtexts::kContinueDelete))) return;
  }
  // A failed first deletion that the user chose to pass is not counted in errors.
  const bool errors = !DeleteDocuments(edit, edit.found, 1);
  messages::show(errors ? t(wbtexts::kDoneWithErrors) : t(wbtexts::kDone));
  newDocument();
  if (messages::askYesNo(t(wbtexts::kCommitChangesAsk))) CommitCommand(host_.servers());
}

void DocumentPages::documentInfo() {
  tBaza* edit = host_.editModel();
  // position is bounds-checked before found is indexed.
  if (edit == nullptr || edit->found.empty() || edit->position < 0 || edit->position >= int(edit->found.size())) {
    return;
  }
  // The history window runs only if it reports itself ready.
  THistory window(edit->server(), edit->tableName, edit->found[size_t(edit->position)], host_.hostWindow());
  if (window.ready()) window.exec();
}

// ---- The list ---------------------------------------------------------------------------

bool DocumentPages::fetchList() {
  tBaza& edit = *host_.editModel();
  TProgress progress(host_.hostWindow());
  progress.show();
  FetchObserver observer;
  // The observer callbacks forward steps and percentages to the dialog, and the fetch polls it for
  // cancelling.
  observer.step = [&progress](const QString& text) { progress.setStep(text); };
  observer.percent = [&progress](int percent) { progress.setPercent(percent); };
  observer.cancelled = [&progress] { return progress.cancelled(); };
  std::vector<ListRow> rows;
  const ListResult result = FetchListRows(edit, ListLimit, rows, observer);
  if (result == ListResult::badFormat) messages::show(t(wbtexts::kBadDataFormat));
  if (result == ListResult::fieldOrder) messages::show(t(wbtexts::kFieldOrder));
  // Whatever rows came back are shown even after an error; only ListResult::ok returns true.
  ClearListRows(pw().table);
  FillListRows(pw().table, rows);
  progress.close();
  return result == ListResult::ok;
}

void DocumentPages::enterList() {
  if (host_.editModel() == nullptr) return;
  tBaza& edit = *host_.editModel();
  const QTableWidgetItem* first = pw().table->rowCount() > 2 ? pw().table->item(2, 0) : nullptr;
  // The list is fetched when refetchList is set or row 2 has no number in column 0.
  if (refetchList || first == nullptr || first->text().isEmpty()) fetchList();
  if (edit.found.size() > ListLimit && messages::askYesNo(WholeListQuestion(edit.found.size()))) {
    // Fetching everything leaves room above the count: 250 found sets the limit to 260.
    ListLimit = edit.found.size() + 10;
    fetchList();
  }
  LoadListSettings(pw().table, ListSettingsFile(edit.tableName));
  // Row 1 holds either the column sums or nothing, from column 1 onward.
  if (listSums) {
    SumColumns(pw().table);
  } else {
    for (int c = 1; c < pw().table->columnCount(); ++c) {
      if (QTableWidgetItem* item = pw().table->item(1, c)) item->setText(QString());
    }
  }
}

void DocumentPages::openListRow(int row) {
  // Rows 0 and 1 are not documents.
  if (host_.editModel() == nullptr || row < 2) return;
  const QTableWidgetItem* number = pw().table->item(row, 0);
  bool ok = false;
  // Column 0 holds the 1-based number, so "7" opens position 6; missing or non-numeric text is
  // ignored.
  const int position = number ? number->text().toInt(&ok) - 1 : -1;
  tBaza& edit = *host_.editModel();
  if (!ok || position < 0 || position >= int(edit.found.size())) return;
  const int before = edit.position;
  edit.position = position;
  if (!showFoundDocument()) {
    edit.position = before;
    return;
  }
  // The page is switched only when the document was shown.
  pw().pages->setCurrentIndex(kEditPage);
}

void DocumentPages::listSetup() {
  if (host_.editModel() == nullptr) return;
  TListSettings(pw().table, ListSettingsFile(host_.editModel()->tableName), host_.hostWindow()).exec();
}

void DocumentPages::listSave() {
  if (host_.editModel() == nullptr) return;
  if (!SaveListSettings(pw().table, ListSettingsFile(host_.editModel()->tableName))) {
    messages::show(t(wbtexts::kListSettingsFailed));
  }
}

// ---- Buttons of the grids ------------------------------------------------------------------

void DocumentPages::fieldButton(tBaza& model, int row, int column) {
  Field* field = FieldAtRow(model, row);
  // Only indexed fields have a button action.
  if (field == nullptr || field->indexes.empty()) return;
  // Outside search mode, a field with a value list edits that list, and the new list is stored on
  // the server as well as in the field.
  if (model.mode != QLatin1String("select") && !field->valueList.isEmpty()) {
    TtextView view(field->valueList, host_.hostWindow());
    if (view.exec() != QDialog::Accepted) return;
    const QString list = view.text();
    for (Field* same : {field}) same->valueList = list;
    storeValueList(field->name, list);
    return;
  }
  (void)column;
  chooseIndexValue(model, *field, row);
}

void DocumentPages::chooseIndexValue(tBaza& model, const Field& field, int row) {
  tServer* server = host_.servers().current();
  // The field's search index is preferred; otherwise its first index is used.
  const Index* index = field.searchIndexPtr() != nullptr ? field.searchIndexPtr() : &field.indexes.front();
  if (server == nullptr) return;
  TIndexs window(*server, index->qualifiedName, host_.hostWindow());
  if (!window.load() || window.exec() != QDialog::Accepted) return;
  // The value goes into the value cell last selected in this row, else
  // into the first one.
  QTableWidget* grid = model.grid;
  int column = 1;
  const int lastColumn = grid->property(kLastValueColumn).toInt();
  // The chosen value goes to the last value cell selected in this same row, else to column 1.
  if (grid->property(kLastValueRow).toInt() == row && lastColumn >= 1 && lastColumn <= ValueColumns(grid)) {
    column = lastColumn;
  }
  const bool search = model.mode == QLatin1String("select");
  // In search mode the chosen value is first passed through SearchCellValue with the field's type.
  const QString value = search ? SearchCellValue(window.chosenValue(), field.type) : window.chosenValue();
  QTableWidgetItem* item = grid->item(row, column);
  if (item == nullptr) {
    item = new QTableWidgetItem;
    grid->setItem(row, column, item);
  }
  item->setText(value);
  // Filling a search cell does not mark the document modified.
  if (!search) DocModified = true;
  SizeRow(model, row);
}

bool DocumentPages::storeValueList(const QString& fieldName, const QString& list) {
  return StoreValueList(host_.editModel()->server(), host_.editModel()->tableName, fieldName, list);
}

void DocumentPages::editButton(tBaza& model, int row, int column, QLineEdit* edit) {
  // Value column c maps to instance c-1; if no field is found there, the row's field without an
  // instance index is tried.
  Field* field = FieldAtRow(model, row, std::max(0, column - 1));
  if (field == nullptr) field = FieldAtRow(model, row);
  if (field == nullptr) return;
  // The document is marked modified before the dialog, even if the dialog is cancelled.
  if (model.mode != QLatin1String("select")) DocModified = true;
  if (field->type == QLatin1String("binary") || field->type == QLatin1String("file")) {
    const bool isFile = field->type == QLatin1String("file");
    TdataView view(isFile ? field->fileBytes : field->binary, field->fileName, isFile, host_.hostWindow());
    if (view.exec() != QDialog::Accepted) return;
    if (isFile) {
      field->fileBytes = view.bytes;
      field->fileName = view.fileName;
      // The cell shows a summary such as the file name followed by its size, not the data itself.
      edit->setText(field->fileName + QLatin1Char(' ') + QString::number(field->fileBytes.size()) + t(wbtexts::kBytes));
    } else {
      field->binary = view.bytes;
      edit->setText(QString::number(field->binary.size()) + t(wbtexts::kBytes));
    }
    return;
  }
  // A value longer than kCellTextLimit is shown cut short in its cell, so the dialog starts from
  // the full field value; otherwise it starts from the editor, which may hold fresh typing.
  TtextView view(field->value.size() > kCellTextLimit ? field->value : edit->text(), host_.hostWindow());
  if (view.exec() != QDialog::Accepted) return;
  field->value = view.text();
  // The field keeps the full text, while the editor and cell get only the first kCellTextLimit
  // characters.
  edit->setText(field->value.left(kCellTextLimit));
  // The cell takes the text now (not when its editor closes), so its row
  // grows or shrinks with it at once.
  if (QTableWidgetItem* item = model.grid->item(row, column)) item->setText(field->value.left(kCellTextLimit));
  SizeRow(model, row);
}
