// The table model against a real server: table list and rights, structure
// parsing, the server tree with captions and images, server messages with
// aliases, and the "_systemtv" view settings.
#include <QTest>
#include <QListWidget>
#include <QTreeWidget>

#include "model/answer_status.h"
#include "model/document_search.h"
#include "model/exec_request.h"
#include "model/settings_files.h"
#include "model/system_table.h"
#include "model/table_list.h"
#include "sample_tables.h"
#include "test_registry.h"
#include "test_support.h"
#include "ui/structure_trees.h"
#include "ui/tbaza.h"
#include "wb_texts.h"

namespace {

// The dynamic_cast gives nullptr for any item that is not a VorlTreeItem, and the tests
// dereference the result directly, so such an item in the tree crashes the test instead of failing
// a comparison.
VorlTreeItem* node(QTreeWidgetItem* item) { return dynamic_cast<VorlTreeItem*>(item); }

}  // namespace

// All slots share one server, started in initTestCase. The later slots rely on the books and notes
// tables, the "_systemtv" table and the level-1 reader that initTestCase creates there.
class TableModelTest : public QObject {
  Q_OBJECT
 private:
  // Holds the server process and its administrator connection from initTestCase until
  // cleanupTestCase.
  ServerFixture server_;

 private slots:
  void initTestCase() {
    // While the recorder lives, user messages are collected in its list and questions are answered
    // yes, so nothing waits for input.
    Recorder recorder;
    server_.start();
    // Rights are probed before IsAdmin is checked, in the same order tableListAndRights uses for
    // the reader.
    ProbeRights(server_.admin());
    QVERIFY(IsAdmin(server_.admin()));
    QVERIFY(answer::ok(server_.send(sample::booksDefinition())));
    QVERIFY(answer::ok(server_.send(sample::notesDefinition())));
    settingsfiles::setProgramFolder(QStringLiteral(VORL_WORKBENCH_SOURCE));
    // CreateSystemTable runs after the program folder is set. It adds "_systemtv", which the
    // administrator's table list shows third.
    QVERIFY(CreateSystemTable(server_.admin()));
    // A reader (level 1) besides the administrator.
    QVERIFY(answer::ok(server_.send(setUsersRequest(QString::fromStdString(server_.process().adminPassword()),
                                                         QStringLiteral("User: reader\r\nPassword: r1\r\nLevel: 1\r\n")))));
  }

  void cleanupTestCase() {
    server_.stop();
  }

  // The administrator sees all three tables and the level-1 reader sees only books and notes. A
  // user the server does not know gets a failing ListTables.
  void tableListAndRights() {
    Recorder recorder;
    QStringList names;
    QVERIFY(ListTables(server_.admin(), names));
    QCOMPARE(names, (QStringList{"books", "notes", "_systemtv"}));
    auto reader = connectedServer(server_.port(), "reader", "r1");
    ProbeRights(*reader);
    QVERIFY(!IsAdmin(*reader));
    QVERIFY(ListTables(*reader, names));
    QCOMPARE(names, (QStringList{"books", "notes"}));
    auto stranger = connectedServer(server_.port(), "nobody", "x");
    QVERIFY(!ListTables(*stranger, names));
    // The unknown user's failure produces exactly one message. It names the user and does not pass
    // on the raw "ERROR" word.
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY(!recorder.messages[0].contains(QStringLiteral("ERROR")));
    QVERIFY(recorder.messages[0].contains(QStringLiteral("nobody")));
  }

