#pragma once

namespace vhdb {

// Catches Ctrl+C for as long as it lives: SIGINT and SIGTERM on POSIX
// systems, Ctrl+C and Ctrl+Break in a Windows console. The handler only
// notes that one came: the merge reads the note before each record and stops
// between two records, so none ends the program half-way through one, a
// second Ctrl+C included. A signal that was ignored when the guard was made (a
// job started in the background) stays ignored. The handlers found at
// construction are put back when the guard goes. Guards nest: one made while
// another lives changes nothing, so an interrupt that the outer one noted
// (before the command line was even read) stays noted.
class TerminalInterrupts {
public:
    TerminalInterrupts();
    ~TerminalInterrupts();
    TerminalInterrupts(const TerminalInterrupts&) = delete;
    TerminalInterrupts& operator=(const TerminalInterrupts&) = delete;

    // Whether an interrupt came since the outermost guard was made.
    static bool arrived();
};

} // namespace vhdb
