// First-run setup (`server --init`): creates users.txt with one level-4
// administrator. The password comes from VORL_ADMIN_PASSWORD or is generated
// and printed once. Never overwrites an existing users.txt.
#pragma once

#include "core/server_paths.h"

// Returns the process exit status (0 on success).
int runFirstRunSetup(const ServerPaths& paths);
