#pragma once
// The run record and the run list: the worker's only source of work.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/run_outcome.h"

namespace corvane::engine {

// One list entry in join order: its name text and full path.
struct ListEntry {
    std::string name;
    std::string path;
};

// One recording of a run.
struct TAddCorvaneFile {
    std::string FilePath;       // full path of the recording
    std::string FileName;       // the list entry's name text
    std::int64_t FileSize = 0;  // size when the run was prepared
    std::int64_t StartPos = 0;  // first body byte: the header length the library reports
    std::int64_t EndPos = 0;    // just past the last body byte: FileSize
};

// Owned by the front end (the window's RunList), rebuilt on its UI thread at the start of a
// run and only read otherwise.
using TRunList = std::vector<TAddCorvaneFile>;

// The file's full 64-bit length; 0 for a folder or a path that matches nothing.
std::int64_t FileSize64(const std::string& path);

// Why a listed path cannot be read as a recording before the library is asked: missing, not
// a regular file (a folder, a pipe, a device), or empty. Nothing when it may be one.
std::optional<common::RecordingProblem> FileProblem(const std::string& path);

// Appends one record per entry to `list`, in order, each recording opened briefly on the
// library to learn its header length.
void BuildRunList(TRunList& list, const std::vector<ListEntry>& entries);

// True when a record of `list` has exactly this path (byte for byte); false without a list.
bool InRunList(const TRunList* list, const std::string& path);

}  // namespace corvane::engine
