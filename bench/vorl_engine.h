// The vorl side of the benchmark: the release `server` binary started over
// a folder of its own on a free port, loaded and asked through the wire
// protocol like any client would.
#pragma once

#include <sys/types.h>

#include <string>

#include "bench_engine.h"
#include "client/client.h"

namespace bench {

class VorlEngine : public Engine {
 public:
  // `folder` is made anew (it must be on the disk being measured).
  // `indexOptions` follow every index's kind in the table definition.
  VorlEngine(const Corpus& corpus, std::string serverBinary, std::string folder,
             std::vector<std::string> serverOptions = {}, std::string indexOptions = "");
  ~VorlEngine() override;

  std::string name() const override { return "vorl"; }
  void start() override;
  void load(const Batch& batch, bool commitPoint) override;
  void replace(const Batch& batch, bool commitPoint) override;
  std::unique_ptr<Session> session() override;
  uint64_t diskBytes() const override;
  uint64_t logBytes() const override;
  std::vector<pid_t> processes() const override;
  std::string describe() const override;
  void stop() override;

  pid_t serverPid() const { return pid_; }
  // The statement text of a query (used by the sessions and the profile).
  static std::string statement(const Query& query, const IdentifierMap& ids);

 private:
  vorl::Client client() const;
  void addStatements(const std::string& text, const Batch& batch);
  void commit();

  const Corpus& corpus_;
  std::string serverBinary_;
  std::string folder_;
  std::vector<std::string> serverOptions_;
  std::string indexOptions_;
  std::string password_;
  int port_ = 0;
  pid_t pid_ = -1;
  vorl::Client loader_;
};

}  // namespace bench
