// corvane-join: joins recordings into one file from the command line, through the same engine
// as the window. See kHelpText (tools/join_args.cpp) for what it does.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/prompt_text.h"
#include "common/run_texts.h"
#include "common/size_text.h"
#include "engine/destination_check.h"
#include "engine/headless_host.h"
#include "engine/listed_file_check.h"
#include "engine/name_order.h"
#include "engine/start_checks.h"
#include "engine/write_file_thread.h"
#include "platform/drives.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/sleeper.h"
#include "tools/console_process.h"
#include "tools/join_args.h"
#include "tools/join_progress.h"
#include "tools/join_report.h"
#include "tools/join_watch.h"
#include "tools/recording_facts.h"

namespace {

using namespace corvane;
using common::RunStatus;
using common::StartRefusal;

constexpr int kExitComplete = 0;
constexpr int kExitIncomplete = 1;
constexpr int kExitRefused = 2;

// Ctrl-C presses; the handler only counts them, the main thread acts.
std::atomic<int> g_interrupts{0};

// The settings file beside the program, as the window reads it.
std::string SettingsFile() {
    const std::string folder = tools::ProgramFolder();
    if (folder.empty()) return std::string();
    return folder + platform::kPathSeparator + "corvane-files.ini";
}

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

int ExitStatusOf(const common::RunOutcome& outcome) {
    if (outcome.cancelled) return kExitIncomplete;
    switch (outcome.status) {
        case RunStatus::Complete:
            return kExitComplete;
        case RunStatus::RefusedSameAsSource:
        case RunStatus::DestinationBusy:
        case RunStatus::DestinationNotFile:
        case RunStatus::DestinationExists:
        case RunStatus::NothingToJoin:
            return kExitRefused;
        default:
            return kExitIncomplete;
    }
}

// The engine's words for a refusal, with the option that lifts it where there is one.
std::string RefusedText(const common::RunOutcome& outcome) {
    std::string text = common::FailureText(outcome);
    if (outcome.status == RunStatus::DestinationExists)
        text += " Give --overwrite (-y) to replace it with the new join once that is whole.";
    return text;
}

void PrintError(const std::string& text) {
    std::cerr << text << '\n' << std::flush;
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
        std::cout << tools::kHelpText;
        return kExitComplete;
    }
    common::IniFileName = SettingsFile();

    const std::string cwd = tools::CurrentFolder();
    std::vector<engine::ListEntry> entries;
    for (const std::string& recording : o.recordings) {
        const std::string path = tools::FullPath(recording, cwd);
        entries.push_back({platform::NamePart(path), path});
    }
    if (!o.keepOrder) engine::SortByName(entries);
    std::vector<std::string> paths;
    std::vector<std::int64_t> sizes;
    std::vector<std::string> names;
    std::int64_t total = 0;
    for (const engine::ListEntry& e : entries) {
        paths.push_back(e.path);
        names.push_back(e.name);
        sizes.push_back(engine::FileSize64(e.path));
        total += sizes.back();
    }

    const tools::Destination dest = tools::SplitOutput(o.output, cwd);
    const std::string destPath = engine::FormDestPath(dest.folder, dest.name);
    const std::unique_ptr<platform::Drives> drives = platform::SystemDrives();
    const std::int64_t freeBytes = engine::FreeBytesFor(*drives, dest.folder);
    StartRefusal refusal = engine::CheckStart({entries.size(), total, dest.folder, dest.name,
                                               freeBytes, platform::VolumeMissing(dest.folder)});
    // A file listed twice (by its path or through a link) is refused, named once.
    const std::vector<std::optional<std::size_t>> earlier = engine::EarlierListings(paths);
    std::string duplicate;
    for (std::size_t i = 0; i < paths.size() && duplicate.empty(); ++i) {
        if (earlier[i]) duplicate = paths[*earlier[i]];
    }
    if (refusal == StartRefusal::None && !duplicate.empty())
        refusal = StartRefusal::DuplicateRecording;
    const auto refusalText = [&](StartRefusal r) {
        if (r == StartRefusal::DuplicateRecording) return common::DuplicateRefusalText(duplicate);
        return common::StartRefusalText(r, common::FormatSize(total), dest.folder,
                                        engine::NormalizeFolder("~/_Backup_"));
    };

