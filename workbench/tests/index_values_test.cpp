// The index value list window against a real server: 250 keys of a text,
// an int64 and a double index paged through to the end in both version
// modes; a chosen value put into the search form (a double found by its
// exact value) and into the editing grid; the document tree's double click;
// the export; the messages, a lost server among them. Also the double
// keys' display and values.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "base/typed_values.h"
#include "model/answer_status.h"
#include "model/document_search.h"
#include "model/index_values.h"
#include "model/wire_text.h"
#include "test_registry.h"
#include "test_support.h"
#include "ui/document_pages.h"
#include "ui/edit_grid.h"
#include "ui/structure_trees.h"
#include "ui/tbaza.h"
#include "ui/tdbview.h"
#include "ui/tindexs.h"
#include "wb_texts.h"

namespace {

constexpr int kDocuments = 250;
constexpr int kReplaced = 5;  // the last five documents get new values

// Document i: t "k%03d", n 7i-500, d one of three chosen numbers for 0-2,
// else 3i-300+0.25. Replacements: t "z%03d", n 100000+i, d 90000.5+i.
QString document(int i, bool replacement) {
  QString d;
  if (replacement) {
    d = QString::number(90000 + i) + QStringLiteral(".5");
  } else if (i < 3) {
    d = QString::fromLatin1(i == 0 ? "1234.567" : i == 1 ? "123.0" : "-2.5");
  } else {
    d = QString::number(3 * i - 300) + QStringLiteral(".25");
  }
  const QString text = QString::asprintf(replacement ? "z%03d" : "k%03d", i);
  const QString n = QString::number(replacement ? 100000 + i : 7 * i - 500);
  QString add = QStringLiteral("add document { field t = ") + QuotedValue(text) + QStringLiteral("; field n = ") +
                QuotedValue(n) + QStringLiteral("; field d = ") + QuotedValue(d) + QStringLiteral("; } to table ivals");
  if (replacement) add += QStringLiteral(" replacing ") + QString::number(i);
  return add + QLatin1Char(';');
}

// The exact keys of a listing answer.
std::vector<std::string> keysOf(const QString& answerText) {
  std::string bytes;
  (void)wire::toCp1251(answerText, bytes);
  std::vector<std::string> keys;
  if (!ParseKeyLines(bytes, keys)) keys.clear();
  return keys;
}

std::vector<std::string> listedKeys(const TIndexs& window) {
  std::vector<std::string> keys;
  for (int i = 0; i < window.list()->count(); ++i) {
    keys.push_back(window.list()->item(i)->data(TIndexs::kKeyRole).toByteArray().toStdString());
  }
  return keys;
}

// The modal window open now, driven by `act` once it is shown.
void whenModal(std::function<void(TIndexs&)> act) {
  QTimer::singleShot(0, [act] {
    auto* window = qobject_cast<TIndexs*>(QApplication::activeModalWidget());
    QVERIFY(window != nullptr);
    act(*window);
  });
}

void clickCell(QTableWidget* grid, int row, int column) {
  const QRect cell = grid->visualRect(grid->model()->index(row, column));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

// The grid row of top-level field `name`.
int rowOf(tBaza& model, const QString& name) {
  for (int row = 0; row < model.grid->rowCount(); ++row) {
    const Field* field = FieldAtRow(model, row);
    if (field != nullptr && field->name == name) return row;
  }
  return -1;
}

}  // namespace

class IndexValuesTest : public QObject {
  Q_OBJECT
 private:
  ServerFixture server_;

 private slots:
  void initTestCase() {
    Recorder recorder;
    server_.start();
    QVERIFY(answer::ok(server_.send(QStringLiteral(
        "create table ivals alias #6#Values# { field t alias #1#T# : text { index w #5#whole#; };"
        " field n alias #1#N# : int64 { index v #5#whole#; }; field d alias #1#D# : double { index v #5#whole#; }; };"))));
    QStringList adds;
    for (int i = 0; i < kDocuments; ++i) adds << document(i, false);
    QVERIFY(answer::ok(server_.send(adds.join(QStringLiteral("\r\n")))));
    for (int i = kDocuments - kReplaced; i < kDocuments; ++i) QVERIFY(answer::ok(server_.send(document(i, true))));
    QVERIFY(server_.setUsers(kAdminPassword, QStringLiteral("User: reader\r\nPassword: r1\r\nLevel: 2\r\n")));
    ProbeRights(server_.admin());
  }

  void cleanupTestCase() { server_.stop(); }

