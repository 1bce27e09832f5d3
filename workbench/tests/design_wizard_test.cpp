// The design wizard: the definition text it generates, the type-to-index
// rules of its field page, a table of every kind built through its pages
// and created on a real server, the drops it refuses, scripts saved and
// opened again, and the main window around it (no server; a created table
// leaves the open table alone).
#include <QAction>
#include <algorithm>
#include <functional>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include "model/answer_status.h"
#include "model/table_design.h"
#include "model/vorl_model.h"
#include "model/wire_text.h"
#include "sample_tables.h"
#include "test_registry.h"
#include "test_support.h"
#include "ui/structure_trees.h"
#include "ui/tcreatemaster.h"
#include "ui/tdbview.h"
#include "wb_texts.h"

namespace {

// Callers dereference the result at once, so every item in the wizard's tree must be a
// VorlTreeItem; any other item gives a null pointer here.
VorlTreeItem* node(QTreeWidgetItem* item) { return dynamic_cast<VorlTreeItem*>(item); }

// Builds a design node with only kind, caption, type and modifiers set; callers attach children
// afterwards, so a node built here starts as a leaf.
DesignNode designNode(const char* kind, const char* caption, const QString& type = QString(),
                      const QString& modifiers = QString()) {
  DesignNode n;
  n.record.kind = QString::fromLatin1(kind);
  n.record.caption = u(caption);
  n.record.type = type;
  n.record.modifiers = modifiers;
  return n;
}

// An index node keeps "index" in kind and its own kind (words, whole, ...) in type; size and mult
// are narrowed to uint16_t, and the defaults 16 and 10 are the same as the wizard's spin defaults
// checked in typeChoiceResetsTheIndexBlock.
DesignNode indexNode(const char* kind, int size = 16, int mult = 10) {
  DesignNode n;
  n.record.kind = QStringLiteral("index");
  n.record.type = QString::fromLatin1(kind);
  n.record.size = uint16_t(size);
  n.record.mult = uint16_t(mult);
  return n;
}

// A fixed moment makes the generated table name predictable: it gives
// workbench_2026_12_10_224151230, where hour 22, minute 41, second 51 and millisecond 230 are
// joined with no separator.
const QDateTime kWhen(QDate(2026, 12, 10), QTime(22, 41, 51, 230));

// Every node of the tree as "kind:caption" lines, indented by depth.
QString treeText(QTreeWidget* tree) {
  QString text;
  // The walk is a std::function because a lambda cannot call itself by name; it visits a parent
  // before its children, so the same tree always yields the same text, and refusedDrops uses this
  // to prove a refused drop changed nothing.
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
    const tVorldata& r = node(item)->record();
    text += QString(depth * 2, QLatin1Char(' ')) + r.kind + QLatin1Char(':') + r.caption + QLatin1Char('\n');
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
  return text;
}

// The text with its generated table name replaced.
QString withoutTableName(QString text) {
  // Matches the four underscore-separated digit runs of a generated name, so two scripts built at
  // different moments can be compared on everything else.
  return text.replace(QRegularExpression(QStringLiteral("workbench_\\d+_\\d+_\\d+_\\d+")), QStringLiteral("T"));
}

// Types `text` key by key (Cyrillic included) into `widget`.
void typeText(QWidget* widget, const QString& text) {
  // Each character goes in as a key click with Key_unknown and the character as its text, so it
  // passes through the widget's key handling as typed input; this carries Cyrillic letters that no
  // Qt::Key constant names.
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A QVERIFY2 failure returns only from this helper: the test is marked failed, but the caller goes
// on with its next step.
void click(TCreateMaster& wizard, const char* text) {
  QPushButton* b = wizard.button(text);
  QVERIFY2(b != nullptr, text);
  QTest::mouseClick(b, Qt::LeftButton);
}

// The item is scrolled into view first, because visualItemRect gives an unusable rectangle for an
// item off screen; a real mouse click on the viewport makes it current as a user would, and the
// wizard then fills its page from that node.
void clickNode(QTreeWidget* tree, QTreeWidgetItem* item) {
  tree->scrollToItem(item);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

// Types `caption` into the field page, chooses the type of row `type`,
// ticks exactly the index rows in `indexes` (size and mult as given) and
// presses "Добавить поле".
struct FieldInput {
  const char* caption;
  int type;  // row of design::kFieldTypes
  bool null;
  // Rows 0 to 4 of the index block; in the server test they turn out as words, words-prefix,
  // words-suffix, words-substr and whole.
  std::vector<int> indexes;
  // size and mult are written to all five spin pairs, so an index row ticked later still carries
  // these values.
  int size = 16;
  int mult = 10;
};

void addField(TCreateMaster& wizard, const FieldInput& f) {
  // Precondition: the field page must be showing, or the typed name and the ticks would land on
  // widgets that are not in use.
  QCOMPARE(wizard.pages()->currentIndex(), int(TCreateMaster::pageField));
  // typeText appends, so the name left from the previous field has to be cleared first.
  wizard.fieldName()->clear();
  typeText(wizard.fieldName(), u(f.caption));
  wizard.fieldType()->setCurrentIndex(f.type);
  QCheckBox* null = wizard.mayBeEmpty();
  // The click lands 6 pixels from the left, on the check indicator, and is sent only when the
  // state differs, so one click always brings the box to the wanted state.
  if (null->isChecked() != f.null) QTest::mouseClick(null, Qt::LeftButton, {}, QPoint(6, null->height() / 2));
  for (int i = 0; i < 5; ++i) {
    QCheckBox* box = wizard.indexBox(i);
    const bool want = std::find(f.indexes.begin(), f.indexes.end(), i) != f.indexes.end();
    // setChecked is called only on a change, so boxes already in the right state send no toggled
    // signal.
    if (box->isChecked() != want) box->setChecked(want);
    wizard.sizeSpin(i)->setValue(f.size);
    wizard.multSpin(i)->setValue(f.mult);
  }
  click(wizard, wbtexts::kWizAddField);
}

// Name page and help page: the wizard then shows an empty top-level field page.
void startDesign(TCreateMaster& wizard, const char* base) {
  typeText(wizard.baseName(), u(base));
  // From the name page this button leads to the help page, and an empty name keeps the wizard on
  // the name page (see pageChecksStopTheStep).
  click(wizard, wbtexts::kWizNextFields);
  QCOMPARE(wizard.pages()->currentIndex(), int(TCreateMaster::pageHelp));
  click(wizard, wbtexts::kWizNext);
}

// A group after the top-level fields: "Далее", its name, "Далее (определение полей группы)".
void startGroup(TCreateMaster& wizard, const char* name) {
  // "Далее" on the field page opens the group page, which is how a group comes after the top-level
  // fields.
  click(wizard, wbtexts::kWizNext);
  QCOMPARE(wizard.pages()->currentIndex(), int(TCreateMaster::pageGroup));
  // Cleared so the name of an earlier group is not kept in front of the new one.
  wizard.groupName()->clear();
  typeText(wizard.groupName(), u(name));
  click(wizard, wbtexts::kWizNextGroupFields);
}

// The root's record.name holds the generated table name, set when the definition is generated; the
// test later asks the server for that table.
QString tableNameOf(TCreateMaster& wizard) { return node(wizard.tree()->topLevelItem(0))->record().name; }

// Writes a script file holding `text`.
QString writeScript(Recorder& recorder, const char* name, const QString& text) {
  // The script is written as the bytes wire::toCp1251 produces from the text; whether the file
  // opens is not checked, and a failed write shows up later as a failed openScript.
  const QString file = recorder.config.filePath(QString::fromLatin1(name));
  QFile out(file);
  out.open(QIODevice::WriteOnly);
  std::string bytes;
  wire::toCp1251(text, bytes);
  out.write(bytes.data(), qint64(bytes.size()));
  return file;
}

}  // namespace

// Each slot makes its own Recorder, whose messages list the tests compare against the wbtexts
// texts, so messages from one slot never reach another.
class DesignWizardTest : public QObject {
  Q_OBJECT
 private slots:
  // Checks that GenerateDefinition writes the generated name back into the root and lays out the
  // text with CRLF line ends, fields at six spaces and indexes at nine. Fields are named f1, f2,
  // ... and indexes f1i1, f1i2, ... in child order. The number inside each #n#...# equals the
  // character count of the text after it, e.g. #8#Название#.
  void generatedTextLineByLine() {
    Recorder recorder;
    DesignNode books = designNode("bd", "Книги");
    DesignNode title = designNode("field", "Название", QStringLiteral("text"));
    title.children = {indexNode("words"), indexNode("whole")};
    books.children = {title};
    QString text;
    QVERIFY(GenerateDefinition(books, text, kWhen));
    // The name is set on the root node itself, not only written into the text.
    QCOMPARE(books.record.name, QStringLiteral("workbench_2026_12_10_224151230"));
    QCOMPARE(text, u("create table workbench_2026_12_10_224151230 alias #5#Книги#{\r\n"
                     "      field f1 alias #8#Название# : text  {\r\n"
                     "         index f1i1 #21#words size=16 mult=10#;\r\n"
                     "         index f1i2 #21#whole size=16 mult=10#;\r\n"
                     "      };\r\n"
                     "};\r\n"));
    // Numbers without leading zeros; the same millisecond gives the same name.
    QCOMPARE(design::GeneratedTableName(QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5, 6))),
             QStringLiteral("workbench_2027_1_2_3456"));
  }

