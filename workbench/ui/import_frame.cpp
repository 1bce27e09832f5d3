// ImportFrame: run and stop buttons, status panes, clock and busy state of an import window.
#include "ui/import_frame.h"

#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTime>
#include <QTimer>

#include "model/status_panes.h"
#include "model/user_messages.h"
#include "wb_texts.h"

using wbtexts::t;

namespace {

// A sunken status pane; a width of 0 leaves the width unfixed so the pane can stretch.
QLabel* pane(QWidget* parent, int width) {
  auto* label = new QLabel(parent);
  label->setFrameShape(QFrame::StyledPanel);
  label->setFrameShadow(QFrame::Sunken);
  if (width > 0) label->setFixedWidth(width);
  return label;
}

}  // namespace

// Parented to the window, so the frame and its timer are destroyed with it.
ImportFrame::ImportFrame(QDialog* window) : QObject(window), window_(window) {
  run_ = new QPushButton(t(wbtexts::kRun), window);
  stop_ = new QPushButton(t(wbtexts::kStop), window);
  // Without auto-default, Enter in a field of the dialog does not press Run or Stop.
  run_->setAutoDefault(false);
  stop_->setAutoDefault(false);
  // Only one of the two buttons shows at a time; Stop is shown only by begin().
  stop_->setVisible(false);
  // Stop only raises the flag that stopRequested() reports; the load has to poll it and finish by
  // calling end().
  connect(stop_, &QPushButton::clicked, this, [this] { stopRequested_ = true; });
  bar_ = new QWidget(window);
  auto* layout = new QHBoxLayout(bar_);
  layout->setContentsMargins(0, 0, 0, 0);
  message_ = pane(bar_, 0);
  begin_ = pane(bar_, 70);
  end_ = pane(bar_, 70);
  clock_ = pane(bar_, 70);
  // Stretch factor 1 gives the message pane all the width left by the three 70-pixel time panes.
  layout->addWidget(message_, 1);
  layout->addWidget(begin_);
  layout->addWidget(end_);
  layout->addWidget(clock_);
  // The timer ticks every 1000 ms to refresh the clock; the text set right after it fills the
  // clock before the first tick.
  auto* ticker = new QTimer(this);
  connect(ticker, &QTimer::timeout, this, [this] { clock_->setText(status::timeText(QTime::currentTime())); });
  ticker->start(1000);
  clock_->setText(status::timeText(QTime::currentTime()));
}

void ImportFrame::begin() {
  running_ = true;
  // A new load clears any stop request left over from the previous one.
  stopRequested_ = false;
  begin_->setText(status::timeText(QTime::currentTime()));
  end_->clear();
  for (QWidget* control : controls_) control->setEnabled(false);
  // Run is disabled as well as hidden, so it cannot be triggered while the load runs.
  run_->setEnabled(false);
  run_->setVisible(false);
  stop_->setVisible(true);
  stop_->setEnabled(true);
}

void ImportFrame::end() {
  end_->setText(status::timeText(QTime::currentTime()));
  for (QWidget* control : controls_) control->setEnabled(true);
  stop_->setVisible(false);
  run_->setVisible(true);
  run_->setEnabled(true);
  // running_ is cleared last, after the buttons and controls are restored.
  running_ = false;
}

void ImportFrame::setMessage(const QString& text) {
  message_->setText(text);
  // repaint() draws the pane at once, because during a load the event loop may not run to paint it
  // later.
  message_->repaint();
}

bool ImportFrame::mayClose() const {
  if (!running_) return true;
  // The user is told why before false is returned.
  messages::show(t(wbtexts::kLoadRunning));
  return false;
}

QHBoxLayout* ImportFrame::fileRow(QDialog* window, QLineEdit*& path, QPushButton*& open) {
  // The row has no parent; the caller adds it to its own layout.
  auto* row = new QHBoxLayout;
  path = new QLineEdit(window);
  open = new QPushButton(wbtexts::t(wbtexts::kConverterOpen), window);
  open->setAutoDefault(false);
  row->addWidget(new QLabel(wbtexts::t(wbtexts::kConverterFile), window));
  row->addWidget(path, 1);
  row->addWidget(open);
  return row;
}

QString ImportFrame::askTemplateToSave(const QString& filter) {
  return QFileDialog::getSaveFileName(window_, wbtexts::t(wbtexts::kSaveTemplate), QString(), filter);
}

QString ImportFrame::askTemplateToOpen(const QString& filter) {
  return QFileDialog::getOpenFileName(window_, wbtexts::t(wbtexts::kOpenTemplate), QString(), filter);
}
