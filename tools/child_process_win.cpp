/*
 * Runs a child program through CreateProcessW and follows it by its process handle. Start builds
 * one quoted command line, lends the child inheritable handles for output and errors, and keeps
 * the process handle and id; Poll tests the handle without waiting and stores the exit code in
 * status_. The destructor waits only when no status was stored, then closes the handle, which
 * until then also keeps the id from being reused for another process.
 */
#include <windows.h>

#include <string>

#include "platform/wide_text.h"
#include "platform/win/command_line.h"
#include "tools/child_process.h"

namespace corvane::tools {

struct ChildProcess::Native {
    HANDLE process = nullptr;
    DWORD id = 0;
};

ChildProcess::ChildProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const std::string& outputFile,
                                                  std::string& error) {
    const std::wstring wideProgram = platform::WideFromUtf8(program);
    // The child splits this single string itself, so the program's name goes first and each
    // argument is quoted to come out whole.
    std::wstring commandLine = platform::QuotedArgument(wideProgram);
    for (const std::string& a : args)
        commandLine += L" " + platform::QuotedArgument(platform::WideFromUtf8(a));

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output =
        CreateFileW(platform::WideFromUtf8(outputFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                    &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        error = "cannot write " + outputFile;
        return nullptr;
    }
    // The standard error handle may not be inheritable, so a duplicate that is gets lent instead.
    HANDLE errors = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(),
                    &errors, 0, TRUE, DUPLICATE_SAME_ACCESS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    PROCESS_INFORMATION info{};
    // A group of its own: the console's Ctrl-C is this program's to pass on (as Ctrl-Break,
    // which a new group takes).
    const BOOL started =
        CreateProcessW(wideProgram.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info);
    // Read before the CloseHandle calls, which could change the last error.
    const DWORD why = GetLastError();
    // A started child has its own copies by now; keeping this one would hold the output file open
    // here.
    CloseHandle(output);
    if (errors != nullptr) CloseHandle(errors);
    if (!started) {
        error = "cannot start " + program + " (error " + std::to_string(why) + ")";
        return nullptr;
    }
    CloseHandle(info.hThread);
    auto native = std::make_unique<Native>();
    native->process = info.hProcess;
    native->id = info.dwProcessId;
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(native)));
}

ChildProcess::~ChildProcess() {
    if (native_->process == nullptr) return;
    if (!status_) WaitForSingleObject(native_->process, INFINITE);
    CloseHandle(native_->process);
}

std::optional<int> ChildProcess::Poll() {
    if (status_) return status_;
    if (WaitForSingleObject(native_->process, 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    // A crash ends with a large code such as 0xC0000005, above 255, and is told as -1; an exit
    // with 2 stays 2.
    status_ =
        GetExitCodeProcess(native_->process, &code) && code <= 255 ? static_cast<int>(code) : -1;
    return status_;
}

std::string OwnProgramPath() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return {};
    path.resize(n);
    return platform::Utf8FromWide(path);
}

void ChildProcess::Interrupt() {
    if (!status_) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, native_->id);
}

}  // namespace corvane::tools
