// The workbench program: builds the main window and starts it. The first
// argument "debug" turns the request log on.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>

#include "base/crc32.h"
#include "model/request_log.h"
#include "model/settings_files.h"
#include "ui/message_boxes.h"
#include "ui/qt_language.h"
#include "ui/tdbview.h"
#include "wb_texts.h"

int main(int argc, char** argv) {
  crc32::init();
  QApplication app(argc, argv);
  QApplication::setApplicationName(wbtexts::t(wbtexts::kAppTitle));
  InstallQtLanguage(app);
  requestlog::setDebugMode(argc > 1 && QString::fromLocal8Bit(argv[1]) == QLatin1String("debug"));
  settingsfiles::setProgramFolder(QCoreApplication::applicationDirPath());
  InstallMessageBoxes();
  TdbView window;
  window.show();
  if (!window.start()) return 1;
  return app.exec();
}
