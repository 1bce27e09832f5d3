// TfLogon: the logon dialog.
#include "ui/tflogon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/settings_files.h"
#include "wb_texts.h"

// Builds the logon dialog and prefills it from settingsfiles::logonLines(): line one becomes the
// user, line two the password, and each further line a server in the editable combo box, with the
// first server selected when any exists. For example, three lines give a user, a password and one
// server, while one line fills only the user. The user field takes at most 80 characters and the
// masked password 16. Enter is the default button and accepts, exit rejects, and the fields stay
// public members.
TfLogon::TfLogon(QWidget* parent) : QDialog(parent) {
  using wbtexts::t;
  setWindowTitle(t(wbtexts::kLogonCaption));
  eUser = new QLineEdit(this);
  eUser->setMaxLength(80);
  ePassword = new QLineEdit(this);
  ePassword->setMaxLength(16);
  ePassword->setEchoMode(QLineEdit::Password);
  cServer = new QComboBox(this);
  cServer->setEditable(true);
  chAuto = new QCheckBox(t(wbtexts::kLogonAuto), this);

  const QStringList lines = settingsfiles::logonLines();
  if (lines.size() > 0) eUser->setText(lines[0]);
  if (lines.size() > 1) ePassword->setText(lines[1]);
  for (int i = 2; i < lines.size(); ++i) cServer->addItem(lines[i]);
  if (cServer->count() > 0) cServer->setCurrentIndex(0);

  auto* form = new QFormLayout;
  form->addRow(t(wbtexts::kLogonUser), eUser);
  form->addRow(t(wbtexts::kLogonPassword), ePassword);
  form->addRow(t(wbtexts::kLogonServer), cServer);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* enter = buttons->addButton(t(wbtexts::kLogonEnter), QDialogButtonBox::AcceptRole);
  buttons->addButton(t(wbtexts::kLogonExit), QDialogButtonBox::RejectRole);
  enter->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(chAuto);
  layout->addWidget(buttons);
  resize(380, 180);
}
