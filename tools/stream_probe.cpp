#include "tools/stream_probe.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace corvane::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool StartCodeAt(const Bytes& b, std::size_t i) {
    return i + 3 < b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1;
}

// Length of the pack header at i, 0 when the bytes there are not one (markers checked).
std::size_t PackLength(const Bytes& b, std::size_t i) {
    if (!StartCodeAt(b, i) || b[i + 3] != 0xBA || i + 12 > b.size()) return 0;
    const std::uint8_t* p = b.data() + i;
    if ((p[4] & 0xC4) == 0x44) {  // MPEG-2: '01' + markers after each SCR part
        if (i + 14 > b.size()) return 0;
        if ((p[6] & 0x04) == 0 || (p[8] & 0x04) == 0 || (p[9] & 0x01) == 0 || (p[12] & 0x03) != 3)
            return 0;
        return 14 + (p[13] & 0x07);
    }
    if ((p[4] & 0xF1) == 0x21) {  // MPEG-1: '0010' + markers
        if ((p[6] & 0x01) == 0 || (p[8] & 0x01) == 0 || (p[9] & 0x80) == 0 || (p[11] & 0x01) == 0)
            return 0;
        return 12;
    }
    return 0;
}

// Offset of the elementary stream data within a PES packet of `length` bytes (6 + its
// 16-bit length field), or `length` when it carries none.
std::size_t PesPayloadOffset(const std::uint8_t* p, std::size_t length) {
    if (length < 9) return length;
    if ((p[6] & 0xC0) == 0x80) return std::min(length, std::size_t{9} + p[8]);  // MPEG-2
    std::size_t k = 6;                                                          // MPEG-1
    while (k < length && p[k] == 0xFF) ++k;
    if (k < length && (p[k] & 0xC0) == 0x40) k += 2;
    if (k >= length) return length;
    if ((p[k] & 0xF0) == 0x20) return std::min(length, k + 5);
    if ((p[k] & 0xF0) == 0x30) return std::min(length, k + 10);
    return std::min(length, k + 1);
}

class BitReader {
  public:
    explicit BitReader(Bytes rbsp) : data_(std::move(rbsp)) {}
    bool Failed() const { return failed_; }
    std::uint32_t Bits(int n) {
        std::uint32_t v = 0;
        for (int k = 0; k < n; ++k) {
            if (pos_ >= data_.size() * 8) {
                failed_ = true;
                return 0;
            }
            v = (v << 1) | ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1u);
            ++pos_;
        }
        return v;
    }
    std::uint32_t Ue() {
        int zeros = 0;
        while (Bits(1) == 0) {
            if (failed_ || ++zeros > 31) {
                failed_ = true;
                return 0;
            }
        }
        return ((1u << zeros) - 1) + Bits(zeros);
    }
    std::int32_t Se() {
        const std::uint32_t v = Ue();
        return (v & 1) ? static_cast<std::int32_t>((v + 1) / 2) : -static_cast<std::int32_t>(v / 2);
    }

  private:
    Bytes data_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

