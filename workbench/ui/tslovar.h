// Tslovar ("Поиск"): the dictionary search window. One grid row per field
// of the table (top-level fields, then each group's), with a cell for the
// value to look for; below it the keys of the selected row's search index,
// 50 at a time, from the cell's text on. F9 opens the found documents in a
// `TView`; F3 clears the cells; Esc minimises (to the notification area
// when there is one). "Режим поиска" and "Обычный режим" hand the work back
// to the main window.
//
// Invariants: row i of the grid is `rows_[i]`, whose field lives in the
// model (never resized after loading); each row with a search index owns its
// paged key list (`IndexValues`), made with the key count when the window
// opens; the key list shows the keys of `shownRow_`.
#pragma once

#include <QMainWindow>
#include <memory>
#include <vector>

#include "model/index_values.h"
#include "model/vorl_model.h"

class QAction;
class QListWidget;
class QMenu;
class QSystemTrayIcon;
class QTableWidget;
class ServerList;
class TView;

class Tslovar : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr uint32_t kKeysPage = 50;
  // The data role of a key list entry that holds the key's exact bytes.
  static constexpr int kKeyRole = Qt::UserRole + 1;

  // Opens `table` on the current server of `servers` (the requests for keys
  // go over that server's connection, the model has its own).
  Tslovar(ServerList& servers, const QString& table, QWidget* parent = nullptr);
  ~Tslovar() override;

  // F9: the found documents in a new `TView`, shown; nullptr when nothing
  // was found.
  TView* search();
  // F3: every value cell emptied.
  void clearValues();
  // "Очистить": the current row's cell emptied and its keys from the start.
  void clearCurrent();
  // "Сменить индекс...": the field's next index searches.
  void changeIndex();
  // Esc: to the notification area, or minimised without one.
  void minimise();

  const tBazaLight& model() const { return *model_; }
  QTableWidget* grid() const { return table; }
  QListWidget* keyList() const { return lbKeys; }
  QAction* changeIndexAction() const { return aChangeIndex; }
  QAction* normalModeAction() const { return aNormalMode; }
  QAction* searchModeAction() const { return aSearchMode; }
  QMenu* popupMenu() const { return popup; }
  // The key count of grid row `row` (0 without a search index).
  uint64_t keyCount(int row) const;
  // The qualified name of the row's search index ("" without one).
  QString indexName(int row) const;

 signals:
  // "Обычный режим" and "Режим поиска": the main window takes over.
  void normalModeChosen();
  void searchModeChosen();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Row {
    Field* field = nullptr;
    std::unique_ptr<IndexValues> keys;  // null without a search index
  };

  void buildWidgets();
  void loadRows();
  // Reads the key count of the row's search index into a fresh key list;
  // false (the user has been told) when the count was refused.
  bool readCount(Row& row);
  // The keys of `row` from its cell's text (or on from the list's end).
  void showKeys(int row);
  // The next page of the shown row's keys.
  void nextPage();
  // Shows the list of the shown row and reports a failed answer.
  void showAnswer(const IndexAnswer& answer);
  void copyKey(int item, bool list);
  void fitColumns();
  // Puts the text of an open value cell editor into its cell.
  void commitEditor();

  ServerList& servers_;
  std::unique_ptr<tBazaLight> model_;
  std::vector<Row> rows_;
  int shownRow_ = -1;
  QString shownText_;  // the text the list starts from
  bool loading_ = false;

  QTableWidget* table = nullptr;
  QListWidget* lbKeys = nullptr;
  QMenu* popup = nullptr;
  QAction* aClear = nullptr;
  QAction* aChangeIndex = nullptr;
  QAction* aNormalMode = nullptr;
  QAction* aSearchMode = nullptr;
  QAction* aStatusBar = nullptr;
  QSystemTrayIcon* tray = nullptr;
};
