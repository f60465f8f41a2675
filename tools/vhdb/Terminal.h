#pragma once

#include <string>
#include <vector>

namespace vhdb {

// What vhdb asks of the terminal it runs in, which each system answers its
// own way.
namespace terminal {

// The command line as UTF-8 text, as the program reads every path. Windows
// hands main() its arguments in the system's code page, where a name with a
// letter of another script would be lost; it is read again from the system.
std::vector<std::string> arguments(int argc, char** argv);

// Makes the standard streams carry the bytes the program writes as they are
// (a CSV on standard output keeps its own line ends, where Windows would
// write "\r\n" for every "\n"), and the terminal show its UTF-8 text.
void prepareOutput();

// Whether the standard error stream is a terminal, where someone watches.
bool errorIsTerminal();

} // namespace terminal

} // namespace vhdb
