#pragma once
// H.265 (ITU-T H.265) parsing for the de-encapsulator: reads the length-prefixed NAL units of one access
// unit, keeps the video, sequence and picture parameter sets by identifier (VPS and SPS ids below 16, PPS ids
// below 64), and answers the picture type, the displayed size, the crop origin, the scan type and the
// camera's metadata SEI. Also writes the hvcC decoder configuration record (ISO/IEC 14496-15).
//
// Each unit is read from a copy of at most its first 1024 payload bytes with emulation prevention removed.
// Values outside the standard's ranges make the unit fail. One thread at a time.
#include "video/deencap/parameter_set_unit.h"

#include <cstddef>
#include <cstdint>

namespace video {

class BitReader;

// NAL unit types (ITU-T H.265 table 7-1) and the RTP payload's own (RFC 7798).
enum H265NalType : uint32_t {
    H265NalTrailN = 0,
    H265NalTrailR = 1,
    H265NalRadlN = 6,
    H265NalRaslN = 8,
    H265NalRaslR = 9,
    H265NalReservedVclN14 = 14, // the last sub-layer non-reference type (the even ones up to it)
    H265NalBlaWithLeading = 16,
    H265NalIdrWithLeading = 19,
    H265NalIdrNoLeading = 20,
    H265NalCra = 21,
    H265NalReservedIrap23 = 23, // the last intra random access point type (from H265NalBlaWithLeading)
    H265NalVps = 32,
    H265NalSps = 33,
    H265NalPps = 34,
    H265NalEndOfSequence = 36,
    H265NalEndOfBitstream = 37,
    H265NalFiller = 38,
    H265NalPrefixSei = 39,
    H265NalSuffixSei = 40,
    H265NalAggregation = 48,
    H265NalFragmentation = 49,
};

inline constexpr int32_t kH265NotRead = -1;
inline constexpr uint8_t kH265FlagNotRead = 2;
// num_ref_idx_l0/l1_active (minus1 undone) are at most 15.
inline constexpr uint32_t kH265MaxActiveReferences = 15;

struct H265ProfileTierLevel {
    uint8_t general_profile_space = 0;
    uint8_t general_tier_flag = kH265FlagNotRead;
    uint8_t general_profile_idc = 0;
    uint8_t general_profile_compatibility_flag[32] = {};
    uint8_t general_progressive_source_flag = kH265FlagNotRead;
    uint8_t general_interlaced_source_flag = kH265FlagNotRead;
    uint8_t general_non_packed_constraint_flag = kH265FlagNotRead;
    uint8_t general_frame_only_constraint_flag = kH265FlagNotRead;
    // general_max_12bit_constraint_flag to general_lower_bit_rate_constraint_flag, in syntax order.
    uint8_t general_constraint_flags[9] = {kH265FlagNotRead, kH265FlagNotRead, kH265FlagNotRead,
                                           kH265FlagNotRead, kH265FlagNotRead, kH265FlagNotRead,
                                           kH265FlagNotRead, kH265FlagNotRead, kH265FlagNotRead};
    uint8_t general_inbld_flag = kH265FlagNotRead;
    uint8_t general_level_idc = 0;
};

struct H265ShortTermRefPicSet {
    static constexpr int kMaxPictures = 16;
    uint8_t inter_ref_pic_set_prediction_flag = 0;
    int32_t NumNegativePics = 0;
    int32_t NumPositivePics = 0;
    int32_t NumDeltaPocs = 0;
    int32_t DeltaPocS0[kMaxPictures] = {};
    int32_t DeltaPocS1[kMaxPictures] = {};
    uint8_t UsedByCurrPicS0[kMaxPictures] = {};
    uint8_t UsedByCurrPicS1[kMaxPictures] = {};
};

struct H265VideoParameterSet {
    int32_t vps_video_parameter_set_id = kH265NotRead;
    int32_t vps_max_sub_layers = kH265NotRead;
    uint8_t vps_temporal_id_nesting_flag = kH265FlagNotRead;
    H265ProfileTierLevel profileTierLevel;
    uint8_t vps_timing_info_present_flag = kH265FlagNotRead;
    uint32_t vps_num_units_in_tick = 0;
    uint32_t vps_time_scale = 0;
    int32_t vps_num_hrd_parameters = kH265NotRead;
    uint8_t vps_extension_flag = kH265FlagNotRead;
};

struct H265SequenceParameterSet {
    static constexpr int kMaxShortTermSets = 64;
    static constexpr int kMaxLongTermPictures = 32;

