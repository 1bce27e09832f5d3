// TProgress: the progress window of long list fetches.
#include "ui/fetch_progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "wb_texts.h"

using wbtexts::t;

// Cancel only raises the flag that cancelled() reports; the window itself stays open until the
// fetch ends it.
TProgress::TProgress(QWidget* parent) : QDialog(parent) {
  setWindowTitle(t(wbtexts::kProgressCaption));
  auto* layout = new QVBoxLayout(this);
  lStep = new QLabel(t(wbtexts::kProgressBuilding), this);
  bar = new QProgressBar(this);
  // The bar runs from 0 to 100, so setPercent takes a percentage.
  bar->setRange(0, 100);
  auto* stop = new QPushButton(t(wbtexts::kProgressCancel), this);
  layout->addWidget(lStep);
  layout->addWidget(bar);
  layout->addWidget(stop);
  connect(stop, &QPushButton::clicked, this, [this] { cancelled_ = true; });
  resize(420, 120);
}

void TProgress::setStep(const QString& text) {
  lStep->setText(text);
  // Processing pending events here lets a Cancel click or a close reach this window while the
  // fetch runs on the same thread.
  QApplication::processEvents();
}

void TProgress::setPercent(int percent) {
  bar->setValue(percent);
  QApplication::processEvents();
}

void TProgress::closeEvent(QCloseEvent* event) {
  // Closing counts as cancelling, and the close is still accepted, so the fetch sees the flag at
  // its next step.
  cancelled_ = true;
  event->accept();
}
