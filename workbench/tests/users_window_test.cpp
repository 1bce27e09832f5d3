// The users window against a real server: users texts read as the server
// reads them, names and passwords of any bytes surviving a load and save,
// the checks of rows added or changed, the question before a list without
// an administrator, refused saves, the logged-on user's new password taken
// by the main window, and a debug request log without secrets.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "client/client.h"
#include "model/answer_status.h"
#include "model/exec_request.h"
#include "model/request_log.h"
#include "model/users_text.h"
#include "model/wire_text.h"
#include "sample_tables.h"
#include "test_registry.h"
#include "test_support.h"
#include "ui/tdbview.h"
#include "ui/tfusers.h"
#include "wb_texts.h"

namespace {

std::string cp1251(const QString& text) {
  std::string bytes;
  wire::toCp1251(text, bytes);
  return bytes;
}

std::string record(const std::string& name, const std::string& password, int level) {
  return "User: " + name + "\r\nPassword: " + password + "\r\nLevel: " + std::to_string(level) + "\r\n";
}

std::string adminRecord() { return record("admin", cp1251(kAdminPassword), 4); }

// The raw answer of "get users;" (the users text, byte for byte).
std::string usersAnswer(tServer& server) {
  std::string answerBytes;
  ExecRequestBytes(server, "get users;", answerBytes);
  return answerBytes;
}

// "set users" with the users text `text` as raw bytes.
std::string setUsers(tServer& server, const std::string& text) {
  std::string answerBytes;
  ExecRequestBytes(server, "set users #" + std::to_string(text.size()) + "#" + text + "#;", answerBytes);
  return answerBytes;
}

// Key presses that type `text` (QTest::keyClicks takes Latin-1 only).
void typeText(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    if (c.unicode() < 128) QTest::keyClick(widget, c.toLatin1());
    else QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

// Opens the editor of a cell; the editor, or nullptr.
QLineEdit* openEditor(QTableWidget* grid, int row, int column) {
  grid->setCurrentCell(row, column);
  grid->editItem(grid->item(row, column));
  // An editor closed before is hidden until it is deleted.
  for (auto* edit : grid->viewport()->findChildren<QLineEdit*>()) {
    if (!edit->isHidden()) return edit;
  }
  return nullptr;
}

// Types `text` into a cell through its editor, as a person does.
void typeCell(QTableWidget* grid, int row, int column, const QString& text) {
  QLineEdit* edit = openEditor(grid, row, column);
  QVERIFY(edit != nullptr);
  edit->selectAll();
  typeText(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
  QTRY_COMPARE(grid->item(row, column)->text(), text);
}

QComboBox* levelBox(QTableWidget* grid, int row) { return qobject_cast<QComboBox*>(grid->cellWidget(row, 2)); }

// The users of the fixture besides the administrator: blanks, '#',
// Cyrillic, an empty password, and bytes CP1251 has no character for
// (0x98) or that are not letters (0x7F).
const std::string kOthers = record(cp1251(u("Иван Петров")), cp1251(u("пароль с пробелами #1")), 2) +
                            record(cp1251(u("гость #3")), "", 1) + record(" bob ", " x ", 3) +
                            record("odd\x98\x7f", "\x98#\xff", 0);

}  // namespace

class UsersWindowTest : public QObject {
  Q_OBJECT
 private:
  ServerFixture server_;

  // The window loaded over the fixture's users.
  std::unique_ptr<TfUsers> loadedWindow() {
    auto window = std::make_unique<TfUsers>(server_.admin());
    if (!window->load()) return nullptr;
    return window;
  }

 private slots:
  void init() {
    Recorder recorder;
    server_.start();
    QVERIFY(answer::ok(server_.send(sample::booksDefinition())));
    QVERIFY(server_.setUsers(kAdminPassword));
    QVERIFY(answer::ok(setUsers(server_.admin(), adminRecord() + kOthers)));
  }

  void cleanup() { server_.stop(); }

  // The window's reading of a users text is the server's: every text the
  // server takes parses to the records the server writes back, and every
  // text it refuses does not parse.
  void usersTextReadAsTheServerReadsIt_data() {
    QTest::addColumn<QByteArray>("tail");
    QTest::newRow("nothing more") << QByteArray();
    QTest::newRow("empty line ends the list") << QByteArray("\r\nUser: ignored\r\n");
    QTest::newRow("short line ends the list") << QByteArray("User: \r\nPassword: x\r\nLevel: 1\r\n");
    QTest::newRow("zero byte ends the text") << QByteArray("\0User: x\r\nPassword: y\r\nLevel: 1\r\n", 34);
    QTest::newRow("blanks, # and an empty password") << QByteArray("User:  a #b \r\nPassword: \r\nLevel: 0\r\n");
    QTest::newRow("cyrillic") << QByteArray::fromStdString(record(cp1251(u("Мария")), cp1251(u("ключ")), 3));
    QTest::newRow("last line without line feed") << QByteArray("User: x\r\nPassword: y\r\nLevel: 4");
    QTest::newRow("level 5") << QByteArray("User: x\r\nPassword: y\r\nLevel: 5\r\n");
    QTest::newRow("lower-case level") << QByteArray("User: x\r\nPassword: y\r\nlevel: 1\r\n");
    QTest::newRow("no blank after the colon") << QByteArray("User: x\r\nPassword: y\r\nLevel:1\r\n");
    QTest::newRow("tab in a name") << QByteArray("User: a\tb\r\nPassword: y\r\nLevel: 1\r\n");
    QTest::newRow("password line too short") << QByteArray("User: x\r\nPassword:\r\nLevel: 1\r\n");
    QTest::newRow("line feed alone") << QByteArray("User: x\nPassword: y\r\nLevel: 1\r\n");
  }

  void usersTextReadAsTheServerReadsIt() {
    QFETCH(QByteArray, tail);
    Recorder recorder;
    const std::string text = adminRecord() + tail.toStdString();
    const bool taken = answer::ok(std::string_view(setUsers(server_.admin(), text)));
    const auto records = users::ParseText(text);
    QCOMPARE(records.has_value(), taken);
    if (!taken) return;
    const std::string written = usersAnswer(server_.admin());
    const std::string expected = users::WriteText(*records);
    QCOMPARE(written, "OK\r\n#" + std::to_string(expected.size()) + "#" + expected + "#");
  }

  // Loaded and saved without a change, the list goes back byte for byte,
  // the user with an empty password included; passwords are masked until
  // "Показывать пароли" is ticked.
  void loadAndSaveKeepsTheListUnchanged() {
    Recorder recorder;
    const std::string before = usersAnswer(server_.admin());
    auto window = loadedWindow();
    QVERIFY(window);
    QTableWidget* grid = window->grid();
    QCOMPARE(grid->rowCount(), 5);
    QCOMPARE(grid->item(1, 0)->text(), u("Иван Петров"));
    QCOMPARE(grid->item(1, 1)->text(), u("пароль с пробелами #1"));
    QCOMPARE(levelBox(grid, 1)->currentText(), u("Просмотр и изменение данных"));
    QCOMPARE(grid->item(2, 0)->text(), u("гость #3"));
    QCOMPARE(grid->item(2, 1)->text(), QString());
    QCOMPARE(grid->item(3, 0)->text(), QStringLiteral(" bob "));
    QCOMPARE(levelBox(grid, 0)->currentText(), u("Администратор"));
    QCOMPARE(levelBox(grid, 4)->currentText(), u("Отключен"));

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QRect password = grid->visualItemRect(grid->item(1, 1));
    const QRect name = grid->visualItemRect(grid->item(1, 0));
    const QImage masked = grid->viewport()->grab().toImage();
    QLineEdit* edit = openEditor(grid, 1, 1);
    QVERIFY(edit != nullptr);
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QTest::keyClick(edit, Qt::Key_Escape);
    QTest::mouseClick(window->showPasswords(), Qt::LeftButton);
    QVERIFY(window->showPasswords()->isChecked());
    QApplication::processEvents();
    const QImage shown = grid->viewport()->grab().toImage();
    QVERIFY(masked.copy(password) != shown.copy(password));
    QCOMPARE(masked.copy(name), shown.copy(name));
    edit = openEditor(grid, 1, 1);
    QVERIFY(edit != nullptr);
    QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    QTest::keyClick(edit, Qt::Key_Escape);

    QTest::mouseClick(window->saveButton(), Qt::LeftButton);
    QCOMPARE(recorder.messages, QStringList{u(wbtexts::kUsersSaved)});
    QCOMPARE(window->result(), int(QDialog::Accepted));
    QCOMPARE(usersAnswer(server_.admin()), before);
  }

  // Rows typed in the window reach the server as typed (blanks inside,
  // '#', Cyrillic); a changed row keeps its other cells' bytes; a deleted
  // row goes; the new user can log on.
  void typedRowsAndDeletedRows() {
    Recorder recorder;
    auto window = loadedWindow();
    QVERIFY(window);
    window->show();
    QTableWidget* grid = window->grid();
    QTest::mouseClick(window->addButton(), Qt::LeftButton);
    QCOMPARE(grid->rowCount(), 6);
    QCOMPARE(grid->currentRow(), 5);
    typeCell(grid, 5, 0, u("Мария #2"));
    typeCell(grid, 5, 1, u("ключ # с пробелом"));
    levelBox(grid, 5)->setCurrentIndex(3);
    // The user of the odd bytes changes level only: name and password stay
    // the bytes they were.
    levelBox(grid, 4)->setCurrentIndex(1);
    // " bob " goes.
    grid->setCurrentCell(3, 0);
    QTest::mouseClick(window->deleteButton(), Qt::LeftButton);
    QCOMPARE(grid->rowCount(), 5);
    QTest::mouseClick(window->saveButton(), Qt::LeftButton);
    QCOMPARE(recorder.messages, QStringList{u(wbtexts::kUsersSaved)});

    const std::string expected = adminRecord() + record(cp1251(u("Иван Петров")), cp1251(u("пароль с пробелами #1")), 2) +
                                 record(cp1251(u("гость #3")), "", 1) + record("odd\x98\x7f", "\x98#\xff", 1) +
                                 record(cp1251(u("Мария #2")), cp1251(u("ключ # с пробелом")), 3);
    QCOMPARE(usersAnswer(server_.admin()), "OK\r\n#" + std::to_string(expected.size()) + "#" + expected + "#");
    auto maria = connectedServer(server_.port(), "Мария #2", "ключ # с пробелом");
    QVERIFY(answer::ok(request(*maria, QStringLiteral("get table names;"))));

    // Loaded again, the typed row reads back as it was typed.
    auto again = loadedWindow();
    QVERIFY(again);
    QCOMPARE(again->grid()->item(4, 0)->text(), u("Мария #2"));
    QCOMPARE(again->grid()->item(4, 1)->text(), u("ключ # с пробелом"));
  }

  // The checks stop the save at the row and column concerned, send
  // nothing and leave the grid usable. They apply to rows added or changed:
  // the loaded user without a password blocks a save only once changed.
  void rowChecks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("column");
    QTest::newRow("no name") << QString() << u("x") << 1 << u(wbtexts::kUsersNoName) << 0;
    QTest::newRow("blank name") << u("   ") << u("x") << 1 << u(wbtexts::kUsersNoName) << 0;
    QTest::newRow("no password") << u("new") << QString() << 1 << u(wbtexts::kUsersNoPassword) << 1;
    QTest::newRow("no level") << u("new") << u("x") << -1 << u(wbtexts::kUsersNoLevel) << 2;
    QTest::newRow("tab in a name") << u("a\tb") << u("x") << 1 << u(wbtexts::kUsersControlChar) << 0;
    QTest::newRow("line break in a password") << u("new") << u("x\r\nLevel: 4") << 1 << u(wbtexts::kUsersControlChar)
                                              << 1;
    QTest::newRow("not in CP1251") << u("漢") << u("x") << 1 << u(wbtexts::kNotCp1251) + u("漢") << 0;
  }

  void rowChecks() {
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(int, level);
    QFETCH(QString, shown);
    QFETCH(int, column);
    Recorder recorder;
    const std::string before = usersAnswer(server_.admin());
    auto window = loadedWindow();
    QVERIFY(window);
    QTableWidget* grid = window->grid();
    QTest::mouseClick(window->addButton(), Qt::LeftButton);
    // Cells set directly: a line editor would not take every character.
    grid->item(5, 0)->setText(name);
    grid->item(5, 1)->setText(password);
    levelBox(grid, 5)->setCurrentIndex(level);
    grid->setCurrentCell(0, 0);
    QTest::mouseClick(window->saveButton(), Qt::LeftButton);
    QCOMPARE(recorder.messages, QStringList{shown});
    QCOMPARE(grid->currentRow(), 5);
    QCOMPARE(grid->currentColumn(), column);
    QVERIFY(grid->isEnabled());
    QCOMPARE(window->result(), int(QDialog::Rejected));
    QCOMPARE(usersAnswer(server_.admin()), before);
  }

  void loadedRowWithoutPasswordChecksOnlyWhenChanged() {
    Recorder recorder;
    auto window = loadedWindow();
    QVERIFY(window);
    // "гость #3" has no password: a new level makes it a changed row.
    levelBox(window->grid(), 2)->setCurrentIndex(2);
    QTest::mouseClick(window->saveButton(), Qt::LeftButton);
    QCOMPARE(recorder.messages, QStringList{u(wbtexts::kUsersNoPassword)});
    QCOMPARE(window->grid()->currentRow(), 2);
    // Its old level back, the row is as loaded again and saves.
    levelBox(window->grid(), 2)->setCurrentIndex(1);
    QTest::mouseClick(window->saveButton(), Qt::LeftButton);
    QCOMPARE(recorder.messages.last(), u(wbtexts::kUsersSaved));
  }

  // A list without an administrator is saved only when the question is
  // answered Yes.
  void listWithoutAdministratorAsks() {
    Recorder recorder;
    const std::string before = usersAnswer(server_.admin());
    auto window = loadedWindow();
    QVERIFY(window);
    levelBox(window->grid(), 0)->setCurrentIndex(3);
    QTest::mouseClick(window->saveButton(), Qt::LeftButton);
    QCOMPARE(recorder.questions, QStringList{u(wbtexts::kUsersNoAdmin)});
    QVERIFY(recorder.messages.isEmpty());
    QCOMPARE(usersAnswer(server_.admin()), before);
    QVERIFY(window->grid()->isEnabled());

    recorder.answerYes = true;
    QTest::mouseClick(window->saveButton(), Qt::LeftButton);
    QCOMPARE(recorder.messages, QStringList{u(wbtexts::kUsersSaved)});
    // The administrator is now level 3: the list is no longer readable.
    QVERIFY(answer::failed(usersAnswer(server_.admin())));
  }

  // "Удалить текущую строку  " without a selected row does nothing; with
  // every row deleted the list is empty, and the server refuses it (after
  // the question about the administrator).
  void emptyListIsTheServersToRefuse() {
    Recorder recorder;
    recorder.answerYes = true;
    const std::string before = usersAnswer(server_.admin());
    auto window = loadedWindow();
    QVERIFY(window);
    QTableWidget* grid = window->grid();
    grid->setCurrentCell(-1, -1);
    QTest::mouseClick(window->deleteButton(), Qt::LeftButton);
    QCOMPARE(grid->rowCount(), 5);
    while (grid->rowCount() > 0) {
      grid->setCurrentCell(0, 0);
      QTest::mouseClick(window->deleteButton(), Qt::LeftButton);
    }
    QTest::mouseClick(window->saveButton(), Qt::LeftButton);
    QCOMPARE(recorder.questions, QStringList{u(wbtexts::kUsersNoAdmin)});
    QCOMPARE(recorder.messages, QStringList{u("Неверный формат нового файла пользователей")});
    QCOMPARE(usersAnswer(server_.admin()), before);
  }

  // A save the server refuses shows the server's own text and keeps the
  // window open; a server gone is said once, by the request client.
  void refusedSaveShowsTheServersText() {
    Recorder recorder;
    auto window = loadedWindow();
    QVERIFY(window);
    // Another connection lowers the administrator to level 2 meanwhile.
    auto other = connectedServer(server_.port(), "admin", kAdminPassword.toStdString());
    QVERIFY(answer::ok(setUsers(*other, record("admin", cp1251(kAdminPassword), 2) + record("root", "r", 4))));
    typeCell(window->grid(), 1, 1, u("новый"));
    QTest::mouseClick(window->saveButton(), Qt::LeftButton);
    QCOMPARE(recorder.messages, QStringList{u("у пользователя недостаточно прав для выполнения этого запроса")});
    QCOMPARE(window->result(), int(QDialog::Rejected));
    QVERIFY(window->grid()->isEnabled());

    server_.process().stop();
    QTest::mouseClick(window->saveButton(), Qt::LeftButton);
    QCOMPARE(recorder.messages.size(), 2);
    QVERIFY2(recorder.messages[1].startsWith(u(wbtexts::kServerGone)), qPrintable(recorder.messages[1]));
  }

  // The main window's "Пользователи": a new password of the logged-on user
  // is the one the workbench sends to that server from then on, on the
  // server entry and on the open table's connections.
  void ownNewPasswordIsUsedForThatServer() {
    Recorder recorder;
    TdbView main;
    QVERIFY(logOn(main));
    main.openTable(QStringLiteral("books"));
    QVERIFY(main.isOpen());
    QAction* users = nullptr;
    for (QAction* action : main.menuBar()->actions()) {
      if (action->text() == u(wbtexts::kMenuUsers)) users = action;
    }
    QVERIFY(users != nullptr);
    const QString fresh = u("новый пароль #1");
    bool driven = false;
    QTimer::singleShot(0, [&] {
      auto* window = qobject_cast<TfUsers*>(QApplication::activeModalWidget());
      QVERIFY(window != nullptr);
      QCOMPARE(window->grid()->item(0, 0)->text(), QStringLiteral("admin"));
      typeCell(window->grid(), 0, 1, fresh);
      QTest::mouseClick(window->saveButton(), Qt::LeftButton);
      driven = true;
    });
    users->trigger();
    QVERIFY(driven);
    QCOMPARE(recorder.messages, QStringList{u(wbtexts::kUsersSaved)});
    QCOMPARE(main.servers().current()->password, fresh);
    QCOMPARE(main.editModel()->server().password, fresh);
    QCOMPARE(main.searchModel()->server().password, fresh);
    // The server entry and the table's connection are answered.
    QVERIFY(answer::ok(request(*main.servers().current(), QStringLiteral("get table names;"))));
    QVERIFY(answer::ok(request(main.editModel()->server(), QStringLiteral("get table books length;"))));
    main.refreshServerBranch(main.servers().CurrentServer);
    QCOMPARE(recorder.messages.size(), 1);
    // The old password is gone on the server.
    auto old = connectedServer(server_.port(), "admin", kAdminPassword.toStdString());
    QVERIFY(answer::failed(request(*old, QStringLiteral("get table names;"))));
  }

  // What the debug log keeps of a request and its answer: the password
  // always masked, the users text of "set users" and of the "get users"
  // answer however the statement is spelt, other answers as they came.
  void logMasksSecrets_data() {
    QTest::addColumn<QByteArray>("statement");
    QTest::addColumn<QByteArray>("answerText");
    QTest::addColumn<QByteArray>("logged");
    const QByteArray users = "OK\r\n#6#S3CR3T#";
    const QByteArray masked = "OK\r\n#6#********#";
    QTest::newRow("get users") << QByteArray("get users;") << users << masked;
    QTest::newRow("GET users over lines") << QByteArray("\r\n GET\r\nUsers ;") << users << masked;
    QTest::newRow("get users refused") << QByteArray("get users;") << QByteArray("ERROR\r\nx") << QByteArray("ERROR\r\nx");
    QTest::newRow("other answers as they came") << QByteArray("get table names;") << QByteArray("OK\r\n1\r\nS3CR3T\r\n")
                                                << QByteArray("OK\r\n1\r\nS3CR3T\r\n");
    QTest::newRow("set users") << QByteArray("set users #6#S3CR3T#;") << QByteArray("OK\r\n") << QByteArray("OK\r\n");
    QTest::newRow("SET over lines") << QByteArray(" SET\r\nusers #6#S3CR3T#;") << QByteArray("OK\r\n")
                                    << QByteArray("OK\r\n");
    QTest::newRow("set users, length too long") << QByteArray("set users #60#S3CR3T#;") << QByteArray("ERROR\r\n")
                                                << QByteArray("ERROR\r\n");
    QTest::newRow("set users, no value") << QByteArray("set users S3CR3T;") << QByteArray("ERROR\r\n")
                                         << QByteArray("ERROR\r\n");
  }

  void logMasksSecrets() {
    QFETCH(QByteArray, statement);
    QFETCH(QByteArray, answerText);
    QFETCH(QByteArray, logged);
    const std::string message = vorl::frameRequest(vorl::requestBody("u", "pw S3CR3T", statement.toStdString()));
    const std::string request = requestlog::MaskedRequest(message);
    QVERIFY2(request.find("S3CR3T") == std::string::npos, request.c_str());
    QVERIFY(request.find("User: u\r\nPassword: ********\r\n") != std::string::npos);
    if (statement.contains("#6#")) QVERIFY(request.find("#6#********#;") != std::string::npos);
    QCOMPARE(QByteArray::fromStdString(requestlog::MaskedAnswer(statement.toStdString(), answerText.toStdString())),
             logged);
  }

  // The debug log of a logon (whose rights probe reads the users) and of a
  // save in the users window holds no password and no users text, nor the
  // checksums computed over them.
  void debugLogHoldsNoSecrets() {
    Recorder recorder;
    const std::string listed = usersAnswer(server_.admin());
    QDir::setCurrent(recorder.config.path());
    requestlog::setDebugMode(true);
    TdbView main;
    const bool logged = logOn(main);
    auto window = std::make_unique<TfUsers>(*main.servers().current());
    const bool loaded = window->load();
    window->grid()->item(1, 1)->setText(u("секрет-2"));
    window->grid()->item(4, 1)->setText(u("другой секрет"));
    QTest::mouseClick(window->saveButton(), Qt::LeftButton);
    requestlog::setDebugMode(false);
    QVERIFY(logged);
    QVERIFY(loaded);
    QCOMPARE(recorder.messages, QStringList{u(wbtexts::kUsersSaved)});

    QFile log(requestlog::fileName());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray content = log.readAll();
    QVERIFY(content.contains("User: admin\r\nPassword: ********\r\nget users;"));
    QVERIFY(content.contains("set users #"));
    QVERIFY(content.contains("OK\r\n#"));
    for (const QString& secret : {kAdminPassword, u("пароль с пробелами"), u("секрет-2"), u("другой секрет")}) {
      QVERIFY2(!content.contains(QByteArray::fromStdString(cp1251(secret))), qPrintable(secret));
    }
    QVERIFY(!content.contains("\x98#\xff"));
    // The checksums of the rights probe's request and of its answer.
    auto checksumOf = [](const std::string& body) {
      const std::string frame = vorl::frameRequest(body);
      const size_t at = frame.find("Checksum: ");
      return QByteArray::fromStdString(frame.substr(at, frame.find("\r\n", at) - at));
    };
    const QByteArray probe = checksumOf(vorl::requestBody("admin", cp1251(kAdminPassword), "get users;"));
    QVERIFY(!content.contains(probe));
    QVERIFY(!content.contains(checksumOf(listed)));
    QVERIFY(content.contains("Checksum: ********"));
  }
};

static RegisterTest<UsersWindowTest> registerUsersWindowTest;
#include "users_window_test.moc"
