// The backstop over the scripted platform: the CPU-time decision from scripted readings, the one
// answer that wins the gate, and the watchdog's thread answering once the budget is spent.

#include "host/request_watchdog.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "fake_platform.h"
#include "frame_bytes.h"
#include "protocol/json_value.h"

namespace veltrano {
namespace {

constexpr std::uint64_t kSecond = 10'000'000;  // in 100 ns units

std::string written(const fake::FakeConsole& console) {
  return std::string(console.stdout_bytes.begin(), console.stdout_bytes.end());
}

std::string framed(const std::string& body) {
  const ByteVector bytes = frame(body);
  return std::string(bytes.begin(), bytes.end());
}

const std::string kTimedOut =
    R"("message":"tempo de processamento esgotado: mais de 120 segundos de CPU","ok":false})";

// Kernel and user time together, counted from the budget's first reading: 120 s is still
// within it, the next reading past it is not; a reading that fails or goes back spends nothing.
TEST(CpuBudget, CountsBothModesFromItsStart) {
  fake::FakePlatform fake;
  fake.clock.kernel_time = 40 * kSecond;
  fake.clock.user_time = 500 * kSecond;
  CpuBudget budget(fake.clock);
  const struct {
    std::uint64_t kernel;
    std::uint64_t user;
    bool fails;
    bool spent;
  } readings[] = {
      {40 * kSecond, 500 * kSecond, false, false},
      {100 * kSecond, 560 * kSecond, false, false},     // exactly 120 s
      {100 * kSecond, 560 * kSecond + 1, false, true},  // 100 ns more
      {100 * kSecond, 700 * kSecond, true, false},      // no reading
      {10 * kSecond, 400 * kSecond, false, false},      // before the start
      {160 * kSecond, 500 * kSecond + 1, false, true},  // kernel time alone
  };
  for (const auto& r : readings) {
    fake.clock.kernel_time = r.kernel;
    fake.clock.user_time = r.user;
    fake.clock.process_times_fail = r.fails;
    EXPECT_EQ(budget.spent(), r.spent) << r.kernel << " " << r.user << " " << r.fails;
  }
}

// A budget whose first reading failed starts at its first reading that works.
TEST(CpuBudget, StartsAtItsFirstReading) {
  fake::FakePlatform fake;
  fake.clock.process_times_fail = true;
  CpuBudget budget(fake.clock);
  fake.clock.process_times_fail = false;
  fake.clock.user_time = 1000 * kSecond;
  EXPECT_FALSE(budget.spent());
  fake.clock.user_time = 1121 * kSecond;
  EXPECT_TRUE(budget.spent());
}

TEST(RequestBackstop, AnswersInternalWithTheIdOnceSpent) {
  for (const bool id_known : {true, false}) {
    fake::FakePlatform fake;
    CpuBudget budget(fake.clock);
    AnswerGate gate;
    if (id_known) gate.set_id("42");
    EXPECT_FALSE(answer_when_spent(budget, gate, fake.console));
    EXPECT_TRUE(fake.console.stdout_bytes.empty());
    fake.clock.user_time = 121 * kSecond;
    EXPECT_TRUE(answer_when_spent(budget, gate, fake.console));
    EXPECT_EQ(written(fake.console),
              framed(std::string(R"({"error":"INTERNAL",)") + (id_known ? R"("id":"42",)" : "") + kTimedOut));
  }
}

// One answer per process: once the request's answer is out the backstop writes nothing (and the
// process may end), and once the backstop's is out the request's is not written.
TEST(RequestBackstop, OneWriterWins) {
  fake::FakePlatform fake;
  CpuBudget budget(fake.clock);
  AnswerGate gate;
  gate.set_id("1");
  const auto answer = [] {
    json::Value value = json::Value::object();
    value.set("ok", true);
    return MeasuredResponse(std::move(value));
  };
  EXPECT_TRUE(gate.write_once(fake.console, answer()));
  fake.clock.user_time = 200 * kSecond;
  EXPECT_TRUE(answer_when_spent(budget, gate, fake.console));
  EXPECT_EQ(written(fake.console), framed(R"({"ok":true})"));

  fake::FakePlatform late;
  CpuBudget late_budget(late.clock);
  AnswerGate late_gate;
  late.clock.user_time = 200 * kSecond;
  EXPECT_TRUE(answer_when_spent(late_budget, late_gate, late.console));
  EXPECT_FALSE(late_gate.write_once(late.console, answer()));
  EXPECT_EQ(written(late.console), framed(R"({"error":"INTERNAL",)" + kTimedOut));
}

// The thread looks again and again; on the look that finds the budget spent it answers, then
// calls its `answered` (in the product: the process exits).
TEST(RequestWatchdog, ThreadAnswersOnceTheBudgetIsSpent) {
  fake::FakePlatform fake;
  fake.clock.user_step = 30 * kSecond;  // each reading 30 s later than the one before
  platform::Platform platform = fake.platform();
  AnswerGate gate;
  gate.set_id("7");
  std::promise<void> answered;
  {
    const RequestWatchdog watchdog(platform, gate, std::chrono::milliseconds(1),
                                   [&] { answered.set_value(); });
    answered.get_future().wait();
  }
  EXPECT_EQ(written(fake.console), framed(R"({"error":"INTERNAL","id":"7",)" + kTimedOut));
  EXPECT_FALSE(gate.write_once(fake.console, MeasuredResponse(json::Value::object())));
}

// Ending the request stops the thread however long its period, without an answer.
TEST(RequestWatchdog, StopsWhenTheRequestEnds) {
  fake::FakePlatform fake;
  platform::Platform platform = fake.platform();
  AnswerGate gate;
  bool answered = false;
  {
    const RequestWatchdog watchdog(platform, gate, std::chrono::hours(1), [&] { answered = true; });
  }
  EXPECT_FALSE(answered);
  EXPECT_TRUE(fake.console.stdout_bytes.empty());
  EXPECT_TRUE(gate.write_once(fake.console, MeasuredResponse(json::Value::object())));
}

}  // namespace
}  // namespace veltrano
