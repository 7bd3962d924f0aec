// Where the Linux host reads the time-stamp server's address: the user's file, then the
// machine's, the first that names a server deciding; what counts as naming one.

#include "timestamp/linux/configuration_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "scratch_directory.h"
#include "timestamp/timestamp_server.h"

namespace {

namespace fs = std::filesystem;
using veltrano::Bytes;
namespace timestamp = veltrano::timestamp;

// Hands the text over as raw bytes, so that the cases below can be written as string literals.
std::optional<std::string> url_in(const std::string& text) {
  return timestamp::timestamp_url_in(Bytes(text.begin(), text.end()));
}

// The paths are made up, so the list must come out the same whether or not such files exist. Its
// order is the order of reading: the user's file comes before the machine's.
TEST(ConfigurationFiles, UserFileFirstThenTheSystemFile) {
  using List = std::vector<std::string>;
  EXPECT_EQ(timestamp::configuration_files("/x/config", "/home/a", "/etc/v.json"),
            (List{"/x/config/veltrano-webpki-host/config.json", "/etc/v.json"}));
  // XDG_CONFIG_HOME unset, empty or relative: ~/.config.
  for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    // A relative value has to be ignored like an unset one; otherwise the file read would depend
    // on the folder the host was started in.
    EXPECT_EQ(timestamp::configuration_files(xdg, "/home/a", "/etc/v.json"),
              (List{"/home/a/.config/veltrano-webpki-host/config.json", "/etc/v.json"}));
  }
  // With no home known, the user's entry is left out altogether instead of turning into a path
  // under the root, such as "/.config".
  EXPECT_EQ(timestamp::configuration_files(nullptr, nullptr, "/etc/v.json"), (List{"/etc/v.json"}));
  EXPECT_EQ(timestamp::configuration_files(nullptr, "", "/etc/v.json"), (List{"/etc/v.json"}));
  // Pins the path as text: if the constant changed, a file already placed there would no longer be
  // read.
  EXPECT_EQ(std::string(timestamp::kSystemConfigurationFile), "/etc/veltrano-webpki-host/config.json");
}

TEST(ConfigurationFiles, TimestampUrlIsTheTopLevelStringMemberWhenItIsAnAddress) {
  EXPECT_EQ(url_in(R"({"timestamp_url":"https://tsa.example/tsr"})"), "https://tsa.example/tsr");
  // The inner member of the same name holds a number and must not be taken for the top-level one.
  // The JSON escape "\/" has to come out as a plain "/".
  EXPECT_EQ(url_in(" {\n \"a\": [1, {\"timestamp_url\": 2}],\n \"timestamp_url\" : \"http://t\\/x\" }\n"),
            "http://t/x");
  EXPECT_EQ(url_in(R"({"timestamp_url":"http://a", "timestamp_url":"http://b"})"), "http://b");
  // Nothing is found in text that is no object, in a value of another type, scheme or depth, or in
  // text that breaks off or goes on after a good address. The last kind shows that the whole text
  // must parse before its address counts.
  for (const char* none :
       {"", "{}", "[]", "null", R"({"timestamp_url":null})", R"({"timestamp_url":true})",
        R"({"timestamp_url":"ftp://tsa"})", R"({"timestamp_url":"tsa.example"})",
        R"({"nested":{"timestamp_url":"http://tsa"}})", R"({"timestamp_url":"http://tsa"} x)",
        R"({"timestamp_url":"http://tsa")", R"({"timestamp_url":"http://tsa",})",
        R"({"timestamp_url":"http://a", "timestamp_url":1})"}) {
    EXPECT_EQ(url_in(none), std::nullopt) << none;
  }
}

TEST(ConfigurationFiles, FirstFileThatNamesAServerDecides) {
  scratch::ScratchDirectory scratch("veltrano-timestamp-config");
  const auto write = [&](const char* name, const std::string& text) {
    // The stream is a temporary and closes at the end of this statement, so the text is in the
    // file before the path is returned.
    std::ofstream(scratch / name) << text;
    return (scratch / name).string();
  };
  const std::string user = write("user.json", R"({"timestamp_url":"http://user.example"})");
  const std::string system = write("system.json", R"({"timestamp_url":"http://system.example"})");
  const std::string without = write("without.json", R"({"other":"x"})");
  const std::string broken = write("broken.json", "{not json");
  const std::string missing = (scratch / "missing.json").string();
  using Files = std::vector<std::string>;

  // Each file names a different server, so the address returned tells which file decided. A file
  // that is missing, names no server or isn't JSON passes the question on to the next one.
  EXPECT_EQ(timestamp::first_configured_server(Files{user, system}), "http://user.example");
  EXPECT_EQ(timestamp::first_configured_server(Files{missing, system}), "http://system.example");
  EXPECT_EQ(timestamp::first_configured_server(Files{without, system}), "http://system.example");
  EXPECT_EQ(timestamp::first_configured_server(Files{broken, system}), "http://system.example");
  EXPECT_EQ(timestamp::first_configured_server(Files{missing, without}), std::nullopt);
  // A folder where the file should be is no file.
  EXPECT_EQ(timestamp::first_configured_server(Files{scratch.path().string(), system}),
            "http://system.example");
}

// The user's file answers both calls, so a configuration file on the machine running the test
// can't change the outcome.
TEST(ConfigurationFiles, ConfiguredServerReadsXdgConfigHomeThenHome) {
  scratch::ScratchDirectory scratch("veltrano-timestamp-config");
  fs::create_directories(scratch / "xdg/veltrano-webpki-host");
  fs::create_directories(scratch / "home/.config/veltrano-webpki-host");
  std::ofstream(scratch / "xdg/veltrano-webpki-host/config.json")
      << R"({"timestamp_url":"https://xdg.example"})";
  std::ofstream(scratch / "home/.config/veltrano-webpki-host/config.json")
      << R"({"timestamp_url":"https://home.example"})";
  // Each test runs in a process of its own: the environment is this test's.
  ::setenv("HOME", (scratch / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (scratch / "xdg").c_str(), 1);
  EXPECT_EQ(timestamp::configured_server(platform::system_platform()), "https://xdg.example");
  ::unsetenv("XDG_CONFIG_HOME");
  // The environment must be read anew at each call: an answer remembered from the first would
  // still be the xdg address.
  EXPECT_EQ(timestamp::configured_server(platform::system_platform()), "https://home.example");
}

}  // namespace
