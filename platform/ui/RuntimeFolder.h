#pragma once

namespace ui {

// Qt keeps per-session files in $XDG_RUNTIME_DIR, which a desktop session
// sets. Where it is unset (a terminal over ssh, a container, a service), Qt
// falls back to <temp>/runtime-<user> and says so on standard error at every
// start. Called before the QApplication is made, this names that same folder
// in the variable, made private as the XDG base directory rules require
// (owned by the user, mode 0700), so Qt uses it without a word. A variable
// already set is left alone. Returns false, leaving the variable unset, when
// the folder cannot be had that way: a file or another user's folder in the
// way is worth Qt's warning. Windows has no such folder: there it does
// nothing and returns true.
bool prepareRuntimeFolder();

// The name of the program's own folder in the user's data folder, as the
// system's programs name theirs: "varnholt-updater" on POSIX desktops,
// "Varnholt Updater" in %LOCALAPPDATA% on Windows.
const char* dataFolderName();

// Lets a program that has no console of its own (a Windows program with a
// window) write to the console of the terminal it was started from, so
// that "--help" and "--version" are seen there. Elsewhere the standard
// streams are the terminal's already and this does nothing.
void reachStartingConsole();

} // namespace ui
