// The list settings dialog ("Настройка списка"): per list column a check
// for shown, the header, the width (0 to 300) and a check for summed. OK
// applies the widths and marks, writes the table's list settings file and
// adds up the marked columns.
#pragma once

#include <QDialog>

class QTableWidget;

class TListSettings : public QDialog {
  Q_OBJECT
 public:
  TListSettings(QTableWidget* list, const QString& file, QWidget* parent = nullptr);
  // OK: widths, marks, file and sums.
  void apply();

  QTableWidget* rows;

 private:
  QTableWidget* list_;
  QString file_;
};
