#pragma once
// What a merge run needs from its front end: the window implements it, and so does the headless
// host that the command line, the benchmark and the tests use. The worker reaches the front
// end's state only through it, so runs share no process state.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/byte_tap.h"
#include "engine/run_list.h"
#include "engine/run_outcome.h"
#include "engine/shared_state.h"
#include "platform/ui_dispatcher.h"
#include "platform/window_messages.h"

namespace corvane::engine {

// Whether a run also makes a standard MP4 of its join, and whether it keeps the recorder file.
enum class Mp4Choice { kNone, kBeside, kOnly };

class RunHost {
  public:
    virtual ~RunHost() = default;

    // The dispatcher of the front end's UI thread.
    virtual platform::UiDispatcher& Ui() = 0;

    // UI thread: enter the running state, progress range 0 .. progressMax, position 0.
    virtual void EnterRunningState(std::int32_t progressMax) = 0;
    // Advance the progress bar by one (not past its maximum): on the UI thread when
    // StepsOnUiThread(), else on the worker's or the library's thread as the steps come.
    virtual void StepProgress() = 0;
    // A window's bar is stepped on its UI thread, one marshalled call per step; a host that
    // only counts the steps takes them where they come, without a round trip each.
    virtual bool StepsOnUiThread() const { return true; }
    // UI thread: leave the running state and report the outcome.
    virtual void FinishRun(const RunOutcome& outcome) = 0;
    // UI thread: the list entries in join order.
    virtual std::vector<ListEntry> ListEntries() const = 0;
    // UI thread: the listed total (the progress range is taken from it).
    virtual std::int64_t ListedTotal() const = 0;
    // UI thread: the run list, rebuilt at the start of the run and read by the worker after.
    virtual TRunList& RunListToBuild() = 0;
    // Any thread, after the running state was entered: the destination folder and name texts.
    virtual std::string FolderText() const = 0;
    virtual std::string NameText() const = 0;
    // Any thread: the user asked to stop after the recording in hand.
    virtual bool CancelRequested() const = 0;
    // The signal that the handler of the library's end message (on NativeHandle) sets.
    virtual FileEndSignal& FileEnded() = 0;
    // The native handle that receives the library's end message.
    virtual platform::WindowHandle NativeHandle() const = 0;
    // The pause after each chunk of the byte path and after each recording; asked once, on
    // the worker's thread, when the run starts.
    virtual int PauseMs() const { return kDefaultPauseMs; }
    // The settle before the run reports: recordings modified in the last few seconds are
    // measured again after it, to catch one a recorder is still writing; 0 for none.
    virtual int SettleMs() const { return kSettleMs; }
    // What sees the run's bytes as they pass (checksums), or nothing; asked once per run.
    virtual ByteTap* Tap() { return nullptr; }
    // Any thread: a file already under the destination's name may be replaced by the whole
    // join (the user was asked, or said so beforehand). When false, a run into an existing
    // file is refused before anything is written.
    virtual bool ReplaceAllowed() const { return false; }
    // UI thread: the run met a file under the destination's name (`destPath`) that it may
    // write, and no word of ReplaceAllowed(); true lets the whole join replace it. Asked by
    // the run when it meets the file, so the question names the path it writes.
    virtual bool AskReplace(const std::string& /*destPath*/) { return ReplaceAllowed(); }
    // Asked once, when the run starts.
    virtual Mp4Choice Mp4() const { return Mp4Choice::kNone; }
};

}  // namespace corvane::engine
