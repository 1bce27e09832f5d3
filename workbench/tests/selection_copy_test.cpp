// Copying a selection into another table. Without a server: the raw reader
// of fetched documents (every byte of a value, null apart from empty, group
// blocks, refused forms), the plain builder with its mapping (group
// instances, values changing type, unmapped fields) and the batch sizes.
// Against real servers: 3,000 found documents with a binary field copied
// into a table of a second server keep every value byte for byte; a fetch
// refused as too long is halved; the first refused document asks its
// question and every batch answer is examined; the main window's quiet
// search and the window it opens.
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include "model/answer_status.h"
#include "model/document_search.h"
#include "model/exec_request.h"
#include "model/import_kit.h"
#include "model/selection_copy.h"
#include "model/table_list.h"
#include "model/vorl_model.h"
#include "model/wire_text.h"
#include "sample_tables.h"
#include "test_registry.h"
#include "test_support.h"
#include "ui/field_picker.h"
#include "ui/structure_trees.h"
#include "ui/tbaza.h"
#include "ui/tdbview.h"
#include "ui/tsimpleunion.h"
#include "wb_texts.h"

namespace {

std::string bytes(const QString& text) {
  std::string out;
  wire::toCp1251(text, out);
  return out;
}

std::string quoted(const std::string& value) { return "#" + std::to_string(value.size()) + "#" + value + "#"; }

QString describe(const RawField& field) {
  return QString::fromLatin1(field.name.data(), qsizetype(field.name.size())) + QLatin1Char('=') +
         (field.null ? QStringLiteral("null")
                     : QLatin1Char('[') + QString::fromLatin1(field.value.data(), qsizetype(field.value.size())) +
                           QLatin1Char(']'));
}

// A structure answer as the server gives it, for a model without a server.
void parseInto(tBazaLight& model, const char* definition) {
  QVERIFY(model.ParseStructure(QStringLiteral("OK\r\n") + QString::fromUtf8(definition)));
}

// The "field" record of `model`'s document tree for `groupNumber` and `number`.
tVorldata fieldNode(const tBazaLight& model, int groupNumber, int number) {
  tVorldata node;
  node.kind = QStringLiteral("field");
  node.groupNumber = groupNumber;
  node.number = number;
  const Field& field = groupNumber == 0 ? model.fields[size_t(number - 1)]
                                        : model.groups[size_t(groupNumber - 1)].definition().fields[size_t(number - 1)];
  node.name = field.name;
  node.type = field.type;
  return node;
}

QTreeWidgetItem* nodeCaptioned(QTreeWidget* tree, const QString& caption) {
  for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
    if (auto* node = dynamic_cast<VorlTreeItem*>(*it); node != nullptr && node->record().caption == caption) return *it;
  }
  return nullptr;
}

// Opens the destination drop-down and clicks the table captioned `caption`.
void chooseDestination(TSimpleUnion& window, const QString& caption) {
  QTest::mouseClick(window.destinationButton(), Qt::LeftButton);
  FieldPicker* picker = window.destinationChoice();
  QVERIFY(picker->isVisible());
  QTreeWidgetItem* table = nodeCaptioned(picker, caption);
  QVERIFY(table != nullptr);
  picker->scrollToItem(table);
  QTest::mouseClick(picker->viewport(), Qt::LeftButton, {}, picker->visualItemRect(table).center());
  QVERIFY(!picker->isVisible());
  QVERIFY(window.destination() != nullptr);
}

// ---- The tables of the server tests -------------------------------------------------------

// The source: a text with a "words" index, a kind every document shares
// (a "whole" index), a double, a binary and a group of a text and a date.
QString sourceDefinition(const QString& table) {
  return QStringLiteral("create table ") + table + QStringLiteral(" alias ") + QuotedValue(u("Источник")) +
         QStringLiteral(" {\r\n   field title alias ") + QuotedValue(u("Заглавие")) +
         QStringLiteral(" : text {\r\n      index w #5#words#;\r\n   };\r\n") +
         QStringLiteral("   field kind alias #4#Kind# : text {\r\n      index k #5#whole#;\r\n   };\r\n") +
         QStringLiteral("   field price alias #5#Price# : double null {\r\n   };\r\n") +
         QStringLiteral("   field data alias #4#Data# : binary null {\r\n   };\r\n") +
         QStringLiteral("   group copies alias #6#Copies# {\r\n") +
         QStringLiteral("      field shelf alias #5#Shelf# : text null {\r\n      };\r\n") +
         QStringLiteral("      field bought alias #6#Bought# : date null {\r\n      };\r\n   };\r\n};");
}

