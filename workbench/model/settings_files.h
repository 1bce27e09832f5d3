// Where the workbench keeps "settings.ini" and "logon.ini": beside the
// program, or in the user's configuration folder when the program's folder
// cannot be written. Tests point it at a folder of their own.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

namespace settingsfiles {

// The program's folder (set at start-up from the program path).
void setProgramFolder(const QString& folder);
QString programFolder();

// Overrides where the ini files live (tests).
void setConfigFolder(const QString& folder);
QString configFolder();

// "settings.ini" as an ini file.
std::unique_ptr<QSettings> settings();

// The lines of "logon.ini" (user, password, then servers); empty when the
// file is missing.
QStringList logonLines();

}  // namespace settingsfiles
