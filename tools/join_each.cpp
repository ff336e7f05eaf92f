/*
 * Sorts recordings into groups by camera and day and joins a group by running this same program as
 * a child process. RunEach collects the files, groups them, lets Decide settle which groups need
 * work, hands the rest to EachRunner and then prints a table and, if asked, JSON. The vector of
 * GroupRun is the shared state: Decide sets it up, EachRunner moves `end` along and the two report
 * functions only read it. Decide must be through with the whole vector before EachRunner is built,
 * because its constructor counts the waiting groups. A manifest per output lets a later run skip
 * unchanged groups and redo unfinished ones.
 */
#include "tools/join_each.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>

#include "common/cli_texts.h"
#include "engine/join_parts.h"
#include "engine/start_checks.h"
#include "engine/write_file_thread.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/sleeper.h"
#include "platform/utf8_path.h"
#include "tools/camera_day.h"
#include "tools/child_process.h"
#include "tools/join_parts.h"
#include "tools/json_text.h"
#include "tools/source_manifest.h"

namespace corvane::tools {

namespace {

namespace fs = std::filesystem;
using platform::PathFromUtf8;
using platform::Utf8FromPath;

// The pause between two looks at the children and at the interrupt count, so an ended child or a
// Ctrl-C is noticed about a tenth of a second late at worst, plus the time the loop itself takes.
constexpr int kPollMs = 100;

// What became of a group, as the summary and the report say it.
enum class GroupEnd {
    kWaiting,
    kRunning,
    kJoined,
    kSkipped,
    kIncomplete,
    kFailed,
    kRefused,
    kCopied,
    kNotStarted
};

// These words go into the table and into the JSON "outcome" alike, so changing one changes what
// readers of the report see. kWaiting leaves the switch for the final return, which also covers a
// value outside the enum.
const char* EndWord(GroupEnd end) {
    switch (end) {
        case GroupEnd::kJoined:
            return "joined";
        case GroupEnd::kSkipped:
            return "skipped";
        case GroupEnd::kIncomplete:
            return "incomplete";
        case GroupEnd::kFailed:
            return "failed";
        case GroupEnd::kRefused:
            return "refused";
        case GroupEnd::kCopied:
            return "copied";
        case GroupEnd::kNotStarted:
            return "not-started";
        case GroupEnd::kRunning:
            return "running";
        case GroupEnd::kWaiting:
            break;
    }
    return "waiting";
}

// One group from decision to report. It owns its child process, so it can be moved but not copied,
// and a non-null `child` is what counts as running.
struct GroupRun {
    CameraDayGroup group;
    std::string output;  // FOLDER/CAMERA_YYYYMMDD.mp4
    std::vector<SourceStamp> stamps;
    bool replace = false;  // an earlier join of ours (or --overwrite) may be replaced
    GroupEnd end = GroupEnd::kWaiting;
    std::string why;  // for the summary: why skipped, refused or not joined
    // Stays -1 for a group whose child never ran to an end; EachJson writes any negative value as
    // null.
    int exitStatus = -1;
    std::string report;  // the run's own JSON report, when it gave one
    std::string reportFile;
    std::unique_ptr<ChildProcess> child;
    // The files of a join in parts (NAME.mp4, NAME (part 2).mp4, ...), as planned from the
    // recordings' sizes; empty for a join in one file.
    std::vector<std::string> parts;
    // 0 when there was no manifest, which keeps FinishIfEnded from speaking of leftover parts.
    std::size_t earlierParts = 0;  // the parts of the join made before, by its manifest
};

// Progress goes to stderr, so that stdout carries nothing but the JSON report. Errors that must be
// seen under --quiet are written to std::cerr directly instead.
void Say(const JoinOptions& o, const std::string& text) {
    if (!o.quiet) std::cerr << "corvane-join: " << text << '\n' << std::flush;
}

// The random token is drawn once per process and keeps two runs at the same time apart; the index
// keeps the groups of one run apart. The third group started gets a name ending in "-3.json".
// Without a temporary folder the file goes into the current one.
std::string TempReportFile(std::size_t index) {
    static const std::string token = [] {
        std::random_device random;
        std::ostringstream text;
        text << std::hex << random() << random();
        return text.str();
    }();
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error);
    return Utf8FromPath((error ? fs::path(".") : folder) /
                        ("corvane-each-" + token + "-" + std::to_string(index) + ".json"));
}

// A file that is missing or cannot be opened gives an empty string, which EachJson turns into
// null. Trailing line ends and spaces are cut so that the text fits inside the larger JSON object.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// The part files a group's join will have: the run plans them alike, from the same sizes.
std::vector<std::string> PlannedParts(const JoinOptions& o, const JoinLimit& limit,
                                      const std::string& into, const GroupRun& run) {
    // Sums the sizes for the test below, counting a negative size as nothing; the plan itself
    // still gets the sizes as stamped, one per recording and in the group's order.
    std::int64_t total = 0;
    std::vector<std::int64_t> sizes;
    for (const SourceStamp& stamp : run.stamps) {
        sizes.push_back(stamp.size);
        total += stamp.size > 0 ? stamp.size : 0;
    }
    // An empty result means one file: splitting is off, the limit is negative, or the total fits.
    // A total exactly at the limit still fits.
    if (!o.SplitsAtLimit() || limit.bytes < 0 || total <= limit.bytes) return {};
    const engine::PartPlan plan = engine::PlanParts(sizes, limit.bytes);
    std::vector<std::string> parts;
    for (std::size_t k = 0; k < plan.parts.size(); ++k)
        parts.push_back(engine::FormDestPath(
            into, engine::PartName(run.group.camera + "_" + run.group.day, k)));
    return parts;
}

// Decides, before anything runs, what each group needs: an unchanged one is skipped, an
// existing file that no run of --each made is not replaced without --overwrite. A group of
// one recording is copied as it is, under the same rules.
void Decide(const JoinOptions& o, const JoinLimit& limit, const std::string& into, GroupRun& run) {
    // The stamps come first because PlannedParts reads its sizes from them. They are also what the
    // manifest records later, so a recording whose stamp changes while the groups run will not
    // match next time and is joined again.
    run.stamps = StampSources(run.group.paths);
    run.parts = PlannedParts(o, limit, into, run);
    const bool exists = platform::FileExists(run.output);
    const std::optional<SourceManifest> manifest = ReadManifest(run.output);
    if (manifest) run.earlierParts = manifest->parts;
    // A join in parts is whole only with every part there.
    const bool allParts =
        std::all_of(run.parts.begin(), run.parts.end(),
                    [](const std::string& part) { return platform::FileExists(part); });
    // All of these must hold to skip. A one-file join has no planned parts but counts as 1 in its
    // manifest, hence the max. If the manifest says 3 parts and the limit now gives 2, the counts
    // differ and the group is joined again, even with the same sources.
    if (exists && allParts && manifest && manifest->state == "complete" &&
        manifest->parts == std::max<std::size_t>(run.parts.size(), 1) &&
        manifest->sources == run.stamps) {
        run.end = GroupEnd::kSkipped;
        run.why = "unchanged since its join";
        return;
    }
    // Any manifest, even one still saying "joining", marks the file as made here, so a join that
    // was stopped gets past this test and is redone without --overwrite.
    if (exists && !manifest && !o.overwrite) {
        run.end = GroupEnd::kRefused;
        run.why = "exists and was not made by --each (--overwrite replaces it)";
        return;
    }
    // Joined again under the earlier file's rules: only a whole join replaces it.
    run.replace = exists;
}

// Builds the child's command line. The group's order is already settled, so --keep-order stops the
// child from sorting again; --allow-one lets a group of one through; --report json gives the text
// that FinishIfEnded reads back. An option that should reach the joins has to be passed on here.
std::vector<std::string> ChildArgs(const JoinOptions& o, const GroupRun& run) {
    std::vector<std::string> args{"--quiet", "--keep-order", "--report", "json", "--allow-one"};
    if (run.replace) args.push_back("--overwrite");
    if (o.SplitsAtLimit()) args.push_back("--split-at-limit");
    if (o.maxSize > 0) args.insert(args.end(), {"--max-size", std::to_string(o.maxSize)});
    if (o.mp4) args.push_back("--mp4");
    if (o.mp4Only) args.push_back("--mp4-only");
    if (o.hash) args.insert(args.end(), {"--hash", "sha256"});
    if (o.pauseMs > 0) args.insert(args.end(), {"--pause-ms", std::to_string(o.pauseMs)});
    // The "--" must stand right before the recordings, so that no path can be read as an option.
    args.insert(args.end(), {"-o", run.output, "--"});
    args.insert(args.end(), run.group.paths.begin(), run.group.paths.end());
    return args;
}

std::string GroupName(const GroupRun& run) {
    return run.group.camera + " " + run.group.day;
}

// Runs the waiting groups, at most `jobs` at a time, from a single thread that polls. It keeps
// references to the options, the groups and the interrupt counter, so these must outlive it, and
// the vector must not grow or shrink while it works.
class EachRunner {
  public:
    EachRunner(const JoinOptions& o, std::vector<GroupRun>& runs, std::atomic<int>& interrupts)
        : o_(o), runs_(runs), interrupts_(interrupts) {
        // Totals for the progress lines. Skipped and refused groups are left out: with 10 groups
        // of which 7 are skipped, the lines count up to 3.
        for (const GroupRun& run : runs_) {
            if (run.end == GroupEnd::kWaiting) {
                ++toJoin_;
                recordingsToJoin_ += run.group.paths.size();
            }
        }
    }

