// The shared pieces of the workbench tests: recorder, server fixture, logon.
#include "test_support.h"

#include <zip.h>

#include <cstdlib>

#include "model/answer_status.h"
#include "model/document_search.h"
#include "model/exec_request.h"
#include "model/settings_files.h"
#include "model/user_messages.h"
#include "ui/tdbview.h"

// The recorder installs itself as the status panes and points the settings config folder at its
// own config path. It collects messages, stores each question and answers it with answerYes. The
// destructor undoes all three.
Recorder::Recorder() {
  status::setPanes(this);
  settingsfiles::setConfigFolder(config.path());
  messages::setHandlers([this](const QString& text) { messages << text; },
                        [this](const QString& text) {
                          questions << text;
                          return answerYes;
                        });
}

Recorder::~Recorder() {
  // The panes are cleared only if they still point here, so a recorder created later keeps its
  // hook.
  if (status::panes() == this) status::setPanes(nullptr);
  messages::setHandlers({}, {});
  settingsfiles::setConfigFolder(QString());
}

// ConnectServer's outcome is not checked, so an unknown user still gets an object.
// tableListAndRights relies on this to see ListTables fail.
std::unique_ptr<tServer> connectedServer(uint16_t port, const std::string& user, const std::string& password) {
  auto server = std::make_unique<tServer>();
  server->userName = QString::fromStdString(user);
  server->password = QString::fromStdString(password);
  server->hostText = QStringLiteral("127.0.0.1");
  server->address = {127, 0, 0, 1};
  server->port = port;
  ConnectServer(*server);
  return server;
}

// Returns the first action whose text matches exactly, or nullptr.
QAction* actionNamed(QObject& window, const QString& text) {
  for (QAction* candidate : window.findChildren<QAction*>()) {
    if (candidate->text() == text) return candidate;
  }
  return nullptr;
}

// Returns an empty string if the archive does not open or the entry is missing. Otherwise the
// entry is read in 4096-byte chunks until zip_fread returns zero or less, then decoded as UTF-8.
QString zipEntry(const QString& archivePath, const char* name) {
  int error = 0;
  zip_t* archive = zip_open(archivePath.toUtf8().constData(), ZIP_RDONLY, &error);
  if (archive == nullptr) return QString();
  QByteArray bytes;
  if (zip_file_t* file = zip_fopen(archive, name, 0)) {
    char buffer[4096];
    zip_int64_t got = 0;
    while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) bytes.append(buffer, int(got));
    zip_fclose(file);
  }
  zip_close(archive);
  return QString::fromUtf8(bytes);
}

void useServerPort(int port) { setenv("VORL_PORT", std::to_string(port).c_str(), 1); }

// Starts a server process and writes its port into VORL_PORT, overwriting any earlier value.
std::unique_ptr<e2e::ServerProcess> startServer() {
  auto process = std::make_unique<e2e::ServerProcess>();
  process->start();
  useServerPort(process->port());
  return process;
}

// ExecRequest's status is dropped, and only the answer text is returned.
QString request(tServer& server, const QString& text) {
  QString answer;
  ExecRequest(server, text, answer);
  return answer;
}

const QString kAdminPassword = QStringLiteral("wb-admin-pass");

// The administrator always comes first, at level 4, followed by moreUsers, and the whole list goes
// through QuotedValue. initTestCase uses this to add the level-1 reader.
QString setUsersRequest(const QString& adminPassword, const QString& moreUsers) {
  const QString users = QStringLiteral("User: admin\r\nPassword: ") + adminPassword +
                        QStringLiteral("\r\nLevel: 4\r\n") + moreUsers;
  return QStringLiteral("set users ") + QuotedValue(users) + QLatin1Char(';');
}

void ServerFixture::start() {
  process_ = startServer();
  // The admin connection needs the port of the process started on the line before.
  admin_ = connectedServer(port(), "admin", process_->adminPassword());
}

void ServerFixture::stop() {
  // The admin connection is dropped before the process it talks to.
  admin_.reset();
  process_.reset();
}

// After a successful change, the admin connection is reopened with the new password. On failure
// the old connection is kept.
bool ServerFixture::setUsers(const QString& adminPassword, const QString& moreUsers) {
  if (!answer::ok(send(setUsersRequest(adminPassword, moreUsers)))) return false;
  admin_ = connectedServer(port(), "admin", adminPassword.toStdString());
  return true;
}

bool logOn(TdbView& window, const QString& user, const QString& password) {
  return window.completeLogon(user, password, QStringLiteral("127.0.0.1"), false);
}
