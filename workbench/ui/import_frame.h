// ImportFrame: the parts every import window shows around its own
// controls: "Выполнить  " and "Остановить  " (one of them visible), the
// status bar (a message pane, the start time `pBegin`, the end time `pEnd`
// and a clock), and the busy state. While a load runs every registered
// control is disabled, so no window message processed during the load can
// start a second one, and the window refuses to close until it is stopped.
#pragma once

#include <QObject>
#include <QString>
#include <vector>

class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class ImportFrame : public QObject {
  Q_OBJECT
 public:
  explicit ImportFrame(QDialog* window);

  QPushButton* runButton() const { return run_; }
  QPushButton* stopButton() const { return stop_; }
  QWidget* statusBar() const { return bar_; }
  QLabel* messagePane() const { return message_; }
  QLabel* beginPane() const { return begin_; }
  QLabel* endPane() const { return end_; }

  // Controls disabled while a load runs.
  void addControl(QWidget* control) { controls_.push_back(control); }
  // A load starts: `pBegin` is now, "Остановить  " replaces "Выполнить  ",
  // the controls are disabled, the stop flag is cleared.
  void begin();
  // The load ended: `pEnd` is now, the buttons and controls are back.
  void end();
  bool running() const { return running_; }
  bool stopRequested() const { return stopRequested_; }
  // Shows `text` in the message pane and paints it at once.
  void setMessage(const QString& text);
  // Gives true when the window may close; while a load runs says so and
  // gives false.
  bool mayClose() const;

  // The row "Файл" [path] [Открыть] of the windows reading a file (made
  // before the frame, so that its controls come first in the focus order).
  static QHBoxLayout* fileRow(QDialog* window, QLineEdit*& path, QPushButton*& open);
  // The file a template is saved to or opened from, asked of the user
  // ("" when cancelled); `filter` names the template files.
  QString askTemplateToSave(const QString& filter);
  QString askTemplateToOpen(const QString& filter);

 private:
  QDialog* window_;
  QPushButton* run_;
  QPushButton* stop_;
  QWidget* bar_;
  QLabel* message_;
  QLabel* begin_;
  QLabel* end_;
  QLabel* clock_;
  std::vector<QWidget*> controls_;
  bool running_ = false;
  bool stopRequested_ = false;
};
