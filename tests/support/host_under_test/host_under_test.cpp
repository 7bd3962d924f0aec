/*
 * Runs a signing host as a child process for end-to-end tests: a request is framed, given to a
 * fresh process, and the framed output is unwrapped into the response body. The Linux side keeps
 * its settings in a map applied to this process only around the runs, and learns what the person
 * was asked from the pinentry's log. The Wine side goes through a launcher script, leaves its
 * variables set in this process, and reads the answers log of a screen it started. Chosen answers
 * and the time-stamp server therefore affect later runs only.
 */
#include "host_under_test.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <expected>
#include <fstream>
#include <future>
#include <utility>

#include "host_process.h"
#include "signed_pdf_checks.h"

namespace e2e {

namespace fs = std::filesystem;
using signed_pdf_checks::read_file;
using signed_pdf_checks::run_command;

namespace {

std::string text_of(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// Single quotes keep spaces and dollar signs from the shell; the path itself must contain no
// single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Sets the variables for the life of the object and puts back what was there before.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) {
      const char* old = ::getenv(name.c_str());
      // Copied at once, because the setenv below may invalidate the pointer from getenv. nullopt
      // records a variable that was unset, as distinct from one set to an empty string.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  // A copy would restore the old values a second time, possibly over newer ones.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace

NssHost::NssHost(NssPaths paths, const fs::path& scratch)
    : paths_(std::move(paths)),
      pinentry_log_(scratch / "pinentry.log"),
      runtime_dir_(scratch / "runtime"),
      config_home_(scratch / "config") {
  // The hosts' lock files: shared by this test's hosts alone (tests that use the tokens take
  // turns through CTest's RESOURCE_LOCK).
  fs::create_directories(runtime_dir_);
  // replace sets exactly 0700 whatever the umask gave; a runtime directory must be its owner's
  // alone.
  fs::permissions(runtime_dir_, fs::perms::owner_all, fs::perm_options::replace);
  // configure_timestamp_server opens a file in this folder, and an ofstream creates no
  // directories.
  fs::create_directories(config_home_ / "veltrano-webpki-host");
  // Only stored here; ask_at_once applies it. The prepared bin folder comes first in PATH so that
  // its programs win over the system's.
  environment_ = {{"HOME", (paths_.prepared / "home").string()},
                  {"SOFTHSM2_CONF", (paths_.prepared / "softhsm2.conf").string()},
                  {"PATH", (paths_.prepared / "bin").string() + ":/usr/bin:/bin"},
                  {"PINENTRY_LOG", pinentry_log_.string()},
                  {"PINENTRY_PIN", "1234"},
                  {"XDG_RUNTIME_DIR", runtime_dir_.string()},
                  {"XDG_CONFIG_HOME", config_home_.string()},
                  // A loopback time-stamp authority is reached directly, whatever proxy the
                  // machine names.
                  {"NO_PROXY", "127.0.0.1"},
                  {"no_proxy", "127.0.0.1"}};
  ::setenv("TZ", "UTC", 1);  // pdfsig prints signing times in the local zone
}

std::string NssHost::prepare() {
  if (fs::exists(paths_.prepared / "ready")) return "";
  return "no prepared NSS database in " + paths_.prepared.string() +
         ": run the tests through ctest (fixture veltrano_nss)";
}

// The hosts run with the test's database, tokens and pinentry; the checkers (pdfsig reads an
// NSS database of its own) keep the test's environment.
std::vector<std::string> NssHost::ask_at_once(const std::string& request, int count) {
  const std::vector<std::uint8_t> frame = veltrano::tools::frame_message(request);
  veltrano::tools::RunOptions options;
  options.timeout = std::chrono::seconds(600);  // they take turns at a token
  std::vector<std::expected<veltrano::tools::HostRun, std::string>> runs;
  {
    // Declared before the futures, so destroyed after them: the variables are in place before the
    // first thread starts and are restored once the last run has ended. Changing the environment
    // while those threads read it would be a data race.
    const ScopedEnvironment scoped(environment_);
    std::vector<std::future<std::expected<veltrano::tools::HostRun, std::string>>> pending;
    for (int i = 0; i < count; ++i) {
      // launch::async gives each run its own thread; a deferred one would start only at get(), one
      // after another. The captured references outlive the threads, since the futures are
      // collected inside this function.
      pending.push_back(std::async(std::launch::async, [&] {
        return veltrano::tools::run_host_process({paths_.host.string()}, frame, options);
      }));
    }
    for (auto& run : pending) runs.push_back(run.get());
  }
  std::vector<std::string> responses;
  for (const auto& run : runs) {
    // Checked on the test's own thread after all runs ended. EXPECT lets the loop go on, so a
    // failed run still adds an empty response and the indexes match the start order; ask() relies
    // on there being one element.
    EXPECT_TRUE(run.has_value()) << (run ? "" : run.error());
    if (run) {
      EXPECT_EQ(run->exit_status, 0);
      EXPECT_EQ(run->errors, "");
    }
    responses.push_back(run ? veltrano::tools::unframe_message(run->output).value_or("") : "");
  }
  return responses;
}

void NssHost::person_answers(Answer answer) {
  // Takes effect at the next run, when the map is applied again.
  environment_["PINENTRY_ANSWER"] = answer == Answer::confirm ? "pin" : "cancel";
}

bool NssHost::pinentry_asked() const { return fs::exists(pinentry_log_); }

std::string NssHost::pinentry_log() const { return pinentry_asked() ? text_of(pinentry_log_) : ""; }

// Every question, the confirmation's or the PIN's, starts with its description.
std::optional<int> NssHost::questions_asked() const {
  const std::string log = pinentry_log();
  int questions = 0;
  // Counts only matches at the start of a line, so the same word inside another line's text is
  // passed over: "SETDESC a\nOK SETDESC b\nSETDESC c" gives 2.
  for (std::size_t at = log.find("SETDESC "); at != std::string::npos; at = log.find("SETDESC ", at + 1)) {
    if (at == 0 || log[at - 1] == '\n') ++questions;
  }
  return questions;
}

std::string NssHost::question_failure(const std::string& origin, const std::string& name) const {
  const std::string log = pinentry_log();
  // The log holds the line as sent, with the line break still escaped as %0A, so `name` must be
  // given in that escaped form too. The \x bytes are UTF-8 curly quotes.
  const std::string expected = "SETDESC Site: " + origin +
                               "%0APede a sua assinatura digital em 1 documento: \xE2\x80\x9C" + name +
                               "\xE2\x80\x9D (";
  if (log.find(expected) != std::string::npos) return "";
  return "the question does not start with \"" + expected + "\":\n" + log;
}

void NssHost::configure_timestamp_server(const std::string& url) {
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next run. A second call replaces it. The address is inserted as it stands and must need no
  // JSON escaping.
  std::ofstream(config_home_ / "veltrano-webpki-host/config.json")
      << R"({"comment": "test", "timestamp_url": ")" << url << R"("})";
}

WineHost::WineHost(WinePaths paths, const fs::path& scratch) : paths_(std::move(paths)), scratch_(scratch) {}

WineHost::~WineHost() {
  // Comes first because it unsets the display variable, which the command below would otherwise
  // inherit. The registry value lives in the prefix and would outlast this object.
  stop_screen();
  // Through the prefix's launcher, on its screen like every other Wine process of the prefix.
  if (timestamp_configured_)
    run_command(quoted(paths_.wine_run) +
                " reg delete 'HKCU\\Software\\Veltrano\\Assinador' /v TimestampUrl /f");
}

std::string WineHost::unavailable() const {
  if (paths_.host.empty() || !fs::exists(paths_.host)) return "no Windows host given (VELTRANO_WINDOWS_HOST)";
  if (paths_.import_tool.empty())
    return "no certificate import tool given (VELTRANO_WINDOWS_IMPORT_TOOL), so no test certificates";
  return "";
}

std::string WineHost::prepare() {
  // These variables stay set for the rest of the process, so this must run before the first
  // request.
  if (fs::exists(paths_.prepared / "ready")) {
    ::setenv("WINEPREFIX", (paths_.prepared / "prefix").c_str(), 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::setenv("TZ", "UTC", 1);  // pdfsig prints signing times in the local zone
    return "";
  }
  return "no prepared Wine prefix in " + paths_.prepared.string() +
         ": run the tests through ctest (fixture veltrano_wine)";
}

std::optional<std::vector<std::uint8_t>> WineHost::run(const std::string& request,
                                                       const std::vector<std::string>& arguments) {
  // The launcher takes the host's path as its first argument and the host's own arguments after
  // it.
  std::vector<std::string> command{paths_.wine_run.string(), paths_.host.string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const auto run = veltrano::tools::run_host_process(command, veltrano::tools::frame_message(request));
  EXPECT_TRUE(run.has_value()) << (run ? "" : run.error());
  if (!run) return std::nullopt;
  // A nonzero exit is recorded as a failure, yet the output is still returned; nullopt means only
  // that the run itself failed.
  EXPECT_EQ(run->exit_status, 0);
  return run->output;
}

std::string WineHost::ask(const std::string& request) {
  const auto output = run(request);
  if (!output) return "";
  return veltrano::tools::unframe_message(*output).value_or("");
}

bool WineHost::start_screen(const fs::path& dir, const std::string& answer) {
  // screen_ remembers one screen, so an earlier one must be stopped before its folder is
  // overwritten here.
  stop_screen();
  const auto started = run_command("bash " + quoted(paths_.screen) + " start " + quoted(dir) + " " + answer);
  EXPECT_EQ(started.status, 0) << started.output;
  if (started.status != 0) return false;
  // Set only after a successful start, so stop_screen never acts on a screen that did not come up.
  screen_ = dir;
  std::string display = text_of(dir / "display");
  while (!display.empty() && display.back() == '\n') display.pop_back();
  ::setenv("VELTRANO_WINE_DISPLAY", display.c_str(), 1);
  return true;
}

void WineHost::stop_screen() {
  // Makes repeated calls harmless: start_screen and the destructor both call this without
  // checking.
  if (!screen_) return;
  ::unsetenv("VELTRANO_WINE_DISPLAY");
  run_command("bash " + quoted(paths_.screen) + " stop " + quoted(*screen_));
  screen_.reset();
}

std::string WineHost::screen_answers() const { return screen_ ? text_of(*screen_ / "answers.log") : ""; }

void WineHost::person_answers(Answer answer) {
  // Each answer has its own folder, screen-sign or screen-cancel. A failed start is already
  // recorded by start_screen.
  const char* word = answer == Answer::confirm ? "sign" : "cancel";
  start_screen(scratch_ / (std::string("screen-") + word), word);
}

std::optional<int> WineHost::questions_asked() const {
  if (!screen_) return std::nullopt;
  const std::string answers = screen_answers();
  // One line per answer, counted by its newline: "sign\nsign\n" gives 2.
  return static_cast<int>(std::count(answers.begin(), answers.end(), '\n'));
}

// TimestampUrl under HKCU, as an installation with /TSA= writes it.
void WineHost::configure_timestamp_server(const std::string& url) {
  // The single quotes keep the shell from consuming the backslashes of the key; /f overwrites an
  // existing value without asking.
  const auto added = run_command(
      quoted(paths_.wine_run) +
      " reg add 'HKCU\\Software\\Veltrano\\Assinador' /v TimestampUrl /t REG_SZ /d '" + url + "' /f");
  // Returns from this method on failure, so the flag is set, and the destructor deletes the value,
  // only if it was added.
  ASSERT_EQ(added.status, 0) << added.output;
  timestamp_configured_ = true;
}

}  // namespace e2e
