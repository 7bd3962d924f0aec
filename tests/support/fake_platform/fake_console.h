#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace fake {

// Standard handles, console queries and stdio, scripted by the test.
class FakeConsole final : public platform::Console {
 public:
  platform::RawHandle get_std_input_handle() override { return stdin_handle; }
  bool get_console_mode(platform::RawHandle) override { return console_mode_ok; }
  std::uint32_t get_file_type(platform::RawHandle) override { return file_type; }
  bool get_file_name_info(platform::RawHandle, std::span<std::uint8_t>) override { return false; }
  void message_box(std::u16string_view text, std::u16string_view caption, std::uint32_t style) override {
    message_boxes.push_back({std::u16string(text), std::u16string(caption), style});
  }
  std::int64_t read_stdin(std::span<std::uint8_t>) override { return 0; }
  bool write_stdout(std::span<const std::uint8_t> bytes) override {
    stdout_bytes.insert(stdout_bytes.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool flush_stdout() override { return true; }

  struct MessageBox {
    std::u16string text;
    std::u16string caption;
    std::uint32_t style;
  };

  platform::RawHandle stdin_handle = 1;
  bool console_mode_ok = false;
  std::uint32_t file_type = 3;  // FILE_TYPE_PIPE
  std::vector<MessageBox> message_boxes;
  std::vector<std::uint8_t> stdout_bytes;
};

}  // namespace fake
