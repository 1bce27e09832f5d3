// TIndexs ("Список значений"): the keys of one index, given by its
// qualified name (table.[group.]field.index). The list loads 100 keys at a
// time as the user scrolls or presses Down or Page Down near its end; the
// search edit jumps to the first key not below what is typed; the version
// filter (administrators only) adds the replaced documents' keys; "В файл"
// writes every key to a text file; "Выбрать" or a double click closes the
// window with the chosen key. Each list entry keeps the key's exact text
// (a double key is shown rounded to 2 decimals).
#pragma once

#include <QDialog>
#include <memory>

#include "model/index_values.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QToolButton;
class tServer;

class TIndexs : public QDialog {
  Q_OBJECT
 public:
  // The data role of a list entry that holds the key's exact bytes.
  static constexpr int kKeyRole = Qt::UserRole + 1;

  TIndexs(tServer& server, const QString& indexName, QWidget* parent = nullptr);
  ~TIndexs() override;

  // Reads the count and the first page; false (the user has been told)
  // when the count cannot be read: the window is not to be shown.
  bool load();

  // After "Выбрать": the chosen key's value (`KeyValue`) and exact text.
  const QString& chosenValue() const { return chosenValue_; }
  const std::string& chosenKey() const { return chosenKey_; }

  const IndexValues& values() const { return *values_; }
  // The widgets a test drives.
  QListWidget* list() const { return lbIndex; }
  QLineEdit* keyEdit() const { return eKey; }
  QComboBox* versionFilter() const { return cSel; }
  QToolButton* nextButton() const { return Next; }
  QPushButton* findButton() const { return bFind; }
  QPushButton* fileButton() const { return bFile; }
  QPushButton* chooseButton() const { return bChoose; }
  QPushButton* closeButton() const { return bClose; }

  // Writes every key to `file`, one a line; false when it was not written.
  bool exportTo(const QString& file);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The count again and the list from the start (or from the search text).
  bool reload();
  void search();
  void loadNextPage();
  // Shows the keys of `values_` from entry `from` on, the end, and reports
  // a failed answer.
  void showPage(const IndexAnswer& answer, int from);
  void choose();
  void onToFile();

  tServer& server_;
  QString indexName_;
  std::unique_ptr<IndexValues> values_;
  bool loading_ = false;
  QString chosenValue_;
  std::string chosenKey_;

  QComboBox* cSel = nullptr;
  QListWidget* lbIndex = nullptr;
  QToolButton* Next = nullptr;
  QLineEdit* eKey = nullptr;
  QPushButton* bFind = nullptr;
  QPushButton* bFile = nullptr;
  QPushButton* bChoose = nullptr;
  QPushButton* bClose = nullptr;
  QProgressBar* progress = nullptr;
};