// The destination: the same shape under other names.
QString destinationDefinition(const QString& table) {
  return QStringLiteral("create table ") + table + QStringLiteral(" alias ") + QuotedValue(u("Архив")) +
         QStringLiteral(" {\r\n   field name alias #4#Name# : text {\r\n   };\r\n") +
         QStringLiteral("   field sort alias #4#Sort# : text null {\r\n   };\r\n") +
         QStringLiteral("   field cost alias #4#Cost# : double null {\r\n   };\r\n") +
         QStringLiteral("   field blob alias #4#Blob# : binary null {\r\n   };\r\n") +
         QStringLiteral("   group items alias #5#Items# {\r\n") +
         QStringLiteral("      field place alias #5#Place# : text null {\r\n      };\r\n") +
         QStringLiteral("      field day alias #3#Day# : date null {\r\n      };\r\n   };\r\n};");
}

// The values of source document k (from 1), in the order of both tables'
// fields: title, kind, price, data, then per block shelf and bought. Null
// is std::nullopt. The title keeps blanks, capitals, punctuation and
// CP1251 letters, and every seventh one is longer than a list cell shows.
struct Expected {
  std::vector<std::optional<std::string>> top;
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> blocks;
};

Expected expectedDocument(int k) {
  Expected e;
  std::string title = "  Doc " + std::to_string(k) + ", Mixed CASE; 3.5 " + bytes(u("Тест ЁЖ")) + "  ";
  if (k % 7 == 0) title += std::string(300, 'Z');
  std::string data;
  for (int b = 0; b < 256; ++b) data += char(b);
  for (int s = 0; s < 32; s += 8) data += char((k >> s) & 0xFF);
  e.top.push_back(title);
  e.top.push_back(std::string("all"));
  e.top.push_back(k % 3 == 0 ? std::nullopt : std::optional<std::string>(std::to_string(k) + ".25"));
  e.top.push_back(k % 11 == 0 ? std::nullopt : std::optional<std::string>(k % 13 == 0 ? std::string() : data));
  e.blocks.push_back({"A-" + std::to_string(k), std::string("01.01.1900")});
  if (k % 2 == 0) e.blocks.push_back({std::nullopt, std::string("02.03.2004")});
  return e;
}

std::string valueText(const std::optional<std::string>& value) { return value ? quoted(*value) : std::string("null"); }

std::string sourceDocumentText(const QString& table, int k) {
  const Expected e = expectedDocument(k);
  static const char* const names[] = {"title", "kind", "price", "data"};
  std::string text = "add document {\r\n";
  for (size_t i = 0; i < 4; ++i) text += std::string("   field ") + names[i] + " = " + valueText(e.top[i]) + ";\r\n";
  for (const auto& [shelf, bought] : e.blocks) {
    text += "   group copies {\r\n      field shelf = " + valueText(shelf) + ";\r\n      field bought = " +
            valueText(bought) + ";\r\n   };\r\n";
  }
  return text + "} to table " + table.toStdString() + ";";
}

bool sameValue(const RawField& field, const std::optional<std::string>& value) {
  return value ? !field.null && field.value == *value : field.null;
}

// Documents 0 .. count-1 of `model`'s table, raw.
bool fetchAll(tBazaLight& model, size_t count, std::string& answer, std::vector<RawDocument>& documents) {
  model.found.clear();
  for (size_t i = 0; i < count; ++i) model.found.push_back(uint32_t(i));
  size_t fetched = count;
  return FetchDocuments(model, 0, fetched, answer) == CopyResult::ok && fetched == count &&
         ReadRawDocuments(answer, documents) == CopyResult::ok && documents.size() == count;
}

}  // namespace

