// TfLogon ("Вход на сервер"): user name, password, server (from "logon.ini"
// when it exists) and the choice to log on to this server automatically.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

class TfLogon : public QDialog {
  Q_OBJECT
 public:
  explicit TfLogon(QWidget* parent = nullptr);

  QLineEdit* eUser;
  QLineEdit* ePassword;
  QComboBox* cServer;
  QCheckBox* chAuto;
};
