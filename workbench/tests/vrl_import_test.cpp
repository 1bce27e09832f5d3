// The VRL file import. Without a server: the reader (lines, document
// starts, group marks, repetition marks, values, chunk ends, the last
// document, LF line ends, instance numbers out of range) and the preview
// and load values it gives. Against a real server: 1,000 documents in the
// DOS code page with repeated entries and two group instances load and
// read back; a document with an instance number out of range is refused
// alone; "Остановить  " stops the load; the main window opens the window.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "import_test_case.h"
#include "model/answer_status.h"
#include "model/document_search.h"
#include "model/import_kit.h"
#include "model/table_list.h"
#include "model/vorl_model.h"
#include "model/vrl_reader.h"
#include "model/wire_text.h"
#include "test_registry.h"
#include "test_support.h"
#include "ui/field_picker.h"
#include "ui/import_frame.h"
#include "ui/structure_trees.h"
#include "ui/tdbview.h"
#include "ui/tloadvrl.h"
#include "wb_texts.h"

namespace {

// A document as "columns | load values": the preview cells joined by "|",
// then each column's instance values as "c.i=value" (instances from 1).
QString describe(const vrl::Document& document) {
  QStringList cells;
  for (const std::string& cell : vrl::PreviewRow(document)) cells << QString::fromStdString(cell);
  QStringList values;
  for (const auto& [column, instances] : vrl::LoadValues(document)) {
    for (size_t i = 0; i < instances.size(); ++i) {
      if (!instances[i].empty()) {
        values << QStringLiteral("%1.%2=%3").arg(column).arg(i + 1).arg(QString::fromStdString(instances[i]));
      }
    }
  }
  QString text = cells.join(QLatin1Char('|')) + QStringLiteral(" ; ") + values.join(QLatin1Char(' '));
  if (document.refused) text += QStringLiteral(" ; refused ") + QString::number(document.badInstance);
  return text;
}

// Reads `bytes` in chunks of `chunk` bytes and describes every document.
QStringList readAll(const QByteArray& bytes, int chunk) {
  QStringList documents;
  long long expected = 1;
  vrl::Reader reader(GroupSlot::kMaxInstances);
  const vrl::Reader::Sink sink = [&](const vrl::Document& document) {
    if (document.number != expected++) documents << QStringLiteral("numbered %1").arg(document.number);
    documents << describe(document);
    return true;
  };
  for (int at = 0; at < bytes.size(); at += chunk) {
    reader.feed(std::string_view(bytes.constData() + at, size_t(std::min(chunk, int(bytes.size()) - at))), sink);
  }
  reader.finish(sink);
  return documents;
}

}  // namespace