class SelectionCopyModelTest : public QObject {
  Q_OBJECT
 private slots:
  // Values come back as the bytes the server sent: a '#', a brace, the
  // words field and group, NUL and CR LF inside a value stay in it, nothing
  // is lower-cased, cut or re-punctuated; null differs from empty.
  void rawReaderKeepsEveryByte() {
    const std::string odd = std::string("a#}{ field x = null; group g {\r\n\0\xff", 32) + "END";
    const std::string longText(300, 'Q');
    const std::string answer = "OK\r\ndocument {\r\n   field title = #12#Mixed, CASE.#;\r\n   field note = null;\r\n"
                               "   field empty = #0##;\r\n   field data = " + quoted(odd) + ";\r\n"
                               "   field long = " + quoted(longText) + ";\r\n"
                               "   group copies {\r\n      field shelf = #3#A-1#;\r\n      field day = null;\r\n   };\r\n"
                               "   group copies {\r\n      field shelf = #3#B.2#;\r\n      field day = #10#01.01.1900#;\r\n"
                               "   };\r\n};\r\ndocument {\r\n   field title = #1#x#;\r\n};\r\n";
    std::vector<RawDocument> documents;
    QCOMPARE(ReadRawDocuments(answer, documents), CopyResult::ok);
    QCOMPARE(documents.size(), size_t(2));
    const RawDocument& first = documents[0];
    QCOMPARE(first.fields.size(), size_t(5));
    QCOMPARE(describe(first.fields[0]), QStringLiteral("title=[Mixed, CASE.]"));
    QCOMPARE(describe(first.fields[1]), QStringLiteral("note=null"));
    QCOMPARE(describe(first.fields[2]), QStringLiteral("empty=[]"));
    QCOMPARE(std::string(first.fields[3].value), odd);
    QCOMPARE(std::string(first.fields[4].value), longText);
    QCOMPARE(first.blocks.size(), size_t(2));
    QCOMPARE(std::string(first.blocks[1].group), std::string("copies"));
    QCOMPARE(describe(first.blocks[0].fields[1]), QStringLiteral("day=null"));
    QCOMPARE(describe(first.blocks[1].fields[0]), QStringLiteral("shelf=[B.2]"));
    QCOMPARE(describe(first.blocks[1].fields[1]), QStringLiteral("day=[01.01.1900]"));
    QCOMPARE(describe(documents[1].fields[0]), QStringLiteral("title=[x]"));
  }

