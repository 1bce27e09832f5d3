// Document editing against a real server: the type rules of the add text,
// a saved change becoming a new version, deleting the only found document,
// and the creator-only rule with its administrator exception.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "model/answer_status.h"
#include "model/document_edit.h"
#include "model/document_search.h"
#include "model/exec_request.h"
#include "model/settings_files.h"
#include "model/system_table.h"
#include "sample_tables.h"
#include "test_registry.h"
#include "test_support.h"
#include "ui/document_pages.h"
#include "ui/edit_grid.h"
#include "ui/tdataview.h"
#include "ui/tdbview.h"
#include "wb_texts.h"

namespace {

// Builds a table with one top-level field per value kind (indexed text, double, time, date,
// binary, file) and a group holding a date. Only name is non-null. Aliases and index names use the
// #length#text# form, so #4#Типы# carries four characters.
const char* kKinds =
    "create table kinds alias #4#Типы# {"
    " field name alias #3#Имя# : text { index w #5#whole#; };"
    " field d alias #5#Число# : double null { };"
    " field tm alias #5#Время# : time null { };"
    " field dt alias #4#Дата# : date null { };"
    " field b alias #6#Данные# : binary null { };"
    " field fl alias #4#Файл# : file null { };"
    " group g alias #6#Группа# { field gd alias #4#Дата# : date null { }; }; };";

// Logs on, opens `table` and searches its first field for `value`.
void openAndFind(TdbView& window, const QString& user, const QString& password, const QString& table,
                 const QString& value) {
  // On failure QVERIFY returns from this helper only, so the calling test's later steps still run.
  QVERIFY(logOn(window, user, password));
  window.openTable(table);
  // Value rows start at grid row 2 and column 1 holds the value, so this cell is the first field's
  // search value.
  window.searchModel()->grid->item(2, 1)->setText(value);
  window.pageWidgets().aSearch->trigger();
}

}  // namespace

class EditTest : public QObject {
  Q_OBJECT
 private:
  // Shared by every slot: it is started once in initTestCase, and the tables, documents and users
  // created there persist across the tests that follow.
  ServerFixture server_;

 private slots:
  void initTestCase() {
    Recorder recorder;
    server_.start();
    // books must exist before its documents are sent below. kinds is used only by
    // addTextFollowsTheTypeRules.
    QVERIFY(answer::ok(server_.send(sample::booksDefinition())));
    QVERIFY(answer::ok(server_.send(QString::fromUtf8(kKinds))));
    QVERIFY(!answer::failed(server_.send(sample::booksDocuments())));
    // The program folder is set before CreateSystemTable runs against the admin connection.
    settingsfiles::setProgramFolder(QStringLiteral(VORL_WORKBENCH_SOURCE));
    QVERIFY(CreateSystemTable(server_.admin()));
    // Adds the level-2 user writer, which onlyTheCreatorOrAnAdministratorChanges logs on as to be
    // refused.
    QVERIFY(server_.setUsers(kAdminPassword, QStringLiteral("User: writer\r\nPassword: w1\r\nLevel: 2\r\n")));
  }

  void cleanupTestCase() {
    server_.stop();
  }

  void addTextFollowsTheTypeRules() {
    Recorder recorder;
    tBazaLight model(server_.admin());
    QVERIFY(model.LoadStructure(QStringLiteral("kinds")));
    // Each input is awkward on purpose. Padded text is expected trimmed to #1#x#. A comma decimal
    // "3,5" becomes #3#3.5#. An hour of one digit is padded to "09:05:00", eight characters.
    model.fields[0].value = QStringLiteral("  x  ");
    model.fields[1].value = QStringLiteral("3,5");
    model.fields[2].value = QStringLiteral("9:05:00");
    model.fields[3].value = QStringLiteral("01.01.1900");
    // The expected text has this group date as null, while the top-level date set to the same
    // value is kept.
    model.groups[0].instances[0].fields[0].value = QStringLiteral("01.01.1900");
    std::string text;
    QVERIFY(BuildAddDocument(model, text));
    QCOMPARE(QString::fromStdString(text),
             QStringLiteral("add document {\r\n   field name = #1#x#;\r\n   field d = #3#3.5#;\r\n"
                            "   field tm = #8#09:05:00#;\r\n   field dt = #10#01.01.1900#;\r\n   field b = #0##;\r\n"
                            "   field fl = null;\r\n   group g {\r\n      field gd = null;\r\n   };\r\n} to table kinds;"));
    // A whole number gains ".0", so "7" is expected as #3#7.0#.
    model.fields[1].value = QStringLiteral("7");
    // The explicit length keeps the zero byte, which would otherwise end the literal.
    model.fields[4].binary = std::string("\0\x01\xff", 3);
    model.fields[5].fileName = QStringLiteral("a.txt");
    model.fields[5].fileBytes = "hi";
    QVERIFY(BuildAddDocument(model, text));
    QVERIFY(text.find("   field d = #3#7.0#;\r\n") != std::string::npos);
    QVERIFY(text.find(std::string("   field b = #3#\0\x01\xff#;\r\n", 20)) != std::string::npos);
    // The file value is a header line, a blank line, then the content. "File-Path: " is 11
    // characters, ".\a.txt" is 7 and the two CRLFs are 4, which gives 22. Adding "hi" makes 24.
    QVERIFY(text.find("   field fl = #24#File-Path: .\\a.txt\r\n\r\nhi#;\r\n") != std::string::npos);

    // Sent and read back: bytes and the file come back as they were.
    std::string answerBytes;
    // The byte variant is used because the request carries raw binary bytes.
    ExecRequestBytes(server_.admin(), text, answerBytes);
    QVERIFY2(answer::ok(std::string_view(answerBytes)), answerBytes.c_str());
    const uint32_t number = uint32_t(NewVersionNumber(QString::fromLatin1(answerBytes.data())));
    tBazaLight back(server_.admin());
    QVERIFY(back.LoadStructure(QStringLiteral("kinds")));
    // Reading into a fresh model loaded from the same structure shows the values came from the
    // server, not from the model that built the request.
    QVERIFY(ReadDocument(back, number));
    QCOMPARE(back.fields[1].value, QStringLiteral("7.0"));
    QCOMPARE(back.fields[4].binary, std::string("\0\x01\xff", 3));
    QCOMPARE(back.fields[5].fileName, QStringLiteral("a.txt"));
    QCOMPARE(back.fields[5].fileBytes, std::string("hi"));
    // The group is expected present even though its only field was sent as null.
    QVERIFY(back.groups[0].present);

    // A character CP1251 cannot hold is refused before sending.
    model.fields[0].value = QStringLiteral("\u4e2d");
    QString bad;
    // The optional third argument receives the value that could not be converted.
    QVERIFY(!BuildAddDocument(model, text, &bad));
    QCOMPARE(bad, QStringLiteral("\u4e2d"));
  }