  // Top-level fields are numbered f1, f2 in order even when a group stands between them. Fields
  // inside a group take its name as a prefix (g2f1, and its index g2f1i1), and group lines sit at
  // three spaces while their fields stay at six. Empty modifiers leave two spaces before "{", and
  // "null" sits between the type and the brace.
  void generatedNamesAndFileFields() {
    Recorder recorder;
    DesignNode root = designNode("bd", "Т");
    DesignNode g1 = designNode("group", "Г1");
    g1.children = {designNode("field", "В", QStringLiteral("file"))};
    DesignNode g2 = designNode("group", "Г2");
    DesignNode size = designNode("field", "Р", QStringLiteral("int64"));
    size.children = {indexNode("whole", 20, 2)};
    g2.children = {size, designNode("field", "Ф", QStringLiteral("file"), QStringLiteral("null"))};
    root.children = {designNode("field", "А", QStringLiteral("text")), g1,
                     designNode("field", "Б", QStringLiteral("binary"), QStringLiteral("null")), g2};
    QString text;
    QVERIFY(GenerateDefinition(root, text, kWhen));
    // Both sides are split at CRLF, so a mismatch is reported as a list of lines rather than one
    // long string.
    QCOMPARE(text.split(QStringLiteral("\r\n")), u("create table workbench_2026_12_10_224151230 alias #1#Т#{\r\n"
                     "      field f1 alias #1#А# : text  {\r\n      };\r\n"
                     "   group g1 alias #2#Г1# {\r\n"
                     "      field g1f1 alias #1#В# : file  {\r\n      };\r\n"
                     "   };\r\n"
                     "      field f2 alias #1#Б# : binary null {\r\n      };\r\n"
                     "   group g2 alias #2#Г2# {\r\n"
                     "      field g2f1 alias #1#Р# : int64  {\r\n"
                     "         index g2f1i1 #20#whole size=20 mult=2#;\r\n      };\r\n"
                     "      field g2f2 alias #1#Ф# : file null {\r\n      };\r\n"
                     "   };\r\n"
                     "};\r\n").split(QStringLiteral("\r\n")));

    // A root without a caption, or not a table at all, gives no text.
    DesignNode unnamed = designNode("bd", "");
    // A caption-less root is refused with kWizNoBaseName and a group root with kWizBadRoot, each
    // adding exactly one message in that order.
    QVERIFY(!GenerateDefinition(unnamed, text, kWhen));
    DesignNode notRoot = designNode("group", "Г");
    QVERIFY(!GenerateDefinition(notRoot, text, kWhen));
    QCOMPARE(recorder.messages, (QStringList{u(wbtexts::kWizNoBaseName), u(wbtexts::kWizBadRoot)}));
  }

