// THistory ("Сведения о документе..."): where a document came from. It walks
// the meta texts from the document back through every version it replaced
// (`ReadHistory`) and shows one step at a time: who created the version,
// when, and in its own read-only editing grid the version it replaced. A
// replaced version the user may not read shows the server's text in place
// of the grid.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

#include "model/document_history.h"

class QLabel;
class QLineEdit;
class QPushButton;
class tBaza;
class tServer;

class THistory : public QDialog {
  Q_OBJECT
 public:
  // Opens its own model of `table` on `server` (a connection of its own)
  // and reads the history of document `number`.
  THistory(const tServer& server, const QString& table, uint32_t number, QWidget* parent = nullptr);
  ~THistory() override;

  // The chain was read (at least the document's own step).
  bool ready() const { return !chain_.steps.empty(); }
  const HistoryChain& chain() const { return chain_; }
  // The step shown, -1 before the first.
  int current() const { return current_; }
  // Shows step `index`; ignored outside the chain.
  void showStep(int index);

  // The widgets a test reads and presses.
  tBaza* model() const { return model_.get(); }
  QLineEdit* dateEdit() const { return eData; }
  QLineEdit* authorEdit() const { return eAvtor; }
  QLabel* refusalLabel() const { return lRefusal; }
  QPushButton* firstButton() const { return bFirst; }
  QPushButton* prevButton() const { return bPrev; }
  QPushButton* nextButton() const { return bNext; }
  QPushButton* lastButton() const { return bLast; }

 protected:
  // The grid's value columns take the width the window has once shown.
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<tBaza> model_;
  HistoryChain chain_;
  int current_ = -1;

  QLineEdit* eData = nullptr;
  QLineEdit* eAvtor = nullptr;
  QLabel* lStep = nullptr;
  QWidget* editBox = nullptr;
  QLabel* lRefusal = nullptr;
  QPushButton* bFirst = nullptr;
  QPushButton* bPrev = nullptr;
  QPushButton* bNext = nullptr;
  QPushButton* bLast = nullptr;
};
