// The status panes the request client writes into (the main window or a test recorder).
#include "model/status_panes.h"

#include <QTime>

namespace status {
namespace {
StatusPanes* current = nullptr;
}

void setPanes(StatusPanes* p) { current = p; }
StatusPanes* panes() { return current; }
QString timeText(const QTime& time) { return time.toString(QStringLiteral("hh:mm:ss")); }

}  // namespace status
