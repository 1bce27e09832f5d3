// The document history window against a real server (a chain of three
// versions walked with its buttons, a document without earlier versions, a
// user below level 3 who may read every meta text but no replaced version),
// the walk itself on scripted meta answers (a loop, a refusal midway, values
// taken by name), and two main-window commands: "Сведения о документе" and
// the hidden "Выгрузить данные в файл", plus the logon flow that first puts
// away the open table.
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "model/answer_status.h"
#include "model/document_export.h"
#include "model/document_history.h"
#include "model/document_search.h"
#include "model/exec_request.h"
#include "model/wire_text.h"
#include "test_registry.h"
#include "test_support.h"
#include "ui/tbaza.h"
#include "ui/tdbview.h"
#include "ui/tflogon.h"
#include "ui/thistory.h"
#include "wb_texts.h"

namespace {

QString notesDefinition() {
  return QStringLiteral("create table hnotes alias ") + QuotedValue(u("Заметки (история)")) +
         QStringLiteral(" { field body alias ") + QuotedValue(u("Текст")) +
         QStringLiteral(" : text { index w #5#whole#; }; };");
}

QString addNote(const QString& body, int replacing = -1) {
  QString text = QStringLiteral("add document { field body = ") + QuotedValue(body) + QStringLiteral("; } to table hnotes");
  if (replacing >= 0) text += QStringLiteral(" replacing ") + QString::number(replacing);
  return text + QLatin1Char(';');
}

// The value the history grid shows for the one field ("" when empty).
QString shownBody(THistory& window) {
  QTableWidgetItem* item = window.model()->grid->item(2, 1);
  return item == nullptr ? QString() : item->text();
}

// Scripted meta answers: `replaced[n]` is what version n replaced.
QString metaAnswer(const QString& user, const QString& replaced) {
  return QStringLiteral("OK\r\ndocument {\r\n   usercreated = ") + QuotedValue(user) +
         QStringLiteral(";\r\n   creationtime = #19#01.02.2026 10:11:12#;\r\n   replaced = ") + QuotedValue(replaced) +
         QStringLiteral(";\r\n};\r\n");
}

}  // namespace

class HistoryTest : public QObject {
  Q_OBJECT
 private:
  ServerFixture server_;
  std::unique_ptr<tServer> writer_;

 private slots:
  void initTestCase() {
    Recorder recorder;
    server_.start();
    QVERIFY(answer::ok(server_.send(notesDefinition())));
    QVERIFY(server_.setUsers(kAdminPassword, QStringLiteral("User: writer\r\nPassword: w1\r\nLevel: 2\r\n")));
    writer_ = connectedServer(server_.port(), "writer", "w1");
    // 0 "alpha" (admin) <- 1 "bravo" (writer) <- 2 "charlie" (admin); 3 stands alone.
    QVERIFY(answer::ok(server_.send(addNote(QStringLiteral("alpha")))));
    QVERIFY(answer::ok(request(*writer_, addNote(QStringLiteral("bravo"), 0))));
    QVERIFY(answer::ok(server_.send(addNote(QStringLiteral("charlie"), 1))));
    QVERIFY(answer::ok(server_.send(addNote(u("одна")))));
  }

  void cleanupTestCase() {
    writer_.reset();
    server_.stop();
  }

