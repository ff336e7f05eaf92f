#pragma once
// The run record and the run list: the worker's only source of work.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/run_host.h"

namespace corvane::engine {

// One recording of a run.
struct TAddCorvaneFile {
    std::string FilePath;       // full path of the recording
    std::string FileName;       // the list entry's name text
    std::int64_t FileSize = 0;  // size when the run was prepared
    std::int64_t StartPos = 0;  // first body byte: the header length the library reports
    std::int64_t EndPos = 0;    // just past the last body byte: FileSize
};

using TRunList = std::vector<TAddCorvaneFile>;

// Created by the window when it is created (CreateRunList) and destroyed with it
// (DestroyRunList). Rebuilt on the UI thread at the start of a run; only read otherwise.
extern std::unique_ptr<TRunList> RunList;
void CreateRunList();
void DestroyRunList();

// The file's full 64-bit length; 0 for a folder or a path that matches nothing.
std::int64_t FileSize64(const std::string& path);

// Appends one record per entry, in order, each recording opened briefly on the library to
// learn its header length. Creates the run list when the window has not.
void BuildRunList(const std::vector<ListEntry>& entries);

// True when a record of the latest run has exactly this path (byte for byte).
bool InRunList(const std::string& path);

}  // namespace corvane::engine
