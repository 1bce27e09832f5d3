// TfUsers ("Учетные записи пользователей"): the users of the current server
// in a grid (name, password, access level), read with "get users;" and
// written back whole with one "set users". A row read from the server and
// left as it was is written back byte for byte; the checks for a missing
// name, password or level apply to rows added or changed here. Passwords are
// masked unless "Показывать пароли" is ticked. On a successful save the
// server entry takes its user's new password.
#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;
class QTableWidget;
class UsersDelegate;
class tServer;

class TfUsers : public QDialog {
  Q_OBJECT
 public:
  // `server`: the logged-on entry whose users are edited.
  explicit TfUsers(tServer& server, QWidget* parent = nullptr);

  // Reads the users into the grid. False, after its message, when the list
  // cannot be read: the window is not to be shown then.
  bool load();

  // The widgets a test drives.
  QTableWidget* grid() const { return sUser; }
  QCheckBox* showPasswords() const { return chShow; }
  QPushButton* deleteButton() const { return bDelete; }
  QPushButton* addButton() const { return bAdd; }
  QPushButton* exitButton() const { return bExit; }
  QPushButton* saveButton() const { return bSave; }

 private:
  // "Сохранить ": checks the rows, asks when no administrator is left,
  // sends the list and closes with OK when the server takes it.
  void save();
  void addRow();
  void deleteCurrentRow();
  // Appends an empty row (no level chosen) and gives its index.
  int appendRow();

  tServer& server_;
  QTableWidget* sUser;
  UsersDelegate* delegate_;
  QCheckBox* chShow;
  QPushButton* bDelete;
  QPushButton* bAdd;
  QPushButton* bExit;
  QPushButton* bSave;
};
