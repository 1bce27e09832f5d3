// The two clipboard imports against a real server: spreadsheet text (TAB
// cells, LF line ends, a quoted cell holding a line break) pasted through
// the clipboard loads through the vertical window and the horizontal one;
// a character with no CP1251 form refuses its row by row and column; the
// pop-up menu moves the field map with the columns (rows); templates saved
// and opened map the same fields and refuse a changed tree. Without a
// server: splitting pasted text and dropping blank rows and columns.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QListWidget>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "import_test_case.h"
#include "model/answer_status.h"
#include "model/clipboard_table.h"
#include "model/document_edit.h"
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
#include "ui/tfexporthelp.h"
#include "ui/tfgortable.h"
#include "ui/tloadfromexcel.h"
#include "wb_texts.h"

namespace {

QString q(const char* utf8) { return QuotedValue(QString::fromUtf8(utf8)); }

QString clipDefinition(const QString& table) {
  return QStringLiteral("create table ") + table + QStringLiteral(" alias ") + q("Буфер") + QStringLiteral(" {\r\n") +
         QStringLiteral("   field title alias ") + q("Название") + QStringLiteral(" : text {\r\n") +
         QStringLiteral("      index t ") + q("whole") + QStringLiteral(";\r\n   };\r\n") +
         QStringLiteral("   field num alias ") + q("Номер") + QStringLiteral(" : int64 null {\r\n") +
         QStringLiteral("      index v ") + q("whole") + QStringLiteral(";\r\n   };\r\n") +
         QStringLiteral("   group a alias ") + q("Авторы") + QStringLiteral(" {\r\n") +
         QStringLiteral("      field name alias ") + q("Имя") + QStringLiteral(" : text null {\r\n      };\r\n   };\r\n};");
}

// The picker's node `field` (below the group `group` when given).
const tVorldata* fieldNode(FieldPicker* picker, const char* group, const char* field) {
  QTreeWidgetItem* parent = picker->topLevelItem(0);
  if (group != nullptr) parent = picker->nodeWithCaption(u(wbtexts::kTreeGroup) + u(group));
  if (parent == nullptr) return nullptr;
  for (int i = 0; i < parent->childCount(); ++i) {
    if (parent->child(i)->text(0) == u(field)) {
      auto* node = dynamic_cast<VorlTreeItem*>(parent->child(i));
      return node == nullptr ? nullptr : &node->record();
    }
  }
  return nullptr;
}

QTreeWidgetItem* fieldItem(FieldPicker* picker, const char* group, const char* field) {
  const tVorldata* node = fieldNode(picker, group, field);
  if (node == nullptr) return nullptr;
  return picker->nodeAt(picker->positionOf(*node));
}

// A right-button click on the cell (row, column) of `grid`: its pop-up menu.
void popupOn(QTableWidget* grid, int row, int column) {
  const QPoint pos(grid->columnViewportPosition(column) + 2, grid->rowViewportPosition(row) + 2);
  QContextMenuEvent event(QContextMenuEvent::Mouse, pos, grid->viewport()->mapToGlobal(pos));
  QApplication::sendEvent(grid->viewport(), &event);
}

void trigger(QMenu* menu, const char* caption) {
  for (QAction* action : menu->actions()) {
    if (action->text() == u(caption)) {
      action->trigger();
      menu->hide();
      return;
    }
  }
  QFAIL(caption);
}

// Table text as a spreadsheet copies it: TAB between cells, LF after each
// row, a cell with a line break (and a quote) quoted.
const char* kSpreadsheet =
    "Название\tНомер\tАвтор\n"
    "Книга один\t1\tПушкин\n"
    "\"Книга\nдва \"\"новая\"\"\"\t2\tГоголь\n"
    "\t\t\n"
    "Книга три\t3\tЛермонтов\n";

// Four blocks of three lines, one empty line between them, as a
// spreadsheet copies them; the second block's title is a quoted cell
// with a line break.
QString horizontalText() {
  QString text;
  for (int i = 1; i <= 4; ++i) {
    const QString title = i == 2 ? u("\"Книга\nвторая\"") : u("Книга ") + QString::number(i);
    text += u("Название\t") + title + u("\nПримечание\tлишнее\nНомер\t") + QString::number(i) + u("\n");
    if (i < 4) text += u("\t\n");
  }
  return text;
}

}  // namespace

class ClipboardImportTest : public ImportTestCase {
  Q_OBJECT
 public:
  ClipboardImportTest() : ImportTestCase("clip", clipDefinition) {}

