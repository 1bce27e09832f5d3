// The list of a server's tables ("get table names;") as the main window's
// database list shows it, and the server's error texts shown with the
// table's captions in place of internal names.
#pragma once

#include <QString>
#include <QStringList>

class tServer;
class tBazaLight;

// Fills `names` with the server's tables; "_systemtv" only for an
// administrator. Shows what went wrong and gives false on failure.
bool ListTables(tServer& server, QStringList& names);

// The number of documents of `table` ("get table T length;"), 0 when the
// answer carries none. A failed request shows the server's text with the
// captions of `model`.
int TableLength(tBazaLight& model, const QString& table);

// "drop table T;"; false, with the answer in `answerText`, when the server
// refuses or cannot be reached.
bool DropTable(tServer& server, const QString& table, QString& answerText);

// The text `ShowServerMessage` shows (without showing it).
QString ServerMessageText(const tBazaLight* model, const QString& text);
// Shows a server text; with a model, internal names become aliases. The
// request client's own failure text (`FailureReported`) has been shown
// already and is not shown again.
void ShowServerMessage(const tBazaLight* model, const QString& text);

// The text after the first "ERROR" and the first ":" after it.
QString ErrorTail(const QString& text);
