#pragma once
// The checks before a run may start, the same for the window and the command line. The
// destination's own refusals (a source, busy, not a regular file) come from the worker, which
// holds the destination for the whole run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/run_outcome.h"
#include "platform/drives.h"
#include "platform/file_io.h"

namespace corvane::engine {

using common::StartRefusal;

struct StartRequest {
    std::size_t recordings = 0;     // listed
    std::int64_t totalSize = 0;     // their listed total
    std::string folder;             // the destination folder, as NormalizeFolder gives it
    std::string name;               // the file name as typed
    std::int64_t freeBytes = -1;    // free on the folder's volume; -1 when unknown
    bool volumeMissing = false;     // the folder's volume is not there (platform::VolumeMissing)
    std::int64_t largestFile = -1;  // the largest file the folder's file system holds; -1 none
    std::size_t fewest = 2;         // a join needs two; converting one to an MP4 needs one
};

// The first reason the run may not start, in this order: the number of recordings, the
// name, the folder, its volume, the free space (more than the total is needed), the largest
// file its file system holds (the total must fit). Nothing is created here.
StartRefusal CheckStart(const StartRequest& request);

// A path that names its volume: "/..." ; on Windows "C:\..." (or "C:/...") or
// "\\server\share...".
bool IsFullPath(const std::string& path);

// The name as the run uses it: without blanks and control characters at either end.
std::string TrimName(const std::string& text);

// The destination's file name for a typed name: trimmed, with ".mp4" added, also to a name
// that already ends with it ("clip.mp4" gives "clip.mp4.mp4", as the window always did; the
// command line drops one ".mp4" from OUT before it asks).
std::string Mp4FileName(const std::string& name);

// A folder text with each run of separators made one and no separator at the end, except for
// the root itself.
std::string CleanFolderText(const std::string& text);

// The folder text as the run uses it: trimmed of blanks at either end (a folder "name " is
// one nobody finds), a leading "~" or "~/" is `home` (another user's "~name" is not
// guessed), then cleaned as CleanFolderText does. Without `home`, the home folder ($HOME;
// %USERPROFILE% on Windows).
std::string NormalizeFolder(const std::string& text, const std::string& home);
std::string NormalizeFolder(const std::string& text);

// Free bytes for a folder that may not exist yet: of its nearest existing parent. -1 when
// unknown, and for a folder that is not a full path.
std::int64_t FreeBytesFor(const platform::Drives& drives, const std::string& folder);

// The largest file the run may write into a folder that may not exist yet: what the file
// system of its nearest existing parent holds, or the limit set for this process (ulimit -f)
// when that is lower. -1 when there is no limit that matters or it cannot be told.
std::int64_t LargestFileFor(const std::string& folder);

// The folder exists or is made now (its last level only); the system's error when it cannot be.
platform::FileStatus MakeBackupFolder(const std::string& folder);

}  // namespace corvane::engine
