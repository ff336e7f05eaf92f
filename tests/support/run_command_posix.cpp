/*
 * Starts a program with its output and errors going to two temporary files, waits for it to end,
 * then reads the files back and deletes them. With files in place of pipes the child cannot block
 * on a full pipe, so waiting first and reading afterwards does not deadlock.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/run_command.h"

extern char** environ;

namespace corvane::testsupport {
namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string TempFile(const char* what) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvane-").string() + what + "-XXXXXX";
    // mkstemp fills in the X characters in place and creates the file, so the name stays taken
    // after the close and the child can open it by path.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("cannot make a temporary file");
    close(fd);
    return pattern;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv) {
    CommandResult result;
    if (argv.empty()) return result;
    const std::string outPath = TempFile("out");
    const std::string errPath = TempFile("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_TRUNC, 0);
    std::vector<char*> args;
    // These pointers lead into argv's own strings, which outlive the spawn; the list must end in a
    // null pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int status = 0;
        // A signal can interrupt the wait, which is then simply repeated.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A child killed by a signal has no exit code and leaves the -1.
        if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    } else {
        result.err = "cannot start " + argv[0];
    }
    result.out = ReadWhole(outPath);
    result.err += ReadWhole(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return result;
}

}  // namespace corvane::testsupport
