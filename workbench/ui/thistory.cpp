// THistory: the document history window, its walk through the chain of versions.
#include "ui/thistory.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "model/answer_status.h"
#include "model/document_edit.h"
#include "model/document_search.h"
#include "model/exec_request.h"
#include "model/table_list.h"
#include "ui/edit_grid.h"
#include "ui/tbaza.h"
#include "wb_texts.h"

using wbtexts::t;

THistory::THistory(const tServer& server, const QString& table, uint32_t number, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(t(wbtexts::kDocInfoWindow));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  eData = new QLineEdit(this);
  eData->setReadOnly(true);
  eAvtor = new QLineEdit(this);
  eAvtor->setReadOnly(true);
  form->addRow(t(wbtexts::kHistoryCreated), eData);
  form->addRow(t(wbtexts::kHistoryAuthor), eAvtor);
  layout->addLayout(form);
  layout->addWidget(new QLabel(t(wbtexts::kHistoryBasedOn), this));
  editBox = new QWidget(this);
  layout->addWidget(editBox, 1);
  lRefusal = new QLabel(this);
  lRefusal->setWordWrap(true);
  lRefusal->setAlignment(Qt::AlignCenter);
  lRefusal->setFrameShape(QFrame::StyledPanel);
  lRefusal->setVisible(false);
  layout->addWidget(lRefusal, 1);
  auto* buttons = new QHBoxLayout;
  bFirst = new QPushButton(QStringLiteral("|<"), this);
  bPrev = new QPushButton(QStringLiteral("<"), this);
  bNext = new QPushButton(QStringLiteral(">"), this);
  bLast = new QPushButton(QStringLiteral(">|"), this);
  lStep = new QLabel(this);
  for (QPushButton* button : {bFirst, bPrev, bNext, bLast}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  buttons->addWidget(lStep);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  connect(bFirst, &QPushButton::clicked, this, [this] { showStep(0); });
  connect(bPrev, &QPushButton::clicked, this, [this] { showStep(current_ - 1); });
  connect(bNext, &QPushButton::clicked, this, [this] { showStep(current_ + 1); });
  connect(bLast, &QPushButton::clicked, this, [this] { showStep(int(chain_.steps.size()) - 1); });
  resize(760, 560);

  // The grid shows versions, it does not edit them: no cell editor opens,
  // the delegate only draws the captions.
  model_ = std::make_unique<tBaza>(server, editBox, QStringLiteral("edit"));
  model_->setGroupPanelVisible(false);
  model_->grid->setItemDelegate(new EditDelegate(*model_, model_->grid));
  model_->grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  if (!model_->LoadStructure(table)) return;
  for (GroupSlot& slot : model_->groups) slot.instances.resize(1);
  chain_ = ReadHistory(*model_, number);
  // A refusal is shown with aliases; a lost server has been reported.
  if (answer::failed(chain_.failure)) ShowServerMessage(model_.get(), chain_.failure);
  showStep(0);
}

THistory::~THistory() = default;

void THistory::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (current_ >= 0) ShowDocument(*model_);
}

void THistory::showStep(int index) {
  if (index < 0 || index >= int(chain_.steps.size())) return;
  current_ = index;
  const HistoryStep& step = chain_.steps[size_t(index)];
  eData->setText(step.created);
  eAvtor->setText(step.creator);
  lStep->setText(t(wbtexts::kHistoryStep) + QString::number(index + 1) + t(wbtexts::kOf) +
                 QString::number(chain_.steps.size()));
  tBaza& model = *model_;
  QString refusal;
  bool refused = false;
  if (step.replacedNumber < 0) {
    ClearDocument(model);
  } else if (!ReadDocument(model, uint32_t(step.replacedNumber), false, &refusal)) {
    ClearDocument(model);
    // A version the user may not read (a replaced one, below level 3):
    // the server's own text stands in its place. A lost server has been
    // reported and leaves the grid empty.
    refused = !FailureReported(refusal);
  }
  ShowDocument(model);
  lRefusal->setText(refused ? ServerMessageText(&model, refusal).trimmed() : QString());
  lRefusal->setVisible(refused);
  editBox->setVisible(!refused);
}
