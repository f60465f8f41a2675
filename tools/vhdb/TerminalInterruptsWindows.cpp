// Ctrl+C in a Windows console: Ctrl+C and Ctrl+Break reach a handler that the
// system runs on a thread of its own.

#include "tools/vhdb/TerminalInterrupts.h"

#include <atomic>
#include <windows.h>

namespace vhdb {

namespace {

std::atomic<bool> interrupted{false};
int guards = 0; // the guards alive; only the outermost one acts

BOOL WINAPI noteInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE; // closing the console or logging off ends the program
    interrupted = true;
    return TRUE;
}

} // namespace

TerminalInterrupts::TerminalInterrupts() {
    if (guards++ > 0)
        return;
    interrupted = false;
    SetConsoleCtrlHandler(noteInterrupt, TRUE);
}

TerminalInterrupts::~TerminalInterrupts() {
    if (--guards > 0)
        return;
    SetConsoleCtrlHandler(noteInterrupt, FALSE);
}

bool TerminalInterrupts::arrived() {
    return interrupted;
}

} // namespace vhdb