  // For each of the eight type rows, checks which index boxes the type enables and which it ticks
  // by default; the text row enables all five and ticks "по словам", while binary and file disable
  // the whole block.
  void typeChoiceResetsTheIndexBlock() {
    Recorder recorder;
    TCreateMaster wizard(nullptr);
    startDesign(wizard, "Т");
    struct Case {
      int type;
      bool block;
      std::vector<int> enabled;
      std::vector<int> ticked;
    };
    const std::vector<Case> cases = {
        {0, true, {0, 1, 2, 3, 4}, {0}},  // текст: all, "по словам" ticked
        {1, true, {4}, {4}},              // целое число: only "Значение целиком"
        {2, true, {4}, {4}},              // число с точкой
        {3, true, {4}, {4}},              // дата
        {4, true, {4}, {4}},              // время
        {5, true, {4}, {4}},              // дата и время
        {6, false, {}, {}},               // бинарное: no index
        {7, false, {}, {}},               // файл
    };
    for (const Case& c : cases) {
      // Box 2 is enabled and ticked before each type change, so a passing case proves the change
      // clears old ticks and re-applies the type's rules.
      wizard.indexBox(2)->setEnabled(true);
      wizard.indexBox(2)->setChecked(true);  // whatever was ticked before goes
      wizard.fieldType()->setCurrentIndex(c.type);
      const QString at = wizard.fieldType()->currentText();
      // All index boxes share one parent widget, the block whose enabled state tells whether the
      // type allows any index.
      QVERIFY2(wizard.indexBox(0)->parentWidget()->isEnabled() == c.block, qPrintable(at));
      for (int i = 0; i < 5; ++i) {
        const bool enabled = std::find(c.enabled.begin(), c.enabled.end(), i) != c.enabled.end();
        const bool ticked = std::find(c.ticked.begin(), c.ticked.end(), i) != c.ticked.end();
        QCheckBox* box = wizard.indexBox(i);
        // isEnabledTo(parent) reads the box's own enabled flag and ignores its parent, so when the
        // block is off every box still reports enabled, hence enabled || !c.block.
        QVERIFY2(box->isEnabledTo(box->parentWidget()) == (enabled || !c.block), qPrintable(at));
        QVERIFY2(wizard.indexBox(i)->isChecked() == ticked, qPrintable(at));
      }
    }
    // Spin ranges and defaults.
    QCOMPARE(wizard.sizeSpin(0)->minimum(), 16);
    QCOMPARE(wizard.sizeSpin(0)->maximum(), 26);
    QCOMPARE(wizard.multSpin(0)->minimum(), 10);
    QCOMPARE(wizard.multSpin(0)->maximum(), 20);
    QCOMPARE(wizard.sizeSpin(3)->value(), 16);
    QCOMPARE(wizard.multSpin(3)->value(), 10);
  }