class VrlReaderTest : public QObject {
  Q_OBJECT
 private slots:
  void readsDocuments_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("documents");
    QTest::newRow("two documents, the last without a start after it")
        << QByteArray("\x10\r\nAA$one$\r\nBB$two$\r\n\x10\r\nAA$three$\r\n")
        << QStringList{"one|two ; 0.1=one 1.1=two", "three ; 0.1=three"};
    QTest::newRow("LF line ends read as CR LF")
        << QByteArray("\x10\nAA$one$\nBB$two$\n\x10\nAA$three$")
        << QStringList{"one|two ; 0.1=one 1.1=two", "three ; 0.1=three"};
    QTest::newRow("an entry on the start line, blanks trimmed, short lines ignored")
        << QByteArray("\x10" "AA$x$\r\n  BB$y$  \r\nab\r\n\r\n")
        << QStringList{"x|y ; 0.1=x 1.1=y"};
    QTest::newRow("repetition marks fill one column")
        << QByteArray("\x10\r\nAA(1)$a$\r\nAA(2)$b$\r\nAA(3)$c$\r\nBB$d$\r\n")
        << QStringList{"a\n\rb\n\rc|d ; 0.1=a\r\nb\r\nc 1.1=d"};
    QTest::newRow("the same code again is joined, in its own column")
        << QByteArray("\x10\r\nAA$a$\r\nAA$b$\r\n")
        << QStringList{"a|b ; 0.1=a 1.1=b"};
    QTest::newRow("group instance 2 in the columns of instance 1, then on past them")
        << QByteArray("\x10\r\nTT$t$\r\n%A AU$a1$\r\n%A PU$p1$\r\n%A(2) AU$a2$\r\n%A(2) PU$p2$\r\nZZ$z$\r\n")
        << QStringList{"t|a1\n\ra2|p1\n\rp2|z ; 0.1=t 1.1=a1 1.2=a2 2.1=p1 2.2=p2 3.1=z"};
    QTest::newRow("a value without its closing mark runs to the line end, no value no entry")
        << QByteArray("\x10\r\nAA$open\r\nBBnothing\r\n")
        << QStringList{"open ; 0.1=open"};
    QTest::newRow("instance 1025 kept, 1026 refuses the document")
        << QByteArray("\x10\r\n%A(1025) AU$x$\r\n\x10\r\n%A(1026) AU$y$\r\nBB$z$\r\n\x10\r\n%A(99999999999) AU$w$\r\n")
        << QStringList{"x ; 0.1025=x", "z ; 0.1=z ; refused 1026", " ;  ; refused 1073741824"};
    QTest::newRow("entries before the first start make the first document")
        << QByteArray("AA$a$\r\n\x10\r\nAA$b$\r\n")
        << QStringList{"a ; 0.1=a", "b ; 0.1=b"};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
  }
  void readsDocuments() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, documents);
    // One chunk, and one byte at a time: a line or a document spans chunks.
    QCOMPARE(readAll(bytes, std::max(1, int(bytes.size()))), documents);
    QCOMPARE(readAll(bytes, 1), documents);
  }

  // The sink can stop the reading; nothing after that document arrives.
  void sinkStops() {
    vrl::Reader reader(GroupSlot::kMaxInstances);
    int seen = 0;
    const vrl::Reader::Sink sink = [&](const vrl::Document&) { return ++seen < 2; };
    const std::string_view bytes("\x10\nAA$1$\n\x10\nAA$2$\n\x10\nAA$3$\n\x10\nAA$4$\n");
    QVERIFY(!reader.feed(bytes, sink));
    QCOMPARE(seen, 2);
  }
};

static RegisterTest<VrlReaderTest> registerVrlReaderTest;

namespace {

QString q(const char* utf8) { return QuotedValue(u(utf8)); }

QString vrlDefinition(const QString& table) {
  return QStringLiteral("create table ") + table + QStringLiteral(" alias ") + q("Импорт") + QStringLiteral(" {\r\n") +
         QStringLiteral("   field title alias ") + q("Название") + QStringLiteral(" : text {\r\n") +
         QStringLiteral("      index t ") + q("whole") + QStringLiteral(";\r\n   };\r\n") +
         QStringLiteral("   field num alias ") + q("Номер") + QStringLiteral(" : int64 null {\r\n") +
         QStringLiteral("      index v ") + q("whole") + QStringLiteral(";\r\n   };\r\n") +
         QStringLiteral("   group a alias ") + q("Авторы") + QStringLiteral(" {\r\n") +
         QStringLiteral("      field name alias ") + q("Имя") + QStringLiteral(" : text null {\r\n      };\r\n   };\r\n") +
         QStringLiteral("   group b alias ") + q("Издатели") + QStringLiteral(" {\r\n") +
         QStringLiteral("      field name alias ") + q("Имя") + QStringLiteral(" : text null {\r\n      };\r\n   };\r\n};");
}

// Text in the DOS code page (Cyrillic letters without "Ё", and ASCII).
std::string cp866(const QString& text) {
  std::string bytes;
  for (const QChar c : text) {
    const char16_t code = c.unicode();
    if (code < 0x80) {
      bytes += char(code);
    } else if (code >= 0x0410 && code <= 0x043F) {
      bytes += char(0x80 + (code - 0x0410));
    } else if (code >= 0x0440 && code <= 0x044F) {
      bytes += char(0xE0 + (code - 0x0440));
    } else {
      bytes += '?';
    }
  }
  return bytes;
}

void writeFile(const QString& path, const std::string& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes.data(), qint64(bytes.size()));
}

// Document i: a title of two repeated entries, the number, two authors
// (group instances 1 and 2) and a publisher. Columns: 0 title, 1 number,
// 2 author, 3 publisher.
QString vrlDocument(int i) {
  const QString n = QString::number(i);
  return u("\x10\r\n TI(1)$Книга ") + n + u("$\r\nTI(2)$том второй$\r\nNU$") + n + u("$\r\n%A AN$Автор ") + n +
         u(" первый$\r\n%A(2) AN$Автор ") + n + u(" второй$\r\n%B PU$Издатель ") + n + u("$\r\n");
}

