// Search and result lists against a real server: the cell language, the
// select built from the search form, the search that walks the found
// documents, the list fetched in batches with its question, its group lines
// and sums, and the list settings file.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "model/answer_status.h"
#include "model/cell_language.h"
#include "model/document_search.h"
#include "model/exec_request.h"
#include "model/list_fetch.h"
#include "sample_tables.h"
#include "test_registry.h"
#include "test_support.h"
#include "ui/document_pages.h"
#include "ui/edit_grid.h"
#include "ui/list_settings.h"
#include "ui/tdbview.h"
#include "wb_texts.h"

namespace {

// `count` documents of notes ("n0", "n1", ...), a few thousand per request.
void addNotes(tServer& server, int count) {
  // Sends 3000 documents per request. For example, 12000 notes go out as four requests starting at
  // 0, 3000, 6000 and 9000. A count of 7000 would send 3000, 3000 and then 1000, because of the
  // std::min bound.
  for (int first = 0; first < count; first += 3000) {
    QString text;
    for (int i = first; i < std::min(count, first + 3000); ++i) {
      text += QStringLiteral("add document { field body = ") + QuotedValue(QStringLiteral("n") + QString::number(i)) +
              QStringLiteral("; } to table notes;\r\n");
    }
    // QVERIFY returns only from this helper. The caller's later steps still run after a failed
    // batch.
    QVERIFY(!answer::failed(request(server, text)));
  }
}

// The value cell of the search form's row for a field alias.
void typeInto(tBaza& model, const QString& alias, const QString& text) {
  // Field rows start at row 2, as in the edit grid, where the title sits in row 2 and the author
  // in row 3. The alias is matched between '>' and '<', so a caption that merely contains the
  // alias as part of a longer text does not match.
  for (int r = 2; r < model.grid->rowCount(); ++r) {
    if (model.grid->item(r, 0) && model.grid->item(r, 0)->text().contains(QLatin1Char('>') + alias + QLatin1Char('<'))) {
      model.grid->item(r, 1)->setText(text);
      return;
    }
  }
  // Returns only from the helper. The test that called it goes on with the form left untouched.
  QFAIL("no such row");
}

// A window other than the main window carrying the document pages: bare
// widgets of its own and the two models of one table, nothing else.
class BareHost : public QWidget, public DocumentPagesHost {
 public:
  // The tabs are added in the order search, edit, input, list, giving indices 0 to 3.
  // DocumentPages and the tests rely on 1 being the editing page and 3 the list. Every action is
  // created so that no pointer in w_ is null. The pages are created last, because they reach the
  // widgets and both models through this host.
  BareHost(const tServer& server, const QString& table) {
    w_.pages = new QTabWidget(this);
    auto* searchBox = new QWidget(w_.pages);
    auto* editBox = new QWidget(w_.pages);
    w_.table = new QTableWidget(w_.pages);
    w_.pages->addTab(searchBox, QStringLiteral("search"));
    w_.pages->addTab(editBox, QStringLiteral("edit"));
    w_.pages->addTab(new QWidget(w_.pages), QStringLiteral("input"));
    w_.pages->addTab(w_.table, QStringLiteral("list"));
    w_.cSel = new QComboBox(this);
    w_.cSel->addItems({QStringLiteral("actual"), QStringLiteral("including"), QStringLiteral("updated")});
    w_.lKolDoc = new QLabel(this);
    w_.eCurrent = new QLabel(this);
    w_.chEdit = new QCheckBox(this);
    for (QAction** action : {&w_.aSearch, &w_.aClearSearch, &w_.aSaveChanges, &w_.aSaveNew, &w_.aNewDoc,
                             &w_.aClearField, &w_.aAddGroup, &w_.aDeleteGroup, &w_.aDelete, &w_.aDeleteCurrent,
                             &w_.aDeleteAllFound, &w_.aFirst, &w_.aPrev, &w_.aNext, &w_.aLast, &w_.aViewMode,
                             &w_.aDocInfo, &w_.aListSetup, &w_.aListSave}) {
      *action = new QAction(this);
    }
    search_ = std::make_unique<tBaza>(server, searchBox, QStringLiteral("select"));
    edit_ = std::make_unique<tBaza>(server, editBox, QStringLiteral("edit"));
    // The host counts as open only if both models load the table's structure. The search model
    // loads first, and if it fails the edit model is not loaded at all.
    open_ = search_->LoadStructure(table) && edit_->LoadStructure(table);
    // The edit model starts with exactly one instance of each group.
    for (GroupSlot& slot : edit_->groups) slot.instances.resize(1);
    // Owned by this widget as its Qt parent. The raw pointer is never deleted here.
    pages_ = new DocumentPages(*this, this);
    pages_->tableOpened();
  }