  void pageChecksStopTheStep() {
    Recorder recorder;
    TCreateMaster wizard(nullptr);
    wizard.show();
    QCOMPARE(wizard.pages()->currentIndex(), int(TCreateMaster::pageBase));
    // A name of spaces counts as empty: the wizard stays on the name page and creates no root
    // node.
    typeText(wizard.baseName(), QStringLiteral("   "));
    click(wizard, wbtexts::kWizNextFields);
    QCOMPARE(wizard.pages()->currentIndex(), int(TCreateMaster::pageBase));
    QCOMPARE(wizard.tree()->topLevelItemCount(), 0);
    startDesign(wizard, "Т");
    QCOMPARE(wizard.fieldHeading()->text(), u(wbtexts::kWizTopFields));
    click(wizard, wbtexts::kWizAddField);  // no name
    typeText(wizard.fieldName(), u("Имя"));
    click(wizard, wbtexts::kWizAddField);  // no type
    click(wizard, wbtexts::kWizNext);      // the shown field cannot be stored
    wizard.fieldName()->clear();
    click(wizard, wbtexts::kWizNext);  // no field yet
    // Five refusals in order: blank name, field without a name, field without a type (twice, since
    // "Далее" also tries to store the shown field), then a top-level page with no field.
    QCOMPARE(recorder.messages, (QStringList{u(wbtexts::kWizEmptyBase), u(wbtexts::kWizEmptyField),
                                             u(wbtexts::kWizNoType), u(wbtexts::kWizNoType),
                                             u(wbtexts::kWizNeedFields)}));
    QCOMPARE(wizard.tree()->topLevelItem(0)->childCount(), 0);
    // The root selected without children: nothing to create.
    wizard.tree()->setCurrentItem(wizard.tree()->topLevelItem(0));
    // Finishing on a root with no children is refused with its own message, the sixth so far.
    click(wizard, wbtexts::kWizFinish);
    QCOMPARE(recorder.messages.last(), u(wbtexts::kWizNeedFieldsCreate));
    // A field under an index is refused.
    addField(wizard, {"Имя", 0, false, {0, 4}});
    // Still six messages, so adding a named text field with two indexes raised nothing.
    QCOMPARE(recorder.messages.size(), 6);
    QCOMPARE(wizard.statusLine()->text(), u(wbtexts::kWizAdding));
    // child(0)->child(1) is the second index of the new field; with it selected, adding a field is
    // refused and the root keeps one child.
    clickNode(wizard.tree(), wizard.tree()->topLevelItem(0)->child(0)->child(1));
    addField(wizard, {"Другое", 0, false, {0}});
    QCOMPARE(recorder.messages.last(), u(wbtexts::kWizUnderIndex));
    QCOMPARE(wizard.tree()->topLevelItem(0)->childCount(), 1);
    // No server: the design can only be saved.
    wizard.tree()->setCurrentItem(wizard.tree()->topLevelItem(0)->child(0));
    // The wizard was built with no server, so finishing only reports kWizNoServer, yet the
    // definition text is still generated.
    click(wizard, wbtexts::kWizFinish);
    QCOMPARE(recorder.messages.last(), u(wbtexts::kWizNoServer));
    QVERIFY(wizard.definition().contains(u("#3#Имя#")));
  }