 private:
  // The documents stored in `table` with numbers 1 to 9, as
  // "title|number|author", sorted.
  QStringList storedTitles(const QString& table) {
    tBazaLight reader(server_.admin());
    if (!reader.LoadStructure(table)) return {QStringLiteral("no table")};
    QStringList titles;
    for (int n = 1; n <= 9; ++n) {
      if (!RunSearch(reader, QStringLiteral("select from ") + table + QStringLiteral(" where num.v=") +
                                 QuotedValue(QString::number(n)) + QLatin1Char(';'))) {
        continue;
      }
      const auto found = reader.found;
      for (const auto& id : found) {
        if (!ReadDocument(reader, id)) return {QStringLiteral("unreadable")};
        titles << reader.fields[0].value + QLatin1Char('|') + reader.fields[1].value + QLatin1Char('|') +
                      reader.groups[0].instances[0].fields[0].value;
      }
    }
    titles.sort();
    return titles;
  }

 private slots:
  void initTestCase() { QVERIFY(startServer()); }
  void cleanupTestCase() { stopServer(); }

  void splitsPastedText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");  // cells joined by "|"
    QTest::newRow("TAB, LF") << u("a\tb\nc\td\n") << QStringList{"a|b", "c|d"};
    QTest::newRow("TAB, CR LF, no last line end") << u("a\tb\r\nc\td") << QStringList{"a|b", "c|d"};
    QTest::newRow("TAB, CR alone") << u("a\tb\rc\td\r") << QStringList{"a|b", "c|d"};
    QTest::newRow("empty cells kept") << u("\tb\t\n") << QStringList{"|b|"};
    QTest::newRow("quoted cell with line breaks and a TAB")
        << u("\"x\r\ny\tz\"\tb\nc\td\n") << QStringList{"x\r\ny\tz|b", "c|d"};
    QTest::newRow("doubled quote in a quoted cell") << u("\"say \"\"hi\"\"\"\t1\n") << QStringList{"say \"hi\"|1"};
    QTest::newRow("quote inside a cell is text") << u("5\" disk\t1\n") << QStringList{"5\" disk|1"};
    QTest::newRow("two spaces") << u("a  b\r\n") << QStringList{"a| b"};
    QTest::newRow("three spaces") << u("a   b") << QStringList{"a|| b"};
    QTest::newRow("one space stays") << u("a b  c\n") << QStringList{"a b| c"};
    QTest::newRow("no quoting without TAB") << u("\"a\nb\"") << QStringList{"\"a", "b\""};
    QTest::newRow("empty") << QString() << QStringList{};
  }
  void splitsPastedText() {
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    QStringList got;
    for (const clipboard::Row& row : clipboard::Split(text)) {
      QStringList cells(row.begin(), row.end());
      got << cells.join(QLatin1Char('|'));
    }
    QCOMPARE(got, rows);
  }

  // Blank columns go (not the first), blank rows go; a row whose only
  // text is in the first column stays.
  void dropsBlankRowsAndColumns() {
    clipboard::Table table = clipboard::Split(u("\t \tx\t\n\t\t\t\n a\t\t\t\n\t\t\t \n"));
    clipboard::DropBlank(table);
    QCOMPARE(table.size(), size_t(2));
    QCOMPARE(table[0], (clipboard::Row{QString(), u("x")}));
    QCOMPARE(table[1], (clipboard::Row{u(" a"), QString()}));
  }

  // The spreadsheet text goes through the clipboard and the paste button;
  // fields are picked with the mouse over row 0; every row is stored, the
  // quoted cell with its line break and quotes.
  void verticalLoadsSpreadsheetText() {
    Recorder recorder;
    const QString table = freshTable();
    QVERIFY(!table.isEmpty());
    TLoadFromExcel window(*editModel_);
    window.show();
    QGuiApplication::clipboard()->setText(u(kSpreadsheet));
    QTest::mouseClick(window.pasteButton(), Qt::LeftButton);
    QTableWidget* grid = window.grid();
    QCOMPARE(grid->columnCount(), 3);
    QCOMPARE(grid->rowCount(), 5);  // row 0 and four rows: the blank one dropped
    QCOMPARE(grid->item(3, 0)->text(), u("Книга\nдва \"новая\""));
    QCOMPARE(grid->item(4, 2)->text(), u("Лермонтов"));
    QTest::mouseClick(window.helpButton(), Qt::LeftButton);
    auto* help = window.findChild<TfExportHelp*>();
    QVERIFY(help != nullptr && help->isVisible());
    QVERIFY(help->textPane()->toPlainText().contains(u("Вставить данные из буфера обмена")));
    help->close();
    // Without fields nothing loads.
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    QCOMPARE(recorder.messages, QStringList{u(wbtexts::kNoFieldsChosen)});
    recorder.messages.clear();
    const std::pair<int, QTreeWidgetItem*> picks[] = {
        {0, fieldItem(window.picker(), nullptr, "Название")},
        {1, fieldItem(window.picker(), nullptr, "Номер")},
        {2, fieldItem(window.picker(), "Авторы", "Имя")}};
    for (const auto& [column, node] : picks) {
      QVERIFY(node != nullptr);
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(0, column)).center());
      QVERIFY(window.picker()->isVisible());
      QTest::mouseClick(window.picker()->viewport(), Qt::LeftButton, {}, window.picker()->visualItemRect(node).center());
      QVERIFY(!window.picker()->isVisible());
    }
    QCOMPARE(grid->item(0, 2)->text(), u("Имя"));
    // The header row is data here: delete it through the pop-up menu.
    popupOn(grid, 1, 1);
    QVERIFY(window.popupMenu()->isVisible());
    trigger(window.popupMenu(), wbtexts::kDeleteRow);
    QCOMPARE(grid->rowCount(), 4);
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY2(recorder.messages[0].startsWith(u(wbtexts::kLoadDone) + u(wbtexts::kLoadStored) + QStringLiteral("3.")),
             qPrintable(recorder.messages[0]));
    QCOMPARE(storedTitles(table), (QStringList{u("Книга\nдва \"новая\"|2|Гоголь"), u("Книга один|1|Пушкин"),
                                               u("Книга три|3|Лермонтов")}));
  }

  // A character CP1251 cannot hold refuses its row, named by row and
  // column; the other rows are stored unchanged.
  void characterWithoutCp1251RefusesItsRow() {
    Recorder recorder;
    const QString table = freshTable();
    QVERIFY(!table.isEmpty());
    TLoadFromExcel window(*editModel_);
    window.show();
    window.pasteText(u("Первая\t1\tА\nВторая ✓\t2\tБ\nТретья\t3\tВ\n"));
    window.setColumnField(0, fieldNode(window.picker(), nullptr, "Название"));
    window.setColumnField(1, fieldNode(window.picker(), nullptr, "Номер"));
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY2(recorder.messages[0].contains(u(wbtexts::kLoadStored) + QStringLiteral("2") + u(wbtexts::kLoadRefused) +
                                           QStringLiteral("1")),
             qPrintable(recorder.messages[0]));
    QFile log(recorder.config.path() + QLatin1Char('/') + u(wbtexts::kExcelLoadLog));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logText = wire::fromCp1251(log.readAll().toStdString());
    QVERIFY2(logText.contains(u(wbtexts::kNoCp1251).arg(2).arg(QStringLiteral("1"), u("✓")).left(20)),
             qPrintable(logText));
    QCOMPARE(storedTitles(table), (QStringList{u("Первая|1|"), u("Третья|3|")}));
  }

  // The pop-up menu: a column added before a mapped one moves its field
  // right, deleting a column moves the later fields left, clearing a cell
  // of row 0 clears the field; row 0 is never deleted.
  void popupMovesFieldsWithColumns() {
    Recorder recorder;
    QVERIFY(!freshTable().isEmpty());
    TLoadFromExcel window(*editModel_);
    window.show();
    window.pasteText(u("a\tb\tc\n"));
    const tVorldata* title = fieldNode(window.picker(), nullptr, "Название");
    const tVorldata* number = fieldNode(window.picker(), nullptr, "Номер");
    window.setColumnField(0, title);
    window.setColumnField(2, number);
    QTableWidget* grid = window.grid();
    popupOn(grid, 1, 0);
    trigger(window.popupMenu(), wbtexts::kAddColumn);
    QCOMPARE(grid->columnCount(), 4);
    QVERIFY(window.columnMap().at(0) == nullptr);
    QCOMPARE(window.columnMap().at(1)->name, title->name);
    QCOMPARE(window.columnMap().at(3)->name, number->name);
    QCOMPARE(grid->item(0, 3)->text(), number->caption);
    QCOMPARE(grid->item(1, 1)->text(), u("a"));
    popupOn(grid, 1, 2);
    trigger(window.popupMenu(), wbtexts::kDeleteColumn);
    QCOMPARE(grid->columnCount(), 3);
    QCOMPARE(window.columnMap().at(2)->name, number->name);
    QCOMPARE(grid->item(1, 2)->text(), u("c"));
    popupOn(grid, 0, 1);
    trigger(window.popupMenu(), wbtexts::kClearCell);
    QVERIFY(window.columnMap().at(1) == nullptr);
    QCOMPARE(grid->item(0, 1)->text(), QString());
    popupOn(grid, 0, 2);
    trigger(window.popupMenu(), wbtexts::kDeleteRow);
    QCOMPARE(grid->rowCount(), 2);
    QCOMPARE(grid->item(0, 2)->text(), number->caption);
  }

  // Three columns, the middle one without a field: the template opened in
  // a new window maps the same fields; a changed caption or a line that
  // is not a number stops with "Неверный формат файла".
  void verticalTemplateRoundTrip() {
    Recorder recorder;
    QVERIFY(!freshTable().isEmpty());
    const QString path = files_.filePath(QStringLiteral("vertical.txt"));
    {
      TLoadFromExcel window(*editModel_);
      window.pasteText(u("a\tb\tc\n"));
      window.setColumnField(0, fieldNode(window.picker(), "Авторы", "Имя"));
      window.setColumnField(2, fieldNode(window.picker(), nullptr, "Номер"));
      QVERIFY(window.saveTemplate(path));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    const QList<QByteArray> lines = bytes.split('\n');
    QCOMPARE(lines.size(), 7);  // six lines, each ended by CR LF
    QCOMPARE(lines[2], QByteArray("\r"));
    QCOMPARE(lines[3], QByteArray("-1\r"));
    TLoadFromExcel window(*editModel_);
    window.pasteText(u("x\n"));
    QVERIFY(window.openTemplate(path));
    QCOMPARE(window.grid()->columnCount(), 3);
    QCOMPARE(window.columnMap().at(0)->groupNumber, 1);
    QCOMPARE(window.columnMap().at(0)->name, QStringLiteral("name"));
    QVERIFY(window.columnMap().at(1) == nullptr);
    QCOMPARE(window.columnMap().at(2)->name, QStringLiteral("num"));
    QCOMPARE(window.grid()->item(0, 2)->text(), u("Номер"));
    QVERIFY(recorder.messages.isEmpty());

    QByteArray changed = bytes;
    std::string oldCaption;
    wire::toCp1251(u("Номер"), oldCaption);
    changed.replace(QByteArray::fromStdString(oldCaption), "Number");
    const QString bad = files_.filePath(QStringLiteral("changed.txt"));
    QFile out(bad);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(changed);
    out.close();
    TLoadFromExcel other(*editModel_);
    QVERIFY(!other.openTemplate(bad));
    QCOMPARE(recorder.messages, QStringList{u(wbtexts::kBadFileFormat)});
    QCOMPARE(other.columnMap().at(0)->name, QStringLiteral("name"));  // the columns read so far keep theirs
    QVERIFY(other.columnMap().at(2) == nullptr);
  }

  void findsBlocks_data() {
    QTest::addColumn<QStringList>("fieldColumn");  // rows from 1
    QTest::addColumn<bool>("repeated");
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("end");  // -1: refused
    QTest::addColumn<int>("step");
    const QStringList firstBlock{"A", "", "B", "", "", "", "", "", "", "", "", "", "", "", "", ""};
    QTest::newRow("first block marked") << firstBlock << true << 1 << 3 << 4;
    QTest::newRow("two blocks marked")
        << QStringList{"A", "", "B", "", "A", "", "B", "", "", "", "", ""} << true << 1 << 3 << 4;
    QTest::newRow("not repeated: one block") << firstBlock << false << 1 << 3 << 3 + 17;
    QTest::newRow("field row not first") << QStringList{"", "A", "B", "", "", "A"} << true << 0 << 3 << 3;
    QTest::newRow("end + gap zero") << firstBlock << true << -3 << -1 << 0;
    QTest::newRow("end + gap negative") << firstBlock << true << -10 << -1 << 0;
    QTest::newRow("no field") << QStringList{"", ""} << true << 1 << -1 << 0;
  }
  void findsBlocks() {
    QFETCH(QStringList, fieldColumn);
    QFETCH(bool, repeated);
    QFETCH(int, gap);
    QFETCH(int, end);
    QFETCH(int, step);
    std::vector<QString> column{QString()};
    for (const QString& text : fieldColumn) column.push_back(text);
    clipboard::Blocks blocks;
    QCOMPARE(clipboard::FindBlocks(column, repeated, gap, blocks), end >= 0);
    if (end < 0) return;
    QCOMPARE(blocks.end, end);
    QCOMPARE(blocks.step, step);
  }

  // The spreadsheet text through the clipboard: blocks of three rows and
  // a gap of one; "Заполнить таблицу" marks every block; the load stores
  // one document per block, the quoted title with its line break.
  void horizontalLoadsSpreadsheetText() {
    Recorder recorder;
    const QString table = freshTable();
    QVERIFY(!table.isEmpty());
    TfGorTable window(*editModel_);
    window.show();
    QGuiApplication::clipboard()->setText(horizontalText());
    QTest::mouseClick(window.pasteButton(), Qt::LeftButton);
    QTableWidget* grid = window.grid();
    QCOMPARE(grid->rowCount(), 16);  // the header and 15 lines: the empty ones stay
    QCOMPARE(grid->columnCount(), 4);
    QCOMPARE(grid->item(0, 3)->text(), QStringLiteral("2"));
    QCOMPARE(grid->item(5, 3)->text(), u("Книга\nвторая"));
    // Row 1 by mouse: the field in column 0, the data number in column 1.
    QTreeWidgetItem* title = fieldItem(window.picker(), nullptr, "Название");
    QVERIFY(title != nullptr);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(1, 0)).center());
    QVERIFY(window.picker()->isVisible());
    QTest::mouseClick(window.picker()->viewport(), Qt::LeftButton, {}, window.picker()->visualItemRect(title).center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      QRect(grid->columnViewportPosition(1), grid->rowViewportPosition(1), grid->columnWidth(1),
                            grid->rowHeight(1)).center());
    QVERIFY(window.numberPicker()->isVisible());
    QCOMPARE(window.numberPicker()->count(), 2);
    QListWidgetItem* two = window.numberPicker()->item(1);
    QTest::mouseClick(window.numberPicker()->viewport(), Qt::LeftButton, {},
                      window.numberPicker()->visualItemRect(two).center());
    QCOMPARE(grid->item(1, 1)->text(), QStringLiteral("2"));
    window.setRowField(3, fieldNode(window.picker(), nullptr, "Номер"));
    window.setDataNumber(3, 2);
    window.repeatedBox()->setChecked(true);
    QVERIFY(window.fillButton()->isVisible());
    window.gapEdit()->setValue(1);
    QTest::mouseClick(window.fillButton(), Qt::LeftButton);
    QVERIFY(recorder.messages.isEmpty());
    for (int row = 1; row < 16; ++row) {
      const QString expected = row % 4 == 1 ? u("Название") : row % 4 == 3 ? u("Номер") : QString();
      QCOMPARE(grid->item(row, 0) == nullptr ? QString() : grid->item(row, 0)->text(), expected);
    }
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY2(recorder.messages[0].startsWith(u(wbtexts::kLoadDone) + u(wbtexts::kLoadStored) + QStringLiteral("4.")),
             qPrintable(recorder.messages[0]));
    QCOMPARE(storedTitles(table), (QStringList{u("Книга\nвторая|2|"), u("Книга 1|1|"), u("Книга 3|3|"),
                                               u("Книга 4|4|")}));
  }

  // Unticked, only the first block loads; a field row without a data
  // number and a gap that keeps the blocks in place are refused with
  // their message and nothing sent; a last block past the grid is not read.
  void horizontalRefusals() {
    Recorder recorder;
    const QString table = freshTable();
    QVERIFY(!table.isEmpty());
    TfGorTable window(*editModel_);
    window.show();
    window.pasteText(u("Название\tA\nНомер\t1\nНазвание\tB\nНомер\t2\nНазвание\tC\n"));
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    QCOMPARE(recorder.messages, QStringList{u(wbtexts::kNoFieldsChosen)});
    window.setRowField(1, fieldNode(window.picker(), nullptr, "Название"));
    window.setRowField(2, fieldNode(window.picker(), nullptr, "Номер"));
    window.setDataNumber(1, 2);
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    QCOMPARE(recorder.messages.last(), u(wbtexts::kGorNoDataNumber).arg(2).arg(u("Номер")));
    window.setDataNumber(2, 2);
    window.repeatedBox()->setChecked(true);
    window.gapEdit()->setValue(-2);
    QTest::mouseClick(window.fillButton(), Qt::LeftButton);
    QCOMPARE(recorder.messages.last(), u(wbtexts::kGorBadGap));
    QCOMPARE(recorder.messages.size(), 3);
    QCOMPARE(storedTitles(table), QStringList{});
    window.gapEdit()->setValue(0);
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    QVERIFY2(recorder.messages.last().contains(u(wbtexts::kLoadStored) + QStringLiteral("2.")),
             qPrintable(recorder.messages.last()));
    window.repeatedBox()->setChecked(false);
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    QCOMPARE(storedTitles(table), (QStringList{u("A|1|"), u("A|1|"), u("B|2|")}));
  }

  // 300 rows: a row's field moves with it when rows are added or deleted
  // above it, past the 257th row too; the header row stays.
  void rowFieldsFollowRows() {
    Recorder recorder;
    QVERIFY(!freshTable().isEmpty());
    TfGorTable window(*editModel_);
    window.show();
    QString text;
    for (int i = 1; i <= 300; ++i) text += QStringLiteral("v") + QString::number(i) + QLatin1Char('\n');
    window.pasteText(text);
    QTableWidget* grid = window.grid();
    QCOMPARE(grid->rowCount(), 301);
    const tVorldata* number = fieldNode(window.picker(), nullptr, "Номер");
    window.setRowField(280, number);
    window.setRowField(5, fieldNode(window.picker(), nullptr, "Название"));
    popupOn(grid, 10, 2);
    trigger(window.popupMenu(), wbtexts::kAddRow);
    QCOMPARE(window.rowField(281)->name, QStringLiteral("num"));
    QVERIFY(window.rowField(280) == nullptr);
    QCOMPARE(grid->item(281, 0)->text(), u("Номер"));
    QCOMPARE(grid->item(281, 2)->text(), QStringLiteral("v280"));
    popupOn(grid, 3, 2);
    trigger(window.popupMenu(), wbtexts::kDeleteRow);
    QCOMPARE(window.rowField(280)->name, QStringLiteral("num"));
    QCOMPARE(window.rowField(4)->name, QStringLiteral("title"));
    QCOMPARE(grid->item(280, 2)->text(), QStringLiteral("v280"));
    popupOn(grid, 0, 2);
    trigger(window.popupMenu(), wbtexts::kDeleteRow);
    QCOMPARE(grid->item(0, 0)->text(), u(wbtexts::kGorFieldColumn));
    popupOn(grid, 4, 0);
    trigger(window.popupMenu(), wbtexts::kClearCell);
    QVERIFY(window.rowField(4) == nullptr);
    // "Удалить пустые значения": blank rows go, the fields below move up.
    window.pasteText(u("a\t\n\t \nb\t\n"));
    window.setRowField(3, number);
    QCOMPARE(grid->columnCount(), 3);  // the blank data column went, one stays
    window.removeBlank();
    QCOMPARE(grid->rowCount(), 3);
    QCOMPARE(window.rowField(2)->name, QStringLiteral("num"));
    QCOMPARE(grid->item(2, 2)->text(), u("b"));
  }

  // The first block's fields and data numbers saved and opened in a new
  // window; nothing to save without a field.
  void horizontalTemplateRoundTrip() {
    Recorder recorder;
    QVERIFY(!freshTable().isEmpty());
    const QString path = files_.filePath(QStringLiteral("horizontal.txt"));
    {
      TfGorTable window(*editModel_);
      window.pasteText(horizontalText());
      QVERIFY(!window.saveTemplate(path));
      QCOMPARE(recorder.messages, QStringList{u(wbtexts::kGorNoFields)});
      window.setRowField(1, fieldNode(window.picker(), nullptr, "Название"));
      window.setDataNumber(1, 2);
      window.setRowField(3, fieldNode(window.picker(), "Авторы", "Имя"));
      window.setDataNumber(3, 1);
      QVERIFY(window.saveTemplate(path));
    }
    TfGorTable window(*editModel_);
    window.pasteText(horizontalText());
    QVERIFY(window.openTemplate(path));
    QCOMPARE(window.rowField(1)->name, QStringLiteral("title"));
    QCOMPARE(window.grid()->item(1, 1)->text(), QStringLiteral("2"));
    QVERIFY(window.rowField(2) == nullptr);
    QCOMPARE(window.rowField(3)->groupNumber, 1);
    QCOMPARE(window.grid()->item(3, 1)->text(), QStringLiteral("1"));
    QCOMPARE(window.grid()->item(3, 0)->text(), u("Имя"));
    QCOMPARE(recorder.messages.size(), 1);
  }
};

static RegisterTest<ClipboardImportTest> registerClipboardImportTest;

#include "clipboard_import_test.moc"