  // Books is loaded from the live server: four top-level fields and one group, with indexes,
  // modifiers and qualified names parsed from the structure answer.
  void structureOfATable() {
    Recorder recorder;
    tBazaLight model(server_.admin());
    QVERIFY(model.LoadStructure(QStringLiteral("books")));
    QCOMPARE(model.alias, u("Книги библиотеки"));
    QCOMPARE(int(model.fields.size()), 4);
    const Field& title = model.fields[0];
    QCOMPARE(title.qualifiedName, QStringLiteral("books.title"));
    QCOMPARE(title.type, QStringLiteral("text"));
    QCOMPARE(int(title.indexes.size()), 2);
    QCOMPARE(title.indexes[0].kind, QStringLiteral("words"));
    QCOMPARE(int(title.indexes[0].size), 20);  // none given: the server's defaults
    QCOMPARE(int(title.indexes[0].mult), 2);
    QCOMPARE(int(title.indexes[1].size), 20);
    QCOMPARE(int(title.indexes[1].mult), 4);
    QCOMPARE(title.searchIndex, 2);  // the last index searches
    // searchIndex counts from 1, so the value 2 means indexes[1], the only index flagged as
    // search.
    QVERIFY(!title.indexes[0].search && title.indexes[1].search);
    QCOMPARE(model.fields[1].modifiers, QStringLiteral("null"));
    // The fourth field has no search index, so searchIndexPtr gives nullptr.
    QCOMPARE(model.fields[3].searchIndexPtr(), nullptr);
    QCOMPARE(int(model.groups.size()), 1);
    const Group& copies = model.groups[0].definition();
    QCOMPARE(copies.alias, u("Экземпляры"));
    // Qualified names chain table, group and field. The index name on the next line adds one more
    // part.
    QCOMPARE(copies.fields[0].qualifiedName, QStringLiteral("books.copies.shelf"));
    QCOMPARE(copies.fields[0].indexes[0].qualifiedName, QStringLiteral("books.copies.shelf.s"));
    QCOMPARE(copies.fields[1].type, QStringLiteral("date"));
  }

  // The text is parsed directly, with a default tServer that has no connection. Each #n# prefix
  // counts n characters, so braces and the word "field" inside an alias stay text.
  void structureTextEdgeCases() {
    Recorder recorder;
    tServer none;
    tBazaLight model(none);
    // Aliases holding the words and characters the parse looks for, and a
    // size outside 16..24.
    const QString text = u("OK\r\ntable t alias #12#{field group# {\r\n"
                           "   field a alias #9#x } field# : text null {\r\n"
                           "      index i #14#words size=30 #;\r\n"
                           "      index j #19#whole mult = 3 size#;\r\n"
                           "   };\r\n};\r\n");
    // ParseStructure takes the whole answer, including its leading "OK" line.
    QVERIFY(model.ParseStructure(text));
    QCOMPARE(model.alias, u("{field group"));
    // Only one field results: the "field" words inside the #12# and #9# aliases are not read as
    // structure.
    QCOMPARE(int(model.fields.size()), 1);
    QCOMPARE(model.fields[0].alias, u("x } field"));
    // The description "words size=30 " gives size 16. The next one, "whole mult = 3 size", gives
    // mult 3 with spaces around "=", and its bare "size" leaves the size at 20.
    QCOMPARE(int(model.fields[0].indexes[0].size), 16);
    QCOMPARE(int(model.fields[0].indexes[1].mult), 3);
    QCOMPARE(int(model.fields[0].indexes[1].size), 20);
  }

