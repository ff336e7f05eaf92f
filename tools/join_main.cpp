// corvane-join: joins recordings into one file from the command line, through the same engine
// as the window. See HelpText (tools/join_args.cpp) for what it does.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/cli_texts.h"
#include "common/mp4_texts.h"
#include "engine/destination_check.h"
#include "engine/handover_report.h"
#include "engine/headless_host.h"
#include "engine/listed_file_check.h"
#include "engine/mp4_export.h"
#include "engine/name_order.h"
#include "engine/partial_file.h"
#include "engine/start_checks.h"
#include "engine/text_file.h"
#include "engine/write_file_thread.h"
#include "platform/drives.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/sleeper.h"
#include "tools/console_process.h"
#include "tools/join_args.h"
#include "tools/join_each.h"
#include "tools/join_handover.h"
#include "tools/join_hashes.h"
#include "tools/join_out_check.h"
#include "tools/join_progress.h"
#include "tools/join_report.h"
#include "tools/join_watch.h"
#include "tools/recording_facts.h"
#include "tools/stdout_text.h"

namespace {

using namespace corvane;
using common::RunStatus;
using common::StartRefusal;

constexpr int kExitComplete = 0;
constexpr int kExitIncomplete = 1;
constexpr int kExitRefused = 2;

// Ctrl-C presses; the handler only counts them, the main thread acts.
std::atomic<int> g_interrupts{0};

class HostControl final : public tools::RunControl {
  public:
    HostControl(engine::HeadlessHost& host, engine::TWriteFileThread& worker)
        : host_(host), worker_(worker) {}
    std::optional<common::RunOutcome> Poll() override {
        return host_.WaitFinished(std::chrono::milliseconds(0));
    }
    std::int64_t BytesWritten() const override { return worker_.BytesWritten(); }
    int RecordingIndex() const override { return worker_.RecordingIndex(); }
    void Cancel() override { host_.Cancel(); }
    void Stop() override { host_.Stop(); }
    void WaitBetweenPolls(int ms, platform::Sleeper&) override {
        host_.WaitFinished(std::chrono::milliseconds(ms));
    }

