/*
 * Drives stdin_is_terminal and show_launch_guard_message with a fake console that records the
 * calls made to it. The decision goes in stages: a missing handle ends it with false, a console
 * mode ends it with true, a file type other than a pipe ends it with false, and only then is the
 * pipe's name fetched and matched. The expected call lists pin this order and show where each
 * stage stops. A fake left at its defaults has no console mode and is a pipe whose name cannot be
 * had, so each test sets only what it needs.
 */
#include "host/launch_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_console.h"

namespace veltrano {
namespace {

using Calls = std::vector<std::string>;

TEST(StdinIsTerminal, ConsoleModeMeansAConsole) {
  fake::FakeConsole console;
  console.stdin_handle = 0x44;
  console.console_mode_ok = true;
  EXPECT_TRUE(stdin_is_terminal(console));
  EXPECT_EQ(console.calls, (Calls{"get_std_input_handle", "get_console_mode"}));
  // The mode must be asked of the same handle that get_std_input_handle returned.
  EXPECT_EQ(console.queried_handles, std::vector<platform::RawHandle>{0x44});
}

TEST(StdinIsTerminal, MissingHandleIsNotATerminal) {
  for (const platform::RawHandle handle : {platform::RawHandle{0}, platform::kInvalidHandleValue}) {
    fake::FakeConsole console;
    console.stdin_handle = handle;
    // The mode query would succeed if it were made, so only the handle check can give false here.
    console.console_mode_ok = true;
    EXPECT_FALSE(stdin_is_terminal(console));
    EXPECT_EQ(console.calls, Calls{"get_std_input_handle"});
  }
}

TEST(StdinIsTerminal, OnlyPipesAreAskedForTheirName) {
  // These are the Win32 file types unknown, disk, character device and remote; a pipe is 3. The
  // name set below would match, so the type alone decides.
  for (const std::uint32_t type : {0u, 1u, 2u, 0x8000u}) {
    fake::FakeConsole console;
    console.file_type = type;
    console.file_name_info = fake::FakeConsole::FileNameInfo{48, u"\\msys-1234-pty0-to-master"};
    EXPECT_FALSE(stdin_is_terminal(console)) << type;
    EXPECT_EQ(console.calls, (Calls{"get_std_input_handle", "get_console_mode", "get_file_type"}));
  }
}

fake::FakeConsole pipe_named(const std::u16string& name) {
  fake::FakeConsole console;
  // The length is in bytes, two for each UTF-16 code unit: a name of 14 units reports 28.
  console.file_name_info = fake::FakeConsole::FileNameInfo{static_cast<std::uint32_t>(2 * name.size()), name};
  return console;
}

TEST(StdinIsTerminal, MsysAndCygwinPtyPipes) {
  // Two things are needed in the part after the last backslash: it starts with "msys-" or
  // "cygwin-", hyphen included, and it has "-pty" somewhere later. What follows "-pty" does not
  // matter.
  const struct {
    std::u16string name;
    bool terminal;
  } cases[] = {
      {u"\\msys-1888ae32e00d56aa-pty0-to-master", true},
      {u"\\cygwin-e022582115c10879-pty1-from-master", true},
      {u"msys-1234-pty0-to-master", true},  // no backslash: the whole name
      {u"\\Device\\NamedPipe\\msys-1-pty3-from-master", true},
      {u"\\msys-1234-pty", true},
      {u"\\msys-\xD800-pty0", true},         // an unpaired surrogate becomes U+FFFD
      {u"\\msys-1234-to-master", false},     // prefix but no -pty
      {u"\\mojo.1234.5678-pty0", false},     // -pty but neither prefix
      {u"\\pipe\\x-msys-1234-pty0", false},  // prefix not at the start
      {u"\\msys-dir\\other-pty0", false},    // only the last component counts
      {u"\\MSYS-1234-pty0", false},          // case-sensitive
      {u"\\msys-1234-PTY0", false},
      {u"\\cygwin1234-pty0", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    auto console = pipe_named(c.name);
    EXPECT_EQ(stdin_is_terminal(console), c.terminal) << c.terminal;
    // One query for each name, with room for a 4-byte length and 260 code units: 4 + 2 * 260 =
    // 524.
    EXPECT_EQ(console.file_name_buffer_sizes, std::vector<std::size_t>{524});
  }
}

TEST(StdinIsTerminal, NameQueryFailureIsNotATerminal) {
  fake::FakeConsole console;  // a pipe whose name cannot be had
  EXPECT_FALSE(stdin_is_terminal(console));
  EXPECT_EQ(console.calls.back(), "get_file_name_info");
}

// FileNameLength counts bytes; up to 521 fit the 260 code units of the buffer.
TEST(StdinIsTerminal, NameLengthLimit) {
  const std::u16string pty = u"\\msys-1-pty0";
  // 2 + 246 + 12 = 260 units, with the pty part at the very end, so the match depends on the tail
  // of a full buffer being read.
  std::u16string name = u"\\x" + std::u16string(260 - 2 - pty.size(), u'a') + pty;
  ASSERT_EQ(name.size(), 260u);
  const struct {
    std::uint32_t length;
    bool terminal;
  } cases[] = {{520, true}, {521, true}, {522, false}, {0xFFFFFFFF, false}};
  // Halving drops the odd byte, so 520 and 521 both give 260 units. 522 gives 261, one more than
  // the buffer holds, and is refused, as is the largest 32-bit value.
  for (const auto& c : cases) {
    fake::FakeConsole console;
    console.file_name_info = fake::FakeConsole::FileNameInfo{c.length, name};
    EXPECT_EQ(stdin_is_terminal(console), c.terminal) << c.length;
  }
}

// Only FileNameLength / 2 code units are taken, whatever else the buffer holds.
TEST(StdinIsTerminal, NameIsCutAtTheReportedLength) {
  fake::FakeConsole console;
  // 21 / 2 is 10 units and 23 / 2 is 11, out of the 12 that the name has.
  console.file_name_info = fake::FakeConsole::FileNameInfo{2 * 10 + 1, u"\\msys-1-pty0"};
  EXPECT_FALSE(stdin_is_terminal(console));  // sees "\msys-1-pt"
  console.file_name_info->file_name_length = 2 * 11 + 1;
  EXPECT_TRUE(stdin_is_terminal(console));  // sees "\msys-1-pty"
}

TEST(ShowLaunchGuardMessage, NineLinesCaptionAndStyle) {
  fake::FakeConsole console;
  show_launch_guard_message(console);
  ASSERT_EQ(console.message_boxes.size(), 1u);
  const auto& box = console.message_boxes[0];
  EXPECT_EQ(
      box.text,
      u"Este programa nao abre sozinho.\r\n\r\nEle e o componente que o navegador chama na hora de assinar."
      u"\r\n\r\nPara instalar:\r\n1) rode o AssinadorVeltranoSetup.exe\r\n2) instale a extensao Assinador "
      u"veltrano no Chrome ou Edge\r\n\r\nDepois disso, assine direto pela tela do veltrano.");
  EXPECT_EQ(box.caption, u"Assinador veltrano");
  // 0x40 is MB_ICONINFORMATION, with the single OK button that a zero button field means.
  EXPECT_EQ(box.style, 0x40u);
}

}  // namespace
}  // namespace veltrano
