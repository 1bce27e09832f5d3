// SqlConnectionDialog: choosing a Qt SQL driver and its connection parameters for the SQL import.
#include "ui/sql_connection_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QStackedWidget>
#include <QUuid>
#include <QVBoxLayout>

#include "model/user_messages.h"
#include "wb_texts.h"

using wbtexts::t;

SqlConnectionDialog::SqlConnectionDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(t(wbtexts::kSqlDialogTitle));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QFormLayout;
  driver_ = new QComboBox(this);
  driver_->addItems(QSqlDatabase::drivers());
  top->addRow(t(wbtexts::kSqlDriver), driver_);
  layout->addLayout(top);

  pages_ = new QStackedWidget(this);
  auto* filePage = new QWidget(pages_);
  auto* fileRow = new QHBoxLayout(filePage);
  fileRow->setContentsMargins(0, 0, 0, 0);
  file_ = new QLineEdit(filePage);
  auto* browse = new QPushButton(t(wbtexts::kSqlBrowse), filePage);
  browse->setAutoDefault(false);
  fileRow->addWidget(new QLabel(t(wbtexts::kSqlFile), filePage));
  fileRow->addWidget(file_, 1);
  fileRow->addWidget(browse);
  pages_->addWidget(filePage);

  auto* dsnPage = new QWidget(pages_);
  auto* dsnForm = new QFormLayout(dsnPage);
  dsnForm->setContentsMargins(0, 0, 0, 0);
  dsn_ = new QLineEdit(dsnPage);
  dsnForm->addRow(t(wbtexts::kSqlDsn), dsn_);
  pages_->addWidget(dsnPage);

  auto* serverPage = new QWidget(pages_);
  auto* serverForm = new QFormLayout(serverPage);
  serverForm->setContentsMargins(0, 0, 0, 0);
  host_ = new QLineEdit(serverPage);
  port_ = new QSpinBox(serverPage);
  port_->setRange(0, 65535);
  port_->setSpecialValueText(QStringLiteral(" "));  // 0: the driver's default port
  database_ = new QLineEdit(serverPage);
  serverForm->addRow(t(wbtexts::kSqlHost), host_);
  serverForm->addRow(t(wbtexts::kSqlPort), port_);
  serverForm->addRow(t(wbtexts::kSqlDatabase), database_);
  pages_->addWidget(serverPage);
  layout->addWidget(pages_);

  auto* logon = new QFormLayout;
  user_ = new QLineEdit(this);
  password_ = new QLineEdit(this);
  password_->setEchoMode(QLineEdit::Password);
  options_ = new QLineEdit(this);
  logon->addRow(t(wbtexts::kSqlUser), user_);
  logon->addRow(t(wbtexts::kSqlPassword), password_);
  logon->addRow(t(wbtexts::kSqlOptions), options_);
  layout->addLayout(logon);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  test_ = buttons->addButton(t(wbtexts::kSqlTest), QDialogButtonBox::ActionRole);
  layout->addWidget(buttons);

  connect(driver_, &QComboBox::currentTextChanged, this, &SqlConnectionDialog::showPage);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString name = QFileDialog::getOpenFileName(this, t(wbtexts::kSqlFile), file_->text());
    if (!name.isEmpty()) file_->setText(name);
  });
  connect(test_, &QPushButton::clicked, this, &SqlConnectionDialog::test);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  const int sqlite = driver_->findText(QStringLiteral("QSQLITE"));
  if (sqlite >= 0) driver_->setCurrentIndex(sqlite);
  showPage();
  resize(520, sizeHint().height());
}

SqlConnectionDialog::Page SqlConnectionDialog::pageOf(const QString& driver) {
  if (driver.startsWith(QLatin1String("QSQLITE"))) return kFilePage;
  if (driver == QLatin1String("QODBC")) return kDsnPage;
  return kServerPage;
}

void SqlConnectionDialog::showPage() {
  const Page page = pageOf(driver_->currentText());
  pages_->setCurrentIndex(int(page));
  // A database file has no user or password.
  user_->setEnabled(page != kFilePage);
  password_->setEnabled(page != kFilePage);
}

void SqlConnectionDialog::setConnection(const sqlsource::Connection& connection) {
  if (!connection.driver.isEmpty()) {
    const int index = driver_->findText(connection.driver);
    if (index >= 0) driver_->setCurrentIndex(index);
  }
  switch (pageOf(driver_->currentText())) {
    case kFilePage:
      file_->setText(connection.database);
      break;
    case kDsnPage:
      dsn_->setText(connection.database);
      break;
    case kServerPage:
      database_->setText(connection.database);
      break;
  }
  host_->setText(connection.host);
  port_->setValue(connection.port > 0 ? connection.port : 0);
  user_->setText(connection.user);
  password_->setText(connection.password);
  options_->setText(connection.options);
}

sqlsource::Connection SqlConnectionDialog::connection() const {
  sqlsource::Connection connection;
  connection.driver = driver_->currentText();
  connection.options = options_->text().trimmed();
  switch (pageOf(connection.driver)) {
    case kFilePage:
      connection.database = file_->text().trimmed();
      return connection;
    case kDsnPage:
      connection.database = dsn_->text().trimmed();
      break;
    case kServerPage:
      connection.database = database_->text().trimmed();
      connection.host = host_->text().trimmed();
      connection.port = port_->value() > 0 ? port_->value() : -1;
      break;
  }
  connection.user = user_->text().trimmed();
  connection.password = password_->text();
  return connection;
}

void SqlConnectionDialog::test() {
  const QString name = QStringLiteral("vorl-sql-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  QString error;
  if (sqlsource::Open(connection(), name, error)) {
    sqlsource::Close(name);
    messages::show(t(wbtexts::kSqlTestOk));
  } else {
    messages::show(t(wbtexts::kAdoOpenFailed) + error);
  }
}