    if (o.check) {
        tools::CheckResult check;
        check.facts = tools::ReadFacts(paths);
        check.listedSizes = sizes;
        check.total = total;
        check.freeBytes = freeBytes;
        check.folder = dest.folder;
        check.destination = destPath;
        check.refusal = refusal;
        const bool anyJoined =
            std::any_of(check.facts.begin(), check.facts.end(),
                        [](const tools::RecordingFacts& f) { return !f.problem.has_value(); });
        if (refusal != StartRefusal::None) {
            check.message = refusalText(refusal);
        } else {
            // The run's own answers: the destination's verdict, then whether anything is left
            // to join.
            common::RunOutcome would;
            would.destPath = destPath;
            const engine::DestinationVerdict destination =
                engine::CheckDestination(destPath, paths, o.overwrite);
            if (destination.refusal) {
                check.destinationRefusal = destination.refusal;
                would.systemError = destination.reason;
            } else if (!anyJoined) {
                check.destinationRefusal = RunStatus::NothingToJoin;
                for (const tools::RecordingFacts& f : check.facts)
                    would.issues.push_back({f.path, *f.problem, f.detail});
            }
            if (check.destinationRefusal) {
                would.status = *check.destinationRefusal;
                check.message = RefusedText(would);
            }
        }
        std::cout << (o.json ? tools::CheckJson(check) : tools::CheckText(check)) << std::flush;
        return check.WouldStart() ? kExitComplete : kExitRefused;
    }

    if (refusal == StartRefusal::None && !engine::MakeBackupFolder(dest.folder))
        refusal = StartRefusal::CannotCreateFolder;
    if (refusal != StartRefusal::None) {
        PrintError(refusalText(refusal));
        if (o.json)
            std::cout << tools::RefusalJson(refusal, refusalText(refusal), destPath, paths, sizes)
                      << std::flush;
        return kExitRefused;
    }
    // An existing OUT is replaced only when --overwrite says so: asked before anything is
    // written; the worker refuses it again should OUT appear since. (The worker's own
    // refusals, such as OUT being one of the recordings, come first.)
    const engine::DestinationVerdict destination =
        engine::CheckDestination(destPath, paths, o.overwrite);
    if (destination.refusal == RunStatus::DestinationExists) {
        common::RunOutcome refused;
        refused.status = *destination.refusal;
        refused.destPath = destPath;
        refused.earlierFile = true;
        PrintError(RefusedText(refused));
        if (o.json) std::cout << tools::RunReportJson(refused, paths, sizes, {}) << std::flush;
        return kExitRefused;
    }

    // What the report tells of each recording is read now: during the run the worker owns
    // the library's port.
    const std::vector<tools::RecordingFacts> facts =
        o.json ? tools::ReadFacts(paths) : std::vector<tools::RecordingFacts>();

    tools::CountInterrupts(g_interrupts);
    // The host's loop thread and the worker leave Ctrl-C to this thread.
    std::optional<tools::InterruptsHeldOff> heldOff(std::in_place);
    engine::HeadlessHost host({entries, dest.folder, dest.name, o.pauseMs, o.overwrite});
    const std::shared_ptr<engine::TWriteFileThread> worker = host.Start(platform::SystemSleeper());
    heldOff.reset();

    const bool terminal = tools::StderrIsTerminal();
    tools::ProgressDisplay progress(std::cerr, terminal, total, names);
    HostControl control(host, *worker);
    tools::WatchResult watched =
        tools::WatchRun(control, platform::SystemSleeper(), g_interrupts,
                        o.quiet ? nullptr : &progress, o.quiet ? nullptr : &std::cerr);
    worker->Join();
    common::RunOutcome& outcome = watched.outcome;
    if (watched.ctrlC > 0) tools::MarkNotReachedAfter(outcome, watched.inHand);

    const int status = ExitStatusOf(outcome);
    if (outcome.cancelled &&
        (outcome.status == RunStatus::Complete || outcome.status == RunStatus::Incomplete)) {
        PrintError(std::string(common::kRunCancelledText) + " The join ends with " +
                   (watched.inHand >= 0 ? names[static_cast<std::size_t>(watched.inHand)]
                                        : std::string("nothing")) +
                   ". " +
                   (outcome.status == RunStatus::Complete ? common::OnDiskText(outcome)
                                                          : common::FailureText(outcome)));
    } else if (outcome.status == RunStatus::Stopped) {
        PrintError("Stopped. " + common::OnDiskText(outcome));
    } else if (status == kExitComplete) {
        if (!o.quiet) std::cerr << common::kRunOkText << ' ' << common::OnDiskText(outcome) << '\n';
    } else {
        PrintError(RefusedText(outcome) +
                   (outcome.systemError.empty() ? "" : "\n(" + outcome.systemError + ")"));
    }
    if (o.json) std::cout << tools::RunReportJson(outcome, paths, sizes, facts) << std::flush;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const corvane::tools::ConsoleSetup console;
    return Main(corvane::tools::Utf8Arguments(argc, argv));
}
