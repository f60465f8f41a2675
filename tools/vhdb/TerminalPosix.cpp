// The terminal on POSIX systems: arguments and output are UTF-8 already.

#include "tools/vhdb/Terminal.h"

#include <unistd.h>

namespace vhdb::terminal {

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void prepareOutput() {}

bool errorIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

} // namespace vhdb::terminal
