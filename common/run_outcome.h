#pragma once
// The outcome of one merge run: computed by the merge worker, put into words once
// (common/run_texts.h) for the window and the command line.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::common {

enum class RecordingProblem {
    Missing,           // no file at the path when the run reached it
    CannotOpen,        // the source could not be opened for reading
    Refused,           // the library refused to continue the stream with it
    ReplayNotStarted,  // the replay could not start
    ReplayStalled,     // the library stopped delivering before the end
    ShortRead,         // a read failed or gave nothing before the end
    NotReached,        // the run stopped before this recording
    WriteFailed,       // a write to the destination failed while appending it
    IsDestination,     // the destination path names this recording; the run was refused
    NotRegularFile,    // a folder, a pipe, a device: only regular files are read
    EmptyFile,         // the file holds no bytes
    NotRecording,      // the library cannot open it as a recording (no header, no stream)
    NoFrames,          // it opened as a recording, but its replay gave no frame
    EndedEarly,        // it ended before its listed size (shrunk, or still being copied)
    Duplicate,         // the same file is listed before it (by its path, or through a link)
    StillGrowing,      // it grew while it was joined: joined up to the size at its turn
    HeaderDisagrees,   // a note, not a fault: its header names another codec than its stream
    NotInMp4,          // a note: joined, but the standard MP4 could not carry it (the MP4 ends
                       // before it)
};

// A problem that only tells something about a recording joined in full: it leaves the run
// complete.
inline bool IsNote(RecordingProblem problem) {
    return problem == RecordingProblem::HeaderDisagrees || problem == RecordingProblem::NotInMp4;
}

// Why a run may not start (checked before anything is written).
enum class StartRefusal {
    None,
    NameEmpty,                 // no file name
    NameHasSeparator,          // the name holds a folder separator
    NameHasReservedCharacter,  // Windows: the name holds a character Windows refuses in one
    NameHidden,                // POSIX: the name begins with "." (a hidden file)
    NameReservedDevice,        // Windows: the name is a device's (CON, NUL.mp4, COM1, ...)
    FewerThanTwo,              // fewer than two recordings listed
    FolderNotFullPath,         // the destination folder is not a full path
    FolderVolumeMissing,       // the folder's drive, share or mounted volume is not there
    NotEnoughSpace,            // the volume has no more free space than the listed total
    FileTooLarge,        // the folder's file system cannot hold a file the listed total's size
    CannotCreateFolder,  // the destination folder is missing and cannot be made
    DuplicateRecording,  // one file is listed twice (by its path, or through a link)
};

struct RecordingIssue {
    RecordingIssue() = default;
    RecordingIssue(std::string p, RecordingProblem what, std::string more = std::string())
        : path(std::move(p)), problem(what), detail(std::move(more)) {}

    std::string path;
    RecordingProblem problem = RecordingProblem::Missing;
    // What the words of the problem leave open: the system's reason a file could not be
    // opened, the codecs of a header that disagrees with its stream, where a growing
    // recording was joined up to. Empty when there is nothing to add.
    std::string detail;
    bool operator==(const RecordingIssue&) const = default;
};

// Every recording joined: the issues, if any, are notes.
inline bool OnlyNotes(const std::vector<RecordingIssue>& issues) {
    for (const RecordingIssue& issue : issues)
        if (!IsNote(issue.problem)) return false;
    return true;
}

enum class RunStatus {
    Complete,             // every listed recording appended in full
    Incomplete,           // the file was written, but recordings were left out or cut short
    DestinationFailed,    // the destination could not be created; nothing was written
    DestinationLost,      // the run's file could not be read back or written on after a
                          // frame pass, or another file took its partial name
    WriteFailed,          // a write to the destination failed (a full disk); the run stopped
    RefusedSameAsSource,  // the destination names one of the sources; nothing was written
    DestinationBusy,      // another run is writing the destination; nothing was written
    DestinationNotFile,   // the destination exists and is not a regular file; nothing written
    NothingToJoin,        // no listed recording could be joined; nothing was written
    Stopped,              // stopped from outside (the window closed during the run)
    DestinationExists,    // the destination exists and replacing it was not allowed; nothing
                          // was written
};

// What became of one recording of the run list.
struct RecordingResult {
    std::string path;
    std::int64_t listedSize = 0;
    std::int64_t appended = 0;  // bytes of the joined file that came from it
    bool operator==(const RecordingResult&) const = default;
};

struct RunOutcome {
    RunStatus status = RunStatus::Complete;
    bool cancelled = false;  // the user's cancel request ended the run after a recording
    std::string destPath;
    // The system's reason when the destination could not be created, written or flushed.
    std::string systemError;
    std::vector<RecordingIssue> issues;
    // One per run record, in join order (empty when the run list was never built).
    std::vector<RecordingResult> recordings;

    // What the run left on disk, for every message and report to tell.
    // The file that holds what this run wrote (the destination, or a name beside it when the
    // destination was not to be replaced); empty when nothing of the run was kept.
    std::string writtenPath;
    // writtenPath holds the whole join: every recording appended in full, flushed and closed.
    bool writtenComplete = false;
    // A file was under the destination's name when the run began.
    bool earlierFile = false;
    // Where the part an earlier, cut-off run left under the partial name was kept (it is never
    // emptied); empty when there was none.
    std::string staleKept;

    // The standard MP4 of the join, when one was asked for (mp4Path empty when not).
    std::string mp4Path;             // its name beside the joined file: NAME (MP4).mp4
    std::string mp4WrittenPath;      // where it went; empty when none was kept
    bool mp4Complete = false;        // it holds the whole join
    bool mp4HasAudio = false;        // it has an audio track (AAC)
    bool mp4AudioConverted = false;  // its audio was converted to AAC (else copied)
    std::string mp4Problem;  // why none was made, or what it leaves out; empty when all is well
    // The joined file in the recorder's format is wanted (false: only the MP4 was asked for,
    // and the recorder file was a step towards it).
    bool recorderFileWanted = true;

    // The earlier file is still there as it was: the run did not put its own file in its place.
    bool EarlierFileKept() const { return earlierFile && writtenPath != destPath; }
};

}  // namespace corvane::common
