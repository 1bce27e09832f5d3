// TfHelp: the about window.
#include "ui/tfhelp.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "wb_texts.h"

// Builds the about dialog: the window title reappears as an HTML heading above a word-wrapped body
// text, both looked up through wbtexts::t. Its one button has the accept role, so pressing it
// closes the dialog through accept().
TfHelp::TfHelp(QWidget* parent) : QDialog(parent) {
  using wbtexts::t;
  setWindowTitle(t(wbtexts::kAboutTitle));
  auto* title = new QLabel(QStringLiteral("<h2>") + t(wbtexts::kAboutTitle) + QStringLiteral("</h2>"), this);
  auto* text = new QLabel(t(wbtexts::kAboutText), this);
  text->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(t(wbtexts::kClose), QDialogButtonBox::AcceptRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addWidget(text);
  layout->addWidget(buttons);
  resize(420, 220);
}
