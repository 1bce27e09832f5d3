// TSettings: the start-up settings dialog.
#include "ui/tsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/settings_files.h"
#include "model/tserver.h"
#include "model/user_messages.h"
#include "wb_texts.h"

namespace {
// These are the words stored for the view combo's three items, in the same order: index i of one
// matches index i of the other.
const char* const kViewWords[] = {"normal", "select", "book"};
}

TSettings::TSettings(const QStringList& tables, const QStringList& aliases, QWidget* parent)
    : QDialog(parent), tables_(tables) {
  using wbtexts::t;
  setWindowTitle(t(wbtexts::kSettingsCaption));

  auto* connection = new QGroupBox(t(wbtexts::kSettingsConnection), this);
  eUser = new QLineEdit(settingsfiles::logonUser(), connection);
  eServer = new QLineEdit(settingsfiles::logonHost(), connection);
  auto* connectionForm = new QFormLayout(connection);
  connectionForm->addRow(t(wbtexts::kLogonUser), eUser);
  // No password here: it is typed at logon and never stored.
  connectionForm->addRow(t(wbtexts::kLogonServer), eServer);

  auto* view = new QGroupBox(t(wbtexts::kSettingsView), this);
  chOpen = new QCheckBox(t(wbtexts::kSettingsOpenTable), view);
  cTables = new QComboBox(view);
  cTables->addItems(aliases);
  const QString saved = settingsfiles::savedTable();
  // The saved name is looked up in `tables`, but that index selects an item in the alias combo, so
  // both lists must share one order. A name the server no longer lists leaves the box unticked.
  const int savedAt = int(tables.indexOf(saved));
  if (!saved.isEmpty() && savedAt >= 0) {
    chOpen->setChecked(true);
    cTables->setCurrentIndex(savedAt);
  }
  cView = new QComboBox(view);
  cView->addItems({t(wbtexts::kSettingsStandard), t(wbtexts::kSettingsOneBase), t(wbtexts::kSettingsDict)});
  const QString vid = settingsfiles::viewSetting();
  // An empty or unknown stored word leaves the combo at its first item, whose word is "normal".
  for (int i = 0; i < 3; ++i) {
    if (vid == QLatin1String(kViewWords[i])) cView->setCurrentIndex(i);
  }
  // The view combo is hidden, yet apply() still writes its value.
  cView->setVisible(false);
  auto* viewLayout = new QVBoxLayout(view);
  viewLayout->addWidget(chOpen);
  viewLayout->addWidget(cTables);
  viewLayout->addWidget(cView);

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(t(wbtexts::kApply), QDialogButtonBox::AcceptRole);
  buttons->addButton(t(wbtexts::kCancel), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    apply();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(connection);
  layout->addWidget(view);
  layout->addWidget(buttons);
}

void TSettings::apply() {
  QString dotted = eServer->text();
  // Text without a dot is treated as a host name and resolved first. Dotted text is parsed as an
  // IPv4 address as typed.
  if (!dotted.contains(QLatin1Char('.'))) dotted = ResolveHost(dotted);
  std::array<uint8_t, 4> address{0, 0, 0, 0};
  if (!ParseIPv4(dotted, address)) messages::show(wbtexts::t(wbtexts::kBadHost));
  settingsfiles::saveLogon(eUser->text(), eServer->text(), address);
  // currentIndex is -1 only for an empty combo, and std::max turns that into "normal".
  settingsfiles::setViewSetting(QLatin1String(kViewWords[std::max(0, cView->currentIndex())]));
  const int chosen = cTables->currentIndex();
  // An unticked box, or an index past the end of `tables`, saves an empty name. The next start
  // then opens with the box unticked.
  settingsfiles::setSavedTable(chOpen->isChecked() && chosen >= 0 && chosen < tables_.size() ? tables_[chosen]
                                                                                              : QString());
}