  void rawReaderRefuses_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("result");
    const int bad = int(CopyResult::badFormat);
    QTest::newRow("refusal") << QByteArray("ERROR\r\nnope") << bad;
    QTest::newRow("no brace") << QByteArray("OK\r\ndocument field a = #1#x#;\r\n};\r\n") << bad;
    QTest::newRow("short literal") << QByteArray("OK\r\ndocument {\r\n   field a = #5#x#;\r\n};\r\n") << bad;
    QTest::newRow("no value") << QByteArray("OK\r\ndocument {\r\n   field a = ;\r\n};\r\n") << bad;
    QTest::newRow("stray word") << QByteArray("OK\r\ndocument {\r\n   value a = #1#x#;\r\n};\r\n") << bad;
    QTest::newRow("cut") << QByteArray("OK\r\ndocument {\r\n   field a = #1#x#;\r\n") << bad;
    QTest::newRow("field after group")
        << QByteArray("OK\r\ndocument {\r\n   group g {\r\n      field a = null;\r\n   };\r\n   field b = null;\r\n};\r\n")
        << int(CopyResult::fieldOrder);
  }

  void rawReaderRefuses() {
    QFETCH(QByteArray, answer);
    QFETCH(int, result);
    std::vector<RawDocument> documents;
    QCOMPARE(int(ReadRawDocuments(std::string_view(answer.constData(), size_t(answer.size())), documents)), result);
  }

  // The plain builder: every top-level field of the destination (null when
  // no row fills it), one instance per source block, values byte for byte
  // between fields of one type, typed text trimmed and normalised when it
  // changes type, a row with a field missing from its table ignored.
  void builderMapsFieldsAndInstances() {
    Recorder recorder;
    tServer none;
    tBazaLight source(none), destination(none);
    parseInto(source,
              "table src alias #1#S# {\r\n   field title alias #1#T# : text {\r\n   };\r\n"
              "   field price alias #1#P# : text null {\r\n   };\r\n   field n alias #1#N# : double null {\r\n   };\r\n"
              "   field bin alias #1#B# : binary null {\r\n   };\r\n   group copies alias #1#C# {\r\n"
              "      field shelf alias #1#H# : text null {\r\n      };\r\n"
              "      field day alias #1#D# : date null {\r\n      };\r\n"
              "      field when alias #1#W# : text null {\r\n      };\r\n   };\r\n};\r\n");
    parseInto(destination,
              "table dst alias #1#D# {\r\n   field name alias #1#N# : text {\r\n   };\r\n"
              "   field cost alias #1#C# : double null {\r\n   };\r\n   field n2 alias #1#M# : double null {\r\n   };\r\n"
              "   field blob alias #1#B# : binary null {\r\n   };\r\n   field note alias #1#O# : text null {\r\n   };\r\n"
              "   group items alias #1#I# {\r\n      field place alias #1#P# : text null {\r\n      };\r\n"
              "      field day alias #1#D# : date null {\r\n      };\r\n"
              "      field on alias #1#O# : date null {\r\n      };\r\n   };\r\n};\r\n");
    tVorldata missing = fieldNode(destination, 0, 1);
    missing.number = 9;
    const std::vector<CopyPair> pairs = {
        {fieldNode(source, 0, 1), fieldNode(destination, 0, 1)},  // text -> text
        {fieldNode(source, 0, 2), fieldNode(destination, 0, 2)},  // text " 3,5 " -> double
        {fieldNode(source, 0, 3), fieldNode(destination, 0, 3)},  // double -> double
        {fieldNode(source, 0, 4), fieldNode(destination, 0, 4)},  // binary -> binary
        {fieldNode(source, 1, 1), fieldNode(destination, 1, 1)},  // group text -> group text
        {fieldNode(source, 1, 2), fieldNode(destination, 1, 2)},  // group date -> group date
        {fieldNode(source, 1, 3), fieldNode(destination, 1, 3)},  // group text -> group date
        {fieldNode(source, 0, 1), missing},
    };
    const CopyPlan plan(source, destination, pairs);
    QCOMPARE(plan.routes(), size_t(7));
    const std::string binary = std::string("\0#}\r\n", 5);
    const std::string answer = "OK\r\ndocument {\r\n   field title = #8#  Ab, C #;\r\n   field price = #5# 3,5 #;\r\n"
                               "   field n = #1#7#;\r\n   field bin = " + quoted(binary) + ";\r\n"
                               "   group copies {\r\n      field shelf = #3#A-1#;\r\n      field day = #10#01.01.1900#;\r\n"
                               "      field when = #11# 01.01.1900#;\r\n   };\r\n"
                               "   group copies {\r\n      field shelf = null;\r\n      field day = null;\r\n"
                               "      field when = #10#02.03.2004#;\r\n   };\r\n};\r\n";
    std::vector<RawDocument> documents;
    QCOMPARE(ReadRawDocuments(answer, documents), CopyResult::ok);
    const std::string expected =
        "add document {\r\n   field name = #8#  Ab, C #;\r\n   field cost = #3#3.5#;\r\n   field n2 = #1#7#;\r\n"
        "   field blob = " + quoted(binary) + ";\r\n   field note = null;\r\n"
        "   group items {\r\n      field place = #3#A-1#;\r\n      field day = #10#01.01.1900#;\r\n"
        "      field on = null;\r\n   };\r\n"
        "   group items {\r\n      field place = null;\r\n      field day = null;\r\n"
        "      field on = #10#02.03.2004#;\r\n   };\r\n} to table dst;";
    QCOMPARE(plan.build(documents[0]), expected);

    // A document without the group writes none; a text "7" into a double gets ".0".
    std::vector<RawDocument> bare;
    QCOMPARE(ReadRawDocuments("OK\r\ndocument {\r\n   field title = #0##;\r\n   field price = #1#7#;\r\n};\r\n", bare),
             CopyResult::ok);
    QCOMPARE(plan.build(bare[0]), std::string("add document {\r\n   field name = #0##;\r\n   field cost = #3#7.0#;\r\n"
                                              "   field n2 = null;\r\n   field blob = null;\r\n   field note = null;\r\n"
                                              "} to table dst;"));
  }

  // Requests of at most 16 MiB and the count rule: with 2,500 documents the
  // first goes alone, then 2 to 2000, then 2001 to 2500.
  void batchSizes() {
    QVERIFY(!CopyBatches::sendBefore(0, 0, CopyBatches::kSendBytes * 2));
    QVERIFY(!CopyBatches::sendBefore(3, 1000, CopyBatches::kSendBytes - 1002));
    QVERIFY(CopyBatches::sendBefore(3, 1000, CopyBatches::kSendBytes - 1001));
    QCOMPARE(CopyBatches::halved(5000), size_t(2500));
    QCOMPARE(CopyBatches::halved(1), size_t(0));
    std::vector<std::pair<size_t, size_t>> batches{{1, 1}};
    size_t from = 2;
    for (size_t built = 2; built <= 2500; ++built) {
      if (CopyBatches::sendAfter(built)) {
        batches.push_back({from, built});
        from = built + 1;
      }
    }
    batches.push_back({from, 2500});
    QCOMPARE(batches, (std::vector<std::pair<size_t, size_t>>{{1, 1}, {2, 2000}, {2001, 2500}}));
  }
};