  // Four versions' worth of steps from the newest: each shows its creator,
  // its time and the version it replaced; the walk stops at the ends.
  void walksTheChainOfVersions() {
    Recorder recorder;
    THistory window(server_.admin(), QStringLiteral("hnotes"), 2);
    window.show();
    QVERIFY(window.ready());
    QCOMPARE(window.windowTitle(), u(wbtexts::kDocInfoWindow));
    QCOMPARE(window.chain().steps.size(), size_t(3));
    QVERIFY(!window.chain().looped);
    const QRegularExpression utc(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"));
    struct Expected {
      QPushButton* press;
      int step;
      const char* author;
      const char* body;
    };
    const Expected walk[] = {
        {nullptr, 0, "admin", "bravo"},
        {window.nextButton(), 1, "writer", "alpha"},
        {window.nextButton(), 2, "admin", ""},
        {window.nextButton(), 2, "admin", ""},  // past the end: ignored
        {window.firstButton(), 0, "admin", "bravo"},
        {window.prevButton(), 0, "admin", "bravo"},  // before the start: ignored
        {window.lastButton(), 2, "admin", ""},
        {window.prevButton(), 1, "writer", "alpha"},
    };
    for (const Expected& expected : walk) {
      if (expected.press != nullptr) QTest::mouseClick(expected.press, Qt::LeftButton);
      const QString where = QStringLiteral("step ") + QString::number(expected.step);
      QCOMPARE(window.current(), expected.step);
      QCOMPARE(window.authorEdit()->text(), QString::fromUtf8(expected.author));
      QVERIFY2(utc.match(window.dateEdit()->text()).hasMatch(), qPrintable(window.dateEdit()->text()));
      QCOMPARE(shownBody(window), QString::fromUtf8(expected.body));
      QVERIFY2(!window.refusalLabel()->isVisible(), qPrintable(where));
    }
    // The grid shows versions; it opens no editor.
    QCOMPARE(window.model()->grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(recorder.messages.isEmpty());
  }

  void documentWithoutEarlierVersions() {
    Recorder recorder;
    THistory window(server_.admin(), QStringLiteral("hnotes"), 3);
    QCOMPARE(window.chain().steps.size(), size_t(1));
    QCOMPARE(window.authorEdit()->text(), QStringLiteral("admin"));
    QCOMPARE(shownBody(window), QString());
  }

  // Meta texts are readable at every level, replaced versions only from
  // level 3: every step is listed, and where the version may not be read
  // the server's text stands in place of the grid.
  void belowLevelThreeEveryStepIsListed() {
    Recorder recorder;
    THistory window(*writer_, QStringLiteral("hnotes"), 2);
    window.show();
    QCOMPARE(window.chain().steps.size(), size_t(3));
    for (int step : {0, 1}) {
      window.showStep(step);
      QVERIFY(window.refusalLabel()->isVisible());
      QCOMPARE(window.refusalLabel()->text(), u("у пользователя недостаточно прав для получения удалённого документа"));
      QVERIFY(!window.model()->grid->isVisible());
    }
    QTest::mouseClick(window.lastButton(), Qt::LeftButton);
    QCOMPARE(window.authorEdit()->text(), QStringLiteral("admin"));
    QVERIFY(!window.refusalLabel()->isVisible());
    QVERIFY(window.model()->grid->isVisible());
    QVERIFY2(recorder.messages.isEmpty(), qPrintable(recorder.messages.join(QLatin1Char('|'))));
  }

  // The walk on scripted answers: a chain that leads back stops at the
  // first number seen twice, and no number is asked for twice.
  void walkStopsOnALoop_data() {
    QTest::addColumn<QStringList>("replaced");  // what version n replaced
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("steps");
    QTest::addColumn<bool>("looped");
    QTest::newRow("two versions replacing each other") << QStringList{"none", "2", "1"} << 2 << 2 << true;
    QTest::newRow("a version replacing itself") << QStringList{"0"} << 0 << 1 << true;
    QTest::newRow("back to the middle") << QStringList{"2", "0", "3", "1"} << 3 << 4 << true;
    QTest::newRow("a plain chain") << QStringList{"none", "0", "1"} << 2 << 3 << false;
  }

  void walkStopsOnALoop() {
    QFETCH(QStringList, replaced);
    QFETCH(int, start);
    QFETCH(int, steps);
    QFETCH(bool, looped);
    QList<uint32_t> asked;
    const HistoryChain chain = WalkHistory(uint32_t(start), [&](uint32_t number, QString& answerText) {
      asked << number;
      if (asked.size() > 10 || number >= uint32_t(replaced.size())) return false;
      answerText = metaAnswer(QStringLiteral("u") + QString::number(number), replaced[int(number)]);
      return true;
    });
    QCOMPARE(int(chain.steps.size()), steps);
    QCOMPARE(chain.looped, looped);
    QCOMPARE(int(asked.size()), steps);
    QVERIFY(chain.failure.isEmpty());
    QCOMPARE(chain.steps.front().number, uint32_t(start));
  }

  // A refusal midway keeps the steps read so far and says why it stopped;
  // values are taken by their names, whatever a user name holds.
  void walkKeepsStepsBeforeARefusal() {
    const QString refusal = QStringLiteral("ERROR\r\nbroken\r\n");
    const HistoryChain chain = WalkHistory(5, [&](uint32_t number, QString& answerText) {
      if (number != 5) {
        answerText = refusal;
        return false;
      }
      answerText = metaAnswer(QStringLiteral("replaced usercreated"), QStringLiteral("4"));
      return true;
    });
    QCOMPARE(chain.steps.size(), size_t(1));
    QCOMPARE(chain.steps[0].creator, QStringLiteral("replaced usercreated"));
    QCOMPARE(chain.steps[0].created, QStringLiteral("01.02.2026 10:11:12"));
    QCOMPARE(chain.steps[0].replacedNumber, int64_t(4));
    QCOMPARE(chain.failure, refusal);
  }

  // "Сведения о документе" on the editing page opens the window on the
  // document shown.
  void documentInfoOpensTheHistory() {
    Recorder recorder;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("hnotes"));
    recorder.answerYes = true;  // show what was found
    window.searchModel()->grid->item(2, 1)->setText(QStringLiteral("charlie"));
    window.pageWidgets().aSearch->trigger();
    QCOMPARE(window.editModel()->found.size(), size_t(1));
    size_t steps = 0;
    QString author;
    QTimer::singleShot(0, [&] {
      if (auto* history = qobject_cast<THistory*>(QApplication::activeModalWidget())) {
        steps = history->chain().steps.size();
        author = history->authorEdit()->text();
        history->close();
      }
    });
    window.pageWidgets().aDocInfo->trigger();
    QCOMPARE(steps, size_t(3));
    QCOMPARE(author, QStringLiteral("admin"));
    QVERIFY2(recorder.messages.isEmpty(), qPrintable(recorder.messages.join(QLatin1Char('|'))));
  }

  // Batches of any size write what one request for every found document
  // answers; a refused batch is told.
  void exportWritesTheAnswerBatchByBatch() {
    Recorder recorder;
    tBazaLight model(server_.admin());
    QVERIFY(model.LoadStructure(QStringLiteral("hnotes")));
    model.found = {3, 0, 2, 1, 2};
    std::string whole;
    std::string get;
    QVERIFY(wire::toCp1251(ListBatchRequest(model.tableName, model.found.data(), model.found.size()), get));
    ExecRequestBytes(server_.admin(), get, whole);
    QVERIFY(answer::ok(std::string_view(whole)));
    const std::string expected = "table hnotes;\r\n\r\n" + whole;
    for (size_t batch : {size_t(1), size_t(2), size_t(5000)}) {
      QBuffer out;
      out.open(QIODevice::WriteOnly);
      QString answerText;
      QCOMPARE(ExportFoundDocuments(model, "table hnotes;", out, answerText, {}, batch), ExportResult::ok);
      QCOMPARE(out.data().toStdString(), expected);
    }
    model.found = {0, 999};
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QString answerText;
    QCOMPARE(ExportFoundDocuments(model, "x", out, answerText, {}, 1), ExportResult::refused);
    QVERIFY(answer::failed(answerText));
  }

  // The hidden menu item asks for the file; a refused export leaves no file.
  void exportDataAsksForTheFile() {
    Recorder recorder;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("hnotes"));
    recorder.answerYes = true;  // show what was found
    window.searchModel()->grid->item(2, 1)->setText(QStringLiteral("charlie"));
    window.pageWidgets().aSearch->trigger();
    QAction* exportData = nullptr;
    for (QAction* action : window.findChildren<QAction*>()) {
      if (action->text() == u(wbtexts::kExportData)) exportData = action;
    }
    QVERIFY(exportData != nullptr);
    QVERIFY(!exportData->isVisible());
    QTemporaryDir folder;
    auto answerDialog = [](const QString& file) {
      QTimer::singleShot(0, [file] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        dialog->selectFile(file);
        static_cast<QDialog*>(dialog)->accept();
      });
    };
    const QString file = folder.filePath(QStringLiteral("found.vrl5"));
    answerDialog(file);
    exportData->trigger();
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // The definition comes from the design generator, as the structure export's does.
    QVERIFY2(bytes.startsWith("create table workbench_"), bytes.constData());
    QVERIFY(bytes.contains("\r\n\r\nOK\r\n"));
    QVERIFY(bytes.contains("#7#charlie#"));
    QVERIFY(recorder.messages.isEmpty());

    const QString refused = folder.filePath(QStringLiteral("refused.vrl5"));
    window.editModel()->found.push_back(999);
    answerDialog(refused);
    exportData->trigger();
    QCOMPARE(recorder.messages, QStringList{u(wbtexts::kBadQuery)});
    QVERIFY(!QFile::exists(refused));
  }

  // The logon flow puts the open table away before it shows its dialog.
  void logonHidesTheDataPanesFirst() {
    Recorder recorder;
    TdbView window;
    window.show();
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("hnotes"));
    QVERIFY(window.pageWidgets().pages->isVisible());
    bool open = true;
    bool pagesShown = true;
    int treePage = -1;
    QTimer::singleShot(0, [&] {
      open = window.isOpen();
      pagesShown = window.pageWidgets().pages->isVisible();
      treePage = window.treePages()->currentIndex();
      if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    QVERIFY(!window.logonFlow(false));
    QVERIFY(!open);
    QVERIFY(!pagesShown);
    QCOMPARE(treePage, 0);
    QVERIFY(window.editModel() == nullptr);
  }
};

static RegisterTest<HistoryTest> registerHistoryTest;

#include "history_test.moc"
