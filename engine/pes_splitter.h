#pragma once
// Splits the joined program stream into the payloads of its packets as the bytes pass, in
// whatever pieces they come (a raw copy's chunks, a replay's packs), so the MP4 writer sees the
// same packets the recorder file holds without reading it again. Plain C++: the unit and PES
// parsing is the playback library's.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace corvane::engine {

enum class PesKind { kVideo, kMpegAudio, kAc3, kLpcm };

struct PesPayload {
    PesKind kind = PesKind::kVideo;
    std::uint8_t streamId = 0;           // E0.., C0.., or the private substream's number
    const std::uint8_t* data = nullptr;  // the elementary stream bytes (substream header gone)
    std::size_t size = 0;
    std::optional<std::uint64_t> pts;  // 33-bit, 90 kHz
    std::optional<std::uint64_t> dts;
    // LPCM only: the substream header's format byte (quantisation, rate, channels).
    std::uint8_t lpcmFormat = 0;
};

class PesSplitter {
  public:
    using Sink = std::function<void(const PesPayload&)>;
    explicit PesSplitter(Sink sink) : sink_(std::move(sink)) {}

    // Bytes of the joined file, in file order; our 40-byte header at its start is passed over.
    void Feed(const std::uint8_t* data, std::size_t size);

  private:
    void Drain();
    void Packet(const std::uint8_t* unit, std::size_t length);

    Sink sink_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    bool started_ = false;  // the first bytes were looked at for our header
};

}  // namespace corvane::engine
