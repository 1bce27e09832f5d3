// The table list, table length and dropping of a table, and the server's error texts with captions.
#include "model/table_list.h"

#include "model/answer_status.h"
#include "model/exec_request.h"
#include "model/tserver.h"
#include "model/user_messages.h"
#include "model/vorl_model.h"
#include "wb_texts.h"

// The text up to and including the first "ERROR" is dropped, then everything up to the first
// colon. For example, "ERROR 12: no such field" gives " no such field", keeping the leading space.
// A colon is stripped even when there is no "ERROR".
QString ErrorTail(const QString& text) {
  QString rest = text;
  const int error = int(rest.indexOf(QLatin1String("ERROR")));
  if (error >= 0) rest = rest.mid(error + 5);
  const int colon = int(rest.indexOf(QLatin1Char(':')));
  if (colon >= 0) rest = rest.mid(colon + 1);
  return rest;
}

bool ListTables(tServer& server, QStringList& names) {
  names.clear();
  QString text;
  ExecRequest(server, QStringLiteral("get table names;"), text);
  if (answer::failed(text)) {
    if (!FailureReported(text)) messages::show(ErrorTail(text));
    return false;
  }
  // A good answer is "OK", then a count line starting at kOutputStart, then one name per line.
  if (!text.startsWith(QLatin1String("OK"))) return false;
  const int lineEnd = int(text.indexOf(QLatin1String("\r\n"), answer::kOutputStart));
  bool ok = false;
  const int count = text.mid(answer::kOutputStart, lineEnd - answer::kOutputStart).toInt(&ok);
  // A missing line end, a count that is not a number, or a negative count shows a message and
  // gives false.
  if (lineEnd < 0 || !ok || count < 0) {
    messages::show(wbtexts::t(wbtexts::kNoTableInfo));
    return false;
  }
  const QStringList lines = text.mid(lineEnd + 2).split(QLatin1String("\r\n"));
  // At most `count` names are taken. The empty piece after a final CRLF is skipped. "_systemtv" is
  // hidden from non-admins, so `names` can be shorter than `count`.
  for (int i = 0; i < count && i < lines.size(); ++i) {
    if (lines[i].isEmpty() && i == lines.size() - 1) break;
    if (lines[i] == QLatin1String("_systemtv") && !IsAdmin(server)) continue;
    names << lines[i];
  }
  return true;
}

namespace {

// Only the first plain substring match is replaced, and the alias is put in double quotes. A short
// name can therefore match inside a longer word.
void replaceFirst(QString& text, const QString& name, const QString& alias) {
  if (name.isEmpty()) return;
  const int at = int(text.indexOf(name));
  if (at >= 0) text.replace(at, name.size(), QLatin1Char('"') + alias + QLatin1Char('"'));
}

}  // namespace

// Without a model, the text comes back whole, error prefix included. Otherwise the order is: the
// table name, then for each group its fields from last to first and then the group's own name,
// then top-level fields from last to first.
QString ServerMessageText(const tBazaLight* model, const QString& text) {
  if (model == nullptr) return text;
  QString shown = ErrorTail(text);
  replaceFirst(shown, model->tableName, model->alias);
  for (const GroupSlot& slot : model->groups) {
    const Group& group = slot.definition();
    for (auto field = group.fields.rbegin(); field != group.fields.rend(); ++field) {
      replaceFirst(shown, field->name, field->alias);
    }
    replaceFirst(shown, group.name, group.alias);
  }
  for (auto field = model->fields.rbegin(); field != model->fields.rend(); ++field) {
    replaceFirst(shown, field->name, field->alias);
  }
  return shown;
}

void ShowServerMessage(const tBazaLight* model, const QString& text) {
  if (FailureReported(text)) return;
  messages::show(ServerMessageText(model, text));
}

// On failure the message is shown with aliases and 0 is returned. The length is the text from
// kOutputStart to the first '\r'; a non-number there also gives 0.
int TableLength(tBazaLight& model, const QString& table) {
  QString text;
  ExecRequest(model.server(), QStringLiteral("get table ") + table + QStringLiteral(" length;"), text);
  if (answer::failed(text)) {
    ShowServerMessage(&model, text);
    return 0;
  }
  if (!answer::ok(text)) return 0;
  return text.mid(answer::kOutputStart, text.indexOf(QLatin1Char('\r'), answer::kOutputStart) - answer::kOutputStart)
      .toInt();
}

// Gives true unless the answer is marked as failed; the caller gets the full answer text either
// way.
bool DropTable(tServer& server, const QString& table, QString& answerText) {
  ExecRequest(server, QStringLiteral("drop table ") + table + QLatin1Char(';'), answerText);
  return !answer::failed(answerText);
}