void SkipScalingList(BitReader& r, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) next = (last + r.Se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

// A NAL unit's payload without its emulation prevention bytes (the 03 of 00 00 03).
Bytes Unescape(const Bytes& nal) {
    Bytes rbsp;
    int zeros = 0;
    for (const std::uint8_t byte : nal) {
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        rbsp.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return rbsp;
}

// Stores num/den reduced, when both fit.
// The fields that open the video usability information of an H.264 or H.265 sequence
// parameter set, up to where the two differ: aspect ratio, overscan, signal type, chroma
// location.
void SkipVuiDescription(BitReader& r) {
    if (r.Bits(1) && r.Bits(8) == 255) r.Bits(32);  // aspect ratio
    if (r.Bits(1)) r.Bits(1);                       // overscan
    if (r.Bits(1)) {                                // video signal type
        r.Bits(4);
        if (r.Bits(1)) r.Bits(24);
    }
    if (r.Bits(1)) {  // chroma location
        r.Ue();
        r.Ue();
    }
}

void SetRate(std::uint64_t num, std::uint64_t den, StreamFacts& facts) {
    std::uint64_t a = num, b = den;
    while (b != 0) {
        const std::uint64_t t = a % b;
        a = b;
        b = t;
    }
    if (a == 0) return;
    num /= a;
    den /= a;
    if (num > UINT32_MAX || den > UINT32_MAX) return;
    facts.fpsNum = static_cast<std::uint32_t>(num);
    facts.fpsDen = static_cast<std::uint32_t>(den);
}

// Picture size and frame rate from an H.264 sequence parameter set (NAL header excluded).
void ParseSps(const Bytes& nal, StreamFacts& facts) {
    BitReader r(Unescape(nal));
    const std::uint32_t profile = r.Bits(8);
    r.Bits(16);  // constraint flags, level
    r.Ue();      // seq_parameter_set_id
    std::uint32_t chroma = 1;
    bool separatePlanes = false;
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
            chroma = r.Ue();
            if (chroma == 3) separatePlanes = r.Bits(1) != 0;
            r.Ue();           // bit depth luma
            r.Ue();           // bit depth chroma
            r.Bits(1);        // qpprime_y_zero_transform_bypass
            if (r.Bits(1)) {  // scaling matrices
                for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i)
                    if (r.Bits(1)) SkipScalingList(r, i < 6 ? 16 : 64);
            }
            break;
        default:
            break;
    }
    r.Ue();  // log2_max_frame_num
    const std::uint32_t pocType = r.Ue();
    if (pocType == 0) {
        r.Ue();
    } else if (pocType == 1) {
        r.Bits(1);
        r.Se();
        r.Se();
        const std::uint32_t n = r.Ue();
        for (std::uint32_t i = 0; i < n && i < 256; ++i) r.Se();
    }
    r.Ue();     // max_num_ref_frames
    r.Bits(1);  // gaps_in_frame_num_allowed
    const std::uint32_t widthMbs = r.Ue() + 1;
    const std::uint32_t heightUnits = r.Ue() + 1;
    const std::uint32_t frameMbsOnly = r.Bits(1);
    if (!frameMbsOnly) r.Bits(1);
    r.Bits(1);  // direct_8x8_inference
    std::uint32_t cropL = 0, cropR = 0, cropT = 0, cropB = 0;
    if (r.Bits(1)) {
        cropL = r.Ue();
        cropR = r.Ue();
        cropT = r.Ue();
        cropB = r.Ue();
    }
    if (r.Failed()) return;
    const std::uint32_t arrayType = separatePlanes ? 0 : chroma;
    const std::uint32_t cropX = arrayType == 0 ? 1 : (arrayType == 3 ? 1 : 2);
    const std::uint32_t cropY = (arrayType == 1 ? 2 : 1) * (2 - frameMbsOnly);
    const std::int64_t width = std::int64_t{widthMbs} * 16 - std::int64_t{cropX} * (cropL + cropR);
    const std::int64_t height =
        std::int64_t{heightUnits} * 16 * (2 - frameMbsOnly) - std::int64_t{cropY} * (cropT + cropB);
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return;
    facts.width = static_cast<std::uint32_t>(width);
    facts.height = static_cast<std::uint32_t>(height);

    if (!r.Bits(1)) return;  // no VUI: no frame rate in the stream
    SkipVuiDescription(r);
    if (!r.Bits(1)) return;  // timing info
    const std::uint32_t tick = r.Bits(32);
    const std::uint32_t scale = r.Bits(32);
    if (r.Failed() || tick == 0 || scale == 0) return;
    // A frame is two ticks (fields); reduce e.g. 50/2 to 25/1.
    SetRate(scale, std::uint64_t{tick} * 2, facts);
}

