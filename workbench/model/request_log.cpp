// The request log of a "debug" run: every request and its answer appended to a file.
#include "model/request_log.h"

#include <QDate>
#include <QFile>
#include <QLocale>
#include <QTime>

#include "model/status_panes.h"
#include "wb_texts.h"

namespace requestlog {
namespace {
bool debugOn = false;
}

void setDebugMode(bool on) { debugOn = on; }
bool debugMode() { return debugOn; }

QString fileName() {
  QString date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
  date.replace(QLatin1Char('/'), QLatin1Char('.'));
  return QStringLiteral("vorl_") + date + QStringLiteral(".log");
}

void WriteRequestLog(const QString& file, std::string_view text) {
  if (!debugOn) return;
  QFile out(file);
  if (!out.open(QIODevice::Append)) return;
  out.write((wbtexts::t(wbtexts::kLogHead) + status::timeText(QTime::currentTime()) + "\r\n").toUtf8());
  out.write(text.data(), qint64(text.size()));
  out.write("\r\n");
}

}  // namespace requestlog
