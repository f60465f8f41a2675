// Start-up on Windows: no runtime folder to name; a console to reach.

#include "platform/ui/RuntimeFolder.h"

#include <cstdio>
#include <windows.h>

namespace ui {

const char* dataFolderName() {
    return "Varnholt Updater";
}

bool prepareRuntimeFolder() {
    return true;
}

void reachStartingConsole() {
    // Output sent somewhere already (a pipe, a file) stays where it goes.
    if (GetStdHandle(STD_OUTPUT_HANDLE) != nullptr &&
        GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
    SetConsoleOutputCP(CP_UTF8);
}

} // namespace ui