class SelectionCopyServerTest : public QObject {
  Q_OBJECT
 private:
  // Documents of the source table "src" (the destination "archive" is on the second server).
  static constexpr int kDocuments = 3000;
  ServerFixture server_;
  ServerFixture other_;
  ServerList servers_;

  // The documents `select` finds in `table` of the first server, as the
  // main window's quiet search gives them; nullptr when that fails.
  std::unique_ptr<tBazaLight> findOnFirstServer(const QString& table, const QString& select) {
    tBazaLight model(*servers_.at(0));
    if (!model.LoadStructure(table)) return nullptr;
    return FindSelection(model, select);
  }

  void addServers() {
    servers_.clear();
    servers_.append(connectedServer(server_.port(), "admin", kAdminPassword.toStdString()));
    servers_.append(connectedServer(other_.port(), "admin", kAdminPassword.toStdString()));
  }

 private slots:
  void initTestCase() {
    Recorder recorder;
    server_.start();
    QVERIFY(server_.setUsers(kAdminPassword));
    other_.start();
    QVERIFY(other_.setUsers(kAdminPassword));
    // The source table with its documents and the destination table.
    QVERIFY(answer::ok(server_.send(sourceDefinition(QStringLiteral("src")))));
    QVERIFY(answer::ok(other_.send(destinationDefinition(QStringLiteral("archive")))));
    std::string adds;
    for (int k = 1; k <= kDocuments; ++k) adds += sourceDocumentText(QStringLiteral("src"), k) + "\r\n";
    std::string reply;
    ExecRequestBytes(server_.admin(), adds, reply);
    QCOMPARE(answer::addBlocks(reply), size_t(kDocuments));
  }

  void cleanupTestCase() {
    servers_.clear();
    other_.stop();
    server_.stop();
  }

  // 3,000 found documents into a table of the second server, mapped by
  // "Автозаполнение": every value of every document arrives byte for byte
  // (blanks, capitals, punctuation, long texts, every byte value of the
  // binary field, empty and null apart, both group instances), on the
  // second server's connection.
  void copiesThreeThousandDocumentsToASecondServer() {
    Recorder recorder;
    addServers();

    std::unique_ptr<tBazaLight> found =
        findOnFirstServer(QStringLiteral("src"), QStringLiteral("select from src where kind.k=#3#all#;"));
    QVERIFY(found != nullptr);
    QCOMPARE(found->found.size(), size_t(kDocuments));
    for (int i = 0; i < kDocuments; ++i) QCOMPARE(found->found[size_t(i)], uint32_t(i));

    TSimpleUnion window(std::move(found), servers_, {});
    window.show();
    chooseDestination(window, u("Архив"));
    QCOMPARE(window.destination()->server().port, other_.port());
    QTest::mouseClick(window.autofillButton(), Qt::LeftButton);
    QCOMPARE(window.pairs().size(), size_t(6));
    QTest::mouseClick(window.runButton(), Qt::LeftButton);
    QVERIFY2(recorder.messages.isEmpty(), qPrintable(recorder.messages.join(QLatin1Char('\n'))));
    QVERIFY(recorder.questions.isEmpty());
    QVERIFY(!window.isVisible());

    tBazaLight reader(*servers_.at(1));
    QVERIFY(reader.LoadStructure(QStringLiteral("archive")));
    QCOMPARE(TableLength(reader, QStringLiteral("archive")), kDocuments);
    std::string answerBytes;
    std::vector<RawDocument> documents;
    QVERIFY(fetchAll(reader, kDocuments, answerBytes, documents));
    for (int i = 0; i < kDocuments; ++i) {
      const Expected e = expectedDocument(i + 1);
      const RawDocument& d = documents[size_t(i)];
      bool same = d.fields.size() == 4 && d.blocks.size() == e.blocks.size();
      for (size_t f = 0; same && f < 4; ++f) same = sameValue(d.fields[f], e.top[f]);
      for (size_t b = 0; same && b < e.blocks.size(); ++b) {
        same = d.blocks[b].fields.size() == 2 && sameValue(d.blocks[b].fields[0], e.blocks[b].first) &&
               sameValue(d.blocks[b].fields[1], e.blocks[b].second);
      }
      if (!same) QFAIL(qPrintable(QStringLiteral("document %1 differs").arg(i)));
    }
  }