  void fileNamesNeverBecomePaths() {
    // Only the last component is kept, whether the separators are backslashes or slashes. ".." and
    // an empty name fall back to VorlData.bin.
    QCOMPARE(SafeFileName(QStringLiteral("..\\..\\etc\\passwd")), QStringLiteral("passwd"));
    QCOMPARE(SafeFileName(QStringLiteral("/tmp/x/../y.doc")), QStringLiteral("y.doc"));
    QCOMPARE(SafeFileName(QStringLiteral("..")), QStringLiteral("VorlData.bin"));
    QCOMPARE(SafeFileName(QString()), QStringLiteral("VorlData.bin"));
  }

  void savedChangeBecomesANewVersion() {
    Recorder recorder;
    // answerYes makes the recorder accept any confirmation the save asks for.
    recorder.answerYes = true;
    QVERIFY(!answer::failed(server_.send(u("add document { field title = #7#Версия1#; field f1 = #3#Кто#; field f10 = null; field note = null; } to table books;"))));
    TdbView window;
    openAndFind(window, QStringLiteral("admin"), kAdminPassword, QStringLiteral("books"), QStringLiteral("'") + u("Версия1") + QStringLiteral("'"));
    QCOMPARE(window.editModel()->found.size(), size_t(1));
    const uint32_t old = window.editModel()->found[0];
    window.pageWidgets().chEdit->setChecked(false);
    window.editModel()->grid->item(2, 1)->setText(u("Версия2"));
    // On success the edit model's found list holds the new version's number in place of the old
    // one.
    QVERIFY(window.documentPages()->saveChanges());
    QVERIFY(recorder.messages.contains(u("Ваши изменения сохранены!")));
    const uint32_t fresh = window.editModel()->found[0];
    QVERIFY(fresh != old);
    const QString oldText = server_.send(QStringLiteral("get document ") + QString::number(old) + QStringLiteral(" from table books;"));
    QVERIFY(oldText.contains(u("#7#Версия1#")));
    const QString oldMeta =
        server_.send(QStringLiteral("get document ") + QString::number(old) + QStringLiteral(" from table books meta;"));
    // The old version's meta names its successor in #length#number# form, so a fresh number of 123
    // must appear as "replacedby = #3#123#".
    QVERIFY2(oldMeta.contains(QStringLiteral("replacedby = #") + QString::number(QString::number(fresh).size()) +
                              QLatin1Char('#') + QString::number(fresh) + QLatin1Char('#')),
             qPrintable(oldMeta));
    QVERIFY(server_.send(QStringLiteral("get document ") + QString::number(fresh) + QStringLiteral(" from table books;"))
                .contains(u("#7#Версия2#")));
  }

