// Creating the table "_systemtv" on a server from the files of the folder "sql".
#include "model/system_table.h"

#include <QFile>

#include "model/answer_status.h"
#include "model/exec_request.h"
#include "model/settings_files.h"
#include "model/table_list.h"
#include "model/user_messages.h"
#include "wb_texts.h"

namespace {

bool readUtf8(const QString& path, QString& text) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  text = QString::fromUtf8(file.readAll());
  return true;
}

}  // namespace

// The documents file is read only after the structure file was read. On false, `structure` may
// already be filled.
bool ReadSystemTableFiles(const QString& folder, QString& structure, QString& documents) {
  return readUtf8(folder + QStringLiteral("/sql/systemtv.structure"), structure) &&
         readUtf8(folder + QStringLiteral("/sql/systemtv.docs"), documents);
}

bool CreateSystemTable(tServer& server) {
  QString structure;
  QString documents;
  if (!ReadSystemTableFiles(settingsfiles::programFolder(), structure, documents)) {
    messages::show(wbtexts::t(wbtexts::kSystemTvMissing));
    return false;
  }
  QString text;
  // The file holds the definition without its leading word; "create " is prefixed here. The steps
  // run in order: create, then documents, then commit. A failure in either of the first two stops
  // before the commit and shows the server's text unless it was already reported.
  ExecRequest(server, QStringLiteral("create ") + structure.trimmed(), text);
  if (answer::failed(text)) {
    if (!FailureReported(text)) ShowServerMessage(nullptr, ErrorTail(text));
    return false;
  }
  // A blank documents file sends no second request.
  if (!documents.trimmed().isEmpty()) {
    ExecRequest(server, documents.trimmed(), text);
    if (answer::failed(text)) {
      if (!FailureReported(text)) ShowServerMessage(nullptr, ErrorTail(text));
      return false;
    }
  }
  ExecRequest(server, QStringLiteral("commit;"), text);
  messages::show(wbtexts::t(wbtexts::kSystemTvCreated));
  return true;
}
