#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fake {

// Standard handles, console queries and stdio, scripted by the test. Every call is recorded by
// name in `calls`, in order.
class FakeConsole final : public platform::Console {
 public:
  // ----- scripted answers ----------------------------------------------------------------------
  platform::RawHandle stdin_handle = 1;
  bool console_mode_ok = false;
  std::uint32_t file_type = 3;  // FILE_TYPE_PIPE
  // The FILE_NAME_INFO that GetFileInformationByHandleEx fills in; nullopt: the call fails.
  struct FileNameInfo {
    std::uint32_t file_name_length = 0;  // in bytes, as the system reports it
    std::u16string name;                 // copied after the length, as far as the buffer allows
  };
  std::optional<FileNameInfo> file_name_info;

  // Standard input: each read returns at most the next chunk (a read never spans two chunks),
  // then 0 for the end of input, or -1 when `fail_after_chunks` is set.
  std::vector<std::vector<std::uint8_t>> stdin_chunks;
  bool fail_after_chunks = false;
  bool write_fails = false;
  bool flush_fails = false;
  // TaskDialogIndirect: what it returns and the button it reports. The person at this screen
  // presses the host's "Assinar" (id 100) unless the test says otherwise (IDCANCEL is 2).
  platform::Hresult task_dialog_result = 0;
  std::int32_t task_dialog_button = 100;
  // Where the task dialog is recorded besides `calls`, so that its place among the key calls
  // shows (FakePlatform records it in its ledger).
  std::function<void(std::string)> record_in_ledger;
  // The windows IsWindow knows: the browser's window of the tests.
  std::vector<platform::WindowHandle> windows{6620};

  // Whole-input convenience: one chunk per call of at most `piece` bytes.
  void set_stdin(const std::vector<std::uint8_t>& bytes, std::size_t piece = SIZE_MAX) {
    stdin_chunks.clear();
    if (piece == 0) piece = 1;
    for (std::size_t i = 0; i < bytes.size(); i += std::min(piece, bytes.size() - i)) {
      const std::size_t n = std::min(piece, bytes.size() - i);
      stdin_chunks.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                bytes.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
  }

  // ----- recorded ------------------------------------------------------------------------------
  struct MessageBox {
    std::u16string text;
    std::u16string caption;
    std::uint32_t style;
  };
  std::vector<std::string> calls;
  std::vector<platform::RawHandle> queried_handles;  // handles given to the console queries
  std::vector<std::size_t> file_name_buffer_sizes;   // buffer sizes given to get_file_name_info
  std::vector<std::size_t> read_sizes;               // room offered to each read
  std::vector<MessageBox> message_boxes;
  std::vector<platform::TaskDialogConfig> task_dialogs;
  std::vector<std::uint8_t> stdout_bytes;
  std::size_t stdin_bytes_read = 0;

  // ----- platform::Console ---------------------------------------------------------------------
  platform::RawHandle get_std_input_handle() override {
    calls.push_back("get_std_input_handle");
    return stdin_handle;
  }
  bool get_console_mode(platform::RawHandle handle) override {
    calls.push_back("get_console_mode");
    queried_handles.push_back(handle);
    return console_mode_ok;
  }
  std::uint32_t get_file_type(platform::RawHandle handle) override {
    calls.push_back("get_file_type");
    queried_handles.push_back(handle);
    return file_type;
  }
  bool get_file_name_info(platform::RawHandle handle, std::span<std::uint8_t> buffer) override {
    calls.push_back("get_file_name_info");
    queried_handles.push_back(handle);
    file_name_buffer_sizes.push_back(buffer.size());
    if (!file_name_info) return false;
    if (buffer.size() < 4) return false;
    std::memcpy(buffer.data(), &file_name_info->file_name_length, 4);
    for (std::size_t i = 0; i < file_name_info->name.size() && 4 + 2 * i + 1 < buffer.size(); ++i) {
      buffer[4 + 2 * i] = static_cast<std::uint8_t>(file_name_info->name[i]);
      buffer[5 + 2 * i] = static_cast<std::uint8_t>(file_name_info->name[i] >> 8);
    }
    return true;
  }
  void message_box(std::u16string_view text, std::u16string_view caption, std::uint32_t style) override {
    calls.push_back("message_box");
    message_boxes.push_back({std::u16string(text), std::u16string(caption), style});
  }
  platform::Hresult task_dialog_indirect(const platform::TaskDialogConfig& config,
                                         std::int32_t* button) override {
    calls.push_back("task_dialog_indirect");
    if (record_in_ledger) record_in_ledger("TaskDialogIndirect(owner " + std::to_string(config.owner) + ")");
    task_dialogs.push_back(config);
    *button = task_dialog_button;
    return task_dialog_result;
  }
  bool is_window(platform::WindowHandle window) override {
    calls.push_back("is_window");
    return std::find(windows.begin(), windows.end(), window) != windows.end();
  }
  std::int64_t read_stdin(std::span<std::uint8_t> buffer) override {
    calls.push_back("read_stdin");
    read_sizes.push_back(buffer.size());
    if (next_chunk_ == stdin_chunks.size()) return fail_after_chunks ? -1 : 0;
    auto& chunk = stdin_chunks[next_chunk_];
    const std::size_t n = std::min(buffer.size(), chunk.size() - chunk_offset_);
    std::copy_n(chunk.begin() + static_cast<std::ptrdiff_t>(chunk_offset_), n, buffer.begin());
    chunk_offset_ += n;
    if (chunk_offset_ == chunk.size()) {
      ++next_chunk_;
      chunk_offset_ = 0;
    }
    stdin_bytes_read += n;
    return static_cast<std::int64_t>(n);
  }
  bool write_stdout(std::span<const std::uint8_t> bytes) override {
    calls.push_back("write_stdout");
    if (write_fails) return false;
    stdout_bytes.insert(stdout_bytes.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool flush_stdout() override {
    calls.push_back("flush_stdout");
    return !flush_fails;
  }

 private:
  std::size_t next_chunk_ = 0;
  std::size_t chunk_offset_ = 0;
};

}  // namespace fake
