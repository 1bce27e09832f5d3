// The server is built in layers, base < lang < storage < core: a file of a
// layer (its unit tests included) may include headers of its own layer and
// of the layers below, never of one above. The client library and the
// workbench sit beside the server and may use base only. Linking catches a
// call against the order; this scan of the include lines also catches a
// header used for its inline code or types alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::map<std::string, int> kLayerRank = {
    {"base", 0}, {"lang", 1}, {"storage", 2}, {"core", 3}};

// The first path component of every quoted or angled include of `file`
// that names a server layer, with its line number.
struct LayerInclude {
  int line;
  std::string layer;
  std::string text;
};

std::vector<LayerInclude> layerIncludes(const fs::path& file) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*[<"]([A-Za-z0-9_]+)/)");
  std::vector<LayerInclude> found;
  std::ifstream in(file);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    std::smatch match;
    if (std::regex_search(text, match, kInclude) && kLayerRank.count(match[1].str())) {
      found.push_back({line, match[1].str(), text});
    }
  }
  return found;
}

bool isSource(const fs::path& file) {
  return file.extension() == ".h" || file.extension() == ".cpp";
}

// Checks every source under `folder` against the highest layer it may use;
// returns the files scanned.
int checkFolder(const fs::path& folder, int highestAllowed, std::string& violations) {
  int scanned = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || !isSource(entry.path())) continue;
    ++scanned;
    for (const LayerInclude& include : layerIncludes(entry.path())) {
      if (kLayerRank.at(include.layer) > highestAllowed) {
        violations += entry.path().string() + ":" + std::to_string(include.line) + ": " +
                      include.text + "\n";
      }
    }
  }
  return scanned;
}

TEST(LayerOrder, NoIncludeReachesAnUpperLayer) {
  const fs::path root = VORL_SOURCE_ROOT;
  std::string violations;
  for (const auto& [layer, rank] : kLayerRank) {
    const fs::path folder = root / "server" / layer;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_GT(checkFolder(folder, rank, violations), 0) << "no sources scanned in " << folder;
  }
  EXPECT_EQ(violations, "") << "includes against the layer order base < lang < storage < core";
}

TEST(LayerOrder, ClientLibraryAndWorkbenchUseBaseOnly) {
  const fs::path root = VORL_SOURCE_ROOT;
  std::string violations;
  for (const char* folder : {"tools/client", "workbench"}) {
    if (!fs::is_directory(root / folder)) continue;
    checkFolder(root / folder, kLayerRank.at("base"), violations);
  }
  EXPECT_EQ(violations, "") << "the client side may include only base/ of the server";
}

}  // namespace
