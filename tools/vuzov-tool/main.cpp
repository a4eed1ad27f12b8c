// vuzov-tool: the launcher's support and release tool.
#include <clocale>
#include <cstdio>
#include <cstring>

#include "tools/vuzov-tool/Commands.h"

namespace {

// Prints each registered command with its usage, and its summary on an indented second line.
void PrintHelp() {
  std::printf("vuzov-tool: support and release tool of the launcher\n\nusage: vuzov-tool COMMAND [ARGS]\n\n");
  for (const auto& c : vuzovtool::AllCommands()) std::printf("  %-10s %s\n             %s\n", c.name, c.usage, c.summary);
  std::printf("\nvuzov-tool COMMAND --help shows one command.\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // With no command, the help is shown and the exit code is 2. An explicit --help or -h exits with
  // 0.
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    PrintHelp();
    return argc < 2 ? 2 : 0;
  }
  for (const auto& c : vuzovtool::AllCommands()) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    vuzovtool::Args args(argv + 2, argv + argc);
    // A --help anywhere among a command's arguments shows that command's usage instead of running
    // it.
    for (const auto& a : args) {
      if (a == "--help" || a == "-h") {
        std::printf("usage: vuzov-tool %s %s\n\n%s\n", c.name, c.usage, c.summary);
        return 0;
      }
    }
    return c.run(args);
  }
  // An unknown command exits with code 2, the same code as a missing one.
  std::fprintf(stderr, "vuzov-tool: unknown command '%s' (see vuzov-tool --help)\n", argv[1]);
  return 2;
}
