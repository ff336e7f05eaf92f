/*
 * Plays scripted recordings in place of the playback library, through static table functions that
 * reach the one live fake by instance_. An open notes the path and header length, SetFrameCallback
 * keeps the callback for the replay, and Play hands over the frames before it returns. The end of
 * the replay is then left pending, so the test decides when its window message goes out. Hooks and
 * callbacks run with the mutex released, so they can call the fake again without a deadlock.
 */
#include "tests/engine/fake_playback.h"

#include <filesystem>
#include <thread>

#include "platform/file_faults.h"
#include "platform/file_io.h"
#include "platform/window_messages.h"

namespace corvane::enginetest {

// The table holds plain function pointers with no object argument, so this is how they find their
// state. One fake may live at a time: a second would take the pointer over, and the destructor of
// either would clear it.
FakePlayback* FakePlayback::instance_ = nullptr;

FakePlayback::FakePlayback()
    : api_{OpenFile,
           Stop,
           CloseFile,
           GetHeaderLength,
           SetIndexCallback,
           GetContinuation,
           SetFrameCallback,
           SetEndMessage,
           Play,
           GetReplayPosition,
           nullptr,
           nullptr,
           nullptr,
           nullptr} {
    // Set before the table goes in, because functions such as OpenFile dereference it without a
    // check.
    instance_ = this;
    common::SetPlaybackApi(&api_);
}

FakePlayback::~FakePlayback() {
    // The reverse of the constructor's order: the table is withdrawn while instance_ still points
    // here.
    common::SetPlaybackApi(nullptr);
    instance_ = nullptr;
}

void FakePlayback::Add(const std::string& path, FakeRecording recording) {
    std::lock_guard lock(mutex_);
    // Adding a path again replaces its script. A replay already running keeps the copy that Play
    // took.
    recordings_[path] = std::move(recording);
}

void FakePlayback::PostPendingEnd() {
    std::lock_guard lock(mutex_);
    if (!endPending_) return;
    // Cleared before posting, so one replay gives one end message however many pauses call this.
    endPending_ = false;
    platform::PostWindowMessage(endWindow_, endMessage_, 0, endLparam_);
}

void FakePlayback::PostEndNow() {
    std::lock_guard lock(mutex_);
    // Drops a pending end too, or the next PostPendingEnd would post a second message. The 0 in
    // the last argument reports an end without a read error.
    endPending_ = false;
    platform::PostWindowMessage(endWindow_, endMessage_, 0, 0);
}

void FakePlayback::SetReplayPosition(std::int64_t position) {
    std::lock_guard lock(mutex_);
    positionOverride_ = position;
}

std::vector<FrameCallbackCall> FakePlayback::FrameCallbackCalls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

int FakePlayback::Plays() {
    std::lock_guard lock(mutex_);
    return plays_;
}

int FakePlayback::PairingFaults() {
    std::lock_guard lock(mutex_);
    return pairingFaults_;
}

bool FakePlayback::PortOpen() {
    std::lock_guard lock(mutex_);
    return open_;
}

std::array<std::uint32_t, 3> FakePlayback::ReadBackValues(std::int64_t size) {
    // Low half first: a size of 0x100000005 gives 5, 1 and the tag.
    return {static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size >> 32), 0xD0D0u};
}

const FakeRecording* FakePlayback::Scripted(const std::string& path) {
    auto it = recordings_.find(path);
    return it == recordings_.end() ? nullptr : &it->second;
}

namespace {

// A name of a held file's own (the run reads its file back by its /proc entry) stands for the
// name that file has now, which scripts and hooks know it by.
std::string NameNow(const char* path) {
    const std::string name = path;
    std::error_code error;
    // rfind from position 0 can match only at the start, so this is a prefix test. Other names
    // come back unchanged.
    if (name.rfind("/proc/self/fd/", 0) != 0) return name;
    const std::filesystem::path target = std::filesystem::read_symlink(name, error);
    return error ? name : target.string();
}

}  // namespace

