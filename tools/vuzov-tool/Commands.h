#pragma once
// The commands of vuzov-tool, the support and release tool. Each takes its own arguments
// (after the command name) and returns the process exit code.
#include <string>
#include <vector>

namespace vuzovtool {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;    // one line: arguments
  const char* summary;  // what it does
  int (*run)(const Args& args);
};

const std::vector<Command>& AllCommands();

}  // namespace vuzovtool
