// The main window against a real server: the logon flow (saved logon, the
// dialog, refused addresses), the saved table opened after logon, opening
// tables, "Активный режим", the keys, the start-up settings dialog, clearing
// the server list and closing with commit and halt.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "model/answer_status.h"
#include "model/document_search.h"
#include "model/exec_request.h"
#include "model/settings_files.h"
#include "model/user_messages.h"
#include "sample_tables.h"
#include "test_registry.h"
#include "test_support.h"
#include "ui/message_boxes.h"
#include "ui/structure_trees.h"
#include "ui/tdbview.h"
#include "ui/tflogon.h"
#include "ui/tsettings.h"
#include "wb_texts.h"

namespace {

// Tests the main window (TdbView) against a live server that init restarts before every test, with
// books and notes defined and only the administrator's password set, so no test sees another's
// tables or settings. Modal dialogs and message boxes are driven by queuing a zero-delay timer
// callback before the blocking call that opens them; the callback runs inside the dialog's own
// event loop. saveLogon writes what logonFlow(true) reads to log on without the dialog. Each
// test's Recorder collects the messages and questions the window reports, which failing checks
// print.
VorlTreeItem* node(QTreeWidgetItem* item) { return dynamic_cast<VorlTreeItem*>(item); }

// Saved logon for the harness's server; the password comes from the
// administrator's own "logon.ini", as "settings.ini" never holds one.
void saveLogon(bool autostart, const QString& table = QString()) {
  auto ini = settingsfiles::settings();
  ini->setValue(QStringLiteral("start/autostart"), autostart ? QStringLiteral("yes") : QStringLiteral("no"));
  ini->setValue(QStringLiteral("logon/uid"), QStringLiteral("admin"));
  ini->setValue(QStringLiteral("logon/host"), QStringLiteral("127.0.0.1"));
  ini->setValue(QStringLiteral("db/baza"), table);
  QFile lines(settingsfiles::configFolder() + QStringLiteral("/logon.ini"));
  // QVERIFY here only returns from this helper on failure; the calling test records the failure
  // but keeps running.
  QVERIFY(lines.open(QIODevice::WriteOnly));
  // logon.ini holds three CRLF-ended lines in this order: user, password, host.
  lines.write((QStringLiteral("admin\r\n") + kAdminPassword + QStringLiteral("\r\n127.0.0.1\r\n")).toUtf8());
}

}  // namespace

// Each private slot is one Qt Test case; init and cleanup run around every case, not once per
// class.
class MainWindowTest : public QObject {
  Q_OBJECT
 private:
  ServerFixture server_;

 private slots:
  void init() {
    Recorder recorder;
    server_.start();
    QVERIFY(answer::ok(server_.send(sample::booksDefinition())));
    QVERIFY(answer::ok(server_.send(sample::notesDefinition())));
    // Only the administrator is set up, so any other password or user is refused; refusedLogons
    // relies on this.
    QVERIFY(server_.setUsers(kAdminPassword));
  }

  void cleanup() { server_.stop(); }

  void savedLogonSkipsTheDialogAndOpensTheSavedTable() {
    Recorder recorder;
    saveLogon(true, QStringLiteral("books"));
    TdbView window;
    // Joining the recorder's messages makes a failed logon show what the window reported.
    QVERIFY2(window.logonFlow(true), qPrintable(recorder.messages.join(QLatin1Char('|'))));
    QCOMPARE(window.servers().size(), 1);
    QCOMPARE(window.servers().CurrentServer, 0);
    QVERIFY(IsAdmin(*window.servers().current()));
    QCOMPARE(window.tableNames(), (QStringList{"books", "notes"}));
    QCOMPARE(window.serverTree()->topLevelItem(0)->childCount(), 2);
    QVERIFY(window.isOpen());
    QCOMPARE(window.editModel()->tableName, QStringLiteral("books"));
    QCOMPARE(window.searchModel()->mode, QStringLiteral("select"));
    QCOMPARE(window.editModel()->mode, QStringLiteral("edit"));
    QCOMPARE(node(window.structureTree()->topLevelItem(0))->text(0), u("База: Книги библиотеки"));
    QCOMPARE(window.pageWidgets().lKolDoc->text(), u(" всего документов: 0 "));
    // Page 0 is the search page and page 1 the editing page, as keysActOnTheirPageOnly also
    // assumes.
    QCOMPARE(window.pageWidgets().pages->currentIndex(), 0);
    // Tree page 1 is shown once a table is open.
    QCOMPARE(window.treePages()->currentIndex(), 1);
    QVERIFY(window.pageWidgets().aAddGroup->isVisible());
    QVERIFY(window.pageWidgets().cSel->isEnabled());
    QVERIFY(recorder.messages.isEmpty());
  }