// H.265 profile_tier_level with its general profile.
void SkipProfileTierLevel(BitReader& r, std::uint32_t maxSubLayersMinus1) {
    r.Bits(32);  // profile space, tier, profile, first half of the compatibility flags
    r.Bits(32);  // the rest of them, and the first source flags and constraint bits
    r.Bits(24);  // the last constraint bits
    r.Bits(8);   // general_level_idc
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (std::uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = r.Bits(1) != 0;
        levelPresent[i] = r.Bits(1) != 0;
    }
    if (maxSubLayersMinus1 > 0)
        for (std::uint32_t i = maxSubLayersMinus1; i < 8; ++i) r.Bits(2);
    for (std::uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i]) {
            r.Bits(32);
            r.Bits(32);
            r.Bits(24);
        }
        if (levelPresent[i]) r.Bits(8);
    }
}

void SkipH265ScalingListData(BitReader& r) {
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
        for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
            if (!r.Bits(1)) {
                r.Ue();  // scaling_list_pred_matrix_id_delta
                continue;
            }
            const int coefficients = std::min(64, 1 << (4 + (sizeId << 1)));
            if (sizeId > 1) r.Se();  // scaling_list_dc_coef_minus8
            for (int i = 0; i < coefficients && !r.Failed(); ++i) r.Se();
        }
    }
}

// Skips the short-term reference picture set `index` of a sequence parameter set and returns
// its number of pictures, which the next set may be predicted from.
std::uint32_t SkipShortTermRefPicSet(BitReader& r, std::uint32_t index, std::uint32_t previous) {
    if (index != 0 && r.Bits(1)) {  // inter_ref_pic_set_prediction_flag
        r.Bits(1);                  // delta_rps_sign
        r.Ue();                     // abs_delta_rps_minus1
        std::uint32_t pictures = 0;
        for (std::uint32_t j = 0; j <= previous && !r.Failed(); ++j) {
            const bool used = r.Bits(1) != 0;
            const bool useDelta = used || r.Bits(1) != 0;
            if (useDelta) ++pictures;
        }
        return pictures;
    }
    const std::uint32_t negative = r.Ue();
    const std::uint32_t positive = r.Ue();
    if (negative > 16 || positive > 16) {
        r.Bits(64);  // not a set we believe: give up on what follows
        return 0;
    }
    for (std::uint32_t i = 0; i < negative + positive && !r.Failed(); ++i) {
        r.Ue();     // delta_poc_minus1
        r.Bits(1);  // used_by_curr_pic_flag
    }
    return negative + positive;
}

