// One answer per question: what a listed file is, and whether a destination can be written,
// come from the engine's check functions, and the run gives the same answer as the check
// (which corvane-join --check and the window's row tooltip show).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "common/run_texts.h"
#include "engine/destination_check.h"
#include "engine/headless_host.h"
#include "engine/listed_file_check.h"
#include "engine/write_file_thread.h"
#include "platform/file_io.h"
#include "platform/sleeper.h"
#include "tests/engine/library_run.h"
#include "tests/engine/test_files.h"
#include "tests/support/ffprobe_checks.h"

namespace corvane::enginetest {
namespace {

namespace fs = std::filesystem;
namespace ts = corvane::testsupport;
using common::RecordingIssue;
using common::RecordingProblem;
using common::RunStatus;

// Entries keep the order of paths, each labelled with its file name. With overwrite left off, a
// second run into the same name would end in DestinationExists.
engine::RunOutcome RunList(const std::string& dir, const std::vector<std::string>& paths,
                           const std::string& name = "joined", bool overwrite = false) {
    std::vector<engine::ListEntry> entries;
    for (const std::string& p : paths) entries.push_back({fs::path(p).filename().string(), p});
    return RunWithLibrary(dir, entries, name, overwrite);
}

class Verdicts : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping here returns before good_ is set, and the test body is not run.
        if (!ts::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        ts::RecordingOptions options;
        options.seconds = 1;
        good_ = ts::MakeTestRecording(dir_.Path(), "good.mp4", options);
    }
    ScratchDir dir_;
    std::string good_;
};

TEST_F(Verdicts, EachListedFileGetsOneAnswerFromTheCheckAndTheRun) {
    // These 40 bytes are enough to be taken for a recording: alone, or before text or zeros, the
    // answer is NoFrames, while the same text without them is NotRecording.
    const Bytes header = Slice(ReadBytes(good_), 0, 40);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        std::optional<RecordingProblem> problem;  // none: joined
    };
    // Duplicates go by file identity, not content: both kinds of link lead to good_ itself, while
    // a copy with the same bytes is a file of its own and is joined. A pipe without a writer
    // blocks a plain open for reading, so neither the check nor the run may wait on one.
    const Case cases[] = {
        {"missing", [](const std::string&) {}, RecordingProblem::Missing},
        {"folder", [](const std::string& p) { fs::create_directory(p); },
         RecordingProblem::NotRegularFile},
        {"pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         RecordingProblem::NotRegularFile},
        {"empty", [](const std::string& p) { WriteBytes(p, {}); }, RecordingProblem::EmptyFile},
        {"text", [](const std::string& p) { WriteBytes(p, Bytes(5000, 'x')); },
         RecordingProblem::NotRecording},
        {"header alone", [&](const std::string& p) { WriteBytes(p, header); },
         RecordingProblem::NoFrames},
        {"header and text",
         [&](const std::string& p) {
             WriteBytes(p, Concat({header, Bytes(5000, 'x')}));
         },
         RecordingProblem::NoFrames},
        {"header and zeros",
         [&](const std::string& p) {
             WriteBytes(p, Concat({header, Bytes(300000, 0)}));
         },
         RecordingProblem::NoFrames},
        {"symbolic link to the first", [&](const std::string& p) { fs::create_symlink(good_, p); },
         RecordingProblem::Duplicate},
        {"hard link to the first", [&](const std::string& p) { fs::create_hard_link(good_, p); },
         RecordingProblem::Duplicate},
        {"another recording", [&](const std::string& p) { fs::copy_file(good_, p); }, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Items of earlier cases stay in the folder, so each case needs a new path. The path takes
        // n before the increment and the destination below takes it after: the first case uses
        // case0.mp4 and joined1.mp4.
        const std::string path = dir_.File("case" + std::to_string(n++) + ".mp4");
        // An ASSERT that fails in a make step leaves only that lambda, and this loop goes on.
        c.make(path);
        // good_ comes first: it is the file the links duplicate, and it gives the run something to
        // join, so a bad second entry ends in Incomplete rather than NothingToJoin.
        const std::vector<std::string> list = {good_, path};

        const std::vector<engine::ListedFileVerdict> checked = engine::CheckListedFiles(list);
        ASSERT_EQ(checked.size(), 2u);
        EXPECT_FALSE(checked[0].problem);
        ASSERT_EQ(checked[1].problem.has_value(), c.problem.has_value());
        if (c.problem) {
            EXPECT_EQ(checked[1].problem->problem, *c.problem);
        }

        const engine::RunOutcome outcome = RunList(dir_.Path(), list, "joined" + std::to_string(n));
        // Built from the check's own answer, not from the table, so the run must repeat the whole
        // issue and not only its kind.
        std::vector<RecordingIssue> expected;
        if (checked[1].problem) expected.push_back(*checked[1].problem);
        EXPECT_EQ(outcome.issues, expected) << "the run and the check disagree";
        EXPECT_EQ(outcome.status, c.problem ? RunStatus::Incomplete : RunStatus::Complete);
    }
}

TEST_F(Verdicts, TheDestinationGetsOneAnswerFromTheCheckAndTheRun) {
    const std::string other = dir_.File("other.mp4");
    fs::copy_file(good_, other);
    const std::string folder = dir_.File("folder.mp4");
    fs::create_directory(folder);
    const std::string pipe = dir_.File("pipe.mp4");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Another run holds the partial file of busy.mp4.
    bool busy = false;
    // The handle stays open through the loop, as the busy case depends on its lock.
    const platform::FileHandle held =
        platform::FileCreateLocked(engine::PartialPathFor(dir_.File("busy.mp4")), busy);
    ASSERT_TRUE(platform::IsValid(held));
    // An earlier join, and one marked read-only.
    WriteBytes(dir_.File("earlier.mp4"), Pattern(500, 1));
    WriteBytes(dir_.File("readonly.mp4"), Pattern(500, 2));
    fs::permissions(dir_.File("readonly.mp4"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    struct Case {
        const char* name;  // the destination's name without ".mp4"
        bool replace;      // the user agreed to replace an existing file
        std::optional<RunStatus> refusal;
    };
    // Order matters: earlier without consent must come before earlier with consent, which replaces
    // the file. The first four and readonly are refused although replacing is allowed, so consent
    // does not override those reasons.
    const Case cases[] = {
        {"good", true, RunStatus::RefusedSameAsSource},
        {"folder", true, RunStatus::DestinationNotFile},
        {"pipe", true, RunStatus::DestinationNotFile},
        {"busy", true, RunStatus::DestinationBusy},
        {"earlier", false, RunStatus::DestinationExists},
        {"readonly", true, RunStatus::DestinationFailed},
        {"earlier", true, std::nullopt},
        {"free", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(c.replace ? ", may replace" : ""));
        const std::string dest = engine::FormDestPath(dir_.Path(), c.name);
        // The check must come before the run: once a run has created free.mp4, a check without
        // consent would find an existing file.
        const engine::DestinationVerdict verdict =
            engine::CheckDestination(dest, {good_, other}, c.replace);
        EXPECT_EQ(verdict.refusal, c.refusal);
        // Only the busy case may show a partial file, the one locked above.
        EXPECT_TRUE(fs::exists(engine::PartialPathFor(dest)) ==
                    (c.refusal == RunStatus::DestinationBusy))
            << "the check made no partial file";
        const engine::RunOutcome outcome = RunList(dir_.Path(), {good_, other}, c.name, c.replace);
        EXPECT_EQ(outcome.status, c.refusal.value_or(RunStatus::Complete));
        EXPECT_EQ(outcome.systemError, verdict.reason) << "the same reason";
    }
    EXPECT_EQ(ReadBytes(dir_.File("readonly.mp4")), Pattern(500, 2));
    // Both names were joined from the same two sources, so equal bytes show that the 500 pattern
    // bytes of earlier.mp4 gave way to a full join.
    EXPECT_EQ(ReadBytes(dir_.File("earlier.mp4")), ReadBytes(dir_.File("free.mp4")))
        << "replaced by the whole join";
    EXPECT_TRUE(platform::FileClose(held));
}

}  // namespace
}  // namespace corvane::enginetest