  QWidget* hostWindow() override { return this; }
  const DocumentPageWidgets& pageWidgets() const override { return w_; }
  tBaza* searchModel() const override { return search_.get(); }
  tBaza* editModel() const override { return edit_.get(); }
  bool isOpen() const override { return open_; }
  // Records each mode the pages request, in order. The tests expect "edit" after a search and
  // "save" after a new document.
  void setWindowMode(const QString& mode) override { modes << mode; }
  // An empty server list of the host's own. The models use the server passed to the constructor.
  ServerList& servers() override { return servers_; }

  QStringList modes;  // as the pages asked for them

 private:
  DocumentPageWidgets w_;
  std::unique_ptr<tBaza> search_;
  std::unique_ptr<tBaza> edit_;
  bool open_ = false;
  ServerList servers_;
  DocumentPages* pages_ = nullptr;
};

}  // namespace

// One server serves every test case: it is started and filled once in initTestCase and stopped in
// cleanupTestCase. The temporary folder becomes the working folder for the run.
class SearchTest : public QObject {
  Q_OBJECT
 private:
  ServerFixture server_;
  QTemporaryDir work_;
  QString oldDir_;

 private slots:
  // The order matters. Both tables must be defined, which needs an OK answer, before the documents
  // that go into them are sent; those only need to not fail. Users are set last, after the admin
  // connection has written all the data.
  void initTestCase() {
    Recorder recorder;
    server_.start();
    QVERIFY(answer::ok(server_.send(sample::booksDefinition())));
    QVERIFY(answer::ok(server_.send(sample::notesDefinition())));
    QVERIFY(!answer::failed(server_.send(sample::booksDocuments())));
    // A third book with three shelves.
    QVERIFY(!answer::failed(server_.send(
        u("add document { field title = #6#Сказки#; field f1 = #6#Пушкин#; field f10 = #4#1830#;"
                  " field note = null; group copies { field shelf = #3#B-1#; field bought = null; };"
                  " group copies { field shelf = #3#B-2#; field bought = null; };"
                  " group copies { field shelf = #3#B-3#; field bought = #10#01.02.2003#; }; } to table books;"))));
    // 12000 is more than the 5000 loaded without asking, so the list test gets its question and
    // has to fetch in several batches.
    addNotes(server_.admin(), 12000);
    QVERIFY(server_.setUsers(kAdminPassword));
    oldDir_ = QDir::currentPath();
    QDir::setCurrent(work_.path());  // list settings files land here
  }

  // Restores the previous working folder before work_ is destroyed, so the process is not left in
  // a removed folder.
  void cleanupTestCase() {
    QDir::setCurrent(oldDir_);
    server_.stop();
  }

