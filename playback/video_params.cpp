#include "playback/video_params.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "playback/program_stream.h"

namespace corvane::playback {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Frame rates of the MPEG-1/2 frame_rate_code, as num/den.
constexpr std::array<std::array<std::uint32_t, 2>, 9> kFrameRates = {{{0, 0},
                                                                      {24000, 1001},
                                                                      {24, 1},
                                                                      {25, 1},
                                                                      {30000, 1001},
                                                                      {30, 1},
                                                                      {50, 1},
                                                                      {60000, 1001},
                                                                      {60, 1}}};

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

// Stores num/den reduced, when both fit.
void SetRate(std::uint64_t num, std::uint64_t den, VideoParams& facts) {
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
    facts.rateNum = static_cast<std::uint32_t>(num);
    facts.rateDen = static_cast<std::uint32_t>(den);
}

// The cropping of a sequence parameter set: H.264's frame cropping, H.265's conformance
// window; all zero when the flag before them is clear.
struct Crop {
    std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
};

Crop ReadCrop(BitReader& r) {
    Crop crop;
    if (r.Bits(1)) {
        crop.left = r.Ue();
        crop.right = r.Ue();
        crop.top = r.Ue();
        crop.bottom = r.Ue();
    }
    return crop;
}

// Stores the shown picture size, when it is a size at all.
bool StoreSize(std::int64_t width, std::int64_t height, VideoParams& facts) {
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return false;
    facts.width = static_cast<std::uint16_t>(width);
    facts.height = static_cast<std::uint16_t>(height);
    return true;
}

// The timing info that closes the part of the VUI both codecs read; `ticksPerFrame` says how
// many clock ticks make one frame.
void ReadTimingInfo(BitReader& r, std::uint64_t ticksPerFrame, VideoParams& facts) {
    if (!r.Bits(1)) return;  // timing info
    const std::uint32_t tick = r.Bits(32);
    const std::uint32_t scale = r.Bits(32);
    if (r.Failed() || tick == 0 || scale == 0) return;
    SetRate(scale, std::uint64_t{tick} * ticksPerFrame, facts);
}

// H.264's chroma format of the high profiles (4:2:0 for the rest), skipping the bit depths and
// scaling matrices that follow it.
struct H264Chroma {
    std::uint32_t format = 1;
    bool separatePlanes = false;
};

bool HasChromaFormat(std::uint32_t profile) {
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
            return true;
        default:
            return false;
    }
}

H264Chroma ReadH264Chroma(BitReader& r, std::uint32_t profile) {
    H264Chroma chroma;
    if (!HasChromaFormat(profile)) return chroma;
    chroma.format = r.Ue();
    if (chroma.format == 3) chroma.separatePlanes = r.Bits(1) != 0;
    r.Ue();           // bit depth luma
    r.Ue();           // bit depth chroma
    r.Bits(1);        // qpprime_y_zero_transform_bypass
    if (r.Bits(1)) {  // scaling matrices
        for (int i = 0; i < (chroma.format == 3 ? 12 : 8); ++i)
            if (r.Bits(1)) SkipScalingList(r, i < 6 ? 16 : 64);
    }
    return chroma;
}

// From log2_max_frame_num up to the picture size.
void SkipH264FrameNumbering(BitReader& r) {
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
}

