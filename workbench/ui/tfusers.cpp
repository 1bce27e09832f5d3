// TfUsers: the users window, its grid with masked passwords, loading and saving the users list.
#include "ui/tfusers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <optional>

#include "model/tserver.h"
#include "model/user_messages.h"
#include "model/users_text.h"
#include "wb_texts.h"

using wbtexts::t;

namespace {

constexpr int kNameColumn = 0;
constexpr int kPasswordColumn = 1;
constexpr int kLevelColumn = 2;
// The bytes a name or password cell was loaded with (none on a new row).
constexpr int kBytesRole = Qt::UserRole + 1;
// The level a row was loaded with, kept on its drop-down list.
constexpr char kLoadedLevel[] = "loadedLevel";
// What a masked password shows for each of its characters.
constexpr char16_t kMaskChar = u'\u25CF';

// A row's record, or why the row cannot be saved and in which column.
struct RowResult {
  users::Record record;
  QString problem;
  int column = kNameColumn;
};

// The text of `item` as it is to be written: the loaded bytes when the cell
// still shows them, else the trimmed text typed. `edited` tells which.
QString cellValue(const QTableWidgetItem* item, std::string& loadedBytes, bool& edited) {
  const QVariant loaded = item->data(kBytesRole);
  if (loaded.isValid()) {
    loadedBytes = loaded.toByteArray().toStdString();
    if (item->text() == users::Text(loadedBytes)) {
      edited = false;
      return item->text();
    }
  }
  edited = true;
  return item->text().trimmed();
}

}  // namespace

// Masks the password column unless passwords are shown (its editor too),
// and knows the editor it has open, so that a save takes what is being typed.
class UsersDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  bool showPasswords = false;

  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == kPasswordColumn && !showPasswords) option->text = QString(option->text.size(), kMaskChar);
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* edit = qobject_cast<QLineEdit*>(editor); edit != nullptr && index.column() == kPasswordColumn) {
      edit->setEchoMode(showPasswords ? QLineEdit::Normal : QLineEdit::Password);
    }
    open_ = editor;
    return editor;
  }

  // Commits and closes the editor open in the grid, if any.
  void commitOpenEditor() {
    // The view hides an editor it closes (and deletes it later).
    QWidget* editor = open_;
    if (editor == nullptr || editor->isHidden()) return;
    open_ = nullptr;
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
  }

 private:
  mutable QPointer<QWidget> open_;
};

TfUsers::TfUsers(tServer& server, QWidget* parent) : QDialog(parent), server_(server) {
  setWindowTitle(t(wbtexts::kUsersCaption));

  sUser = new QTableWidget(0, 3, this);
  sUser->setHorizontalHeaderLabels(
      {t(wbtexts::kUsersNameColumn), t(wbtexts::kUsersPasswordColumn), t(wbtexts::kUsersLevelColumn)});
  sUser->setSelectionMode(QAbstractItemView::SingleSelection);
  sUser->setColumnWidth(kNameColumn, 220);
  sUser->setColumnWidth(kPasswordColumn, 170);
  sUser->horizontalHeader()->setStretchLastSection(true);
  delegate_ = new UsersDelegate(sUser);
  sUser->setItemDelegate(delegate_);

  bAdd = new QPushButton(t(wbtexts::kUsersAddRow), this);
  bDelete = new QPushButton(t(wbtexts::kUsersDeleteRow), this);
  chShow = new QCheckBox(t(wbtexts::kUsersShowPasswords), this);
  bSave = new QPushButton(t(wbtexts::kUsersSave), this);
  bExit = new QPushButton(t(wbtexts::kUsersExit), this);
  // Enter in a cell editor must not press a button of the dialog.
  for (QPushButton* button : {bAdd, bDelete, bSave, bExit}) button->setAutoDefault(false);
  connect(bAdd, &QPushButton::clicked, this, &TfUsers::addRow);
  connect(bDelete, &QPushButton::clicked, this, &TfUsers::deleteCurrentRow);
  connect(bSave, &QPushButton::clicked, this, &TfUsers::save);
  connect(bExit, &QPushButton::clicked, this, &QDialog::reject);
  connect(chShow, &QCheckBox::toggled, this, [this](bool on) {
    delegate_->commitOpenEditor();
    delegate_->showPasswords = on;
    sUser->viewport()->update();
  });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(bAdd);
  buttons->addWidget(bDelete);
  buttons->addWidget(chShow);
  buttons->addStretch(1);
  buttons->addWidget(bSave);
  buttons->addWidget(bExit);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(sUser, 1);
  layout->addLayout(buttons);
  resize(720, 420);
}

