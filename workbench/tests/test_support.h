// What the workbench tests share: a recorder of the status panes and of the
// messages shown, a temporary settings folder, a logged-on server object for
// a server started by the end-to-end harness, and the fixture of the tests
// that need a server (start it, prepare it as administrator, log a main
// window on).
#pragma once

#include <QAction>
#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <string>

#include "model/status_panes.h"
#include "model/tserver.h"
#include "support/server_process.h"

class TdbView;

class Recorder : public StatusPanes {
 public:
  Recorder();
  ~Recorder() override;
  void setInfoTekst(const QString& text) override { tekst << text; }
  void setInfoBeg(const QString& text) override { beg << text; }
  void setInfoEnd(const QString& text) override { end << text; }
  void repaintNow() override { ++repaints; }

  QStringList tekst, beg, end;
  int repaints = 0;
  QStringList messages;  // message boxes, in order
  QStringList questions;
  bool answerYes = false;
  QTemporaryDir config;  // settings.ini and logon.ini
};

// A server object for 127.0.0.1 and `port`, connected.
std::unique_ptr<tServer> connectedServer(uint16_t port, const std::string& user, const std::string& password);

// One file of a zip archive (.xlsx, .odt) as UTF-8 text, or "" when it
// cannot be read.
QString zipEntry(const QString& archivePath, const char* name);

// Points the workbench at the harness's server (VORL_PORT).
void useServerPort(int port);

// A server started over a fresh folder, with the workbench pointed at it.
std::unique_ptr<e2e::ServerProcess> startServer();

// The answer text of one request.
QString request(tServer& server, const QString& text);

// The logon dialog takes at most 16 characters of password: tests that log
// on through it give the administrator this one instead of the harness's.
extern const QString kAdminPassword;

// The request that replaces the users list with the administrator (level 4,
// `adminPassword`) followed by `moreUsers` (whole "User:/Password:/Level:"
// lines).
QString setUsersRequest(const QString& adminPassword, const QString& moreUsers = QString());

// A server started over a fresh folder with the workbench pointed at it, and
// a connection of its administrator (the harness's password until
// `setUsers` gives the users list, then the password given there).
class ServerFixture {
 public:
  void start();
  void stop();
  e2e::ServerProcess& process() { return *process_; }
  uint16_t port() const { return uint16_t(process_->port()); }
  tServer& admin() { return *admin_; }
  // The answer of `text` sent as the administrator.
  QString send(const QString& text) { return request(*admin_, text); }
  // Replaces the users list (`setUsersRequest`); on success the
  // administrator's connection logs on again with `adminPassword`.
  bool setUsers(const QString& adminPassword, const QString& moreUsers = QString());

 private:
  std::unique_ptr<e2e::ServerProcess> process_;
  std::unique_ptr<tServer> admin_;
};

// Logs `window` on to the fixture's server (127.0.0.1, VORL_PORT) as `user`.
bool logOn(TdbView& window, const QString& user = QStringLiteral("admin"), const QString& password = kAdminPassword);

// The action of `window` (or of its children) whose text is `text`;
// nullptr when there is none.
QAction* actionNamed(QObject& window, const QString& text);

// Triggers `action` and hands the modal window of type W that it opens to
// `inspect`, then closes it; false when no such window opened.
template <class W, class Inspect>
bool inspectModal(QAction& action, Inspect&& inspect) {
  bool opened = false;
  QTimer::singleShot(0, [&] {
    if (auto* modal = qobject_cast<W*>(QApplication::activeModalWidget())) {
      opened = true;
      inspect(*modal);
      modal->close();
    }
  });
  action.trigger();
  return opened;
}

// UTF-8 text as QString.
inline QString u(const char* utf8) { return QString::fromUtf8(utf8); }
