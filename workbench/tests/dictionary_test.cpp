// The dictionary search window and its document view against a real server:
// one row per field with its key count, keys paged 50 at a time and narrowed
// by typing, a key holding "OK" taken as a key, F9 showing the found
// documents in the view, editing and saving one there (an administrator
// also saves another user's document of a creator-only table), the list
// page, Esc without a notification area, and the list settings file read in
// both its forms.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QListWidget>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "model/answer_status.h"
#include "model/document_search.h"
#include "model/settings_files.h"
#include "model/system_table.h"
#include "test_registry.h"
#include "test_support.h"
#include "ui/document_pages.h"
#include "ui/list_settings.h"
#include "ui/tbaza.h"
#include "ui/tdbview.h"
#include "ui/tslovar.h"
#include "ui/tview.h"
#include "wb_texts.h"

namespace {

constexpr int kDocuments = 120;

// Document i: the words "w%03d" and "common", n = i, a note without index,
// the group's shelf "s%03d". Document 7 also holds the word "OKAY".
QString document(int i) {
  const QString words = QString::asprintf("w%03d common", i) + (i == 7 ? QStringLiteral(" OKAY") : QString());
  return QStringLiteral("add document { field word = ") + QuotedValue(words) + QStringLiteral("; field n = ") +
         QuotedValue(QString::number(i)) + QStringLiteral("; field note = #1#x#; group g { field shelf = ") +
         QuotedValue(QString::asprintf("s%03d", i)) + QStringLiteral("; }; } to table dict;");
}

QStringList listed(const QListWidget* list) {
  QStringList keys;
  for (int i = 0; i < list->count(); ++i) keys << list->item(i)->text();
  return keys;
}

// Types `text` into the value cell of `row`, key by key, as a user does.
void typeInto(Tslovar& window, int row, const QString& text) {
  QTableWidget* grid = window.grid();
  grid->setCurrentCell(row, 1);
  // An editor already open goes on with the text it holds.
  if (grid->indexWidget(grid->model()->index(row, 1)) == nullptr) grid->editItem(grid->item(row, 1));
  auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(row, 1)));
  QVERIFY(editor != nullptr);
  QTest::keyClicks(editor, text);
}

}  // namespace

class DictionaryTest : public QObject {
  Q_OBJECT
 private:
  ServerFixture server_;
  ServerList servers_;

 private slots:
  void initTestCase() {
    Recorder recorder;
    server_.start();
    QVERIFY(answer::ok(server_.send(u(
        "create table dict alias #7#Словарь# {"
        " field word alias #5#Слова# : text { index w #5#words#; };"
        " field n alias #5#Номер# : int64 { index v #5#whole#; };"
        " field note alias #10#Примечание# : text null { };"
        " group g alias #5#Места# { field shelf alias #5#Полка# : text null { index w #5#whole#; index s #5#words#; }; }; };"))));
    QStringList adds;
    for (int i = 0; i < kDocuments; ++i) adds << document(i);
    QVERIFY(!answer::failed(server_.send(adds.join(QStringLiteral("\r\n")))));
    settingsfiles::setProgramFolder(QStringLiteral(VORL_WORKBENCH_SOURCE));
    QVERIFY(CreateSystemTable(server_.admin()));
    QVERIFY(server_.setUsers(kAdminPassword, QStringLiteral("User: writer\r\nPassword: w1\r\nLevel: 2\r\n")));
    tServer* admin = servers_.append(connectedServer(server_.port(), "admin", kAdminPassword.toStdString()));
    QVERIFY(admin != nullptr && admin->connected());
    ProbeRights(*admin);
  }

  void cleanupTestCase() {
    servers_.clear();
    server_.stop();
  }