    int32_t sps_video_parameter_set_id = kH265NotRead;
    int32_t sps_max_sub_layers = kH265NotRead;
    uint8_t sps_temporal_id_nesting_flag = kH265FlagNotRead;
    H265ProfileTierLevel profileTierLevel;
    int32_t sps_seq_parameter_set_id = kH265NotRead;
    int32_t chroma_format_idc = kH265NotRead;
    int32_t SubWidthC = 1;
    int32_t SubHeightC = 1;
    uint8_t separate_colour_plane_flag = 0;
    int32_t pic_width_in_luma_samples = kH265NotRead;
    int32_t pic_height_in_luma_samples = kH265NotRead;
    uint8_t conformance_window_flag = 0;
    int32_t conf_win_left_offset = 0;
    int32_t conf_win_right_offset = 0;
    int32_t conf_win_top_offset = 0;
    int32_t conf_win_bottom_offset = 0;
    int32_t bit_depth_luma = kH265NotRead;
    int32_t bit_depth_chroma = kH265NotRead;
    int32_t log2_max_pic_order_cnt_lsb = kH265NotRead;
    // Of the highest sub-layer: how many pictures may precede one in decoding order and follow it in output
    // order.
    int32_t sps_max_num_reorder_pics = kH265NotRead;
    int32_t log2_min_luma_coding_block_size = kH265NotRead;
    int32_t log2_diff_max_min_luma_coding_block_size = kH265NotRead;
    int32_t log2_min_luma_transform_block_size = kH265NotRead;
    int32_t log2_diff_max_min_luma_transform_block_size = kH265NotRead;
    uint8_t scaling_list_enabled_flag = kH265FlagNotRead;
    uint8_t sample_adaptive_offset_enabled_flag = kH265FlagNotRead;
    uint8_t pcm_enabled_flag = kH265FlagNotRead;
    int32_t num_short_term_ref_pic_sets = kH265NotRead;
    H265ShortTermRefPicSet prevRefPicSets[kMaxShortTermSets + 1];
    uint8_t long_term_ref_pics_present_flag = kH265FlagNotRead;
    int32_t num_long_term_ref_pics_sps = 0;
    uint32_t lt_ref_pic_poc_lsb_sps[kMaxLongTermPictures] = {};
    uint8_t used_by_curr_pic_lt_sps_flag[kMaxLongTermPictures] = {};
    uint8_t sps_temporal_mvp_enabled_flag = kH265FlagNotRead;
    uint8_t vui_parameters_present_flag = kH265FlagNotRead;
    // From the VUI.
    uint8_t vui_timing_info_present_flag = kH265FlagNotRead;
    uint32_t vui_num_units_in_tick = 0;
    uint32_t vui_time_scale = 0;
    uint8_t bitstream_restriction_flag = kH265FlagNotRead;
    int32_t min_spatial_segmentation_idc = kH265NotRead;
    uint8_t sps_extension_present_flag = kH265FlagNotRead;
};

struct H265PictureParameterSet {
    int32_t pps_pic_parameter_set_id = kH265NotRead;
    int32_t pps_seq_parameter_set_id = kH265NotRead;
    uint8_t dependent_slice_segments_enabled_flag = kH265FlagNotRead;
    uint8_t output_flag_present_flag = kH265FlagNotRead;
    int32_t num_extra_slice_header_bits = kH265NotRead;
    int32_t num_ref_idx_l0_default_active = kH265NotRead; // minus1 undone
    int32_t num_ref_idx_l1_default_active = kH265NotRead;
    uint8_t tiles_enabled_flag = kH265FlagNotRead;
    uint8_t pps_scaling_list_data_present_flag = kH265FlagNotRead;
    uint8_t lists_modification_present_flag = kH265FlagNotRead;
    uint8_t pps_extension_present_flag = kH265FlagNotRead;
};

struct H265SliceSegmentHeader {
    uint32_t nalUnitType = 0;
    uint8_t first_slice_segment_in_pic_flag = kH265FlagNotRead;
    int32_t slice_pic_parameter_set_id = kH265NotRead;
    uint8_t dependent_slice_segment_flag = 0;
    int32_t slice_type = kH265NotRead; // 0 B, 1 P, 2 I
};

// What the first slice segment of a picture says about its place in the stream: its NAL unit type, temporal
// sub-layer, picture order count LSB and its reference picture set (short-term deltas from its own order
// count, long-term pictures by LSB or whole order count), each entry with whether the picture itself uses it,
// and whether one of its slices' active reference lists (RefPicList0/1 after list modification, their first
// num_ref_idx_lX_active entries) holds it: only those are what the picture is predicted from.
struct H265PictureReferences {
    static constexpr int kMaxShortTerm = 2 * H265ShortTermRefPicSet::kMaxPictures;
    static constexpr int kMaxLongTerm = 32;
    bool valid = false;
    uint32_t nalUnitType = 0;
    uint32_t temporalId = 0;
    int32_t log2MaxPocLsb = 4;
    int32_t pocLsb = 0;
    int32_t shortTermCount = 0;
    int32_t shortTermDelta[kMaxShortTerm] = {};
    uint8_t shortTermUsed[kMaxShortTerm] = {};
    int32_t longTermCount = 0;
    int32_t longTermPocLsb[kMaxLongTerm] = {};
    uint8_t longTermUsed[kMaxLongTerm] = {};
    uint8_t longTermMsbPresent[kMaxLongTerm] = {};
    int32_t longTermMsbCycle[kMaxLongTerm] = {}; // DeltaPocMsbCycleLt
    bool activeKnown = false;                    // false: the lists were not read, every used entry counts
    uint8_t shortTermActive[kMaxShortTerm] = {};
    uint8_t longTermActive[kMaxLongTerm] = {};
};

struct H265PictureGeometry {
    enum : uint32_t { Valid = 0x2, Interlaced = 0x4 };
    uint32_t flags = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t cropX = 0;
    uint32_t cropY = 0;
};

struct H265ParameterSetInfo {
    using Unit = ParameterSetUnit;
    Unit vps;
    Unit sps;
    Unit pps;
    H265ProfileTierLevel profileTierLevel;
    int32_t min_spatial_segmentation_idc = 0;
    int32_t chroma_format_idc = 1;
    int32_t bit_depth_luma = 8;
    int32_t bit_depth_chroma = 8;
    int32_t sps_max_sub_layers = 1;
    uint8_t sps_temporal_id_nesting_flag = 0;
};

class H265StreamParser {
public:
    static constexpr uint32_t kMaxVpsId = 15;
    static constexpr uint32_t kMaxSpsId = 15;
    static constexpr uint32_t kMaxPpsId = 63;
    static constexpr size_t kMaxSliceHeaders = 64;
    static constexpr size_t kMaxUnits = 256;
    static constexpr size_t kExamineLimit = 1024;
    static constexpr size_t kMetadataCapacity = 1024;

