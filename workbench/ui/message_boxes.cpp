// The modal message boxes that present the workbench's messages and questions.
#include "ui/message_boxes.h"

#include <QApplication>
#include <QMessageBox>

#include "model/user_messages.h"
#include "wb_texts.h"

// Two presenters are registered. Notices always carry the program's title. Questions use the given
// title, or the program's title when it is empty, and give true only for Yes.
void InstallMessageBoxes() {
  messages::setPresenter(
      [](const QString& text) {
        QMessageBox::information(QApplication::activeWindow(), wbtexts::t(wbtexts::kAppTitle), text);
      },
      [](const QString& text, const QString& title) {
        return QMessageBox::question(QApplication::activeWindow(),
                                     title.isEmpty() ? wbtexts::t(wbtexts::kAppTitle) : title, text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
      });
}
