// vorlload: runs a sustained mixed read/write load against a server and
// reports its throughput, its errors and the server's memory.
//
//   vorlload [--host H] [--port N] [--clients C] [--seconds S] [--pid P]
//
// The user and password come from VORL_USER and VORL_PASSWORD (the user
// needs level 3: the load creates its table "loadtest" when missing). Exit
// status 0 when no request failed, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/client.h"
#include "load/mixed_load.h"

int main(int argc, char** argv) {
  vorl::LoadOptions options;
  if (const char* user = std::getenv("VORL_USER")) options.user = user;
  if (const char* password = std::getenv("VORL_PASSWORD")) options.password = password;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (flag == "--help" || value == nullptr) {
      std::fputs("usage: vorlload [--host H] [--port N] [--clients C] [--seconds S] [--pid P]\n"
                 "user and password from VORL_USER and VORL_PASSWORD\n",
                 flag == "--help" ? stdout : stderr);
      return flag == "--help" ? 0 : 2;
    }
    ++i;
    if (flag == "--host") options.host = value;
    else if (flag == "--port") options.port = std::atoi(value);
    else if (flag == "--clients") options.clients = std::atoi(value);
    else if (flag == "--seconds") options.duration = std::chrono::seconds(std::atoi(value));
    else if (flag == "--pid") options.serverPid = std::atoi(value);
    else {
      std::fprintf(stderr, "vorlload: unknown option %s\n", flag.c_str());
      return 2;
    }
  }
  try {
    const vorl::LoadReport report = vorl::runMixedLoad(options);
    std::fputs(report.text().c_str(), stdout);
    return report.errors == 0 ? 0 : 1;
  } catch (const vorl::ClientError& e) {
    std::fprintf(stderr, "vorlload: %s\n", e.what());
    return 2;
  }
}
