// The delimited-file import against a real server: 5,000 Cyrillic records
// with group fields and a last record without its delimiter, bad records
// that lose only themselves (the first one asked about, others in batches),
// UTF-8 input with a character CP1251 cannot hold, the delimiter checks, the
// field picker over row 0, and a load stopped from its own processed events.
// Without a server: the record splitter and the column map.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "import_test_case.h"
#include "model/answer_status.h"
#include "model/delimited_file.h"
#include "model/document_search.h"
#include "model/import_kit.h"
#include "model/table_list.h"
#include "model/vorl_model.h"
#include "model/wire_text.h"
#include "test_registry.h"
#include "test_support.h"
#include "ui/field_picker.h"
#include "ui/import_frame.h"
#include "ui/structure_trees.h"
#include "ui/tconverter.h"
#include "ui/tdbview.h"
#include "wb_texts.h"

namespace {

// Wraps a UTF-8 literal as a server quoted value; fromUtf8 is what keeps the Cyrillic captions
// intact.
QString q(const char* utf8) { return QuotedValue(QString::fromUtf8(utf8)); }

// Two groups, each with a field "name" captioned "Имя": only the group tells them apart.
QString importDefinition(const QString& table) {
  // Only title and num carry indexes: countWithNumber searches through num's index v, and because
  // num is int64 a number cell such as "x600" is refused by the server.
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

// A failed open fails the test through QVERIFY and returns before writing; Truncate makes a reused
// path hold only the new bytes.
void writeFile(const QString& path, const std::string& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes.data(), qint64(bytes.size()));
}

// The conversion's result flag is dropped, so callers pass only text that CP1251 can hold;
// utf8Input writes its bytes with toStdString instead.
std::string cp1251(const QString& text) {
  std::string bytes;
  wire::toCp1251(text, bytes);
  return bytes;
}

// Record i: title, number, author, publisher.
QString recordText(int i, const QString& numberText = QString()) {
  // Example: recordText(7) gives "Книга №7\t7\tАвтор 7\tИздатель 7", and recordText(600, "x600")
  // puts "x600" in the number column. Only a null numberText falls back to i; an empty but
  // non-null one leaves the cell empty.
  return u("Книга №") + QString::number(i) + QLatin1Char('\t') +
         (numberText.isNull() ? QString::number(i) : numberText) + QLatin1Char('\t') + u("Автор ") +
         QString::number(i) + QLatin1Char('\t') + u("Издатель ") + QString::number(i);
}

// Clicks row 0 of `column` and then `node` in the drop-down, as a user does.
void pickWithMouse(TConverter& window, int column, QTreeWidgetItem* node) {
  QVERIFY(node != nullptr);
  QTableWidget* grid = window.previewGrid();
  // Row 0 of the preview is the caption row where picked fields show, so the first record starts
  // at row 1.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(0, column)).center());
  QVERIFY(window.picker()->isVisible());
  // The picker must open for the clicked column, since the slot decides which column the chosen
  // node is mapped to.
  QCOMPARE(window.picker()->slot(), column);
  QTest::mouseClick(window.picker()->viewport(), Qt::LeftButton, {}, window.picker()->visualItemRect(node).center());
  // Picking a node closes the drop-down; a picker still open means the click did not land on the
  // node.
  QVERIFY(!window.picker()->isVisible());
}

// Title, number, the author (group a) and the publisher (group b).
void mapFourColumns(TConverter& window) {
  // Columns 0 and 2 go through the mouse and columns 1 and 3 through setColumnField, so both ways
  // of mapping are covered. The group name is needed because both groups caption their field
  // "Имя".
  FieldPicker* picker = window.picker();
  pickWithMouse(window, 0, pickerNode(picker, nullptr, "Название"));
  window.setColumnField(1, nodeRecord(pickerNode(picker, nullptr, "Номер")));
  pickWithMouse(window, 2, pickerNode(picker, "Авторы", "Имя"));
  window.setColumnField(3, nodeRecord(pickerNode(picker, "Издатели", "Имя")));
}

// The documents of `table` whose number field is `number`.
int countWithNumber(tBazaLight& model, int number) {
  // The search replaces model.found, which callers read afterwards (reader.found[0]); -1 tells a
  // failed search apart from zero matches.
  if (!RunSearch(model, QStringLiteral("select from ") + model.tableName + QStringLiteral(" where num.v=") +
                            QuotedValue(QString::number(number)) + QLatin1Char(';'))) {
    return -1;
  }
  return int(model.found.size());
}

}  // namespace

