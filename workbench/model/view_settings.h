// The table "_systemtv" holds, per user and table, the view settings of the
// table's fields (value list, visibility, default value, keep flag) and the
// creator-only flag. This file reads them into a model and writes a field's
// value list back; both go through the document requests of the model.
#pragma once

#include <QString>

class tBazaLight;
class tServer;

// Applies the settings of the model's user (or of anyone, when the user has
// none) for the model's table. `creatorOnly` is set from the document's third
// field; nothing changes when "_systemtv" is missing or has no document.
void ReadViewSettings(tBazaLight& model, bool& creatorOnly);

// Stores `list` as the value list of field `fieldName` in the "_systemtv"
// document of `table` (a new version of it) and shows the outcome. Gives
// false when the document is missing or cannot be read or replaced.
bool StoreValueList(const tServer& server, const QString& table, const QString& fieldName, const QString& list);
