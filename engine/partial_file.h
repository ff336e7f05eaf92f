#pragma once
// The file a run writes before it has its final name: created beside the destination under
// a name of its own, locked for the whole run, and ended in one of three ways, each one call:
// put in place over the destination (Replace), kept under a free name that does not replace
// anything (Keep), or removed (Remove). Every handle it holds goes with the ending, or with
// the object; without an ending the file stays under its partial name, as after a crash.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/file_io.h"

namespace corvane::engine {

class PartialFile {
  public:
    explicit PartialFile(std::string destPath);
    // The same under a partial name of the caller's (two files of one run for one name).
    PartialFile(std::string destPath, std::string partialPath);
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    const std::string& Path() const { return path_; }
    const std::string& DestPath() const { return destPath_; }
    // True from a successful Create until the ending.
    bool Held() const { return platform::IsValid(lock_); }

    // Creates the file empty and takes its lock, and opens the handle the run writes through.
    // False when it cannot: `busy` tells that another run holds it, `reason` gives the
    // system's words otherwise. Nothing is left behind then. A file an earlier run left under
    // the partial name (cut off by a crash or a kill) is never emptied: it is first kept under
    // the first free name of `keepNames` (StaleKept tells which), or, when none can be had,
    // the run does not start.
    bool Create(bool& busy, std::string& reason, const std::vector<std::string>& keepNames = {});
    // Where an earlier run's partial file was kept by Create; empty when there was none.
    const std::string& StaleKept() const { return staleKept_; }
    // The handle to write through (invalid between CloseWriter and ReopenWriter).
    platform::FileHandle Writer() const { return writer_; }
    // Around a read-back of what was written: the writer closed (false when the close
    // reports an error), then opened again at the file's end (false when it cannot be).
    bool CloseWriter();
    bool ReopenWriter();

    // Writes the data through to the device and closes the writer; false when either fails
    // (the system's reason in Error).
    bool Seal();

    // The endings. Each seals nothing: call Seal first for what is to be kept.
    // Puts the file in place under the destination's name, replacing a file there, and makes
    // the rename durable. False (the system's reason in Error) when the rename fails, and the
    // file is still held; `durable` tells whether the folder flush after a rename succeeded.
    // Only the run's own file is renamed: when another file has taken the partial name
    // (NameLost), nothing is renamed.
    bool Replace(bool& durable);
    // Gives the file the first of `names` under which no file exists, never replacing one, and
    // returns it; when none can be had, the file stays under its partial name, which is
    // returned. `durable` as for Replace.
    std::string Keep(const std::vector<std::string>& names, bool& durable);
    // Removes the file. False when it is still there, with the system's words in `reason`.
    bool Remove(std::string& reason);

    // The system's words for the first close that failed as the file was let go (the lock's
    // handle, in an ending or with the object), empty while none has. Nothing is written
    // through the lock, so no data goes with it, but the failure is told.
    const std::string& ReleaseError() const { return releaseError_; }

    // The system's error of the first call of the file's that failed (sticky: later failures
    // do not replace it), 0 while none has; ErrorText gives its words.
    int Error() const { return error_; }
    std::string ErrorText() const;
    // The partial name no longer holds the run's file: a program renaming files in the folder
    // put another one there. The run's file cannot be found by name then.
    bool NameLost() const { return nameLost_; }
    // Where the run's file was when its name was found lost (another program renamed it);
    // empty when that cannot be told or it has no name any more.
    const std::string& MovedTo() const { return movedTo_; }
    // A name to read the run's own file back by, whatever its partial name holds now (see
    // platform::HeldFileName); when it is the partial name itself, StillOurs after the read
    // tells whether what was read is the run's file.
    std::string ReadBackName() const { return platform::HeldFileName(lock_, path_); }
    // True when the partial name still holds the run's file; else NameLost turns true.
    bool StillOurs();

  private:
    void Release();
    // Notes a failed call's error (the first one stays) and passes `ok` on.
    bool Note(const platform::FileStatus& status);
    bool KeepStale(const std::vector<std::string>& keepNames, std::string& reason);

    std::string destPath_;
    std::string path_;
    platform::FileHandle lock_ = platform::kInvalidFile;
    platform::FileHandle writer_ = platform::kInvalidFile;
    std::string releaseError_;
    std::string staleKept_;
    std::string movedTo_;
    int error_ = 0;
    bool nameLost_ = false;
};

// The longest name a folder entry may have on the file systems the program writes to: 255
// bytes on POSIX file systems, 255 UTF-16 units on Windows ones; NameLength counts in those.
constexpr std::size_t kMaxNameLength = 255;
std::size_t NameLength(const std::string& name);

// Where a run writes `destPath` until it puts it in place: beside it, the name followed by
// ".partial" (its name part shortened, the same way every time, where that would be too long).
std::string PartialPathFor(const std::string& destPath);

// Where a run into `destPath` would keep the part an earlier, cut-off run left under the
// partial name (a file with bytes in it that no run holds now); empty when there is none.
std::string StalePartialKeptAs(const std::string& destPath);

// The names a run's file is kept under when the destination is not to be replaced, in the
// order tried: for an incomplete join "NAME (incomplete).mp4", then "NAME (incomplete 2).mp4"
// and on; for a whole one "NAME (2).mp4" and on. Each name part fits a folder entry.
std::vector<std::string> KeepNamesFor(const std::string& destPath, bool whole);

}  // namespace corvane::engine
