// The three status panes the request client writes while it waits for an
// answer (`infoTekst`, `infoBeg`, `infoEnd`). The main window registers its
// status bar; a test registers a recorder; with none registered the texts go
// nowhere.
#pragma once

#include <QString>
#include <QTime>

class StatusPanes {
 public:
  virtual ~StatusPanes() = default;
  virtual void setInfoTekst(const QString& text) = 0;
  virtual void setInfoBeg(const QString& text) = 0;
  virtual void setInfoEnd(const QString& text) = 0;
  // Paints the panes at once: the request blocks the window thread.
  virtual void repaintNow() = 0;
};

namespace status {
void setPanes(StatusPanes* panes);
StatusPanes* panes();
// The time format of the status panes ("hh:nn:ss").
QString timeText(const QTime& time);
}  // namespace status
