/*
 * Starts programs detached from the terminal, waits for them on background threads, and judges
 * from environment variables whether the session is remote.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace platform {

pid_t StartProgram(const std::string& program, const std::vector<std::string>& args, const std::string& workingFolder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard input, output and error are /dev/null, so it never reads from or writes
  // to the launcher's terminal.
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // The folder change happens in the child before it runs the program; the launcher's own working
  // folder is untouched.
  posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn, not posix_spawnp: the program is this path and no other.
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // -1 whenever posix_spawn reports failure; otherwise the child's pid, for WaitInBackground.
  return rc == 0 ? pid : -1;
}

void WaitInBackground(pid_t pid, std::function<void()> onExit) {
  std::thread([pid, onExit = std::move(onExit)] {
    int status;
    // waitpid is retried only on EINTR; onExit runs once the child ends or waitpid fails in any
    // other way.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    onExit();
  }).detach();
}

bool IsRemoteSession() {
  for (const char* v : {"SSH_CONNECTION", "SSH_CLIENT", "XRDP_SESSION"}) {
    const char* s = std::getenv(v);
    if (s && *s) return true;
  }
  // DISPLAY=host:0 names another machine; ":0" and "unix:0" are local.
  const char* display = std::getenv("DISPLAY");
  // Example: "server:10.0" gives host "server" and a remote result, while "localhost:0" and
  // "unix:0" stay local.
  if (display && *display && display[0] != ':') {
    std::string d = display;
    std::string host = d.substr(0, d.find(':'));
    return !(host.empty() || host == "unix" || host == "localhost" || host == "127.0.0.1" || host.rfind("/", 0) == 0);
  }
  return false;
}

}  // namespace platform
