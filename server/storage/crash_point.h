// Named crash points, for the end-to-end crash tests only. A test starts the
// server with the environment variable VORL_CRASH_AT=<point> or
// VORL_CRASH_AT=<point>@<n>; the n-th time (the first when no n is given)
// the process reaches that point it kills itself with SIGKILL, exactly as
// if it had been killed from outside at that instant. Without the variable a
// crash point costs one comparison and does nothing. Never set it in
// production.
#pragma once

#include <string_view>

void crashPoint(std::string_view name);

// True when the crash point `name` is the one armed, so that code can take
// the slower path that gives the point its place (as the request log splits
// a record in two writes only then).
bool crashPointArmed(std::string_view name);