  void groupInstancesAreAddedAndRemoved() {
    Recorder recorder;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("books"));
    QTableWidget* grid = window.editModel()->grid;
    // Row 7 is the first value row of the group's shelf field.
    const int shelfRow = 2 + 4 + 1;  // four fields, the group header, then "Полка"
    grid->setCurrentCell(shelfRow, 1);
    grid->item(shelfRow, 1)->setText(QStringLiteral("S1"));
    // With the current cell in instance column 1, adding appends a second instance as column 2 and
    // leaves the first instance's S1 in place.
    window.pageWidgets().aAddGroup->trigger();
    QCOMPARE(window.editModel()->groups[0].instances.size(), size_t(2));
    QCOMPARE(ValueColumns(grid), 2);
    QCOMPARE(grid->item(shelfRow, 1)->text(), QStringLiteral("S1"));
    grid->item(shelfRow, 2)->setText(QStringLiteral("S2"));
    grid->setCurrentCell(shelfRow, 1);
    // Deleting while column 1 is current removes the first instance, so the second instance's S2
    // moves into column 1.
    window.pageWidgets().aDeleteGroup->trigger();
    QCOMPARE(window.editModel()->groups[0].instances.size(), size_t(1));
    QCOMPARE(grid->item(shelfRow, 1)->text(), QStringLiteral("S2"));
  }

  void deletingTheOnlyFoundDocumentStartsANewOne() {
    Recorder recorder;
    recorder.answerYes = true;
    // A document is deleted by a version whose fields are all null, so only
    // a table whose top-level fields may be null can delete one.
    QVERIFY(answer::ok(server_.send(u("create table trash alias #5#Мусор# {"
                                          " field title alias #8#Название# : text null { index w #5#words#; };"
                                          " field note alias #0## : text null { }; };"))));
    QVERIFY(!answer::failed(server_.send(u("add document { field title = #6#Удалим#; field note = null; } to table trash;"))));
    TdbView window;
    openAndFind(window, QStringLiteral("admin"), kAdminPassword, QStringLiteral("trash"), QStringLiteral("'") + u("Удалим") + QStringLiteral("'"));
    QCOMPARE(window.editModel()->found.size(), size_t(1));
    const uint32_t number = window.editModel()->found[0];
    window.pageWidgets().chEdit->setChecked(false);
    // The recorder's yes answers any confirmation of the deletion.
    window.documentPages()->deleteCurrent();
    QVERIFY(recorder.messages.contains(u("Документ удален!")));
    QVERIFY(window.editModel()->found.empty());
    // With nothing found, the view and save actions are hidden and the edit grid is emptied.
    QVERIFY(!window.pageWidgets().aViewMode->isVisible() && !window.pageWidgets().aSaveChanges->isVisible());
    QCOMPARE(window.editModel()->grid->item(2, 1)->text(), QString());
    // The replacing version has every field null.
    const QString meta =
        server_.send(QStringLiteral("get document ") + QString::number(number) + QStringLiteral(" from table trash meta;"));
    QVERIFY(meta.contains(QStringLiteral("replacedby")));
    // The search no longer finds it.
    window.searchModel()->grid->item(2, 1)->setText(QStringLiteral("'") + u("Удалим") + QStringLiteral("'"));
    window.pageWidgets().aSearch->trigger();
    QVERIFY(window.editModel()->found.empty());
  }

  void onlyTheCreatorOrAnAdministratorChanges() {
    Recorder recorder;
    recorder.answerYes = true;
    // A _systemtv row with a null username sets the creator-only edit mode for books. The found
    // editModel reports it as creatorOnly.
    QVERIFY(!answer::failed(server_.send(u("add document { field username = null; field tablename = #5#books#;"
                                               " field editmode = #17#только создателем#; } to table _systemtv;"))));
    // The document is added through the fixture's admin connection, so writer is not its creator.
    QVERIFY(!answer::failed(server_.send(u("add document { field title = #6#Чужой1#; field f1 = null; field f10 = null; field note = null; } to table books;"))));
    {
      // Each window lives in its own block and is destroyed before the next log-on opens another.
      TdbView window;
      openAndFind(window, QStringLiteral("writer"), QStringLiteral("w1"), QStringLiteral("books"),
                  QStringLiteral("'") + u("Чужой1") + QStringLiteral("'"));
      QVERIFY(window.editModel()->creatorOnly);
      QCOMPARE(window.editModel()->found.size(), size_t(1));
      // The refusal is shown as the kNotCreator message, the latest one recorded.
      QVERIFY(!window.documentPages()->saveChanges());
      QCOMPARE(recorder.messages.last(), u(wbtexts::kNotCreator));
    }
    {
      TdbView window;
      openAndFind(window, QStringLiteral("admin"), kAdminPassword, QStringLiteral("books"),
                  QStringLiteral("'") + u("Чужой1") + QStringLiteral("'"));
      QVERIFY(window.editModel()->creatorOnly);
      QVERIFY(window.documentPages()->saveChanges());
    }
    // With the first argument true and the third false, the change is allowed when the fourth
    // argument is "openToEdit" and refused for "b" against user "a". With the first argument false
    // it is allowed.
    QVERIFY(MayChangeDocument(true, QStringLiteral("a"), false, QStringLiteral("openToEdit")));
    QVERIFY(!MayChangeDocument(true, QStringLiteral("a"), false, QStringLiteral("b")));
    QVERIFY(MayChangeDocument(false, QStringLiteral("a"), false, QStringLiteral("b")));
  }
};

// A static RegisterTest instance registers EditTest with the test registry during static
// initialisation.
static RegisterTest<EditTest> registerEditTest;
#include "edit_test.moc"
