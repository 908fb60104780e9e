// Replays inputs through a fuzz target's entry function, one child process per input, so that
// the normal test run covers the seed corpus and the regression inputs in any build:
//
//   fuzz_replay TARGET [--expect-success] PATH...
//
// TARGET is "spec" or "hdf5"; a PATH is a file or a directory of files (hidden files and
// README.md skipped). An input passes when it ends in one of the three accepted ways: success,
// a load failure, or the internal-error exit (its message last on standard error and status 1
// in a production build, or the exception of a fuzzing build). With --expect-success only
// success passes. A sanitizer report, a signal, another status or more than a minute fails.

#include "fuzz_support.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using orvane::fuzz::Outcome;

namespace {

constexpr int STATUS_BASE = 40; // a child's status: STATUS_BASE + its Outcome
constexpr unsigned SECONDS_PER_INPUT = 60;

using Entry = Outcome (*)(const std::uint8_t*, std::size_t);

std::vector<fs::path> inputs_of(const std::vector<std::string>& paths) {
    std::vector<fs::path> files;
    for (const std::string& p : paths) {
        if (!fs::exists(p)) {
            std::fprintf(stderr, "no such input: %s\n", p.c_str());
            std::exit(2);
        }
        if (!fs::is_directory(p)) {
            files.emplace_back(p);
            continue;
        }
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(p)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name[0] != '.' && name != "README.md")
                found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Runs one input in a child; returns an empty string when it passes, else what happened.
std::string replay(Entry entry, const fs::path& file, bool expect_success) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "cannot create a pipe";
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return "cannot fork";
    if (child == 0) {
        ::dup2(pipe_fds[1], STDERR_FILENO);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        ::alarm(SECONDS_PER_INPUT);
        const Outcome outcome = entry(bytes.data(), bytes.size());
        std::fflush(nullptr);
        ::_exit(STATUS_BASE + static_cast<int>(outcome));
    }
    ::close(pipe_fds[1]);
    const std::string err = read_all(pipe_fds[0]);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    std::string verdict;
    if (WIFSIGNALED(status)) {
        verdict = std::string("killed by signal ") + std::to_string(WTERMSIG(status)) +
                  (WTERMSIG(status) == SIGALRM ? " (time limit)" : "");
    } else {
        const int code = WEXITSTATUS(status);
        const bool exit_message = err.ends_with(orvane::INTERNAL_ERROR_MESSAGE);
        Outcome outcome;
        if (code >= STATUS_BASE && code <= STATUS_BASE + 2)
            outcome = static_cast<Outcome>(code - STATUS_BASE);
        else if (code == 1 && exit_message)
            outcome = Outcome::internal_error;
        else
            return "exit status " + std::to_string(code) + "\n" + err;
        if (!expect_success || outcome == Outcome::success) return {};
        verdict = std::string("ended in ") + orvane::fuzz::outcome_name(outcome) +
                  ", expected success";
    }
    return verdict + "\n" + err;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s spec|hdf5 [--expect-success] PATH...\n", argv[0]);
        return 2;
    }
    const std::string target = argv[1];
    Entry entry = nullptr;
    if (target == "spec") {
        orvane::fuzz::spec_initialize();
        entry = orvane::fuzz::run_spec_input;
    } else if (target == "hdf5") {
        orvane::fuzz::hdf5_initialize();
        entry = orvane::fuzz::run_hdf5_input;
    } else {
        std::fprintf(stderr, "unknown target '%s'\n", argv[1]);
        return 2;
    }
    bool expect_success = false;
    std::vector<std::string> paths;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--expect-success") == 0)
            expect_success = true;
        else
            paths.emplace_back(argv[i]);
    }
    const std::vector<fs::path> files = inputs_of(paths);
    int failed = 0;
    for (const fs::path& file : files) {
        const std::string problem = replay(entry, file, expect_success);
        if (problem.empty()) continue;
        ++failed;
        std::fprintf(stderr, "FAILED %s: %s\n", file.c_str(), problem.c_str());
    }
    std::printf("%s: %zu inputs replayed, %d failed\n", target.c_str(), files.size(), failed);
    // A corpus that lost its seeds must not pass unnoticed.
    if (expect_success && files.empty()) return 1;
    return failed == 0 ? 0 : 1;
}
