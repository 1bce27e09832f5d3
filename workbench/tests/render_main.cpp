// workbench_render DIR: renders the main window in its principal states to
// PNG files in DIR, against a real server started on a free port over a
// temporary folder with two sample tables. For reviewing the looks
// (offscreen, fonts with Cyrillic).
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>

#include "base/crc32.h"
#include "model/exec_request.h"
#include "model/settings_files.h"
#include "model/user_messages.h"
#include "sample_tables.h"
#include "support/server_process.h"
#include "ui/list_settings.h"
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
  tServer& current = *window.servers().current();
  QString answer;
  ExecRequest(current, sample::booksDefinition(), answer);
  std::fprintf(stderr, "create books: %s\n", qPrintable(answer.left(200)));
  ExecRequest(current, sample::notesDefinition(), answer);
  ExecRequest(current, sample::booksDocuments(), answer);
  window.clearServers();
  window.completeLogon(QStringLiteral("admin"), QString::fromStdString(server.adminPassword()),
                       QStringLiteral("127.0.0.1"), false);
  window.serverTree()->expandAll();
  save(window, out + QStringLiteral("/03-after-logon.png"));

  window.openTable(QStringLiteral("books"));
  save(window, out + QStringLiteral("/04-table-open.png"));

  // The search form filled in, the editing page with a document of several
  // group instances, and the list page with sums. The logon above made a
  // new server entry.
  ExecRequest(*window.servers().current(),
              QString::fromUtf8("add document { field title = #6#Сказки#; field f1 = #6#Пушкин#; field f10 = #4#1830#;"
                                " field note = #26#Иллюстрации Билибина, 1905#; group copies { field shelf = #3#B-1#;"
                                " field bought = #10#01.02.2003#; }; group copies { field shelf = #3#B-2#;"
                                " field bought = null; }; group copies { field shelf = #3#C-7#;"
                                " field bought = #10#15.09.2011#; }; } to table books;"),
              answer);
  window.searchModel()->grid->item(3, 1)->setText(QString::fromUtf8("Толстой|Пушкин"));
  save(window, out + QStringLiteral("/06-search-form.png"));
  messages::setHandlers([](const QString& text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); },
                        [](const QString&) { return true; });
  window.pageWidgets().aSearch->trigger();
  window.pageWidgets().aLast->trigger();
  save(window, out + QStringLiteral("/07-edit-page.png"));
  window.pageWidgets().pages->setCurrentIndex(3);
  window.pageWidgets().table->setItem(1, 3, new QTableWidgetItem(QString::fromUtf8("Сумма...")));
  SumColumns(window.pageWidgets().table);
  save(window, out + QStringLiteral("/08-list-with-sums.png"));

  TfHelp about(&window);
  about.show();
  save(about, out + QStringLiteral("/05-about.png"));

  // The server stops: the next request says so in the status bar (and in
  // its one message, printed here); the pages stay as they were.
  server.stop();
  window.pageWidgets().pages->setCurrentIndex(1);
  window.pageWidgets().aFirst->trigger();
  save(window, out + QStringLiteral("/09-server-gone.png"));
  return 0;
}
