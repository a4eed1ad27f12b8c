#pragma once
// Starting a program and waiting for it.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Starts program with argv {program, args...} in workingFolder, standard input, output and
// error on /dev/null, the launcher's environment. Returns the process id, or -1.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& args, const std::string& workingFolder);

// A detached thread that waits for the process without time limit, then calls onExit.
void WaitInBackground(pid_t pid, std::function<void()> onExit);

// The session is a remote one (SSH, XRDP, or a display on another host).
bool IsRemoteSession();

}  // namespace platform
