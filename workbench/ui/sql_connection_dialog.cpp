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
#include <QUuid>
#include <QVBoxLayout>

#include "model/user_messages.h"
#include "wb_texts.h"

using wbtexts::t;

SqlConnectionDialog::SqlConnectionDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(t(wbtexts::kSqlDialogTitle));
  auto* layout = new QVBoxLayout(this);
  form_ = new QFormLayout;
  driver_ = new QComboBox(this);
  // The list holds the Qt SQL plugins found at run time. It may be empty, and then the label added
  // below the form says so.
  driver_->addItems(QSqlDatabase::drivers());
  form_->addRow(t(wbtexts::kSqlDriver), driver_);

  auto* fileRow = new QWidget(this);
  auto* fileLayout = new QHBoxLayout(fileRow);
  fileLayout->setContentsMargins(0, 0, 0, 0);
  file_ = new QLineEdit(fileRow);
  auto* browse = new QPushButton(t(wbtexts::kSqlBrowse), fileRow);
  // Without this, the Browse button could become the default when it has focus and catch Enter
  // meant for OK.
  browse->setAutoDefault(false);
  fileLayout->addWidget(file_, 1);
  fileLayout->addWidget(browse);
  form_->addRow(t(wbtexts::kSqlFile), fileRow);
  // The row widget holding both the edit and the button is kept, so that setRowVisible hides them
  // together.
  fileRow_ = fileRow;

  dsn_ = new QLineEdit(this);
  form_->addRow(t(wbtexts::kSqlDsn), dsn_);
  host_ = new QLineEdit(this);
  form_->addRow(t(wbtexts::kSqlHost), host_);
  port_ = new QSpinBox(this);
  port_->setRange(0, 65535);
  // A port of 0 shows as blank, and connection() turns it into -1.
  port_->setSpecialValueText(QStringLiteral(" "));  // 0: the driver's default port
  form_->addRow(t(wbtexts::kSqlPort), port_);
  database_ = new QLineEdit(this);
  form_->addRow(t(wbtexts::kSqlDatabase), database_);
  user_ = new QLineEdit(this);
  form_->addRow(t(wbtexts::kSqlUser), user_);
  password_ = new QLineEdit(this);
  password_->setEchoMode(QLineEdit::Password);
  form_->addRow(t(wbtexts::kSqlPassword), password_);
  options_ = new QLineEdit(this);
  form_->addRow(t(wbtexts::kSqlOptions), options_);
  layout->addLayout(form_);
  if (driver_->count() == 0) layout->addWidget(new QLabel(t(wbtexts::kSqlNoDrivers), this));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  test_ = buttons->addButton(t(wbtexts::kSqlTest), QDialogButtonBox::ActionRole);
  layout->addStretch(1);
  layout->addWidget(buttons);

  connect(driver_, &QComboBox::currentTextChanged, this, &SqlConnectionDialog::showPage);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString name = QFileDialog::getOpenFileName(this, t(wbtexts::kSqlFile), file_->text());
    if (!name.isEmpty()) file_->setText(name);
  });
  connect(test_, &QPushButton::clicked, this, &SqlConnectionDialog::test);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // QSQLITE is preselected when it is installed. showPage is still called directly because
  // setCurrentIndex emits no change when the index stays the same, or when QSQLITE is absent.
  const int sqlite = driver_->findText(QStringLiteral("QSQLITE"));
  if (sqlite >= 0) driver_->setCurrentIndex(sqlite);
  showPage();
  resize(560, 300);
}

// Any driver whose name starts with QSQLITE gets the file page. Only the exact name QODBC gets the
// DSN page. Every other driver gets host, port and database.
SqlConnectionDialog::Page SqlConnectionDialog::pageOf(const QString& driver) {
  if (driver.startsWith(QLatin1String("QSQLITE"))) return kFilePage;
  if (driver == QLatin1String("QODBC")) return kDsnPage;
  return kServerPage;
}

void SqlConnectionDialog::showPage() {
  const Page page = pageOf(driver_->currentText());
  form_->setRowVisible(fileRow_, page == kFilePage);
  form_->setRowVisible(dsn_, page == kDsnPage);
  for (QWidget* row : std::initializer_list<QWidget*>{host_, port_, database_}) {
    form_->setRowVisible(row, page == kServerPage);
  }
  // A database file has no user or password.
  user_->setEnabled(page != kFilePage);
  password_->setEnabled(page != kFilePage);
}

// The driver is chosen first, and an empty or unknown name keeps the current one.
// connection.database then goes to the file, DSN or database edit, whichever that driver's page
// uses. Host, port, user, password and options are filled even when their rows are hidden or
// disabled. A port of 0 or below shows blank.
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

// The file page returns early, so user and password stay empty even if typed. Host and port are
// set only for the server page. A blank port becomes -1. The password is not trimmed, unlike the
// other texts.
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
  // A fresh UUID makes the name unique, so the test connection cannot replace one already open
  // under another name. It is closed right after a successful open. On failure, the driver's error
  // text follows the message.
  const QString name = QStringLiteral("vorl-sql-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  QString error;
  if (sqlsource::Open(connection(), name, error)) {
    sqlsource::Close(name);
    messages::show(t(wbtexts::kSqlTestOk));
  } else {
    messages::show(t(wbtexts::kAdoOpenFailed) + error);
  }
}
