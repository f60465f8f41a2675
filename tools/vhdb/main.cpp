/*
 * Entry point: rebuilds argv from the UTF-8 command line as a pointer array ending in a null
 * pointer and passes it to vhdb::run with the standard streams; anything thrown past run gets a
 * fixed message and status 1.
 */
#include "tools/vhdb/Terminal.h"
#include "tools/vhdb/Vhdb.h"

#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
    try {
        vhdb::terminal::prepareOutput();
        const std::vector<std::string> arguments = vhdb::terminal::arguments(argc, argv);
        std::vector<const char*> pointers;
        for (const std::string& argument : arguments)
            pointers.push_back(argument.c_str());
        pointers.push_back(nullptr);
        return vhdb::run(static_cast<int>(arguments.size()), pointers.data(), std::cout, std::cerr);
    } catch (...) {
        // Only a failure to report a failure ends here.
        std::fputs("vhdb: An unexpected error stopped the program.\n", stderr);
        return 1;
    }
}