  void logonDialogRemembersWithoutThePassword() {
    Recorder recorder;
    TdbView window;
    // Queued before logonFlow(false) so it fires once the logon dialog's modal loop is running; a
    // failing QVERIFY inside the lambda only leaves the lambda.
    QTimer::singleShot(0, [this] {
      auto* dialog = qobject_cast<TfLogon*>(QApplication::activeModalWidget());
      QVERIFY(dialog != nullptr);
      QCOMPARE(dialog->windowTitle(), u("Вход на сервер"));
      QCOMPARE(dialog->cServer->currentText(), QStringLiteral("localhost"));
      dialog->eUser->setText(QStringLiteral("admin"));
      dialog->ePassword->setText(kAdminPassword);
      dialog->cServer->setEditText(QStringLiteral("127.0.0.1"));
      // Checking chAuto makes the accepted logon write the settings that the checks below read.
      dialog->chAuto->setChecked(true);
      dialog->accept();
    });
    QVERIFY2(window.logonFlow(false), qPrintable(recorder.messages.join(QLatin1Char('|'))));
    QCOMPARE(window.servers().size(), 1);
    auto ini = settingsfiles::settings();
    QCOMPARE(ini->value(QStringLiteral("logon/uid")).toString(), QStringLiteral("admin"));
    QCOMPARE(ini->value(QStringLiteral("logon/pas")).toString(), QString());
    QCOMPARE(ini->value(QStringLiteral("logon/host")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(ini->value(QStringLiteral("logon/hostA")).toInt(), 127);
    QCOMPARE(ini->value(QStringLiteral("logon/hostD")).toInt(), 1);
    // Logging on through the dialog opens no table.
    QVERIFY(!window.isOpen());

    // "Выход" ends the flow with nothing changed.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    QVERIFY(!window.logonFlow(false));
    QCOMPARE(window.servers().size(), 1);
  }

  void refusedLogons() {
    Recorder recorder;
    TdbView window;
    // An address with three parts and one with an octet over 255 are each refused with one
    // kBadHost message.
    QVERIFY(!window.completeLogon(QStringLiteral("admin"), QStringLiteral("x"), QStringLiteral("1.2.3"), true));
    QVERIFY(!window.completeLogon(QStringLiteral("admin"), QStringLiteral("x"), QStringLiteral("1.2.3.999"), true));
    QCOMPARE(recorder.messages, (QStringList{u(wbtexts::kBadHost), u(wbtexts::kBadHost)}));
    // A wrong password: the table list fails with the server's text.
    QVERIFY(!window.completeLogon(QStringLiteral("admin"), QStringLiteral("wrong"), QStringLiteral("127.0.0.1"), true));
    // A refused logon adds no entry; CurrentServer -1 means there is no current server, and no
    // user is saved although saving was asked for.
    QCOMPARE(window.servers().size(), 0);
    QCOMPARE(window.servers().CurrentServer, -1);
    QVERIFY(!settingsfiles::settings()->contains(QStringLiteral("logon/uid")));
  }

  void openTablesAndActiveIndex() {
    Recorder recorder;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("notes"));
    QVERIFY(!window.pageWidgets().aAddGroup->isVisible() && !window.pageWidgets().aDeleteGroup->isVisible());
    window.openTable(QStringLiteral("books"));
    // The notes checks above pass with the window hidden; the visibility checks for books need it
    // shown, since widgets of a hidden window never report visible.
    window.show();
    QVERIFY(window.pageWidgets().aAddGroup->isVisible() && window.pageWidgets().aDeleteGroup->isVisible());
    QVERIFY(!window.pageWidgets().aSaveChanges->isVisible() && !window.pageWidgets().aViewMode->isVisible());
    // Tab 3, the list, stays disabled until the window enters edit mode.
    QVERIFY(!window.pageWidgets().pages->isTabEnabled(3));
    window.setWindowMode(QStringLiteral("edit"));
    QVERIFY(window.pageWidgets().aSaveChanges->isVisible() && window.pageWidgets().pages->isTabEnabled(3));
    window.setWindowMode(QStringLiteral("save"));

    // The title's first index ("words") becomes its search index.
    QTreeWidgetItem* title = window.structureTree()->topLevelItem(0)->child(0);
    QCOMPARE(window.searchModel()->fields[0].searchIndex, 2);
    window.activateIndex(title->child(0));
    QCOMPARE(window.searchModel()->fields[0].searchIndex, 1);
    QCOMPARE(window.editModel()->fields[0].searchIndex, 1);
    // After activation the chosen index node shows image 8 and the other index of the same field
    // image 9.
    QCOMPARE(node(title->child(0))->image(), 8);
    QCOMPARE(node(title->child(1))->image(), 9);
    // In a group.
    QTreeWidgetItem* shelf = window.structureTree()->topLevelItem(0)->child(4)->child(0);
    window.activateIndex(shelf->child(0));
    QCOMPARE(window.editModel()->groups[0].instances[0].fields[0].searchIndex, 1);
  }

  void doubleClickOnATableOpensIt() {
    Recorder recorder;
    TdbView window;
    QVERIFY(logOn(window));
    // Another address of this machine is another server.
    QVERIFY(window.completeLogon(QStringLiteral("admin"), kAdminPassword, QStringLiteral("127.0.0.2"), false));
    QCOMPARE(window.servers().CurrentServer, 1);
    QCOMPARE(window.serverTree()->topLevelItemCount(), 2);
    // A field node does nothing; a table node of the first server makes it
    // current and opens the table.
    QTreeWidgetItem* notes = window.serverTree()->topLevelItem(0)->child(1);
    // Emitting the signal directly stands for a mouse double-click; on a field node it opens
    // nothing.
    emit window.serverTree()->itemDoubleClicked(notes->child(0), 0);
    QVERIFY(!window.isOpen());
    // Double-clicking a table of server 0 switches the current server back to 0 before opening it,
    // and the table choice follows.
    emit window.serverTree()->itemDoubleClicked(notes, 0);
    QCOMPARE(window.servers().CurrentServer, 0);
    QVERIFY(window.isOpen());
    QCOMPARE(window.editModel()->tableName, QStringLiteral("notes"));
    QCOMPARE(window.tableChoice()->currentText(), QStringLiteral("notes"));
  }

  void oneTableViewNeedsAnOpenTable() {
    Recorder recorder;
    settingsfiles::settings()->setValue(QStringLiteral("view/vid"), QStringLiteral("onebaza"));
    TdbView window;
    // The one-table view cannot apply before a table is open and reports kOneBazaMissing once.
    QVERIFY(!window.applyViewSetting());
    QCOMPARE(recorder.messages, QStringList{u(wbtexts::kOneBazaMissing)});
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("books"));
    QVERIFY(window.applyViewSetting());
    // Applying it hides the connection menu and the status bar.
    QVERIFY(!window.connectionMenu()->menuAction()->isVisible());
    QVERIFY(!window.statusBarAction()->isChecked());
    QVERIFY(!window.groupWindow());  // "Окно групп" ends switched off
    QVERIFY(!window.editModel()->groupPanelVisible());
  }

