// TConverter ("Загрузка данных из файлов с разделителями"): loads a text
// file of records into the open table, one new document per record. The
// user names the file and the two delimiters, previews the first 8000
// bytes split into columns, picks a field for each column in row 0 of the
// preview, and loads. The documents are built on the window's own model
// of the table (the main window's editing model is never touched) and sent
// by the import kit (`ImportRun`), 1000 to a request; the load ends with a
// commit and a summary of the documents stored and refused.
#pragma once

#include <QDialog>
#include <memory>

#include "model/delimited_file.h"
#include "model/import_kit.h"

class FieldPicker;
class ImportFrame;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class tBazaLight;

class TConverter : public QDialog {
  Q_OBJECT
 public:
  // Bytes shown by the preview; bytes read at a time by the load.
  static constexpr int kPreviewBytes = 8000;
  static constexpr qint64 kChunkBytes = 4194304;
  // Records to a request.
  static constexpr int kBatchRecords = 1000;

  // Opens a model of its own for `table` (the table `editModel` shows, on
  // its server), taking the editing model's default values.
  explicit TConverter(const tBazaLight& editModel, QWidget* parent = nullptr);
  ~TConverter() override;

  // "Просмотр": reads the first bytes and splits them into the grid.
  void preview();
  // "Выполнить  ": loads the whole file.
  void load();
  // Gives column `column` the node `node` (a field node, or nullptr to
  // clear), as the picker does.
  void setColumnField(int column, const tVorldata* node);

  // The widgets and state a test drives and reads.
  QLineEdit* fileEdit() const { return eFile; }
  QLineEdit* fieldDelimiterEdit() const { return eFieldDelimiter; }
  QLineEdit* recordDelimiterEdit() const { return eRecordDelimiter; }
  QCheckBox* fieldCodeBox() const { return chFieldCode; }
  QCheckBox* recordCodeBox() const { return chRecordCode; }
  QComboBox* encodingChoice() const { return cEncoding; }
  QCheckBox* logBox() const { return chLog; }
  QPushButton* previewButton() const { return bPreview; }
  QTableWidget* previewGrid() const { return preView; }
  QPlainTextEdit* textPane() const { return mText; }
  FieldPicker* picker() const { return cField; }
  ImportFrame* frame() const { return frame_; }
  const ColumnMap& columnMap() const { return map_; }
  tBazaLight* model() const { return model_.get(); }
  // The summary of the last load.
  const QString& lastSummary() const { return summary_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  bool readDelimiters(unsigned char& field, unsigned char& record) const;
  delimited::Encoding encoding() const;
  void openCellPicker(int row, int column);

  std::unique_ptr<tBazaLight> model_;
  ColumnMap map_;
  QString summary_;

  QLineEdit* eFile = nullptr;
  QPushButton* bOpen = nullptr;
  QLineEdit* eFieldDelimiter = nullptr;
  QLineEdit* eRecordDelimiter = nullptr;
  QCheckBox* chFieldCode = nullptr;
  QCheckBox* chRecordCode = nullptr;
  QComboBox* cEncoding = nullptr;
  QCheckBox* chLog = nullptr;
  QPushButton* bPreview = nullptr;
  QTableWidget* preView = nullptr;
  QPlainTextEdit* mText = nullptr;
  FieldPicker* cField = nullptr;
  ImportFrame* frame_ = nullptr;
};
