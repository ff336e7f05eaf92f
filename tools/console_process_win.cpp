#include <windows.h>
// shellapi.h needs windows.h first.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/wide_text.h"
#include "tools/console_process.h"

namespace corvane::tools {

namespace {

std::atomic<int>* g_interrupts = nullptr;

// Runs on a thread the system starts for it; it only counts, the main thread acts.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        if (g_interrupts != nullptr) g_interrupts->fetch_add(1);
        return TRUE;
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The console is going away: stop at once, as a second Ctrl-C does. The system ends
        // the process once this returns (5 s at most), so it waits here while the main thread
        // ends the run and leaves the files in order; the process ends with main.
        if (g_interrupts != nullptr) g_interrupts->fetch_add(2);
        Sleep(4500);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return args;
    for (int i = 1; i < count; ++i) args.push_back(platform::Utf8FromWide(wide[i]));
    LocalFree(wide);
    return args;
}

ConsoleSetup::ConsoleSetup() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    savedCodePage_ = GetConsoleOutputCP();
    if (savedCodePage_ != 0) SetConsoleOutputCP(CP_UTF8);
}

ConsoleSetup::~ConsoleSetup() {
    if (savedCodePage_ != 0) SetConsoleOutputCP(savedCodePage_);
}

bool StderrIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

std::string ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::string();
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);  // cut short: a longer path
    }
    const std::size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::string() : platform::Utf8FromWide(path.substr(0, cut));
}

std::string CurrentFolder() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring path(size, L'\0');
    const DWORD n = size == 0 ? 0 : GetCurrentDirectoryW(size, path.data());
    if (n == 0 || n >= size) return "C:\\";
    path.resize(n);
    return platform::Utf8FromWide(path);
}

void CountInterrupts(std::atomic<int>& count) {
    g_interrupts = &count;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

InterruptsHeldOff::InterruptsHeldOff() = default;
InterruptsHeldOff::~InterruptsHeldOff() = default;

}  // namespace corvane::tools
