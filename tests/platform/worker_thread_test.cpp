/*
 * Runs a worker whose body hands three numbered steps to the UI thread, then checks which thread
 * ran each part, the order of the steps, and that destruction waits for the body. The worker notes
 * what it sees in plain fields and a shared log, which the tests read only once it has been
 * joined.
 */
#include "platform/worker_thread.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/event_loop.h"

namespace corvane::platform {
namespace {

class CountingWorker final : public WorkerThread {
  public:
    CountingWorker(UiDispatcher& ui, std::vector<int>& uiLog) : WorkerThread(ui), uiLog_(uiLog) {}
    ~CountingWorker() override { Join(); }  // the body uses this object: wait before it goes

    std::thread::id bodyThread;
    // Starts at the failing value, so a body that never ran fails the test.
    bool bodyOnUiThread = true;
    bool stepsOnUiThread = true;

  protected:
    void Execute() override {
        bodyThread = std::this_thread::get_id();
        bodyOnUiThread = Ui().IsUiThread();
        for (int i = 1; i <= 3; ++i) {
            // Steps count from 1, so a Synchronize that returned before its step ran would leave 0
            // here and clear the flag below.
            int seenByStep = 0;
            Synchronize([&] {
                stepsOnUiThread = stepsOnUiThread && Ui().IsUiThread();
                uiLog_.push_back(i);
                seenByStep = i;
            });
            // Synchronize returned, so the step has run.
            if (seenByStep != i) stepsOnUiThread = false;
        }
    }

  private:
    std::vector<int>& uiLog_;
};

TEST(ThreadedWorkerThread, BodyRunsOnItsOwnThreadAndSynchronizeRunsStepsOnTheUiThread) {
    EventLoopThread ui;
    std::vector<int> uiLog;
    // Declared last, so it is destroyed before the log and loop it refers to.
    CountingWorker worker(ui.Loop(), uiLog);
    EXPECT_FALSE(worker.Finished());
    worker.Start();
    worker.Join();

    EXPECT_TRUE(worker.Finished());
    EXPECT_NE(worker.bodyThread, std::thread::id());
    EXPECT_NE(worker.bodyThread, std::this_thread::get_id());
    EXPECT_FALSE(worker.bodyOnUiThread);
    EXPECT_TRUE(worker.stepsOnUiThread);
    std::vector<int> seen;
    ui.Loop().Invoke([&] { seen = uiLog; });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(ThreadedWorkerThread, DestroyingAStartedWorkerWaitsForItsBody) {
    EventLoopThread ui;
    std::vector<int> uiLog;
    {
        // No Join call: the closing brace must wait until 1, 2, 3 are logged.
        CountingWorker worker(ui.Loop(), uiLog);
        worker.Start();
    }
    std::vector<int> seen;
    ui.Loop().Invoke([&] { seen = uiLog; });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace corvane::platform