// Title (picked with the mouse in row 0), number, author and publisher.
void mapFourColumns(TLoadVrl& window) {
  FieldPicker* picker = window.picker();
  QTableWidget* grid = window.previewGrid();
  QTreeWidgetItem* title = pickerNode(picker, nullptr, "Название");
  QVERIFY(title != nullptr);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(0, 0)).center());
  QVERIFY(picker->isVisible());
  QTest::mouseClick(picker->viewport(), Qt::LeftButton, {}, picker->visualItemRect(title).center());
  QVERIFY(!picker->isVisible());
  window.setColumnField(1, nodeRecord(pickerNode(picker, nullptr, "Номер")));
  window.setColumnField(2, nodeRecord(pickerNode(picker, "Авторы", "Имя")));
  window.setColumnField(3, nodeRecord(pickerNode(picker, "Издатели", "Имя")));
  QVERIFY(window.columnMap().at(0) != nullptr && window.columnMap().at(3) != nullptr);
}

}  // namespace

class VrlImportTest : public ImportTestCase {
  Q_OBJECT
 public:
  VrlImportTest() : ImportTestCase("vrl", vrlDefinition) {}

 private:
  // The documents of the table whose number field is `number`.
  static int countWithNumber(tBazaLight& model, int number) {
    if (!RunSearch(model, QStringLiteral("select from ") + model.tableName + QStringLiteral(" where num.v=") +
                              QuotedValue(QString::number(number)) + QLatin1Char(';'))) {
      return -1;
    }
    return int(model.found.size());
  }

 private slots:
  void initTestCase() { QVERIFY(startServer()); }
  void cleanupTestCase() { stopServer(); }

  // 1,000 documents, the last one without a start line after it, DOS code
  // page ("Win кодировка" unticked), read in 64 KiB chunks.
  void loadsEveryDocument() {
    Recorder recorder;
    const QString table = freshTable();
    QVERIFY(!table.isEmpty());
    constexpr int kDocuments = 1000;
    std::string bytes;
    for (int i = 1; i <= kDocuments; ++i) bytes += cp866(vrlDocument(i));
    QVERIFY(bytes.size() > size_t(TLoadVrl::kChunkBytes));
    writeFile(filePath("books.vrl"), bytes);

    TLoadVrl window(*editModel_);
    window.show();
    window.fileEdit()->setText(filePath("books.vrl"));
    QVERIFY(!window.winEncodingBox()->isChecked());
    QTest::mouseClick(window.previewButton(), Qt::LeftButton);
    QTableWidget* grid = window.previewGrid();
    QCOMPARE(grid->columnCount(), 4);
    QCOMPARE(grid->item(1, 0)->text(), u("Книга 1\n\rтом второй"));
    QCOMPARE(grid->item(1, 2)->text(), u("Автор 1 первый\n\rАвтор 1 второй"));
    QCOMPARE(grid->item(1, 3)->text(), u("Издатель 1"));
    QVERIFY(grid->rowHeight(1) > grid->verticalHeader()->defaultSectionSize());
    mapFourColumns(window);
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    QVERIFY2(recorder.messages.size() == 1, qPrintable(recorder.messages.join(QLatin1Char('\n'))));
    QVERIFY2(recorder.messages[0].startsWith(u(wbtexts::kLoadDone)), qPrintable(recorder.messages[0]));
    QVERIFY2(recorder.messages[0].contains(u(wbtexts::kLoadStored) + QString::number(kDocuments) + QLatin1Char('.')),
             qPrintable(recorder.messages[0]));
    QVERIFY(window.frame()->runButton()->isVisible());
    QCOMPARE(window.frame()->messagePane()->text(), u(wbtexts::kVrlProcessDone));

    tBazaLight reader(server_.admin());
    QVERIFY(reader.LoadStructure(table));
    for (int i = 1; i <= kDocuments; ++i) {
      if (countWithNumber(reader, i) != 1) QFAIL(qPrintable(QStringLiteral("document %1 not found once").arg(i)));
    }
    for (int i : {1, 2, 401, 999, 1000}) {
      QCOMPARE(countWithNumber(reader, i), 1);
      QVERIFY(ReadDocument(reader, reader.found[0]));
      const QString n = QString::number(i);
      QCOMPARE(reader.fields[0].value, u("Книга ") + n + u("\r\nтом второй"));
      QCOMPARE(reader.groups[0].instances.size(), size_t(2));
      QCOMPARE(reader.groups[0].instances[0].fields[0].value, u("Автор ") + n + u(" первый"));
      QCOMPARE(reader.groups[0].instances[1].fields[0].value, u("Автор ") + n + u(" второй"));
      QCOMPARE(reader.groups[1].instances.size(), size_t(1));
      QCOMPARE(reader.groups[1].instances[0].fields[0].value, u("Издатель ") + n);
    }
  }