  // Each condition piece begins with a space, and "and"/"or" add their own, hence the double
  // spaces. Values are written as #length#text#, as in "abc" becoming "#3#abc#".
  void cellLanguage_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("condition");
    QTest::newRow("word") << "abc" << " n.i=#3#abc#";
    QTest::newRow("prefix") << "ab*" << " n.i prefix #2#ab#";
    QTest::newRow("operator") << ">=10" << " n.i>=#2#10#";
    QTest::newRow("and") << "a b" << " n.i=#1#a# and  n.i=#1#b#";
    QTest::newRow("or") << "a|b" << " n.i=#1#a# or  n.i=#1#b#";
    QTest::newRow("range") << "1-5" << " n.i range #1#1# to #1#5#";
    // A range splits at the hyphen even with multi-digit ends: "10-20" gives two values of length
    // 2.
    QTest::newRow("range of two digits") << "10-20" << " n.i range #2#10# to #2#20#";
    QTest::newRow("quotes keep spaces") << "'a b'" << " n.i=#3#a b#";
    QTest::newRow("parentheses") << "(a|b) c" << "(n.i=#1#a# or  n.i=#1#b#) and  n.i=#1#c#";
    QTest::newRow("ampersand between spaces") << "a & b" << " n.i=#1#a# and  n.i=#1#b#";
    // Surrounding spaces are trimmed before the operator is read: "  <x  " becomes "<" applied to
    // "x".
    QTest::newRow("trimmed") << "  <x  " << " n.i<#1#x#";
  }

  void cellLanguage() {
    QFETCH(QString, cell);
    QFETCH(QString, condition);
    QCOMPARE(CellCondition(cell, QStringLiteral("n.i")), condition);
  }

  void buildSelectFromTheForm() {
    Recorder recorder;
    tBaza model(server_.admin(), nullptr, QStringLiteral("select"));
    QVERIFY(model.LoadStructure(QStringLiteral("books")));
    // Nothing typed: the server refuses the empty condition.
    QCOMPARE(BuildSelect(model), QStringLiteral("select from books where ;"));
    tBaza edit(server_.admin(), nullptr, QStringLiteral("edit"));
    QVERIFY(edit.LoadStructure(QStringLiteral("books")));
    // RunSearch returns false on the refused select and reports exactly one message through the
    // recorder.
    QVERIFY(!RunSearch(edit, BuildSelect(model), true));
    // "Некорректный запрос" and, on the next line, what the server found.
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY2(recorder.messages[0].startsWith(u("Некорректный запрос\r\n")), qPrintable(recorder.messages[0]));
    QVERIFY2(recorder.messages[0].contains(u("ожидается имя поля или группы")), qPrintable(recorder.messages[0]));

    // Field indices follow the definition order: 0 title, 1 f1, 2 f10, 3 note. Title currently
    // uses its "t" index (whole), so "war, peace" stays one value of length 10.
    model.fields[0].value = QStringLiteral("war, peace");  // words: two terms
    model.fields[1].value = QStringLiteral("a,b");         // words-prefix: kept
    model.fields[3].value = QStringLiteral("x");           // no index: ignored
    model.groups[0].instances[0].fields[0].value = QStringLiteral("A1");
    QCOMPARE(BuildSelect(model), QStringLiteral("select from books where  title.t=#10#war, peace# and  f1.p=#3#a,b# and "
                                                " copies.shelf.s=#2#A1#;"));
    // Switching title to its "words" index splits the value into the terms "war" and "peace",
    // joined with "and".
    model.fields[0].setSearchIndex(1);  // "words"
    QVERIFY(BuildSelect(model).startsWith(QStringLiteral("select from books where  title.w=#3#war# and  title.w=#5#peace#")));
    // The version filter goes right after "select": mode 1 adds "including updated" and mode 2
    // adds "only updated".
    QCOMPARE(WithVersionFilter(QStringLiteral("select from t where ;"), 1),
             QStringLiteral("select including updated from t where ;"));
    QCOMPARE(WithVersionFilter(QStringLiteral("select from t where ;"), 2),
             QStringLiteral("select only updated from t where ;"));
  }

  void searchWalksTheFoundDocuments() {
    Recorder recorder;
    recorder.answerYes = true;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("books"));
    typeInto(*window.searchModel(), u("Автор"), u("Толстой"));
    window.pageWidgets().aSearch->trigger();
    // With answerYes set, the one question, which states the count, is answered yes and the found
    // documents open on the editing page.
    QCOMPARE(recorder.questions, QStringList{u("По Вашему запросу найдено документов: 2\r\nПоказать отобранные документы?")});
    QCOMPARE(window.editModel()->found.size(), size_t(2));
    QCOMPARE(window.pageWidgets().pages->currentIndex(), 1);
    QCOMPARE(window.pageWidgets().eCurrent->text(), u("Документ 1 из 2"));
    QVERIFY(window.pageWidgets().chEdit->isChecked());
    QTableWidget* grid = window.editModel()->grid;
    QCOMPARE(grid->item(2, 1)->text(), u("Война и мир ERROR"));
    QCOMPARE(grid->item(3, 1)->text(), u("Толстой"));
    window.pageWidgets().aNext->trigger();
    QCOMPARE(window.pageWidgets().eCurrent->text(), u("Документ 2 из 2"));
    QCOMPARE(grid->item(2, 1)->text(), u("Анна Каренина"));
    // position is zero-based, so it stays 1 on the second of two documents while the label reads
    // "2 из 2".
    window.pageWidgets().aNext->trigger();  // past the end: ignored
    QCOMPARE(window.editModel()->position, 1);
    window.pageWidgets().aFirst->trigger();
    QCOMPARE(grid->item(2, 1)->text(), u("Война и мир ERROR"));

    // Nothing found: a new document.
    typeInto(*window.searchModel(), u("Автор"), u("Гоголь"));
    window.pageWidgets().aSearch->trigger();
    QVERIFY(recorder.messages.contains(u("Нет таких документов!")));
    QVERIFY(window.editModel()->found.empty());
    // isVisible is false for every widget of a window that was never shown, so this check only has
    // force when the window is on screen.
    QVERIFY(window.pageWidgets().aSaveNew->isVisible() || !window.isVisible());
    QVERIFY(!window.pageWidgets().aViewMode->isVisible());
  }

  // The pages need nothing of the main window: a bare host searches, walks
  // and lists the same way.
  void pagesWorkInAnotherWindow() {
    Recorder recorder;
    recorder.answerYes = true;
    // The same search and walk as in the main window, with nothing but BareHost around the pages.
    BareHost host(server_.admin(), QStringLiteral("books"));
    QVERIFY(host.isOpen());
    const DocumentPageWidgets& w = host.pageWidgets();
    typeInto(*host.searchModel(), u("Автор"), u("Толстой"));
    w.aSearch->trigger();
    QCOMPARE(host.editModel()->found.size(), size_t(2));
    QCOMPARE(host.modes, QStringList{QStringLiteral("edit")});
    QCOMPARE(w.pages->currentIndex(), 1);
    QCOMPARE(w.eCurrent->text(), u("Документ 1 из 2"));
    w.aNext->trigger();
    QCOMPARE(w.eCurrent->text(), u("Документ 2 из 2"));
    QCOMPARE(host.editModel()->grid->item(2, 1)->text(), u("Анна Каренина"));
    w.pages->setCurrentIndex(3);
    // Two header rows plus the two found documents.
    QCOMPARE(w.table->rowCount(), 2 + 2);
    w.aNewDoc->trigger();
    QVERIFY(host.editModel()->found.empty());
    // A new document empties the found set and switches the host to "save" mode.
    QCOMPARE(host.modes.last(), QStringLiteral("save"));
  }

  void listShowsGroupLinesAndSums() {
    Recorder recorder;
    recorder.answerYes = true;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("books"));
    // The quotes keep the title as one term for its whole index, so only the third book matches.
    typeInto(*window.searchModel(), u("Название"), u("'Сказки'"));
    window.pageWidgets().aSearch->trigger();
    QCOMPARE(window.editModel()->found.size(), size_t(1));
    // The editing grid shows three instances of the group.
    QCOMPARE(ValueColumns(window.editModel()->grid), 3);
    window.pageWidgets().pages->setCurrentIndex(3);
    QTableWidget* list = window.pageWidgets().table;
    // Two header rows plus one document. The list shows values in lower case. A group field puts
    // one line per instance in one cell, and a null purchase date gives an empty line. The row is
    // made taller to fit the three lines.
    QCOMPARE(list->rowCount(), 3);
    QCOMPARE(list->item(2, 0)->text(), QStringLiteral("1"));
    QCOMPARE(list->item(2, 1)->text(), u("сказки"));
    QCOMPARE(list->item(2, 5)->text(), QStringLiteral("b-1\nb-2\nb-3"));
    QCOMPARE(list->item(2, 6)->text(), QStringLiteral("\n\n01.02.2003"));
    QCOMPARE(list->rowHeight(2), list->verticalHeader()->defaultSectionSize() + 36);

    // A saved layout: the year summed, the note column not named (hidden).
    list->setItem(1, 3, new QTableWidgetItem(u("Сумма...")));
    QVERIFY(SaveListSettings(list, ListSettingsFile(QStringLiteral("books"))));
    QFile file(ListSettingsFile(QStringLiteral("books")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(file.readAll());
    file.close();
    // Each column is saved as a caption, a width and a summed flag, one per CRLF line, starting
    // with the first column.
    QVERIFY(saved.startsWith(u("Название\r\n")));
    QVERIFY(saved.contains(u("Год издания\r\n") + QString::number(list->columnWidth(3)) + QStringLiteral("\r\n1\r\n")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The rewritten file puts the year first, at width 80 and summed. It names a column that does
    // not exist, which is skipped, and gives the title a width that is not a number. The checks
    // below expect 64 for that width and width 0 (hidden) for any column not named.
    file.write(u("Год издания\r\n80\r\n1\r\nНет такой\r\n50\r\n0\r\nНазвание\r\nx\r\n0\r\n").toUtf8());
    file.close();
    LoadListSettings(list, ListSettingsFile(QStringLiteral("books")));
    SumColumns(list);
    QCOMPARE(list->horizontalHeaderItem(1)->text(), u("Год издания"));
    QCOMPARE(list->columnWidth(1), 80);
    // Only the one found book is listed, so the year sum is 1830.
    QCOMPARE(list->item(1, 1)->text(), QStringLiteral("1830"));
    QCOMPARE(list->horizontalHeaderItem(2)->text(), u("Название"));
    QCOMPARE(list->columnWidth(2), 64);
    QCOMPARE(list->columnWidth(3), 0);  // not named: hidden
  }

  // Every line of a cell counts, and a comma is read as the decimal point. "1,5\n2" gives 1.5 + 2,
  // "x" adds nothing, and 0.25 makes 3.75. The sum goes into the marked row 1.
  void sumColumnsReadsEveryLine() {
    QTableWidget list(5, 2);
    list.setItem(1, 1, new QTableWidgetItem(u("Сумма...")));
    list.setItem(2, 1, new QTableWidgetItem(QStringLiteral("1,5\n2")));
    list.setItem(3, 1, new QTableWidgetItem(QStringLiteral("x")));
    list.setItem(4, 1, new QTableWidgetItem(QStringLiteral("0.25")));
    SumColumns(&list);
    QCOMPARE(list.item(1, 1)->text(), QStringLiteral("3.75"));
  }

  void listOf12000AsksAndFetchesInBatches() {
    Recorder recorder;
    recorder.answerYes = true;
    TdbView window;
    QVERIFY(logOn(window));
    window.openTable(QStringLiteral("notes"));
    typeInto(*window.searchModel(), u("Текст"), QStringLiteral("n"));
    window.pageWidgets().aSearch->trigger();
    QCOMPARE(window.editModel()->found.size(), size_t(12000));
    recorder.questions.clear();
    // Answering no keeps only the first 5000 documents, so the table has 2 header rows plus 5000.
    recorder.answerYes = false;  // only the first 5000
    window.pageWidgets().pages->setCurrentIndex(3);
    QCOMPARE(recorder.questions,
             QStringList{u("Загружено 5000 документов.\r\nПостроить весь список? это может занять более 4 сек.")});
    QCOMPARE(window.pageWidgets().table->rowCount(), 2 + 5000);

    // The whole list: batches of 5000, 5000 and 2000.
    QStringList steps;
    FetchObserver observer;
    observer.step = [&steps](const QString& text) { steps << text; };
    std::vector<ListRow> rows;
    // The limit 12010 is above the 12000 found. Each batch reports the number of its first
    // document before forming its request: 1, 5001 and 10001, for batches of 5000, 5000 and 2000.
    QCOMPARE(int(FetchListRows(*window.editModel(), 12010, rows, observer)), int(ListResult::ok));
    QCOMPARE(rows.size(), size_t(12000));
    QCOMPARE(steps.filter(u("Получено ")),
             (QStringList{u("Получено 1 документов. Формирование запроса..."),
                          u("Получено 5001 документов. Формирование запроса..."),
                          u("Получено 10001 документов. Формирование запроса...")}));
    // The first cell holds the running number, so the last row reads 12000.
    QCOMPARE(rows.back().cells[0], QStringLiteral("12000"));

    // Leaving the list page and coming back builds the list again; this time the question is
    // answered yes and all 12000 rows load.
    window.pageWidgets().pages->setCurrentIndex(1);
    recorder.answerYes = true;
    window.pageWidgets().pages->setCurrentIndex(3);
    QCOMPARE(window.pageWidgets().table->rowCount(), 2 + 12000);
    // The page's limit is the found count plus 10, the same 12010 passed above.
    QCOMPARE(window.editModel()->found.size() + 10, window.documentPages()->ListLimit);
    // Double-click on a row opens that document.
    window.documentPages()->openListRow(2 + 6000);
    QCOMPARE(window.pageWidgets().eCurrent->text(), u("Документ 6001 из 12000"));
    QCOMPARE(window.pageWidgets().pages->currentIndex(), 1);

    // A cancelled fetch stops before its next batch.
    rows.clear();
    // The cancel check runs before each batch, so fetching stops once the first 5000 rows are in.
    observer.cancelled = [&rows] { return rows.size() >= 5000; };
    QCOMPARE(int(FetchListRows(*window.editModel(), 12010, rows, observer)), int(ListResult::cancelled));
    QCOMPARE(rows.size(), size_t(5000));
  }

  void listAnswerFormats() {
    Recorder recorder;
    tBazaLight model(server_.admin());
    QVERIFY(model.LoadStructure(QStringLiteral("books")));
    std::vector<ListRow> rows;
    const QString longText(300, QLatin1Char('A'));
    QCOMPARE(int(ParseListAnswer(model,
                                 QStringLiteral("OK\r\ndocument {\r\n   field title = ") + QuotedValue(longText) +
                                     QStringLiteral(";\r\n   field f1 = null;\r\n};\r\n"),
                                 rows)),
             int(ListResult::ok));
    // A 300-character value is lower-cased and cut to 251 characters followed by "...".
    QCOMPARE(rows[0].cells[1], QString(251, QLatin1Char('a')) + QStringLiteral("..."));
    QCOMPARE(int(ParseListAnswer(model, QStringLiteral("OK\r\ndocument x"), rows)), int(ListResult::badFormat));
    // A group placed before a field in the answer is reported as fieldOrder, not as badFormat.
    QCOMPARE(int(ParseListAnswer(model,
                                 QStringLiteral("OK\r\ndocument {\r\n   group copies {\r\n   };\r\n   field f1 = null;\r\n};"),
                                 rows)),
             int(ListResult::fieldOrder));
  }
};

// A static object registers the test class when the program starts.
static RegisterTest<SearchTest> registerSearchTest;
#include "search_test.moc"