  // One row per field (the group's after the top-level ones) with the key
  // count of its search index; a field without an index lists nothing.
  void rowsAndKeyCounts() {
    Recorder recorder;
    Tslovar window(servers_, QStringLiteral("dict"));
    window.show();
    QCOMPARE(window.grid()->rowCount(), 4);
    const QStringList aliases{u("Слова"), u("Номер"), u("Примечание"), u("Полка")};
    const QStringList indexes{QStringLiteral("dict.word.w"), QStringLiteral("dict.n.v"), QString(),
                              QStringLiteral("dict.g.shelf.s")};
    const uint64_t counts[] = {0, kDocuments, 0, kDocuments};  // counts[0] read below
    for (int r = 0; r < 4; ++r) {
      QCOMPARE(window.grid()->item(r, 0)->text(), aliases[r]);
      QCOMPARE(window.indexName(r), indexes[r]);
      if (r > 0) QCOMPARE(window.keyCount(r), counts[r]);
    }
    QCOMPARE(window.keyCount(0), uint64_t(server_.send(QStringLiteral("get index dict.word.w length;")).mid(4).trimmed().toULongLong()));
    QCOMPARE(window.grid()->currentRow(), 0);
    QCOMPARE(window.grid()->currentColumn(), 1);
    // The value column takes the width the alias column leaves.
    QCOMPARE(window.grid()->columnWidth(0) + window.grid()->columnWidth(1), window.grid()->viewport()->width());

    window.grid()->setCurrentCell(2, 1);
    QCOMPARE(window.windowTitle(), u("Список значений поля (0)"));
    QCOMPARE(window.keyList()->count(), 0);
    QVERIFY(!window.changeIndexAction()->isEnabled());
    // "Сменить индекс..." only for a field with more than one index.
    window.grid()->setCurrentCell(3, 1);
    QVERIFY(window.changeIndexAction()->isEnabled());
    window.changeIndex();
    QCOMPARE(window.indexName(3), QStringLiteral("dict.g.shelf.w"));
    QCOMPARE(window.keyCount(3), uint64_t(kDocuments));
    QCOMPARE(window.keyList()->item(0)->text(), QStringLiteral("S000"));
    window.changeIndex();
    QCOMPARE(window.indexName(3), QStringLiteral("dict.g.shelf.s"));
    QVERIFY(recorder.messages.isEmpty());
  }

  // 120 keys: 50 on opening, then pages of 50 from the last key shown as
  // the list is scrolled to its end, each key once, and nothing further.
  void keysArePagedFiftyAtATime() {
    Recorder recorder;
    Tslovar window(servers_, QStringLiteral("dict"));
    window.show();
    window.grid()->setCurrentCell(1, 1);
    QCOMPARE(window.windowTitle(), u("Список значений поля (120)"));
    QCOMPARE(window.keyList()->count(), 50);
    QScrollBar* bar = window.keyList()->verticalScrollBar();
    auto toBottom = [bar] {
      QApplication::processEvents();  // the list lays out its new entries
      bar->setValue(0);
      bar->setValue(bar->maximum());
    };
    toBottom();
    QCOMPARE(window.keyList()->count(), 99);
    toBottom();
    QCOMPARE(window.keyList()->count(), kDocuments);
    toBottom();
    QCOMPARE(window.keyList()->count(), kDocuments);
    QStringList expected;
    for (int i = 0; i < kDocuments; ++i) expected << QString::number(i);
    QCOMPARE(listed(window.keyList()), expected);
    QVERIFY(recorder.messages.isEmpty());
  }

  // Typing narrows the list from the typed text on, after every key; a key
  // holding "OK" is a key like any other, not a failed answer.
  void typingNarrowsTheKeys() {
    Recorder recorder;
    Tslovar window(servers_, QStringLiteral("dict"));
    window.show();
    typeInto(window, 0, QStringLiteral("w1"));
    QCOMPARE(listed(window.keyList()).first(), QStringLiteral("W100"));
    typeInto(window, 0, QStringLiteral("1"));
    QCOMPARE(listed(window.keyList()).first(), QStringLiteral("W110"));
    QCOMPARE(window.keyList()->count(), 10);  // W110 to W119
    window.clearValues();
    QCOMPARE(listed(window.keyList()).first(), QStringLiteral("COMMON"));
    // The words after "OK" hold it beyond their second character.
    typeInto(window, 0, QStringLiteral("OK"));
    QCOMPARE(listed(window.keyList()).first(), QStringLiteral("OKAY"));
    QVERIFY2(recorder.messages.isEmpty(), qPrintable(recorder.messages.join(QLatin1Char('|'))));

    // A click on a key puts it into the cell; Enter lists from it.
    window.keyList()->setCurrentRow(1);
    QTest::keyClick(window.keyList(), Qt::Key_Return);
    QCOMPARE(window.grid()->item(0, 1)->text(), listed(window.keyList()).first());
  }

