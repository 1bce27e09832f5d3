// TfExportHelp (" Справочная информация..."): the read-only help text of a
// clipboard import, listing the steps of a load.
#pragma once

#include <QDialog>

class QPlainTextEdit;

class TfExportHelp : public QDialog {
  Q_OBJECT
 public:
  // The text shown: the vertical table's steps, or the horizontal table's.
  enum class Topic { vertical, horizontal };

  TfExportHelp(Topic topic, QWidget* parent = nullptr);
  QPlainTextEdit* textPane() const { return text_; }

 private:
  QPlainTextEdit* text_;
};
