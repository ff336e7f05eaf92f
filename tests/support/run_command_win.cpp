/*
 * Builds one quoted command line, starts the program with inherited handles to two temporary
 * files, waits, and reads the files back. Files let the child write freely while the parent waits.
 * The handles are closed and the files deleted whether or not the program started.
 */
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/wide_text.h"
#include "platform/win/command_line.h"
#include "tests/support/run_command.h"

namespace corvane::testsupport {
namespace {

using platform::WideFromUtf8;

// A new empty file in the temporary folder, open for the child to write (inherited).
HANDLE InheritedTempFile(std::wstring& path) {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"cvn", 0, name) == 0)
        return INVALID_HANDLE_VALUE;
    // Set once the file exists, so an empty path tells RunCommand that there is nothing to read or
    // delete.
    path = name;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

std::string ReadAndRemove(const std::wstring& path) {
    std::ostringstream text;
    {
        // The inner block closes the stream first, since Windows refuses to delete a file that is
        // open without delete sharing.
        std::ifstream in(std::filesystem::path(path), std::ios::binary);
        text << in.rdbuf();
    }
    DeleteFileW(path.c_str());
    return text.str();
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv) {
    CommandResult result;
    if (argv.empty()) return result;
    std::wstring commandLine;
    // Windows passes a single string, so each argument is quoted to keep its spaces from splitting
    // it.
    for (const std::string& a : argv)
        commandLine +=
            (commandLine.empty() ? L"" : L" ") + platform::QuotedArgument(WideFromUtf8(a));

    std::wstring outPath, errPath;
    HANDLE out = InheritedTempFile(outPath);
    HANDLE err = InheritedTempFile(errPath);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // CreateProcessW is skipped when either file is missing. It may write to the command line,
    // hence the mutable buffer, and the TRUE lets the child inherit the three handles.
    const bool started = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                         CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    if (started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
        if (GetExitCodeProcess(process.hProcess, &code)) result.exitCode = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        result.err = "cannot start " + argv[0];
    }
    for (HANDLE h : {in, out, err}) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    if (!outPath.empty()) result.out = ReadAndRemove(outPath);
    // Appends, so that the message about a failed start is kept.
    if (!errPath.empty()) result.err += ReadAndRemove(errPath);
    return result;
}

}  // namespace corvane::testsupport