    // One round acts on interrupts, fills the free slots, sleeps, then collects the children that
    // ended. Interrupts come first so that no new group starts after a Ctrl-C already counted.
    void Run() {
        const std::string program = OwnProgramPath();
        std::size_t next = 0;
        for (;;) {
            ActOnInterrupts();
            // `next` only moves forward, because a started group never goes back to waiting. With
            // 5 groups and 2 jobs, groups 0 and 1 start; when either ends, the search resumes at 1
            // and finds 2. A group that fails to start takes no slot, so the loop goes straight on
            // to the one after it.
            while (interruptsSeen_ == 0 && Running() < static_cast<std::size_t>(o_.jobs) &&
                   (next = NextWaiting(next)) < runs_.size()) {
                StartGroup(program, runs_[next]);
            }
            // Tested after the filling and before the sleep: nothing running here means nothing
            // more will start, and a run whose groups were all skipped ends without a pause.
            if (Running() == 0) break;
            platform::SystemSleeper().SleepMs(kPollMs);
            for (GroupRun& run : runs_) FinishIfEnded(run);
        }
        // A group left waiting gets a final outcome here, so the table and the JSON never show it
        // as still to come.
        for (GroupRun& run : runs_) {
            if (run.end == GroupEnd::kWaiting) {
                run.end = GroupEnd::kNotStarted;
                run.why = "Ctrl-C came first; a second run goes on from here";
            }
        }
    }
    // Meaningful after Run. It is true after one Ctrl-C noticed by the loop, even if no group was
    // left to start.
    bool Interrupted() const { return interruptsSeen_ > 0; }

