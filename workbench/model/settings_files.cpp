#include "model/settings_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "model/wire_text.h"

namespace settingsfiles {
namespace {
QString program = QStringLiteral(".");
QString chosen;  // set by tests
}  // namespace

void setProgramFolder(const QString& folder) { program = folder; }
QString programFolder() { return program; }

void setConfigFolder(const QString& folder) { chosen = folder; }

QString configFolder() {
  if (!chosen.isEmpty()) return chosen;
  const QFileInfo folder(program);
  if (folder.isDir() && folder.isWritable()) return program;
  QString fallback = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  if (fallback.isEmpty()) fallback = QDir::homePath() + QStringLiteral("/.config/vorl-workbench");
  QDir().mkpath(fallback);
  return fallback;
}

std::unique_ptr<QSettings> settings() {
  return std::make_unique<QSettings>(configFolder() + QStringLiteral("/settings.ini"), QSettings::IniFormat);
}

QStringList logonLines() {
  QFile file(configFolder() + QStringLiteral("/logon.ini"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  // Written by hand on the workbench's machines: CP1251 unless it is UTF-8.
  QString text = QString::fromUtf8(bytes);
  if (text.contains(QChar::ReplacementCharacter)) text = wire::fromCp1251(std::string_view(bytes.constData(), bytes.size()));
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) line = line.trimmed();
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace settingsfiles
