#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <streambuf>

#include "platform/wide_text.h"
#include "tools/console_process.h"
#include "tools/wildcard_args.h"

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

// Text for a console goes out as UTF-16 through WriteConsoleW, whole characters at a time:
// written a byte at a time, a character of several UTF-8 bytes would come out garbled.
class ConsoleBuffer final : public std::streambuf {
  public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}
    ~ConsoleBuffer() override { sync(); }

  protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) pending_ += traits_type::to_char_type(c);
        if (c == '\n' || pending_.size() >= 4096) sync();
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize n) override {
        pending_.append(text, static_cast<std::size_t>(n));
        if (pending_.size() >= 4096 || pending_.find('\n') != std::string::npos) sync();
        return n;
    }
    // Writes all but an unfinished character at the end, which waits for its other bytes.
    int sync() override {
        const std::size_t whole = WholeCharacters(pending_);
        const std::wstring wide = platform::WideFromUtf8(pending_.substr(0, whole));
        pending_.erase(0, whole);
        DWORD written = 0;
        return wide.empty() || WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()),
                                             &written, nullptr)
                   ? 0
                   : -1;
    }

  private:
    // How much of `text` ends on a character boundary.
    static std::size_t WholeCharacters(const std::string& text) {
        std::size_t end = text.size();
        std::size_t back = 0;
        while (back < 3 && back < end &&
               (static_cast<unsigned char>(text[end - 1 - back]) & 0xC0) == 0x80)
            ++back;
        if (back == end) return end;
        const auto lead = static_cast<unsigned char>(text[end - 1 - back]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        return length > back + 1 ? end - 1 - back : end;
    }

    HANDLE console_;
    std::string pending_;
};

// The console forms of stdout and stderr while a ConsoleSetup lives.
struct ConsoleStreams {
    std::unique_ptr<ConsoleBuffer> out, err;
    std::streambuf* savedOut = nullptr;
    std::streambuf* savedErr = nullptr;
};
ConsoleStreams g_console;

// The console behind a standard handle, or null when it is redirected to a file or a pipe.
HANDLE ConsoleOf(DWORD standard) {
    const HANDLE handle = GetStdHandle(standard);
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)
               ? handle
               : nullptr;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int, char**) {
    std::vector<std::string> args;
    for (const CommandLineArgument& argument : SplitCommandLine(GetCommandLineW())) {
        for (const std::wstring& arg : ExpandArgument(argument))
            args.push_back(platform::Utf8FromWide(arg));
    }
    return args;
}

ConsoleSetup::ConsoleSetup() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    savedCodePage_ = GetConsoleOutputCP();
    if (savedCodePage_ != 0) SetConsoleOutputCP(CP_UTF8);
    // Redirected output keeps its bytes as they are.
    if (const HANDLE out = ConsoleOf(STD_OUTPUT_HANDLE)) {
        g_console.out = std::make_unique<ConsoleBuffer>(out);
        g_console.savedOut = std::cout.rdbuf(g_console.out.get());
    }
    if (const HANDLE err = ConsoleOf(STD_ERROR_HANDLE)) {
        g_console.err = std::make_unique<ConsoleBuffer>(err);
        g_console.savedErr = std::cerr.rdbuf(g_console.err.get());
    }
}

ConsoleSetup::~ConsoleSetup() {
    if (g_console.out) {
        std::cout.flush();
        std::cout.rdbuf(g_console.savedOut);
        g_console.out.reset();
    }
    if (g_console.err) {
        std::cerr.flush();
        std::cerr.rdbuf(g_console.savedErr);
        g_console.err.reset();
    }
    if (savedCodePage_ != 0) SetConsoleOutputCP(savedCodePage_);
}

bool StderrIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

int StderrColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) != 0) {
        const int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 0) return width;
    }
    return 80;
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
    if (n == 0 || n >= size) return std::string();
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
