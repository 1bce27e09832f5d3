// The main window in daily use against a real server, driven through its
// widgets as a user drives them: function keys pressed while a cell editor
// is open, date and time editors opened and left, the text window, the
// group window, search values that do not fit their field's type, refused
// deletions and drops, and a server that stops and comes back.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "model/answer_status.h"
#include "model/user_messages.h"
#include "sample_tables.h"
#include "test_registry.h"
#include "test_support.h"
#include "ui/document_pages.h"
#include "ui/edit_grid.h"
#include "ui/tdbview.h"
#include "ui/ttextview.h"

namespace {

// Typed fields with whole indexes, a words-prefix text and a group, for
// the search values and the date and time editors.
const char* kTyped =
    "create table typed alias #4#Типы# {"
    " field name alias #3#Имя# : text null { index w #5#whole#; };"
    " field num alias #5#Число# : int64 null { index v #5#whole#; };"
    " field real alias #4#Доля# : double null { index v #5#whole#; };"
    " field day alias #4#День# : date null { index v #5#whole#; };"
    " field at alias #5#Время# : time null { index v #5#whole#; };"
    " field stamp alias #6#Момент# : datetime null { index v #5#whole#; };"
    " field kw alias #5#Слова# : text null { index p #12#words-prefix#; };"
    " group g alias #6#Группа# { field due alias #4#Срок# : date null { index v #5#whole#; }; }; };";

void showActive(TdbView& window) {
  window.resize(1100, 720);
  window.show();
  QApplication::setActiveWindow(&window);
  QVERIFY(QTest::qWaitForWindowActive(&window));
}

// The row of the field whose caption is `alias`.
int rowOf(const tBaza& model, const QString& alias) {
  for (int r = 2; r < model.grid->rowCount(); ++r) {
    const QTableWidgetItem* item = model.grid->item(r, 0);
    if (item != nullptr && item->text().contains(QLatin1Char('>') + alias + QLatin1Char('<'))) return r;
  }
  return -1;
}

QPoint cellCentre(QTableWidget* grid, int row, int column) {
  return grid->visualRect(grid->model()->index(row, column)).center();
}

// Double-clicks a value cell, which opens its editor; gives the editor.
QWidget* openEditor(QTableWidget* grid, int row, int column = 1) {
  grid->scrollToItem(grid->item(row, column));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, row, column));
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, row, column));
  return grid->indexWidget(grid->model()->index(row, column));
}

// Leaves an open editor the way a user does: by clicking another cell.
void clickCell(QTableWidget* grid, int row, int column = 1) {
  grid->scrollToItem(grid->item(row, column));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, row, column));
}

// An open cell editor is a visible child of the grid's viewport (a closed
// one is hidden at once and deleted later).
bool editing(const QTableWidget* grid) {
  for (const QWidget* child : grid->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isVisible()) return true;
  }
  return false;
}

QString cellText(const QTableWidget* grid, int row, int column = 1) {
  const QTableWidgetItem* item = grid->item(row, column);
  return item ? item->text() : QString();
}

// The status bar's texts, joined.
QString statusText(TdbView& window) {
  QStringList texts;
  for (const QLabel* label : window.statusBar()->findChildren<QLabel*>()) texts << label->text();
  return texts.join(QLatin1Char('|'));
}

QAction* actionNamed(QWidget& window, const char* utf8) {
  for (QAction* action : window.findChildren<QAction*>()) {
    if (action->text() == u(utf8)) return action;
  }
  return nullptr;
}

}  // namespace

class DailyUseTest : public QObject {
  Q_OBJECT
 private:
  ServerFixture server_;

 private slots:
  void initTestCase() {
    Recorder recorder;
    server_.start();
    QVERIFY(answer::ok(server_.send(sample::booksDefinition())));
    QVERIFY(answer::ok(server_.send(u(kTyped))));
    QVERIFY(!answer::failed(server_.send(sample::booksDocuments())));
    QVERIFY(!answer::failed(server_.send(
        u("add document { field title = #7#Kolobok#; field f1 = null; field f10 = #4#1873#; field note = null; }"
          " to table books;"))));
    QVERIFY(server_.setUsers(kAdminPassword, QStringLiteral("User: writer\r\nPassword: w1\r\nLevel: 2\r\n")));
  }

  void cleanupTestCase() { server_.stop(); }

