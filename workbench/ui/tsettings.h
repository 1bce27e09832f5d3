// TSettings ("Параметры запуска программы"): the saved logon (user and
// server; the password is never stored), the table to open at start-up and
// the view setting, written to "settings.ini" on "Применить".
#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;

class TSettings : public QDialog {
  Q_OBJECT
 public:
  // `tables` and `aliases`: the current server's tables.
  TSettings(const QStringList& tables, const QStringList& aliases, QWidget* parent = nullptr);

  // Writes the settings as shown ("Применить").
  void apply();

  QLineEdit* eUser;
  QLineEdit* eServer;
  QCheckBox* chOpen;
  QComboBox* cTables;
  QComboBox* cView;

 private:
  QStringList tables_;
};
