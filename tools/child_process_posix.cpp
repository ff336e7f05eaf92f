/*
 * Runs a child program through posix_spawn and follows it by process id. Start fills in the spawn
 * attributes, and the object it returns holds the id; Poll collects the exit status without
 * blocking and keeps it in status_, which then tells Interrupt to send nothing and the destructor
 * not to wait. The kernel hands over an exit status once, so status_ has to be set in the same
 * call that collects it.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/child_process.h"

extern char** environ;

namespace corvane::tools {

struct ChildProcess::Native {
    pid_t pid = -1;
};

ChildProcess::ChildProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const std::string& outputFile,
                                                  std::string& error) {
    std::vector<char*> argv;
    // posix_spawn wants mutable pointers but leaves the text alone. They borrow from program and
    // args, and the list must end in a null pointer.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Its own process group: the terminal's Ctrl-C is this program's to pass on. The signals
    // this program holds off or counts are the child's own again.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Exec resets caught signals by itself but leaves ignored ones ignored, so these are set to
    // their defaults explicitly.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    auto native = std::make_unique<Native>();
    const int failed =
        posix_spawn(&native->pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        // posix_spawn returns the error number; errno is not where to look.
        error = std::strerror(failed);
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(native)));
}

ChildProcess::~ChildProcess() {
    while (!status_ && native_->pid > 0) {
        int status = 0;
        // A signal may cut the wait short with EINTR, and only then is it repeated.
        if (waitpid(native_->pid, &status, 0) == native_->pid || errno != EINTR) break;
    }
}

std::optional<int> ChildProcess::Poll() {
    if (status_) return status_;
    int status = 0;
    // Zero means still running, and EINTR leaves status_ empty too, so the next call asks again.
    const pid_t ended = waitpid(native_->pid, &status, WNOHANG);
    if (ended == native_->pid) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else if (ended < 0 && errno != EINTR) {
        status_ = -1;  // not ours to wait for any more
    }
    return status_;
}

std::string OwnProgramPath() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts a long path without saying so; a full buffer therefore counts as failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(n));
    return path;
}

void ChildProcess::Interrupt() {
    if (!status_) kill(native_->pid, SIGINT);
}

}  // namespace corvane::tools
