// The main window's layout and language against a real server: the editing
// page's commands at narrow widths, the hidden name columns, captions that
// fit, the list's numbering and sums, logging on again (what it clears, one
// entry and one tree node per server), the server branch refreshed on
// expanding and F5, the question before unsaved edits are left, commands
// disabled without a server or a table, the saved settings without the
// password, the .xlsx export with typed cells, Qt's own texts in Russian
// and fixed formats under a Russian locale.
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QTreeWidget>

#include "model/answer_status.h"
#include "model/document_edit.h"
#include "model/document_search.h"
#include "model/settings_files.h"
#include "sample_tables.h"
#include "test_registry.h"
#include "test_support.h"
#include "ui/document_pages.h"
#include "ui/list_export.h"
#include "ui/list_settings.h"
#include "ui/qt_language.h"
#include "ui/tdbview.h"
#include "ui/tsettings.h"
#include "wb_texts.h"

namespace {

// The widget that shows `action` on a tool bar (its tool button).
QWidget* buttonOf(QWidget& window, const QAction* action) {
  for (QToolButton* button : window.findChildren<QToolButton*>()) {
    if (button->defaultAction() == action) return button;
  }
  return nullptr;
}

// Shown, and wholly inside the window.
bool reachable(QWidget& window, QWidget* widget) {
  if (widget == nullptr || !widget->isVisible()) return false;
  const QRect at(widget->mapTo(&window, QPoint(0, 0)), widget->size());
  return window.rect().contains(at);
}

// Every action of the window or its tool bars with this text.
QList<QAction*> actionsNamed(QWidget& window, const char* text) {
  QList<QAction*> found;
  for (QAction* action : window.findChildren<QAction*>()) {
    if (action->text() == u(text)) found << action;
  }
  return found;
}

QToolButton* toolButtonNamed(QWidget& window, const char* text) {
  for (QToolButton* button : window.findChildren<QToolButton*>()) {
    if (button->text() == u(text)) return button;
  }
  return nullptr;
}

// Searches the open table for `value` in its first field (documents shown).
void search(TdbView& window, Recorder& recorder, const QString& value) {
  recorder.answerYes = true;
  window.searchModel()->grid->item(2, 1)->setText(value);
  window.pageWidgets().aSearch->trigger();
  recorder.answerYes = false;
}

// Types `text` into the value cell of `row` through its editor, and
// presses Enter when `enter`.
void typeInto(QTableWidget* grid, int row, const QString& text, bool enter = true) {
  grid->setCurrentCell(row, 1);
  grid->editItem(grid->item(row, 1));
  auto* edit = grid->viewport()->findChild<QLineEdit*>();
  QVERIFY(edit != nullptr);
  edit->selectAll();
  QTest::keyClicks(edit, text);
  if (!enter) return;
  QTest::keyClick(edit, Qt::Key_Return);  // the grid takes the value a moment later
  QTRY_COMPARE(grid->item(row, 1)->text(), text);
}


int fileMode(const QString& path) {
  struct stat info {};
  if (::stat(path.toLocal8Bit().constData(), &info) != 0) return -1;
  return int(info.st_mode & 0777);
}

}  // namespace

class LayoutAndLanguageTest : public QObject {
  Q_OBJECT
 private:
  ServerFixture server_;

 private slots:
  void initTestCase() {
    Recorder recorder;
    server_.start();
    QVERIFY(answer::ok(server_.send(sample::booksDefinition())));
    QVERIFY(answer::ok(server_.send(sample::notesDefinition())));
    QVERIFY(answer::ok(server_.send(sample::goodsDefinition())));
    QVERIFY(!answer::failed(server_.send(sample::booksDocuments())));
    QVERIFY(!answer::failed(server_.send(sample::goodsDocuments())));
    QVERIFY(server_.setUsers(kAdminPassword, QStringLiteral("User: reader\r\nPassword: r1\r\nLevel: 2\r\n")));
  }

