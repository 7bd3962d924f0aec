#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/platform.h"

namespace veltrano::bench {

// The process's own standard input and output, with the signing confirmation answered at once
// with "Assinar": a whole-process measurement times the host's work, not a person's reading.
class AnsweringConsole final : public platform::Console {
 public:
  explicit AnsweringConsole(platform::Console& inner) : inner_(inner) {}

  platform::RawHandle get_std_input_handle() override { return inner_.get_std_input_handle(); }
  bool get_console_mode(platform::RawHandle handle) override { return inner_.get_console_mode(handle); }
  std::uint32_t get_file_type(platform::RawHandle handle) override { return inner_.get_file_type(handle); }
  bool get_file_name_info(platform::RawHandle handle, std::span<std::uint8_t> buffer) override {
    return inner_.get_file_name_info(handle, buffer);
  }
  void message_box(std::u16string_view text, std::u16string_view caption, std::uint32_t style) override {
    inner_.message_box(text, caption, style);
  }
  platform::Hresult task_dialog_indirect(const platform::TaskDialogConfig&, std::int32_t* button) override {
    *button = 100;  // the dialog's "Assinar"
    return 0;
  }
  bool is_window(platform::WindowHandle window) override { return inner_.is_window(window); }
  std::int64_t read_stdin(std::span<std::uint8_t> buffer) override { return inner_.read_stdin(buffer); }
  bool write_stdout(std::span<const std::uint8_t> bytes) override { return inner_.write_stdout(bytes); }
  bool flush_stdout() override { return inner_.flush_stdout(); }

 private:
  platform::Console& inner_;
};

}  // namespace veltrano::bench