// Picture size and frame rate from an H.264 sequence parameter set (NAL header excluded).
void ParseSps(const Bytes& nal, VideoParams& facts) {
    BitReader r(Unescape(nal));
    const std::uint32_t profile = r.Bits(8);
    r.Bits(16);  // constraint flags, level
    r.Ue();      // seq_parameter_set_id
    const H264Chroma chroma = ReadH264Chroma(r, profile);
    SkipH264FrameNumbering(r);
    const std::uint32_t widthMbs = r.Ue() + 1;
    const std::uint32_t heightUnits = r.Ue() + 1;
    const std::uint32_t frameMbsOnly = r.Bits(1);
    if (!frameMbsOnly) r.Bits(1);
    r.Bits(1);  // direct_8x8_inference
    const Crop crop = ReadCrop(r);
    if (r.Failed()) return;
    const std::uint32_t arrayType = chroma.separatePlanes ? 0 : chroma.format;
    const std::uint32_t cropX = arrayType == 0 ? 1 : (arrayType == 3 ? 1 : 2);
    const std::uint32_t cropY = (arrayType == 1 ? 2 : 1) * (2 - frameMbsOnly);
    const std::int64_t width =
        std::int64_t{widthMbs} * 16 - std::int64_t{cropX} * (crop.left + crop.right);
    const std::int64_t height = std::int64_t{heightUnits} * 16 * (2 - frameMbsOnly) -
                                std::int64_t{cropY} * (crop.top + crop.bottom);
    if (!StoreSize(width, height, facts)) return;

    if (!r.Bits(1)) return;  // no VUI: no frame rate in the stream
    SkipVuiDescription(r);
    // A frame is two ticks (fields); reduce e.g. 50/2 to 25/1.
    ReadTimingInfo(r, 2, facts);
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

// From the bit depths up to the short-term reference picture sets; returns the bits of the
// picture order count's low part, which the long-term pictures use.
std::uint32_t SkipH265CodingTools(BitReader& r, std::uint32_t maxSubLayersMinus1) {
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
    return pocLsbBits;
}

// The short- and long-term reference picture sets; false when their counts are not ones we
// believe, so nothing after them can be read.
bool SkipH265RefPicSets(BitReader& r, std::uint32_t pocLsbBits) {
    const std::uint32_t sets = r.Ue();
    if (sets > 64 || pocLsbBits > 16) return false;
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < sets && !r.Failed(); ++i)
        previous = SkipShortTermRefPicSet(r, i, previous);
    if (r.Bits(1)) {  // long_term_ref_pics_present_flag
        const std::uint32_t longTerm = r.Ue();
        if (longTerm > 32) return false;
        for (std::uint32_t i = 0; i < longTerm && !r.Failed(); ++i)
            r.Bits(static_cast<int>(pocLsbBits) + 1);
    }
    return true;
}

// H.265's VUI after the part it shares with H.264, up to the timing info; true when a
// picture is a field (field_seq_flag).
bool SkipH265VuiFields(BitReader& r) {
    r.Bits(1);                           // neutral_chroma_indication_flag
    const bool fields = r.Bits(1) != 0;  // field_seq_flag: a picture is a field
    r.Bits(1);                           // frame_field_info_present_flag
    if (r.Bits(1)) {                     // default display window
        r.Ue();
        r.Ue();
        r.Ue();
        r.Ue();
    }
    return fields;
}

// The shown picture size of an H.265 sequence parameter set, read from its start.
bool ReadH265Size(BitReader& r, std::uint32_t& maxSubLayersMinus1, VideoParams& facts) {
    r.Bits(4);  // sps_video_parameter_set_id
    maxSubLayersMinus1 = r.Bits(3);
    r.Bits(1);  // sps_temporal_id_nesting_flag
    if (maxSubLayersMinus1 > 6) return false;
    SkipProfileTierLevel(r, maxSubLayersMinus1);
    r.Ue();  // sps_seq_parameter_set_id
    const std::uint32_t chroma = r.Ue();
    if (chroma == 3) r.Bits(1);  // separate_colour_plane_flag
    const std::uint32_t width = r.Ue();
    const std::uint32_t height = r.Ue();
    const Crop crop = ReadCrop(r);  // conformance window
    if (r.Failed() || chroma > 3) return false;
    const std::int64_t unitX = chroma == 1 || chroma == 2 ? 2 : 1;
    const std::int64_t unitY = chroma == 1 ? 2 : 1;
    return StoreSize(std::int64_t{width} - unitX * (std::int64_t{crop.left} + crop.right),
                     std::int64_t{height} - unitY * (std::int64_t{crop.top} + crop.bottom), facts);
}