  private:
    std::size_t Running() const {
        return static_cast<std::size_t>(std::count_if(
            runs_.begin(), runs_.end(), [](const GroupRun& r) { return r.child != nullptr; }));
    }
    // Returns runs_.size() when no group is waiting, which ends the filling loop in Run.
    std::size_t NextWaiting(std::size_t from) const {
        while (from < runs_.size() && runs_[from].end != GroupEnd::kWaiting) ++from;
        return from;
    }

    // Handles each of the first two interrupts once; further ones change nothing. If both arrive
    // within one pause, the counter jumps from 0 to 2 and both steps run in this one call, in
    // order.
    void ActOnInterrupts() {
        const int now = interrupts_.load();
        for (; interruptsSeen_ < std::min(now, 2); ++interruptsSeen_) {
            if (interruptsSeen_ == 0) {
                Say(o_, "stopping after the group in hand (Ctrl-C again stops it at once)");
            } else {
                // The runs in hand stop at once, keeping what they wrote as a run does.
                for (GroupRun& run : runs_) {
                    if (run.child) {
                        // Two interrupts per child, matching the two presses that led here. The
                        // children are not waited for at this point: the loop in Run goes on
                        // polling until they have ended.
                        run.child->Interrupt();
                        run.child->Interrupt();
                    }
                }
            }
        }
    }

