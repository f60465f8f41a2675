#pragma once

#include "tests/support/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include "platform/db/Path.h"

#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testing_support {

// What a run of vhdb printed and how it ended.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

#ifdef _WIN32
// The built vhdb (VHDB_PATH), started with its output going to files rather than pipes, so
// that a long run cannot stall on a full pipe while the test waits. Windows has no
// launcher (setpriv) and no signals: a test of those starts with VH_POSIX_ONLY.
class VhdbProgram {
public:
    VhdbProgram(const TempDir& dir, std::vector<std::string> args,
                std::vector<std::string> launcher = {})
        : outPath_(dir.file("stdout")), errPath_(dir.file("stderr")) {
        EXPECT_TRUE(launcher.empty()) << "no launcher on Windows";
        args.insert(args.begin(), VHDB_PATH);
        std::wstring line;
        for (const std::string& arg : args)
            line += quoted(db::pathOf(arg).wstring()) + L" ";
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const auto create = [&](const std::string& path) {
            return CreateFileW(db::pathOf(path).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        };
        const HANDLE out = create(outPath_);
        const HANDLE err = create(errPath_);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION process{};
        EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &process))
            << "vhdb did not start";
        CloseHandle(out);
        CloseHandle(err);
        process_ = process.hProcess;
        if (process.hThread)
            CloseHandle(process.hThread);
    }
    ~VhdbProgram() {
        if (process_)
            CloseHandle(process_);
    }
    VhdbProgram(const VhdbProgram&) = delete;
    VhdbProgram& operator=(const VhdbProgram&) = delete;

    // Waits until standard error holds `text`; false when the program ended
    // or a minute passed first.
    bool waitForError(const std::string& text) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (readFile(errPath_).find(text) == std::string::npos) {
            if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0)
                return false;
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    Outcome wait() {
        WaitForSingleObject(process_, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return {static_cast<int>(code), readFile(outPath_), readFile(errPath_)};
    }

private:
    // One argument as the C runtime's command-line parser reads it back.
    static std::wstring quoted(const std::wstring& arg) {
        std::wstring text = L"\"";
        std::size_t slashes = 0;
        for (const wchar_t c : arg) {
            if (c == L'\\') {
                ++slashes;
                continue;
            }
            text.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
            slashes = 0;
            text += c;
        }
        text.append(slashes * 2, L'\\');
        return text + L"\"";
    }

    std::string outPath_;
    std::string errPath_;
    HANDLE process_ = nullptr;
};

#else
// The built vhdb (VHDB_PATH), started with its output going to files rather than pipes, so
// that a long run cannot stall on a full pipe while the test waits. A `launcher` runs it
// (setpriv as another user, say) when given.
class VhdbProgram {
public:
    VhdbProgram(const TempDir& dir, std::vector<std::string> args,
                std::vector<std::string> launcher = {})
        : outPath_(dir.file("stdout")), errPath_(dir.file("stderr")) {
        args.insert(args.begin(), VHDB_PATH);
        args.insert(args.begin(), launcher.begin(), launcher.end());
        pid_ = fork();
        if (pid_ == 0) {
            const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            // As at a terminal, whatever the test runner was started with.
            std::signal(SIGINT, SIG_DFL);
            std::vector<char*> argv;
            for (auto& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }

    // Waits until standard error holds `text`; false when the program ended
    // or a minute passed first.
    bool waitForError(const std::string& text) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (readFile(errPath_).find(text) == std::string::npos) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
                return false;
            }
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Waits until the program catches `signal` (its handler is installed);
    // false when it ended or a minute passed first.
    bool waitUntilCatching(int signal) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        const std::string status = "/proc/" + std::to_string(pid_) + "/status";
        while (std::chrono::steady_clock::now() < giveUp) {
            const std::string text = readFile(status);
            const auto at = text.find("SigCgt:");
            if (at == std::string::npos)
                return false;
            const unsigned long long caught = std::stoull(text.substr(at + 7), nullptr, 16);
            if (caught & (1ULL << (signal - 1)))
                return true;
        }
        return false;
    }

    void signal(int number) { kill(pid_, number); }

    // Waits for the program to end; the signal that ended it, or 0 when it
    // exited by itself.
    int waitForSignal() {
        int status = status_.value_or(0);
        if (!status_)
            waitpid(pid_, &status, 0);
        status_ = status;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

    Outcome wait() {
        int status = status_.value_or(0);
        if (!status_)
            waitpid(pid_, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "vhdb did not exit normally";
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(outPath_),
                readFile(errPath_)};
    }

private:
    std::string outPath_;
    std::string errPath_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

#endif

} // namespace testing_support