  // F9 with the search value still in its editor searches for that value;
  // F2 and F4 save the value being typed.
  void functionKeysUseTheValueBeingTyped() {
    Recorder recorder;
    recorder.answerYes = true;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("books"));
    showActive(window);
    tBaza& select = *window.searchModel();
    QVERIFY(openEditor(select.grid, rowOf(select, u("Название"))) != nullptr);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Kolobok"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
    QVERIFY2(recorder.messages.isEmpty(), qPrintable(recorder.messages.join(QLatin1Char('|'))));
    QCOMPARE(window.editModel()->found.size(), size_t(1));
    QCOMPARE(window.pageWidgets().pages->currentIndex(), 1);
    QVERIFY(!editing(select.grid));

    // F4 on the found document, its year still in the editor.
    tBaza& edit = *window.editModel();
    window.pageWidgets().chEdit->setChecked(false);
    QWidget* year = openEditor(edit.grid, rowOf(edit, u("Год издания")));
    QVERIFY(year != nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1874"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
    QVERIFY2(recorder.messages.contains(u("Ваши изменения сохранены!")), qPrintable(recorder.messages.join(QLatin1Char('|'))));
    const QString current = server_.send(QStringLiteral("get document ") + QString::number(edit.found[0]) +
                                         QStringLiteral(" from table books;"));
    QVERIFY2(current.contains(QStringLiteral("#4#1874#")), qPrintable(current));

    // F2 on a new document, its title still in the editor.
    window.pageWidgets().aNewDoc->trigger();
    QVERIFY(openEditor(edit.grid, rowOf(edit, u("Название"))) != nullptr);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Repka"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QVERIFY2(recorder.messages.contains(u("Данные сохранены")), qPrintable(recorder.messages.join(QLatin1Char('|'))));
    QVERIFY(server_.send(QStringLiteral("select from books where title.t=#5#Repka#;")).startsWith(QStringLiteral("OK\r\n1\r\n")));
  }

  // F2 and F4 pressed on a selected cell save at once: the key press does
  // not open the cell's editor behind their message boxes.
  void functionKeysLeaveNoEditorBehindTheirMessages() {
    Recorder recorder;
    recorder.answerYes = true;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("books"));
    showActive(window);
    window.pageWidgets().pages->setCurrentIndex(1);
    tBaza& edit = *window.editModel();
    QList<bool> editorOpen;  // at each message
    messages::setHandlers(
        [&](const QString& text) {
          recorder.messages << text;
          editorOpen << editing(edit.grid);
        },
        [&recorder](const QString& text) {
          recorder.questions << text;
          return true;
        });
    const int title = rowOf(edit, u("Название"));
    edit.grid->item(title, 1)->setText(QStringLiteral("Teremok"));
    clickCell(edit.grid, title);
    QTest::keyClick(edit.grid->viewport(), Qt::Key_F2);
    QCOMPARE(recorder.messages, QStringList{u("Данные сохранены")});
    QCOMPARE(editorOpen, QList<bool>{false});
    QVERIFY(!editing(edit.grid));