  // What the list shows of a key, and the value a chosen key stands for.
  void keyTexts() {
    struct Case {
      std::string key;
      const char* shown;
      const char* value;
    };
    const Case cases[] = {
        {doubleText(1234.567), "1234.57", "1234.567"},
        {"1.2299999999999E+002", "123.00", "123.0"},  // 123 is listed cut below itself
        {"-2.5000000000000E+000", "-2.50", "-2.5"},
        {"0.0000000000000E+000", "0.00", "0.0"},
        {"k001", "k001", "k001"},
        {"-500", "-500", "-500"},
        {"1.2345670000000X+003", "1.2345670000000X+003", "1.2345670000000X+003"},  // 20 characters, not a number
    };
    for (const Case& c : cases) {
      QCOMPARE(ShownKey(c.key), QString::fromLatin1(c.shown));
      QCOMPARE(KeyValue(c.key), QString::fromLatin1(c.value));
    }
    // The value of any double's key has that very key; for a number of up
    // to 14 digits it is that number.
    for (double x : {123.0, 0.3, 0.1 + 0.2, 1234.567, -7.25, 1e300, 3.5e-200, 99999999999999.0, 1.0 / 3}) {
      const std::string key = doubleText(x);
      const std::string value = KeyValue(key).toStdString();
      double back = 0;
      QCOMPARE(parseDouble(ConstString(value.data(), value.size()), back), value_ok);
      QCOMPARE(doubleText(back), key);
      if (x != 0.1 + 0.2 && x != 1.0 / 3) QCOMPARE(back, x);
    }
    QCOMPARE(SearchCellValue(QStringLiteral("-2.5"), QStringLiteral("double")), QStringLiteral("'-2.5'"));
    QCOMPARE(SearchCellValue(QStringLiteral("01.02.2003 09:05:00"), QStringLiteral("datetime")),
             QStringLiteral("'01.02.2003 09:05:00'"));
    QCOMPARE(SearchCellValue(QStringLiteral("1234.567"), QStringLiteral("double")), QStringLiteral("1234.567"));
    QCOMPARE(SearchCellValue(QStringLiteral("a-b"), QStringLiteral("text")), QStringLiteral("a-b"));
  }

  // 250 keys (255 with the replaced documents') page through to the end,
  // none repeated or skipped, with Down on the last entries.
  void pagesThroughToTheEnd_data() {
    QTest::addColumn<QString>("index");
    QTest::addColumn<bool>("including");
    for (const char* index : {"ivals.t.w", "ivals.n.v", "ivals.d.v"}) {
      QTest::newRow((QString::fromLatin1(index) + QStringLiteral(" current")).toLatin1()) << QString::fromLatin1(index)
                                                                                            << false;
      QTest::newRow((QString::fromLatin1(index) + QStringLiteral(" including")).toLatin1())
          << QString::fromLatin1(index) << true;
    }
  }
  void pagesThroughToTheEnd() {
    QFETCH(QString, index);
    QFETCH(bool, including);
    Recorder recorder;
    const std::vector<std::string> expected =
        keysOf(server_.send(QStringLiteral("get index ") + index + (including ? QStringLiteral(" including updated") : QString()) +
                            QStringLiteral(" from 0 length 1000;")));
    const size_t keys = including ? kDocuments + kReplaced : kDocuments;
    QCOMPARE(expected.size(), keys);

    TIndexs window(server_.admin(), index);
    QVERIFY(window.load());
    window.show();
    QVERIFY(window.versionFilter()->isEnabled());
    if (including) window.versionFilter()->setCurrentIndex(1);
    QCOMPARE(window.windowTitle(), u("Список значений (") + QString::number(keys) + QLatin1Char(')'));
    QCOMPARE(window.list()->count(), int(kIndexPageSize));
    QVERIFY(window.nextButton()->isVisible());
    window.list()->setFocus();
    for (int presses = 0; window.nextButton()->isVisible() && presses < 20; ++presses) {
      window.list()->setCurrentRow(window.list()->count() - 1);
      QTest::keyClick(window.list(), presses % 2 == 0 ? Qt::Key_Down : Qt::Key_PageDown);
    }
    QVERIFY(!window.nextButton()->isVisible());
    QVERIFY(listedKeys(window) == expected);
    QVERIFY(recorder.messages.isEmpty());
  }

