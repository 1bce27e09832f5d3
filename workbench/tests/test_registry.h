// The workbench test classes register themselves here; test_main runs them.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

using TestFactory = std::function<std::unique_ptr<QObject>()>;

inline std::vector<TestFactory>& testRegistry() {
  static std::vector<TestFactory> registry;
  return registry;
}

template <typename T>
struct RegisterTest {
  RegisterTest() {
    testRegistry().push_back([] { return std::make_unique<T>(); });
  }
};