    window.searchModel()->grid->item(rowOf(*window.searchModel(), u("Название")), 1)->setText(QStringLiteral("Teremok"));
    window.pageWidgets().aSearch->trigger();
    QCOMPARE(edit.found.size(), size_t(1));
    window.pageWidgets().chEdit->setChecked(false);
    clickCell(edit.grid, title);
    QTest::keyClick(edit.grid->viewport(), Qt::Key_F4);
    QCOMPARE(recorder.messages.last(), u("Ваши изменения сохранены!"));
    QCOMPARE(editorOpen, (QList<bool>{false, false}));
    QVERIFY(!editing(edit.grid));
  }

  // A date or time editor opened on an empty cell shows today or 00:00:00;
  // left (or confirmed) unchanged it writes nothing, changed it writes.
  void dateAndTimeEditorsWriteOnlyWhatChanged() {
    Recorder recorder;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("typed"));
    showActive(window);
    window.pageWidgets().pages->setCurrentIndex(1);
    tBaza& edit = *window.editModel();
    const int name = rowOf(edit, u("Имя"));
    for (const char* alias : {"День", "Время", "Срок"}) {
      const int row = rowOf(edit, u(alias));
      QVERIFY2(openEditor(edit.grid, row) != nullptr, alias);
      clickCell(edit.grid, name);
      QVERIFY(!editing(edit.grid));
      QVERIFY2(cellText(edit.grid, row).isEmpty(), alias);

      QVERIFY(openEditor(edit.grid, row) != nullptr);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      QTRY_VERIFY(!editing(edit.grid));  // Return closes the editor at the next turn of the loop
      QVERIFY2(cellText(edit.grid, row).isEmpty(), alias);

      QVERIFY(openEditor(edit.grid, row) != nullptr);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
      clickCell(edit.grid, name);
      QVERIFY2(!cellText(edit.grid, row).isEmpty(), alias);
    }
    // What is saved carries only the changed values.
    window.documentPages()->saveNew();
    QVERIFY(!recorder.messages.isEmpty());
  }

  // OK in the text window grows the row with the new text at once, and the
  // text keeps its line breaks.
  void textWindowResizesTheRowAtOnce() {
    Recorder recorder;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("books"));
    showActive(window);
    window.pageWidgets().pages->setCurrentIndex(1);
    tBaza& edit = *window.editModel();
    const int note = rowOf(edit, u("Примечание"));
    const int before = edit.grid->rowHeight(note);
    QWidget* editor = openEditor(edit.grid, note);
    QVERIFY(editor != nullptr);
    auto* button = editor->findChild<QToolButton*>();
    QVERIFY(button != nullptr);
    QStringList lines;
    for (int i = 1; i <= 12; ++i) lines << QStringLiteral("line %1").arg(i);
    QTimer::singleShot(0, [&lines] {
      auto* view = qobject_cast<TtextView*>(QApplication::activeModalWidget());
      QVERIFY(view != nullptr);
      view->memo->setPlainText(lines.join(QLatin1Char('\n')));
      view->accept();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY2(edit.grid->rowHeight(note) >= 10 * before, qPrintable(QString::number(edit.grid->rowHeight(note))));

    clickCell(edit.grid, rowOf(edit, u("Название")));
    QVERIFY(!editing(edit.grid));
    QVERIFY(edit.grid->rowHeight(note) >= 10 * before);
    CollectValues(edit);
    QCOMPARE(edit.fields[size_t(note - 2)].value, lines.join(QStringLiteral("\r\n")));

    // In a group the tallest instance sets the row: here the second one.
    const int shelf = rowOf(edit, u("Полка"));
    edit.grid->setCurrentCell(shelf, 1);
    window.pageWidgets().aAddGroup->trigger();
    editor = openEditor(edit.grid, shelf, 2);
    QVERIFY(editor != nullptr);
    QTimer::singleShot(0, [&lines] {
      auto* view = qobject_cast<TtextView*>(QApplication::activeModalWidget());
      QVERIFY(view != nullptr);
      view->memo->setPlainText(lines.join(QLatin1Char('\n')));
      view->accept();
    });
    QTest::mouseClick(editor->findChild<QToolButton*>(), Qt::LeftButton);
    QVERIFY2(edit.grid->rowHeight(shelf) >= 10 * before, qPrintable(QString::number(edit.grid->rowHeight(shelf))));
  }

  // Unticking a group in the group window hides its rows in both grids at
  // once; ticking it shows them again.
  void untickedGroupHidesItsRows() {
    Recorder recorder;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("books"));
    showActive(window);
    window.setGroupWindow(true);
    for (tBaza* model : {window.searchModel(), window.editModel()}) {
      const int shelf = rowOf(*model, u("Полка"));
      QVERIFY(model->grid->rowHeight(shelf) > 0);
      model->groupList->item(0)->setCheckState(Qt::Unchecked);
      QCOMPARE(model->grid->rowHeight(shelf), 0);
      QCOMPARE(model->grid->rowHeight(shelf - 1), 0);  // the group's own line
      QVERIFY(model->grid->rowHeight(rowOf(*model, u("Название"))) > 0);
      model->groupList->item(0)->setCheckState(Qt::Checked);
      QVERIFY(model->grid->rowHeight(shelf) > 0);
    }
  }

  void badSearchValuesNameTheField_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("why");
    QTest::newRow("letters in int64") << u("Число") << "abc" << u("неверный формат числа");
    QTest::newRow("int64 too large") << u("Число") << "99999999999999999999" << u("слишком большой модуль числа");
    QTest::newRow("int64 range bound") << u("Число") << "10-5.5" << u("\"5.5\"");
    QTest::newRow("int64 prefix") << u("Число") << "19*" << u("(*)");
    QTest::newRow("double with a comma") << u("Доля") << "3,5" << u("неверный формат числа");
    QTest::newRow("short date") << u("День") << "1.1.2000" << u("неверный формат даты");
    QTest::newRow("date range bound") << u("День") << "01.01.2000-2.2.2000" << u("\"2.2.2000\"");
    QTest::newRow("time without colon") << u("Время") << "1230" << u("неверный формат времени");
    QTest::newRow("datetime without quotes") << u("Момент") << "01.01.2000 12:30" << u("неверный формат даты-времени");
    QTest::newRow("date in a group") << u("Срок") << "31/12/2000" << u("неверный формат даты");
  }

  // Checked before anything is sent: one message naming the field's
  // caption, the value and the reason.
  void badSearchValuesNameTheField() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, why);
    Recorder recorder;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("typed"));
    Recorder requests;  // the status panes: a request would show here
    tBaza& select = *window.searchModel();
    select.grid->item(rowOf(select, field), 1)->setText(value);
    window.pageWidgets().aSearch->trigger();
    QCOMPARE(requests.messages.size(), 1);
    const QString shown = requests.messages[0];
    QVERIFY2(shown.contains(u("Поле \"") + field + QLatin1Char('"')), qPrintable(shown));
    QVERIFY2(shown.contains(why), qPrintable(shown));
    QVERIFY2(!shown.contains(u("Некорректный запрос")), qPrintable(shown));
    QVERIFY(requests.tekst.isEmpty());
  }

  // Values that fit are sent; what the server still refuses is said in its
  // own words, with the captions.
  void fittingValuesAreSentAndRefusalsExplained() {
    Recorder recorder;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("typed"));
    Recorder requests;
    tBaza& select = *window.searchModel();
    select.grid->item(rowOf(select, u("Число")), 1)->setText(QStringLiteral("0|1869"));
    select.grid->item(rowOf(select, u("Момент")), 1)->setText(QStringLiteral("'01.01.2000 12:30'"));
    window.pageWidgets().aSearch->trigger();
    QCOMPARE(requests.messages, QStringList{u("Нет таких документов!")});
    select.grid->item(rowOf(select, u("Число")), 1)->setText(QString());
    select.grid->item(rowOf(select, u("Момент")), 1)->setText(QString());
    select.grid->item(rowOf(select, u("Слова")), 1)->setText(QStringLiteral("<abc"));
    window.pageWidgets().aSearch->trigger();
    QCOMPARE(requests.messages.size(), 2);
    QVERIFY2(requests.messages[1].startsWith(u("Некорректный запрос\r\n")), qPrintable(requests.messages[1]));
    QVERIFY2(requests.messages[1].contains(u("применима только к индексам whole")), qPrintable(requests.messages[1]));
  }

  // A deletion is stored as a version with every field null; a table with
  // a field that may not be null refuses it, and the message says so and
  // what the user can do.
  void refusedDeletionExplainsTheNullRule() {
    Recorder recorder;
    recorder.answerYes = true;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("books"));
    window.searchModel()->grid->item(rowOf(*window.searchModel(), u("Название")), 1)->setText(QStringLiteral("Kolobok"));
    window.pageWidgets().aSearch->trigger();
    QCOMPARE(window.editModel()->found.size(), size_t(1));
    window.pageWidgets().chEdit->setChecked(false);
    window.pageWidgets().aDeleteCurrent->trigger();
    QCOMPARE(recorder.messages.size(), 1);
    const QString shown = recorder.messages[0];
    QVERIFY2(shown.startsWith(u("Невозможно удалить документ. ")), qPrintable(shown));
    QVERIFY2(shown.contains(u("поле \"Название\" в этой таблице не может быть пустым")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("(F4)")), qPrintable(shown));
    QCOMPARE(window.editModel()->found.size(), size_t(1));
  }

  // A user who may not drop tables sees the server's reason; the table
  // stays open and the tree keeps both servers' branches.
  void refusedDropKeepsTheTableAndTheTree() {
    ServerFixture other;
    {
      Recorder setup;
      other.start();
      QVERIFY(answer::ok(other.send(sample::booksDefinition())));
      QVERIFY(other.setUsers(kAdminPassword));
    }
    Recorder recorder;
    recorder.answerYes = true;
    TdbView window;
    QVERIFY(logOn(window));  // the other server
    useServerPort(server_.port());
    QVERIFY(logOn(window, QStringLiteral("writer"), QStringLiteral("w1")));
    window.openTable(QStringLiteral("books"));
    QAction* drop = actionNamed(window, "Удалить БД  ");
    QVERIFY(drop != nullptr);
    drop->trigger();
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY2(recorder.messages[0].contains(u("недостаточно прав")), qPrintable(recorder.messages[0]));
    QVERIFY(window.isOpen());
    QCOMPARE(window.editModel()->tableName, QStringLiteral("books"));
    QCOMPARE(window.serverTree()->topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i) QVERIFY(window.serverTree()->topLevelItem(i)->childCount() >= 1);
    QVERIFY(answer::ok(server_.send(QStringLiteral("get table books length;"))));
  }

  // A server that stops: each request tells it once ("Сервер недоступен: "
  // and the address, also in the status bar), nothing else follows, the
  // page stays as it was; once it is back the next request just works.
  void stoppedServerIsOneMessageAndComesBack() {
    ServerFixture gone;
    {
      Recorder setup;
      gone.start();
      QVERIFY(answer::ok(gone.send(sample::booksDefinition())));
      QVERIFY(!answer::failed(gone.send(sample::booksDocuments())));
      QVERIFY(gone.setUsers(kAdminPassword));
    }
    Recorder recorder;
    recorder.answerYes = true;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("books"));
    tBaza& select = *window.searchModel();
    select.grid->item(rowOf(select, u("Автор")), 1)->setText(u("Толстой"));
    window.pageWidgets().aSearch->trigger();
    QCOMPARE(window.editModel()->found.size(), size_t(2));
    const QString first = cellText(window.editModel()->grid, 2);
    gone.process().stop();

    // Walking on: one message, the page still shows the first document.
    const QString unavailable = u("Сервер недоступен: 127.0.0.1:") + QString::number(gone.port());
    window.pageWidgets().aNext->trigger();
    QCOMPARE(recorder.messages, QStringList{unavailable});
    QVERIFY2(statusText(window).contains(unavailable), qPrintable(statusText(window)));
    QCOMPARE(window.editModel()->position, 0);
    QCOMPARE(window.pageWidgets().eCurrent->text(), u("Документ 1 из 2"));
    QCOMPARE(cellText(window.editModel()->grid, 2), first);

    // Searching again: one message, the search page stays.
    recorder.messages.clear();
    window.pageWidgets().pages->setCurrentIndex(0);
    select.grid->item(rowOf(select, u("Автор")), 1)->setText(QString());
    select.grid->item(rowOf(select, u("Год издания")), 1)->setText(QStringLiteral("1869"));
    window.pageWidgets().aSearch->trigger();
    QCOMPARE(recorder.messages, QStringList{unavailable});
    QCOMPARE(window.pageWidgets().pages->currentIndex(), 0);
    QCOMPARE(cellText(select.grid, rowOf(select, u("Год издания"))), QStringLiteral("1869"));

    // Saving: one message, nothing after it.
    recorder.messages.clear();
    window.pageWidgets().chEdit->setChecked(false);
    window.editModel()->grid->item(2, 1)->setText(QStringLiteral("Lost"));
    window.documentPages()->saveNew();
    QCOMPARE(recorder.messages, QStringList{unavailable});

    // Opening the table from the server tree: one message, the table stays.
    recorder.messages.clear();
    emit window.serverTree()->itemDoubleClicked(window.serverTree()->topLevelItem(0)->child(0), 0);
    QCOMPARE(recorder.messages, QStringList{unavailable});
    QVERIFY(window.isOpen());

    // Back at the same address (the harness gives it a new port).
    gone.process().start();
    for (tServer* server : {window.servers().current(), &window.searchModel()->server(), &window.editModel()->server()}) {
      server->port = gone.port();
    }
    recorder.messages.clear();
    window.pageWidgets().aSearch->trigger();
    QVERIFY2(recorder.messages.isEmpty(), qPrintable(recorder.messages.join(QLatin1Char('|'))));
    QCOMPARE(window.editModel()->found.size(), size_t(1));
    QCOMPARE(window.pageWidgets().pages->currentIndex(), 1);
  }
};

static RegisterTest<DailyUseTest> registerDailyUseTest;
#include "daily_use_test.moc"