  // Scrolling to the bottom loads the next page too; the search edit jumps
  // to a key; a key beyond the last or not of the field's type lists
  // nothing and says nothing; emptying the edit lists from the start.
  void scrollAndSearch() {
    Recorder recorder;
    TIndexs window(server_.admin(), QStringLiteral("ivals.n.v"));
    QVERIFY(window.load());
    window.show();
    QApplication::processEvents();
    window.list()->verticalScrollBar()->setValue(window.list()->verticalScrollBar()->maximum());
    QCOMPARE(window.list()->count(), int(2 * kIndexPageSize - 1));

    QTest::keyClicks(window.keyEdit(), QStringLiteral("1000"));
    QCOMPARE(window.list()->item(0)->text(), QStringLiteral("1005"));  // 7 * 215 - 500
    window.keyEdit()->clear();
    QTest::keyClicks(window.keyEdit(), QStringLiteral("999999"));
    QCOMPARE(window.list()->count(), 0);
    QVERIFY(!window.nextButton()->isVisible());
    window.keyEdit()->clear();
    QTest::keyClicks(window.keyEdit(), QStringLiteral("abc"));
    QCOMPARE(window.list()->count(), 0);
    window.keyEdit()->clear();
    QTest::keyClick(window.keyEdit(), Qt::Key_Backspace);
    window.findButton()->click();
    QCOMPARE(window.list()->item(0)->text(), QStringLiteral("-500"));
    QCOMPARE(window.list()->count(), int(kIndexPageSize));
    QVERIFY(recorder.messages.isEmpty());

    // Enter on an entry searches from it.
    window.list()->setFocus();
    window.list()->setCurrentRow(5);
    QTest::keyClick(window.list(), Qt::Key_Return);
    QCOMPARE(window.keyEdit()->text(), QStringLiteral("-465"));
    QCOMPARE(window.list()->item(0)->text(), QStringLiteral("-465"));
  }