// Picture size and frame rate from an H.265 sequence parameter set (the two-byte NAL header
// excluded). The rate comes from the VUI timing info, when the encoder wrote it.
void ParseH265Sps(const Bytes& nal, StreamFacts& facts) {
    BitReader r(Unescape(nal));
    r.Bits(4);  // sps_video_parameter_set_id
    const std::uint32_t maxSubLayersMinus1 = r.Bits(3);
    r.Bits(1);  // sps_temporal_id_nesting_flag
    if (maxSubLayersMinus1 > 6) return;
    SkipProfileTierLevel(r, maxSubLayersMinus1);
    r.Ue();  // sps_seq_parameter_set_id
    const std::uint32_t chroma = r.Ue();
    if (chroma == 3) r.Bits(1);  // separate_colour_plane_flag
    const std::uint32_t width = r.Ue();
    const std::uint32_t height = r.Ue();
    std::uint32_t cropL = 0, cropR = 0, cropT = 0, cropB = 0;
    if (r.Bits(1)) {  // conformance window
        cropL = r.Ue();
        cropR = r.Ue();
        cropT = r.Ue();
        cropB = r.Ue();
    }
    if (r.Failed() || chroma > 3) return;
    const std::int64_t unitX = chroma == 1 || chroma == 2 ? 2 : 1;
    const std::int64_t unitY = chroma == 1 ? 2 : 1;
    const std::int64_t shownWidth = std::int64_t{width} - unitX * (std::int64_t{cropL} + cropR);
    const std::int64_t shownHeight = std::int64_t{height} - unitY * (std::int64_t{cropT} + cropB);
    if (shownWidth <= 0 || shownHeight <= 0 || shownWidth > 65535 || shownHeight > 65535) return;
    facts.width = static_cast<std::uint32_t>(shownWidth);
    facts.height = static_cast<std::uint32_t>(shownHeight);

    r.Ue();  // bit_depth_luma_minus8
    r.Ue();  // bit_depth_chroma_minus8
    const std::uint32_t pocLsbBits = r.Ue() + 4;
    const bool orderingForAll = r.Bits(1) != 0;
    for (std::uint32_t i = orderingForAll ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
        r.Ue();  // max_dec_pic_buffering_minus1
        r.Ue();  // max_num_reorder_pics
        r.Ue();  // max_latency_increase_plus1
    }
    for (int i = 0; i < 6; ++i) r.Ue();  // coding and transform block sizes, hierarchy depths
    if (r.Bits(1) && r.Bits(1)) SkipH265ScalingListData(r);
    r.Bits(1);        // amp_enabled_flag
    r.Bits(1);        // sample_adaptive_offset_enabled_flag
    if (r.Bits(1)) {  // pcm_enabled_flag
        r.Bits(8);
        r.Ue();
        r.Ue();
        r.Bits(1);
    }
    const std::uint32_t sets = r.Ue();
    if (sets > 64 || pocLsbBits > 16) return;
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < sets && !r.Failed(); ++i)
        previous = SkipShortTermRefPicSet(r, i, previous);
    if (r.Bits(1)) {  // long_term_ref_pics_present_flag
        const std::uint32_t longTerm = r.Ue();
        if (longTerm > 32) return;
        for (std::uint32_t i = 0; i < longTerm && !r.Failed(); ++i)
            r.Bits(static_cast<int>(pocLsbBits) + 1);
    }
    r.Bits(1);               // sps_temporal_mvp_enabled_flag
    r.Bits(1);               // strong_intra_smoothing_enabled_flag
    if (!r.Bits(1)) return;  // no VUI: no frame rate in the stream
    SkipVuiDescription(r);
    r.Bits(1);                           // neutral_chroma_indication_flag
    const bool fields = r.Bits(1) != 0;  // field_seq_flag: a picture is a field
    r.Bits(1);                           // frame_field_info_present_flag
    if (r.Bits(1)) {                     // default display window
        r.Ue();
        r.Ue();
        r.Ue();
        r.Ue();
    }
    if (!r.Bits(1)) return;  // timing info
    const std::uint32_t tick = r.Bits(32);
    const std::uint32_t scale = r.Bits(32);
    if (r.Failed() || tick == 0 || scale == 0) return;
    // One tick per picture: per frame, or per field of a field sequence.
    SetRate(scale, std::uint64_t{tick} * (fields ? 2 : 1), facts);
}

void ParseMpegVideo(const Bytes& es, std::size_t at, StreamFacts& facts) {
    if (at + 8 > es.size()) return;
    const std::uint8_t* p = es.data() + at + 4;
    facts.width = (std::uint32_t{p[0]} << 4) | (p[1] >> 4);
    facts.height = ((std::uint32_t{p[1]} & 0x0F) << 8) | p[2];
    static constexpr std::uint32_t kRates[][2] = {{0, 1},  {24000, 1001}, {24, 1},
                                                  {25, 1}, {30000, 1001}, {30, 1},
                                                  {50, 1}, {60000, 1001}, {60, 1}};
    const unsigned code = p[3] & 0x0F;
    if (code >= 1 && code <= 8) {
        facts.fpsNum = kRates[code][0];
        facts.fpsDen = kRates[code][1];
    }
    facts.codec = VideoCodec::kMpeg1;
    for (std::size_t i = at + 4; i + 4 < es.size(); ++i) {
        if (!StartCodeAt(es, i)) continue;
        if (es[i + 3] == 0xB5 && (es[i + 4] >> 4) == 1) {  // sequence extension
            facts.codec = VideoCodec::kMpeg2;
            return;
        }
        if (es[i + 3] == 0x00) return;  // first picture: no extension before it
    }
}

