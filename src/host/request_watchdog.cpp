/*
 * Ends a request that uses too much CPU time while the main thread may still be computing it. A
 * thread wakes once each period and compares the process's CPU time with the budget; when it is
 * spent, it sends an error through the same gate the request's own answer uses. The gate's mutex
 * guards the answer flag and the id, while the watchdog's own mutex guards only the stop flag.
 */
#include "host/request_watchdog.h"

#include <cstdlib>
#include <utility>

#include "protocol/framing.h"

namespace veltrano {

bool AnswerGate::write_once(platform::Console& console, const MeasuredResponse& response) {
  const std::lock_guard lock(mutex_);
  if (answered_) return false;
  // Set before the write, so a failed write still closes the gate to later answers.
  answered_ = true;
  return write_message(console, response);
}

void AnswerGate::set_id(std::string id) {
  const std::lock_guard lock(mutex_);
  id_ = std::move(id);
}

std::optional<std::string> AnswerGate::id() {
  const std::lock_guard lock(mutex_);
  return id_;
}

CpuBudget::CpuBudget(platform::Clock& clock) : clock_(clock), start_(used()) {}

std::optional<std::uint64_t> CpuBudget::used() {
  platform::FileTime creation = 0;
  platform::FileTime exit = 0;
  std::uint64_t kernel = 0;
  std::uint64_t user = 0;
  if (!clock_.get_process_times(creation, exit, kernel, user)) return std::nullopt;
  // Checked before adding, because an unsigned sum that wrapped would look like a small use.
  if (kernel > UINT64_MAX - user) return std::nullopt;
  return kernel + user;
}

bool CpuBudget::spent() {
  // If the constructor's reading failed, counting starts at the first one that works. With a start
  // of 50,000,000 units the budget is spent above 1,250,000,000; exactly that value is still
  // within it.
  if (!start_) start_ = used();
  const auto now = used();
  if (!start_ || !now || *now < *start_) return false;
  return *now - *start_ > kRequestCpuLimit;
}

bool answer_when_spent(CpuBudget& budget, AnswerGate& gate, platform::Console& console) {
  if (!budget.spent()) return false;
  const HostError error{kInternal, kCpuLimitMessage};
  const std::optional<std::string> id = gate.id();
  json::Value response = id ? error_response(*id, error) : error_response_without_id(error);
  // The gate is taken even if the write fails: the request's own answer must not follow.
  gate.write_once(console, response_within_browser_limit(std::move(response), id));
  return true;
}

RequestWatchdog::RequestWatchdog(platform::Platform& platform, AnswerGate& gate,
                                 std::chrono::milliseconds period, std::function<void()> answered)
    : platform_(platform), gate_(gate), budget_(platform.clock) {
  // _Exit runs no destructors or exit handlers, which matters because the main thread may still be
  // using those objects.
  if (!answered) answered = [] { std::_Exit(0); };
  thread_ = std::thread(&RequestWatchdog::watch, this, period, std::move(answered));
}

RequestWatchdog::~RequestWatchdog() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The flag is set under the mutex before this, so the waiting thread cannot miss it; the join
  // then keeps the members alive until the thread has ended.
  wake_.notify_all();
  thread_.join();
}

void RequestWatchdog::watch(std::chrono::milliseconds period, std::function<void()> answered) {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, period, [this] { return stopping_; })) {
    // Released during the look at the budget, so the destructor can set the flag meanwhile.
    lock.unlock();
    if (answer_when_spent(budget_, gate_, platform_.console)) {
      answered();
      return;
    }
    lock.lock();
  }
}

}  // namespace veltrano
