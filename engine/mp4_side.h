#pragma once
// The MP4 a run makes beside the recorder file (or instead of it): its partial file, its
// writer fed with the joined file's bytes as they are appended, and its ending under the
// recorder file's rules: only a whole export replaces an earlier MP4, a run that ends early
// keeps a finished, indexed MP4 of what was joined under the "(incomplete)" names, and an
// export that cannot be made leaves nothing behind and says why.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/mp4_export.h"
#include "engine/partial_file.h"
#include "engine/run_outcome.h"

namespace corvane::engine {

class Mp4Side {
  public:
    // The MP4 `mp4Path`, written as `partialPath` until it is put in place.
    Mp4Side(const std::string& mp4Path, const std::string& partialPath);
    ~Mp4Side();
    Mp4Side(const Mp4Side&) = delete;
    Mp4Side& operator=(const Mp4Side&) = delete;

    const std::string& Path() const { return partial_.DestPath(); }
    // Creates the partial file; false (the reason in `reason`, `busy` when another run holds
    // it) when it cannot be had.
    bool Start(bool& busy, std::string& reason);
    // The bytes fed from now on are recording `path`'s, which began at `startUs` (µs since
    // 1970, 0 when unknown): its chapter, and the first one's start is the file's creation time.
    void BeginRecording(const std::string& path, std::int64_t startUs);
    // The join is about `bytes` long in `recordings` recordings (Mp4Writer::ExpectSize).
    void ExpectSize(std::int64_t bytes, int recordings);
    void Feed(const void* data, std::size_t size);
    // The first failure of the writer so far, empty while none.
    std::string Failure() const;
    // Ends the MP4 and records in `outcome` where it went and why when it did not.
    void End(bool whole, bool replaceAllowed, RunOutcome& outcome);

  private:
    PartialFile partial_;
    std::unique_ptr<Mp4Writer> writer_;
    bool first_ = true;
};

}  // namespace corvane::engine
