// Placeholder until the users file lands.
#include "core/first_run.h"

int runFirstRunSetup(const ServerPaths&) { return 1; }