std::int32_t FakePlayback::OpenFile(std::int32_t port, const char* given) {
    FakePlayback& self = *instance_;
    const std::string name = NameNow(given);
    const char* path = name.c_str();
    PlaybackIndexCallback indexCallback;
    bool opens;
    {
        std::lock_guard lock(self.mutex_);
        // A fault is only counted; the open goes on and replaces the path, and the test reads the
        // count later.
        if (self.open_) ++self.pairingFaults_;
        // Set even when the open is about to fail, so a failed open still has to be paired with a
        // CloseFile.
        self.open_ = true;
        self.openPath_ = path;
        const FakeRecording* rec = self.Scripted(path);
        self.headerLength_ = rec != nullptr ? rec->headerLength : 40;
        indexCallback = self.indexCallback_;
        // A script alone is not enough: the file must also exist on disk. An existing file without
        // a script opens with the default header length of 40.
        opens = !(rec != nullptr && rec->openFails) && platform::FileExists(path);
        if (!opens) self.headerLength_ = 0;
    }
    // Called after the lock is released, since std::mutex is not recursive, and also when the open
    // failed.
    if (indexCallback != nullptr) indexCallback(port, 0);
    return opens ? 1 : 0;
}

std::int32_t FakePlayback::Stop(std::int32_t /*port*/) {
    return 1;
}

std::int32_t FakePlayback::CloseFile(std::int32_t /*port*/) {
    FakePlayback& self = *instance_;
    std::lock_guard lock(self.mutex_);
    if (!self.open_) ++self.pairingFaults_;
    self.open_ = false;
    // A callback lasts for one open: a Play after reopening delivers to nobody until
    // SetFrameCallback is called again. The index callback and the end window are kept.
    self.frameCallback_ = nullptr;
    return 1;
}

std::int32_t FakePlayback::GetHeaderLength() {
    FakePlayback& self = *instance_;
    std::lock_guard lock(self.mutex_);
    return self.headerLength_;
}

std::int32_t FakePlayback::SetIndexCallback(std::int32_t /*port*/, PlaybackIndexCallback cb,
                                            uintptr_t /*user*/) {
    FakePlayback& self = *instance_;
    std::lock_guard lock(self.mutex_);
    self.indexCallback_ = cb;
    return 1;
}

std::int32_t FakePlayback::GetContinuation(std::int32_t /*port*/, std::uint32_t* v1,
                                           std::uint32_t* v2, std::uint32_t* v3) {
    FakePlayback& self = *instance_;
    std::string path;
    std::array<std::uint32_t, 3> values{};
    {
        std::lock_guard lock(self.mutex_);
        path = self.openPath_;
        if (const FakeRecording* rec = self.Scripted(path)) {
            values = rec->continuation;
        } else {
            // Measured before onReadBack runs, so a hook that changes the file does not change the
            // values reported for it.
            values = ReadBackValues(platform::QueryFileSize(path));
        }
    }
    if (self.Scripted(path) == nullptr) {
        // Runs before the fault check, so the hook sees the read-back even when that read is then
        // made to fail. On failure the three outputs stay untouched.
        if (self.onReadBack) self.onReadBack(path);
        // The read-back reads the joined file, as the library does: the read seam may fail it.
        if (platform::NextFileFault(platform::FileCall::Read) != platform::FileFault::None)
            return 0;
    }
    *v1 = values[0];
    *v2 = values[1];
    *v3 = values[2];
    return 1;
}

