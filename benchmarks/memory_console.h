#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "platform/platform.h"

namespace veltrano::bench {

// Standard input and output in memory, as a browser's pipes look to the host: input is served
// from a prebuilt frame, and output is counted, keeping only its beginning for checks.
class MemoryConsole final : public platform::Console {
 public:
  explicit MemoryConsole(ByteView input) : input_(input) {}

  platform::RawHandle get_std_input_handle() override { return 1; }
  bool get_console_mode(platform::RawHandle) override { return false; }
  std::uint32_t get_file_type(platform::RawHandle) override { return 3; }  // FILE_TYPE_PIPE
  bool get_file_name_info(platform::RawHandle, std::span<std::uint8_t>) override { return false; }
  void message_box(std::u16string_view, std::u16string_view, std::uint32_t) override {}
  bool is_window(platform::WindowHandle) override { return false; }
  // The signing confirmation answered at once with "Assinar": the cycle measured is the host's.
  platform::Hresult task_dialog_indirect(const platform::TaskDialogConfig&, std::int32_t* button) override {
    *button = 100;
    return 0;
  }

  std::int64_t read_stdin(std::span<std::uint8_t> buffer) override {
    const std::size_t count = std::min(buffer.size(), input_.size() - read_);
    std::memcpy(buffer.data(), input_.data() + read_, count);
    read_ += count;
    return static_cast<std::int64_t>(count);
  }
  bool write_stdout(std::span<const std::uint8_t> bytes) override {
    const std::size_t kept = std::min(bytes.size(), kKept - std::min(kKept, head_.size()));
    head_.append(reinterpret_cast<const char*>(bytes.data()), kept);
    written_ += bytes.size();
    return true;
  }
  bool flush_stdout() override { return true; }

  std::size_t written() const { return written_; }
  // The first bytes written: the frame's length prefix and the start of the response.
  const std::string& head() const { return head_; }

 private:
  static constexpr std::size_t kKept = 256;
  ByteView input_;
  std::size_t read_ = 0;
  std::size_t written_ = 0;
  std::string head_;
};

}  // namespace veltrano::bench
