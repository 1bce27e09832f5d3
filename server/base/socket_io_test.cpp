/*
 * Exercises Receiver and sendAll over an AF_UNIX stream pair, with the test writing one end and
 * the receiver reading the other, often from a second thread with pauses so bytes arrive in
 * separate receives. The tests cover a header ended by its fourth line feed or cut at 65 bytes, a
 * body split between the buffer and the socket, back-to-back requests, early end of stream, the
 * readToEnd limit, two-part sends, a body waiting on its budget, and the silence timeout. Each
 * test builds its own pair and receiver, and the pair's destructor closes whichever ends were
 * opened.
 */
#include "base/socket_io.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace {

using socket_io::ReadResult;

// A connected pair of stream sockets: the test writes to one end and the
// reader under test reads the other.
struct SocketPair {
  // EXPECT rather than ASSERT, because a constructor cannot return from the test. When socketpair
  // fails, both descriptors stay -1 and the destructor skips them.
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~SocketPair() {
    if (fd[0] >= 0) ::close(fd[0]);
    if (fd[1] >= 0) ::close(fd[1]);
  }
  void write(const std::string& bytes) {
    int error = 0;
    // An ASSERT inside this void helper only leaves the helper, not the calling test.
    ASSERT_TRUE(socket_io::sendAll(fd[1], bytes, error));
  }
  void endWriting() { ::shutdown(fd[1], SHUT_WR); }
  int fd[2] = {-1, -1};
};

// A 56-byte header with four CR LF pairs, so its last byte is the fourth line feed and it ends
// within the 65-byte limit used throughout. The receiver checks none of the fields, only the line
// feeds.
const std::string kHeader = "Format: VORL5\r\nContent-Length: 3\r\nChecksum: 352441C2\r\n\r\n";

// Reads one request and checks its header and body.
void expectRequest(socket_io::Receiver& receiver, const std::string& header, const std::string& body) {
  ConstString got;
  BodyBuffer text;
  int error = 0;
  // The 65-byte limit is larger than every header sent here, so only the fourth line feed ends
  // these headers.
  ASSERT_EQ(receiver.readHeader(65, got, error), ReadResult::ok);
  EXPECT_EQ(std::string(got), header);
  ASSERT_EQ(receiver.readBody(static_cast<uint32_t>(body.size()), text, error), ReadResult::ok);
  EXPECT_EQ(ConstString(text), body);
}

TEST(SocketIoTest, HeaderAndBodyInOneReceive) {
  SocketPair pair;
  pair.write(kHeader + "abc");
  socket_io::Receiver receiver(pair.fd[0]);
  expectRequest(receiver, kHeader, "abc");
  // Zero left over shows that readBody took exactly the three body bytes and no more.
  EXPECT_EQ(receiver.buffered(), 0u);
}