  // F9 finds the documents by a word typed in one field and shows them in
  // the document view, which edits and saves one.
  void searchShowsAndSavesInTheView() {
    Recorder recorder;
    recorder.answerYes = true;
    Tslovar window(servers_, QStringLiteral("dict"));
    window.show();
    typeInto(window, 0, QStringLiteral("w005"));
    QTest::keyClick(window.grid(), Qt::Key_F9);
    auto* view = window.findChild<TView*>();
    QVERIFY2(view != nullptr, qPrintable(recorder.messages.join(QLatin1Char('|'))));
    QVERIFY(view->isVisible());
    QCOMPARE(view->windowTitle(), u("Просмотр данных"));
    tBaza* model = view->editModel();
    QCOMPARE(model->found.size(), size_t(1));
    const DocumentPageWidgets& pw = view->pageWidgets();
    QCOMPARE(pw.eCurrent->text(), u("Документ 1 из 1"));
    QCOMPARE(pw.pages->currentIndex(), 1);
    QCOMPARE(pw.pages->tabText(1), u("Просмотр/Редактирование"));
    QVERIFY(pw.chEdit->isChecked());
    QCOMPARE(model->fields[1].value, QStringLiteral("5"));
    // The view keeps the dictionary's choice of index.
    QCOMPARE(model->fields[0].searchIndex, window.model().fields[0].searchIndex);

    pw.chEdit->setChecked(false);
    QVERIFY(pw.aSaveChanges->isVisible());
    model->grid->item(2 + 2, 1)->setText(QStringLiteral("edited"));
    pw.aSaveChanges->trigger();
    QVERIFY(recorder.messages.contains(u("Ваши изменения сохранены!")));
    const QString stored = server_.send(QStringLiteral("get document ") + QString::number(model->found[0]) +
                                        QStringLiteral(" from table dict;"));
    QVERIFY2(stored.contains(QStringLiteral("#6#edited#")), qPrintable(stored));

    // The list page: fetched on entering, no sums row.
    pw.pages->setCurrentIndex(3);
    QCOMPARE(pw.table->rowCount(), 3);
    QCOMPARE(pw.table->item(2, 0)->text(), QStringLiteral("1"));
    QVERIFY(pw.table->item(1, 0) == nullptr || pw.table->item(1, 0)->text().isEmpty());
    view->close();

    // Nothing found: no view.
    recorder.messages.clear();
    window.clearValues();
    typeInto(window, 1, QStringLiteral("99999"));
    QVERIFY(window.search() == nullptr);
  }

  // An administrator saves another user's document of a creator-only
  // table in the view, as in the main window; the creator rule still holds
  // for other users.
  void administratorSavesOthersDocuments() {
    Recorder recorder;
    recorder.answerYes = true;
    QVERIFY(!answer::failed(server_.send(u("add document { field username = null; field tablename = #4#dict#;"
                                               " field editmode = #17#только создателем#; } to table _systemtv;"))));
    ServerList writers;
    writers.append(connectedServer(server_.port(), "writer", "w1"));
    ProbeRights(*writers.current());
    for (ServerList* servers : {&servers_, &writers}) {
      Tslovar window(*servers, QStringLiteral("dict"));
      typeInto(window, 0, QStringLiteral("w006"));
      TView* view = window.search();
      QVERIFY(view != nullptr);
      QVERIFY(view->editModel()->creatorOnly);
      view->pageWidgets().chEdit->setChecked(false);
      const bool admin = servers == &servers_;
      QCOMPARE(view->documentPages()->saveChanges(), admin);
      if (!admin) QCOMPARE(recorder.messages.last(), u(wbtexts::kNotCreator));
    }
  }

