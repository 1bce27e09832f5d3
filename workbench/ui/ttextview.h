// TtextView: the text window ("Просмотр и редактирование текстовых
// данных"): a text editor with a search box; OK keeps the edited text.
#pragma once

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;

class TtextView : public QDialog {
  Q_OBJECT
 public:
  TtextView(const QString& text, QWidget* parent = nullptr);
  QString text() const;
  // Selects the next occurrence of the search box's text; false when none.
  bool findNext();

  QPlainTextEdit* memo;
  QLineEdit* eFind;
};
