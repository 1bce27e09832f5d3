// The server's entry step: command line, folders, listening socket, the
// executor, the request log, the execution lane, then the accept loop.
#pragma once

// Runs the server (or, with --init, the first-run setup) and returns the
// process exit status when it ends by returning.
int serverMain(int argc, char** argv);
