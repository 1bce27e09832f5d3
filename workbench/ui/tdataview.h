// TdataView: the data window ("Двоичные данные") for binary values and
// files. It writes the value into the folder "temp" of the program and opens
// it with the desktop's program for its kind; it loads a file's bytes,
// saves the bytes to a chosen file, and closes with the new bytes
// ("Сохранить ") or without a change ("Не изменять данные ").
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;

class TdataView : public QDialog {
  Q_OBJECT
 public:
  // `withName`: a "file" value (the name box is shown).
  TdataView(const std::string& bytes, const QString& fileName, bool withName, QWidget* parent = nullptr);

  // Writes the bytes into "temp" under the name's last component and opens
  // the file; shows "Отображение двоичных данных невозможно" on failure.
  bool showData();
  // Loads a file (its bytes and its name without folders).
  bool loadFile(const QString& path);
  bool saveToFile(const QString& path) const;
  // "Сохранить ": refuses an empty name.
  void acceptData();

  std::string bytes;
  QString fileName;
  QLineEdit* eName;
  QLabel* lSize;
};

// The file name a stored value may use: its last component, never a path
// ("VorlData.bin" when nothing remains).
QString SafeFileName(const QString& name);
// The folder "temp" in the program folder (created when missing).
QString TempFolder();