void ParseVideo(const Bytes& es, StreamFacts& facts) {
    for (std::size_t i = 0; i + 3 < es.size(); ++i) {
        if (StartCodeAt(es, i) && es[i + 3] == 0xB3) {
            ParseMpegVideo(es, i, facts);
            return;
        }
    }
    // H.264 and H.265: the first sequence parameter set. An H.265 stream's NAL unit headers
    // are two bytes; at layer 0 the first is even and the second 01, so they never read as an
    // H.264 sequence parameter set (type 7, an odd first byte).
    const auto payloadFrom = [&es](std::size_t from) {
        std::size_t end = from;
        while (end + 2 < es.size() && !(es[end] == 0 && es[end + 1] == 0 && es[end + 2] <= 1))
            ++end;
        return Bytes(es.begin() + static_cast<std::ptrdiff_t>(from),
                     es.begin() + static_cast<std::ptrdiff_t>(end));
    };
    for (std::size_t i = 0; i + 5 < es.size(); ++i) {
        if (!StartCodeAt(es, i)) continue;
        const std::uint8_t nalHeader = es[i + 3];
        if (nalHeader == 0x42 && es[i + 4] == 0x01) {  // H.265 sequence parameter set
            facts.codec = VideoCodec::kH265;
            ParseH265Sps(payloadFrom(i + 5), facts);
            return;
        }
        if ((nalHeader & 0x80) != 0 || (nalHeader & 0x1F) != 7 || (nalHeader & 0x60) == 0) continue;
        facts.codec = VideoCodec::kH264;
        ParseSps(payloadFrom(i + 4), facts);
        return;
    }
}

}  // namespace

StreamFacts ProbeProgramStream(const Bytes& b) {
    StreamFacts facts;
    if (PackLength(b, 0) == 0) return facts;
    facts.programStream = true;
    facts.mpeg1System = (b[4] & 0xF0) == 0x20;

    Bytes video;  // elementary stream bytes of the first video stream found
    int videoId = -1;
    std::size_t i = 0;
    while (i + 4 <= b.size()) {
        if (!StartCodeAt(b, i) || b[i + 3] < 0xB9) {
            // Garbage: go on at the next valid pack.
            ++i;
            while (i + 4 <= b.size() && PackLength(b, i) == 0) ++i;
            continue;
        }
        const std::uint8_t id = b[i + 3];
        std::size_t length;
        if (id == 0xBA) {
            length = PackLength(b, i);
            if (length == 0) length = 4;
        } else if (id == 0xB9) {
            length = 4;
        } else {
            if (i + 6 > b.size()) break;
            length = 6 + ((std::size_t{b[i + 4]} << 8) | b[i + 5]);
        }
        const std::size_t available = std::min(length, b.size() - i);
        const std::uint8_t* p = b.data() + i;
        if (id >= 0xC0 && id <= 0xDF && facts.audio == AudioCodec::kNone)
            facts.audio = AudioCodec::kMpegAudio;
        if (id == 0xBD && facts.audio == AudioCodec::kNone) {
            // Private stream 1: the first payload byte names the substream.
            const std::size_t off = PesPayloadOffset(p, available);
            if (off < available && (p[off] & 0xF8) == 0x80) facts.audio = AudioCodec::kAc3;
            if (off < available && (p[off] & 0xF8) == 0xA0) facts.audio = AudioCodec::kLpcm;
        }
        if (id >= 0xE0 && id <= 0xEF && (videoId < 0 || videoId == id)) {
            videoId = id;
            const std::size_t off = PesPayloadOffset(p, available);
            video.insert(video.end(), p + off, p + available);
        }
        i += length;
    }
    ParseVideo(video, facts);
    return facts;
}

const char* CodecName(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::kMpeg1:
            return "mpeg1";
        case VideoCodec::kMpeg2:
            return "mpeg2";
        case VideoCodec::kH264:
            return "h264";
        case VideoCodec::kH265:
            return "h265";
        case VideoCodec::kUnknown:
            break;
    }
    return "unknown";
}

}  // namespace corvane::tools
