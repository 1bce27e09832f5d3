// Starting the local server program, and the commit (and halt) requests to logged-on servers.
#include "model/local_server.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "model/answer_status.h"
#include "model/exec_request.h"
#include "model/settings_files.h"
#include "model/tserver.h"
#include "model/user_messages.h"
#include "wb_texts.h"

// A non-empty configured path wins over the default one.
QString LocalServerProgram() {
  const QString configured = settingsfiles::serverProgram();
  if (!configured.isEmpty()) return configured;
  return settingsfiles::programFolder() + QStringLiteral("/server/server");
}

// Compares the resolved path of `program` with the /proc/PID/exe link of every numeric entry under
// /proc, which is Linux-specific. A program file that does not exist resolves to empty and gives
// false.
bool LocalServerRunning(const QString& program) {
  const QString wanted = QFileInfo(program).canonicalFilePath();
  if (wanted.isEmpty()) return false;
  const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& pid : pids) {
    bool number = false;
    pid.toInt(&number);
    if (!number) continue;
    const QString exe = QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")).symLinkTarget();
    if (exe == wanted) return true;
  }
  return false;
}

bool StartLocalServer() {
  const QString program = LocalServerProgram();
  if (LocalServerRunning(program)) return true;
  // The commit marker stays where it is: the server finishes or undoes an
  // interrupted commit from it when it starts.
  qint64 pid = 0;
  // Started with no arguments, in the program's own folder.
  if (!QProcess::startDetached(program, {}, QFileInfo(program).absolutePath(), &pid)) {
    messages::show(wbtexts::t(wbtexts::kStartServerFailed));
    return false;
  }
  // Polls about 16 seconds in all. If the server never appears, a message is shown but true is
  // still given: only a failed launch gives false.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (LocalServerRunning(program)) return true;
    QThread::msleep(800);
  }
  messages::show(wbtexts::t(wbtexts::kServerNotStarted));
  return true;
}

void CommitCommand(ServerList& servers) {
  tServer* server = servers.current();
  if (server == nullptr) return;
  QString text;
  // A non-zero ExecRequest result or a failed answer counts as failure. Its text is shown unless
  // FailureReported finds it already reported.
  if (ExecRequest(*server, QStringLiteral("commit;"), text) != 0 || answer::failed(text)) {
    if (!FailureReported(text)) messages::show(text);
  } else {
    messages::show(wbtexts::t(wbtexts::kCommitted));
  }
}

void CommitServer(tServer& server) {
  QString text;
  ExecRequest(server, QStringLiteral("commit;"), text);
}

void CommitAllOnClose(ServerList& servers, bool autostart) {
  // Nothing is shown: the window is closing, and halt never answers.
  messages::QuietScope quiet;
  // For each server, commit always comes before halt. Answers are not looked at.
  for (int i = 0; i < servers.size(); ++i) {
    QString text;
    ExecRequest(*servers.at(i), QStringLiteral("commit;"), text);
    if (autostart) ExecRequest(*servers.at(i), QStringLiteral("halt;"), text);
  }
}
