// corvane-join run as a child process: its exit status, its messages and its JSON report. The
// JoinCommand cases need no ffmpeg (their recordings are built byte by byte); the
// JoinRecordings ones make real recordings with ffmpeg ("e2e") and are built where ffmpeg can
// be waited for and Ctrl-C sent as a signal: not on Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <tuple>

#include "platform/paths.h"
#include "tests/platform/temp_dir.h"
#include "tests/playback/stream_builder.h"
#include "tests/support/run_command.h"
#include "tests/tools/built_program.h"
#include "tests/tools/json_value.h"

#if defined(CORVANE_JOIN_WITH_FFMPEG)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/utf8_path.h"
#include "tests/support/ffprobe_checks.h"

extern char** environ;
#endif

namespace corvane::toolstest {
namespace {

namespace fs = std::filesystem;
namespace ts = corvane::testsupport;
using platform::PathFromUtf8;
using platform::testing::TempDir;

const std::string kJoin = BuiltProgram(CORVANE_JOIN_PATH, "corvane-join.exe");

ts::CommandResult Join(std::vector<std::string> args) {
    args.insert(args.begin(), kJoin);
    return ts::RunCommand(args);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(PathFromUtf8(path), std::ios::binary) << bytes;
}

// The report on stdout; a failure (and an empty object) when it is not JSON.
Json Report(const ts::CommandResult& r) {
    try {
        return JsonReader::Parse(r.out);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << " in:\n" << r.out;
        return Json{};
    }
}

std::string Field(const Json& json, const std::string& key) {
    try {
        return json[key].text;
    } catch (const std::exception& e) {
        return std::string("<") + e.what() + ">";
    }
}

TEST(JoinCommand, HelpIsAManualPage) {
    const ts::CommandResult r = Join({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES"})
        EXPECT_NE(("\n" + r.out).find(std::string("\n") + section + "\n"), std::string::npos)
            << section;
    EXPECT_EQ(r.err, "");
    // Every mark got the system's words; each system's page speaks only of its own ways.
    EXPECT_EQ(r.out.find('@'), std::string::npos);
#if defined(_WIN32)
    for (const char* posixOnly : {"SIGTERM", "SIGHUP", "kill -9", "sha256sum -c", "extents", "~/"})
        EXPECT_EQ(r.out.find(posixOnly), std::string::npos) << posixOnly;
    for (const char* own : {"closing the console window", "Get-FileHash", "Task Manager"})
        EXPECT_NE(r.out.find(own), std::string::npos) << own;
#else
    for (const char* own : {"SIGTERM", "kill -9", "sha256sum -c", "extents"})
        EXPECT_NE(r.out.find(own), std::string::npos) << own;
    EXPECT_EQ(r.out.find("Get-FileHash"), std::string::npos);
#endif
}

// Each invocation that must end before anything is written: its exit status, its words on
// stderr and its report. Two files that are not recordings stand for recordings here: the
// refusals come before any is read.
TEST(JoinCommand, RefusesBeforeWriting) {
    TempDir dir;
    const std::string a = dir / "a.mp4";
    const std::string b = dir / "b.mp4";
    WriteFile(a, "not a recording");
    WriteFile(b, "nor this");
    ASSERT_TRUE(fs::create_directory(dir / "folder.mp4"));
    ASSERT_TRUE(fs::create_directory(dir / "sub"));
#if !defined(_WIN32)  // Windows has no FIFO in a folder, nor symbolic links without privilege
    ASSERT_EQ(mkfifo((dir / "pipe.mp4").c_str(), 0644), 0);
    fs::create_directory_symlink(dir / "nowhere", dir / "gone");
#endif

    struct Case {
        std::string what;
        std::vector<std::string> args;
        std::string err;     // a piece of stderr
        std::string status;  // the report's status; empty: no report asked
        std::string refusal;
    };
    const Case cases[] = {
        {"no arguments", {}, "give the joined file with -o OUT", "", ""},
        {"an unknown option", {"-o", dir / "x", "--fast", a, b}, "unknown option --fast", "", ""},
        {"a bad pause", {"-o", dir / "x", "--pause-ms", "soon", a, b}, "--pause-ms", "", ""},
        {"one recording",
         {"--report", "json", "-o", dir / "x", a},
         "corvane-join: need at least two recordings\n",
         "refused",
         "fewer-than-two"},
        {"a folder that cannot be made",
         {"--report", "json", "-o", dir / "no/such/x", a, b},
         "corvane-join: cannot create the folder " + (dir / "no") + platform::kPathSeparator +
             "such: ",  // and the system's reason
         "refused",
         "cannot-create-folder"},
#if defined(_WIN32)
        {"a device's name",
         {"--report", "json", "-o", dir / "NUL.mp4", a, b},
         "Windows keeps these names for devices",
         "refused",
         "name-reserved-device"},
        {"a drive that does not exist",
         {"--report", "json", "-o", "Q:\\nothere\\x", a, b},
         "is on a drive that does not exist or a share that cannot be reached",
         "refused",
         "folder-volume-missing"},
#else
        {"a hidden name", {"-o", dir / ".x", a, b}, "must not begin with \".\"", "", ""},
        {"a device as OUT",
         {"--report", "json", "-o", "/dev/null", a, b},
         "corvane-join: /dev/null is not a regular file (a device, a pipe): give the joined "
         "file's name\n",
         "",
         ""},
        {"a folder that is a link to nothing",
         {"--report", "json", "-o", dir / "gone/x", a, b},
         "corvane-join: the folder " + (dir / "gone") + " is a symbolic link to " +
             (dir / "nowhere") + ", which does not exist",
         "",
         ""},
#endif
        {"standard output as OUT",
         {"--report", "json", "-o", "-", a, b},
         "corvane-join: the joined file cannot go to standard output (-o -)",
         "",
         ""},
        {"an existing folder as OUT",
         {"--check", "-o", dir / "sub", a, b},
         "corvane-join: " + (dir / "sub") + " is a folder: give the joined file's name, such as " +
             (dir / "sub") + platform::kPathSeparator + "joined.mp4\n",
         "",
         ""},
        {"a name too long: the joined file cannot be created",
         {"--report", "json", "-o", dir / std::string(300, 'n'), a, b},
         "cannot create " + (dir / std::string(300, 'n')) + ".mp4: ",
         "destination-failed",
         ""},
        {"a folder under the output name",
         {"--report", "json", "-o", dir / "folder", a, b},
         "exists and is not a regular file",
         "destination-not-file",
         ""},
#if !defined(_WIN32)
        {"a pipe under the output name",
         {"--report", "json", "-o", dir / "pipe.mp4", a, b},
         "exists and is not a regular file",
         "destination-not-file",
         ""},
#endif
        {"the output is one of the recordings",
         {"--report", "json", "-o", dir / "a", a, b},
         "corvane-join: " + (dir / "a.mp4") + " is one of the recordings; nothing was written\n",
         "refused-same-as-source",
         ""},
        {"nothing that can be joined",
         {"--report", "json", "-o", dir / "x", a, b},
         "corvane-join: none of the recordings could be joined; nothing was written\n",
         "nothing-to-join",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ts::CommandResult r = Join(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.status.empty()) {
            EXPECT_EQ(r.out, "");
            continue;
        }
        const Json report = Report(r);
        EXPECT_EQ(Field(report, "status"), c.status);
        if (!c.refusal.empty()) {
            EXPECT_EQ(Field(report, "refusal"), c.refusal);
        }
    }
    EXPECT_EQ(ReadAll(a), "not a recording") << "a source was changed";
    EXPECT_FALSE(fs::exists(dir / "x.mp4"));
    EXPECT_FALSE(fs::exists(dir / "x.mp4.partial"));
    EXPECT_FALSE(fs::exists(dir / "no"));
    EXPECT_FALSE(fs::exists(dir / "sub.mp4"));
    EXPECT_TRUE(fs::is_empty(dir / "sub"));
#if !defined(_WIN32)
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.mp4"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
#endif

    // Left out and named: both were tried, in name order.
    const Json report = Report(Join({"--report", "json", "--quiet", "-o", dir / "x", b, a}));
    ASSERT_EQ(report["recordings"].items.size(), 2u);
    EXPECT_EQ(report["recordings"][0]["path"].text, a);
    EXPECT_EQ(report["recordings"][0]["problem"].text, "not-a-recording");
    EXPECT_EQ(report["recordings"][0]["problem_text"].text, "it is not a recording (left out)");
    EXPECT_EQ(report["recordings"][1]["bytes_appended"].number, 0);
}

// An existing OUT: refused before anything is written, unless --overwrite (-y) says it may be
// replaced; then the whole join replaces it.
TEST(JoinCommand, AnExistingOutIsReplacedOnlyWithOverwrite) {
    TempDir dir;
    std::vector<std::string> paths;
    std::uint64_t firstDts = 45000;
    for (const char* name : {"a.mp4", "b.mp4"}) {
        const auto rec = playback::testing::SimpleRecording(50, firstDts);
        firstDts += 50 * 3600;
        paths.push_back(dir / name);
        WriteFile(paths.back(), std::string(rec.bytes.begin(), rec.bytes.end()));
    }
    const std::string out = dir / "joined.mp4";
    const std::string earlier = "the first camera's join";
    WriteFile(out, earlier);

    for (const bool check : {false, true}) {
        SCOPED_TRACE(check ? "--check" : "run");
        std::vector<std::string> args = {"--report", "json", "-o", out, paths[0], paths[1]};
        if (check) args.insert(args.begin(), "--check");
        const ts::CommandResult r = Join(args);
        EXPECT_EQ(r.exitCode, 2);
        // The check's words are in its JSON report, where a Windows path's separators are
        // escaped: read them back out of it.
        const std::string said = check ? Field(Report(r), "message") : r.err;
        EXPECT_NE(said.find(out + " already exists; nothing was written"), std::string::npos)
            << said;
        EXPECT_NE(said.find("--overwrite"), std::string::npos) << said;
        if (!check) {
            const Json report = Report(r);
            EXPECT_EQ(Field(report, "status"), "destination-exists");
            EXPECT_TRUE(report["written"].IsNull());
            EXPECT_TRUE(report["earlier_file_kept"].boolean);
        }
        EXPECT_EQ(ReadAll(out), earlier);
        EXPECT_FALSE(fs::exists(out + ".partial"));
    }

    for (const char* option : {"--overwrite", "-y"}) {
        SCOPED_TRACE(option);
        WriteFile(out, earlier);
        const ts::CommandResult r =
            Join({option, "--report", "json", "--pause-ms", "0", "-o", out, paths[0], paths[1]});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("corvane-join: joined 2 recordings into " + out + " ("),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("), replacing the earlier file\n"), std::string::npos) << r.err;
        const Json report = Report(r);
        EXPECT_EQ(Field(report, "written"), out);
        EXPECT_TRUE(report["written_complete"].boolean);
        EXPECT_FALSE(report["earlier_file_kept"].boolean);
        EXPECT_EQ(ReadAll(out).substr(0, ReadAll(paths[0]).size()), ReadAll(paths[0]));
        EXPECT_FALSE(fs::exists(out + ".partial"));
    }
}

// Two recordings built byte by byte, `a.mp4` and `b.mp4` in `dir`, the second continuing the
// first's clocks.
std::vector<std::string> TwoRecordings(const TempDir& dir) {
    std::vector<std::string> paths;
    std::uint64_t firstDts = 45000;
    for (const char* name : {"a.mp4", "b.mp4"}) {
        const auto rec = playback::testing::SimpleRecording(50, firstDts);
        firstDts += 50 * 3600;
        paths.push_back(dir / name);
        WriteFile(paths.back(), std::string(rec.bytes.begin(), rec.bytes.end()));
    }
    return paths;
}

// A recording named as the partial file the run writes first (OUT.mp4.partial) is named as
// itself, not as OUT; with --check and in the run alike.
TEST(JoinCommand, ARecordingUnderThePartialNameIsNamedRightly) {
    TempDir dir;
    std::vector<std::string> paths = TwoRecordings(dir);
    const std::string partial = dir / "joined.mp4.partial";
    fs::rename(PathFromUtf8(paths[1]), PathFromUtf8(partial));
    const std::string words = partial + " is one of the recordings, and the run writes " +
                              (dir / "joined.mp4") + " there first; nothing was written";
    const ts::CommandResult check = Join({"--check", "-o", dir / "joined", paths[0], partial});
    EXPECT_EQ(check.exitCode, 2);
    EXPECT_NE(check.out.find(words), std::string::npos) << check.out;
    const ts::CommandResult run = Join({"-o", dir / "joined", paths[0], partial});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(words), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "joined.mp4"));
}

#if !defined(_WIN32)
// Run by the shell: standard output that refuses every byte (/dev/full) and a current folder
// that was removed. Each is told, and none passes for success.
TEST(JoinCommand, AFailedStandardOutputOrAGoneFolderIsNotSuccess) {
    TempDir dir;
    const std::vector<std::string> paths = TwoRecordings(dir);
    const std::string recordings = "'" + paths[0] + "' '" + paths[1] + "'";
    const std::string out = dir / "joined";
    const struct {
        const char* what;
        std::string script;
        int status;
        std::string err;
    } cases[] = {
        {"--check", "--check -o '" + out + "' " + recordings + " > /dev/full", 2,
         "corvane-join: cannot write to standard output: No space left on device\n"},
        {"--check --report json",
         "--check --report json -o '" + out + "' " + recordings + " > /dev/full", 2,
         "cannot write to standard output: No space left on device"},
        {"a run's report", "--report json -o '" + out + "' " + recordings + " > /dev/full", 1,
         "cannot write to standard output: No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(PathFromUtf8(out + ".mp4"));
        const ts::CommandResult r =
            ts::RunCommand({"sh", "-c", "exec '" + kJoin + "' " + c.script});
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // The joined file of the run is whole: only its report was lost.
    EXPECT_TRUE(fs::exists(out + ".mp4"));

    // Started in a folder that is then removed: "-o joined" has nowhere to go.
    const std::string gone = dir / "gone";
    const ts::CommandResult r =
        ts::RunCommand({"sh", "-c",
                        "mkdir '" + gone + "' && cd '" + gone + "' && rmdir '" + gone +
                            "' && exec '" + kJoin + "' -o joined " + recordings});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("corvane-join: the current folder no longer exists"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists("/joined.mp4"));
}
#endif

// Recordings named in three scripts, given in the wrong order: their names reach the program
// whole (on Windows through its UTF-16 command line), are sorted, opened and joined, and come
// back unchanged in its messages and its report.
TEST(JoinCommand, JoinsRecordingsNamedInAnyScript) {
    TempDir dir;
    const std::string names[] = {
        "K\xC3\xA4mera_1.mp4",                                     // Kämera
        "\xD0\x9A\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x80\xD0\xB0_2.mp4",  // Камера
        "\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9_3.mp4",              // カメラ
    };
    std::vector<std::string> paths;
    std::uint64_t firstDts = 45000;
    for (const std::string& name : names) {
        const auto rec = playback::testing::SimpleRecording(50, firstDts);
        firstDts += 50 * 3600;
        paths.push_back(dir / name);
        WriteFile(paths.back(), std::string(rec.bytes.begin(), rec.bytes.end()));
    }
    const std::string out =
        (dir / "\xD0\x9A\xE3\x82\xAB") + platform::kPathSeparator + "K\xC3\xA4m \xE3\x82\xAB";

    const ts::CommandResult r = Join(
        {"--report", "json", "--pause-ms", "0", "-o", out + ".mp4", paths[2], paths[0], paths[1]});

    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("corvane-join: joined 3 recordings into " + out + ".mp4 ("),
              std::string::npos)
        << r.err;
    const Json report = Report(r);
    EXPECT_EQ(Field(report, "status"), "complete");
    EXPECT_EQ(Field(report, "destination"), out + ".mp4");
    const Json& recs = report["recordings"];
    ASSERT_EQ(recs.items.size(), 3u);
    double appended = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(recs[i]["path"].text, paths[static_cast<std::size_t>(i)]) << "name order";
        EXPECT_TRUE(recs[i]["problem"].IsNull()) << i;
        EXPECT_GT(recs[i]["bytes_appended"].number, 0) << i;
        appended += recs[i]["bytes_appended"].number;
    }
    const std::string joined = ReadAll(out + ".mp4");
    EXPECT_EQ(static_cast<double>(joined.size()), appended);
    EXPECT_EQ(joined.substr(0, ReadAll(paths[0]).size()), ReadAll(paths[0]))
        << "the first recording is copied as it is";
    EXPECT_FALSE(fs::exists(PathFromUtf8(out + ".mp4.partial")));

    // The third recording continues the clocks read back from the file joined so far: the
    // same file as joining the first two, then that join and the third.
    const std::string firstTwo = dir /
                                 "\xE3\x82\xAB"
                                 "12.mp4";
    ASSERT_EQ(Join({"--quiet", "-o", firstTwo, paths[0], paths[1]}).exitCode, 0);
    const std::string again = dir /
                              "\xE3\x82\xAB"
                              "123.mp4";
    ASSERT_EQ(Join({"--quiet", "--keep-order", "-o", again, firstTwo, paths[2]}).exitCode, 0);
    EXPECT_TRUE(ReadAll(again) == joined) << "the clocks of the third recording differ";
}

#if defined(_WIN32)
// Ctrl-C on Windows comes as a console control event to every process on the console: the
// program shares this test's console, and the test lets the event pass.
class ConsoleChild {
  public:
    ConsoleChild(const std::vector<std::string>& args, const std::string& outPath) {
        std::wstring commandLine = L"\"" + platform::WideFromUtf8(kJoin) + L"\"";
        for (const std::string& a : args) commandLine += L" \"" + platform::WideFromUtf8(a) + L"\"";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE errWrite = nullptr;
        CreatePipe(&err_, &errWrite, &inherit, 0);
        SetHandleInformation(err_, HANDLE_FLAG_INHERIT, 0);
        HANDLE out = CreateFileW(platform::WideFromUtf8(outPath).c_str(), GENERIC_WRITE, 0,
                                 &inherit, CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = out;
        startup.hStdError = errWrite;
        PROCESS_INFORMATION process{};
        started_ = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &process);
        CloseHandle(errWrite);
        CloseHandle(out);
        if (!started_) return;
        process_ = process.hProcess;
        id_ = process.dwProcessId;
        CloseHandle(process.hThread);
    }
    ~ConsoleChild() {
        if (process_ != nullptr) {
            TerminateProcess(process_, 9);
            WaitForSingleObject(process_, INFINITE);
            CloseHandle(process_);
        }
        CloseHandle(err_);
    }
    bool Started() const { return started_; }
    bool Interrupt() const { return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0; }
    // Reads stderr until a line holds `piece`; false at its end.
    bool WaitForLine(const std::string& piece) {
        for (;;) {
            const std::size_t end = text_.find('\n', seen_);
            if (end != std::string::npos) {
                const bool found =
                    text_.substr(seen_, end - seen_).find(piece) != std::string::npos;
                seen_ = end + 1;
                if (found) return true;
                continue;
            }
            char buffer[4096];
            DWORD n = 0;
            if (!ReadFile(err_, buffer, sizeof buffer, &n, nullptr) || n == 0) return false;
            text_.append(buffer, n);
        }
    }
    int Finish() {
        while (WaitForLine("\x01")) {
        }
        WaitForSingleObject(process_, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        CloseHandle(process_);
        process_ = nullptr;
        return static_cast<int>(code);
    }
    const std::string& Err() const { return text_; }

  private:
    bool started_ = false;
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
    HANDLE err_ = nullptr;
    std::string text_;
    std::size_t seen_ = 0;
};

BOOL WINAPI IgnoreControl(DWORD) {
    return TRUE;
}

TEST(JoinCommand, CtrlCOnceStopsAfterTheRecordingInHand) {
    if (GetConsoleWindow() == nullptr && !AllocConsole())
        GTEST_SKIP() << "no console to send Ctrl-C through";
    // This test takes the event too: it goes on.
    SetConsoleCtrlHandler(IgnoreControl, TRUE);
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        const auto rec = playback::testing::SimpleRecording(600, 45000 + 600 * 3600 * i);
        paths.push_back(dir / (std::to_string(i) + ".mp4"));
        WriteFile(paths.back(), std::string(rec.bytes.begin(), rec.bytes.end()));
    }
    // Long pauses keep the first recording in hand until the event has been acted on.
    ConsoleChild child({"--report", "json", "--pause-ms", "400", "-o", dir / "joined", paths[0],
                        paths[1], paths[2]},
                       dir / "report.json");
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.WaitForLine("recording 1/3")) << child.Err();
    ASSERT_TRUE(child.Interrupt());
    ASSERT_TRUE(child.WaitForLine("stopping after the recording in hand")) << child.Err();
    EXPECT_EQ(child.Finish(), 1) << child.Err();
    EXPECT_NE(child.Err().find("cancelled after 0.mp4: " + (dir / "joined.mp4") +
                               " is incomplete, it ends with 0.mp4"),
              std::string::npos)
        << child.Err();