  void keysActOnTheirPageOnly() {
    Recorder recorder;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("books"));
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    int searches = 0;
    int saves = 0;
    // The counters show whether a key reached its action without depending on what the action
    // does.
    connect(window.pageWidgets().aSearch, &QAction::triggered, [&searches] { ++searches; });
    connect(window.pageWidgets().aSaveChanges, &QAction::triggered, [&saves] { ++saves; });
    window.setWindowMode(QStringLiteral("edit"));
    // Keys go to the focused widget when there is one, where the window's key handling sees them,
    // and otherwise to the window.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyRelease(target, Qt::Key_F4);  // search page: nothing
    QCOMPARE(saves, 0);
    // F9 triggers the search only on the search page; F4 saves only on the editing page in edit
    // mode.
    QTest::keyRelease(target, Qt::Key_F9);
    QCOMPARE(searches, 1);
    window.pageWidgets().pages->setCurrentIndex(1);
    window.setWindowMode(QStringLiteral("edit"));
    QVERIFY(window.pageWidgets().aSaveChanges->isVisible());
    target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyRelease(target, Qt::Key_F9);  // editing page: nothing
    QCOMPARE(searches, 1);
    QTest::keyRelease(target, Qt::Key_F4);
    QCOMPARE(saves, 1);
  }

  void startupSettingsDialog() {
    Recorder recorder;
    TSettings dialog({QStringLiteral("books"), QStringLiteral("notes")}, {u("Книги библиотеки"), u("Заметки")});
    // A new dialog starts with localhost and the open-table box unchecked.
    QCOMPARE(dialog.eServer->text(), QStringLiteral("localhost"));
    QVERIFY(!dialog.chOpen->isChecked());
    dialog.eUser->setText(QStringLiteral("u"));
    dialog.eServer->setText(QStringLiteral("10.0.0.7"));
    dialog.chOpen->setChecked(true);
    dialog.cTables->setCurrentIndex(1);
    dialog.apply();
    auto ini = settingsfiles::settings();
    QVERIFY(!ini->contains(QStringLiteral("logon/pas")));
    QCOMPARE(ini->value(QStringLiteral("logon/hostA")).toInt(), 10);
    QCOMPARE(ini->value(QStringLiteral("logon/hostD")).toInt(), 7);
    QCOMPARE(ini->value(QStringLiteral("db/baza")).toString(), QStringLiteral("notes"));
    // The view setting is written as "normal" although the dialog's view was never changed.
    QCOMPARE(ini->value(QStringLiteral("view/vid")).toString(), QStringLiteral("normal"));
    // A second dialog reads back what apply wrote: the open-table box and the chosen table's
    // index.
    TSettings again({QStringLiteral("books"), QStringLiteral("notes")}, {u("Книги библиотеки"), u("Заметки")});
    QVERIFY(again.chOpen->isChecked());
    QCOMPARE(again.cTables->currentIndex(), 1);
  }

  // The program's message boxes present what the model reports: the text
  // under the program's title (or the question's own), Yes and No.
  void messageBoxesPresentMessagesAndQuestions() {
    InstallMessageBoxes();
    QStringList seen;
    // Queues a click on `button` of the next modal message box and records its title and text; it
    // must be called before each call that opens a box.
    auto answer = [&seen](QMessageBox::StandardButton button) {
      QTimer::singleShot(0, [&seen, button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box != nullptr);
        seen << box->windowTitle() + QLatin1Char('|') + box->text();
        QTest::mouseClick(box->button(button), Qt::LeftButton);
      });
    };
    answer(QMessageBox::Ok);
    messages::show(QStringLiteral("shown"));
    answer(QMessageBox::Yes);
    QVERIFY(messages::askYesNo(QStringLiteral("asked"), QStringLiteral("title")));
    answer(QMessageBox::No);
    QVERIFY(!messages::askYesNo(QStringLiteral("asked again")));
    messages::setPresenter({}, {});
    // A message, and a question without its own title, use the program's title; a question with a
    // title shows that one.
    QCOMPARE(seen, (QStringList{u(wbtexts::kAppTitle) + QStringLiteral("|shown"), QStringLiteral("title|asked"),
                                u(wbtexts::kAppTitle) + QStringLiteral("|asked again")}));
  }

  void clearingAndClosing() {
    Recorder recorder;
    {
      // The inner block destroys this window before the second one logs on.
      TdbView window;
      QVERIFY(logOn(window));
      window.openTable(QStringLiteral("books"));
      window.clearServers();
      QCOMPARE(window.servers().size(), 0);
      // Clearing the servers also closes the open table and drops the edit model.
      QVERIFY(!window.isOpen() && window.editModel() == nullptr);
      QCOMPARE(window.serverTree()->topLevelItemCount(), 0);
    }
    // With autostart "yes" closing commits and halts every server.
    saveLogon(true);
    TdbView window;
    QVERIFY2(window.logonFlow(true), qPrintable(recorder.messages.join(QLatin1Char('|'))));
    window.close();
    // Closing the window must leave the server process exited with status 0, with no message
    // reported.
    QCOMPARE(server_.process().waitForExit(), 0);
    QVERIFY(recorder.messages.isEmpty());
  }
};

static RegisterTest<MainWindowTest> registerMainWindowTest;
#include "main_window_test.moc"