  void buildsATableOfEveryKindOnTheServer() {
    Recorder recorder;
    ServerFixture server;
    server.start();
    TCreateMaster wizard(&server.admin());
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    startDesign(wizard, "Всё сразу");
    // A field of every type, every index kind a text field allows, spins moved.
    addField(wizard, {"Текст", 0, false, {0, 1, 2, 3, 4}, 18, 12});
    addField(wizard, {"Целое", 1, true, {4}});
    addField(wizard, {"Дробное", 2, true, {4}, 24, 20});
    addField(wizard, {"Дата", 3, true, {4}});
    addField(wizard, {"Время", 4, true, {4}});
    addField(wizard, {"Момент", 5, true, {4}});
    addField(wizard, {"Двоичное", 6, true, {}});
    addField(wizard, {"Файл", 7, false, {}});
    startGroup(wizard, "Экземпляры");
    QCOMPARE(wizard.fieldHeading()->text(), u(wbtexts::kWizGroupFields) + u("Экземпляры"));
    addField(wizard, {"Полка", 0, true, {2}});
    addField(wizard, {"Куплен", 3, true, {4}, 17, 11});

    // "Предыдущее поле" goes back within the group and fills the page.
    click(wizard, wbtexts::kWizPrevField);
    QCOMPARE(wizard.fieldName()->text(), u("Куплен"));
    QCOMPARE(wizard.sizeSpin(4)->value(), 17);
    click(wizard, wbtexts::kWizPrevField);
    QCOMPARE(wizard.fieldName()->text(), u("Полка"));
    QVERIFY(wizard.indexBox(2)->isChecked() && !wizard.indexBox(0)->isChecked());

    // A cluster size the server refuses: its text is shown, the wizard stays.
    clickNode(wizard.tree(), wizard.tree()->topLevelItem(0)->child(2));
    QCOMPARE(wizard.fieldName()->text(), u("Дробное"));
    wizard.sizeSpin(4)->setValue(25);
    click(wizard, wbtexts::kWizAddField);
    // Adding while an existing field is shown updates that field, and the status line reports
    // editing rather than adding.
    QCOMPARE(wizard.statusLine()->text(), u(wbtexts::kWizEditing));
    recorder.messages.clear();
    click(wizard, wbtexts::kWizFinish);
    // Exactly one message, naming the refused size=25 and not starting with "ERROR"; the dialog
    // stays open and the tree keeps its 8 fields plus the group.
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY2(recorder.messages[0].contains(QStringLiteral("size=25")), qPrintable(recorder.messages[0]));
    QVERIFY(!recorder.messages[0].startsWith(QStringLiteral("ERROR")));
    QVERIFY(wizard.isVisible());
    QCOMPARE(wizard.tree()->topLevelItem(0)->childCount(), 9);

    // Back to 24, a size the server takes; success adds no message, so the count stays at the one
    // from the refusal.
    clickNode(wizard.tree(), wizard.tree()->topLevelItem(0)->child(2));
    wizard.sizeSpin(4)->setValue(24);
    click(wizard, wbtexts::kWizAddField);
    click(wizard, wbtexts::kWizFinish);
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
    QCOMPARE(recorder.messages.size(), 1);

    // The table is looked up on the server by the generated name read from the root node.
    const QString structure = server.send(QStringLiteral("get table ") + tableNameOf(wizard) + QStringLiteral(" structure;"));
    QVERIFY2(answer::ok(structure), qPrintable(structure));
    // A tServer with port 0 is passed only so tBazaLight can be built; ParseStructure reads the
    // answer text it is given.
    tServer offline;
    offline.port = 0;
    tBazaLight model(offline);
    QVERIFY(model.ParseStructure(structure));
    QCOMPARE(model.alias, u("Всё сразу"));
    struct Expected {
      const char* alias;
      const char* name;
      const char* type;
      const char* modifiers;
      QStringList indexes;  // "name kind size mult"
    };
    const std::vector<Expected> top = {
        {"Текст", "f1", "text", "",
         {"f1i1 words 18 12", "f1i2 words-prefix 18 12", "f1i3 words-suffix 18 12", "f1i4 words-substr 18 12",
          "f1i5 whole 18 12"}},
        {"Целое", "f2", "int64", "null", {"f2i1 whole 16 10"}},
        {"Дробное", "f3", "double", "null", {"f3i1 whole 24 20"}},
        {"Дата", "f4", "date", "null", {"f4i1 whole 16 10"}},
        {"Время", "f5", "time", "null", {"f5i1 whole 16 10"}},
        {"Момент", "f6", "datetime", "null", {"f6i1 whole 16 10"}},
        {"Двоичное", "f7", "binary", "null", {}},
        {"Файл", "f8", "file", "", {}},
    };
    // QCOMPARE inside the lambda returns only from the lambda, so a failure is recorded and the
    // loop goes on to the next field.
    auto check = [](const Field& field, const Expected& e) {
      QCOMPARE(field.alias, u(e.alias));
      QCOMPARE(field.name, QString::fromLatin1(e.name));
      QCOMPARE(field.type, QString::fromLatin1(e.type));
      QCOMPARE(field.modifiers, QString::fromLatin1(e.modifiers));
      QStringList indexes;
      for (const Index& i : field.indexes) {
        indexes << QStringLiteral("%1 %2 %3 %4").arg(i.name, i.kind).arg(i.size).arg(i.mult);
      }
      QCOMPARE(indexes, e.indexes);
    };
    QCOMPARE(int(model.fields.size()), int(top.size()));
    for (size_t i = 0; i < top.size(); ++i) check(model.fields[i], top[i]);
    QCOMPARE(int(model.groups.size()), 1);
    // The one group becomes g1 and its fields g1f1 and g1f2; box 2 on "Полка" becomes a
    // words-suffix index and "Куплен" keeps 17 and 11.
    const Group& group = model.groups[0].definition();
    QCOMPARE(group.name, QStringLiteral("g1"));
    QCOMPARE(group.alias, u("Экземпляры"));
    QCOMPARE(int(group.fields.size()), 2);
    check(group.fields[0], {"Полка", "g1f1", "text", "null", {"g1f1i1 words-suffix 16 10"}});
    check(group.fields[1], {"Куплен", "g1f2", "date", "null", {"g1f2i1 whole 17 11"}});
  }

