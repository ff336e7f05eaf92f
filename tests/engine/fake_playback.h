#pragma once
// A scripted stand-in for the playback library, installed through the binding's table.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/playback_binding.h"

namespace corvane::enginetest {

struct FakeRecording {
    std::int32_t headerLength = 40;
    std::array<std::uint32_t, 3> continuation{};    // value1, value2, value3 when opened
    std::vector<std::vector<std::uint8_t>> frames;  // delivered by a replay
    bool refuseCallback = false;
    bool playFails = false;
    bool neverEnds = false;  // delivers its frames, then never posts the end message
    bool readError = false;  // the end message says the replay stopped on a read error
    // Where the replay says it has read to; -1: the file's size (read to its end).
    std::int64_t replayPosition = -1;
    bool openFails = false;  // the library cannot open it: not a recording
};

inline FakeRecording Header(std::int32_t length, std::array<std::uint32_t, 3> values = {}) {
    FakeRecording rec;
    rec.headerLength = length;
    rec.continuation = values;
    return rec;
}

// One Playback_SetFrameCallback call, values by their meaning (not argument order).
struct FrameCallbackCall {
    std::string path;
    std::uint32_t value1, value2, value3;
    bool operator==(const FrameCallbackCall&) const = default;
};

class FakePlayback {
  public:
    // Installs the fake table, scripted empty; the destructor puts the real one back.
    FakePlayback();
    ~FakePlayback();
    FakePlayback(const FakePlayback&) = delete;
    FakePlayback& operator=(const FakePlayback&) = delete;

    void Add(const std::string& path, FakeRecording recording);

    // Runs on the library thread before frame `index` of a replay of `path` is delivered.
    std::function<void(const std::string& path, std::size_t index)> beforeFrame;
    // Runs when continuation values are read from a path that is not scripted (the destination).
    std::function<void(const std::string& path)> onReadBack;

    // A replay's end message is held back until this is called (the test's sleeper calls it at
    // every pause), so the worker always finds the replay still running at its first poll.
    void PostPendingEnd();
    // Posts the end message of the replay in hand now (for replays scripted never to end).
    void PostEndNow();
    // From now on the replay reports this read position (for a replay reading a long stretch
    // without frames); -1 goes back to the scripted one.
    void SetReplayPosition(std::int64_t position);

    std::vector<FrameCallbackCall> FrameCallbackCalls();
    int Plays();
    // Calls that broke the pairing rule: an open over an open file, a close of nothing.
    int PairingFaults();
    bool PortOpen();

    // Values reported for an unscripted file: its size, split in two halves, and a tag.
    static std::array<std::uint32_t, 3> ReadBackValues(std::int64_t size);

  private:
    static FakePlayback* instance_;
    static std::int32_t OpenFile(std::int32_t port, const char* path);
    static std::int32_t Stop(std::int32_t port);
    static std::int32_t CloseFile(std::int32_t port);
    static std::int32_t GetHeaderLength();
    static std::int32_t SetIndexCallback(std::int32_t port, PlaybackIndexCallback cb,
                                         uintptr_t user);
    static std::int32_t GetContinuation(std::int32_t port, std::uint32_t* v1, std::uint32_t* v2,
                                        std::uint32_t* v3);
    static std::int32_t SetFrameCallback(std::int32_t port, std::int32_t rewrite,
                                         std::int32_t paced, std::uint32_t v2, std::uint32_t v1,
                                         std::uint32_t v3, PlaybackFrameCallback cb,
                                         uintptr_t user);
    static std::int32_t SetEndMessage(std::int32_t port, uintptr_t window, std::uint32_t message);
    static std::int32_t Play(std::int32_t port, uintptr_t window);
    static std::int32_t GetReplayPosition(std::int32_t port, std::uint64_t* offset);

    const FakeRecording* Scripted(const std::string& path);

    common::PlaybackApi api_;
    std::mutex mutex_;
    std::map<std::string, FakeRecording> recordings_;
    std::vector<FrameCallbackCall> calls_;
    std::string openPath_;
    bool open_ = false;
    std::int32_t headerLength_ = 0;
    PlaybackIndexCallback indexCallback_ = nullptr;
    PlaybackFrameCallback frameCallback_ = nullptr;
    uintptr_t frameUser_ = 0;
    uintptr_t endWindow_ = 0;
    std::uint32_t endMessage_ = 0;
    bool endPending_ = false;
    std::int64_t positionOverride_ = -1;
    std::intptr_t endLparam_ = 0;
    int plays_ = 0;
    int pairingFaults_ = 0;
};

}  // namespace corvane::enginetest