  private:
    engine::HeadlessHost& host_;
    engine::TWriteFileThread& worker_;
};

// 0 for a complete join (also one that a Ctrl-C reached too late to change anything); 2 when
// nothing of the run is on disk (a refusal, a destination that could not be created, nothing
// that could be joined); 1 otherwise.
int ExitStatusOf(const common::RunOutcome& outcome) {
    if (outcome.cancelled && !common::CancelCameTooLate(outcome)) return kExitIncomplete;
    switch (outcome.status) {
        case RunStatus::Complete:
            return kExitComplete;
        case RunStatus::RefusedSameAsSource:
        case RunStatus::DestinationBusy:
        case RunStatus::DestinationNotFile:
        case RunStatus::DestinationFailed:
        case RunStatus::DestinationExists:
        case RunStatus::NothingToJoin:
            return kExitRefused;
        default:
            return kExitIncomplete;
    }
}

void PrintError(const std::string& text) {
    std::cerr << "corvane-join: " << text << '\n' << std::flush;
}

// The report or the check on stdout; false (said on stderr) when it could not be written.
bool PrintReport(const std::string& text) {
    std::string reason;
    if (tools::PrintToStdout(text, reason)) return true;
    PrintError("cannot write to standard output: " + reason);
    return false;
}

// The recordings in join order, as the run will take them.
struct JoinList {
    std::vector<engine::ListEntry> entries;
    std::vector<std::string> paths;
    std::vector<std::string> names;
    std::vector<std::int64_t> sizes;
    std::int64_t total = 0;
    std::string duplicate;  // the first file listed again (by its path or a link), if any
};

JoinList ListRecordings(const tools::JoinOptions& o, const std::string& cwd) {
    JoinList list;
    for (const std::string& recording : o.recordings) {
        const std::string path = tools::FullPath(recording, cwd);
        list.entries.push_back({platform::NamePart(path), path});
    }
    if (!o.keepOrder) engine::SortByName(list.entries);
    for (const engine::ListEntry& e : list.entries) {
        list.paths.push_back(e.path);
        list.names.push_back(e.name);
        list.sizes.push_back(engine::FileSize64(e.path));
        list.total += list.sizes.back();
    }
    const std::vector<std::optional<std::size_t>> earlier = engine::EarlierListings(list.paths);
    for (std::size_t i = 0; i < earlier.size() && list.duplicate.empty(); ++i)
        if (earlier[i]) list.duplicate = list.paths[*earlier[i]];
    return list;
}

// Where the run would write and whether it may start.
struct Start {
    tools::Destination dest;
    std::string destPath;
    common::CliRefusalFacts facts;
    StartRefusal refusal = StartRefusal::None;
    std::string Text() const { return common::CliRefusalText(refusal, facts); }
};

Start CheckStart(const tools::JoinOptions& o, const JoinList& list, const std::string& cwd) {
    Start start;
    start.dest = tools::SplitOutput(o.output, cwd);
    start.destPath = engine::FormDestPath(start.dest.folder, start.dest.name);
    const std::unique_ptr<platform::Drives> drives = platform::SystemDrives();
    start.facts.total = list.total;
    start.facts.freeBytes = engine::FreeBytesFor(*drives, start.dest.folder);
    start.facts.largestFile = engine::LargestFileFor(start.dest.folder);
    start.facts.folder = start.dest.folder;
    start.facts.duplicate = list.duplicate;
    start.refusal =
        engine::CheckStart({list.entries.size(), list.total, start.dest.folder, start.dest.name,
                            start.facts.freeBytes, platform::VolumeMissing(start.dest.folder),
                            start.facts.largestFile, o.mp4Only ? std::size_t{1} : std::size_t{2}});
    // A file listed twice (by its path or through a link) is refused, named once.
    if (start.refusal == StartRefusal::None && !list.duplicate.empty())
        start.refusal = StartRefusal::DuplicateRecording;
    return start;
}

// Whether the MP4 can be made, from the first recording the run would take (it sets the MP4's
// streams), and what becomes of its audio.
std::string Mp4CheckText(const tools::JoinOptions& o,
                         const std::vector<tools::RecordingFacts>& facts,
                         const std::string& destPath) {
    const auto first = std::find_if(facts.begin(), facts.end(), [](const tools::RecordingFacts& f) {
        return !f.problem.has_value() && f.info.has_value();
    });
    if (first == facts.end()) return "cannot be made: no recording to take its streams from";
    if (!engine::Mp4CarriesVideo(first->info->videoCodec))
        return "cannot be made: the video's codec is unknown";
    return "can be made as " + (o.mp4Only ? destPath : engine::Mp4PathFor(destPath)) +
           "; video copied, " + common::Mp4AudioPlanText(first->info->audioCodec);
}

int RunCheck(const tools::JoinOptions& o, const JoinList& list, const Start& start) {
    tools::CheckResult check;
    check.facts = tools::ReadFacts(list.paths);
    check.listedSizes = list.sizes;
    check.total = list.total;
    check.freeBytes = start.facts.freeBytes;
    check.folder = start.dest.folder;
    check.destination = start.destPath;
    check.staleKept = engine::StalePartialKeptAs(start.destPath);
    check.refusal = start.refusal;
    if (o.mp4 || o.mp4Only) check.mp4 = Mp4CheckText(o, check.facts, start.destPath);
    if (start.refusal != StartRefusal::None) {
        check.message = start.Text();
    } else {
        // The run's own answers: the destination's verdict, then whether anything is left to
        // join.
        common::RunOutcome would;
        would.destPath = start.destPath;
        const engine::DestinationVerdict destination =
            engine::CheckDestination(start.destPath, list.paths, o.overwrite);
        const bool anyJoined =
            std::any_of(check.facts.begin(), check.facts.end(),
                        [](const tools::RecordingFacts& f) { return !f.problem.has_value(); });
        if (destination.refusal) {
            check.destinationRefusal = destination.refusal;
            would.systemError = destination.reason;
            if (!destination.source.empty())
                would.issues.push_back(
                    {destination.source, common::RecordingProblem::IsDestination, {}});
            would.earlierFile = destination.refusal == RunStatus::DestinationExists;
        } else if (!anyJoined) {
            check.destinationRefusal = RunStatus::NothingToJoin;
            for (const tools::RecordingFacts& f : check.facts)
                would.issues.push_back({f.path, *f.problem, f.detail});
        }
        if (check.destinationRefusal) {
            would.status = *check.destinationRefusal;
            check.message = common::CliOutcomeText(would);
        }
    }
    if (!PrintReport(o.json ? tools::CheckJson(check) : tools::CheckText(check)))
        return kExitRefused;
    return check.WouldStart() ? kExitComplete : kExitRefused;
}

// Makes the destination folder when the run may start; false (with the refusal said) when it
// may not.
bool MayStart(const tools::JoinOptions& o, const JoinList& list, Start& start) {
    if (start.refusal == StartRefusal::None) {
        if (const platform::FileStatus made = engine::MakeBackupFolder(start.dest.folder); !made) {
            start.refusal = StartRefusal::CannotCreateFolder;
            start.facts.systemError = platform::SystemErrorText(made.error);
        }
    }
    if (start.refusal == StartRefusal::None) return true;
    PrintError(start.Text());
    if (o.json)
        PrintReport(tools::RefusalJson(start.refusal, start.Text(), start.destPath, list.paths,
                                       list.sizes));
    return false;
}

// Refuses an existing OUT without --overwrite before anything is written (the worker refuses
// it again should OUT appear since); true when refused. The destination's other verdicts,
// such as OUT being one of the recordings, are left to the worker, which tells them.
bool RefuseExistingOut(const tools::JoinOptions& o, const JoinList& list, const Start& start) {
    const engine::DestinationVerdict destination =
        engine::CheckDestination(start.destPath, list.paths, o.overwrite);
    if (destination.refusal != RunStatus::DestinationExists) return false;
    common::RunOutcome refused;
    refused.status = *destination.refusal;
    refused.destPath = start.destPath;
    refused.earlierFile = true;
    PrintError(common::CliOutcomeText(refused));
    if (o.json) PrintReport(tools::RunReportJson(refused, list.paths, list.sizes, {}));
    return true;
}

// Runs the join, showing its progress and acting on Ctrl-C, until it has ended. `tap` (or
// nullptr) sees the bytes as they pass.
tools::WatchResult RunJoin(const tools::JoinOptions& o, const JoinList& list, const Start& start,
                           engine::ByteTap* tap) {
    tools::CountInterrupts(g_interrupts);
    // The host's loop thread and the worker leave Ctrl-C to this thread.
    std::optional<tools::InterruptsHeldOff> heldOff(std::in_place);
    engine::HeadlessHost host(
        {list.entries, start.dest.folder, start.dest.name, o.pauseMs, tap, o.overwrite,
         o.mp4Only ? engine::Mp4Choice::kOnly
                   : (o.mp4 ? engine::Mp4Choice::kBeside : engine::Mp4Choice::kNone)});
    const std::shared_ptr<engine::TWriteFileThread> worker = host.Start(platform::SystemSleeper());
    heldOff.reset();

    tools::ProgressDisplay progress(std::cerr, tools::StderrIsTerminal(), list.sizes, list.names,
                                    tools::StderrColumns);
    HostControl control(host, *worker);
    tools::WatchResult watched =
        tools::WatchRun(control, platform::SystemSleeper(), g_interrupts,
                        o.quiet ? nullptr : &progress, o.quiet ? nullptr : &std::cerr);
    worker->Join();
    if (watched.ctrlC > 0) {
        tools::MarkNotReachedAfter(watched.outcome, watched.inHand);
        // A Ctrl-C the worker did not see in time still counts as given: the words tell that
        // it changed nothing.
        if (watched.outcome.status == RunStatus::Complete) watched.outcome.cancelled = true;
    }
    return watched;
}

// Writes OUT.sha256 (its lines in sha256sum's format) beside the joined file (through a partial
// file, so a half-written one is never taken for the check); the trouble in words, or nothing.
std::string WriteSidecar(const std::string& destPath, const std::string& lines) {
    return engine::WriteTextFile(destPath + ".sha256", lines);
}

// The checksums under the closing sentence, as sha256sum prints them.
std::string HashLines(const JoinList& list, const tools::HashReport& hashes,
                      const std::string& mp4Path) {
    std::string text = "SHA-256:";
    if (!hashes.joined.empty()) text += "\n  " + hashes.joined + "  " + hashes.joinedPath;
    if (!hashes.mp4.empty()) text += "\n  " + hashes.mp4 + "  " + mp4Path;
    for (std::size_t i = 0; i < list.paths.size(); ++i) {
        const std::optional<std::string>& digest = hashes.sources[i];
        text += "\n  " + (digest ? *digest : std::string(64, '-')) + "  " + list.paths[i];
        if (!digest) text += " (not read in full)";
    }
    return text;
}

// The end of the run on stderr (a complete run's words are left out with --quiet), the
// checksums and their sidecar, and the report on stdout.
int Report(const tools::JoinOptions& o, const JoinList& list,
           const std::vector<tools::RecordingFacts>& facts, const common::RunOutcome& outcome,
           tools::HashReport* hashes) {
    int status = ExitStatusOf(outcome);
    const bool say = status != kExitComplete || !o.quiet;
    if (say) PrintError(common::CliOutcomeText(outcome));
    const std::string mp4 = common::CliMp4Text(outcome);
    if (!mp4.empty() && (say || outcome.mp4WrittenPath.empty() || !outcome.mp4Problem.empty()))
        PrintError(mp4);
    if (hashes != nullptr) {
        // The checksum is of the file that holds what was written, wherever it was kept; the
        // MP4 is read once it is in place (it was rewritten to put its index first).
        if (outcome.writtenPath.empty() || !outcome.recorderFileWanted) hashes->joined.clear();
        hashes->joinedPath = outcome.writtenPath;
        if (!outcome.mp4WrittenPath.empty())
            hashes->mp4 = tools::FileSha256(outcome.mp4WrittenPath);
        if (say) PrintError(HashLines(list, *hashes, outcome.mp4WrittenPath));
        const std::string sidecarFor =
            outcome.recorderFileWanted ? outcome.writtenPath : outcome.mp4WrittenPath;
        std::string lines;
        if (!hashes->joined.empty())
            lines +=
                tools::Sha256SidecarLine(hashes->joined, platform::NamePart(outcome.writtenPath));
        if (!hashes->mp4.empty())
            lines +=
                tools::Sha256SidecarLine(hashes->mp4, platform::NamePart(outcome.mp4WrittenPath));
        if (!lines.empty() && !sidecarFor.empty()) {
            if (const std::string failed = WriteSidecar(sidecarFor, lines); !failed.empty()) {
                PrintError(failed);
                if (status == kExitComplete) status = kExitIncomplete;
            }
        }
    }
    // A join whose report was lost is not told as complete.
    if (o.json &&
        !PrintReport(tools::RunReportJson(outcome, list.paths, list.sizes, facts, hashes)) &&
        status == kExitComplete)
        status = kExitIncomplete;
    return status;
}

// --report html: the hand-over report beside the file that holds the join; a report that
// cannot be written turns a complete run's status to 1, as the checksum file's does.
int HandOver(const tools::JoinOptions& o, const tools::JoinHandover& run, int status) {
    std::string written;
    if (const std::string failed = tools::WriteJoinHandover(run, written); !failed.empty()) {
        PrintError(failed);
        return status == kExitComplete ? kExitIncomplete : status;
    }
    if (!o.quiet)
        PrintError(written.empty() ? "no hand-over report: the run kept no file"
                                   : "hand-over report: " + written);
    return status;
}

int Main(const std::vector<std::string>& args) {
    const tools::ParsedArgs parsed = tools::ParseJoinArgs(args);
    const tools::JoinOptions& o = parsed.options;
    if (!parsed.error.empty()) {
        std::cerr << "corvane-join: " << parsed.error << '\n'
                  << tools::kUsageText << "Try 'corvane-join --help'.\n";
        return kExitRefused;
    }
    if (o.help) {
        std::cout << tools::HelpText();
        return kExitComplete;
    }
    const std::string cwd = tools::CurrentFolder();
    if (!o.each.empty()) {
        tools::CountInterrupts(g_interrupts);
        return tools::RunEach(o, cwd, g_interrupts);
    }
    // --each takes a folder as OUT; a single join's OUT is one file.
    if (const std::string refusal = tools::OutRefusal(o, cwd); !refusal.empty()) {
        PrintError(refusal);
        return kExitRefused;
    }
    const JoinList list = ListRecordings(o, cwd);
    Start start = CheckStart(o, list, cwd);
    if (o.check) return RunCheck(o, list, start);
    if (!MayStart(o, list, start) || RefuseExistingOut(o, list, start)) return kExitRefused;
    // What the report tells of each recording is read now: during the run the worker owns
    // the library's port.
    const std::vector<tools::RecordingFacts> facts =
        o.json || o.html ? tools::ReadFacts(list.paths) : std::vector<tools::RecordingFacts>();
    std::optional<tools::JoinHashes> hashes;
    if (o.hash) hashes.emplace(list.sizes);
    const std::int64_t startedUs = engine::HandoverClockUs();
    const tools::WatchResult watched = RunJoin(o, list, start, hashes ? &*hashes : nullptr);
    std::optional<tools::HashReport> hashReport;
    if (hashes) hashReport = hashes->Finish();
    const int status = Report(o, list, facts, watched.outcome, hashReport ? &*hashReport : nullptr);
    if (!o.html) return status;
    return HandOver(o,
                    {list.paths, list.sizes, facts, watched.outcome,
                     hashReport ? &*hashReport : nullptr, startedUs, engine::HandoverClockUs()},
                    status);
}

}  // namespace

int main(int argc, char** argv) {
    const corvane::tools::ConsoleSetup console;
    corvane::platform::TreatFileSizeLimitAsError();
    return Main(corvane::tools::Utf8Arguments(argc, argv));
}