  // A fetch whose answer the server refuses as too long (over 256 MiB) is
  // sent again with half as many documents.
  void fetchRefusedAsTooLongIsHalved() {
    Recorder recorder;
    QVERIFY(answer::ok(server_.send(QStringLiteral("create table big alias #3#Big# {\r\n   field data alias #4#Data# : binary {\r\n   };\r\n};"))));
    const size_t size = (size_t(129) << 20) + 7;
    for (char fill : {'a', 'b'}) {
      std::string reply;
      ExecRequestBytes(server_.admin(), "add document {\r\n   field data = " + quoted(std::string(size, fill)) +
                                            ";\r\n} to table big;",
                       reply);
      QVERIFY2(answer::ok(std::string_view(reply)), reply.substr(0, 200).c_str());
    }
    tBazaLight model(server_.admin());
    QVERIFY(model.LoadStructure(QStringLiteral("big")));
    model.found = {0, 1};
    size_t count = 2;
    std::string answer;
    QCOMPARE(FetchDocuments(model, 0, count, answer), CopyResult::ok);
    QCOMPARE(count, size_t(1));
    std::vector<RawDocument> documents;
    QCOMPARE(ReadRawDocuments(answer, documents), CopyResult::ok);
    QCOMPARE(documents.size(), size_t(1));
    QVERIFY(documents[0].fields[0].value == std::string(size, 'a'));
    QVERIFY(recorder.messages.isEmpty());
  }

  // The first document refused asks whether to go on. Yes: the rest is
  // copied, a refused document inside a batch loses only itself, and the
  // summary counts both. No: nothing more is sent.
  void refusedDocumentsAreCounted_data() {
    QTest::addColumn<bool>("goOn");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
  }

