// TtextView: the window for long text values.
#include "ui/ttextview.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include "wb_texts.h"

using wbtexts::t;

// Find searches from the text's start, and Find next searches on from the cursor. OK accepts, and
// callers read text() afterwards.
TtextView::TtextView(const QString& text, QWidget* parent) : QDialog(parent) {
  setWindowTitle(t(wbtexts::kTextViewCaption));
  auto* layout = new QVBoxLayout(this);
  auto* findRow = new QHBoxLayout;
  eFind = new QLineEdit(this);
  auto* find = new QPushButton(t(wbtexts::kFind), this);
  auto* next = new QPushButton(t(wbtexts::kFindNext), this);
  findRow->addWidget(eFind, 1);
  findRow->addWidget(find);
  findRow->addWidget(next);
  layout->addLayout(findRow);
  memo = new QPlainTextEdit(this);
  memo->setPlainText(text);
  layout->addWidget(memo, 1);
  auto* buttons = new QHBoxLayout;
  auto* accept = new QPushButton(t(wbtexts::kTextAccept), this);
  auto* cancel = new QPushButton(t(wbtexts::kTextCancel), this);
  buttons->addStretch(1);
  buttons->addWidget(accept);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(find, &QPushButton::clicked, this, [this] {
    // The cursor moves to the start first, so Find selects the first occurrence rather than the
    // next one after the cursor.
    memo->moveCursor(QTextCursor::Start);
    findNext();
  });
  connect(next, &QPushButton::clicked, this, [this] { findNext(); });
  connect(accept, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(640, 480);
}

// The memo keeps line breaks as "\n"; values carry CR LF.
QString TtextView::text() const {
  // "a\nb" comes back as "a\r\nb".
  return memo->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

// An empty search box returns false without searching. QPlainTextEdit::find searches forward from
// the cursor, selects the match, and does not wrap around.
bool TtextView::findNext() { return !eFind->text().isEmpty() && memo->find(eFind->text()); }
