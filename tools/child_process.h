#pragma once
// A run of corvane-join started as a process of its own, as --each -j N does: the playback
// library's ports belong to a whole process, so joins at once are joins in separate
// processes. One form per OS (child_process_posix.cpp, child_process_win.cpp).
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools {

class ChildProcess {
  public:
    // Starts `program` with `args` as they are (no shell reads them), its standard output
    // into the file `outputFile` (made empty), its standard error shared with this program's.
    // It gets a process group of its own, so Ctrl-C at the terminal reaches this program only,
    // which passes it on as it decides. Null with the system's words in `error` when it could
    // not be started.
    static std::unique_ptr<ChildProcess> Start(const std::string& program,
                                               const std::vector<std::string>& args,
                                               const std::string& outputFile, std::string& error);
    ~ChildProcess();  // waits for it, when it was not waited for
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Its exit status once it has ended (-1 for an end by a signal or a crash); none while
    // it runs. Never waits.
    std::optional<int> Poll();
    // Passes on one Ctrl-C: the run stops after the recording in hand, and at once on the
    // second.
    void Interrupt();

  private:
    struct Native;
    explicit ChildProcess(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
    std::optional<int> status_;
};

// The running program's own file, to start it again; empty when it cannot be told.
std::string OwnProgramPath();

}  // namespace corvane::tools