    void StartGroup(const std::string& program, GroupRun& run) {
        // Counted before anything can fail, so the number in the report file's name is not used
        // twice, even if this group does not start.
        ++started_;
        // Marked as ours before it is written, so that a stopped join is taken up again.
        WriteManifest(run.output,
                      {"joining", run.stamps, std::max<std::size_t>(run.parts.size(), 1)});
        run.reportFile = TempReportFile(started_);
        std::string error;
        if (!program.empty())
            run.child = ChildProcess::Start(program, ChildArgs(o_, run), run.reportFile, error);
        // With no child, FinishIfEnded passes this group by, so its outcome has to be set here.
        // Its manifest still says "joining", so the next run does not skip it.
        if (!run.child) {
            run.end = GroupEnd::kFailed;
            run.why = program.empty() ? "cannot tell where this program is" : error;
            return;
        }
        run.end = GroupEnd::kRunning;
        Say(o_, "group " + std::to_string(started_) + "/" + std::to_string(toJoin_) + ": " +
                    GroupName(run) + ", " + std::to_string(run.group.paths.size()) +
                    (run.group.paths.size() == 1 ? " recording into " : " recordings into ") +
                    run.output);
    }

    // Called for all groups in every round; it returns at once for one without a child or with a
    // child still at work. Otherwise it takes the exit status and the report, and dropping the
    // child frees the slot for the next group.
    void FinishIfEnded(GroupRun& run) {
        if (!run.child) return;
        const std::optional<int> status = run.child->Poll();
        if (!status) return;
        run.child.reset();
        run.exitStatus = *status;
        run.report = ReadWhole(run.reportFile);
        std::error_code ignored;
        fs::remove(PathFromUtf8(run.reportFile), ignored);
        if (*status == 0) {
            // The child treats both kinds alike; only the number of recordings tells a copy from a
            // join.
            run.end = run.group.paths.size() == 1 ? GroupEnd::kCopied : GroupEnd::kJoined;
            if (run.end == GroupEnd::kCopied)
                run.why =
                    o_.mp4Only ? "one recording: made a standard MP4" : "one recording: copied";
            // Parts of an earlier join beyond this one's are not this join's: left, and said.
            const std::size_t now = std::max<std::size_t>(run.parts.size(), 1);
            // With 2 parts now and 3 before, this names part 3; with 4 before, the next test names
            // parts 3 to 4. Either sentence replaces the "one recording" words set above, since
            // there is room for one reason only.
            if (run.earlierParts == now + 1)
                run.why = "the earlier join's part " + std::to_string(now + 1) + " is still there";
            if (run.earlierParts > now + 1)
                run.why = "the earlier join's parts " + std::to_string(now + 1) + " to " +
                          std::to_string(run.earlierParts) + " are still there";
            // Written only after exit status 0, so after any other end the manifest keeps saying
            // "joining" and the next run takes the group up again. Its failure message comes last
            // and therefore wins over the earlier reasons.
            if (!WriteManifest(run.output, {"complete", run.stamps,
                                            std::max<std::size_t>(run.parts.size(), 1)}))
                run.why = "its list of sources could not be written: the next run joins it again";
        } else {
            // Status 1 is the child's word for a join that is not whole; any other non-zero status
            // counts as failed.
            run.end = *status == 1 ? GroupEnd::kIncomplete : GroupEnd::kFailed;
            run.why = "see the run's words above";
        }
        // Failed and incomplete groups count too: the figures tell how much has been gone through,
        // not how much succeeded.
        recordingsDone_ += run.group.paths.size();
        ++finished_;
        Say(o_, "group " + GroupName(run) + ": " + EndWord(run.end) + " (groups " +
                    std::to_string(finished_) + "/" + std::to_string(toJoin_) + ", recordings " +
                    std::to_string(recordingsDone_) + "/" + std::to_string(recordingsToJoin_) +
                    ")");
    }

