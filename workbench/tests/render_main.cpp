// workbench_render DIR [WxH ...]: renders the main window in its principal
// states to PNG files in DIR, against a real server started on a free port
// over a temporary folder with the sample tables. The main window is drawn
// at every size given (by default 1200x760, 1024x700 and 1400x900; the
// size ends each file name), the dialogs once. For reviewing the looks
// (offscreen, fonts with Cyrillic).
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/crc32.h"
#include "model/document_edit.h"
#include "model/document_search.h"
#include "model/exec_request.h"
#include "model/selection_copy.h"
#include "model/settings_files.h"
#include "model/user_messages.h"
#include "model/users_text.h"
#include "model/vorl_model.h"
#include "model/wire_text.h"
#include "sample_tables.h"
#include "support/server_process.h"
#include "ui/list_settings.h"
#include "ui/tcreatemaster.h"
#include "ui/tdbview.h"
#include "ui/tfhelp.h"
#include "ui/tflogon.h"
#include "ui/tfusers.h"
#include "ui/thistory.h"
#include "wb_texts.h"
#include "ui/tindexs.h"
#include "ui/field_picker.h"
#include "ui/structure_trees.h"
#include "ui/tconverter.h"
#include "ui/tfgortable.h"
#include "ui/tloadfromexcel.h"
#include "ui/tloadvrl.h"
#include "ui/sql_connection_dialog.h"
#include "ui/tloadado.h"
#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include "ui/tslovar.h"
#include "ui/tsimpleunion.h"
#include "ui/tview.h"

