// What the workbench tests share: a recorder of the status panes and of the
// messages shown, a temporary settings folder, and a logged-on server object
// for a server started by the end-to-end harness.
#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "model/status_panes.h"
#include "model/tserver.h"
#include "support/server_process.h"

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

// UTF-8 text as QString.
inline QString u(const char* utf8) { return QString::fromUtf8(utf8); }
