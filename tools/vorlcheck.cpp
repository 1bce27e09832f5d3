// vorlcheck: checks a stopped server's data directory offline.
//
//   vorlcheck FOLDER      the server's folder (holding DATA/) or DATA/ itself
//
// Prints one summary line per table and every problem found; exits 0 when
// everything agrees, 1 when something does not, 2 when it cannot check.
#include <cstdio>
#include <filesystem>
#include <string>

#include "checker/consistency_check.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::fputs("usage: vorlcheck FOLDER\n"
               "Checks the tables of a stopped server: FOLDER is the server's folder\n"
               "(holding DATA/) or its DATA/ folder. Exit status 0: consistent,\n"
               "1: problems found, 2: cannot check.\n",
               argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  std::string folder = argv[1];
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (std::filesystem::is_directory(folder + "DATA")) folder += "DATA/";
  if (!std::filesystem::is_directory(folder)) {
    std::fprintf(stderr, "vorlcheck: %s is not a folder\n", argv[1]);
    return 2;
  }
  const ConsistencyReport report = checkDataDirectory(folder);
  for (const std::string& line : report.summary) std::printf("%s\n", line.c_str());
  for (const std::string& line : report.problems) std::printf("PROBLEM: %s\n", line.c_str());
  std::printf(report.ok() ? "consistent\n" : "NOT consistent\n");
  return report.ok() ? 0 : 1;
}
