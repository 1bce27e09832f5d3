// The server under many and misbehaving clients, and under a sustained
// mixed load: well-formed clients keep being served, and once the crowd has
// gone the server is back to its one thread and its descriptors; after the
// load the data directory passes the offline consistency check.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "load/mixed_load.h"
#include "support/raw_connection.h"
#include "support/server_process.h"

namespace {

using e2e::RawConnection;
using e2e::ServerProcess;

// Waits until the server has one thread and the same descriptors over half
// a second (a connection just accepted holds a descriptor before its
// threads exist); gives that descriptor count, or -1 when it never settles.
int settledDescriptors(ServerProcess& server) {
  const auto deadline = std::chrono::steady_clock::now() + e2e::kPatience;
  int last = -1;
  while (std::chrono::steady_clock::now() < deadline) {
    const int count = server.threadCount() == 1 ? server.openFileCount() : -1;
    if (count >= 0 && count == last) return count;
    last = count;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return -1;
}

const std::string kNoCommandStart = "ERROR\r\n";

TEST(RobustnessTest, ACrowdOfIdleSlowAndBrokenClientsLeavesNothingBehind) {
  ServerProcess server;
  server.start();
  const int baseline = settledDescriptors(server);
  ASSERT_GT(baseline, 0);

  const std::string body = vorl::requestBody("admin", server.adminPassword(), "get table names;");
  const std::string framed = vorl::frameRequest(body);
  std::vector<std::unique_ptr<RawConnection>> crowd;
  // Idle connections, connections stopped inside a header or a body, a body
  // of length 0 that never ends, garbage, and a length beyond the ceiling.
  const std::string kinds[] = {
      "",
      framed.substr(0, 30),
      framed.substr(0, framed.size() - 3),
      e2e::requestHeader("0", "00000000") + "User: admin",
      std::string("\x00\xff\r\n\r\n\r\n\r\n garbage", 17),
      e2e::requestHeader("4000000000", "00000000"),
  };
  for (int i = 0; i < 120; ++i) {
    crowd.push_back(std::make_unique<RawConnection>(server.port()));
    crowd.back()->send(kinds[i % std::size(kinds)]);
  }

  // A slow sender: its request arrives a few bytes at a time, yet it is
  // answered, and so is a well-formed client meanwhile.
  RawConnection slow(server.port());
  for (size_t at = 0; at < framed.size(); at += 7) {
    slow.send(framed.substr(at, 7));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  vorl::Client client = server.client();
  EXPECT_TRUE(client.request("get table names;").ok());
  EXPECT_NE(slow.readUntil("OK\r\n").find("OK\r\n"), std::string::npos);
  client.close();
  slow.close();

  // Half go away normally, half abortively.
  for (size_t i = 0; i < crowd.size(); ++i) {
    if (i % 2) crowd[i]->reset(); else crowd[i]->close();
  }
  crowd.clear();
  EXPECT_EQ(settledDescriptors(server), baseline);
  EXPECT_EQ(server.threadCount(), 1);
  EXPECT_TRUE(server.request("get table names;").rfind("OK\r\n", 0) == 0);
}

TEST(RobustnessTest, SustainedMixedLoadHasNoErrorsAndLeavesConsistentTables) {
  ServerProcess server;
  server.start();
  vorl::LoadOptions options;
  options.port = server.port();
  options.user = "admin";
  options.password = server.adminPassword();
  options.clients = 4;
  options.duration = std::chrono::seconds(8);
  options.commitEvery = std::chrono::seconds(2);
  options.serverPid = server.pid();
  const vorl::LoadReport report = vorl::runMixedLoad(options);
  std::printf("%s", report.text().c_str());
  // Memory is reported, not judged: under the sanitizers freed memory is
  // held back on purpose.
  EXPECT_EQ(report.errors, 0u) << report.text();
  EXPECT_GT(report.documentsAdded, 0u);
  EXPECT_GT(report.searches, 0u);
  EXPECT_GT(report.commits, 0u);

  // After a halt nothing is lost and everything agrees; after a kill too.
  ASSERT_TRUE(server.running()) << server.console();
  EXPECT_THROW(server.client().request("halt"), vorl::ConnectionClosed);
  server.waitForExit();
  EXPECT_EQ(server.checkConsistency(), "");
  server.start();
  options.duration = std::chrono::seconds(3);
  options.serverPid = server.pid();
  options.port = server.port();
  EXPECT_EQ(vorl::runMixedLoad(options).errors, 0u);
  server.kill();
  server.start();  // recovery and replay
  EXPECT_THROW(server.client().request("halt"), vorl::ConnectionClosed);
  server.waitForExit();
  EXPECT_EQ(server.checkConsistency(), "");
}

}  // namespace