  void cleanupTestCase() { server_.stop(); }

  // "Режим просмотра", the counter, the walking buttons and every command
  // stay on screen at the default size and at 1024 pixels, viewing or
  // editing.
  void editCommandsStayReachableWhenNarrow() {
    Recorder recorder;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("books"));
    window.show();
    search(window, recorder, u("Анна Каренина"));
    const DocumentPageWidgets& pw = window.pageWidgets();
    QCOMPARE(pw.pages->currentIndex(), 1);
    const QSize defaultSize = window.size();
    for (const QSize size : {defaultSize, QSize(1024, 700)}) {
      window.resize(size);
      for (const bool viewing : {true, false}) {
        pw.chEdit->setChecked(viewing);
        QApplication::processEvents();
        const QString where = QStringLiteral("%1x%2 viewing %3").arg(size.width()).arg(size.height()).arg(viewing);
        QVERIFY2(reachable(window, pw.chEdit), qPrintable(where));
        QVERIFY2(reachable(window, pw.eCurrent), qPrintable(where));
        QVERIFY2(pw.eCurrent->text().startsWith(u("Документ 1 из ")), qPrintable(where));
        for (QAction* action : {pw.aFirst, pw.aPrev, pw.aNext, pw.aLast, pw.aDocInfo, pw.aNewDoc, pw.aClearField,
                                pw.aAddGroup, pw.aDeleteGroup}) {
          QVERIFY2(reachable(window, buttonOf(window, action)), qPrintable(where + QLatin1Char(' ') + action->text()));
        }
        if (!viewing) {
          for (QAction* action : {pw.aSaveChanges, pw.aSaveNew}) {
            QVERIFY2(reachable(window, buttonOf(window, action)), qPrintable(where + QLatin1Char(' ') + action->text()));
          }
          QVERIFY2(reachable(window, toolButtonNamed(window, wbtexts::kDelete)), qPrintable(where));
        }
      }
    }
  }

  // The qualified names live in a hidden column of both grids; captions
  // get the width their font needs, and a caption past the limit wraps
  // onto a taller row.
  void gridsHideNamesAndFitCaptions() {
    Recorder recorder;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("goods"));
    window.show();
    QApplication::processEvents();
    for (QTableWidget* grid : {window.searchModel()->grid, window.editModel()->grid}) {
      const int names = grid->columnCount() - 1;
      QCOMPARE(grid->item(2, names)->text(), QStringLiteral("goods.name"));
      QVERIFY(grid->isColumnHidden(names));
      const QFontMetrics metrics(grid->font());
      // "Дата поступления" fits on one line.
      QVERIFY(grid->columnWidth(0) >= metrics.horizontalAdvance(u("Дата поступления")) + 8);
      // The long caption of the first field takes more than one line.
      QVERIFY(grid->columnWidth(0) < metrics.horizontalAdvance(window.editModel()->fields[0].alias));
      QVERIFY2(grid->rowHeight(2) >= 2 * metrics.lineSpacing() + 8, qPrintable(QString::number(grid->rowHeight(2))));
      QVERIFY(grid->rowHeight(5) < grid->rowHeight(2));
    }

    // More group instances mean more value columns: all of them shown, the
    // names' column still hidden.
    window.openTable(QStringLiteral("books"));
    QTableWidget* grid = window.editModel()->grid;
    for (int added = 0; added < 2; ++added) {
      grid->setCurrentCell(grid->rowCount() - 1, 1);
      window.pageWidgets().aAddGroup->trigger();
    }
    QCOMPARE(grid->columnCount(), 6);
    for (int c = 0; c <= 4; ++c) QVERIFY2(!grid->isColumnHidden(c) && grid->columnWidth(c) > 0, qPrintable(QString::number(c)));
    QVERIFY(grid->isColumnHidden(5));
  }

  // The list numbers its rows once (column "№"); sums use the cells'
  // decimal comma and their number of decimals.
  void listNumberingAndSums() {
    Recorder recorder;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("goods"));
    window.show();
    search(window, recorder, u("мыло"));
    window.pageWidgets().pages->setCurrentIndex(3);
    QTableWidget* table = window.pageWidgets().table;
    QCOMPARE(table->rowCount(), 5);
    QVERIFY(!table->verticalHeader()->isVisible());
    QCOMPARE(table->item(2, 0)->text(), QStringLiteral("1"));
    for (int c = 2; c <= 3; ++c) table->setItem(1, c, new QTableWidgetItem(u(wbtexts::kSumMark)));
    SumColumns(table);
    QCOMPARE(table->item(1, 2)->text(), QStringLiteral("3,85"));
    QCOMPARE(table->item(1, 3)->text(), QStringLiteral("12"));

    // A table of cells only: noise of binary fractions and the separator.
    struct Case {
      QStringList cells;
      QString sum;
    };
    const Case cases[] = {
        {{"0,1", "0,2"}, "0,3"},
        {{"1.1", "2.2", "3.3"}, "6.6"},
        {{"0,1", "0,2", "-0,3"}, "0,0"},
        {{"10", "x", "5\n2,50"}, "17,50"},
    };
    for (const Case& one : cases) {
      QTableWidget cells(2 + int(one.cells.size()), 2);
      cells.setItem(1, 1, new QTableWidgetItem(u(wbtexts::kSumMark)));
      for (int r = 0; r < one.cells.size(); ++r) cells.setItem(2 + r, 1, new QTableWidgetItem(one.cells[r]));
      SumColumns(&cells);
      QCOMPARE(cells.item(1, 1)->text(), one.sum);
    }
  }

  // Logging on again empties what the previous user saw; the same server
  // keeps one entry (with the new user) and one node "host (user)".
  void loggingOnAgainReplacesTheUser() {
    Recorder recorder;
    TdbView window;
    QVERIFY(logOn(window));
    QCOMPARE(window.serverTree()->topLevelItem(0)->text(0), QStringLiteral("127.0.0.1 (admin)"));
    window.openTable(QStringLiteral("goods"));
    search(window, recorder, u("мыло"));
    window.pageWidgets().pages->setCurrentIndex(3);
    QCOMPARE(window.pageWidgets().table->rowCount(), 5);

    QVERIFY(logOn(window, QStringLiteral("reader"), QStringLiteral("r1")));
    QVERIFY(!window.isOpen());
    QCOMPARE(window.pageWidgets().table->rowCount(), 2);
    QVERIFY(window.pageWidgets().eCurrent->text().isEmpty());
    QVERIFY(window.pageWidgets().lKolDoc->text().isEmpty());
    QCOMPARE(window.structureTree()->topLevelItemCount(), 0);
    QCOMPARE(window.servers().size(), 1);
    QCOMPARE(window.servers().current()->userName, QStringLiteral("reader"));
    QCOMPARE(window.serverTree()->topLevelItemCount(), 1);
    QCOMPARE(window.serverTree()->topLevelItem(0)->text(0), QStringLiteral("127.0.0.1 (reader)"));
    QVERIFY(!IsAdmin(*window.servers().current()));

    // A refused logon leaves the entry as it was; another address is
    // another server.
    QVERIFY(!logOn(window, QStringLiteral("reader"), QStringLiteral("wrong")));
    QCOMPARE(window.servers().size(), 1);
    QCOMPARE(window.servers().current()->password, QStringLiteral("r1"));
    QVERIFY(window.completeLogon(QStringLiteral("admin"), kAdminPassword, QStringLiteral("127.0.0.2"), false));
    QCOMPARE(window.servers().size(), 2);
    QCOMPARE(window.serverTree()->topLevelItemCount(), 2);
    QCOMPARE(window.serverTree()->topLevelItem(1)->text(0), QStringLiteral("127.0.0.2 (admin)"));
  }

  // Tables created elsewhere appear when the server's branch is expanded
  // again, and on F5.
  void serverBranchRefreshes() {
    Recorder recorder;
    TdbView window;
    QVERIFY(logOn(window));
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTreeWidgetItem* root = window.serverTree()->topLevelItem(0);
    const int before = root->childCount();
    QVERIFY(answer::ok(server_.send(QStringLiteral("create table later1 alias #2#L1# { field a alias #1#A# : text { }; };"))));
    root->setExpanded(false);
    root->setExpanded(true);
    root = window.serverTree()->topLevelItem(0);
    QCOMPARE(root->childCount(), before + 1);
    QVERIFY(answer::ok(server_.send(QStringLiteral("create table later2 alias #2#L2# { field a alias #1#A# : text { }; };"))));
    QTest::keyRelease(window.serverTree(), Qt::Key_F5);
    QCOMPARE(window.serverTree()->topLevelItemCount(), 1);
    QCOMPARE(window.serverTree()->topLevelItem(0)->childCount(), before + 2);
    QVERIFY(window.tableNames().contains(QStringLiteral("later2")));
  }

  // Opening another table, logging on again or closing the window with an
  // edited document first asks whether to save it.
  void unsavedEditsAreOfferedForSaving() {
    Recorder recorder;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("notes"));
    window.show();
    QTableWidget* grid = window.editModel()->grid;
    typeInto(grid, 2, QStringLiteral("first note"));
    recorder.answerYes = true;
    window.openTable(QStringLiteral("books"));
    QCOMPARE(recorder.questions.count(u(wbtexts::kSaveAsk)), 1);
    QVERIFY(recorder.messages.contains(u(wbtexts::kDataSaved)));
    QVERIFY(server_.send(QStringLiteral("select from notes where body.s=#5#first#;")).contains(QStringLiteral("OK\r\n1\r\n")));

    // Unchanged: no question.
    window.openTable(QStringLiteral("notes"));
    QCOMPARE(recorder.questions.count(u(wbtexts::kSaveAsk)), 1);

    recorder.answerYes = false;
    typeInto(window.editModel()->grid, 2, QStringLiteral("second note"));
    QTimer::singleShot(0, [] {
      if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    window.logonFlow(false);
    QCOMPARE(recorder.questions.count(u(wbtexts::kSaveAsk)), 2);

    // Closing with the editor still open saves what it holds.
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("notes"));
    typeInto(window.editModel()->grid, 2, QStringLiteral("third note"), false);
    recorder.answerYes = true;
    window.close();
    QCOMPARE(recorder.questions.count(u(wbtexts::kSaveAsk)), 3);
    QVERIFY(server_.send(QStringLiteral("select from notes where body.s=#5#third#;")).contains(QStringLiteral("OK\r\n1\r\n")));
  }

  // Commands that need a server or an open table are disabled without one.
  void commandsNeedTheirServerOrTable() {
    Recorder recorder;
    TdbView window;
    const char* serverCommands[] = {wbtexts::kMenuClearServers, wbtexts::kMenuUsers, wbtexts::kMenuStartup,
                                    wbtexts::kMenuCommit};
    auto check = [&](bool server, bool table) {
      for (const char* text : serverCommands) {
        const QList<QAction*> actions = actionsNamed(window, text);
        QVERIFY2(!actions.isEmpty(), text);
        for (QAction* action : actions) QVERIFY2(action->isEnabled() == server, text);
      }
      // The design wizard opens without a server too (it can save a script).
      QVERIFY(!actionsNamed(window, wbtexts::kCreateTable).isEmpty());
      for (QAction* action : actionsNamed(window, wbtexts::kCreateTable)) QVERIFY(action->isEnabled());
      for (QAction* action : actionsNamed(window, wbtexts::kDropTable)) QCOMPARE(action->isEnabled(), table);
      for (const char* text : {wbtexts::kExport, wbtexts::kImport}) {
        QVERIFY2(toolButtonNamed(window, text)->isEnabled() == table, text);
      }
    };
    check(false, false);
    QVERIFY(logOn(window));
    check(true, false);
    window.openTable(QStringLiteral("books"));
    check(true, true);
    window.clearServers();
    check(false, false);
  }

  // The password is never written to "settings.ini" (a stored one is
  // dropped), and the file is its owner's only.
  void settingsKeepNoPassword() {
    Recorder recorder;
    settingsfiles::settings()->setValue(QStringLiteral("logon/pas"), QStringLiteral("old secret"));
    TSettings dialog({QStringLiteral("books")}, {u("Книги библиотеки")});
    dialog.eUser->setText(QStringLiteral("u"));
    dialog.eServer->setText(QStringLiteral("10.0.0.7"));
    dialog.apply();
    auto ini = settingsfiles::settings();
    QCOMPARE(ini->value(QStringLiteral("logon/uid")).toString(), QStringLiteral("u"));
    QVERIFY(!ini->contains(QStringLiteral("logon/pas")));
    QCOMPARE(fileMode(ini->fileName()), 0600);

    TdbView window;
    QVERIFY(window.completeLogon(QStringLiteral("admin"), kAdminPassword, QStringLiteral("127.0.0.1"), true));
    ini = settingsfiles::settings();
    QCOMPARE(ini->value(QStringLiteral("logon/uid")).toString(), QStringLiteral("admin"));
    QVERIFY(!ini->contains(QStringLiteral("logon/pas")));
    QCOMPARE(fileMode(ini->fileName()), 0600);
  }

  // "Excel" asks where to save (in the folder of the last export) and
  // writes int64 and double cells as numbers, dates as dates.
  void xlsxExportAsksWhereAndKeepsTypes() {
    Recorder recorder;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("goods"));
    window.show();
    search(window, recorder, u("мыло"));
    window.pageWidgets().pages->setCurrentIndex(3);
    QAction* excel = actionsNamed(window, wbtexts::kExcel).value(0);
    QVERIFY(excel != nullptr);
    const QString folder = recorder.config.filePath(QStringLiteral("exports"));
    QVERIFY(QDir().mkpath(folder));
    QString shownFolder;
    auto chooseFile = [&](const QString& name) {
      QTimer::singleShot(0, [&shownFolder, folder, name] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        shownFolder = dialog->directory().absolutePath();
        dialog->selectFile(QDir(folder).filePath(name));
        static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept is protected
      });
    };
    chooseFile(QStringLiteral("goods"));
    excel->trigger();
    const QString file = QDir(folder).filePath(QStringLiteral("goods.xlsx"));
    QVERIFY2(QFile::exists(file), qPrintable(recorder.messages.join(QLatin1Char('|'))));
    const QString sheet = zipEntry(file, "xl/worksheets/sheet1.xml");
    // Row 2: № 1, name (a string), price 1.25, qty 3, date 01.02.2003 (37653).
    QVERIFY2(sheet.contains(QStringLiteral("<c r=\"A2\" s=\"")) && sheet.contains(QStringLiteral("<v>1</v>")),
             qPrintable(sheet));
    QVERIFY(sheet.contains(QStringLiteral("t=\"s\"")));
    QVERIFY2(sheet.contains(QStringLiteral("<v>1.25</v>")), qPrintable(sheet));
    QVERIFY(sheet.contains(QStringLiteral("<v>3</v>")));
    QVERIFY2(sheet.contains(QStringLiteral("<v>37653</v>")), qPrintable(sheet));
    QVERIFY(zipEntry(file, "xl/styles.xml").contains(QStringLiteral("dd.mm.yyyy")));

    // The next export starts in that folder.
    chooseFile(QStringLiteral("again.xlsx"));
    excel->trigger();
    QCOMPARE(shownFolder, QDir(folder).absolutePath());
    QVERIFY(QFile::exists(QDir(folder).filePath(QStringLiteral("again.xlsx"))));
  }

  // Cells a spreadsheet cannot hold exactly as numbers or dates stay text.
  void xlsxCellsOfEachType() {
    Recorder recorder;
    ListContents list;
    list.headers = QStringList{QStringLiteral("n"), QStringLiteral("d"), QStringLiteral("day"), QStringLiteral("at")};
    list.types = QStringList{QStringLiteral("int64"), QStringLiteral("double"), QStringLiteral("date"),
                             QStringLiteral("datetime")};
    list.rows = {QStringList{QStringLiteral("-42"), QStringLiteral("1,5"), QStringLiteral("29.02.2004"),
                             QStringLiteral("02.03.2004 10:20")},
                 QStringList{QStringLiteral("9007199254740993"), QStringLiteral("abc"), QStringLiteral("31.02.2021"),
                             QStringLiteral("01.01.1850 00:00:00")},
                 QStringList{QStringLiteral("1\n2"), QString(), QStringLiteral("01.01.2000x"), QStringLiteral("x")}};
    const QString file = recorder.config.filePath(QStringLiteral("types.xlsx"));
    QVERIFY(WriteXlsx(file, list));
    const QString sheet = zipEntry(file, "xl/worksheets/sheet1.xml");
    for (const char* number : {"<v>-42</v>", "<v>1.5</v>", "<v>38046</v>", "<v>38048.4305"}) {
      QVERIFY2(sheet.contains(QLatin1String(number)), number);
    }
    const QString strings = zipEntry(file, "xl/sharedStrings.xml");
    for (const char* text : {"9007199254740993", "abc", "31.02.2021", "01.01.1850 00:00:00", "01.01.2000x"}) {
      QVERIFY2(strings.contains(QLatin1String(text)), text);
    }
  }

  // Qt's own texts in Russian: message-box buttons, file dialogs and the
  // calendar's month names.
  void qtDialogsSpeakRussian() {
    const QLocale before;
    QVERIFY2(InstallQtLanguage(*QCoreApplication::instance()), "qtbase_ru.qm (package qt6-translations-l10n)");
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"), QMessageBox::Yes | QMessageBox::No);
    const QString yes = box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&'));
    const QString no = box.button(QMessageBox::No)->text().remove(QLatin1Char('&'));
    QFileDialog files(nullptr, QString(), QString());
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setAcceptMode(QFileDialog::AcceptSave);
    const QString save = files.labelText(QFileDialog::Accept).remove(QLatin1Char('&'));
    QCalendarWidget calendar;
    const QString january = calendar.locale().standaloneMonthName(1);
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
    QLocale::setDefault(before);
    QCOMPARE(yes, u("Да"));
    QCOMPARE(no, u("Нет"));
    QCOMPARE(save, u("Сохранить"));
    QCOMPARE(january, u("январь"));
  }

  // Under a Russian locale the texts sent to the server keep a decimal
  // point, and dates their fixed form.
  void russianLocaleKeepsWireFormats() {
    Recorder recorder;
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    tBazaLight model(server_.admin());
    QVERIFY(model.LoadStructure(QStringLiteral("goods")));
    model.fields[0].value = QStringLiteral("x");
    model.fields[1].value = QStringLiteral("1.5");
    model.fields[3].value = QStringLiteral("02.03.2004");
    std::string text;
    QVERIFY(BuildAddDocument(model, text));
    QLocale::setDefault(before);
    QVERIFY2(text.find("field price = #3#1.5#;") != std::string::npos, text.c_str());
    QVERIFY(text.find("field day = #10#02.03.2004#;") != std::string::npos);
  }
};

static RegisterTest<LayoutAndLanguageTest> registerLayoutAndLanguageTest;
#include "layout_and_language_test.moc"
