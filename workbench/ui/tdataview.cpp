// TdataView: the window for binary values and files.
#include "ui/tdataview.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "model/settings_files.h"
#include "model/user_messages.h"
#include "wb_texts.h"

using wbtexts::t;

// Backslashes become slashes first, so both Windows and Unix paths lose their folders:
// "C:\dir\a.bin" and "dir/a.bin" both give "a.bin". When there is no slash, lastIndexOf gives -1
// and mid(0) keeps the whole name. An empty result, "." or ".." would name a folder rather than a
// file, so each of them falls back to the default data name.
QString SafeFileName(const QString& name) {
  QString last = name;
  last.replace(QLatin1Char('\\'), QLatin1Char('/'));
  last = last.mid(last.lastIndexOf(QLatin1Char('/')) + 1).trimmed();
  if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String("..")) return t(wbtexts::kDefaultDataName);
  return last;
}

// The program folder is used unless it is unknown or not writable; then the settings folder is
// used. The result of mkpath is not checked, so a folder that could not be made only shows up
// later, when the write in showData fails.
QString TempFolder() {
  QString base = settingsfiles::programFolder();
  if (base.isEmpty() || !QFileInfo(base).isWritable()) base = settingsfiles::configFolder();
  const QString folder = QDir(base).filePath(t(wbtexts::kTempFolder));
  QDir().mkpath(folder);
  return folder;
}

// Without a name, `fileName` starts as the default data name and the name box is hidden. The box
// still holds that text, so Save's suggestion and showData's temp file both use the default name.
TdataView::TdataView(const std::string& value, const QString& name, bool withName, QWidget* parent)
    : QDialog(parent), bytes(value), fileName(withName ? name : t(wbtexts::kDefaultDataName)) {
  setWindowTitle(t(wbtexts::kDataViewCaption));
  auto* layout = new QVBoxLayout(this);
  auto* nameRow = new QHBoxLayout;
  auto* nameLabel = new QLabel(t(wbtexts::kDataFileName), this);
  eName = new QLineEdit(fileName, this);
  nameRow->addWidget(nameLabel);
  nameRow->addWidget(eName, 1);
  layout->addLayout(nameRow);
  nameLabel->setVisible(withName);
  eName->setVisible(withName);
  lSize = new QLabel(QString::number(bytes.size()) + t(wbtexts::kBytes), this);
  layout->addWidget(lSize);
  auto* buttons = new QHBoxLayout;
  auto* show = new QPushButton(t(wbtexts::kDataShow), this);
  auto* open = new QPushButton(t(wbtexts::kDataOpen), this);
  auto* save = new QPushButton(t(wbtexts::kDataSaveToFile), this);
  auto* accept = new QPushButton(t(wbtexts::kDataAccept), this);
  auto* keep = new QPushButton(t(wbtexts::kDataKeep), this);
  for (QPushButton* button : {show, open, save, accept, keep}) buttons->addWidget(button);
  layout->addLayout(buttons);
  connect(show, &QPushButton::clicked, this, [this] { showData(); });
  connect(open, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, t(wbtexts::kDataOpen));
    if (!path.isEmpty()) loadFile(path);
  });
  connect(save, &QPushButton::clicked, this, [this] {
    // The suggested file name is cut to its last component, so a stored value that holds a path
    // cannot point the dialog into another folder.
    const QString path = QFileDialog::getSaveFileName(this, t(wbtexts::kDataSaveToFile).trimmed(), SafeFileName(eName->text()));
    if (!path.isEmpty() && !saveToFile(path)) messages::show(t(wbtexts::kDataShowFailed));
  });
  connect(accept, &QPushButton::clicked, this, &TdataView::acceptData);
  connect(keep, &QPushButton::clicked, this, &QDialog::reject);
}

// A short write counts as a failure, just like an open that fails. The file is closed before the
// desktop opens it, so the other program sees every byte. The temp file is left behind after it is
// shown.
bool TdataView::showData() {
  const QString path = QDir(TempFolder()).filePath(SafeFileName(eName->text()));
  QFile file(path);
  const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                       file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
  file.close();
  if (!written || !QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
    messages::show(t(wbtexts::kDataShowFailed));
    return false;
  }
  return true;
}

// On a failed open the bytes, the name and the size line all stay as they were. On success all
// three change together, so the size label always matches `bytes`.
bool TdataView::loadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    messages::show(t(wbtexts::kDataShowFailed));
    return false;
  }
  const QByteArray content = file.readAll();
  bytes.assign(content.constData(), size_t(content.size()));
  eName->setText(SafeFileName(QFileInfo(path).fileName()));
  lSize->setText(QString::number(bytes.size()) + t(wbtexts::kBytes));
  return true;
}

// True only when the file opened and every byte was written; an empty value gives an empty file
// and true.
bool TdataView::saveToFile(const QString& path) const {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

// The trimmed name is what the caller gets back in `fileName`; `bytes` already holds whatever was
// last loaded.
void TdataView::acceptData() {
  if (eName->text().trimmed().isEmpty()) {
    messages::show(t(wbtexts::kEmptyFileName));
    return;
  }
  fileName = eName->text().trimmed();
  accept();
}
