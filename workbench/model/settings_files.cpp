// Where "settings.ini" and "logon.ini" live, and the named accessors of the settings keys.
#include "model/settings_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <functional>

#include "model/wire_text.h"

namespace settingsfiles {
namespace {
// Until `setProgramFolder` runs at start-up this is ".", the working folder, and `configFolder`
// tests that folder for writing.
QString program = QStringLiteral(".");
// When not empty, `configFolder` returns it as it is, with no writability check and no `mkpath`.
QString chosen;  // set by tests
}  // namespace

void setProgramFolder(const QString& folder) { program = folder; }
QString programFolder() { return program; }

void setConfigFolder(const QString& folder) { chosen = folder; }

// The folders are tried in order: the test override, then the program's folder if it is an
// existing writable directory, then Qt's per-user config location, and a folder under home when Qt
// gives none. The fallback is created on each call, and a failed `mkpath` is not reported.
QString configFolder() {
  if (!chosen.isEmpty()) return chosen;
  const QFileInfo folder(program);
  if (folder.isDir() && folder.isWritable()) return program;
  QString fallback = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  if (fallback.isEmpty()) fallback = QDir::homePath() + QStringLiteral("/.config/vorl-workbench");
  QDir().mkpath(fallback);
  return fallback;
}

// Each call builds a fresh `QSettings` on the file, so every accessor reads what is on disk now;
// the caller owns the returned object.
std::unique_ptr<QSettings> settings() {
  return std::make_unique<QSettings>(configFolder() + QStringLiteral("/settings.ini"), QSettings::IniFormat);
}

namespace {

// Every write of the program goes through here: the change, the password
// an older version kept dropped, the file written and made owner-only.
void write(const std::function<void(QSettings&)>& change) {
  // The caller's change is applied before "logon/pas" is removed, so even a change that wrote that
  // key leaves no password behind. `sync` comes before `setPermissions` so the file exists on disk
  // when its mode is set.
  auto ini = settings();
  change(*ini);
  ini->remove(QStringLiteral("logon/pas"));
  ini->sync();
  QFile::setPermissions(ini->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace

QString logonUser(const QString& fallback) {
  return settings()->value(QStringLiteral("logon/uid"), fallback).toString();
}

QString logonHost() { return settings()->value(QStringLiteral("logon/host"), QStringLiteral("localhost")).toString(); }

void saveLogon(const QString& user, const QString& host, const std::array<uint8_t, 4>& address) {
  write([&](QSettings& ini) {
    ini.setValue(QStringLiteral("logon/uid"), user);
    ini.setValue(QStringLiteral("logon/host"), host);
    // The four address bytes are stored as plain ints 0 to 255, part 0 under "hostA" through part
    // 3 under "hostD".
    const char* keys[] = {"logon/hostA", "logon/hostB", "logon/hostC", "logon/hostD"};
    for (int i = 0; i < 4; ++i) ini.setValue(QLatin1String(keys[i]), int(address[size_t(i)]));
  });
}

QString savedTable() { return settings()->value(QStringLiteral("db/baza")).toString(); }
void setSavedTable(const QString& table) {
  write([&](QSettings& ini) { ini.setValue(QStringLiteral("db/baza"), table); });
}

QString viewSetting() { return settings()->value(QStringLiteral("view/vid"), QStringLiteral("normal")).toString(); }
void setViewSetting(const QString& vid) {
  write([&](QSettings& ini) { ini.setValue(QStringLiteral("view/vid"), vid); });
}

QString exportFolder() { return settings()->value(QStringLiteral("export/folder")).toString(); }
void setExportFolder(const QString& folder) {
  write([&](QSettings& ini) { ini.setValue(QStringLiteral("export/folder"), folder); });
}

bool autostart() {
  // The comparison is exact: a missing key, "no" or "Yes" all give false.
  return settings()->value(QStringLiteral("start/autostart"), QStringLiteral("no")).toString() ==
         QLatin1String("yes");
}

QString serverProgram() { return settings()->value(QStringLiteral("start/server")).toString(); }

QString openToEditName(const QString& fallback) {
  return settings()->value(QStringLiteral("edit/opentoedit"), fallback).toString();
}

QStringList logonLines() {
  QFile file(configFolder() + QStringLiteral("/logon.ini"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  // Written by hand on the workbench's machines: CP1251 unless it is UTF-8.
  QString text = QString::fromUtf8(bytes);
  // The whole file is decoded again as CP1251 when the UTF-8 decoding produced any replacement
  // character.
  if (text.contains(QChar::ReplacementCharacter)) text = wire::fromCp1251(std::string_view(bytes.constData(), bytes.size()));
  QStringList lines = text.split(QLatin1Char('\n'));
  // Trimming also removes the "\r" of CRLF files. Only trailing empty lines are dropped, so an
  // empty line in the middle keeps the later lines at their positions.
  for (QString& line : lines) line = line.trimmed();
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace settingsfiles