    const JoinOptions& o_;
    std::vector<GroupRun>& runs_;
    std::atomic<int>& interrupts_;
    int interruptsSeen_ = 0;
    std::size_t toJoin_ = 0;
    std::size_t started_ = 0;
    std::size_t finished_ = 0;
    std::size_t recordingsToJoin_ = 0;
    std::size_t recordingsDone_ = 0;
};

// Sizes are asked from the disk at this moment, so they also show files of skipped and refused
// groups; a missing or empty file gives "-". A name wider than its column is not cut but pushes
// the rest of its row to the right.
std::string SummaryTable(const std::vector<GroupRun>& runs) {
    std::ostringstream out;
    out << std::left << std::setw(22) << "camera day" << std::right << std::setw(11) << "recordings"
        << "  " << std::left << std::setw(12) << "outcome" << std::right << std::setw(10) << "size"
        << "  file\n";
    for (const GroupRun& run : runs) {
        const std::int64_t size = platform::QueryFileSize(run.output);
        out << std::left << std::setw(22) << GroupName(run) << std::right << std::setw(11)
            << run.group.paths.size() << "  " << std::left << std::setw(12) << EndWord(run.end)
            << std::right << std::setw(10) << (size > 0 ? common::CliSize(size) : "-") << "  "
            << run.output;
        if (!run.why.empty()) out << " (" << run.why << ")";
        out << '\n';
        // Starts at 1 because the group's own row above already shows the first file; index 1 is
        // printed as "part 2". The empty field is as wide as the first two columns and their gap,
        // which puts the part under "outcome".
        for (std::size_t k = 1; k < run.parts.size(); ++k) {
            const std::int64_t partSize = platform::QueryFileSize(run.parts[k]);
            out << std::setw(22 + 11 + 2) << "" << std::left << std::setw(12)
                << ("part " + std::to_string(k + 1)) << std::right << std::setw(10)
                << (partSize > 0 ? common::CliSize(partSize) : "-") << "  " << run.parts[k] << '\n';
        }
    }
    return out.str();
}

// Builds the report by hand, so every text from outside goes through JsonString. With no groups or
// no misfits the lists come out as [].
std::string EachJson(const std::string& into, const std::vector<GroupRun>& runs,
                     const std::vector<Misfit>& misfits, bool interrupted) {
    std::ostringstream out;
    out << "{\"each\": \"camera-day\", \"into\": " << JsonString(into)
        << ", \"interrupted\": " << (interrupted ? "true" : "false") << ", \"groups\": [";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const GroupRun& run = runs[i];
        out << (i ? ", " : "") << "{\"camera\": " << JsonString(run.group.camera)
            << ", \"day\": " << JsonString(run.group.day)
            << ", \"output\": " << JsonString(run.output)
            << ", \"outcome\": " << JsonString(EndWord(run.end))
            << ", \"reason\": " << (run.why.empty() ? "null" : JsonString(run.why))
            << ", \"exit_status\": "
            << (run.exitStatus >= 0 ? std::to_string(run.exitStatus) : "null")
            << ", \"recordings\": [";
        for (std::size_t k = 0; k < run.group.paths.size(); ++k)
            out << (k ? ", " : "") << JsonString(run.group.paths[k]);
        // The child's report is JSON already and goes in unquoted as a nested object; running it
        // through JsonString would turn it into a string.
        out << "], \"report\": " << (run.report.empty() ? "null" : run.report) << "}";
    }
    out << "], \"left_out\": [";
    for (std::size_t i = 0; i < misfits.size(); ++i)
        out << (i ? ", " : "") << "{\"path\": " << JsonString(misfits[i].path)
            << ", \"reason\": " << JsonString(misfits[i].reason) << "}";
    out << "]}\n";
    return out.str();
}

}  // namespace