  // The tree has one root per server, captioned "host (user)". Under it sits a "bd" node per
  // listed table, captioned by the table alias. Each table node holds its fields, then its group,
  // and index nodes carry descriptive captions.
  void serverTree() {
    Recorder recorder;
    ServerList servers;
    auto entry = connectedServer(server_.port(), "admin", server_.process().adminPassword());
    entry->rights = 0;
    servers.append(std::move(entry));
    QTreeWidget tree;
    BuildServerTree(&tree, servers, {QStringLiteral("books"), QStringLiteral("notes")});
    QCOMPARE(tree.topLevelItemCount(), 1);
    VorlTreeItem* root = node(tree.topLevelItem(0));
    QCOMPARE(root->record().kind, QStringLiteral("Server"));
    QCOMPARE(root->text(0), QStringLiteral("127.0.0.1 (admin)"));
    QCOMPARE(root->image(), 6);
    QCOMPARE(root->childCount(), 2);
    VorlTreeItem* books = node(root->child(0));
    QCOMPARE(books->record().kind, QStringLiteral("bd"));
    QCOMPARE(books->record().name, QStringLiteral("books"));
    QCOMPARE(books->text(0), u("Книги библиотеки"));
    // Two tree records, one for each table name passed to BuildServerTree.
    QCOMPARE(int(servers.current()->treeRecords.size()), 2);
    // Fields, then the group with its fields.
    QCOMPARE(books->childCount(), 5);
    VorlTreeItem* title = node(books->child(0));
    QCOMPARE(title->text(0), u("Название"));
    QCOMPARE(title->image(), 4);
    QCOMPARE(node(title->child(0))->text(0), u("разбивка по словам"));
    QCOMPARE(node(title->child(0))->image(), 9);
    QCOMPARE(node(title->child(1))->text(0), u("значение целиком"));
    QCOMPARE(node(title->child(1))->image(), 8);
    QCOMPARE(node(title->child(1))->record().size, uint16_t(20));
    QCOMPARE(node(books->child(1)->child(0))->text(0), u("разбивка по всем началам слов"));
    // The fourth field has no indexes, so it gets no child nodes.
    VorlTreeItem* note = node(books->child(3));
    QCOMPARE(note->childCount(), 0);
    QCOMPARE(note->image(), 5);
    // The group is the fifth child, after the four fields.
    VorlTreeItem* copies = node(books->child(4));
    QCOMPARE(copies->record().kind, QStringLiteral("group"));
    QCOMPARE(copies->text(0), u("Экземпляры"));
    QCOMPARE(copies->image(), 0);
    QCOMPARE(node(copies->child(0)->child(0))->text(0), u("разбивка по всем концам слов"));
    // Fields inside the group carry groupNumber 1, since books has one group.
    QCOMPARE(node(copies->child(0))->record().groupNumber, 1);
    // The first index of the notes table's first field.
    QCOMPARE(node(root->child(1)->child(0)->child(0))->text(0), u("разбивка по всем подсловам"));
  }

  // Building twice still leaves one top-level item, so BuildStructureTree replaces the earlier
  // nodes. The root and group captions get "База: " and "Группа: " prefixes.
  void structureTree() {
    Recorder recorder;
    tBazaLight model(server_.admin());
    QVERIFY(model.LoadStructure(QStringLiteral("books")));
    QTreeWidget tree;
    BuildStructureTree(&tree, model);
    BuildStructureTree(&tree, model);  // rebuilding replaces the nodes
    QCOMPARE(tree.topLevelItemCount(), 1);
    VorlTreeItem* root = node(tree.topLevelItem(0));
    QCOMPARE(root->text(0), u("База: Книги библиотеки"));
    QCOMPARE(root->image(), 6);
    QCOMPARE(node(root->child(4))->text(0), u("Группа: Экземпляры"));
    // Field numbers count from 1: the third child is field 3.
    QCOMPARE(node(root->child(2))->record().number, 3);
    QCOMPARE(node(root->child(2))->record().type, QStringLiteral("int64"));
  }

  // ServerMessageText drops the "ERROR" line and the text up to the first colon. It turns
  // "books.f10" into quoted "table alias"."field alias", and each of the bare names f1, shelf and
  // copies into its quoted alias.
  void serverMessagesWithAliases() {
    Recorder recorder;
    tBazaLight model(server_.admin());
    QVERIFY(model.LoadStructure(QStringLiteral("books")));
    const QString text = u("ERROR\r\nОшибка: значение поля books.f10 не подходит, см. f1 и shelf в copies");
    QCOMPARE(ServerMessageText(&model, text),
             u(" значение поля \"Книги библиотеки\".\"Год издания\" не подходит, см. \"Автор\" и \"Полка\" в "
               "\"Экземпляры\""));
    // With no model the text comes back unchanged, "ERROR" line included.
    QCOMPARE(ServerMessageText(nullptr, text), text);
    // ShowServerMessage converts the text the same way and hands it to the message handler. Here
    // "x: f1" reaches the recorder as " \"Автор\"".
    ShowServerMessage(&model, QStringLiteral("ERROR\r\nx: f1"));
    QCOMPARE(recorder.messages, QStringList{u(" \"Автор\"")});
  }

