// TfExportHelp: the help window of the clipboard imports.
#include "ui/tfexporthelp.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "wb_texts.h"

using wbtexts::t;

// Builds a read-only pane with the vertical or the horizontal import's steps and a Close button.
// Because of WA_DeleteOnClose, Qt deletes the dialog once it is closed, so a caller can create it
// with new, show it and keep no pointer.
TfExportHelp::TfExportHelp(Topic topic, QWidget* parent) : QDialog(parent) {
  setWindowTitle(t(wbtexts::kExportHelpCaption));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  text_->setPlainText(t(topic == Topic::vertical ? wbtexts::kExcelHelp : wbtexts::kGorHelp));
  layout->addWidget(text_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  layout->addWidget(buttons);
  resize(520, 320);
}