  void aLostServerIsReportedOnce() {
    Recorder recorder;
    ServerFixture server;
    server.start();
    TCreateMaster wizard(&server.admin());
    startDesign(wizard, "Т");
    addField(wizard, {"Поле", 0, false, {0}});
    // The server process stops after the design is built, so the finish request meets a lost
    // connection.
    server.process().stop();
    click(wizard, wbtexts::kWizFinish);
    // The loss is reported once, the dialog is not accepted and the built tree keeps its field.
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY(recorder.messages[0].startsWith(u(wbtexts::kServerGone)));
    QVERIFY(wizard.result() != QDialog::Accepted);
    QCOMPARE(wizard.tree()->topLevelItem(0)->childCount(), 1);
  }

  void refusedDrops() {
    Recorder recorder;
    // f1 text with five indexes, f2 int64 with one, g1 with a text field,
    // g2 with a binary field.
    const QString file = writeScript(
        recorder, "drops.txt",
        u("create table x alias #1#Т#{ field f1 alias #2#Ф1# : text { index a #5#words#; index b #12#words-prefix#;"
          " index c #12#words-suffix#; index d #12#words-substr#; index e #5#whole#; };"
          " field f2 alias #2#Ф2# : int64 { index a #5#whole#; };"
          " group g1 alias #2#Г1# { field a alias #2#П1# : text { index a #5#words#; }; };"
          " group g2 alias #2#Г2# { field a alias #2#П2# : binary { }; }; };"));
    struct Case {
      // The script's root has f1 (five indexes) at 0, f2 (one index) at 1, g1 at 2 and g2 at 3;
      // "2/0/0" is the index of g1's field.
      const char* dragged;  // path of child numbers from the root, "" for the root
      const char* target;
    };
    const std::vector<Case> refused = {
        {"2", "2/0"},      // a group inside a group (behind its own field)
        {"3", "2/0"},      // a group inside another group
        {"3", "0/0"},      // a group among indexes
        {"0", "1/0"},      // a field under a field (behind an index)
        {"2/0", "0/2"},    // a group field under a field
        {"1/0", "0"},      // an index beside the fields
        {"1/0", "2/0"},    // an index beside a group's fields
        {"0/0", "1/0"},    // a words index into an int64 field
        {"2/0/0", "0/0"},  // a sixth index
        {"", "0"},         // the root
        {"0", ""},         // beside the root
        {"0", "0"},        // onto itself
    };
    // Split with SkipEmptyParts, so "" yields no steps and returns the root itself.
    auto at = [](QTreeWidget* tree, const char* path) {
      QTreeWidgetItem* item = tree->topLevelItem(0);
      for (const QString& step : QString::fromLatin1(path).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        item = item->child(step.toInt());
      }
      return item;
    };
    TCreateMaster wizard(nullptr);
    QVERIFY(wizard.openScript(file));
    const QString before = treeText(wizard.tree());
    for (const Case& c : refused) {
      recorder.messages.clear();
      // Each refused drop returns false, raises exactly one kWizBadDrop and leaves the tree text
      // as it was.
      QVERIFY2(!wizard.moveNode(at(wizard.tree(), c.dragged), at(wizard.tree(), c.target)), c.dragged);
      QCOMPARE(recorder.messages, QStringList{u(wbtexts::kWizBadDrop)});
      QCOMPARE(treeText(wizard.tree()), before);
    }

    // Allowed moves keep the tree valid: the group field out to the top
    // level, a group before a field, an index reordered, an index into
    // another text field.
    QVERIFY(wizard.moveNode(at(wizard.tree(), "2/0"), at(wizard.tree(), "0")));
    QCOMPARE(node(at(wizard.tree(), "1"))->record().caption, u("П1"));
    // Group g2, now at 4, is dropped after f1 and becomes child 1.
    QVERIFY(wizard.moveNode(at(wizard.tree(), "4"), at(wizard.tree(), "0")));
    QCOMPARE(node(at(wizard.tree(), "1"))->record().caption, u("Г2"));
    // f1's first index (words) goes after its last (whole): four remain, so whole sits at 3 and
    // words lands at 4.
    QVERIFY(wizard.moveNode(at(wizard.tree(), "0/0"), at(wizard.tree(), "0/4")));
    QCOMPARE(node(at(wizard.tree(), "0/4"))->record().type, QStringLiteral("words"));
    // f1's new first index (words-prefix) goes after the words index of "П1", now child 2, which
    // then holds two; f1 starts with words-suffix.
    QVERIFY(wizard.moveNode(at(wizard.tree(), "0/0"), at(wizard.tree(), "2/0")));
    QCOMPARE(node(at(wizard.tree(), "0/0"))->record().type, QStringLiteral("words-suffix"));
    QCOMPARE(at(wizard.tree(), "2")->childCount(), 2);
    wizard.tree()->setCurrentItem(at(wizard.tree(), "0"));
    QVERIFY(wizard.saveScript(recorder.config.filePath(QStringLiteral("moved.txt"))));
    // Groups and fields are renumbered by position when the text is generated: Г2 is now the first
    // group (g1), and П1 the second top-level field (f2). Its indexes, read without size or mult,
    // come out with size=20 mult=2.
    QVERIFY(wizard.definition().contains(u("group g1 alias #2#Г2#")));
    QVERIFY(wizard.definition().contains(u("field f2 alias #2#П1# : text  {\r\n"
                                           "         index f2i1 #20#words size=20 mult=2#;\r\n"
                                           "         index f2i2 #27#words-prefix size=20 mult=2#;")));
  }

