#include "engine/verdict_reader.h"

namespace corvane::engine {

namespace {

// Verdicts go to the UI thread this many at a time (and whenever the queue runs dry), so the
// list's tooltips are redone once per batch rather than once per file.
constexpr std::size_t kBatchSize = 32;

}  // namespace

VerdictReader::VerdictReader(platform::UiDispatcher& ui, std::function<void(Batch)> deliver,
                             Check check)
    : ui_(ui),
      deliver_(std::move(deliver)),
      check_(check ? std::move(check) : Check(CheckListedFile)),
      alive_(std::make_shared<bool>(true)),
      thread_([this] { Body(); }) {}

VerdictReader::~VerdictReader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    *alive_ = false;
}

void VerdictReader::Add(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.insert(queue_.end(), paths.begin(), paths.end());
        pending_ += paths.size();
    }
    wake_.notify_all();
}

void VerdictReader::Drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ -= queue_.size();
    queue_.clear();
}

void VerdictReader::Hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    held_ = true;
    idle_.wait(lock, [this] { return !checking_; });
}

void VerdictReader::Resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
    }
    wake_.notify_all();
}

std::size_t VerdictReader::Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_;
}

void VerdictReader::Body() {
    Batch batch;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // What was read goes out before the reader waits: for more work, or through a hold.
        if (!batch.empty() && (queue_.empty() || held_ || stop_ || batch.size() >= kBatchSize)) {
            lock.unlock();
            Post(std::move(batch));
            batch.clear();
            lock.lock();
        }
        wake_.wait(lock, [this] { return stop_ || (!held_ && !queue_.empty()); });
        if (stop_) return;
        const std::string path = std::move(queue_.front());
        queue_.pop_front();
        checking_ = true;
        lock.unlock();
        ListedFileVerdict verdict = check_(path);
        lock.lock();
        checking_ = false;
        idle_.notify_all();
        batch.emplace_back(path, std::move(verdict));
    }
}

void VerdictReader::Post(Batch batch) {
    ui_.Post([this, alive = alive_, batch = std::move(batch)]() mutable {
        if (!*alive) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_ -= batch.size();
        }
        deliver_(std::move(batch));
    });
}

}  // namespace corvane::engine
