// The files the workbench writes and the tools around the server: list
// export to .xlsx and .odt, the definition text generated from the document
// tree (created again on the server), the request log, the commit command
// and the local server's detection.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "fake_server.h"
#include "model/answer_status.h"
#include "model/exec_request.h"
#include "model/local_server.h"
#include "model/request_log.h"
#include "model/table_design.h"
#include "model/settings_files.h"
#include "model/vorl_model.h"
#include "sample_tables.h"
#include "test_registry.h"
#include "test_support.h"
#include "ui/list_export.h"
#include "ui/structure_text.h"
#include "ui/structure_trees.h"
#include "wb_texts.h"

namespace {

// Every index of a structure text as "kind size mult", with the server's
// defaults (size 20, mult 2) where the text gives none.
QStringList indexSpecs(const QString& structure) {
  QStringList specs;
  const QRegularExpression index(QStringLiteral("index \\S+ #\\d+#([^#]*)#"));
  for (const QRegularExpressionMatch& m : index.globalMatch(structure)) {
    const QStringList words = m.captured(1).split(QLatin1Char(' '));
    QString size = QStringLiteral("20");
    QString mult = QStringLiteral("2");
    for (const QString& word : words.mid(1)) {
      if (word.startsWith(QStringLiteral("size="))) size = word.mid(5);
      if (word.startsWith(QStringLiteral("mult="))) mult = word.mid(5);
    }
    specs << words[0] + QLatin1Char(' ') + size + QLatin1Char(' ') + mult;
  }
  return specs;
}

ListContents sampleList() {
  QTableWidget table(4, 3);
  table.setHorizontalHeaderLabels({u("№"), u("Название"), u("Скрыто")});
  table.setColumnHidden(2, true);
  table.setItem(2, 0, new QTableWidgetItem(QStringLiteral("1")));
  table.setItem(2, 1, new QTableWidgetItem(u("Война и мир & <мир>")));
  table.setItem(3, 0, new QTableWidgetItem(QStringLiteral("2")));
  return CollectList(&table);
}

}  // namespace

class ExportAndToolsTest : public QObject {
  Q_OBJECT
 private slots:
  void listColumnsAndRows() {
    const ListContents list = sampleList();
    QCOMPARE(list.headers, (QStringList{u("№"), u("Название")}));
    QCOMPARE(int(list.rows.size()), 2);
    QCOMPARE(list.rows[0][1], u("Война и мир & <мир>"));
  }

  void xlsxAndOdtFiles() {
    Recorder recorder;
    const QString xlsx = recorder.config.filePath(QStringLiteral("list.xlsx"));
    QVERIFY(WriteXlsx(xlsx, sampleList()));
    QVERIFY(zipEntry(xlsx, "xl/workbook.xml").contains(u("таблица 1")));
    const QString strings = zipEntry(xlsx, "xl/sharedStrings.xml");
    QVERIFY(strings.contains(u("Название")) && strings.contains(u("Война и мир &amp; &lt;мир&gt;")));
    QVERIFY(zipEntry(xlsx, "xl/styles.xml").contains(QStringLiteral("Times New Roman")));

    const QString odt = recorder.config.filePath(QStringLiteral("list.odt"));
    QVERIFY(WriteOdt(odt, sampleList()));
    QCOMPARE(zipEntry(odt, "mimetype"), QStringLiteral("application/vnd.oasis.opendocument.text"));
    const QString content = zipEntry(odt, "content.xml");
    QVERIFY(content.contains(u("Война и мир &amp; &lt;мир&gt;")));
    QVERIFY(content.contains(u("таблица 1")));
  }

  void exportedDefinitionCreatesTheSameIndexes() {
    Recorder recorder;
    e2e::ServerProcess process;
    process.start();
    auto admin = connectedServer(uint16_t(process.port()), "admin", process.adminPassword());
    QString text;
    ExecRequest(*admin, sample::booksDefinition(), text);
    QVERIFY(answer::ok(text));
    tBazaLight books(*admin);
    QVERIFY(books.LoadStructure(QStringLiteral("books")));
    QTreeWidget tree;
    BuildStructureTree(&tree, books);
    DesignNode design = DesignOfTree(tree.topLevelItem(0));
    QString definition;
    QVERIFY(GenerateDefinition(design, definition));
    const QString file = recorder.config.filePath(QStringLiteral("books.txt"));
    QVERIFY(WriteStructureFile(file, definition));
    QVERIFY(QFile(file).size() > 100);

    // Created again, the copy has the captions and, index by index, the
    // same kind, cluster size and multiplier (an index defined without
    // them gets the server's defaults on both sides).
    ExecRequest(*admin, definition, text);
    QVERIFY2(answer::ok(text), qPrintable(text));
    QString original;
    QString copy;
    ExecRequest(*admin, QStringLiteral("get table books structure;"), original);
    ExecRequest(*admin, QStringLiteral("get table ") + design.record.name + QStringLiteral(" structure;"), copy);
    QVERIFY(copy.contains(u("alias #16#Книги библиотеки#")));
    QVERIFY(copy.contains(u("group g1 alias #10#Экземпляры#")));
    QCOMPARE(indexSpecs(copy), indexSpecs(original));
    QCOMPARE(indexSpecs(original).size(), 5);

    // The commit command reports the committed state.
    ServerList servers;
    servers.append(std::move(admin));
    CommitCommand(servers);
    QCOMPARE(recorder.messages, QStringList{u(wbtexts::kCommitted)});

    // The running harness server is a running local server binary.
    QVERIFY(LocalServerRunning(QStringLiteral(VORL_SERVER_BINARY)));
  }

  void requestLogOnlyInDebugMode() {
    Recorder recorder;
    QDir::setCurrent(recorder.config.path());
    const std::string answerText =
        "Ready\r\nFormat: VORL5\r\nContent-Length: 4\r\nChecksum: 00000000\r\n\r\nOK\r\n";
    for (bool debug : {false, true}) {
      requestlog::setDebugMode(debug);
      FakeServer fake(answerText);
      auto server = connectedServer(fake.port(), "u", "p");
      QString text;
      QCOMPARE(ExecRequest(*server, QStringLiteral("get users;"), text), 0);
    }
    requestlog::setDebugMode(false);
    QFile log(requestlog::fileName());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString content = QString::fromLatin1(log.readAll());
    QCOMPARE(int(content.count(u(wbtexts::kLogHead))), 3);  // sent, header, body
    // The whole exchange is there but for the password.
    QVERIFY(content.contains(QStringLiteral("User: u\r\nPassword: ********\r\nget users;")));
    QVERIFY(!content.contains(QStringLiteral("Password: p")));
    QVERIFY(content.contains(QStringLiteral("Content-Length: 4")));
    QVERIFY(requestlog::fileName().startsWith(QStringLiteral("vorl_")));
    QVERIFY(!requestlog::fileName().contains(QLatin1Char('/')));
  }

  void localServerThatCannotStart() {
    Recorder recorder;
    settingsfiles::setProgramFolder(recorder.config.path());
    QCOMPARE(LocalServerProgram(), recorder.config.path() + QStringLiteral("/server/server"));
    QVERIFY(!LocalServerRunning(LocalServerProgram()));
    QVERIFY(!StartLocalServer());
    QCOMPARE(recorder.messages, QStringList{u(wbtexts::kStartServerFailed)});
  }
};

static RegisterTest<ExportAndToolsTest> registerExportAndToolsTest;
#include "export_and_tools_test.moc"