  void scriptSavedAndOpenedGivesTheSameText() {
    Recorder recorder;
    TCreateMaster wizard(nullptr);
    startDesign(wizard, "Книги");
    addField(wizard, {"Название", 0, false, {0, 4}, 20, 15});
    addField(wizard, {"Файл", 7, true, {}});
    startGroup(wizard, "Экземпляры");
    addField(wizard, {"Полка", 0, true, {3}});
    const QString first = recorder.config.filePath(QStringLiteral("first.txt"));
    // The design is one field with two indexes (20, 15), a null file field and a group with one
    // text field.
    QVERIFY(wizard.saveScript(first));

    TCreateMaster again(nullptr);
    again.show();
    // Opening selects the root and puts the table's caption back into the name field.
    QVERIFY(again.openScript(first));
    QCOMPARE(again.tree()->currentItem(), again.tree()->topLevelItem(0));
    QCOMPARE(again.baseName()->text(), u("Книги"));
    const QString second = recorder.config.filePath(QStringLiteral("second.txt"));
    QVERIFY(again.saveScript(second));
    // The generated table names differ with the moment of saving, so they are masked before the
    // texts are compared.
    QCOMPARE(withoutTableName(again.definition()), withoutTableName(wizard.definition()));
    QVERIFY(again.definition().contains(u("alias #5#Книги#{")));
    QVERIFY(again.definition().contains(u("group g1 alias #10#Экземпляры# {")));

    // The reopened field fills the page as it was built.
    clickNode(again.tree(), again.tree()->topLevelItem(0)->child(0));
    QCOMPARE(again.fieldName()->text(), u("Название"));
    QCOMPARE(again.fieldType()->currentIndex(), 0);
    QVERIFY(again.indexBox(0)->isChecked() && again.indexBox(4)->isChecked() && !again.indexBox(1)->isChecked());
    QCOMPARE(again.sizeSpin(4)->value(), 20);
    QCOMPARE(again.multSpin(4)->value(), 15);
  }