  // A double chosen with "..." is searched by its exact value (also 123,
  // whose key reads 122.99999999999, and a negative one) and finds its
  // document.
  void chosenDoubleFindsItsDocument_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<uint>("document");
    QTest::newRow("1234.567") << QStringLiteral("1234.5") << QStringLiteral("1234.57") << QStringLiteral("1234.567") << 0u;
    QTest::newRow("123") << QStringLiteral("122.9") << QStringLiteral("123.00") << QStringLiteral("123.0") << 1u;
    QTest::newRow("-2.5") << QStringLiteral("-2.6") << QStringLiteral("-2.50") << QStringLiteral("'-2.5'") << 2u;
  }
  void chosenDoubleFindsItsDocument() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, cell);
    QFETCH(uint, document);
    Recorder recorder;
    TdbView window;
    window.show();
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("ivals"));
    tBaza& search = *window.searchModel();
    const int row = rowOf(search, QStringLiteral("d"));
    QVERIFY(row > 0);
    QString listed;
    whenModal([&](TIndexs& values) {
      QTest::keyClicks(values.keyEdit(), typed);
      listed = values.list()->item(0)->text();
      values.chooseButton()->click();
    });
    clickCell(search.grid, row, ValueColumns(search.grid) + 1);
    QCOMPARE(listed, shown);
    QCOMPARE(search.grid->item(row, 1)->text(), cell);
    recorder.answerYes = true;
    window.pageWidgets().aSearch->trigger();
    QCOMPARE(window.editModel()->found, std::vector<uint32_t>{document});
    QVERIFY(recorder.messages.isEmpty());
  }

  // The key's own text of 123 is not the stored number: a search by it
  // finds nothing (which is why the chosen value is 123.0).
  void keyTextOf123FindsNothing() {
    QCOMPARE(server_.send(QStringLiteral("select from ivals where d.v = #20#1.2299999999999E+002#;")),
             QStringLiteral("OK\r\n0\r\n"));
  }

  // "..." on the editing page puts the chosen key into the value cell as it
  // is, and the document counts as modified.
  void chosenValueEntersTheEditingGrid() {
    Recorder recorder;
    TdbView window;
    window.show();
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("ivals"));
    window.pageWidgets().pages->setCurrentIndex(1);
    tBaza& edit = *window.editModel();
    const int row = rowOf(edit, QStringLiteral("n"));
    whenModal([](TIndexs& values) {
      values.list()->setCurrentRow(0);
      values.chooseButton()->click();
    });
    clickCell(edit.grid, row, ValueColumns(edit.grid) + 1);
    QCOMPARE(edit.grid->item(row, 1)->text(), QStringLiteral("-500"));
    QVERIFY(window.documentPages()->DocModified);
  }

  // A double click on a field of the document tree opens its values.
  void treeDoubleClickOpensTheWindow() {
    Recorder recorder;
    TdbView window;
    window.show();
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("ivals"));
    QTreeWidget* tree = window.structureTree();
    tree->expandAll();
    QTreeWidgetItem* field = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
      auto* node = dynamic_cast<VorlTreeItem*>(*it);
      if (node != nullptr && node->record().kind == QLatin1String("field") && node->record().name == QLatin1String("t")) {
        field = *it;
      }
    }
    QVERIFY(field != nullptr);
    tree->scrollToItem(field);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    QString title;
    int count = 0;
    // A double click is a click and then the double click.
    const QPoint at = tree->visualItemRect(field).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    whenModal([&](TIndexs& values) {
      title = values.windowTitle();
      count = values.list()->count();
      values.closeButton()->click();
    });
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(title, u("Список значений (250)"));
    QCOMPARE(count, int(kIndexPageSize));
  }

  // "В файл" writes every key of an int64 index, one a line; the export
  // pages by position, so several pages join up exactly.
  void exportWritesEveryKey() {
    Recorder recorder;
    const std::vector<std::string> expected =
        keysOf(server_.send(QStringLiteral("get index ivals.n.v from 0 length 1000;")));
    std::string lines;
    for (const std::string& key : expected) lines += key + "\r\n";

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("n.txt"));
    TIndexs window(server_.admin(), QStringLiteral("ivals.n.v"));
    QVERIFY(window.load());
    QTimer::singleShot(0, [file] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog != nullptr);
      dialog->selectFile(file);
      static_cast<QDialog*>(dialog)->accept();
    });
    window.fileButton()->click();
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll().toStdString(), lines);
    QVERIFY(window.isEnabled());
    QVERIFY(recorder.messages.isEmpty());

    IndexValues values(server_.admin(), QStringLiteral("ivals.n.v"));
    std::string paged;
    int pages = 0;
    const IndexAnswer result = values.exportAll(
        [&](const std::vector<std::string>& keys) {
          ++pages;
          for (const std::string& key : keys) paged += key + "\r\n";
          return true;
        },
        {}, 100);
    QVERIFY(result.reply == IndexReply::ok);
    QCOMPARE(pages, 3);
    QCOMPARE(paged, lines);
  }

  // The messages: a count that cannot be read (the window does not open),
  // a page refused (the table was dropped meanwhile), and the version
  // filter disabled for a user who is not an administrator.
  void messages() {
    Recorder recorder;
    {
      TIndexs window(server_.admin(), QStringLiteral("ivals.n.nosuch"));
      QVERIFY(!window.load());
      QCOMPARE(recorder.messages.size(), 1);
      QCOMPARE(recorder.messages.first(), u("Ошибка получения индексов. имя ivals.n.nosuch не найдено"));
    }
    recorder.messages.clear();
    QVERIFY(answer::ok(server_.send(QStringLiteral("create table gone alias #4#Gone# { field a alias #1#A# : int64 { index v #5#whole#; }; };"))));
    QStringList adds;
    for (int i = 0; i < 150; ++i) {
      adds << QStringLiteral("add document { field a = ") + QuotedValue(QString::number(i)) +
                  QStringLiteral("; } to table gone;");
    }
    QVERIFY(answer::ok(server_.send(adds.join(QStringLiteral("\r\n")))));
    {
      TIndexs window(server_.admin(), QStringLiteral("gone.a.v"));
      QVERIFY(window.load());
      window.show();
      QVERIFY(answer::ok(server_.send(QStringLiteral("drop table gone;"))));
      window.nextButton()->click();
      QCOMPARE(recorder.messages, QStringList{u("Ошибка при получении cпиcка индексов")});
      QVERIFY(!window.nextButton()->isVisible());
      QCOMPARE(window.list()->count(), int(kIndexPageSize));
    }
    std::unique_ptr<tServer> reader = connectedServer(server_.port(), "reader", "r1");
    ProbeRights(*reader);
    TIndexs window(*reader, QStringLiteral("ivals.t.w"));
    QVERIFY(window.load());
    QVERIFY(!window.versionFilter()->isEnabled());
    QCOMPARE(window.list()->count(), int(kIndexPageSize));
  }

  // A server gone while the window is open is reported once, by the
  // request client; the window adds no message of its own.
  void lostServerIsReportedOnce() {
    Recorder recorder;
    std::unique_ptr<tServer> own = connectedServer(server_.port(), "admin", kAdminPassword.toStdString());
    TIndexs window(*own, QStringLiteral("ivals.t.w"));
    QVERIFY(window.load());
    server_.stop();
    window.nextButton()->click();
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY(recorder.messages.first().startsWith(u(wbtexts::kServerGone)));
    QVERIFY(!window.nextButton()->isVisible());
    QCOMPARE(window.list()->count(), int(kIndexPageSize));
    TIndexs again(*own, QStringLiteral("ivals.t.w"));
    QVERIFY(!again.load());
    QCOMPARE(recorder.messages.size(), 2);
    QVERIFY(recorder.messages.last().startsWith(u(wbtexts::kServerGone)));
  }
};

static RegisterTest<IndexValuesTest> registerIndexValuesTest;

#include "index_values_test.moc"
