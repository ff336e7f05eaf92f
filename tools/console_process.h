#pragma once
// What the command-line programs take from their process and console, the same on every OS:
// arguments and paths in UTF-8, the terminal test, the program's folder, Ctrl-C.
#include <atomic>
#include <string>
#include <vector>

#include "platform/utf8_path.h"

namespace corvane::tools {

// The arguments after the program's name, in UTF-8 (Windows hands them over in UTF-16).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// While it lives, stdout and stderr write their bytes as they are (Windows would turn "\n"
// into "\r\n"), and a Windows console shows the program's UTF-8 as text. The console's own
// code page comes back when it goes.
class ConsoleSetup {
  public:
    ConsoleSetup();
    ~ConsoleSetup();
    ConsoleSetup(const ConsoleSetup&) = delete;
    ConsoleSetup& operator=(const ConsoleSetup&) = delete;

  private:
    unsigned savedCodePage_ = 0;
};

bool StderrIsTerminal();
// The width of the terminal on stderr in columns, asked each time (it may be resized); 80
// when it cannot be told.
int StderrColumns();
// The folder of the running program; empty when it cannot be told.
std::string ProgramFolder();
// The current folder; empty when it cannot be told (it was removed), so that no relative
// path is taken from a folder that is not there.
std::string CurrentFolder();

// From now on each Ctrl-C adds one to `count` (and no longer ends the program); a request to
// end the program (SIGTERM or SIGHUP, a closed console window) adds two, so the run stops at
// once as on a second Ctrl-C.
void CountInterrupts(std::atomic<int>& count);

// While it lives, threads started by the calling thread do not take Ctrl-C (or SIGTERM or
// SIGHUP) from it (on POSIX
// the signal would reach any of them); nothing to do on Windows, where it comes on a thread
// of its own.
class InterruptsHeldOff {
  public:
    InterruptsHeldOff();
    ~InterruptsHeldOff();
    InterruptsHeldOff(const InterruptsHeldOff&) = delete;
    InterruptsHeldOff& operator=(const InterruptsHeldOff&) = delete;
};

// UTF-8 paths for std::filesystem and the file streams.
using platform::PathFromUtf8;
using platform::Utf8FromPath;

}  // namespace corvane::tools
