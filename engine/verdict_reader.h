#pragma once
// What the engine tells of listed files (CheckListedFile), read on a thread of its own in the
// order given and handed to the UI thread in batches: a window that lists a day of one-minute
// recordings stays responsive while their starts and durations are read.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/listed_file_check.h"
#include "platform/ui_dispatcher.h"

namespace corvane::engine {

class VerdictReader {
  public:
    using Check = std::function<ListedFileVerdict(const std::string& path)>;
    using Batch = std::vector<std::pair<std::string, ListedFileVerdict>>;

    // `deliver` runs on the UI thread, posted through `ui`, and never once the reader is gone;
    // `check` (CheckListedFile when empty) on the reader's thread. Made and destroyed on the
    // UI thread.
    VerdictReader(platform::UiDispatcher& ui, std::function<void(Batch)> deliver, Check check = {});
    ~VerdictReader();
    VerdictReader(const VerdictReader&) = delete;
    VerdictReader& operator=(const VerdictReader&) = delete;

    // Queues the paths after those already queued.
    void Add(const std::vector<std::string>& paths);
    // Drops the paths not yet begun (the list they were for is gone).
    void Drop();
    // Returns once no check runs, and begins none until Resume: a run holds the library's
    // port that the checks open files on.
    void Hold();
    void Resume();
    // Paths queued, in hand, or read and not yet delivered.
    std::size_t Pending() const;

  private:
    void Body();
    void Post(Batch batch);

    platform::UiDispatcher& ui_;
    std::function<void(Batch)> deliver_;
    Check check_;
    // Set false (on the UI thread) when the reader goes: batches still queued are then dropped.
    std::shared_ptr<bool> alive_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;  // work, a hold lifted, or the end
    std::condition_variable idle_;  // the check in hand has ended
    std::deque<std::string> queue_;
    std::size_t pending_ = 0;
    bool checking_ = false;
    bool held_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace corvane::engine
