// TProgress: the progress window of long list fetches ("Подождите
// выполнения операции..."): a step text, a bar, and "Отменить действие";
// cancelling (or closing the window) stops the fetch at its next step. The
// window keeps the event loop turning while the fetch works.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

class TProgress : public QDialog {
  Q_OBJECT
 public:
  explicit TProgress(QWidget* parent = nullptr);
  void setStep(const QString& text);
  void setPercent(int percent);
  bool cancelled() const { return cancelled_; }
  void cancel() { cancelled_ = true; }

  QLabel* lStep;
  QProgressBar* bar;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool cancelled_ = false;
};