  // A document value containing the word "ERROR" must be read as data. The request succeeds, the
  // first document reads back with the word kept in the title, and no message is shown.
  void errorWordInsideDocumentsIsRead() {
    Recorder recorder;
    QString text;
    const int status = ExecRequest(server_.admin(), sample::booksDocuments(), text);
    // On failure the server's answer text is printed.
    QVERIFY2(status == 0, qPrintable(text));
    QVERIFY(answer::ok(text));
    tBazaLight model(server_.admin());
    QVERIFY(model.LoadStructure(QStringLiteral("books")));
    QVERIFY(ReadDocument(model, 0));
    QCOMPARE(model.fields[0].value, u("Война и мир ERROR"));
    QCOMPARE(model.groups[0].instances[0].fields[0].value, QStringLiteral("A-1"));
    QVERIFY(recorder.messages.isEmpty());
  }

  // A settings row is stored for user "other" and applied to the administrator's edit model. The
  // "нет" and "да" values become false and true, and the editmode value sets creatorOnly.
  void viewSettings() {
    Recorder recorder;
    // Settings of another user for books: any user's settings apply.
    const QString settings =
        u("add document {\r\n   field username = #5#other#;\r\n   field tablename = #5#books#;\r\n"
          "   field editmode = #17#только создателем#;\r\n"
          "   group fields {\r\n      field fieldname = #2#f1#;\r\n      field valuelist = #15#Толстой\r\nГоголь#;\r\n"
          "      field visible = #3#нет#;\r\n      field defaultvalue = #7#Толстой#;\r\n      field keep = #2#да#;\r\n   };\r\n"
          "   group fields {\r\n      field fieldname = #5#shelf#;\r\n      field valuelist = null;\r\n"
          "      field visible = null;\r\n      field defaultvalue = null;\r\n      field keep = #2#да#;\r\n   };\r\n"
          "} to table _systemtv;");
    QVERIFY(answer::ok(server_.send(settings)));
    // The third argument picks the mode. LoadViewSettings applies settings to the "edit" model,
    // and the "select" model below stays untouched.
    tBaza edit(server_.admin(), nullptr, QStringLiteral("edit"));
    QVERIFY(edit.LoadStructure(QStringLiteral("books")));
    LoadViewSettings(edit);
    // Fieldname f1 matches the second field, the one shown as "Автор" in the message test.
    const Field& author = edit.fields[1];
    QCOMPARE(author.valueList, u("Толстой\r\nГоголь"));
    QVERIFY(!author.visible);
    QCOMPARE(author.defaultValue, u("Толстой"));
    QVERIFY(author.keep);
    // The first field has no settings row, so it stays visible and not kept.
    QVERIFY(edit.fields[0].visible);
    QVERIFY(!edit.fields[0].keep);
    // The "shelf" row's keep reaches the field of the group's first instance.
    QVERIFY(edit.groups[0].instances[0].fields[0].keep);
    QVERIFY(edit.creatorOnly);
    // The search model takes no settings; a table without settings keeps
    // every field visible.
    tBaza search(server_.admin(), nullptr, QStringLiteral("select"));
    QVERIFY(search.LoadStructure(QStringLiteral("books")));
    LoadViewSettings(search);
    QVERIFY(search.fields[1].visible && !search.creatorOnly);
    tBaza notes(server_.admin(), nullptr, QStringLiteral("edit"));
    QVERIFY(notes.LoadStructure(QStringLiteral("notes")));
    LoadViewSettings(notes);
    QVERIFY(notes.fields[0].visible && notes.fields[0].valueList.isEmpty() && !notes.creatorOnly);
    // The edit model's group list shows its one group by alias.
    QCOMPARE(edit.groupList->count(), 1);
    QCOMPARE(edit.groupList->item(0)->text(), u("Экземпляры"));
  }
};

// Registered during static initialization, so the class is in testRegistry before main runs.
static RegisterTest<TableModelTest> registerTableModelTest;
#include "table_model_test.moc"
