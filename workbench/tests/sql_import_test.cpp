// The SQL source import. Without a server: converting a value by its
// field's type (NULL, dates, times, doubles, integers, BLOBs, CP1251), the
// document of one record (leftmost column, a group written for any mapped
// field, unmapped fields null), a refused value naming its record and
// column, and templates without the password. Against a real server: an
// SQLite file of 20,000 records loads through the window and every value
// is read back and found by select; a value that does not convert refuses
// its record alone; a stop ends between records and sends what was read;
// closing the window during a load stops it and waits; the main window
// opens the window; a PostgreSQL source loads when PostgreSQL is installed.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>
#include <cmath>
#include <map>
#include <optional>

#include "import_test_case.h"
#include "model/answer_status.h"
#include "model/document_search.h"
#include "model/exec_request.h"
#include "model/import_kit.h"
#include "model/sql_source.h"
#include "model/table_list.h"
#include "model/vorl_model.h"
#include "model/wire_text.h"
#include "support/postgres_cluster.h"
#include "test_registry.h"
#include "test_support.h"
#include "ui/field_picker.h"
#include "ui/import_frame.h"
#include "ui/sql_connection_dialog.h"
#include "ui/structure_trees.h"
#include "ui/tdbview.h"
#include "ui/tloadado.h"
#include "wb_texts.h"

using sqlsource::Converted;

namespace {

std::string cp1251(const QString& text) {
  std::string bytes;
  wire::toCp1251(text, bytes);
  return bytes;
}

// A field node of the document tree as the picker gives it.
tVorldata fieldNode(const QString& name, int groupNumber, int number) {
  tVorldata node;
  node.kind = QStringLiteral("field");
  node.name = name;
  node.caption = name;
  node.groupNumber = groupNumber;
  node.number = number;
  return node;
}

}  // namespace