  // An instance number beyond what a document can hold refuses its
  // document alone, with a message naming it; LF line ends load as well.
  void instanceOutOfRangeRefusesItsDocument() {
    Recorder recorder;
    const QString table = freshTable();
    QVERIFY(!table.isEmpty());
    QString text;
    for (int i = 1; i <= 3; ++i) text += vrlDocument(i);
    text.replace(u("%A(2) AN$Автор 2"), u("%A(5000) AN$Автор 2"));
    text.replace(u("\r\n"), u("\n"));
    std::string bytes;
    wire::toCp1251(text, bytes);
    writeFile(filePath("bad.vrl"), bytes);
    TLoadVrl window(*editModel_);
    window.show();
    window.fileEdit()->setText(filePath("bad.vrl"));
    window.winEncodingBox()->setChecked(true);
    QTest::mouseClick(window.previewButton(), Qt::LeftButton);
    mapFourColumns(window);
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    QVERIFY(!recorder.messages.isEmpty());
    QVERIFY2(recorder.messages.last().contains(u(wbtexts::kLoadStored) + QStringLiteral("2") + u(wbtexts::kLoadRefused) +
                                                QStringLiteral("1")),
             qPrintable(recorder.messages.last()));
    QFile log(window.lastSummary().section(u(wbtexts::kLoadSeeLog), 1).chopped(1));
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
    QVERIFY(wire::fromCp1251(log.readAll().toStdString()).contains(u(wbtexts::kVrlBadInstance).arg(2).arg(5000).arg(GroupSlot::kMaxInstances)));
    tBazaLight reader(server_.admin());
    QVERIFY(reader.LoadStructure(table));
    QCOMPARE(countWithNumber(reader, 1), 1);
    QCOMPARE(countWithNumber(reader, 2), 0);
    QCOMPARE(countWithNumber(reader, 3), 1);
    QVERIFY(ReadDocument(reader, reader.found[0]));
    QCOMPARE(reader.fields[0].value, u("Книга 3\r\nтом второй"));
  }

  // "Остановить  " during a load stops the reading: what was read before
  // is stored and committed, the summary says how much, and the window
  // refuses to close while the load runs.
  void stopDuringLoad() {
    Recorder recorder;
    const QString table = freshTable();
    QVERIFY(!table.isEmpty());
    std::string bytes;
    for (int i = 1; i <= 3000; ++i) bytes += cp866(vrlDocument(i));
    writeFile(filePath("stop.vrl"), bytes);
    TLoadVrl window(*editModel_);
    window.show();
    window.fileEdit()->setText(filePath("stop.vrl"));
    QTest::mouseClick(window.previewButton(), Qt::LeftButton);
    mapFourColumns(window);
    bool closedWhileRunning = true;
    QTimer::singleShot(0, &window, [&] {
      window.close();
      closedWhileRunning = !window.isVisible();
      QTest::mouseClick(window.frame()->stopButton(), Qt::LeftButton);
    });
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    QVERIFY(!closedWhileRunning);
    const QString summary = recorder.messages.last();
    QVERIFY2(summary.startsWith(u(wbtexts::kLoadStopped)), qPrintable(summary));
    tBazaLight reader(server_.admin());
    const int stored = TableLength(reader, table);
    QVERIFY2(summary.contains(u(wbtexts::kLoadStored) + QString::number(stored) + QLatin1Char('.')), qPrintable(summary));
    QVERIFY(stored >= 1 && stored < 3000);
  }

  // "Документ VRL - файлы сервера VORL3" opens the window over the open table.
  void mainWindowOpensTheImport() {
    Recorder recorder;
    QString title;
    QVERIFY(openFromMainWindow<TLoadVrl>(wbtexts::kImportVrl, [&](TLoadVrl& opened) { title = opened.windowTitle(); }));
    QCOMPARE(title, u(wbtexts::kVrlCaption));
    QVERIFY(recorder.messages.isEmpty());
  }
};

static RegisterTest<VrlImportTest> registerVrlImportTest;

#include "vrl_import_test.moc"
