// The server program.
#include "core/server_startup.h"

int main(int argc, char** argv) { return serverMain(argc, argv); }