int TfUsers::appendRow() {
  const int row = sUser->rowCount();
  sUser->insertRow(row);
  sUser->setItem(row, kNameColumn, new QTableWidgetItem);
  sUser->setItem(row, kPasswordColumn, new QTableWidgetItem);
  auto* level = new QComboBox(sUser);
  for (const char* entry : wbtexts::kUsersLevels) level->addItem(t(entry));
  level->setCurrentIndex(-1);
  sUser->setCellWidget(row, kLevelColumn, level);
  return row;
}

bool TfUsers::load() {
  sUser->setRowCount(0);
  const auto records = users::LoadUsers(server_);
  if (!records) return false;
  for (const users::Record& record : *records) {
    const int row = appendRow();
    QTableWidgetItem* name = sUser->item(row, kNameColumn);
    name->setText(users::Text(record.name));
    name->setData(kBytesRole, QByteArray::fromStdString(record.name));
    QTableWidgetItem* password = sUser->item(row, kPasswordColumn);
    password->setText(users::Text(record.password));
    password->setData(kBytesRole, QByteArray::fromStdString(record.password));
    auto* level = static_cast<QComboBox*>(sUser->cellWidget(row, kLevelColumn));
    level->setCurrentIndex(record.level);
    level->setProperty(kLoadedLevel, record.level);
  }
  return true;
}

void TfUsers::addRow() {
  delegate_->commitOpenEditor();
  sUser->setCurrentCell(appendRow(), kNameColumn);
}

void TfUsers::deleteCurrentRow() {
  delegate_->commitOpenEditor();
  const int row = sUser->currentRow();
  if (row >= 0) sUser->removeRow(row);
}

namespace {

// The record of one row of the grid. A row loaded and left as it was gives
// its loaded record; a row added or changed must have a name, a password
// and a level, and its typed texts must fit the users text.
RowResult rowRecord(const QTableWidget* grid, int row) {
  RowResult result;
  users::Record& record = result.record;
  const auto* level = static_cast<const QComboBox*>(grid->cellWidget(row, kLevelColumn));
  bool nameEdited = true;
  bool passwordEdited = true;
  const QString name = cellValue(grid->item(row, kNameColumn), record.name, nameEdited);
  const QString password = cellValue(grid->item(row, kPasswordColumn), record.password, passwordEdited);
  record.level = level->currentIndex();
  const QVariant loadedLevel = level->property(kLoadedLevel);
  const bool levelEdited = !loadedLevel.isValid() || loadedLevel.toInt() != record.level;
  if (!nameEdited && !passwordEdited && !levelEdited) return result;

  auto fail = [&result](const QString& problem, int column) {
    result.problem = problem;
    result.column = column;
    return result;
  };
  if (name.trimmed().isEmpty()) return fail(t(wbtexts::kUsersNoName), kNameColumn);
  if (password.trimmed().isEmpty()) return fail(t(wbtexts::kUsersNoPassword), kPasswordColumn);
  if (record.level < 0 || record.level >= users::kLevelCount) return fail(t(wbtexts::kUsersNoLevel), kLevelColumn);
  if (nameEdited) {
    const QString reason = users::BadTextReason(name);
    if (!reason.isEmpty()) return fail(reason, kNameColumn);
    record.name = users::Bytes(name);
  }
  if (passwordEdited) {
    const QString reason = users::BadTextReason(password);
    if (!reason.isEmpty()) return fail(reason, kPasswordColumn);
    record.password = users::Bytes(password);
  }
  return result;
}

}  // namespace

void TfUsers::save() {
  delegate_->commitOpenEditor();
  sUser->setEnabled(false);
  std::vector<users::Record> records;
  for (int row = 0; row < sUser->rowCount(); ++row) {
    RowResult result = rowRecord(sUser, row);
    if (!result.problem.isEmpty()) {
      messages::show(result.problem);
      sUser->setEnabled(true);
      sUser->setCurrentCell(row, result.column);
      return;
    }
    records.push_back(std::move(result.record));
  }
  // A list without an administrator cannot be changed again from here.
  if (!users::HasAdministrator(records) && !messages::askYesNo(t(wbtexts::kUsersNoAdmin))) {
    sUser->setEnabled(true);
    return;
  }
  const bool saved = users::SaveUsers(server_, records);
  sUser->setEnabled(true);
  if (!saved) return;
  messages::show(t(wbtexts::kUsersSaved));
  accept();
}
