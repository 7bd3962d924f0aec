#pragma once

// The backstop under every request: a request that has used more than two minutes of CPU time
// is answered INTERNAL and the process ends, rather than computing on. CPU time, not the clock
// on the wall, so that a PIN dialog or a slow server, which cost none, never count.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "protocol/response.h"

namespace veltrano {

// 100-nanosecond units, as the platform reports CPU time.
inline constexpr std::uint64_t kRequestCpuLimit = 120ULL * 10'000'000;
inline constexpr const char* kCpuLimitMessage =
    "tempo de processamento esgotado: mais de 120 segundos de CPU";

// The process's one answer. The first write wins; the gate is held while it writes, so a
// second writer waits for the first to finish and then writes nothing.
class AnswerGate {
 public:
  // Writes the response as a frame unless an answer was written before; false then (and when
  // the write failed).
  bool write_once(platform::Console& console, const MeasuredResponse& response);
  // The id of the request once it is decoded, for the backstop's answer.
  void set_id(std::string id);
  std::optional<std::string> id();

 private:
  std::mutex mutex_;
  bool answered_ = false;
  std::optional<std::string> id_;
};

// The CPU time the process has used since the budget was made, against kRequestCpuLimit.
class CpuBudget {
 public:
  explicit CpuBudget(platform::Clock& clock);
  // True once more than kRequestCpuLimit has been used. A clock that cannot be read spends
  // nothing: the backstop never ends a request on a reading it does not have.
  bool spent();

 private:
  std::optional<std::uint64_t> used();

  platform::Clock& clock_;
  std::optional<std::uint64_t> start_;
};

// One look at the budget: when it is spent, the INTERNAL answer (with the request's id when it
// is known) goes out through the gate. True when that answer was written: the process must end
// at once.
bool answer_when_spent(CpuBudget& budget, AnswerGate& gate, platform::Console& console);

// A thread that looks at the budget every `period` until it is destroyed, and calls `answered`
// (by default: exit the process with status 0) when it has written the backstop's answer.
class RequestWatchdog {
 public:
  RequestWatchdog(platform::Platform& platform, AnswerGate& gate,
                  std::chrono::milliseconds period = std::chrono::seconds(1),
                  std::function<void()> answered = nullptr);
  ~RequestWatchdog();
  RequestWatchdog(const RequestWatchdog&) = delete;
  RequestWatchdog& operator=(const RequestWatchdog&) = delete;

 private:
  void watch(std::chrono::milliseconds period, std::function<void()> answered);

  platform::Platform& platform_;
  AnswerGate& gate_;
  CpuBudget budget_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace veltrano
