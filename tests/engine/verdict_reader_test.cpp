// The list's reader thread: verdicts read in order off the UI thread, handed over in batches,
// no check begun while held, and nothing handed over once the reader is gone.
#include "engine/verdict_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/event_loop.h"

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Names(int count, const std::string& prefix = "r") {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

// The UI thread's steps run until `done`, for a bounded number of waits.
template <typename Done>
bool Serve(platform::EventLoop& ui, Done done) {
    for (int i = 0; i < 2000 && !done(); ++i) ui.ProcessPending(10ms);
    return done();
}

// Each verdict names the file it was read for, so the order can be seen.
ListedFileVerdict Told(const std::string& path) {
    ListedFileVerdict verdict;
    verdict.problem = common::RecordingIssue{path, common::RecordingProblem::NotRecording, {}};
    return verdict;
}

TEST(VerdictReader, ReadsInOrderOffTheUiThreadAndHandsOverInBatches) {
    platform::EventLoop ui;
    std::atomic<int> onUi{0};
    std::vector<std::string> delivered;
    std::vector<std::size_t> batches;
    VerdictReader reader(
        ui,
        [&](VerdictReader::Batch batch) {
            batches.push_back(batch.size());
            for (const auto& [path, verdict] : batch) {
                EXPECT_EQ(verdict.problem->path, path);
                delivered.push_back(path);
            }
        },
        [&](const std::string& path) {
            if (ui.IsUiThread()) ++onUi;
            return Told(path);
        });
    const std::vector<std::string> paths = Names(100);
    reader.Add(paths);
    ASSERT_TRUE(Serve(ui, [&] { return reader.Pending() == 0; }));
    EXPECT_EQ(delivered, paths);
    EXPECT_EQ(onUi.load(), 0);
    // Batches of up to 32, not one step per file.
    EXPECT_GE(batches.size(), 4u);
    EXPECT_LT(batches.size(), paths.size());
    for (const std::size_t size : batches) EXPECT_LE(size, 32u);
}

TEST(VerdictReader, HoldWaitsForTheCheckInHandAndBeginsNoneUntilResumed) {
    platform::EventLoop ui;
    std::promise<void> gate;
    const std::shared_future<void> open = gate.get_future().share();
    std::atomic<int> begun{0};
    std::vector<std::string> delivered;
    VerdictReader reader(
        ui,
        [&](VerdictReader::Batch batch) {
            for (const auto& entry : batch) delivered.push_back(entry.first);
        },
        [&](const std::string& path) {
            ++begun;
            if (path == "r0") open.wait();
            return Told(path);
        });
    reader.Add(Names(3));
    while (begun.load() == 0) std::this_thread::sleep_for(1ms);
    // Hold returns only once r0's check has ended.
    auto held = std::async(std::launch::async, [&] { reader.Hold(); });
    EXPECT_EQ(held.wait_for(50ms), std::future_status::timeout);
    gate.set_value();
    held.get();
    // Held: r0 is handed over, r1 and r2 are not begun.
    ASSERT_TRUE(Serve(ui, [&] { return delivered.size() == 1; }));
    ui.ProcessPending(50ms);
    EXPECT_EQ(begun.load(), 1);
    EXPECT_EQ(reader.Pending(), 2u);
    reader.Resume();
    ASSERT_TRUE(Serve(ui, [&] { return reader.Pending() == 0; }));
    EXPECT_EQ(delivered, Names(3));
}

TEST(VerdictReader, DroppedPathsAreNotReadAndNothingArrivesOnceTheReaderIsGone) {
    platform::EventLoop ui;
    std::atomic<int> begun{0};
    int delivered = 0;
    {
        VerdictReader reader(
            ui, [&](VerdictReader::Batch batch) { delivered += static_cast<int>(batch.size()); },
            [&](const std::string& path) {
                ++begun;
                return Told(path);
            });
        reader.Hold();
        reader.Add(Names(5));
        reader.Drop();
        EXPECT_EQ(reader.Pending(), 0u);
        reader.Resume();
        reader.Add(Names(2, "kept"));
        // Read, but the batch is still queued for the UI thread when the reader goes.
        while (begun.load() < 2) std::this_thread::sleep_for(1ms);
    }
    ui.ProcessPending(50ms);
    EXPECT_EQ(begun.load(), 2);
    EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace corvane::engine
