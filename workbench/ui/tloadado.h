// TLoadAdo ("Импорт данных из OLE DB источников"): copies the result of a
// query against an SQL database (any the Qt SQL drivers reach) into the
// open table, one new document per record. "Построить" describes the
// connection (SqlConnectionDialog); "Просмотр" opens it and shows at most
// 499 records; the user picks a field for each column in row 0 of the
// preview; "Выполнить  " loads.
//
// The load: a worker thread (`SqlLoadWorker`) reads the query on its own
// clone of the connection and builds each record's document, converting
// every value by its field's type; this window's thread takes the
// documents in chunks and sends them through the import kit (`ImportRun`,
// 1000 to a request, every answer examined), processing window events
// between chunks, so the window stays responsive. A record whose value
// does not convert is logged with its record and column and not sent.
// No commit is sent at the end. Closing the window during a load stops
// the worker, waits for it and closes when the load has ended.
//
// The preview's connection stays open until the window goes or the
// connection changes; the password is asked each time and never stored.
#pragma once

#include <QDialog>
#include <memory>

#include "model/import_kit.h"
#include "model/sql_source.h"

class FieldPicker;
class ImportFrame;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class SqlLoadWorker;
class tBazaLight;

class TLoadAdo : public QDialog {
  Q_OBJECT
 public:
  // At most this many records are previewed.
  static constexpr int kPreviewRecords = 499;
  static constexpr int kBatchRecords = 1000;

  // Opens a model of its own for the table `editModel` shows (on its
  // server), taking the editing model's default values.
  explicit TLoadAdo(const tBazaLight& editModel, QWidget* parent = nullptr);
  ~TLoadAdo() override;

  // "Построить": the connection dialog; its result becomes the connection.
  void buildConnection();
  // The connection to use (what the dialog gives); the open one is closed.
  void setConnection(const sqlsource::Connection& connection);
  const sqlsource::Connection& connection() const { return connection_; }
  // "Просмотр": opens the connection when needed and shows the first records.
  void preview();
  // "Выполнить  ": loads every record of the query.
  void load();
  // Gives column `column` the node `node` (a field node, or nullptr to
  // clear), as the picker does.
  void setColumnField(int column, const tVorldata* node);
  // Templates: the connection without its password, the query and the
  // column map; false (after the message) when the file is refused.
  bool saveTemplate(const QString& path);
  bool openTemplate(const QString& path);

  QLineEdit* pathEdit() const { return ePath; }
  QPlainTextEdit* queryEdit() const { return sql; }
  QCheckBox* logBox() const { return chLog; }
  QPushButton* buildButton() const { return bBuild; }
  QPushButton* previewButton() const { return bPreview; }
  QTableWidget* previewGrid() const { return preView; }
  FieldPicker* picker() const { return cField; }
  ImportFrame* frame() const { return frame_; }
  const ColumnMap& columnMap() const { return map_; }
  const QString& lastSummary() const { return summary_; }
  QString logPath() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  // Opens the connection unless it is open; false after the message (also
  // when the query is empty).
  bool ensureOpen();
  void openCellPicker(int row, int column);
  // A close asked for while a load runs: the load is stopped, and the
  // window closes once it has ended. True when the close must wait.
  bool deferClose();

  std::unique_ptr<tBazaLight> model_;
  ColumnMap map_;
  sqlsource::Connection connection_;
  const QString connectionName_;
  bool open_ = false;
  // The password was asked since the connection was last described.
  bool passwordAsked_ = false;
  std::unique_ptr<SqlLoadWorker> worker_;
  bool closeAfterLoad_ = false;
  QString summary_;

  QLineEdit* ePath = nullptr;
  QPushButton* bBuild = nullptr;
  QPlainTextEdit* sql = nullptr;
  QCheckBox* chLog = nullptr;
  QPushButton* bPreview = nullptr;
  QPushButton* bSaveTemplate = nullptr;
  QPushButton* bOpenTemplate = nullptr;
  QTableWidget* preView = nullptr;
  FieldPicker* cField = nullptr;
  ImportFrame* frame_ = nullptr;
};
