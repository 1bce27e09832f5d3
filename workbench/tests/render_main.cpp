// workbench_render DIR: renders the main window in its principal states to
// PNG files in DIR, against a real server started on a free port over a
// temporary folder with two sample tables. For reviewing the looks
// (offscreen, fonts with Cyrillic).
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>

#include "core/crc32.h"
#include "model/exec_request.h"
#include "model/settings_files.h"
#include "model/user_messages.h"
#include "sample_tables.h"
#include "support/server_process.h"
#include "ui/tdbview.h"
#include "ui/tfhelp.h"
#include "ui/tflogon.h"

namespace {

void save(QWidget& widget, const QString& file) {
  QApplication::processEvents();
  if (!widget.grab().save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
  else std::printf("%s\n", qPrintable(file));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: workbench_render DIR\n");
    return 2;
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  crc32::init();
  QApplication app(argc, argv);
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  QTemporaryDir config;
  settingsfiles::setConfigFolder(config.path());
  messages::setHandlers([](const QString& text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); },
                        [](const QString&) { return false; });

  e2e::ServerProcess server;
  server.start();
  setenv("VORL_PORT", std::to_string(server.port()).c_str(), 1);

  TdbView window;
  window.resize(1200, 760);
  window.show();
  save(window, out + QStringLiteral("/01-start.png"));

  {
    TfLogon logon(&window);
    logon.eUser->setText(QStringLiteral("admin"));
    logon.cServer->setEditText(QStringLiteral("127.0.0.1"));
    logon.show();
    save(logon, out + QStringLiteral("/02-logon-dialog.png"));
  }

  if (!window.completeLogon(QStringLiteral("admin"), QString::fromStdString(server.adminPassword()),
                            QStringLiteral("127.0.0.1"), false)) {
    std::fprintf(stderr, "logon failed\n");
    return 1;
  }
  tServer& current = *window.servers.current();
  QString answer;
  ExecRequest(current, sample::booksDefinition(), answer);
  std::fprintf(stderr, "create books: %s\n", qPrintable(answer.left(200)));
  ExecRequest(current, sample::notesDefinition(), answer);
  ExecRequest(current, sample::booksDocuments(), answer);
  window.clearServers();
  window.completeLogon(QStringLiteral("admin"), QString::fromStdString(server.adminPassword()),
                       QStringLiteral("127.0.0.1"), false);
  window.treeBD->expandAll();
  save(window, out + QStringLiteral("/03-after-logon.png"));

  window.openTable(QStringLiteral("books"));
  save(window, out + QStringLiteral("/04-table-open.png"));

  TfHelp about(&window);
  about.show();
  save(about, out + QStringLiteral("/05-about.png"));
  return 0;
}
