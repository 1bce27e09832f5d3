// Comparing a secret given by a client (a logon password) with the stored
// one without letting the time taken tell how much of it matched: the loop
// runs over the whole given text whatever the bytes, and its length depends
// only on what the client sent, never on the stored secret.
#pragma once

#include "base/const_string.h"

// True when `given` equals `stored` byte for byte.
bool secretsEqual(ConstString stored, ConstString given);
