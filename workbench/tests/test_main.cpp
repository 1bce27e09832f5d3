// Runs every workbench test class with an offscreen application.
#include <QApplication>
#include <QTest>
#include <cstdlib>

#include "core/crc32.h"
#include "test_registry.h"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  crc32::init();
  QApplication app(argc, argv);
  int failures = 0;
  for (const auto& make : testRegistry()) {
    std::unique_ptr<QObject> test = make();
    failures += QTest::qExec(test.get(), argc, argv);
  }
  return failures == 0 ? 0 : 1;
}
