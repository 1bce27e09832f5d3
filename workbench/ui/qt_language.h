// Qt's own texts in Russian: the translation of Qt's widgets (message-box
// buttons, file dialogs) loaded from Qt's translations folder, and Russian
// as the default locale, which gives the calendar its month and day names.
// Nothing the program sends, writes or exports goes through the locale:
// those texts keep their fixed formats ("1.5", "dd.mm.yyyy") whatever it is.
#pragma once

class QCoreApplication;

// Installs the translation when its file is there (a missing file leaves
// Qt's English texts and the program goes on); gives whether it was loaded.
bool InstallQtLanguage(QCoreApplication& app);