class SqlSourceTest : public QObject {
  Q_OBJECT
 private slots:
  void convertsByFieldType_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("result");  // Converted
    QTest::addColumn<QByteArray>("bytes");
    const int value = int(Converted::value), null = int(Converted::null), failed = int(Converted::failed);
    QTest::newRow("NULL text") << QVariant(QMetaType(QMetaType::QString)) << "text" << null << QByteArray();
    QTest::newRow("NULL int64") << QVariant(QMetaType(QMetaType::LongLong)) << "int64" << null << QByteArray();
    QTest::newRow("NULL date") << QVariant(QMetaType(QMetaType::QDate)) << "date" << null << QByteArray();
    QTest::newRow("empty text is a value") << QVariant(QString()) << "text" << value << QByteArray();
    QTest::newRow("Cyrillic text to CP1251") << QVariant(u("Ёлка №1")) << "text" << value
                                             << QByteArray::fromStdString(cp1251(u("Ёлка №1")));
    QTest::newRow("no CP1251 form") << QVariant(u("中文")) << "text" << failed << QByteArray();
    QTest::newRow("date value") << QVariant(QDate(2024, 3, 5)) << "date" << value << QByteArray("05.03.2024");
    QTest::newRow("ISO date text") << QVariant(u("2024-03-05")) << "date" << value << QByteArray("05.03.2024");
    QTest::newRow("dd.mm.yyyy text kept") << QVariant(u("31.12.1999")) << "date" << value << QByteArray("31.12.1999");
    QTest::newRow("date and time into a date") << QVariant(QDateTime(QDate(2024, 3, 5), QTime(10, 0))) << "date"
                                               << value << QByteArray("05.03.2024");
    QTest::newRow("year past 9999") << QVariant(QDate(12000, 1, 1)) << "date" << failed << QByteArray();
    QTest::newRow("not a date") << QVariant(u("вчера")) << "date" << failed << QByteArray();
    QTest::newRow("time value") << QVariant(QTime(7, 5, 9)) << "time" << value << QByteArray("07:05:09");
    QTest::newRow("hh:mm text gets seconds") << QVariant(u("07:05")) << "time" << value << QByteArray("07:05:00");
    QTest::newRow("time with milliseconds") << QVariant(u("23:59:58.250")) << "time" << value << QByteArray("23:59:58");
    QTest::newRow("datetime value") << QVariant(QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30))) << "datetime"
                                    << value << QByteArray("05.03.2024 10:20:30");
    QTest::newRow("ISO datetime with a blank") << QVariant(u("2024-03-05 10:20")) << "datetime" << value
                                               << QByteArray("05.03.2024 10:20:00");
    QTest::newRow("ISO datetime with T") << QVariant(u("2024-03-05T10:20:30")) << "datetime" << value
                                         << QByteArray("05.03.2024 10:20:30");
    QTest::newRow("date into datetime") << QVariant(QDate(2024, 3, 5)) << "datetime" << value
                                        << QByteArray("05.03.2024 00:00:00");
    QTest::newRow("double") << QVariant(2.5) << "double" << value << QByteArray("2.5");
    QTest::newRow("integral double has a point") << QVariant(3.0) << "double" << value << QByteArray("3.0");
    QTest::newRow("large double") << QVariant(1e20) << "double" << value << QByteArray("1.0e+20");
    QTest::newRow("17 digits cut to 16") << QVariant(0.1 + 0.2) << "double" << value << QByteArray("0.3");
    QTest::newRow("integer into double") << QVariant(qlonglong(42)) << "double" << value << QByteArray("42.0");
    QTest::newRow("decimal comma text") << QVariant(u("3,25")) << "double" << value << QByteArray("3.25");
    QTest::newRow("infinity") << QVariant(INFINITY) << "double" << failed << QByteArray();
    QTest::newRow("exponent past 300") << QVariant(1e-310) << "double" << failed << QByteArray();
    QTest::newRow("int64 smallest") << QVariant(std::numeric_limits<qlonglong>::min()) << "int64" << value
                                    << QByteArray("-9223372036854775808");
    QTest::newRow("int64 from integral double") << QVariant(12.0) << "int64" << value << QByteArray("12");
    QTest::newRow("int64 from a fraction") << QVariant(2.5) << "int64" << failed << QByteArray();
    QTest::newRow("int64 from a text") << QVariant(u(" 0042 ")) << "int64" << value << QByteArray("42");
    QTest::newRow("int64 from words") << QVariant(u("много")) << "int64" << failed << QByteArray();
    QTest::newRow("int64 from an empty text") << QVariant(u("")) << "int64" << failed << QByteArray();
    QTest::newRow("unsigned past int64") << QVariant(qulonglong(1) << 63) << "int64" << failed << QByteArray();
    QTest::newRow("BLOB into binary") << QVariant(QByteArray("\x00\xff\x10", 3)) << "binary" << value
                                      << QByteArray("\x00\xff\x10", 3);
    QTest::newRow("text into binary as CP1251") << QVariant(u("Да")) << "binary" << value
                                                << QByteArray::fromStdString(cp1251(u("Да")));
    QTest::newRow("date into text") << QVariant(QDate(2024, 3, 5)) << "text" << value << QByteArray("05.03.2024");
    QTest::newRow("double into text") << QVariant(0.5) << "text" << value << QByteArray("0.5");
    QTest::newRow("file without its header") << QVariant(QByteArray("abc")) << "file" << failed << QByteArray();
  }
  void convertsByFieldType() {
    QFETCH(QVariant, value);
    QFETCH(QString, type);
    QFETCH(int, result);
    QFETCH(QByteArray, bytes);
    std::string out;
    QString why;
    QCOMPARE(int(sqlsource::ConvertValue(value, type, out, why)), result);
    if (result == int(Converted::failed)) {
      QVERIFY(!why.isEmpty());
    } else {
      QCOMPARE(QByteArray::fromStdString(out), bytes);
    }
  }

  // The reason of a value without a CP1251 form names the character.
  void cp1251FailureNamesTheCharacter() {
    std::string out;
    QString why;
    QCOMPARE(sqlsource::ConvertValue(QVariant(u("ab中")), QStringLiteral("text"), out, why), Converted::failed);
    QVERIFY2(why.contains(u("中")), qPrintable(why));
  }

  // Fields a, n; group g (x date, y text); group h (z). Column 0 fills a,
  // column 1 fills n, column 2 fills g.y (not the group's first field),
  // column 3 fills a again and is ignored; h has no column.
  void documentOfARecord() {
    tServer none;
    tBazaLight model(none);
    QVERIFY(model.ParseStructure(u("OK\r\ntable t alias #1#T# {\r\n"
                                   "   field a alias #1#A# : text null {\r\n   };\r\n"
                                   "   field n alias #1#N# : int64 null {\r\n   };\r\n"
                                   "   group g alias #1#G# {\r\n"
                                   "      field x alias #1#X# : date null {\r\n      };\r\n"
                                   "      field y alias #1#Y# : text null {\r\n      };\r\n"
                                   "   };\r\n"
                                   "   group h alias #1#H# {\r\n"
                                   "      field z alias #1#Z# : text null {\r\n      };\r\n"
                                   "   };\r\n};\r\n")));
    ColumnMap map;
    const tVorldata a = fieldNode(QStringLiteral("a"), 0, 1);
    const tVorldata n = fieldNode(QStringLiteral("n"), 0, 2);
    const tVorldata y = fieldNode(QStringLiteral("y"), 1, 2);
    map.set(0, &a);
    map.set(1, &n);
    map.set(2, &y);
    map.set(3, &a);
    const sqlsource::DocumentPlan plan = sqlsource::MakePlan(model, map);
    const QStringList columns{"a", "n", "y", "again"};
    std::string text;
    QString why;
    QVERIFY(sqlsource::BuildDocument(plan, {u("шесть!"), qlonglong(7), u("игрек"), u("не то")}, columns, 1, text, why));
    QCOMPARE(QByteArray::fromStdString(text),
             QByteArray::fromStdString("add document {\r\n"
                                       "      field a = #6#" + cp1251(u("шесть!")) + "#;\r\n"
                                       "      field n = #1#7#;\r\n"
                                       "   group g {\r\n"
                                       "      field x = null;\r\n"
                                       "      field y = #5#" + cp1251(u("игрек")) + "#;\r\n"
                                       "   };\r\n"
                                       "} to table t;"));
    // A NULL is null; a value that does not convert refuses the document
    // and names its record and column.
    QVERIFY(sqlsource::BuildDocument(plan, {QVariant(QMetaType(QMetaType::QString)), qlonglong(1), u(""), u("")},
                                     columns, 2, text, why));
    QVERIFY(text.find("field a = null;") != std::string::npos);
    QVERIFY(!sqlsource::BuildDocument(plan, {u("a"), u("семь"), u("y"), u("")}, columns, 17, text, why));
    QCOMPARE(why, u(wbtexts::kAdoBadValue).arg(17).arg(2).arg(u("n"), u(wbtexts::kAdoNotType).arg(u("семь"), u("int64"))));
  }

  // A template keeps the connection, the query and the columns, never the
  // password; a file that is not a template is refused.
  void templateWithoutPassword() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("query.ini"));
    sqlsource::Template written;
    written.connection = {QStringLiteral("QPSQL"), QStringLiteral("shop"), QStringLiteral("db.local"), 5433,
                          QStringLiteral("clerk"), QStringLiteral("s3cret-pass"), QString()};
    written.query = u("select name, price\nfrom goods -- товары");
    written.columns = {{u("Название"), 1}, {QString(), -1}, {u("Цена"), 2}};
    QVERIFY(sqlsource::WriteTemplate(path, written));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("s3cret-pass"));
    file.close();
    sqlsource::Template read;
    QVERIFY(sqlsource::ReadTemplate(path, read));
    QCOMPARE(read.connection.describe(), written.connection.describe());
    QVERIFY(!read.connection.describe().contains(QStringLiteral("s3cret")));
    QVERIFY(read.connection.password.isEmpty());
    QCOMPARE(read.query, written.query);
    QCOMPARE(int(read.columns.size()), 3);
    QCOMPARE(read.columns[2].caption, u("Цена"));
    QCOMPARE(read.columns[1].position, -1);
    // A password typed into an ODBC connection string is neither shown
    // nor saved.
    written.connection = {QStringLiteral("QODBC"), QStringLiteral("DRIVER={PostgreSQL};SERVER=db;UID=clerk;PWD=odbc-pass"),
                          QString(), -1, QString(), QString(), QStringLiteral("SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY;Password=opt-pass")};
    QVERIFY(!written.connection.describe().contains(QStringLiteral("pass")));
    QVERIFY(written.connection.describe().contains(QStringLiteral("UID=clerk")));
    QVERIFY(sqlsource::WriteTemplate(path, written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray odbcText = file.readAll();
    file.close();
    QVERIFY(!odbcText.contains("odbc-pass") && !odbcText.contains("opt-pass") && odbcText.contains("UID=clerk"));
    QFile other(folder.filePath(QStringLiteral("other.ini")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("just text\r\n");
    other.close();
    QVERIFY(!sqlsource::ReadTemplate(other.fileName(), read));
    QVERIFY(!sqlsource::ReadTemplate(folder.filePath(QStringLiteral("missing.ini")), read));
  }
};

static RegisterTest<SqlSourceTest> registerSqlSourceTest;

namespace {

QString q(const char* utf8) { return QuotedValue(u(utf8)); }

// Every field type the conversion serves, each with a whole index but
// the binary one, and a group whose mapped field is its second.
QString sqlDefinition(const QString& table) {
  auto field = [](const char* name, const char* type, bool indexed) {
    return QStringLiteral("   field %1 alias ").arg(QLatin1String(name)) + q(name) + QStringLiteral(" : ") +
           QLatin1String(type) + QStringLiteral(" {\r\n") +
           (indexed ? QStringLiteral("      index v ") + q("whole") + QStringLiteral(";\r\n") : QString()) +
           QStringLiteral("   };\r\n");
  };
  return QStringLiteral("create table ") + table + QStringLiteral(" alias ") + q("Импорт SQL") + QStringLiteral(" {\r\n") +
         field("title", "text", true) + field("num", "int64 null", true) + field("price", "double null", true) +
         field("day", "date null", true) + field("at", "time null", true) + field("stamp", "datetime null", true) +
         field("note", "text null", true) + field("pic", "binary null", false) + QStringLiteral("   group g alias ") +
         q("Авторы") + QStringLiteral(" {\r\n") + QStringLiteral("      field code alias ") + q("Код") +
         QStringLiteral(" : text null {\r\n      };\r\n") + QStringLiteral("      field who alias ") + q("Автор") +
         QStringLiteral(" : text null {\r\n         index v ") + q("whole") +
         QStringLiteral(";\r\n      };\r\n   };\r\n};");
}

// The source columns, in the order of the table's fields and then g.who.
const QStringList kColumns{"title", "num", "price", "day", "at", "stamp", "note", "pic", "who"};

// Record i (from 1) of the source, as SQLite holds it: NULLs, ISO dates,
// times and date-times as text, doubles, Cyrillic text and a BLOB.
std::vector<QVariant> sourceRecord(int i) {
  const QVariant null;
  return {u("Книга №") + QString::number(i),
          i % 7 == 0 ? null : QVariant(qlonglong(i % 10)),
          i % 11 == 0 ? null : QVariant((i % 20) * 0.25 + 0.5),
          i % 13 == 0 ? null : QVariant(QStringLiteral("2024-01-%1").arg(1 + i % 15, 2, 10, QLatin1Char('0'))),
          i % 17 == 0 ? null : QVariant(QStringLiteral("%1:30:15").arg(i % 12, 2, 10, QLatin1Char('0'))),
          QVariant(QStringLiteral("2024-05-06 07:08:%1").arg(i % 6, 2, 10, QLatin1Char('0'))),
          i % 19 == 0 ? null : QVariant(u("заметка ё") + QString::number(i % 3)),
          QVariant(QByteArray("\x00\xff", 2) + char(i % 256)),
          QVariant(u("Автор ") + QString::number(i % 5))};
}

// The value of record i's column as the table stores it, or nullopt for null.
std::optional<std::string> storedValue(int i, int column) {
  const QVariant value = sourceRecord(i)[size_t(column)];
  if (value.isNull()) return std::nullopt;
  switch (column) {
    case 2: {
      QString text = QString::number(value.toDouble());
      if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
      return text.toStdString();
    }
    case 3: {
      const QString iso = value.toString();
      return (iso.mid(8, 2) + QLatin1Char('.') + iso.mid(5, 2) + QLatin1Char('.') + iso.left(4)).toStdString();
    }
    case 5: {
      const QString iso = value.toString();
      return (iso.mid(8, 2) + QLatin1Char('.') + iso.mid(5, 2) + QLatin1Char('.') + iso.left(4) + iso.mid(10))
          .toStdString();
    }
    case 7:
      return value.toByteArray().toStdString();
    default:
      return cp1251(value.toString());
  }
}

// Record i's document as the server stores and returns it.
std::string storedDocument(int i) {
  auto line = [&](const char* indent, const QString& name, int column) {
    const std::optional<std::string> value = storedValue(i, column);
    return std::string(indent) + "field " + name.toStdString() + " = " +
           (value ? "#" + std::to_string(value->size()) + "#" + *value + "#" : std::string("null")) + ";\r\n";
  };
  std::string text = "document {\r\n";
  for (int c = 0; c < 8; ++c) text += line("   ", kColumns[c], c);
  text += "   group g {\r\n      field code = null;\r\n" + line("      ", QStringLiteral("who"), 8) + "   };\r\n";
  return text + "};\r\n";
}

// Writes `records` records to a new SQLite file (table "src"); records
// numbered in `bad` get a bad value: a multiple of 5 a NULL title (the
// server refuses it), another odd one a word for its number, an even one a
// character without a CP1251 form in its note.
bool writeSqlite(const QString& path, int records, const std::vector<int>& bad = {}) {
  const QString name = QStringLiteral("sqlite-writer");
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    if (db.open()) {
      QSqlQuery query(db);
      ok = query.exec(QStringLiteral("create table src (title text, num integer, price real, day text, at text, "
                                     "stamp text, note text, pic blob, who text)")) &&
           db.transaction() &&
           query.prepare(QStringLiteral("insert into src values (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
      for (int i = 1; ok && i <= records; ++i) {
        std::vector<QVariant> record = sourceRecord(i);
        if (std::find(bad.begin(), bad.end(), i) != bad.end()) {
          if (i % 5 == 0) {
            record[0] = QVariant(QMetaType(QMetaType::QString));
          } else if (i % 2 != 0) {
            record[1] = u("много");
          } else {
            record[6] = u("примечание 中");
          }
        }
        for (size_t c = 0; c < record.size(); ++c) query.bindValue(int(c), record[c]);
        ok = query.exec();
      }
      ok = ok && db.commit();
      if (!ok) qWarning() << query.lastError().text();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
}

sqlsource::Connection sqliteConnection(const QString& path) {
  sqlsource::Connection connection;
  connection.driver = QStringLiteral("QSQLITE");
  connection.database = path;
  return connection;
}

// Column 0 picked with the mouse in row 0 of the preview, the others set
// as the picker sets them; the group's second field takes the last column.
void mapColumns(TLoadAdo& window) {
  FieldPicker* picker = window.picker();
  QTableWidget* grid = window.previewGrid();
  QTreeWidgetItem* title = pickerNode(picker, nullptr, QStringLiteral("title"));
  QVERIFY(title != nullptr);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(0, 0)).center());
  QVERIFY(picker->isVisible());
  QTest::mouseClick(picker->viewport(), Qt::LeftButton, {}, picker->visualItemRect(title).center());
  QVERIFY(!picker->isVisible());
  QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("title"));
  for (int c = 1; c < 8; ++c) {
    const tVorldata* node = nodeRecord(pickerNode(picker, nullptr, kColumns[c]));
    QVERIFY(node != nullptr);
    window.setColumnField(c, node);
  }
  window.setColumnField(8, nodeRecord(pickerNode(picker, "Авторы", u("Автор"))));
  QVERIFY(window.columnMap().at(8) != nullptr);
}

// Document numbers [from, to) of `table` read back, 1000 to a request.
std::string readDocuments(tServer& server, const QString& table, int from, int to) {
  std::string all;
  for (int start = from; start < to; start += 1000) {
    std::string request = "get";
    for (int k = start; k < std::min(to, start + 1000); ++k) {
      request += " document " + std::to_string(k) + " from table " + table.toStdString() + ";";
    }
    std::string answer;
    ExecRequestBytes(server, request, answer);
    if (answer.rfind("OK\r\n", 0) != 0) return answer;
    all += answer.substr(4);
  }
  return all;
}

}  // namespace

class SqlImportTest : public ImportTestCase {
  Q_OBJECT
 public:
  SqlImportTest() : ImportTestCase("sql", sqlDefinition) {}

 private:
  int count(tBazaLight& model, const QString& condition) {
    if (!RunSearch(model, QStringLiteral("select from ") + model.tableName + QStringLiteral(" where ") + condition +
                              QLatin1Char(';'))) {
      return -1;
    }
    return int(model.found.size());
  }

  // Every value of records 1..n is found by select: each distinct value of
  // each indexed field finds exactly the records that hold it.
  void verifySelects(const QString& table, int n) {
    tBazaLight reader(server_.admin());
    QVERIFY(reader.LoadStructure(table));
    QCOMPARE(count(reader, QStringLiteral("title.v prefix ") + q("Книга №")), n);
    const std::vector<std::pair<QString, int>> fields{{"num.v", 1}, {"price.v", 2}, {"day.v", 3}, {"at.v", 4},
                                                      {"stamp.v", 5}, {"note.v", 6}, {"g.who.v", 8}};
    for (const auto& [path, column] : fields) {
      std::map<std::string, int> expected;
      for (int i = 1; i <= n; ++i) {
        if (const auto value = storedValue(i, column)) ++expected[*value];
      }
      for (const auto& [value, records] : expected) {
        const int found = count(reader, path + QStringLiteral(" = ") + QuotedValue(wire::fromCp1251(value)));
        if (found != records) {
          QFAIL(qPrintable(QStringLiteral("%1 = %2: %3 found, %4 expected")
                               .arg(path, wire::fromCp1251(value)).arg(found).arg(records)));
        }
      }
    }
  }

 private slots:
  void initTestCase() { QVERIFY(startServer()); }
  void cleanupTestCase() { stopServer(); }

  // 20,000 SQLite records with NULLs, dates, times, doubles, Cyrillic text
  // and BLOBs load; every document reads back as expected and every value
  // is found by select.
  void loadsEveryRecord() {
    Recorder recorder;
    const QString table = freshTable();
    QVERIFY(!table.isEmpty());
    constexpr int kRecords = 20000;
    QVERIFY(writeSqlite(filePath("big.db"), kRecords));

    TLoadAdo window(*editModel_);
    window.show();
    window.setConnection(sqliteConnection(filePath("big.db")));
    QVERIFY(window.pathEdit()->text().contains(filePath("big.db")));
    window.queryEdit()->setPlainText(QStringLiteral("select * from src order by rowid"));
    window.logBox()->setChecked(true);
    QTest::mouseClick(window.previewButton(), Qt::LeftButton);
    QVERIFY2(recorder.messages.isEmpty(), qPrintable(recorder.messages.join(QLatin1Char('\n'))));
    QTableWidget* grid = window.previewGrid();
    QCOMPARE(grid->rowCount(), TLoadAdo::kPreviewRecords + 1);
    QCOMPARE(grid->columnCount(), 9);
    QCOMPARE(grid->item(1, 0)->text(), u("Книга №1"));
    QCOMPARE(grid->item(7, 1)->text(), QString());  // record 7: num is NULL
    mapColumns(window);
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    qInfo() << "20,000 records loaded in" << timer.elapsed() << "ms";
    QVERIFY2(recorder.messages.size() == 1, qPrintable(recorder.messages.join(QLatin1Char('\n'))));
    QVERIFY2(recorder.messages[0].startsWith(u(wbtexts::kLoadDone)), qPrintable(recorder.messages[0]));
    QVERIFY2(recorder.messages[0].contains(u(wbtexts::kLoadStored) + QString::number(kRecords) + QLatin1Char('.')),
             qPrintable(recorder.messages[0]));
    QCOMPARE(window.frame()->messagePane()->text(), u(wbtexts::kVrlSaving) + QString::number(kRecords));
    QVERIFY(window.frame()->runButton()->isVisible());

    // The first and the last thousand documents read back whole (the
    // first is sent alone, the last batch is the rest); the selects below
    // find every value of every record.
    for (const int from : {0, kRecords - 1000}) {
      std::string expected;
      for (int i = from + 1; i <= from + 1000; ++i) expected += storedDocument(i);
      const std::string stored = readDocuments(server_.admin(), table, from, from + 1000);
      if (stored != expected) {
        size_t at = 0;
        while (at < stored.size() && at < expected.size() && stored[at] == expected[at]) ++at;
        QFAIL(qPrintable(QStringLiteral("documents differ at byte %1: got \"%2\", expected \"%3\"")
                             .arg(at)
                             .arg(wire::fromCp1251(stored.substr(at >= 60 ? at - 60 : 0, 160)),
                                  wire::fromCp1251(expected.substr(at >= 60 ? at - 60 : 0, 160)))));
      }
    }
    verifySelects(table, kRecords);
    // With "Вести журнал добавления" the log holds the answers.
    QFile log(window.logPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    QVERIFY(logText.contains("OK\r\n"));
  }

  // Values that do not convert refuse their records alone, and so does a
  // record the server refuses in the middle of a batch; the log names each
  // record (and the column that did not convert); the others are stored.
  void unconvertibleValueRefusesItsRecord() {
    Recorder recorder;
    const QString table = freshTable();
    QVERIFY(!table.isEmpty());
    QVERIFY(writeSqlite(filePath("bad.db"), 6, {2, 3, 5}));
    TLoadAdo window(*editModel_);
    window.show();
    window.setConnection(sqliteConnection(filePath("bad.db")));
    window.queryEdit()->setPlainText(QStringLiteral("select * from src order by rowid"));
    QTest::mouseClick(window.previewButton(), Qt::LeftButton);
    mapColumns(window);
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    QVERIFY(!recorder.messages.isEmpty());
    QVERIFY2(recorder.messages.last().contains(u(wbtexts::kLoadStored) + QStringLiteral("3") +
                                               u(wbtexts::kLoadRefused) + QStringLiteral("3")),
             qPrintable(recorder.messages.last()));
    QFile log(window.logPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logText = wire::fromCp1251(log.readAll().toStdString());
    QVERIFY2(logText.contains(u("запись 2, столбец 7 (note)")), qPrintable(logText));
    QVERIFY2(logText.contains(u(wbtexts::kAdoBadValue).arg(3).arg(2).arg(QStringLiteral("num"),
                                                                        u(wbtexts::kAdoNotType).arg(u("много"), u("int64")))),
             qPrintable(logText));
    QVERIFY2(logText.contains(u(wbtexts::kLogDocument) + QStringLiteral("5") + u(wbtexts::kLogNotStored)) &&
                 logText.contains(u("title")),
             qPrintable(logText));
    QCOMPARE(readDocuments(server_.admin(), table, 0, 3), storedDocument(1) + storedDocument(4) + storedDocument(6));
  }

  // No query or no connection is said; a query the driver refuses shows
  // the driver's own text.
  void driverErrorShowsItsText() {
    Recorder recorder;
    QVERIFY(!freshTable().isEmpty());
    QVERIFY(writeSqlite(filePath("small.db"), 3));
    TLoadAdo window(*editModel_);
    window.preview();
    QCOMPARE(recorder.messages.value(0), u(wbtexts::kAdoNoQuery));
    window.queryEdit()->setPlainText(QStringLiteral("select * from nosuch"));
    window.preview();
    QCOMPARE(recorder.messages.value(1), u(wbtexts::kAdoNoConnection));
    recorder.messages.clear();
    window.setConnection(sqliteConnection(filePath("small.db")));
    window.preview();
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY2(recorder.messages[0].startsWith(u(wbtexts::kAdoQueryFailed)) &&
                 recorder.messages[0].contains(QStringLiteral("nosuch")),
             qPrintable(recorder.messages[0]));
    // Nothing is loaded before the columns have fields.
    window.load();
    QCOMPARE(recorder.messages.last(), u(wbtexts::kNoFieldsChosen));
  }

  // "Остановить  " ends the load between records: every stored document
  // is whole, and what was read before the stop is sent.
  void stopBetweenRecords() {
    Recorder recorder;
    const QString table = freshTable();
    QVERIFY(!table.isEmpty());
    constexpr int kRecords = 6000;
    QVERIFY(writeSqlite(filePath("stop.db"), kRecords));
    TLoadAdo window(*editModel_);
    window.show();
    window.setConnection(sqliteConnection(filePath("stop.db")));
    window.queryEdit()->setPlainText(QStringLiteral("select * from src order by rowid"));
    QTest::mouseClick(window.previewButton(), Qt::LeftButton);
    mapColumns(window);
    QTimer::singleShot(0, &window, [&] { QTest::mouseClick(window.frame()->stopButton(), Qt::LeftButton); });
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    const QString summary = recorder.messages.last();
    QVERIFY2(summary.startsWith(u(wbtexts::kLoadStopped)), qPrintable(summary));
    tBazaLight reader(server_.admin());
    const int stored = TableLength(reader, table);
    QVERIFY2(summary.contains(u(wbtexts::kLoadStored) + QString::number(stored) + QLatin1Char('.')), qPrintable(summary));
    QVERIFY2(stored >= 1 && stored < kRecords, qPrintable(QString::number(stored)));
    std::string expected;
    for (int i = 1; i <= stored; ++i) expected += storedDocument(i);
    QVERIFY(readDocuments(server_.admin(), table, 0, stored) == expected);
  }

  // Closing the window during a load stops the worker, waits for the
  // load's end and then closes.
  void closeStopsAndWaits() {
    Recorder recorder;
    const QString table = freshTable();
    QVERIFY(!table.isEmpty());
    QVERIFY(writeSqlite(filePath("close.db"), 6000));
    TLoadAdo window(*editModel_);
    window.show();
    window.setConnection(sqliteConnection(filePath("close.db")));
    window.queryEdit()->setPlainText(QStringLiteral("select * from src order by rowid"));
    window.preview();
    mapColumns(window);
    bool visibleAfterClose = false;
    QTimer::singleShot(0, &window, [&] {
      window.close();
      visibleAfterClose = window.isVisible();
    });
    QTest::mouseClick(window.frame()->runButton(), Qt::LeftButton);
    QVERIFY(visibleAfterClose);  // the close waited for the load
    QVERIFY(recorder.messages.last().startsWith(u(wbtexts::kLoadStopped)));
    QTRY_VERIFY(!window.isVisible());
    tBazaLight reader(server_.admin());
    const int stored = TableLength(reader, table);
    QVERIFY(stored >= 1 && stored < 6000);
  }

  // "Построить" opens the connection dialog; its result (never its
  // password) becomes the connection string; a template keeps the query
  // and the columns and asks for the password again.
  void connectionDialogAndTemplate() {
    Recorder recorder;
    QVERIFY(!freshTable().isEmpty());
    QVERIFY(writeSqlite(filePath("dialog.db"), 3));
    TLoadAdo window(*editModel_);
    window.show();
    QTimer::singleShot(0, &window, [&] {
      auto* dialog = qobject_cast<SqlConnectionDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      dialog->driverBox()->setCurrentText(QStringLiteral("QPSQL"));
      QVERIFY(dialog->hostEdit()->isVisible());
      QTest::keyClicks(dialog->hostEdit(), QStringLiteral("db.local"));
      QTest::keyClicks(dialog->userEdit(), QStringLiteral("clerk"));
      QTest::keyClicks(dialog->passwordEdit(), QStringLiteral("pg-secret"));
      QCOMPARE(dialog->passwordEdit()->echoMode(), QLineEdit::Password);
      dialog->driverBox()->setCurrentText(QStringLiteral("QSQLITE"));
      QVERIFY(dialog->fileEdit()->isVisible());
      QVERIFY(!dialog->passwordEdit()->isEnabled());
      QTest::keyClicks(dialog->fileEdit(), filePath("dialog.db"));
      dialog->accept();
    });
    QTest::mouseClick(window.buildButton(), Qt::LeftButton);
    QCOMPARE(window.connection().driver, QStringLiteral("QSQLITE"));
    QCOMPARE(window.connection().database, filePath("dialog.db"));
    QVERIFY(!window.pathEdit()->text().contains(QStringLiteral("pg-secret")));
    window.queryEdit()->setPlainText(QStringLiteral("select * from src"));
    window.preview();
    mapColumns(window);
    const QString path = filePath("dialog.ini");
    QVERIFY(window.saveTemplate(path));

    TLoadAdo other(*editModel_);
    QVERIFY(other.openTemplate(path));
    QCOMPARE(other.queryEdit()->toPlainText(), QStringLiteral("select * from src"));
    QCOMPARE(other.pathEdit()->text(), window.pathEdit()->text());
    for (int c = 0; c < 9; ++c) {
      QVERIFY(other.columnMap().at(c) != nullptr);
      QCOMPARE(other.columnMap().at(c)->caption, window.columnMap().at(c)->caption);
    }
    QVERIFY(other.columnMap().at(9) == nullptr);
    QVERIFY(recorder.messages.isEmpty());
  }

  // "OLE DB источник" opens the window over the open table.
  void mainWindowOpensTheImport() {
    Recorder recorder;
    QString title;
    QVERIFY(openFromMainWindow<TLoadAdo>(wbtexts::kImportOleDb, [&](TLoadAdo& opened) { title = opened.windowTitle(); }));
    QCOMPARE(title, u(wbtexts::kOleDbWindow));
    QVERIFY(recorder.messages.isEmpty());
  }

  // A PostgreSQL source with its native types (date, time, timestamp,
  // double precision, bigint, bytea, text) loads through the PostgreSQL
  // driver; skipped where PostgreSQL is not installed.
  void loadsFromPostgres() {
    if (pgtest::PostgresCluster::binaryFolder().empty()) QSKIP("PostgreSQL is not installed");
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) QSKIP("the Qt PostgreSQL driver is not installed");
    Recorder recorder;
    const QString table = freshTable();
    QVERIFY(!table.isEmpty());
    QTemporaryDir folder;
    pgtest::PostgresCluster cluster(folder.filePath(QStringLiteral("pg")).toStdString());
    try {
      cluster.start("loader");
    } catch (const pgtest::ClusterError& e) {
      QFAIL(e.what());
    }
    sqlsource::Connection connection;
    connection.driver = QStringLiteral("QPSQL");
    connection.host = QStringLiteral("127.0.0.1");
    connection.port = cluster.port();
    connection.database = QStringLiteral("postgres");
    connection.user = QString::fromStdString(cluster.user());
    connection.password = QString::fromStdString(cluster.password());
    constexpr int kRecords = 300;
    {
      QString error;
      QVERIFY2(sqlsource::Open(connection, QStringLiteral("pg-writer"), error), qPrintable(error));
      {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("pg-writer"));
        QSqlQuery query(db);
        QVERIFY2(query.exec(QStringLiteral("create table src (id serial primary key, title text, num bigint, "
                                           "price double precision, day date, at time, stamp timestamp, note text, "
                                           "pic bytea, who text)")),
                 qPrintable(query.lastError().text()));
        QVERIFY(query.prepare(QStringLiteral("insert into src (title, num, price, day, at, stamp, note, pic, who) "
                                             "values (?, ?, ?, ?::date, ?::time, ?::timestamp, ?, ?, ?)")));
        for (int i = 1; i <= kRecords; ++i) {
          const std::vector<QVariant> record = sourceRecord(i);
          for (size_t c = 0; c < record.size(); ++c) query.bindValue(int(c), record[c]);
          QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        }
      }
      sqlsource::Close(QStringLiteral("pg-writer"));
    }
    TLoadAdo window(*editModel_);
    window.show();
    window.setConnection(connection);
    QVERIFY(!window.pathEdit()->text().contains(connection.password));
    window.queryEdit()->setPlainText(
        QStringLiteral("select title, num, price, day, at, stamp, note, pic, who from src order by id"));
    window.preview();
    QVERIFY2(recorder.messages.isEmpty(), qPrintable(recorder.messages.join(QLatin1Char('\n'))));
    QCOMPARE(window.previewGrid()->rowCount(), kRecords + 1);
    mapColumns(window);
    window.load();
    QVERIFY2(recorder.messages.size() == 1 && recorder.messages[0].startsWith(u(wbtexts::kLoadDone)),
             qPrintable(recorder.messages.join(QLatin1Char('\n'))));
    std::string expected;
    for (int i = 1; i <= kRecords; ++i) expected += storedDocument(i);
    QVERIFY(readDocuments(server_.admin(), table, 0, kRecords) == expected);
    verifySelects(table, kRecords);
  }
};

static RegisterTest<SqlImportTest> registerSqlImportTest;

#include "sql_import_test.moc"