TEST(SocketIoTest, HeaderSplitOverManyReceives) {
  SocketPair pair;
  const std::string bytes = kHeader + "abc";
  // Byte by byte, with pauses so that each arrives in a receive of its own.
  std::thread writer([&] {
    for (char c : bytes) {
      pair.write(std::string(1, c));
      // The pause makes each byte likely to arrive on its own, so readHeader goes through many
      // receives and compactions.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  socket_io::Receiver receiver(pair.fd[0]);
  expectRequest(receiver, kHeader, "abc");
  writer.join();
}

TEST(SocketIoTest, RequestsBackToBackInOneReceive) {
  SocketPair pair;
  // This header is also 56 bytes, so it too ends at its fourth line feed.
  const std::string second = "Format: VORL5\r\nContent-Length: 5\r\nChecksum: 00000000\r\n\r\n";
  pair.write(kHeader + "abc" + second + "hello" + kHeader);
  socket_io::Receiver receiver(pair.fd[0]);
  expectRequest(receiver, kHeader, "abc");
  expectRequest(receiver, second, "hello");
  // The third header is buffered whole; its body arrives later.
  ConstString got;
  int error = 0;
  ASSERT_EQ(receiver.readHeader(65, got, error), ReadResult::ok);
  // The third header came in the earlier receive, but its body has not been sent yet, so readBody
  // below must receive from the socket.
  EXPECT_EQ(got, kHeader);
  pair.write("xyz");
  BodyBuffer body;
  ASSERT_EQ(receiver.readBody(3, body, error), ReadResult::ok);
  EXPECT_EQ(ConstString(body), "xyz");
}

TEST(SocketIoTest, BodyPartlyBufferedAndPartlyReceived) {
  SocketPair pair;
  pair.write(kHeader + "ab");
  socket_io::Receiver receiver(pair.fd[0]);
  ConstString got;
  int error = 0;
  ASSERT_EQ(receiver.readHeader(65, got, error), ReadResult::ok);
  std::thread writer([&] {
    // The delay lets "ab" come from the buffer first and "cdef" from a later receive into the
    // body.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pair.write("cdef");
  });
  BodyBuffer body;
  ASSERT_EQ(receiver.readBody(6, body, error), ReadResult::ok);
  writer.join();
  EXPECT_EQ(ConstString(body), "abcdef");
}

TEST(SocketIoTest, HeaderReadIsCutAtTheLimit) {
  // No fourth line feed within the limit: the header is its first 65 bytes,
  // whether they arrive with more or alone, and the rest stays for later.
  for (const std::string& sent : {std::string(100, 'x'), std::string(65, 'x'),
                                  std::string("\n\n\n") + std::string(70, 'y') + "\n"}) {
    SocketPair pair;
    pair.write(sent);
    socket_io::Receiver receiver(pair.fd[0]);
    ConstString got;
    int error = 0;
    ASSERT_EQ(receiver.readHeader(65, got, error), ReadResult::ok);
    EXPECT_EQ(std::string(got), sent.substr(0, 65));
    EXPECT_EQ(receiver.buffered(), sent.size() - 65);
  }
}

TEST(SocketIoTest, ShortBodyAndShortHeaderReportClosed) {
  SocketPair pair;
  pair.write("Format: VO");
  // Shutting the writing side makes the next receive return 0, which readHeader reports as closed.
  pair.endWriting();
  socket_io::Receiver receiver(pair.fd[0]);
  ConstString got;
  int error = 0;
  EXPECT_EQ(receiver.readHeader(65, got, error), ReadResult::closed);

  SocketPair second;
  second.write(kHeader + "12345");
  second.endWriting();
  socket_io::Receiver secondReceiver(second.fd[0]);
  BodyBuffer body;
  ASSERT_EQ(secondReceiver.readHeader(65, got, error), ReadResult::ok);
  // Six bytes are asked for but only five were sent. The result is closed, and the five bytes stay
  // in the body.
  EXPECT_EQ(secondReceiver.readBody(6, body, error), ReadResult::closed);
  EXPECT_EQ(ConstString(body), "12345");
}

TEST(SocketIoTest, BodyLargerThanOneReceive) {
  SocketPair pair;
  // Just over 3 MiB forces many receives and several doublings from 64 KiB. The i * 7 pattern
  // makes misplaced or repeated bytes show up in the comparison.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  // The writer runs on its own thread because the socket cannot hold the whole payload, so sendAll
  // blocks until the reader drains it.
  std::thread writer([&] { pair.write(kHeader + big); });
  socket_io::Receiver receiver(pair.fd[0]);
  ConstString got;
  BodyBuffer body;
  int error = 0;
  ASSERT_EQ(receiver.readHeader(65, got, error), ReadResult::ok);
  EXPECT_EQ(receiver.readBody(static_cast<uint32_t>(big.size()), body, error), ReadResult::ok);
  writer.join();
  EXPECT_TRUE(ConstString(body) == big);
}

TEST(SocketIoTest, BodyToEndRespectsItsLimit) {
  // The header's receive may already hold part of the body: the limit
  // counts those bytes too.
  struct Case {
    size_t sent;
    size_t limit;
    ReadResult expected;
  };
  // 5000 against 5000 is exactly at the limit and passes, while 5001 is one byte over. The
  // 200-byte case likely arrives whole with the header, so the buffered bytes alone exceed the
  // limit.
  const Case cases[] = {
      {0, 10, ReadResult::ok},
      {5000, 5000, ReadResult::ok},
      {5001, 5000, ReadResult::tooLong},
      {100000, 4096, ReadResult::tooLong},
      {200, 100, ReadResult::tooLong},
  };
  for (const Case& c : cases) {
    SocketPair pair;
    std::thread writer([&] {
      int error = 0;
      static_cast<void>(socket_io::sendAll(pair.fd[1], kHeader + std::string(c.sent, 'q'), error));
      pair.endWriting();
    });
    socket_io::Receiver receiver(pair.fd[0]);
    ConstString got;
    BodyBuffer body;
    int error = 0;
    ASSERT_EQ(receiver.readHeader(65, got, error), ReadResult::ok);
    ReadResult result = receiver.readToEnd(c.limit, body, error);
    // The reader stops early on tooLong; close its end so the writer ends.
    ::shutdown(pair.fd[0], SHUT_RDWR);
    writer.join();
    EXPECT_EQ(result, c.expected) << c.sent << " of " << c.limit;
    // Even on tooLong the body stays within the limit, because put refuses a piece before copying
    // it.
    EXPECT_LE(body.size(), c.limit);
    if (c.expected == ReadResult::ok) {
      EXPECT_EQ(ConstString(body), std::string(c.sent, 'q'));
    }
  }
}

TEST(SocketIoTest, HeadAndBodySentAsOneStream) {
  SocketPair pair;
  std::string big(1024 * 1024, 'b');
  std::thread writer([&] {
    int error = 0;
    EXPECT_TRUE(socket_io::sendAll(pair.fd[1], "head:", big, error));
    // An empty head sends only the body, through the branch that starts past the head.
    EXPECT_TRUE(socket_io::sendAll(pair.fd[1], "", "tail", error));
    pair.endWriting();
  });
  socket_io::Receiver receiver(pair.fd[0]);
  BodyBuffer all;
  int error = 0;
  // SIZE_MAX with no share leaves the end of the stream as the only stop.
  EXPECT_EQ(receiver.readToEnd(SIZE_MAX, all, error), ReadResult::ok);
  writer.join();
  EXPECT_TRUE(ConstString(all) == "head:" + big + "tail");
}

// Bytes the socket holds that the receiver has not taken.
int unread(int socket) {
  // -1 stays the result if ioctl fails, alongside the failed EXPECT.
  int bytes = -1;
  EXPECT_EQ(::ioctl(socket, FIONREAD, &bytes), 0);
  return bytes;
}

TEST(SocketIoTest, BodyWaitsUnreadUntilItsBudgetHasRoom) {
  // The other share takes 80 of the budget's 100 KiB. That leaves 20 KiB, so this body's first 64
  // KiB growth has to wait.
  BodyBudget budget(100 * 1024);
  BodyBudget::Share other(&budget);
  // A deadline of max and no hang-up check let this grow wait without limit; it is taken at once
  // here because the budget is empty.
  ASSERT_EQ(other.grow(80 * 1024, BodyBudget::Clock::time_point::max(), nullptr), BodyBudget::Wait::taken);

  SocketPair pair;
  std::string big(70000, 'z');
  pair.write(kHeader + big);
  socket_io::Receiver receiver(pair.fd[0]);
  ConstString got;
  int error = 0;
  ASSERT_EQ(receiver.readHeader(65, got, error), ReadResult::ok);
  // The header's receive can take at most 16 KiB of the 70056 bytes sent, so the rest is still in
  // the socket.
  const int before = unread(pair.fd[0]);
  ASSERT_GT(before, 0);

  BodyBuffer body;
  BodyBudget::Share share(&budget);
  auto done = std::async(std::launch::async, [&] { return receiver.readBody(70000, body, share, error); });
  while (budget.waiting() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Its first 64 KiB do not fit beside the other body's 80: nothing is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // readBody grows before copying anything, so neither the buffered bytes nor the socket's bytes
  // are touched while it waits.
  EXPECT_EQ(unread(pair.fd[0]), before);
  // With the 80 KiB freed, the waiting 65536 bytes fit, and a later 4464 bytes bring the body to
  // 70000.
  other.release();
  EXPECT_EQ(done.get(), ReadResult::ok);
  EXPECT_TRUE(ConstString(body) == big);
  EXPECT_EQ(share.held(), 70000u);
  EXPECT_EQ(budget.inUse(), 70000u);
}

TEST(SocketIoTest, BodyBeyondItsBudgetIsTooLongAtOnce) {
  BodyBudget budget(4096);
  SocketPair pair;
  pair.write(kHeader + std::string(5000, 'q'));
  socket_io::Receiver receiver(pair.fd[0]);
  ConstString got;
  BodyBuffer body;
  int error = 0;
  ASSERT_EQ(receiver.readHeader(65, got, error), ReadResult::ok);
  BodyBudget::Share known(&budget);
  // 4097 is more than the 4096-byte budget could ever hold, so the read fails at once and the
  // share takes nothing.
  EXPECT_EQ(receiver.readBody(4097, body, known, error), ReadResult::tooLong);
  EXPECT_EQ(known.held(), 0u);
  pair.endWriting();
  BodyBudget::Share unbounded(&budget);
  // The limit is clamped to the share's ceiling. The 5000 bytes that follow the header exceed it,
  // so the read stops with tooLong.
  EXPECT_EQ(receiver.readToEnd(SIZE_MAX, body, unbounded, error), ReadResult::tooLong);
  EXPECT_LE(body.size(), 4096u);
}

TEST(SocketIoTest, BodyThatFallsSilentTimesOut) {
  using std::chrono::milliseconds;
  // Pieces 20 ms apart keep a 300 ms silence limit at bay; then nothing.
  SocketPair pair;
  // This receiver ends any body that goes 300 ms without receiving a byte.
  socket_io::Receiver receiver(pair.fd[0], milliseconds(300));
  pair.write(kHeader);
  ConstString got;
  int error = 0;
  ASSERT_EQ(receiver.readHeader(65, got, error), ReadResult::ok);
  std::thread writer([&] {
    for (int i = 0; i < 20; ++i) {
      pair.write("ab");
      std::this_thread::sleep_for(milliseconds(20));
    }
  });
  BodyBuffer body;
  // Twenty 2-byte pieces 20 ms apart take about 400 ms in all, more than the limit. The deadline
  // is renewed with each piece, so the read still succeeds.
  EXPECT_EQ(receiver.readBody(40, body, error), ReadResult::ok);
  writer.join();
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += "ab";
  EXPECT_EQ(ConstString(body), expected);
  // A body of known length and one that runs to the end of the stream.
  pair.write(kHeader + "ab");
  ASSERT_EQ(receiver.readHeader(65, got, error), ReadResult::ok);
  BodyBuffer known, unbounded;
  // The buffered "ab" is copied, then the wait for the third byte lasts 300 ms with nothing
  // arriving, so the read times out.
  EXPECT_EQ(receiver.readBody(3, known, error), ReadResult::timedOut);
  pair.write("cd");
  // readToEnd receives "cd" and then waits for an end of stream that never comes, so it also times
  // out.
  EXPECT_EQ(receiver.readToEnd(100, unbounded, error), ReadResult::timedOut);
}

}  // namespace
