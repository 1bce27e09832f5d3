// TLoadVrl ("Загрузка данных из VRL файлов"): loads a VRL document file
// (the export of the earlier server generation) into the open table. The
// preview shows the first 16,000 bytes with one row per document and one
// column per entry code; the user picks a field for each column in row 0
// and loads. The file is read in 64 KiB chunks by `vrl::Reader`; documents
// are built on the window's own model of the table (the main window's
// editing model is never touched) and sent by the import kit
// (`ImportRun`), 1000 to a request; the load ends with a commit and a
// summary of the documents stored and refused.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "model/import_kit.h"

namespace vrl {
struct Document;
}

class FieldPicker;
class ImportFrame;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class tBazaLight;

class TLoadVrl : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kPreviewBytes = 16000;
  static constexpr qint64 kChunkBytes = 65536;
  static constexpr int kBatchRecords = 1000;

  // Opens a model of its own for the table `editModel` shows (on its
  // server), taking the editing model's default values.
  explicit TLoadVrl(const tBazaLight& editModel, QWidget* parent = nullptr);
  ~TLoadVrl() override;

  // "Просмотр": the first documents of the file in the grid.
  void preview();
  // "Выполнить  ": loads the whole file.
  void load();
  // Gives column `column` the node `node` (a field node, or nullptr to
  // clear), as the picker does.
  void setColumnField(int column, const tVorldata* node);

  QLineEdit* fileEdit() const { return eFile; }
  QCheckBox* winEncodingBox() const { return chWin; }
  QCheckBox* logBox() const { return chLog; }
  QPushButton* previewButton() const { return bPreview; }
  QTableWidget* previewGrid() const { return preView; }
  FieldPicker* picker() const { return cField; }
  ImportFrame* frame() const { return frame_; }
  const ColumnMap& columnMap() const { return map_; }
  const QString& lastSummary() const { return summary_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  QString decode(const std::string& bytes) const;
  void openCellPicker(int row, int column);
  // Empties the model and fills its mapped fields from `document`, group
  // values into the instance their entries name.
  void fill(const vrl::Document& document);

  std::unique_ptr<tBazaLight> model_;
  ColumnMap map_;
  QString summary_;

  QLineEdit* eFile = nullptr;
  QPushButton* bOpen = nullptr;
  QCheckBox* chWin = nullptr;
  QCheckBox* chLog = nullptr;
  QPushButton* bPreview = nullptr;
  QTableWidget* preView = nullptr;
  FieldPicker* cField = nullptr;
  ImportFrame* frame_ = nullptr;
};
