#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdint>

#include "platform/platform.h"

namespace {

// Standard output pointed at a pipe whose reading end is closed, for the life of the object.
class StdoutToClosedPipe {
 public:
  StdoutToClosedPipe() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::close(fds[0]);
    saved_ = ::dup(1);
    ::dup2(fds[1], 1);
    ::close(fds[1]);
  }
  ~StdoutToClosedPipe() {
    if (saved_ < 0) return;
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  bool ready() const { return saved_ >= 0; }

 private:
  int saved_ = -1;
};

TEST(PosixConsole, WritingToAGoneReaderFailsWithoutEndingTheProcess) {
  // The default disposition, whatever the test runner passed on: SIGPIPE would end the process.
  std::signal(SIGPIPE, SIG_DFL);
  const std::array<std::uint8_t, 4> prefix{2, 0, 0, 0};
  bool written = true;
  {
    StdoutToClosedPipe redirect;
    ASSERT_TRUE(redirect.ready());
    written = platform::system_platform().console.write_stdout(prefix);
  }
  EXPECT_FALSE(written);
}

}  // namespace