// Each test calls freshTable() and checks for a non-empty name before using it, so the tests do
// not share loaded documents.
class ImportTest : public ImportTestCase {
  Q_OBJECT
 public:
  ImportTest() : ImportTestCase("imp", importDefinition) {}

 private:
 private slots:
  // One server serves every test of the class and is stopped once they have all run.
  void initTestCase() { QVERIFY(startServer()); }
  void cleanupTestCase() { stopServer(); }

  // Arguments to SplitPreview below are 9 (tab between cells), 10 (LF between records) and 257
  // columns. The rows show that a CR before LF is dropped, that a final LF adds no empty record,
  // and that a trailing tab leaves an empty last cell.
  void splitsRecords_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("records");  // cells joined by "|"
    QTest::newRow("last record without delimiter") << QByteArray("a\tb\nc\td") << QStringList{"a|b", "c|d"};
    QTest::newRow("CR LF as LF") << QByteArray("a\tb\r\nc\td\r\n") << QStringList{"a|b", "c|d"};
    QTest::newRow("final delimiter adds nothing") << QByteArray("a\n") << QStringList{"a"};
    QTest::newRow("empty cells kept") << QByteArray("\tb\t\n") << QStringList{"|b|"};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
  }
  void splitsRecords() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, records);
    QStringList got;
    for (const delimited::Record& record :
         delimited::SplitPreview(std::string_view(bytes.constData(), size_t(bytes.size())), 9, 10, 257)) {
      QStringList cells;
      for (const std::string& cell : record) cells << QString::fromStdString(cell);
      got << cells.join(QLatin1Char('|'));
    }
    QCOMPARE(got, records);
  }

  // Columns past the 257 of the map are dropped, the 257th is kept.
  void columnsPastTheMapAreIgnored() {
    // Every one of the 300 numbers is followed by a tab, so without the column limit the record
    // would hold 301 cells.
    std::string line;
    for (int c = 0; c < 300; ++c) line += std::to_string(c) + "\t";
    // Cells 0 to 256 are kept and the rest are dropped, so cell 256 must still read "256".
    const auto records = delimited::SplitPreview(line, 9, 10, ColumnMap::kColumns);
    QCOMPARE(records.size(), size_t(1));
    QCOMPARE(records[0].size(), size_t(257));
    QCOMPARE(records[0][256], std::string("256"));
    ColumnMap map;
    tVorldata field;
    field.kind = QStringLiteral("field");
    // Index 256 is the last slot the map accepts; 257 is refused.
    QVERIFY(map.set(256, &field));
    QVERIFY(!map.set(257, &field));
    tVorldata group;
    group.kind = QStringLiteral("group");
    // Setting a group node on a column clears that column instead of mapping it, which leaves the
    // map empty again.
    QVERIFY(map.set(256, &group));
    QVERIFY(map.empty());
  }

  // With code true the text must be a decimal byte from 0 to 255. With code false it must be one
  // character, turned into its CP1251 byte ("ж" gives 0xE6). Empty text is refused.
  void delimiterChecks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("code");
    QTest::addColumn<int>("byte");  // -1: refused
    QTest::newRow("tab by code") << QStringLiteral("9") << true << 9;
    QTest::newRow("255") << QStringLiteral("255") << true << 255;
    QTest::newRow("256") << QStringLiteral("256") << true << -1;
    QTest::newRow("not a number") << QStringLiteral("x") << true << -1;
    QTest::newRow("negative") << QStringLiteral("-1") << true << -1;
    QTest::newRow("character") << QStringLiteral(";") << false << int(';');
    QTest::newRow("Cyrillic character") << u("ж") << false << 0xE6;
    QTest::newRow("no character") << QString() << false << -1;
  }
  void delimiterChecks() {
    QFETCH(QString, text);
    QFETCH(bool, code);
    QFETCH(int, byte);
    // got is only compared when parsing succeeded; on refusal its value is not checked.
    unsigned char got = 0;
    const bool ok = delimited::ParseDelimiter(text, code, delimited::Encoding::cp1251, got);
    QCOMPARE(ok, byte >= 0);
    if (ok) QCOMPARE(int(got), byte);
  }

  // The preview splits the first bytes; row 0 takes the picked field's
  // caption; a group node clears the column; a bad code stops the preview.
  void previewAndPicker() {
    Recorder recorder;
    QVERIFY(!freshTable().isEmpty());
    // Two CP1251 records separated by CR LF, enough to fill preview rows 1 and 2 under the caption
    // row.
    writeFile(filePath("preview.txt"), cp1251(recordText(1) + u("\r\n") + recordText(2)));
    TConverter window(*editModel_);
    window.show();
    window.fileEdit()->setText(filePath("preview.txt"));
    QTest::mouseClick(window.previewButton(), Qt::LeftButton);
    QTableWidget* grid = window.previewGrid();
    QCOMPARE(grid->columnCount(), 4);
    QCOMPARE(grid->item(1, 0)->text(), u("Книга №1"));
    QCOMPARE(grid->item(2, 3)->text(), u("Издатель 2"));
    QVERIFY(window.textPane()->toPlainText().startsWith(u("Книга №1")));
    pickWithMouse(window, 2, pickerNode(window.picker(), "Издатели", "Имя"));
    QCOMPARE(grid->item(0, 2)->text(), u("Имя"));
    // The second group, "Издатели" (group b), has group number 2, which keeps the two "Имя" fields
    // apart in the map.
    QCOMPARE(window.columnMap().at(2)->groupNumber, 2);
    // The group node itself, found by its tree caption, is picked to clear the column.
    pickWithMouse(window, 2, window.picker()->nodeWithCaption(u(wbtexts::kTreeGroup) + u("Авторы")));
    QCOMPARE(grid->item(0, 2)->text(), QString());
    QVERIFY(window.columnMap().empty());
    // Nothing mapped: nothing loaded.
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    QCOMPARE(recorder.messages, QStringList{u(wbtexts::kNoFieldsChosen)});
    // 256 does not fit a byte, so the preview is refused and the grid keeps the previous split.
    window.recordDelimiterEdit()->setText(QStringLiteral("256"));
    QTest::mouseClick(window.previewButton(), Qt::LeftButton);
    QCOMPARE(recorder.messages.last(), u(wbtexts::kBadDelimiter));
    QCOMPARE(grid->item(1, 0)->text(), u("Книга №1"));  // the old preview stays
  }

  // 5,000 records (CR LF line ends, the last without one) load completely,
  // group fields land in their own groups, the editing model is untouched.
  void loadsEveryRecord() {
    Recorder recorder;
    const QString table = freshTable();
    QVERIFY(!table.isEmpty());
    QString text;
    constexpr int kRecords = 5000;
    // CR LF goes only between records, so record 5000 ends the file without a delimiter and must
    // still be loaded.
    for (int i = 1; i <= kRecords; ++i) text += recordText(i) + (i < kRecords ? u("\r\n") : QString());
    writeFile(filePath("books.txt"), cp1251(text));
    // A value typed into the editing model before the load must survive it, which shows the
    // converter does not write through that model.
    editModel_->fields[0].value = QStringLiteral("typed by the user");
    TConverter window(*editModel_);
    window.show();
    window.fileEdit()->setText(filePath("books.txt"));
    QTest::mouseClick(window.previewButton(), Qt::LeftButton);
    mapFourColumns(window);
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    QVERIFY2(recorder.messages.size() == 1, qPrintable(recorder.messages.join(QLatin1Char('\n'))));
    // The trailing '.' pins the exact count, so a summary such as "50001." or "500." does not
    // pass.
    QVERIFY2(recorder.messages[0].contains(u(wbtexts::kLoadStored) + QString::number(kRecords) + QLatin1Char('.')),
             qPrintable(recorder.messages[0]));
    QVERIFY(recorder.messages[0].startsWith(u(wbtexts::kLoadDone)));
    QVERIFY(recorder.questions.isEmpty());
    QVERIFY(window.frame()->runButton()->isVisible());
    QVERIFY(!window.frame()->stopButton()->isVisible());
    QVERIFY(!window.frame()->endPane()->text().isEmpty());
    QCOMPARE(editModel_->fields[0].value, QStringLiteral("typed by the user"));

    tBazaLight reader(server_.admin());
    QVERIFY(reader.LoadStructure(table));
    // QFAIL stops at the first missing number instead of running 5000 separate comparisons.
    for (int i = 1; i <= kRecords; ++i) {
      if (countWithNumber(reader, i) != 1) QFAIL(qPrintable(QStringLiteral("record %1 not found once").arg(i)));
    }
    // The sample covers the first record and both sides of the boundaries between the first
    // batches (1 | 2-1001 | 1002-…), plus the last record.
    for (int i : {1, 2, 1001, 1002, kRecords}) {
      QCOMPARE(countWithNumber(reader, i), 1);
      QVERIFY(ReadDocument(reader, reader.found[0]));
      QCOMPARE(reader.fields[0].value, u("Книга №") + QString::number(i));
      // groups[0] is group a (authors) and groups[1] is group b (publishers), matching the order
      // of the definition.
      QCOMPARE(reader.groups[0].instances[0].fields[0].value, u("Автор ") + QString::number(i));
      QCOMPARE(reader.groups[1].instances[0].fields[0].value, u("Издатель ") + QString::number(i));
    }
  }

  // 2,500 records go as record 1 alone, then 2-1001, 1002-2001 and
  // 2002-2500; with "Вести журнал добавления" every answer is in the log.
  void batchesFollowTheRecordCount() {
    Recorder recorder;
    QVERIFY(!freshTable().isEmpty());
    QString text;
    for (int i = 1; i <= 2500; ++i) text += recordText(i) + u("\n");
    writeFile(filePath("batches.txt"), cp1251(text));
    TConverter window(*editModel_);
    window.show();
    window.fileEdit()->setText(filePath("batches.txt"));
    // Logging has to be on so that each server answer is written to the load log read below.
    window.logBox()->setChecked(true);
    QTest::mouseClick(window.previewButton(), Qt::LeftButton);
    mapFourColumns(window);
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    QFile log(settingsLog(recorder));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QList<int> documentsPerAnswer;
    // Answers are written one after the other, each followed by an empty line.
    const QString all = QString::fromLatin1(log.readAll());
    // Each answer in the log ends with a blank line, so splitting on "\r\n\r\n" yields one piece
    // per answer; pieces with no document are skipped.
    for (const QString& answerText : all.split(QStringLiteral("\r\n\r\n"), Qt::SkipEmptyParts)) {
      const int documents = int(answerText.count(QStringLiteral("OK\r\ndocument ")));
      if (documents > 0) documentsPerAnswer << documents;
    }
    // 1 + 1000 + 1000 + 499 = 2500: the first record alone, two full batches, then the remainder.
    QCOMPARE(documentsPerAnswer, (QList<int>{1, 1000, 1000, 499}));
    QVERIFY(recorder.messages.last().contains(u(wbtexts::kLoadStored) + QStringLiteral("2500.")));
  }

  // Bad numbers in records 1 (sent alone: asked, Yes), 600 and 1200 (in
  // batches) and 1500 (the last batch): each loses only itself.
  void badRecordsLoseOnlyThemselves() {
    Recorder recorder;
    // Yes is the answer to the question asked when the lone first record is refused, so the load
    // goes on.
    recorder.answerYes = true;
    const QString table = freshTable();
    QVERIFY(!table.isEmpty());
    const QList<int> bad{1, 600, 1200, 1500};
    QString text;
    for (int i = 1; i <= 1500; ++i) {
      text += recordText(i, bad.contains(i) ? QStringLiteral("x") + QString::number(i) : QString()) + u("\n");
    }
    writeFile(filePath("bad.txt"), cp1251(text));
    TConverter window(*editModel_);
    window.show();
    window.fileEdit()->setText(filePath("bad.txt"));
    QTest::mouseClick(window.previewButton(), Qt::LeftButton);
    mapFourColumns(window);
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    // Only the refusal of record 1 is asked about; the refusals inside batches (600, 1200, 1500)
    // are counted without a question.
    QCOMPARE(recorder.questions, QStringList{u(wbtexts::kContinueLoad)});
    const QString summary = recorder.messages.last();
    // 1500 records less 4 bad ones gives 1496 stored and 4 refused.
    QVERIFY2(summary.contains(u(wbtexts::kLoadStored) + QStringLiteral("1496") + u(wbtexts::kLoadRefused) +
                              QStringLiteral("4")),
             qPrintable(summary));
    QVERIFY(window.frame()->messagePane()->text() == summary);
    tBazaLight reader(server_.admin());
    QCOMPARE(TableLength(reader, table), 1496);
    QFile log(settingsLog(recorder));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The log is written in CP1251, so it is decoded before searching for the Cyrillic log texts.
    const QString logged = wire::fromCp1251(log.readAll().toStdString());
    for (int i : bad) {
      QVERIFY2(logged.contains(u(wbtexts::kLogDocument) + QString::number(i) + u(wbtexts::kLogNotStored)),
               qPrintable(logged));
    }
    // Exactly four "not stored" entries, one for each bad record and none for its neighbours in
    // the same batch.
    QCOMPARE(logged.count(u(wbtexts::kLogNotStored)), 4);
  }

  // UTF-8 input: Cyrillic is converted, a character without a CP1251 form
  // is reported with its row and column and its record is not stored.
  void utf8Input() {
    Recorder recorder;
    const QString table = freshTable();
    QVERIFY(!table.isEmpty());
    // Record 3 holds U+2603, which CP1251 lacks, and its number column is 3, so its absence can be
    // checked through the index.
    const QString text = recordText(1) + u("\n") + recordText(2) + u("\n") + u("Снеговик ☃\t3\ta\tb\n") + recordText(4);
    writeFile(filePath("utf8.txt"), text.toStdString());
    TConverter window(*editModel_);
    window.show();
    window.fileEdit()->setText(filePath("utf8.txt"));
    // Index 1 of the encoding choice reads the file as UTF-8; the preview below shows the snowman,
    // so the bytes were decoded.
    window.encodingChoice()->setCurrentIndex(1);
    QTest::mouseClick(window.previewButton(), Qt::LeftButton);
    QCOMPARE(window.previewGrid()->item(3, 0)->text(), u("Снеговик ☃"));
    mapFourColumns(window);
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    QVERIFY2(recorder.messages.last().contains(u(wbtexts::kLoadStored) + QStringLiteral("3") +
                                               u(wbtexts::kLoadRefused) + QStringLiteral("1")),
             qPrintable(recorder.messages.last()));
    QFile log(settingsLog(recorder));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = wire::fromCp1251(log.readAll().toStdString());
    // The expected log text names row 3 and column 1 with the character. Since the log is CP1251,
    // that character comes back as "?" after decoding, hence the replace.
    QVERIFY2(logged.contains(u(wbtexts::kNoCp1251).arg(3).arg(1).arg(u("☃")).replace(u("☃"), u("?"))),
             qPrintable(logged));
    tBazaLight reader(server_.admin());
    QVERIFY(reader.LoadStructure(table));
    QCOMPARE(countWithNumber(reader, 4), 1);
    QVERIFY(ReadDocument(reader, reader.found[0]));
    QCOMPARE(reader.fields[0].value, u("Книга №4"));
    // Record 3 was refused as a whole, so none of its cells reached the server.
    QCOMPARE(countWithNumber(reader, 3), 0);
  }

  // The main window's "Импорт" -> "Файл с разделителями " opens the window
  // over the open table (no longer the "later version" message).
  void mainWindowOpensTheImport() {
    Recorder recorder;
    QString title;
    int pickerNodes = 0;
    // The callback runs on the converter the main-window command opened; openFromMainWindow
    // reports whether it was reached.
    QVERIFY(openFromMainWindow<TConverter>(wbtexts::kImportDelimited, [&](TConverter& converter) {
      title = converter.windowTitle();
      pickerNodes = converter.picker()->topLevelItem(0)->childCount();
    }));
    QCOMPARE(title, u(wbtexts::kConverterCaption));
    // The top node has four children: the fields title and num and the groups a and b.
    QCOMPARE(pickerNodes, 4);  // two fields, two groups
    QVERIFY(recorder.messages.isEmpty());
  }

  // "Остановить  " during a load: the window refuses to close while it
  // runs, its controls are disabled, and the summary says what was stored.
  void stopDuringLoad() {
    Recorder recorder;
    const QString table = freshTable();
    QVERIFY(!table.isEmpty());
    QString text;
    // 3000 records give a load long enough to still be running when the zero-delay timer fires
    // from the events it processes.
    for (int i = 1; i <= 3000; ++i) text += recordText(i) + u("\n");
    writeFile(filePath("stop.txt"), cp1251(text));
    TConverter window(*editModel_);
    window.show();
    window.fileEdit()->setText(filePath("stop.txt"));
    QTest::mouseClick(window.previewButton(), Qt::LeftButton);
    mapFourColumns(window);
    bool previewDisabled = false;
    bool closedWhileRunning = true;
    // Runs inside the load: it checks that the input controls are disabled, tries to close the
    // window, then presses stop.
    QTimer::singleShot(0, &window, [&] {
      previewDisabled = !window.previewButton()->isEnabled() && !window.fileEdit()->isEnabled();
      window.close();
      closedWhileRunning = !window.isVisible();
      QTest::mouseClick(window.frame()->stopButton(), Qt::LeftButton);
    });
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    QVERIFY(previewDisabled);
    QVERIFY(!closedWhileRunning);
    // The first message is the refusal to close while loading runs.
    QCOMPARE(recorder.messages.first(), u(wbtexts::kLoadRunning));
    const QString summary = recorder.messages.last();
    QVERIFY2(summary.startsWith(u(wbtexts::kLoadStopped)), qPrintable(summary));
    tBazaLight reader(server_.admin());
    const int stored = TableLength(reader, table);
    QVERIFY2(summary.contains(u(wbtexts::kLoadStored) + QString::number(stored) + QLatin1Char('.')), qPrintable(summary));
    // At least record 1 goes before the stop is seen, and the stop must leave some records
    // unloaded.
    QVERIFY(stored >= 1 && stored < 3000);
    QVERIFY(window.previewButton()->isEnabled());
    window.close();
    QVERIFY(!window.isVisible());
  }

 private:
  // The load log is kept in the recorder's settings folder under the name from kTxtLoadLog.
  static QString settingsLog(const Recorder& recorder) {
    return recorder.config.path() + QLatin1Char('/') + u(wbtexts::kTxtLoadLog);
  }
};

// The static registration object adds this class to the registry of tests to be run.
static RegisterTest<ImportTest> registerImportTest;

#include "import_test.moc"
