#pragma once
// The real luxi program as a process, for the tests of its command line: arguments, environment,
// standard input, output and error in files (or error on a terminal), its end awaited with a limit.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/files.h"

extern char** environ;

namespace luxi::test_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- The program as a process ----

struct Ended {
  bool exited = false;  // ended by itself within the limit, not by a signal
  int status = -1;
};

// One run of luxi. Standard output and error go to files (or error to a terminal), standard input
// comes from a file or /dev/null. The environment is the test's own without any marketplace,
// cookie, history, display or locale setting, plus `env`.
class Luxi {
 public:
  struct Options {
    std::vector<std::string> env;
    std::optional<std::string> input;  // standard input
    int stderrFd = -1;                 // e.g. a terminal; else a file
  };

  Luxi(const fs::path& dir, const std::vector<std::string>& args, const Options& options)
      : out_(dir / "stdout.txt"), err_(dir / "stderr.txt") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      const std::string_view name = entry.substr(0, entry.find('='));
      // No locale either: the command line speaks English unless a test gives it a language.
      if (name != "LUXI_MARKETPLACE" && name != "LUXI_COOKIE_FILE" && name != "LUXI_HISTORY_FILE" &&
          name != "QT_QPA_PLATFORM" && name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "LANGUAGE" &&
          name != "LC_ALL" && name != "LC_MESSAGES" && name != "LANG")
        env.emplace_back(entry);
    }
    env.insert(env.end(), options.env.begin(), options.env.end());
    const fs::path in = dir / "stdin.txt";
    if (options.input) writeFile(in, *options.input);

    std::vector<std::string> argStrings{"luxi"};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, options.input ? in.c_str() : "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (options.stderrFd >= 0)
      posix_spawn_file_actions_adddup2(&actions, options.stderrFd, 2);
    else
      posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, LUXI_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Luxi() {
    if (pid_ > 0) wait(0s);
  }

  // Waits for the end, at most `limit`; a program still running then is killed.
  Ended wait(std::chrono::milliseconds limit = 20s) {
    Ended ended;
    if (pid_ <= 0) return ended;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int raw = 0;
    while (waitpid(pid_, &raw, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &raw, 0);
        pid_ = -1;
        return ended;
      }
      std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
    ended.exited = WIFEXITED(raw);
    ended.status = ended.exited ? WEXITSTATUS(raw) : -1;
    return ended;
  }

  void signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
  }
  bool started() const { return pid_ > 0; }
  std::string out() const { return readFile(out_); }
  std::string err() const { return readFile(err_); }

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
};

// Polls `done` every 20 ms for at most `limit`.
template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds limit = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}


}  // namespace luxi::test_support