  void refusedDocumentsAreCounted() {
    QFETCH(bool, goOn);
    Recorder recorder;
    recorder.answerYes = goOn;
    const QString from = goOn ? QStringLiteral("texts1") : QStringLiteral("texts2");
    const QString to = goOn ? QStringLiteral("numbers1") : QStringLiteral("numbers2");
    QVERIFY(answer::ok(server_.send(QStringLiteral("create table ") + from +
                                    QStringLiteral(" alias #5#Texts# {\r\n   field kind alias #4#Kind# : text {\r\n"
                                                   "      index k #5#whole#;\r\n   };\r\n"
                                                   "   field num alias #3#Num# : text null {\r\n   };\r\n};"))));
    QVERIFY(answer::ok(other_.send(QStringLiteral("create table ") + to +
                                   QStringLiteral(" alias #7#Numbers# {\r\n   field kind alias #4#Kind# : text {\r\n"
                                                  "   };\r\n   field num alias #3#Num# : int64 {\r\n   };\r\n};"))));
    QString adds;
    for (const char* num : {"x1", "2", "3", "bad", "5", "6"}) {
      adds += QStringLiteral("add document {\r\n   field kind = #1#k#;\r\n   field num = ") +
              QuotedValue(QString::fromLatin1(num)) + QStringLiteral(";\r\n} to table ") + from + QStringLiteral(";\r\n");
    }
    QCOMPARE(answer::addBlocks(bytes(server_.send(adds))), size_t(6));
    addServers();
    std::unique_ptr<tBazaLight> found =
        findOnFirstServer(from, QStringLiteral("select from ") + from + QStringLiteral(" where kind.k=#1#k#;"));
    QVERIFY(found != nullptr);
    TSimpleUnion window(std::move(found), servers_, {});
    window.show();
    chooseDestination(window, u("Numbers"));
    QTest::mouseClick(window.autofillButton(), Qt::LeftButton);
    QTest::mouseClick(window.runButton(), Qt::LeftButton);
    QCOMPARE(recorder.questions, QStringList{u(wbtexts::kUnionFirstRefused)});
    QVERIFY(!recorder.messages.isEmpty());
    QVERIFY2(recorder.messages.front().contains(u("не соответствует типу поля")), qPrintable(recorder.messages.front()));
    tBazaLight reader(*servers_.at(1));
    if (goOn) {
      QVERIFY2(window.lastSummary().contains(u(wbtexts::kLoadStored) + QStringLiteral("4") + u(wbtexts::kLoadRefused) +
                                             QStringLiteral("2")),
               qPrintable(window.lastSummary()));
      QCOMPARE(TableLength(reader, to), 4);
    } else {
      QVERIFY2(window.lastSummary().startsWith(u(wbtexts::kLoadCut)), qPrintable(window.lastSummary()));
      QCOMPARE(TableLength(reader, to), 0);
    }
  }

  // Rows and cells: a click on a source or destination cell opens that
  // table's document tree and a field picked there fills the cell; a
  // group node empties it; "Очистить ячейку" empties the current cell; a
  // row without a destination field is no pair; rows are added up to the
  // limit and deleted; a new destination empties the destination column.
  void rowsAndCells() {
    Recorder recorder;
    addServers();
    std::unique_ptr<tBazaLight> found =
        findOnFirstServer(QStringLiteral("src"), QStringLiteral("select from src where kind.k=#3#all#;"));
    QVERIFY(found != nullptr);
    TSimpleUnion window(std::move(found), servers_, {});
    window.show();
    QTableWidget* grid = window.grid();
    QCOMPARE(grid->rowCount(), 6);
    QVERIFY(grid->isColumnHidden(TSimpleUnion::kHiddenColumn));
    auto clickCell = [grid](int row, int column) {
      const QRect cell(grid->columnViewportPosition(column), grid->rowViewportPosition(row), grid->columnWidth(column),
                       grid->rowHeight(row));
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    };
    auto pick = [](FieldPicker* picker, const QString& caption) {
      QVERIFY(picker->isVisible());
      QTreeWidgetItem* node = nodeCaptioned(picker, caption);
      QVERIFY(node != nullptr);
      QTest::mouseClick(picker->viewport(), Qt::LeftButton, {}, picker->visualItemRect(node).center());
      QVERIFY(!picker->isVisible());
    };
    // Without a destination the destination column opens nothing.
    clickCell(0, TSimpleUnion::kDestinationColumn);
    QVERIFY(!window.destinationPicker()->isVisible());
    clickCell(0, TSimpleUnion::kSourceColumn);
    pick(window.sourcePicker(), QStringLiteral("Price"));
    QCOMPARE(grid->item(0, TSimpleUnion::kSampleColumn)->text(), QStringLiteral("1.25"));
    chooseDestination(window, u("Архив"));
    QVERIFY(window.pairs().empty());
    clickCell(0, TSimpleUnion::kDestinationColumn);
    pick(window.destinationPicker(), QStringLiteral("Cost"));
    clickCell(1, TSimpleUnion::kSourceColumn);
    pick(window.sourcePicker(), QStringLiteral("Shelf"));
    QCOMPARE(grid->item(1, TSimpleUnion::kSampleColumn)->text(), QStringLiteral("A-1"));
    QCOMPARE(window.pairs().size(), size_t(1));
    QCOMPARE(window.pairs()[0].destination.name, QStringLiteral("cost"));
    clickCell(1, TSimpleUnion::kDestinationColumn);
    pick(window.destinationPicker(), QStringLiteral("Items"));
    QCOMPARE(grid->item(1, TSimpleUnion::kDestinationColumn)->text(), QString());
    clickCell(1, TSimpleUnion::kDestinationColumn);
    pick(window.destinationPicker(), QStringLiteral("Place"));
    QCOMPARE(window.pairs().size(), size_t(2));
    grid->setCurrentCell(0, TSimpleUnion::kDestinationColumn);
    window.clearCell();
    QCOMPARE(window.pairs().size(), size_t(1));
    QCOMPARE(grid->item(0, TSimpleUnion::kSourceColumn)->text(), QStringLiteral("Price"));

    for (int i = 0; i < TSimpleUnion::kMaxRows; ++i) QTest::mouseClick(window.addRowButton(), Qt::LeftButton);
    QCOMPARE(grid->rowCount(), TSimpleUnion::kMaxRows);
    grid->setCurrentCell(0, TSimpleUnion::kSourceColumn);
    QTest::mouseClick(window.deleteRowButton(), Qt::LeftButton);
    QCOMPARE(grid->rowCount(), TSimpleUnion::kMaxRows - 1);
    QCOMPARE(grid->item(0, TSimpleUnion::kSourceColumn)->text(), QStringLiteral("Shelf"));
    QCOMPARE(window.pairs().size(), size_t(1));
    chooseDestination(window, u("Архив"));
    QVERIFY(window.pairs().empty());
    QVERIFY(recorder.messages.isEmpty());
  }

