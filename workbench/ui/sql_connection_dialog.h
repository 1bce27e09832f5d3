// SqlConnectionDialog: what "Построить" of the SQL import opens. It lists
// the Qt SQL drivers installed (QSqlDatabase::drivers()) and asks for what
// the chosen one needs: a database file for SQLite; a DSN or an ODBC
// connection string for ODBC; host, port, database, user and password for
// the others (PostgreSQL, ...): one form whose rows follow the driver. "Проверить подключение" opens the
// connection once and shows the driver's text when it fails. The password
// is kept only in the `Connection` it gives back.
#pragma once

#include <QDialog>

#include "model/sql_source.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QFormLayout;

class SqlConnectionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SqlConnectionDialog(QWidget* parent = nullptr);

  void setConnection(const sqlsource::Connection& connection);
  sqlsource::Connection connection() const;
  // Opens the connection described once and reports the result.
  void test();

  QComboBox* driverBox() const { return driver_; }
  QLineEdit* fileEdit() const { return file_; }
  QLineEdit* dsnEdit() const { return dsn_; }
  QLineEdit* hostEdit() const { return host_; }
  QSpinBox* portBox() const { return port_; }
  QLineEdit* databaseEdit() const { return database_; }
  QLineEdit* userEdit() const { return user_; }
  QLineEdit* passwordEdit() const { return password_; }

 private:
  enum Page { kFilePage, kDsnPage, kServerPage };
  static Page pageOf(const QString& driver);
  void showPage();

  QComboBox* driver_ = nullptr;
  QFormLayout* form_ = nullptr;
  QWidget* fileRow_ = nullptr;
  QLineEdit* file_ = nullptr;
  QLineEdit* dsn_ = nullptr;
  QLineEdit* host_ = nullptr;
  QSpinBox* port_ = nullptr;
  QLineEdit* database_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* options_ = nullptr;
  QPushButton* test_ = nullptr;
};
