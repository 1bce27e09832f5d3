// Starting the server program that lies beside the workbench (the `server`
// binary in the folder "server" below the program's folder), and the
// requests sent to the logged-on servers when the main window closes.
#pragma once

#include <QString>

class ServerList;
class tServer;

// The server binary to start: the setting "start"/"server" when given,
// else program folder + "/server/server".
QString LocalServerProgram();

// True when a running process executes the local server binary.
bool LocalServerRunning(const QString& program);

// Starts the local server detached, unless one runs already; waits up to 20
// times 800 ms for it to appear. Gives false when it could not be started
// (the caller ends the program).
bool StartLocalServer();

// "commit;" on the current server; shows the answer or "Состояние зафиксировано".
void CommitCommand(ServerList& servers);

// "commit;" on `server`; the answer is not looked at.
void CommitServer(tServer& server);

// "commit;" to every logged-on server, and "halt;" too when `autostart`.
void CommitAllOnClose(ServerList& servers, bool autostart);