std::int32_t FakePlayback::SetFrameCallback(std::int32_t /*port*/, std::int32_t /*rewrite*/,
                                            std::int32_t /*paced*/, std::uint32_t v2,
                                            std::uint32_t v1, std::uint32_t v3,
                                            PlaybackFrameCallback cb, uintptr_t user) {
    FakePlayback& self = *instance_;
    std::lock_guard lock(self.mutex_);
    // Recorded before the refusal check, so refused calls are listed too. The arguments arrive
    // with v2 ahead of v1 and are put in value order here.
    self.calls_.push_back({self.openPath_, v1, v2, v3});
    const FakeRecording* rec = self.Scripted(self.openPath_);
    // The whole number 0x100 is not zero, so a caller that tests more than the low byte would take
    // the refusal for success.
    if (rec != nullptr && rec->refuseCallback) return 0x100;  // low byte 0: refused
    self.frameCallback_ = cb;
    self.frameUser_ = user;
    return 1;
}

std::int32_t FakePlayback::SetEndMessage(std::int32_t /*port*/, uintptr_t window,
                                         std::uint32_t message) {
    FakePlayback& self = *instance_;
    std::lock_guard lock(self.mutex_);
    self.endWindow_ = window;
    self.endMessage_ = message;
    return 1;
}

// Delivers the whole replay on a library thread and returns once it is done, so a test knows
// exactly what was delivered before the worker's first poll.
std::int32_t FakePlayback::Play(std::int32_t port, uintptr_t /*window*/) {
    FakePlayback& self = *instance_;
    FakeRecording rec;
    std::string path;
    PlaybackFrameCallback cb;
    uintptr_t user;
    {
        std::lock_guard lock(self.mutex_);
        // Counts attempts: a play that fails or has no script is included.
        ++self.plays_;
        path = self.openPath_;
        const FakeRecording* scripted = self.Scripted(path);
        if (scripted == nullptr || scripted->playFails) return 0;
        // Copied under the lock so the frames can be delivered without it, whatever the callbacks
        // do to the scripts meanwhile.
        rec = *scripted;
        cb = self.frameCallback_;
        user = self.frameUser_;
    }
    bool readFailed = false;
    std::thread library([&] {
        for (std::size_t i = 0; i < rec.frames.size(); ++i) {
            // Each frame is one read of the source, as the library reads it: a failed read
            // ends the replay with a read error.
            if (platform::NextFileFault(platform::FileCall::Read) != platform::FileFault::None) {
                readFailed = true;
                break;
            }
            // Comes after the fault check: with the second of three reads failing, the hook and
            // the callback run for frame 0 alone.
            if (self.beforeFrame) self.beforeFrame(path, i);
            PlaybackFrame frame{rec.frames[i].data(),
                                static_cast<std::int32_t>(rec.frames[i].size()),
                                static_cast<std::uint32_t>(i), 0, 0};
            // The frame points into this call's copy of the recording, so its data is gone once
            // Play returns.
            if (cb != nullptr) cb(port, &frame, user);
        }
    });
    // Also makes readFailed, a plain bool written by the thread, fit to read below.
    library.join();
    // A replay scripted never to end leaves nothing pending even after a failed read; PostEndNow
    // has to end it.
    if (!rec.neverEnds) {
        std::lock_guard lock(self.mutex_);
        self.endPending_ = true;
        self.endLparam_ = rec.readError || readFailed ? 1 : 0;
    }
    return 1;
}

std::int32_t FakePlayback::GetReplayPosition(std::int32_t /*port*/, std::uint64_t* offset) {
    FakePlayback& self = *instance_;
    std::lock_guard lock(self.mutex_);
    if (!self.open_ || offset == nullptr) return 0;
    const FakeRecording* rec = self.Scripted(self.openPath_);
    // The test's override wins, then the script's position, then the file size, with a negative
    // value meaning not set. An override of -1 and a scripted 500 report 500.
    const std::int64_t position = self.positionOverride_ >= 0 ? self.positionOverride_
                                  : rec != nullptr && rec->replayPosition >= 0
                                      ? rec->replayPosition
                                      : platform::QueryFileSize(self.openPath_);
    *offset = static_cast<std::uint64_t>(position);
    return 1;
}

}  // namespace corvane::enginetest
