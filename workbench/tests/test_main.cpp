// Runs every workbench test class with an offscreen application.
#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <cstring>

#include "base/crc32.h"
#include "test_registry.h"

// Each registered test class is built and run in turn. A first argument that names a class
// restricts the run to that class.
int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  crc32::init();
  QApplication app(argc, argv);
  // "workbench_tests ClassName [QTest arguments]" runs one class.
  const char* only = argc > 1 && argv[1][0] != '-' && std::strchr(argv[1], ':') == nullptr ? argv[1] : nullptr;
  if (only != nullptr) {
    // The program name moves into the class name's slot and argv starts there, so QTest gets its
    // usual argv without the class name.
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  int failures = 0;
  for (const auto& make : testRegistry()) {
    std::unique_ptr<QObject> test = make();
    // Classes that do not match are still constructed, then skipped.
    if (only != nullptr && std::strcmp(test->metaObject()->className(), only) != 0) continue;
    failures += QTest::qExec(test.get(), argc, argv);
  }
  // qExec returns a failure count, and any nonzero total gives exit status 1.
  return failures == 0 ? 0 : 1;
}