    const Json report = JsonReader::Parse(ReadAll(dir / "report.json"));
    EXPECT_EQ(Field(report, "status"), "cancelled");
    EXPECT_EQ(report["recordings"][1]["problem"].text, "not-reached");
    EXPECT_EQ(ReadAll(dir / "joined.mp4"), ReadAll(paths[0])) << "the partial join is in place";
}
#endif

#if defined(CORVANE_JOIN_WITH_FFMPEG)
// A child whose stderr is read line by line while it runs.
class Child {
  public:
    Child(std::vector<std::string> args, const std::string& outPath) {
        args.insert(args.begin(), kJoin);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        err_ = fds[0];
        if (spawned != 0) throw std::runtime_error("cannot start " + kJoin);
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(err_);
    }

    // Reads stderr until a line holds `piece`; false at its end or after `boundMs` without it
    // (a bound against a hang, not a measure of speed).
    bool WaitForLine(const std::string& piece, int boundMs = 120'000) {
        for (;;) {
            std::size_t start = 0;
            for (std::size_t end; (end = text_.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                if (end + 1 > seen_ &&
                    text_.substr(start, end - start).find(piece) != std::string::npos) {
                    seen_ = end + 1;
                    return true;
                }
            }
            if (!ReadSome(boundMs)) return false;
        }
    }
    void Signal(int signal) const { kill(pid_, signal); }
    // Reads stderr to its end and waits for the exit; the exit status, -1 without one.
    int Finish() {
        while (ReadSome(120'000)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Err() const { return text_; }

  private:
    bool ReadSome(int boundMs) {
        pollfd p{err_, POLLIN, 0};
        if (poll(&p, 1, boundMs) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(err_, buffer, sizeof buffer);
        if (n <= 0) return false;
        text_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = 0;
    int err_ = -1;
    std::string text_;
    std::size_t seen_ = 0;  // lines before this offset were matched already
};

// Real recordings, made once: three of one camera in a row (2 s each, start times in their
// names) and one starting 8 s after the second's end.
class JoinRecordings : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!ts::HaveFfmpeg()) return;
        dir_ = new TempDir;
        ts::RecordingOptions options;
        options.seconds = 2;
        const char* names[] = {"CAM01_20240315_120000.mp4", "CAM01_20240315_120002.mp4",
                               "CAM01_20240315_120004.mp4", "CAM01_20240315_120014.mp4"};
        for (int i = 0; i < 4; ++i) {
            options.firstFrame = i * 50;
            recordings_.push_back(ts::MakeTestRecording(dir_->Path(), names[i], options));
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
        recordings_.clear();
    }
    void SetUp() override {
        if (!ts::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        out_ = std::make_unique<TempDir>();
    }
    static std::string Rec(int i) { return recordings_[static_cast<std::size_t>(i)]; }
    std::string Out(const std::string& name) const { return *out_ / name; }

    static TempDir* dir_;
    static std::vector<std::string> recordings_;
    std::unique_ptr<TempDir> out_;
};
TempDir* JoinRecordings::dir_ = nullptr;
std::vector<std::string> JoinRecordings::recordings_;

TEST_F(JoinRecordings, JoinsInNameOrderIntoOneContinuousRecording) {
    const ts::CommandResult r =
        Join({"--report", "json", "-o", Out("joined"), Rec(2), Rec(0), Rec(1)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("corvane-join: joined 3 recordings into " + Out("joined.mp4")),
              std::string::npos)
        << r.err;
    const Json report = Report(r);
    EXPECT_EQ(Field(report, "status"), "complete");
    EXPECT_EQ(Field(report, "destination"), Out("joined.mp4"));
    const Json& recs = report["recordings"];
    ASSERT_EQ(recs.items.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(recs[i]["path"].text, Rec(i)) << "name order";
        EXPECT_TRUE(recs[i]["problem"].IsNull());
        EXPECT_EQ(recs[i]["listed_size"].number, fs::file_size(Rec(i)));
        // The first is copied whole, the later ones without their 40-byte header.
        EXPECT_EQ(recs[i]["bytes_appended"].number, fs::file_size(Rec(i)) - (i == 0 ? 0 : 40));
    }
    EXPECT_EQ(ts::CheckJoined(Out("joined.mp4"), {Rec(0), Rec(1), Rec(2)}, 1.0 / 25),
              std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(Out("joined.mp4.partial")));
}

TEST_F(JoinRecordings, NamesWhatWasLeftOutAndEndsIncomplete) {
    const std::string junk = Out("CAM01_20240315_120001.mp4");
    WriteFile(junk, std::string(5000, 'x'));
    const ts::CommandResult r =
        Join({"--quiet", "--report", "json", "-o", Out("joined.mp4"), Rec(0), junk, Rec(1)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is incomplete"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("CAM01_20240315_120001.mp4: it is not a recording (left out)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("recording 1/3"), std::string::npos) << "--quiet: no progress";
    const Json report = Report(r);
    EXPECT_EQ(Field(report, "status"), "incomplete");
    EXPECT_EQ(report["recordings"][1]["problem"].text, "not-a-recording");
    EXPECT_EQ(report["recordings"][1]["bytes_appended"].number, 0);
    EXPECT_TRUE(report["recordings"][2]["problem"].IsNull());
    EXPECT_EQ(ts::CheckJoined(Out("joined.mp4"), {Rec(0), Rec(1)}, 1.0 / 25),
              std::vector<std::string>{});
}

TEST_F(JoinRecordings, CheckListsTheJoinAndWritesNothing) {
    const std::string junk = Out("notes.mp4");
    WriteFile(junk, "text");
    const ts::CommandResult r = Join(
        {"--check", "--report", "json", "-o", Out("sub/joined"), Rec(3), Rec(1), junk, Rec(2)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(Out("sub"))) << "--check makes no folder";
    const Json report = Report(r);
    EXPECT_TRUE(report["would_start"].boolean);
    EXPECT_EQ(Field(report, "verdict"), "would-start");
    const Json& recs = report["recordings"];
    ASSERT_EQ(recs.items.size(), 4u);
    EXPECT_EQ(recs[0]["path"].text, Rec(1));
    EXPECT_EQ(recs[1]["path"].text, Rec(2));
    EXPECT_EQ(recs[2]["path"].text, Rec(3));
    EXPECT_EQ(recs[3]["problem"].text, "not-a-recording");

    const ts::CommandResult text =
        Join({"--check", "--keep-order", "-o", Out("joined"), Rec(3), Rec(1)});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_LT(text.out.find(Rec(3)), text.out.find(Rec(1))) << "--keep-order\n" << text.out;
    EXPECT_NE(text.out.find("The join would start."), std::string::npos) << text.out;

    const ts::CommandResult refused = Join({"--check", "-o", Rec(1), Rec(1), Rec(2)});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.out.find("is one of the recordings"), std::string::npos) << refused.out;

    // The times come from the library's report of each recording.
    EXPECT_EQ(recs[0]["start_time"].text, "2024-03-15T12:00:02Z");
    EXPECT_NEAR(recs[0]["duration_seconds"].number, 2.0, 0.1);
    EXPECT_NEAR(recs[0]["gap_to_next_seconds"].number, 0.0, 0.1);
    EXPECT_NEAR(recs[1]["gap_to_next_seconds"].number, 8.0, 0.1);
    EXPECT_TRUE(recs[2]["gap_to_next_seconds"].IsNull());
    EXPECT_TRUE(recs[1]["continues_previous"].boolean);
}

// Linux only: Ctrl-C is sent as SIGINT to the child; on Windows it would be a console control
// event, which a test without a console of its own cannot send.
// Ctrl-C once: the run ends after the recording in hand, which is the whole joined file.
TEST_F(JoinRecordings, CtrlCOnceStopsAfterTheRecordingInHand) {
    // Long pauses keep the first recording in hand until the signal has been acted on.
    Child child(
        {"--report", "json", "--pause-ms", "400", "-o", Out("joined"), Rec(0), Rec(1), Rec(2)},
        Out("report.json"));
    ASSERT_TRUE(child.WaitForLine("recording 1/3")) << child.Err();
    child.Signal(SIGINT);
    ASSERT_TRUE(child.WaitForLine("stopping after the recording in hand")) << child.Err();
    EXPECT_EQ(child.Finish(), 1) << child.Err();
    EXPECT_NE(child.Err().find("cancelled after CAM01_20240315_120000.mp4: " + Out("joined.mp4") +
                               " is incomplete, it ends with CAM01_20240315_120000.mp4"),
              std::string::npos)
        << child.Err();

    const Json report = JsonReader::Parse(ReadAll(Out("report.json")));
    EXPECT_EQ(Field(report, "status"), "cancelled");
    const Json& recs = report["recordings"];
    EXPECT_EQ(recs[0]["bytes_appended"].number, fs::file_size(Rec(0)));
    EXPECT_EQ(recs[1]["problem"].text, "not-reached");
    EXPECT_EQ(recs[2]["problem"].text, "not-reached");
    EXPECT_EQ(ReadAll(Out("joined.mp4")), ReadAll(Rec(0))) << "the partial join is in place";
    EXPECT_FALSE(fs::exists(Out("joined.mp4.partial")));
}

// Ctrl-C twice: the run stops at once, within the recording in hand.
TEST_F(JoinRecordings, CtrlCTwiceStopsAtOnce) {
    Child child(
        {"--report", "json", "--pause-ms", "400", "-o", Out("joined"), Rec(0), Rec(1), Rec(2)},
        Out("report.json"));
    ASSERT_TRUE(child.WaitForLine("recording 1/3")) << child.Err();
    child.Signal(SIGINT);
    ASSERT_TRUE(child.WaitForLine("stopping after the recording in hand")) << child.Err();
    child.Signal(SIGINT);
    ASSERT_TRUE(child.WaitForLine("stopping at once")) << child.Err();
    EXPECT_EQ(child.Finish(), 1) << child.Err();

    const Json report = JsonReader::Parse(ReadAll(Out("report.json")));
    EXPECT_EQ(Field(report, "status"), "stopped");
    const Json& recs = report["recordings"];
    const double appended = recs[0]["bytes_appended"].number;
    EXPECT_LT(appended, fs::file_size(Rec(0))) << "cut within the first recording";
    EXPECT_EQ(recs[1]["problem"].text, "not-reached");
    EXPECT_EQ(recs[2]["bytes_appended"].number, 0);
    // What was written stays in place (nothing, when the stop came before the first chunk).
    if (appended > 0) {
        EXPECT_EQ(ReadAll(Out("joined.mp4")), ReadAll(Rec(0)).substr(0, appended));
    } else {
        EXPECT_FALSE(fs::exists(Out("joined.mp4")));
    }
    EXPECT_FALSE(fs::exists(Out("joined.mp4.partial")));
}

std::string Sha256Of(const std::string& path) {
    const ts::CommandResult r = ts::RunCommand({"sha256sum", path});
    return r.exitCode == 0 ? r.out.substr(0, 64) : "sha256sum failed: " + r.err;
}

// --hash sha256: the checksums of what the run read and wrote agree with sha256sum's of the
// files, a recording left out has none, and the sidecar checks the hand-over in its folder.
TEST_F(JoinRecordings, HashesWhatPassesAndWritesASidecarThatSha256sumChecks) {
    const std::string junk = Out("CAM01_20240315_120001.mp4");
    WriteFile(junk, std::string(5000, 'x'));
    const ts::CommandResult r = Join({"--hash", "sha256", "--report", "json", "-o",
                                      Out("hand/joined"), Rec(0), junk, Rec(1), Rec(2)});
    ASSERT_EQ(r.exitCode, 1) << r.err;  // incomplete: the junk was left out
    const std::string joined = Out("hand/joined.mp4");
    const Json report = Report(r);
    EXPECT_EQ(Field(report, "sha256"), Sha256Of(joined));
    const Json& recs = report["recordings"];
    ASSERT_EQ(recs.items.size(), 4u);
    EXPECT_EQ(recs[0]["sha256"].text, Sha256Of(Rec(0))) << "copied";
    EXPECT_TRUE(recs[1]["sha256"].IsNull()) << "left out: not read";
    EXPECT_EQ(recs[2]["sha256"].text, Sha256Of(Rec(1))) << "replayed";
    EXPECT_EQ(recs[3]["sha256"].text, Sha256Of(Rec(2))) << "replayed";
    EXPECT_NE(r.err.find("  " + Sha256Of(joined) + "  " + joined + "\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("  " + std::string(64, '-') + "  " + junk + " (not read in full)"),
              std::string::npos)
        << r.err;

    EXPECT_EQ(ReadAll(joined + ".sha256"), Sha256Of(joined) + "  joined.mp4\n");
    const ts::CommandResult check = ts::RunCommand(
        {"sh", "-c", "cd \"$1\" && sha256sum -c joined.mp4.sha256", "sh", Out("hand")});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(check.out, "joined.mp4: OK\n");
    EXPECT_FALSE(fs::exists(joined + ".sha256.partial"));

    // A changed byte is caught.
    {
        std::fstream f(joined, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(100);
        const char c = static_cast<char>(f.get());
        f.seekp(100);
        f.put(static_cast<char>(c ^ 0x5a));
    }
    EXPECT_NE(ts::RunCommand(
                  {"sh", "-c", "cd \"$1\" && sha256sum -c joined.mp4.sha256", "sh", Out("hand")})
                  .exitCode,
              0);
}

// --report html: the hand-over report beside the join holds a row per recording in join
// order with the checksum sha256sum gives, the hostile name as text, and nothing that loads.
TEST_F(JoinRecordings, WritesAHandOverReportBesideTheJoin) {
    const std::string hostile = Out("<img src=x onerror=alert(1)>.mp4");
    fs::copy_file(Rec(3), hostile);
    const std::string junk = Out("CAM01_20240315_120001.mp4");
    WriteFile(junk, std::string(5000, 'x'));
    const std::vector<std::string> order = {hostile, Rec(0), junk, Rec(1), Rec(2)};
    const ts::CommandResult r =
        Join({"--hash", "sha256", "--report", "html", "--report", "json", "-o", Out("hand/day"),
              Rec(2), junk, Rec(0), hostile, Rec(1)});
    ASSERT_EQ(r.exitCode, 1) << r.err;  // the junk was left out
    const std::string path = Out("hand/day (report).html");
    EXPECT_NE(r.err.find("hand-over report: " + path), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path + ".partial"));
    const std::string html = ReadAll(path);
    std::vector<std::string> names, hashes, fates;
    const auto cell = [&](std::size_t from, const std::string& open, const std::string& close) {
        const std::size_t at = html.find(open, from);
        if (at == std::string::npos) return std::string("<missing>");
        return html.substr(at + open.size(), html.find(close, at) - at - open.size());
    };
    for (std::size_t at = html.find("<tr class=\"recording\">"); at != std::string::npos;
         at = html.find("<tr class=\"recording\">", at + 1)) {
        names.push_back(cell(at, "<td class=\"name\">", "<div"));
        fates.push_back(cell(at, "<td class=\"fate\">", "</td>"));
        hashes.push_back(cell(at, "<td class=\"hash\">", "</td>"));
    }
    ASSERT_EQ(names.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const bool left = order[i] == junk;
        EXPECT_EQ(hashes[i], left ? "not read in full" : Sha256Of(order[i])) << order[i];
        EXPECT_EQ(fates[i], left ? "it is not a recording (left out)" : "joined in full");
    }
    EXPECT_EQ(names[0], "&lt;img src=x onerror=alert(1)&gt;.mp4");
    EXPECT_NE(html.find("<td class=\"hash\">" + Sha256Of(Out("hand/day.mp4")) + "</td>"),
              std::string::npos)
        << "the joined file's checksum";
    for (const char* banned : {"<img", "<script", "src=\"", "href=", "url(", "http:", "https:"})
        EXPECT_EQ(html.find(banned), std::string::npos) << banned;
    EXPECT_NE(html.find("script-src 'none'"), std::string::npos);
    EXPECT_EQ(Field(Report(r), "status"), "incomplete") << "the JSON report beside it";

    // --check joins nothing and makes no report: asking for one is a usage error.
    EXPECT_EQ(Join({"--report", "html", "--check", "-o", Out("c"), Rec(0), Rec(1)}).exitCode, 2);
}

// A Ctrl-C during the last recording is acted on after it, when every byte is written: the
// run ends complete and says that the Ctrl-C changed nothing. The signal can also come after
// the last look at it; then the run ends as though it had not come. Either way the words, the
// report and the exit status agree with the file.
TEST_F(JoinRecordings, CtrlCAfterTheLastByteIsReportedTruthfully) {
    Child child(
        {"--report", "json", "--pause-ms", "600", "-o", Out("joined"), Rec(0), Rec(1), Rec(2)},
        Out("report.json"));
    ASSERT_TRUE(child.WaitForLine("recording 3/3")) << child.Err();
    child.Signal(SIGINT);
    EXPECT_EQ(child.Finish(), 0) << child.Err();
    const Json report = JsonReader::Parse(ReadAll(Out("report.json")));
    EXPECT_EQ(Field(report, "status"), "complete");
    const bool seen = child.Err().find("stopping after the recording in hand") != std::string::npos;
    const std::string joined = "joined 3 recordings into " + Out("joined.mp4");
    const std::string said =
        seen ? "Ctrl-C came after the last recording was written: " + joined : joined;
    EXPECT_NE(child.Err().find("corvane-join: " + said), std::string::npos) << child.Err();
    EXPECT_EQ(Field(report, "message").rfind(said, 0), 0u) << Field(report, "message");
    EXPECT_EQ(child.Err().find("cancelled"), std::string::npos) << child.Err();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(report["recordings"][i]["problem"].IsNull()) << i;
    EXPECT_EQ(ts::CheckJoined(Out("joined.mp4"), {Rec(0), Rec(1), Rec(2)}, 1.0 / 25),
              std::vector<std::string>{});
    if (!seen) std::cout << "note: the Ctrl-C came after the run's last look at it\n";
}

// On an 80-column terminal the bar is redrawn on one line, never reaching the last column,
// and ends at 100 % before the closing sentence.
TEST_F(JoinRecordings, BarFitsAnEightyColumnTerminal) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &size), 0);

    std::vector<std::string> args = {kJoin,         "--pause-ms", "50",   "-o",
                                     Out("joined"), Rec(0),       Rec(1), Rec(2)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    ASSERT_EQ(spawned, 0);
    std::string text;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 120'000) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the child has closed the terminal
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;

    // The terminal turns each line break into "\r\n": the bar's draws all come before the
    // first line break, and the closing sentence after it.
    const std::size_t lineEnd = text.find('\n');
    ASSERT_NE(lineEnd, std::string::npos) << text;
    std::vector<std::string> draws;
    std::stringstream bar(text.substr(0, lineEnd));
    for (std::string draw; std::getline(bar, draw, '\r');)
        if (!draw.empty()) draws.push_back(draw);
    ASSERT_FALSE(draws.empty()) << text;
    for (const std::string& draw : draws) {
        EXPECT_LT(draw.size(), 80u) << draw;
        EXPECT_NE(draw.find(" left"), std::string::npos) << draw;
    }
    EXPECT_NE(draws.back().find("100%"), std::string::npos) << draws.back();
    EXPECT_NE(text.find("corvane-join: joined 3 recordings", lineEnd), std::string::npos) << text;
}

// The fingerprints of the given files, to show that a run changed none of them.
std::vector<std::string> Sha256s(const std::vector<std::string>& paths) {
    std::vector<std::string> sums;
    for (const std::string& p : paths) sums.push_back(Sha256Of(p));
    return sums;
}

// The DTS of the first video packet, as an independent reader sees it (ffprobe shows the
// stream's own timestamps).
long long FirstVideoDts(const std::string& path) {
    const ts::CommandResult r =
        ts::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-read_intervals",
                        "%+#1", "-show_entries", "packet=dts", "-of", "csv=p=0", path});
    try {
        return std::stoll(r.out);
    } catch (const std::exception&) {
        ADD_FAILURE() << "no first video DTS in " << path << ": " << r.out << r.err;
        return -1;
    }
}

int StreamCount(const std::string& path) {
    const ts::CommandResult r = ts::RunCommand(
        {"ffprobe", "-v", "error", "-show_entries", "stream=index", "-of", "csv=p=0", path});
    return static_cast<int>(std::count(r.out.begin(), r.out.end(), '\n'));
}

// A first recording with nothing that can be played behind its header is left out; the next
// one becomes the first, byte for byte, and the joined file's timeline starts where it should.
TEST_F(JoinRecordings, AFirstRecordingWithNothingToPlayIsLeftOutAndNamed) {
    const std::string header = ReadAll(Rec(0)).substr(0, 40);
    std::string noise(300000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
    const std::pair<const char*, std::string> firsts[] = {
        {"header alone", header},
        {"header and text", header + std::string(4000, 'x')},
        {"header and noise", header + noise},
        {"header and zeros", header + std::string(300000, '\0')},
    };
    for (const auto& [what, bytes] : firsts) {
        SCOPED_TRACE(what);
        const std::string first = Out("CAM01_20240315_115900.mp4");  // sorts first
        WriteFile(first, bytes);
        // Each case joins afresh: a joined file left by the case before would be refused
        // as an existing OUT.
        fs::remove(PathFromUtf8(Out("joined.mp4")));
        const auto before = Sha256s({first, Rec(0), Rec(1)});
        const ts::CommandResult r =
            Join({"--quiet", "--report", "json", "-o", Out("joined"), Rec(1), first, Rec(0)});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("CAM01_20240315_115900.mp4: it holds nothing that can be played"),
                  std::string::npos)
            << r.err;
        const Json report = Report(r);
        EXPECT_EQ(Field(report, "status"), "incomplete");
        EXPECT_EQ(report["recordings"][0]["problem"].text, "no-frames");
        EXPECT_EQ(report["recordings"][0]["bytes_appended"].number, 0);
        const std::string joined = ReadAll(Out("joined.mp4"));
        EXPECT_EQ(joined.substr(0, fs::file_size(Rec(0))), ReadAll(Rec(0)))
            << "the next good one is the first, byte for byte";
        EXPECT_GE(FirstVideoDts(Out("joined.mp4")), 0);
        EXPECT_EQ(ts::CheckJoined(Out("joined.mp4"), {Rec(0), Rec(1)}, 1.0 / 25),
                  std::vector<std::string>{});
        EXPECT_EQ(Sha256s({first, Rec(0), Rec(1)}), before) << "a source was changed";
    }
}

// An H.264 stream behind a header that says MPEG-2 is told by its content: it cannot continue
// MPEG-2 recordings, and the run names it with what its header and its stream say.
TEST_F(JoinRecordings, AStreamIsJudgedByItsContentNotItsHeader) {
    ts::RecordingOptions options;
    options.seconds = 2;
    options.codec = ts::RecordingOptions::Codec::kH264;
    options.wrapInHeader = false;
    const std::string h264 = ts::MakeTestRecording(Out(""), "h264.mpg", options);
    const std::string mislabelled = Out("CAM01_20240315_120001.mp4");
    const ts::CommandResult made =
        ts::RunCommand({ts::MakeRecordingTool(), "--codec", "mpeg2", h264, mislabelled});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto before = Sha256s({mislabelled, Rec(0), Rec(1)});

    const ts::CommandResult check =
        Join({"--check", "--report", "json", "-o", Out("joined"), Rec(0), mislabelled, Rec(1)});
    const Json checked = Report(check);
    EXPECT_EQ(checked["recordings"][1]["video_codec"].text, "H.264");
    // Told as the run tells it: left out, with what its header says against its stream.
    EXPECT_EQ(checked["recordings"][1]["problem"].text, "cannot-continue");
    EXPECT_NE(checked["recordings"][1]["problem_text"].text.find(
                  "its header says MPEG-2 but it holds H.264"),
              std::string::npos);
    EXPECT_FALSE(checked["recordings"][1]["continues_previous"].boolean);

    const ts::CommandResult r =
        Join({"--quiet", "--report", "json", "-o", Out("joined"), Rec(0), mislabelled, Rec(1)});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("its header says MPEG-2 but it holds H.264"), std::string::npos) << r.err;
    const Json report = Report(r);
    EXPECT_EQ(Field(report, "status"), "incomplete");
    EXPECT_EQ(report["recordings"][1]["problem"].text, "cannot-continue");
    EXPECT_EQ(StreamCount(Out("joined.mp4")), StreamCount(Rec(0)));
    EXPECT_EQ(ts::CheckJoined(Out("joined.mp4"), {Rec(0), Rec(1)}, 1.0 / 25),
              std::vector<std::string>{});
    EXPECT_EQ(Sha256s({mislabelled, Rec(0), Rec(1)}), before);
}

// A recording the user may not read is not called "not a recording": the run, --check and the
// report say it could not be opened, with the system's reason.
// --check says of each recording what the run will do with it: the library is asked with
// what the run will have joined before it, not with the recording just above. Orders of
// streams (M: MPEG-2, H: H.264, A: MPEG-2 with sound), each checked and then run.
TEST_F(JoinRecordings, CheckPredictsWhichRecordingsContinueTheJoin) {
    using Codec = ts::RecordingOptions::Codec;
    std::map<char, std::string> kinds;
    for (const auto& [kind, codec, audio] :
         {std::tuple{'M', Codec::kMpeg2, false}, std::tuple{'H', Codec::kH264, false},
          std::tuple{'A', Codec::kMpeg2, true}}) {
        ts::RecordingOptions options;
        options.seconds = 1;
        options.codec = codec;
        options.audio = audio;
        kinds[kind] = ts::MakeTestRecording(Out(""), std::string(1, kind) + ".src", options);
    }
    const struct {
        const char* order;
        const char* continues;  // per recording: '-' begins the join, 'y' joined, 'n' left out
    } cases[] = {
        {"HMM", "-nn"},  // the third is like the second, but the join is H.264
        {"MHH", "-nn"}, {"MMH", "-yn"}, {"HHM", "-yn"}, {"MHM", "-ny"},
        {"MAM", "-ny"}, {"AMM", "-nn"}, {"MMM", "-yy"}, {"HMH", "-ny"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        std::vector<std::string> args = {"--keep-order", "--report", "json", "-o", Out("joined")};
        for (int i = 0; i < 3; ++i) {
            const std::string path = Out(std::to_string(i) + c.order[i] + ".mp4");
            fs::copy_file(kinds[c.order[i]], path, fs::copy_options::overwrite_existing);
            args.push_back(path);
        }
        std::vector<std::string> checkArgs = args;
        checkArgs.insert(checkArgs.begin(), "--check");
        const Json checked = Report(Join(checkArgs));
        fs::remove(Out("joined.mp4"));
        const ts::CommandResult run = Join(args);
        const Json report = Report(run);
        std::string predicted, done;
        for (int i = 0; i < 3; ++i) {
            const Json& p = checked["recordings"][i];
            predicted += i == 0 ? '-' : p["continues_previous"].boolean ? 'y' : 'n';
            if (i > 0 && !p["continues_previous"].boolean) {
                EXPECT_EQ(p["problem"].text, "cannot-continue");
            }
            const bool leftOut = !report["recordings"][i]["problem"].IsNull();
            if (leftOut) {
                EXPECT_EQ(report["recordings"][i]["problem"].text, "cannot-continue");
            }
            done += i == 0 ? '-' : leftOut ? 'n' : 'y';
        }
        EXPECT_EQ(predicted, c.continues) << "--check";
        EXPECT_EQ(done, c.continues) << "the run\n" << run.err;
    }
}

TEST_F(JoinRecordings, AFileThatCannotBeOpenedIsToldApartFromANonRecording) {
    std::vector<std::string> asUser;
    std::string program = kJoin;
    // Outlives the runs: the copy of the program the ordinary user runs.
    std::unique_ptr<TempDir> reachable;
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    if (geteuid() == 0) {
        // Root reads a file whatever its permissions: the run goes as an ordinary user.
        if (!fs::exists("/usr/bin/setpriv"))
            GTEST_SKIP() << "running as root without setpriv: cannot run as an ordinary user";
        asUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // That user may not reach the build folder (a checkout in a private folder): it runs a
        // copy of the program and of the libraries beside it, which it finds there ($ORIGIN).
        reachable = std::make_unique<TempDir>();
        fs::permissions(reachable->Path(), open);
        const fs::path built = fs::path(kJoin).parent_path();
        for (const fs::directory_entry& entry : fs::directory_iterator(built)) {
            const std::string name = entry.path().filename().string();
            if (entry.path() == fs::path(kJoin) || name.find(".so") != std::string::npos)
                fs::copy_file(entry.path(), *reachable / name);
        }
        program = *reachable / fs::path(kJoin).filename().string();
    }
    fs::permissions(dir_->Path(), open);
    fs::permissions(out_->Path(), fs::perms::all);
    const std::string locked = Out("CAM01_20240315_120001.mp4");
    fs::copy_file(Rec(1), locked);
    fs::permissions(locked, fs::perms::none);
    const auto run = [&](std::vector<std::string> args) {
        std::vector<std::string> command = asUser;
        command.push_back(program);
        command.insert(command.end(), args.begin(), args.end());
        return ts::RunCommand(command);
    };

    const ts::CommandResult r =
        run({"--quiet", "--report", "json", "-o", Out("joined"), Rec(0), locked, Rec(2)});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string said = "could not be opened (Permission denied)";
    EXPECT_NE(r.err.find("CAM01_20240315_120001.mp4: the file " + said), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("not a recording"), std::string::npos) << r.err;
    const Json report = Report(r);
    EXPECT_EQ(report["recordings"][1]["problem"].text, "cannot-open");
    EXPECT_NE(report["recordings"][1]["problem_text"].text.find(said), std::string::npos);

    const ts::CommandResult check =
        run({"--check", "--report", "json", "-o", Out("joined2"), Rec(0), locked, Rec(2)});
    const Json checked = Report(check);
    EXPECT_EQ(checked["recordings"][1]["problem"].text, "cannot-open");
    EXPECT_NE(checked["recordings"][1]["problem_text"].text.find(said), std::string::npos);
    fs::permissions(locked, fs::perms::owner_all);
}

// A part an earlier, cut-off run left under the partial name is never emptied: --check says
// where the run would keep it, and the run keeps it there and says so.
TEST_F(JoinRecordings, AnEarlierRunsPartialFileIsKeptAndSaid) {
    const std::string partial = Out("j.mp4.partial");
    const std::string kept = Out("j (incomplete).mp4");
    WriteFile(partial, "an earlier run's part");
    const ts::CommandResult check =
        Join({"--check", "--report", "json", "-o", Out("j"), Rec(0), Rec(1)});
    EXPECT_EQ(Field(Report(check), "stale_partial_kept_as"), kept) << check.out;
    const ts::CommandResult run = Join({"-o", Out("j"), Rec(0), Rec(1)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("was kept as " + kept), std::string::npos) << run.err;
    EXPECT_EQ(ReadAll(kept), "an earlier run's part");
    EXPECT_FALSE(fs::exists(partial));
}

// --check gives the run's own answers: nothing to join, a destination another run is writing,
// a recording listed twice.
TEST_F(JoinRecordings, CheckSaysWhatTheRunWouldDo) {
    const ts::CommandResult none =
        Join({"--check", "--report", "json", "-o", Out("j"), Out("gone1.mp4"), Out("gone2.mp4")});
    EXPECT_EQ(none.exitCode, 2) << none.out;
    EXPECT_EQ(Field(Report(none), "verdict"), "nothing-to-join");
    const ts::CommandResult noneRun = Join({"-o", Out("j"), Out("gone1.mp4"), Out("gone2.mp4")});
    EXPECT_EQ(noneRun.exitCode, 2);

    // The same recording twice, once through a hard link: refused, named once.
    const std::string link = Out("zz-again.mp4");  // sorts after the recording it links to
    fs::create_hard_link(Rec(0), link);
    for (const bool check : {true, false}) {
        std::vector<std::string> args = {"--report", "json", "-o", Out("twice"), Rec(0), link};
        if (check) args.insert(args.begin(), "--check");
        const ts::CommandResult twice = Join(args);
        EXPECT_EQ(twice.exitCode, 2) << twice.out << twice.err;
        const std::string text = check ? Field(Report(twice), "message") : twice.err;
        EXPECT_NE(text.find("is listed more than once"), std::string::npos) << text;
        EXPECT_NE(text.find(Rec(0)), std::string::npos) << text;
        EXPECT_EQ(text.find(link), std::string::npos) << "named once, by its first listing";
    }
    EXPECT_FALSE(fs::exists(Out("twice.mp4")));

    // Another run holds the destination.
    Child other({"--pause-ms", "400", "-o", Out("busy"), Rec(0), Rec(1)}, Out("other.json"));
    ASSERT_TRUE(other.WaitForLine("recording 1/2")) << other.Err();
    const ts::CommandResult busy =
        Join({"--check", "--report", "json", "-o", Out("busy"), Rec(2), Rec(3)});
    EXPECT_EQ(busy.exitCode, 2) << busy.out;
    EXPECT_EQ(Field(Report(busy), "verdict"), "destination-busy");
    const ts::CommandResult busyRun = Join({"-o", Out("busy"), Rec(2), Rec(3)});
    EXPECT_EQ(busyRun.exitCode, 2) << busyRun.err;
    other.Signal(SIGINT);
    other.Signal(SIGINT);
    other.Finish();
}

// Over an earlier file, with --overwrite: Ctrl-C once, a second Ctrl-C, SIGTERM and SIGHUP
// each end the run unfinished, so the earlier file stays as it was and what was written is
// kept beside it, named in the message and the report; no OUT.partial is left.
TEST_F(JoinRecordings, AnUnfinishedRunKeepsTheEarlierFile) {
    struct Case {
        const char* what;
        std::vector<int> signals;
        const char* status;
    };
    const Case cases[] = {
        {"Ctrl-C once", {SIGINT}, "cancelled"},
        {"Ctrl-C twice", {SIGINT, SIGINT}, "stopped"},
        {"SIGTERM", {SIGTERM}, "stopped"},
        {"SIGHUP", {SIGHUP}, "stopped"},
    };
    const std::string earlier = "the first camera's join";
    const std::string kept = Out("joined (incomplete).mp4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Out("joined.mp4"), earlier);
        fs::remove(PathFromUtf8(kept));
        Child child({"--overwrite", "--report", "json", "--pause-ms", "400", "-o", Out("joined"),
                     Rec(0), Rec(1), Rec(2)},
                    Out("report.json"));
        ASSERT_TRUE(child.WaitForLine("recording 1/3")) << child.Err();
        for (std::size_t i = 0; i < c.signals.size(); ++i) {
            child.Signal(c.signals[i]);
            ASSERT_TRUE(child.WaitForLine(c.signals[i] == SIGINT && i == 0
                                              ? "stopping after the recording in hand"
                                              : "stopping at once"))
                << child.Err();
        }
        EXPECT_EQ(child.Finish(), 1) << child.Err();
        // A signal that asks the program to end is not told as a first Ctrl-C.
        EXPECT_EQ(child.Err().find("stopping after the recording in hand") == std::string::npos,
                  c.signals[0] != SIGINT)
            << child.Err();

        EXPECT_EQ(ReadAll(Out("joined.mp4")), earlier);
        EXPECT_FALSE(fs::exists(Out("joined.mp4.partial")));
        EXPECT_NE(child.Err().find("kept as " + kept), std::string::npos) << child.Err();
        EXPECT_NE(child.Err().find("the earlier file " + Out("joined.mp4") + " is unchanged"),
                  std::string::npos)
            << child.Err();
        const Json report = JsonReader::Parse(ReadAll(Out("report.json")));
        EXPECT_EQ(Field(report, "status"), c.status);
        EXPECT_TRUE(report["earlier_file_kept"].boolean);
        EXPECT_FALSE(report["written_complete"].boolean);
        if (fs::exists(PathFromUtf8(kept))) {
            EXPECT_EQ(Field(report, "written"), kept);
            EXPECT_EQ(ReadAll(kept), ReadAll(Rec(0)).substr(0, fs::file_size(kept)));
        } else {
            // A stop before the first chunk was written keeps nothing.
            EXPECT_TRUE(report["written"].IsNull());
        }
    }
}

// --each camera-day: the fixture's recordings of CAM01 and copies of the first three as
// CAM02's, in a folder tree, joined into one file per camera and day.
class JoinEach : public JoinRecordings {
  protected:
    void SetUp() override {
        JoinRecordings::SetUp();
        if (IsSkipped()) return;
        fs::create_directories(PathFromUtf8(Out("src/cam2")));
        for (int i = 0; i < 3; ++i) {
            fs::copy_file(PathFromUtf8(Rec(i)),
                          PathFromUtf8(Out("src/" + fs::path(Rec(i)).filename().string())));
            const std::string name = "CAM02" + fs::path(Rec(i)).filename().string().substr(5);
            fs::copy_file(PathFromUtf8(Rec(i)), PathFromUtf8(Out("src/cam2/" + name)));
        }
        WriteFile(Out("src/notes.txt"), "not a recording's name");
    }
    ts::CommandResult Each(std::vector<std::string> more = {}) {
        std::vector<std::string> args{"--each",   "camera-day", "--into",  Out("days"),
                                      "--report", "json",       Out("src")};
        args.insert(args.end(), more.begin(), more.end());
        return Join(args);
    }
    // The outcome of each group of a report, by its output's name.
    static std::map<std::string, std::string> Outcomes(const Json& report) {
        std::map<std::string, std::string> outcomes;
        for (const Json& group : report["groups"].items)
            outcomes[fs::path(group["output"].text).filename().string()] = group["outcome"].text;
        return outcomes;
    }
};

TEST_F(JoinEach, JoinsEachCameraDayAndSkipsWhatIsUnchanged) {
    const ts::CommandResult first = Each({"-j", "2"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const Json report = Report(first);
    using Outcome = std::map<std::string, std::string>;
    EXPECT_EQ(Outcomes(report),
              (Outcome{{"CAM01_20240315.mp4", "joined"}, {"CAM02_20240315.mp4", "joined"}}));
    ASSERT_EQ(report["left_out"].items.size(), 1u);
    EXPECT_EQ(report["left_out"][0]["path"].text, Out("src/notes.txt"));
    EXPECT_NE(first.err.find("left out: " + Out("src/notes.txt")), std::string::npos);
    EXPECT_EQ(report["groups"][0]["report"]["status"].text, "complete");
    for (const char* camera : {"CAM01", "CAM02"}) {
        std::vector<std::string> inputs;
        for (int i = 0; i < 3; ++i) inputs.push_back(Rec(i));
        EXPECT_EQ(
            ts::CheckJoined(Out(std::string("days/") + camera + "_20240315.mp4"), inputs, 1.0 / 25),
            std::vector<std::string>{})
            << camera;
    }
    const std::string cam1 = ReadAll(Out("days/CAM01_20240315.mp4"));

    // Nothing changed: nothing is joined again.
    const ts::CommandResult second = Each();
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(Outcomes(Report(second)),
              (Outcome{{"CAM01_20240315.mp4", "skipped"}, {"CAM02_20240315.mp4", "skipped"}}));
    EXPECT_NE(second.err.find("group CAM01 20240315: unchanged since its join"), std::string::npos)
        << second.err;

    // A new recording of CAM02: only its day is joined again, and replaces the earlier join.
    fs::copy_file(PathFromUtf8(Rec(3)), PathFromUtf8(Out("src/cam2/CAM02_20240315_120014.mp4")));
    const ts::CommandResult third = Each();
    ASSERT_EQ(third.exitCode, 0) << third.err;
    EXPECT_EQ(Outcomes(Report(third)),
              (Outcome{{"CAM01_20240315.mp4", "skipped"}, {"CAM02_20240315.mp4", "joined"}}));
    EXPECT_EQ(ReadAll(Out("days/CAM01_20240315.mp4")), cam1);
    EXPECT_EQ(
        ts::CheckJoined(Out("days/CAM02_20240315.mp4"), {Rec(0), Rec(1), Rec(2), Rec(3)}, 1.0 / 25),
        std::vector<std::string>{});
}

TEST_F(JoinEach, AFileItDidNotMakeIsNotReplaced) {
    fs::create_directories(PathFromUtf8(Out("days")));
    WriteFile(Out("days/CAM01_20240315.mp4"), "someone's own file");
    const ts::CommandResult r = Each();
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(Outcomes(Report(r))["CAM01_20240315.mp4"], "refused");
    EXPECT_EQ(ReadAll(Out("days/CAM01_20240315.mp4")), "someone's own file");
}

// Ctrl-C once: the group in hand is joined whole and no other starts; a second run joins the
// rest.
TEST_F(JoinEach, CtrlCStopsAfterTheGroupInHandAndASecondRunGoesOn) {
    Child child({"--each", "camera-day", "--into", Out("days"), "--report", "json", "--pause-ms",
                 "300", Out("src")},
                Out("report.json"));
    ASSERT_TRUE(child.WaitForLine("group 1/2")) << child.Err();
    child.Signal(SIGINT);
    ASSERT_TRUE(child.WaitForLine("stopping after the group in hand")) << child.Err();
    EXPECT_EQ(child.Finish(), 1) << child.Err();
    using Outcome = std::map<std::string, std::string>;
    EXPECT_EQ(Outcomes(JsonReader::Parse(ReadAll(Out("report.json")))),
              (Outcome{{"CAM01_20240315.mp4", "joined"}, {"CAM02_20240315.mp4", "not-started"}}));
    EXPECT_FALSE(fs::exists(PathFromUtf8(Out("days/CAM02_20240315.mp4"))));

    const ts::CommandResult again = Each();
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Outcomes(Report(again)),
              (Outcome{{"CAM01_20240315.mp4", "skipped"}, {"CAM02_20240315.mp4", "joined"}}));
}

#endif  // CORVANE_JOIN_WITH_FFMPEG

}  // namespace
}  // namespace corvane::toolstest
