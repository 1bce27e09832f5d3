// The table "_systemtv" of per-user view settings: its definition and first
// documents travel in the folder "sql" beside the program and are sent to a
// server on request.
#pragma once

#include <QString>

class tServer;

// The definition text ("sql/systemtv.structure") and the documents
// ("sql/systemtv.docs"), read from `folder`.
bool ReadSystemTableFiles(const QString& folder, QString& structure, QString& documents);

// Creates "_systemtv" on the server with its first documents and commits.
// Shows the outcome.
bool CreateSystemTable(tServer& server);