  void editingAFieldKeepsIndexValuesBeyondTheSpins() {
    // A text exported from the main window: indexes without size and mult
    // (the server's defaults) and a multiplier above the spin's range.
    Recorder recorder;
    // Index i has no size or mult; index j has mult=40, above the spin maximum of 20.
    const QString file = writeScript(recorder, "exported.txt",
                                     u("create table x alias #1#Т#{ field a alias #1#А# : text {"
                                       " index i #5#words#; index j #21#whole size=18 mult=40#; }; };"));
    TCreateMaster wizard(nullptr);
    wizard.show();
    QVERIFY(wizard.openScript(file));
    clickNode(wizard.tree(), wizard.tree()->topLevelItem(0)->child(0));
    wizard.fieldName()->clear();
    typeText(wizard.fieldName(), u("Б"));
    // Only the name is changed before storing, so ticked rows whose values the spins cannot hold
    // keep the values read from the script.
    click(wizard, wbtexts::kWizAddField);
    wizard.tree()->setCurrentItem(wizard.tree()->topLevelItem(0)->child(0));
    QVERIFY(wizard.saveScript(recorder.config.filePath(QStringLiteral("edited.txt"))));
    // Index i is written with size=20 mult=2 and j keeps 18 and 40; the field is renamed to #1#Б#
    // and numbered f1.
    QVERIFY2(wizard.definition().contains(u("alias #1#Б# : text  {\r\n"
                                            "         index f1i1 #20#words size=20 mult=2#;\r\n"
                                            "         index f1i2 #21#whole size=18 mult=40#;")),
             qPrintable(wizard.definition()));
    // A new field starts from the spins' own range and defaults again.
    QCOMPARE(wizard.multSpin(0)->minimum(), 10);
    QCOMPARE(wizard.multSpin(4)->maximum(), 20);
    QCOMPARE(wizard.multSpin(4)->value(), 10);
  }

  void mainWindowOpensTheWizardWithoutAServer() {
    Recorder recorder;
    TdbView window;
    QAction* create = nullptr;
    // The action is found by its text on any toolbar, which also proves the main window puts it on
    // one.
    for (QToolBar* bar : window.findChildren<QToolBar*>()) {
      for (QAction* action : bar->actions()) {
        if (action->text() == u(wbtexts::kCreateTable)) create = action;
      }
    }
    QVERIFY(create != nullptr);
    QVERIFY(create->isEnabled());
    bool opened = false;
    // The zero timer runs inside the modal loop that trigger starts, finds the wizard as the
    // active modal widget and rejects it so trigger returns. If no modal wizard opens, opened
    // stays false.
    QTimer::singleShot(0, [&opened] {
      auto* wizard = qobject_cast<TCreateMaster*>(QApplication::activeModalWidget());
      if (wizard == nullptr) return;
      opened = true;
      wizard->reject();
    });
    create->trigger();
    QVERIFY(opened);
    QVERIFY(recorder.messages.isEmpty());
  }

  void createdTableRebuildsOnlyTheServerBranch() {
    Recorder recorder;
    ServerFixture server;
    server.start();
    QVERIFY(answer::ok(server.send(sample::booksDefinition())));
    QVERIFY(server.setUsers(kAdminPassword));
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("books"));
    QVERIFY(window.isOpen());
    // Unticking chEdit makes the grid editable; the cell then holds an unsaved text that must
    // survive the table creation.
    window.pageWidgets().chEdit->setChecked(false);
    QTableWidgetItem* cell = window.editModel()->grid->item(2, 1);
    QVERIFY(cell != nullptr);
    cell->setText(u("Черновик"));
    // The number of tables under the server's node before the new table is created.
    const int tables = window.serverTree()->topLevelItem(0)->childCount();

    QAction* create = nullptr;
    for (QToolBar* bar : window.findChildren<QToolBar*>()) {
      for (QAction* action : bar->actions()) {
        if (action->text() == u(wbtexts::kCreateTable)) create = action;
      }
    }
    QVERIFY(create != nullptr);
    // Drives the wizard inside its modal loop: name, one text field, finish. It rejects only if
    // the wizard is still visible, for example after a refused creation, so trigger always
    // returns.
    QTimer::singleShot(0, [] {
      auto* wizard = qobject_cast<TCreateMaster*>(QApplication::activeModalWidget());
      if (wizard == nullptr) return;
      startDesign(*wizard, "Новая");
      addField(*wizard, {"Поле", 0, false, {0}});
      click(*wizard, wbtexts::kWizFinish);
      if (wizard->isVisible()) wizard->reject();
    });
    create->trigger();
    // Creation raised no message, the server branch gained exactly one table, and the open table,
    // its unsaved cell and the structure tree are left as they were.
    QVERIFY2(recorder.messages.isEmpty(), qPrintable(recorder.messages.join(QLatin1Char('|'))));
    QCOMPARE(window.serverTree()->topLevelItem(0)->childCount(), tables + 1);
    QVERIFY(window.tableNames().size() == tables + 1);
    QVERIFY(window.isOpen());
    QCOMPARE(window.editModel()->tableName, QStringLiteral("books"));
    QCOMPARE(window.editModel()->grid->item(2, 1)->text(), u("Черновик"));
    QCOMPARE(window.structureTree()->topLevelItem(0)->text(0), u("База: Книги библиотеки"));
  }
};

// A static RegisterTest instance for this class; its constructor runs during static
// initialisation, before any test starts.
static RegisterTest<DesignWizardTest> registerDesignWizardTest;
#include "design_wizard_test.moc"