  // "Выгрузить выборку в базу данных..." runs the search form quietly: a
  // search that finds nothing says "Неправильный запрос!" and opens
  // nothing; one that finds opens the window with a row per source field,
  // empty until "Автозаполнение" shows the fields and the first found
  // document's values beside them.
  void mainWindowRunsTheQuietSearch() {
    Recorder recorder;
    recorder.answerYes = true;
    QVERIFY(answer::ok(server_.send(sample::booksDefinition())));
    QVERIFY(!answer::failed(server_.send(sample::booksDocuments())));
    useServerPort(server_.port());
    TdbView main;
    QVERIFY(logOn(main));
    main.openTable(QStringLiteral("books"));
    QAction* action = actionNamed(main, u(wbtexts::kExportSelection));
    QVERIFY(action != nullptr);
    tBaza& select = *main.searchModel();
    auto typeAuthor = [&select](const QString& text) {
      for (int r = 0; r < select.grid->rowCount(); ++r) {
        const QTableWidgetItem* caption = select.grid->item(r, 0);
        if (caption != nullptr && caption->text().contains(u(">Автор<"))) select.grid->item(r, 1)->setText(text);
      }
    };
    QStringList seen;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&seen] {
      if (auto* window = qobject_cast<TSimpleUnion*>(QApplication::activeModalWidget())) {
        seen << window->windowTitle() << QString::number(window->grid()->rowCount())
             << window->grid()->item(0, TSimpleUnion::kSampleColumn)->text();
        QTest::mouseClick(window->autofillButton(), Qt::LeftButton);
        seen << window->grid()->item(0, TSimpleUnion::kSourceColumn)->text()
             << window->grid()->item(0, TSimpleUnion::kSampleColumn)->text()
             << window->grid()->item(1, TSimpleUnion::kSampleColumn)->text();
        window->reject();
      }
    });
    poll.start(10);
    typeAuthor(u("Пушкин"));
    action->trigger();
    QCOMPARE(recorder.messages, QStringList{u(wbtexts::kUnionBadQuery)});
    QVERIFY(seen.isEmpty());
    QVERIFY(recorder.questions.isEmpty());

    recorder.messages.clear();
    typeAuthor(u("Толстой"));
    action->trigger();
    QVERIFY2(recorder.messages.isEmpty(), qPrintable(recorder.messages.join(QLatin1Char('\n'))));
    QCOMPARE(seen, (QStringList{u(wbtexts::kMergeWindow), QStringLiteral("6"), QString(), u("Название"),
                                u("Война и мир ERROR"), u("Толстой")}));
    QVERIFY(recorder.questions.isEmpty());
  }
};

static RegisterTest<SelectionCopyModelTest> registerSelectionCopyModelTest;
static RegisterTest<SelectionCopyServerTest> registerSelectionCopyServerTest;

#include "selection_copy_test.moc"