namespace {

void save(QWidget& widget, const QString& file) {
  QApplication::processEvents();
  if (!widget.grab().save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
  else std::printf("%s\n", qPrintable(file));
}

std::vector<QSize> sizes;

// The main window at every size: NAME-WxH.png.
void saveSizes(QWidget& window, const QString& out, const QString& name) {
  for (const QSize& size : sizes) {
    window.resize(size);
    QApplication::processEvents();
    save(window, out + QLatin1Char('/') + name + QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: workbench_render DIR [WxH ...]\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    int width = 0;
    int height = 0;
    if (std::sscanf(argv[i], "%dx%d", &width, &height) != 2 || width < 200 || height < 200 || width > 8000 ||
        height > 8000) {
      std::fprintf(stderr, "bad size %s (WxH, e.g. 1024x700)\n", argv[i]);
      return 2;
    }
    sizes.emplace_back(width, height);
  }
  if (sizes.empty()) sizes = {QSize(1200, 760), QSize(1024, 700), QSize(1400, 900)};
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  crc32::init();
  QApplication app(argc, argv);
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  QTemporaryDir config;
  settingsfiles::setConfigFolder(config.path());
  messages::setHandlers([](const QString& text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); },
                        [](const QString&) { return false; });

  e2e::ServerProcess server;
  server.start();
  setenv("VORL_PORT", std::to_string(server.port()).c_str(), 1);

  TdbView window;
  window.resize(sizes.front());
  window.show();
  saveSizes(window, out, QStringLiteral("01-start"));

  {
    TfLogon logon(&window);
    logon.eUser->setText(QStringLiteral("admin"));
    logon.cServer->setEditText(QStringLiteral("127.0.0.1"));
    logon.show();
    save(logon, out + QStringLiteral("/02-logon-dialog.png"));
  }

  if (!window.completeLogon(QStringLiteral("admin"), QString::fromStdString(server.adminPassword()),
                            QStringLiteral("127.0.0.1"), false)) {
    std::fprintf(stderr, "logon failed\n");
    return 1;
  }
  tServer& current = *window.servers().current();
  QString answer;
  ExecRequest(current, sample::booksDefinition(), answer);
  std::fprintf(stderr, "create books: %s\n", qPrintable(answer.left(200)));
  ExecRequest(current, sample::notesDefinition(), answer);
  ExecRequest(current, sample::booksDocuments(), answer);
  ExecRequest(current, sample::goodsDefinition(), answer);
  ExecRequest(current, sample::goodsDocuments(), answer);
  window.clearServers();
  window.completeLogon(QStringLiteral("admin"), QString::fromStdString(server.adminPassword()),
                       QStringLiteral("127.0.0.1"), false);
  window.serverTree()->expandAll();
  saveSizes(window, out, QStringLiteral("03-after-logon"));

  window.openTable(QStringLiteral("books"));
  saveSizes(window, out, QStringLiteral("04-table-open"));

  // The search form filled in, the editing page with a document of several
  // group instances, and the list page with sums. The logon above made a
  // new server entry.
  ExecRequest(*window.servers().current(),
              QString::fromUtf8("add document { field title = #6#Сказки#; field f1 = #6#Пушкин#; field f10 = #4#1830#;"
                                " field note = #26#Иллюстрации Билибина, 1905#; group copies { field shelf = #3#B-1#;"
                                " field bought = #10#01.02.2003#; }; group copies { field shelf = #3#B-2#;"
                                " field bought = null; }; group copies { field shelf = #3#C-7#;"
                                " field bought = #10#15.09.2011#; }; } to table books;"),
              answer);
  window.searchModel()->grid->item(3, 1)->setText(QString::fromUtf8("Толстой|Пушкин"));
  saveSizes(window, out, QStringLiteral("06-search-form"));
  messages::setHandlers([](const QString& text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); },
                        [](const QString&) { return true; });
  window.pageWidgets().aSearch->trigger();
  window.pageWidgets().aLast->trigger();
  saveSizes(window, out, QStringLiteral("07-edit-page"));
  // Editing: the save and delete commands join the bar.
  window.pageWidgets().chEdit->setChecked(false);
  saveSizes(window, out, QStringLiteral("07b-edit-page-editing"));
  window.pageWidgets().chEdit->setChecked(true);
  window.pageWidgets().pages->setCurrentIndex(3);
  window.pageWidgets().table->setItem(1, 3, new QTableWidgetItem(QString::fromUtf8("Сумма...")));
  SumColumns(window.pageWidgets().table);
  saveSizes(window, out, QStringLiteral("08-list-with-sums"));

  // Goods: a caption too long for its column wraps; decimal sums.
  window.openTable(QStringLiteral("goods"));
  saveSizes(window, out, QStringLiteral("09-goods-search-form"));
  window.searchModel()->grid->item(2, 1)->setText(QString::fromUtf8("мыло"));
  window.pageWidgets().aSearch->trigger();
  saveSizes(window, out, QStringLiteral("10-goods-edit-page"));
  window.pageWidgets().pages->setCurrentIndex(3);
  for (int c = 2; c <= 3; ++c) window.pageWidgets().table->setItem(1, c, new QTableWidgetItem(QString::fromUtf8("Сумма...")));
  SumColumns(window.pageWidgets().table);
  saveSizes(window, out, QStringLiteral("11-goods-list-with-sums"));

  // The history window: a book replaced twice, at its first step (the
  // version it replaced in the grid) and at the last (the first version,
  // which replaced nothing).
  {
    tServer& now = *window.servers().current();
    int64_t latest = 0;
    for (const char* title : {"Война и мир", "Война и мир (второе издание)"}) {
      const QString text = QString::fromUtf8("add document { field title = ") + QuotedValue(QString::fromUtf8(title)) +
                           QStringLiteral("; field f1 = ") + QuotedValue(QString::fromUtf8("Толстой Л. Н.")) +
                           QStringLiteral("; field f10 = #4#1869#; field note = null; } to table books replacing ") +
                           QString::number(latest) + QLatin1Char(';');
      ExecRequest(now, text, answer);
      latest = NewVersionNumber(answer);
      if (latest < 0) std::fprintf(stderr, "replace: %s\n", qPrintable(answer.left(200)));
    }
    if (latest >= 0) {
      THistory history(now, QStringLiteral("books"), uint32_t(latest), &window);
      history.show();
      save(history, out + QStringLiteral("/13-history.png"));
      history.showStep(int(history.chain().steps.size()) - 1);
      save(history, out + QStringLiteral("/13b-history-first-version.png"));
    }
  }

  TfHelp about(&window);
  about.show();
  save(about, out + QStringLiteral("/05-about.png"));

  // The users window: Cyrillic names, passwords masked, then shown.
  {
    tServer& entry = *window.servers().current();
    const std::vector<users::Record> list{
        {"admin", server.adminPassword(), 4},
        {users::Bytes(QString::fromUtf8("Иван Петров")), users::Bytes(QString::fromUtf8("пароль")), 2},
        {users::Bytes(QString::fromUtf8("Мария Сидорова")), users::Bytes(QString::fromUtf8("ключ #1")), 3},
        {users::Bytes(QString::fromUtf8("гость")), "", 1},
        {users::Bytes(QString::fromUtf8("архив")), "x", 0}};
    std::string answerBytes;
    ExecRequestBytes(entry, users::SetUsersRequest(list), answerBytes);
    TfUsers usersWindow(entry, &window);
    if (usersWindow.load()) {
      usersWindow.show();
      save(usersWindow, out + QStringLiteral("/14-users.png"));
      usersWindow.showPasswords()->setChecked(true);
      save(usersWindow, out + QStringLiteral("/14b-users-passwords-shown.png"));
    }
  }

  // The design wizard, page by page: the table's name, the help, a group
  // and a field of that group with its index block, over a tree of the
  // fields added before.
  {
    TCreateMaster wizard(window.servers().current(), &window);
    wizard.show();
    wizard.baseName()->setText(QString::fromUtf8("Библиотека"));
    save(wizard, out + QStringLiteral("/15-wizard-name.png"));
    wizard.button(wbtexts::kWizNextFields)->click();
    save(wizard, out + QStringLiteral("/16-wizard-help.png"));
    wizard.button(wbtexts::kWizNext)->click();
    wizard.fieldName()->setText(QString::fromUtf8("Название"));
    wizard.fieldType()->setCurrentIndex(0);
    wizard.indexBox(1)->setChecked(true);
    wizard.button(wbtexts::kWizAddField)->click();
    wizard.fieldName()->setText(QString::fromUtf8("Год издания"));
    wizard.fieldType()->setCurrentIndex(1);
    wizard.mayBeEmpty()->setChecked(true);
    wizard.button(wbtexts::kWizAddField)->click();
    wizard.button(wbtexts::kWizNext)->click();
    save(wizard, out + QStringLiteral("/17-wizard-group.png"));
    wizard.groupName()->setText(QString::fromUtf8("Экземпляры"));
    wizard.button(wbtexts::kWizNextGroupFields)->click();
    wizard.fieldName()->setText(QString::fromUtf8("Полка"));
    wizard.fieldType()->setCurrentIndex(0);
    wizard.indexBox(3)->setChecked(true);
    wizard.sizeSpin(3)->setValue(18);
    save(wizard, out + QStringLiteral("/18-wizard-field.png"));
  }

  // The value list of an index: the titles of the books, then from a key on.
  {
    TIndexs values(*window.servers().current(), QStringLiteral("books.title.t"), &window);
    if (values.load()) {
      values.show();
      save(values, out + QStringLiteral("/19-index-values.png"));
    }
  }

  // The delimited-file import over the goods table: a preview of a small
  // CP1251 file with two columns given their fields.
  {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("goods.txt"));
    QFile file(path);
    std::string bytes;
    wire::toCp1251(QString::fromUtf8("мыло детское\t2.50\t10\t01.03.2003\r\n"
                                     "мыло банное\t1.75\t4\t02.03.2003\r\n"
                                     "порошок стиральный\t3.10\t7\t05.03.2003\r\n"
                                     "щётка обувная\t0.95\t12\t06.03.2003"),
                   bytes);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes.data(), qint64(bytes.size()));
    file.close();
    TConverter converter(*window.editModel(), &window);
    converter.fileEdit()->setText(path);
    converter.show();
    converter.preview();
    QTreeWidgetItem* root = converter.picker()->topLevelItem(0);
    for (int c = 0; root != nullptr && c < 3 && c < root->childCount(); ++c) {
      if (auto* node = dynamic_cast<VorlTreeItem*>(root->child(c))) converter.setColumnField(c, &node->record());
    }
    save(converter, out + QStringLiteral("/20-import-delimited.png"));
  }

  // The clipboard imports over the goods table, with spreadsheet text
  // pasted: the vertical table with two columns given their fields, the
  // horizontal one with blocks of two rows repeated after one empty row.
  {
    TLoadFromExcel vertical(*window.editModel(), &window);
    vertical.show();
    vertical.pasteText(QString::fromUtf8("мыло детское\t2.50\t10\n"
                                         "\"мыло\nбанное\"\t1.75\t4\n"
                                         "порошок стиральный\t3.10\t7\n"));
    QTreeWidgetItem* root = vertical.picker()->topLevelItem(0);
    for (int c = 0; root != nullptr && c < 2 && c < root->childCount(); ++c) {
      if (auto* node = dynamic_cast<VorlTreeItem*>(root->child(c))) vertical.setColumnField(c, &node->record());
    }
    save(vertical, out + QStringLiteral("/21-import-vertical.png"));
    TfGorTable horizontal(*window.editModel(), &window);
    horizontal.show();
    horizontal.pasteText(QString::fromUtf8("Товар\tмыло детское\nЦена\t2.50\n\t\n"
                                           "Товар\tмыло банное\nЦена\t1.75\n\t\n"
                                           "Товар\tпорошок\nЦена\t3.10\n"));
    for (int r = 0; root != nullptr && r < 2 && r < root->childCount(); ++r) {
      if (auto* node = dynamic_cast<VorlTreeItem*>(root->child(r))) horizontal.setRowField(r + 1, &node->record());
      horizontal.setDataNumber(r + 1, 2);
    }
    horizontal.repeatedBox()->setChecked(true);
    horizontal.gapEdit()->setValue(1);
    horizontal.fill();
    save(horizontal, out + QStringLiteral("/22-import-horizontal.png"));
  }

  // The dictionary window on the books, "Толс" typed for the author with
  // its keys listed; its search shows the found books in the document view.
  {
    Tslovar dictionary(window.servers(), QStringLiteral("books"));
    dictionary.resize(420, 520);
    dictionary.show();
    dictionary.grid()->setCurrentCell(1, 1);
    dictionary.grid()->item(1, 1)->setText(QString::fromUtf8("Толс"));
    dictionary.grid()->setCurrentCell(0, 1);
    dictionary.grid()->setCurrentCell(1, 1);
    save(dictionary, out + QStringLiteral("/23-dictionary.png"));
    if (TView* view = dictionary.search()) {
      view->resize(900, 600);
      save(*view, out + QStringLiteral("/24-dictionary-view.png"));
      view->close();
    }
  }

  // The VRL import over the goods table: a preview of a small CP1251 file
  // ("Win кодировка" ticked) with a repeated entry and two group
  // instances, three columns given their fields.
  {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("goods.vrl"));
    QFile file(path);
    std::string bytes;
    wire::toCp1251(QString::fromUtf8("\x10\r\nNM$мыло детское$\r\nPR$2.50$\r\nQT$10$\r\n"
                                     "CM(1)$для детей$\r\nCM(2)$без запаха$\r\n"
                                     "%A SU$ООО Весна$\r\n%A(2) SU$ЗАО Невская косметика$\r\n"
                                     "\x10\r\nNM$мыло банное$\r\nPR$1.75$\r\nQT$4$\r\n"
                                     "\x10\r\nNM$порошок стиральный$\r\nPR$3.10$\r\nQT$7$\r\nCM$в коробках$\r\n%A SU$ОАО Аист$\r\n"),
                   bytes);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes.data(), qint64(bytes.size()));
    file.close();
    TLoadVrl vrlWindow(*window.editModel(), &window);
    vrlWindow.fileEdit()->setText(path);
    vrlWindow.winEncodingBox()->setChecked(true);
    vrlWindow.show();
    vrlWindow.preview();
    QTreeWidgetItem* root = vrlWindow.picker()->topLevelItem(0);
    for (int c = 0; root != nullptr && c < 3 && c < root->childCount(); ++c) {
      if (auto* node = dynamic_cast<VorlTreeItem*>(root->child(c))) vrlWindow.setColumnField(c, &node->record());
    }
    save(vrlWindow, out + QStringLiteral("/25-import-vrl.png"));
  }

  // Copying a selection: the books by Толстой found quietly, the goods
  // table chosen as the destination, the rows filled by "Автозаполнение".
  {
    tBazaLight books(*window.servers().current());
    books.LoadStructure(QStringLiteral("books"));
    std::unique_ptr<tBazaLight> found = FindSelection(
        books, QStringLiteral("select from books where f1.p=") + QuotedValue(QString::fromUtf8("Толстой")) +
                   QStringLiteral(";"));
    if (found != nullptr) {
      TSimpleUnion copyWindow(std::move(found), window.servers(), {}, &window);
      copyWindow.show();
      const QList<QTreeWidgetItem*> goods = copyWindow.destinationChoice()->findItems(
          QString::fromUtf8("Товары"), Qt::MatchExactly | Qt::MatchRecursive);
      if (auto* node = goods.isEmpty() ? nullptr : dynamic_cast<VorlTreeItem*>(goods.front())) {
        copyWindow.chooseDestination(&node->record());
      }
      copyWindow.autofill();
      save(copyWindow, out + QStringLiteral("/28-selection-copy.png"));
    }
  }

  // The SQL source import over the goods table: an SQLite file of three
  // goods previewed, three columns given their fields (picture 26), and
  // the connection dialog of "Построить" for a PostgreSQL source (27).
  {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("goods.db"));
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("render-goods"));
      db.setDatabaseName(path);
      if (db.open()) {
        QSqlQuery query(db);
        query.exec(QStringLiteral("create table goods (name text, price real, qty integer, arrived text)"));
        query.exec(QString::fromUtf8("insert into goods values ('мыло детское', 2.5, 10, '2024-03-05'), "
                                     "('мыло банное', 1.75, 4, '2024-03-06'), ('порошок стиральный', 3.1, NULL, NULL)"));
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("render-goods"));
    TLoadAdo adoWindow(*window.editModel(), &window);
    sqlsource::Connection connection;
    connection.driver = QStringLiteral("QSQLITE");
    connection.database = path;
    adoWindow.setConnection(connection);
    adoWindow.queryEdit()->setPlainText(QStringLiteral("select name, price, qty, arrived\nfrom goods order by name"));
    adoWindow.show();
    adoWindow.preview();
    QTreeWidgetItem* root = adoWindow.picker()->topLevelItem(0);
    for (int c = 0; root != nullptr && c < 3 && c < root->childCount(); ++c) {
      if (auto* node = dynamic_cast<VorlTreeItem*>(root->child(c))) adoWindow.setColumnField(c, &node->record());
    }
    save(adoWindow, out + QStringLiteral("/26-import-sql.png"));
    SqlConnectionDialog dialog(&adoWindow);
    sqlsource::Connection remote;
    remote.driver = QStringLiteral("QPSQL");
    remote.host = QStringLiteral("db.local");
    remote.port = 5432;
    remote.database = QStringLiteral("shop");
    remote.user = QStringLiteral("clerk");
    remote.password = QStringLiteral("password");
    dialog.setConnection(remote);
    dialog.show();
    save(dialog, out + QStringLiteral("/27-sql-connection.png"));
  }

  // The server stops: the next request says so in the status bar (and in
  // its one message, printed here); the pages stay as they were.
  server.stop();
  window.pageWidgets().pages->setCurrentIndex(1);
  window.pageWidgets().aFirst->trigger();
  save(window, out + QStringLiteral("/12-server-gone.png"));
  return 0;
}