  // Without a notification area Esc minimises the window as usual.
  void escapeMinimisesWithoutATray() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) QSKIP("a notification area is present");
    Recorder recorder;
    Tslovar window(servers_, QStringLiteral("dict"));
    window.show();
    QTest::keyClick(window.grid(), Qt::Key_Escape);
    QVERIFY(window.isMinimized());
    QVERIFY(window.isVisible());
  }

  // The list settings file: three lines per column as every window writes
  // it, and two lines per column (header, width) read as well.
  void listSettingsReadInBothForms_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("summed");
    QTest::newRow("three lines") << QStringLiteral("B\r\n40\r\n1\r\nA\r\n70\r\n0\r\nC\r\n0\r\n0\r\n") << true;
    QTest::newRow("two lines") << QStringLiteral("B\r\n40\r\nA\r\n70\r\nC\r\n0\r\n") << false;
  }
  void listSettingsReadInBothForms() {
    QFETCH(QString, text);
    QFETCH(bool, summed);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t-t"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
    out.close();
    QTableWidget table(2, 4);
    table.setHorizontalHeaderLabels({QStringLiteral("N"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    LoadListSettings(&table, file);
    QCOMPARE(table.horizontalHeaderItem(1)->text(), QStringLiteral("B"));
    QCOMPARE(table.horizontalHeaderItem(2)->text(), QStringLiteral("A"));
    QCOMPARE(table.columnWidth(1), 40);
    QCOMPARE(table.columnWidth(2), 70);
    QCOMPARE(table.columnWidth(3), 0);
    QCOMPARE(table.item(1, 1) != nullptr && !table.item(1, 1)->text().isEmpty(), summed);
    QVERIFY(table.item(1, 2) == nullptr || table.item(1, 2)->text().isEmpty());
  }

  // The "book" view: the main window hides and the dictionary opens on its
  // table; "Обычный режим" brings the main window back and closing the
  // dictionary then leaves it open; closing the dictionary while the main
  // window is hidden closes that too.
  void bookViewSwitchesWindows() {
    Recorder recorder;
    settingsfiles::settings()->setValue(QStringLiteral("view/vid"), QStringLiteral("book"));
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("dict"));
    window.show();
    QVERIFY(window.applyViewSetting());
    Tslovar* dictionary = window.dictionary();
    QVERIFY(dictionary != nullptr);
    QVERIFY(dictionary->isVisible());
    QCOMPARE(dictionary->model().tableName, QStringLiteral("dict"));
    QVERIFY(window.isHidden() && !window.isEnabled());
    QVERIFY(window.dictModeAction()->isChecked());
    dictionary->normalModeAction()->trigger();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window.dictionary() == nullptr);
    QVERIFY(window.isVisible() && window.isEnabled());
    QVERIFY(!window.dictModeAction()->isChecked());

    window.enterDictionary();
    QVERIFY(window.dictionary() != nullptr);
    window.dictionary()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window.dictionary() == nullptr);
    QVERIFY(!window.isVisible());
    settingsfiles::settings()->setValue(QStringLiteral("view/vid"), QStringLiteral("normal"));
  }

  // Closing the dictionary closes its document views first, each offering
  // to save what was edited in it.
  void closingOffersTheViewsEdits() {
    Recorder recorder;
    recorder.answerYes = true;
    Tslovar window(servers_, QStringLiteral("dict"));
    window.show();
    typeInto(window, 0, QStringLiteral("w008"));
    QPointer<TView> view = window.search();
    QVERIFY(view != nullptr);
    view->pageWidgets().chEdit->setChecked(false);
    view->editModel()->grid->item(2 + 2, 1)->setText(QStringLiteral("closing"));
    view->documentPages()->DocModified = true;
    const uint32_t old = view->editModel()->found[0];
    recorder.questions.clear();
    QVERIFY(window.close());
    QCOMPARE(recorder.questions, QStringList{u(wbtexts::kSaveAsk)});
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(view.isNull());
    // Saved as the document's new version.
    QVERIFY(server_.send(QStringLiteral("get document ") + QString::number(old) + QStringLiteral(" from table dict meta;"))
                .contains(QStringLiteral("replacedby")));
  }
};

static RegisterTest<DictionaryTest> registerDictionaryTest;
#include "dictionary_test.moc"
