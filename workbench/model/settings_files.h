// Where the workbench keeps "settings.ini" and "logon.ini": beside the
// program, or in the user's configuration folder when the program's folder
// cannot be written. Tests point it at a folder of their own.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>

namespace settingsfiles {

// The program's folder (set at start-up from the program path).
void setProgramFolder(const QString& folder);
QString programFolder();

// Overrides where the ini files live (tests).
void setConfigFolder(const QString& folder);
QString configFolder();

// "settings.ini" as an ini file, for reading.
std::unique_ptr<QSettings> settings();

// The keys of "settings.ini", each read and written here only. Every write
// leaves the file readable by its owner only and without "logon/pas": the
// password is typed at logon and never stored (a value an older version
// wrote is dropped at the next write).
// "logon/uid", "logon/host": the saved logon; a missing key gives
// `fallback` ("localhost" for the host).
QString logonUser(const QString& fallback = QString());
QString logonHost();
// Saves the user, the host text and the four parts of the server's address
// ("logon/hostA".."logon/hostD").
void saveLogon(const QString& user, const QString& host, const std::array<uint8_t, 4>& address);
// "db/baza": the table opened after logon (empty: none).
QString savedTable();
void setSavedTable(const QString& table);
// "view/vid": "normal" (default), "select", "book" or "onebaza".
QString viewSetting();
void setViewSetting(const QString& vid);
// "start/autostart" is "yes": the workbench starts (and halts) the local
// server.
bool autostart();
// "export/folder": the folder the list was last exported to (empty: none).
QString exportFolder();
void setExportFolder(const QString& folder);
// "start/server": the server program to start (empty: the default place).
QString serverProgram();
// "edit/opentoedit": the creator name that opens a creator-only document to
// everyone; `fallback` when missing.
QString openToEditName(const QString& fallback);

// The lines of "logon.ini" (user, password, then servers); empty when the
// file is missing.
QStringList logonLines();

}  // namespace settingsfiles
