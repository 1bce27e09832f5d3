// TfHelp: the about window ("VORL Creator 5.0" and what the program does).
#pragma once

#include <QDialog>

class TfHelp : public QDialog {
  Q_OBJECT
 public:
  explicit TfHelp(QWidget* parent = nullptr);
};
