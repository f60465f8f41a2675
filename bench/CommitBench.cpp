// What one small commit costs the engine, as an undo file's note is
// committed: a row of 26 values appended to a file held alone in WAL mode
// (synchronous=NORMAL), one transaction a row. Three ways in one run, on new
// files in FOLDER: encrypted with the engine's own crypto steps, encrypted
// with the page cipher this program prepares (platform/db/PageCipher.h), and
// not encrypted. The engine's own steps come first: the page cipher, once
// prepared, serves every connection opened after it.
//
//   commit_bench FOLDER [ROWS]     ROWS commits a way (default 30,000)
#include "platform/db/PageCipher.h"
#include "platform/db/Sqlite.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fmt/format.h>
#include <string>

namespace {

bool exec(sqlite3* handle, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(handle, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
    sqlite3_free(error);
    return false;
}

double cpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// Commits `rows` rows to a new file at `path`; prints µs a commit, wall and CPU.
bool commits(const std::string& way, const std::string& path, const std::string& password,
             int rows) {
    std::filesystem::remove(path);
    sqlite3* handle = nullptr;
    sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (!password.empty())
        sqlite3_key(handle, password.data(), static_cast<int>(password.size()));
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    bool ok = exec(handle, "PRAGMA locking_mode=EXCLUSIVE") &&
              exec(handle, "CREATE TABLE Notes (Seq INTEGER PRIMARY KEY, a, b, c, d, e, f, g, h, "
                           "i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z)") &&
              exec(handle, "PRAGMA journal_mode=WAL") &&
              exec(handle, "PRAGMA synchronous=NORMAL") &&
              sqlite3_prepare_v2(handle,
                                 "INSERT INTO Notes VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                 "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                 -1, &insert, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(handle, "BEGIN IMMEDIATE", -1, &begin, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(handle, "COMMIT", -1, &commit, nullptr) == SQLITE_OK;
    // One statement run and reset, as the program runs BEGIN and COMMIT.
    const auto run = [](sqlite3_stmt* statement) {
        const bool done = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_reset(statement);
        return done;
    };
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    for (int row = 0; ok && row < rows; ++row) {
        ok = run(begin);
        for (int i = 1; i <= 26; ++i) {
            if (i % 3 == 0) {
                sqlite3_bind_int64(insert, i, row * 7 + i);
            } else {
                const std::string text = fmt::format("value {:06} of {}", row, i);
                sqlite3_bind_text(insert, i, text.c_str(), -1, SQLITE_TRANSIENT);
            }
        }
        ok = ok && run(insert) && run(commit);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuStart;
    sqlite3_finalize(insert);
    sqlite3_finalize(begin);
    sqlite3_finalize(commit);
    sqlite3_close_v2(handle);
    std::filesystem::remove(path);
    if (ok)
        std::printf("%-34s %6.1f µs a commit, %6.1f µs CPU\n", way.c_str(), wall * 1e6 / rows,
                    cpu * 1e6 / rows);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: commit_bench FOLDER [ROWS]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int rows = argc > 2 ? std::stoi(argv[2]) : 30000;
    const std::string path = folder + "/commit-bench.db";
    bool ok = commits("encrypted, the engine's own steps", path, "password", rows);
    db::preparePageCipher();
    if (db::pageCipherPrepared())
        ok = commits("encrypted, the page cipher", path, "password", rows) && ok;
    else
        std::printf("the page cipher is not used with this build of the engine\n");
    ok = commits("not encrypted", path, "", rows) && ok;
    return ok ? 0 : 1;
}
