/*
 * Checks the socket reads and sends over a connected Unix socket pair. The cases cover a header
 * that ends at its fourth line feed with the body left over for the next read, a header cut off at
 * its limit, a peer that closes too early, a body far larger than one receive, and the limit of a
 * read to the end of the stream.
 */
#include "core/socket_io.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

using socket_io::ReadResult;

// A connected pair of stream sockets: the test writes to one end and the
// reader under test reads the other.
struct SocketPair {
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~SocketPair() {
    if (fd[0] >= 0) ::close(fd[0]);
    if (fd[1] >= 0) ::close(fd[1]);
  }
  void write(const std::string& bytes) {
    int error = 0;
    ASSERT_TRUE(socket_io::sendAll(fd[1], bytes, error));
  }
  // Shutting the write side down makes the reader's receive return 0 once it has drained the pair,
  // which ends a read as closed or, for a read to the end, as ok.
  void endWriting() { ::shutdown(fd[1], SHUT_WR); }
  int fd[2] = {-1, -1};
};

TEST(SocketIoTest, HeaderStopsAtFourthLineFeedAndLeavesTheBody) {
  SocketPair pair;
  const std::string header = "Format: VORL5\r\nContent-Length: 3\r\nChecksum: 352441C2\r\n\r\n";
  pair.write(header + "abc");
  StringBuffer got, body;
  int error = 0;
  // The header is 56 bytes, within the limit of 65, so the fourth line feed ends it and "abc"
  // stays for the body read.
  ASSERT_EQ(socket_io::readHeader(pair.fd[0], 65, got, error), ReadResult::ok);
  EXPECT_EQ(got, header);
  ASSERT_EQ(socket_io::readBody(pair.fd[0], 3, body, error), ReadResult::ok);
  EXPECT_EQ(body, "abc");
}

TEST(SocketIoTest, HeaderReadIsCutAtTheLimit) {
  SocketPair pair;
  // There is no line feed at all, so only the limit of 65 can end the header read.
  pair.write(std::string(100, 'x'));
  StringBuffer got;
  int error = 0;
  ASSERT_EQ(socket_io::readHeader(pair.fd[0], 65, got, error), ReadResult::ok);
  EXPECT_EQ(got.size(), 65u);
}

TEST(SocketIoTest, ShortBodyAndShortHeaderReportClosed) {
  SocketPair pair;
  pair.write("Format: VO");
  pair.endWriting();
  StringBuffer got;
  int error = 0;
  // Ten bytes and then the end of the stream, with no fourth line feed, gives closed and not a
  // short header.
  EXPECT_EQ(socket_io::readHeader(pair.fd[0], 65, got, error), ReadResult::closed);

  SocketPair second;
  second.write("12345");
  second.endWriting();
  // Five of the six announced bytes arrive before the end, so the body read reports closed.
  EXPECT_EQ(socket_io::readBody(second.fd[0], 6, got, error), ReadResult::closed);
}

TEST(SocketIoTest, BodyLargerThanOneReceive) {
  SocketPair pair;
  // The pattern i * 7 makes a lost, repeated or misplaced byte visible. At over 3 MiB the data
  // cannot fit in the pair's buffers, so a separate thread writes while the body is read.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  std::thread writer([&] { pair.write(big); });
  StringBuffer body;
  int error = 0;
  EXPECT_EQ(socket_io::readBody(pair.fd[0], static_cast<uint32_t>(big.size()), body, error),
            ReadResult::ok);
  writer.join();
  EXPECT_TRUE(body == big);
}

TEST(SocketIoTest, BodyToEndRespectsItsLimit) {
  struct Case {
    size_t sent;
    size_t limit;
    ReadResult expected;
  };
  // The cases are an empty stream, a stream of exactly the limit, one byte over it, and far over
  // it.
  const Case cases[] = {
      {0, 10, ReadResult::ok},
      {5000, 5000, ReadResult::ok},
      {5001, 5000, ReadResult::tooLong},
      {100000, 4096, ReadResult::tooLong},
  };
  for (const Case& c : cases) {
    SocketPair pair;
    std::thread writer([&] {
      int error = 0;
      socket_io::sendAll(pair.fd[1], std::string(c.sent, 'q'), error);
      pair.endWriting();
    });
    StringBuffer body;
    int error = 0;
    ReadResult result = socket_io::readToEnd(pair.fd[0], c.limit, body, error);
    // The reader stops early on tooLong; close its end so the writer ends.
    ::shutdown(pair.fd[0], SHUT_RDWR);
    writer.join();
    EXPECT_EQ(result, c.expected) << c.sent << " of " << c.limit;
    // The limit holds even for tooLong, because the piece that would pass it is never appended.
    EXPECT_LE(body.size(), c.limit);
    if (c.expected == ReadResult::ok) {
      EXPECT_EQ(body.size(), c.sent);
    }
  }
}

}  // namespace