// Turns files and folders into one list of full paths, in the order the sources were given. A path
// that is not a folder is passed on without checking that it exists, and a file reached through
// two sources appears twice.
std::vector<std::string> CollectSources(const std::vector<std::string>& sources,
                                        const std::string& cwd, const std::string& skip) {
    std::vector<std::string> files;
    for (const std::string& source : sources) {
        const std::string full = FullPath(source, cwd);
        std::error_code error;
        if (!fs::is_directory(PathFromUtf8(full), error)) {
            files.push_back(full);
            continue;
        }
        std::vector<std::string> found;
        fs::recursive_directory_iterator it(PathFromUtf8(full),
                                            fs::directory_options::skip_permission_denied, error);
        // An error in stepping ends the walk of this source without a message and keeps what was
        // found so far; folders closed to the user are passed over and do not count as errors.
        for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
            const std::string path = Utf8FromPath(it->path());
            // Keeps the output folder out when it lies inside a source, as otherwise a second run
            // would take earlier joins for recordings. The recursion has to be switched off before
            // the iterator steps on, or it would go down into the folder.
            if (!skip.empty() && it->is_directory(error) && platform::SameFile(path, skip)) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file(error)) found.push_back(path);
        }
        // Directory order is unspecified, so sorting makes the list the same from run to run. Only
        // this source's files are sorted; the order of the sources stays.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

// Returns 2 when nothing could be started (bad pattern, no group, no output folder), 1 when some
// group did not end well, and 0 otherwise.
int RunEach(const JoinOptions& o, const std::string& cwd, std::atomic<int>& interrupts) {
    std::string error;
    const std::optional<NamePattern> pattern =
        NamePattern::Parse(o.pattern.empty() ? kDefaultNamePattern : o.pattern, error);
    if (!pattern) {
        std::cerr << "corvane-join: " << error << '\n';
        return 2;
    }
    // Needed before the collecting, which uses it as the folder to leave out.
    const std::string into = engine::NormalizeFolder(FullPath(o.into, cwd));
    const Grouping grouping = GroupByCameraDay(CollectSources(o.recordings, cwd, into), *pattern);
    for (const Misfit& misfit : grouping.misfits)
        Say(o, "left out: " + misfit.path + ": " + misfit.reason);
    if (grouping.groups.empty()) {
        std::cerr << "corvane-join: no recording's name gives a camera and a day\n";
        // The JSON is printed here too, with an empty group list, so a caller can still read why
        // the files were left out.
        if (o.json) std::cout << EachJson(into, {}, grouping.misfits, false) << std::flush;
        return 2;
    }
    // Comes after the test for groups, so a run with nothing to join leaves no new folder behind.
    if (const platform::FileStatus made = engine::MakeBackupFolder(into); !made) {
        std::cerr << "corvane-join: cannot create " << into << " ("
                  << platform::SystemErrorText(made.error) << ")\n";
        return 2;
    }
    // The parts each group's run will make, for the summary (the run plans them alike).
    const JoinLimit limit = LimitFor(engine::LargestFileFor(into), o.maxSize);
    std::vector<GroupRun> runs;
    for (const CameraDayGroup& group : grouping.groups) {
        GroupRun run;
        run.group = group;
        run.output = engine::FormDestPath(into, group.camera + "_" + group.day);
        Decide(o, limit, into, run);
        // Only groups settled without a run are announced here; the others are announced when they
        // start.
        if (run.end != GroupEnd::kWaiting) Say(o, "group " + GroupName(run) + ": " + run.why);
        runs.push_back(std::move(run));
    }
    EachRunner runner(o, runs, interrupts);
    runner.Run();

    if (!o.quiet) std::cerr << SummaryTable(runs) << std::flush;
    if (o.json)
        std::cout << EachJson(into, runs, grouping.misfits, runner.Interrupted()) << std::flush;
    // Refused, incomplete, failed and not-started groups make the status 1. An interrupt alone
    // does not: if the group in hand was the last and ended well, the result is still 0.
    const bool allWell = std::all_of(runs.begin(), runs.end(), [](const GroupRun& r) {
        return r.end == GroupEnd::kJoined || r.end == GroupEnd::kSkipped ||
               r.end == GroupEnd::kCopied;
    });
    return allWell ? 0 : 1;
}

}  // namespace corvane::tools