// Picture size and frame rate from an H.265 sequence parameter set (the two-byte NAL header
// excluded). The rate comes from the VUI timing info, when the encoder wrote it.
void ParseH265Sps(const Bytes& nal, VideoParams& facts) {
    BitReader r(Unescape(nal));
    std::uint32_t maxSubLayersMinus1 = 0;
    if (!ReadH265Size(r, maxSubLayersMinus1, facts)) return;
    const std::uint32_t pocLsbBits = SkipH265CodingTools(r, maxSubLayersMinus1);
    if (!SkipH265RefPicSets(r, pocLsbBits)) return;
    r.Bits(1);               // sps_temporal_mvp_enabled_flag
    r.Bits(1);               // strong_intra_smoothing_enabled_flag
    if (!r.Bits(1)) return;  // no VUI: no frame rate in the stream
    SkipVuiDescription(r);
    const bool fields = SkipH265VuiFields(r);
    // One tick per picture: per frame, or per field of a field sequence.
    ReadTimingInfo(r, fields ? 2 : 1, facts);
}

// MPEG-1/2: the sequence header's size and rate; MPEG-2 when a sequence extension follows it
// before the first picture.
void ParseMpegVideo(const std::uint8_t* es, std::size_t size, std::size_t at, VideoParams& facts) {
    if (at + 8 > size) return;
    const std::uint8_t* p = es + at + 4;
    facts.width = static_cast<std::uint16_t>((p[0] << 4) | (p[1] >> 4));
    facts.height = static_cast<std::uint16_t>(((p[1] & 0x0F) << 8) | p[2]);
    MpegFrameRate(p[3] & 0x0Fu, facts.rateNum, facts.rateDen);
    for (std::size_t i = at + 4; i + 4 < size; ++i) {
        if (!IsStartCode(es + i)) continue;
        if (es[i + 3] == kExtensionCode && (es[i + 4] >> 4) == 1) {  // sequence extension
            facts.codec = VideoCodec::kMpeg2;
            return;
        }
        if (es[i + 3] == kPictureCode) {  // first picture: no extension before it
            facts.codec = VideoCodec::kMpeg1;
            return;
        }
    }
    facts.codec = VideoCodec::kMpeg2;
    facts.mpegVersionOpen = true;
}

// A NAL unit's bytes from `from` up to the next start code.
Bytes NalFrom(const std::uint8_t* es, std::size_t size, std::size_t from) {
    std::size_t end = from;
    while (end + 2 < size && !(es[end] == 0 && es[end + 1] == 0 && es[end + 2] <= 1)) ++end;
    return Bytes(es + from, es + std::max(end, from));
}

}  // namespace

bool MpegFrameRate(unsigned code, std::uint32_t& num, std::uint32_t& den) {
    if (code < 1 || code >= kFrameRates.size()) return false;
    num = kFrameRates[code][0];
    den = kFrameRates[code][1];
    return true;
}

VideoParams ReadVideoParams(const std::uint8_t* es, std::size_t size) {
    VideoParams facts;
    for (std::size_t i = 0; i + 3 < size; ++i) {
        if (IsStartCode(es + i) && es[i + 3] == kSequenceHeaderCode) {
            ParseMpegVideo(es, size, i, facts);
            return facts;
        }
    }
    // H.264 and H.265: the first sequence parameter set. An H.265 stream's NAL unit headers
    // are two bytes; at layer 0 the first is even and the second 01, so they never read as an
    // H.264 sequence parameter set (type 7, an odd first byte).
    for (std::size_t i = 0; i + 5 < size; ++i) {
        if (!IsStartCode(es + i)) continue;
        const std::uint8_t nalHeader = es[i + 3];
        // A video parameter set tells the codec; its size and rate come with the sequence
        // parameter set after it, when that is there.
        if (nalHeader == kH265VpsNal && es[i + 4] == 0x01) facts.codec = VideoCodec::kH265;
        if (nalHeader == kH265SpsNal && es[i + 4] == 0x01) {
            facts.codec = VideoCodec::kH265;
            ParseH265Sps(NalFrom(es, size, i + 5), facts);
            return facts;
        }
        if (facts.codec == VideoCodec::kH265 || (nalHeader & 0x80) != 0 ||
            (nalHeader & 0x1F) != kH264SpsType || (nalHeader & 0x60) == 0)
            continue;
        facts.codec = VideoCodec::kH264;
        ParseSps(NalFrom(es, size, i + 4), facts);
        return facts;
    }
    return facts;
}

}  // namespace corvane::playback