    // False when a unit fails or runs past the end; parameter sets parsed before it stay.
    [[nodiscard]] bool parseAccessUnit(const uint8_t* bytes, size_t size, H265ParameterSetInfo& info);
    // One NAL unit (2-byte header first).
    [[nodiscard]] bool parseNalUnit(const uint8_t* unit, size_t size);
    // 1 key, 2 P, 4 B for the last parsed access unit.
    uint32_t pictureKind() const;
    // Whether the last parsed access unit is a RASL picture (it may refer to pictures before its CRA).
    bool isSkippableLeadingPicture() const;
    [[nodiscard]] bool pictureGeometry(H265PictureGeometry& geometry) const;
    // The references of the last parsed access unit's picture; `valid` false when it had no slice.
    const H265PictureReferences& pictureReferences() const { return references_; }
    const uint8_t* metadata() const { return metadata_; }
    size_t metadataSize() const { return metadataSize_; }

    const H265VideoParameterSet* videoParameterSet(uint32_t id) const {
        return id <= kMaxVpsId && vpsValid_[id] ? &vps_[id] : nullptr;
    }
    const H265SequenceParameterSet* sequenceParameterSet(uint32_t id) const {
        return id <= kMaxSpsId && spsValid_[id] ? &sps_[id] : nullptr;
    }
    const H265PictureParameterSet* pictureParameterSet(uint32_t id) const {
        return id <= kMaxPpsId && ppsValid_[id] ? &pps_[id] : nullptr;
    }
    // Frames per second from the SPS's VUI or the VPS timing; 0 when the stream does not say.
    double frameRate(uint32_t spsId) const;

private:
    struct UnitRecord {
        uint32_t type;
        size_t offset;
        size_t length;
    };
    bool parseVps(const uint8_t* rbsp, size_t size);
    bool parseSps(const uint8_t* rbsp, size_t size);
    bool parsePps(const uint8_t* rbsp, size_t size);
    bool parseSlice(uint32_t type, const uint8_t* rbsp, size_t size);
    // The slice header from slice_temporal_mvp_enabled_flag to the list modification: which entries of the
    // reference picture set the slice's active lists hold.
    static void readActiveReferences(BitReader& r, uint32_t sliceType, const H265SequenceParameterSet& sps,
                                     const H265PictureParameterSet& pps, H265PictureReferences& out);
    // Adds a later slice's active entries to the picture's.
    void mergeActiveReferences(const H265PictureReferences& slice);
    bool readReferences(BitReader& r, uint32_t type, const H265SequenceParameterSet& sps,
                        H265PictureReferences& out) const;
    void parseSei(const uint8_t* rbsp, size_t size);
    void refreshInfo(H265ParameterSetInfo& info, const uint8_t* unit, size_t size, uint32_t type) const;

    H265SequenceParameterSet scratchSps_;
    H265VideoParameterSet vps_[kMaxVpsId + 1];
    H265SequenceParameterSet sps_[kMaxSpsId + 1];
    H265PictureParameterSet pps_[kMaxPpsId + 1];
    bool vpsValid_[kMaxVpsId + 1] = {};
    bool spsValid_[kMaxSpsId + 1] = {};
    bool ppsValid_[kMaxPpsId + 1] = {};
    H265SliceSegmentHeader slices_[kMaxSliceHeaders];
    size_t sliceCount_ = 0;
    UnitRecord units_[kMaxUnits];
    size_t unitCount_ = 0;
    uint8_t metadata_[kMetadataCapacity] = {};
    size_t metadataSize_ = 0;
    H265PictureReferences references_;
    uint32_t unitTemporalId_ = 0;
};

// Size of the hvcC record; 0 when a unit is missing (no partial record is written).
size_t hvccExtraDataSize(const H265ParameterSetInfo& info);
// Returns the record size, 0 when a unit is missing or the record does not fit `capacity`.
size_t writeHvccExtraData(const H265ParameterSetInfo& info, uint8_t* out, size_t capacity);

} // namespace video
