#pragma once
// H.264 (ITU-T H.264) parameter-set parsing for the de-encapsulator: the sequence parameter set up to the
// crop window and the VUI timing information, picture sizes, the slice field check and the AVCC decoder
// configuration record (ISO/IEC 14496-15). Any thread; no state beyond the records passed in.
#include <cstddef>
#include <cstdint>

namespace video {

struct H264SequenceParameterSet {
    static constexpr int32_t kNotRead = -1;
    static constexpr uint32_t kMaxSpsId = 31;
    static constexpr uint32_t kMaxRefFramesInPocCycle = 255;
    static constexpr int32_t kMaxMacroblocksPerSide = 1024; // 16384 pixels

    int32_t profile_idc = kNotRead;
    int32_t constraint_flags = kNotRead;
    int32_t level_idc = kNotRead;
    int32_t seq_parameter_set_id = kNotRead;
    int32_t chroma_format_idc = 1; // inferred for profiles without the field
    int32_t separate_colour_plane_flag = 0;
    int32_t bit_depth_luma = 8;
    int32_t bit_depth_chroma = 8;
    int32_t qpprime_y_zero_transform_bypass_flag = 0;
    int32_t seq_scaling_matrix_present_flag = 0;
    uint8_t seq_scaling_list_present_flag[12] = {};
    uint8_t scalingList4x4[6][16] = {};
    uint8_t scalingList8x8[2][64] = {};
    uint8_t useDefaultScalingMatrix4x4[6] = {};
    uint8_t useDefaultScalingMatrix8x8[6] = {};
    int32_t log2_max_frame_num = kNotRead;
    int32_t pic_order_cnt_type = kNotRead;
    int32_t log2_max_pic_order_cnt_lsb = kNotRead;
    int32_t delta_pic_order_always_zero_flag = kNotRead;
    int32_t offset_for_non_ref_pic = 0;
    int32_t offset_for_top_to_bottom_field = 0;
    int32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
    int32_t offset_for_ref_frame[kMaxRefFramesInPocCycle] = {};
    int32_t max_num_ref_frames = kNotRead;
    int32_t gaps_in_frame_num_value_allowed_flag = kNotRead;
    int32_t pic_width_in_mbs = kNotRead;
    int32_t pic_height_in_map_units = kNotRead;
    int32_t frame_mbs_only_flag = kNotRead;
    int32_t mb_adaptive_frame_field_flag = 0;
    int32_t direct_8x8_inference_flag = kNotRead;
    int32_t frame_cropping_flag = 0;
    int32_t frame_crop_left_offset = 0;
    int32_t frame_crop_right_offset = 0;
    int32_t frame_crop_top_offset = 0;
    int32_t frame_crop_bottom_offset = 0;
    int32_t vui_parameters_present_flag = 0;
    // From the VUI, when present: the frame rate is time_scale / (2 x num_units_in_tick).
    int32_t timing_info_present_flag = 0;
    uint32_t num_units_in_tick = 0;
    uint32_t time_scale = 0;
    int32_t bitstream_restriction_flag = 0;
    int32_t max_num_reorder_frames = kNotRead;

    void reset() { *this = H264SequenceParameterSet{}; }
    // Crop units of H.264 clause 7.4.2.1.1.
    uint32_t cropUnitX() const;
    uint32_t cropUnitY() const;
    void pictureSize(uint32_t& displayWidth, uint32_t& displayHeight, uint32_t& codedWidth,
                     uint32_t& codedHeight) const;
    // 0 when the stream does not say.
    double frameRate() const;
    // How many frames may precede one in decoding order and follow it in output order: the VUI's
    // max_num_reorder_frames, else none for picture order count type 2 (output order is decoding order)
    // and for the intra profiles, else what the level's decoded picture buffer holds (H.264 E.2.1, A.3.1).
    uint32_t reorderDepth() const;
};

// What reading a slice header takes from a picture parameter set.
struct H264PictureParameterSet {
    static constexpr uint32_t kMaxPpsId = 255;

    int32_t pic_parameter_set_id = H264SequenceParameterSet::kNotRead;
    int32_t seq_parameter_set_id = H264SequenceParameterSet::kNotRead;
    int32_t bottom_field_pic_order_in_frame_present_flag = 0;
    int32_t num_ref_idx_l0_default_active = 1;
    int32_t num_ref_idx_l1_default_active = 1;
    int32_t weighted_pred_flag = 0;
    int32_t weighted_bipred_idc = 0;
    int32_t redundant_pic_cnt_present_flag = 0;
};

// How a slice builds its reference picture lists (H.264 7.3.3.1): the active entries of each list and the
// commands that reorder them.
struct H264SliceLists {
    static constexpr uint32_t kMaxActive = 32;
    struct Modification {
        uint8_t idc =
            0; // 0 subtract, 1 add (value: abs_diff_pic_num), 2 long-term (value: long_term_pic_num)
        uint32_t value = 0;
    };
    uint8_t sliceKind = 2; // slice_type % 5: 0 P, 1 B, 2 I, 3 SP, 4 SI
    bool redundant = false;
    uint8_t numActive[2] = {};
    uint8_t modificationCount[2] = {};
    Modification modifications[2][kMaxActive];
};

// dec_ref_pic_marking (H.264 7.3.3.3).
struct H264RefPicMarking {
    static constexpr uint32_t kMaxOperations = 32;
    struct Operation {
        uint8_t operation = 0;            // memory_management_control_operation 1 to 6
        uint32_t differenceOfPicNums = 0; // difference_of_pic_nums_minus1 + 1
        uint32_t longTermPicNum = 0;
        uint32_t longTermFrameIdx = 0;
        uint32_t maxLongTermFrameIdxPlus1 = 0;
    };
    bool longTermReference = false; // an IDR picture's long_term_reference_flag
    bool adaptive = false;
    uint32_t count = 0;
    Operation operations[kMaxOperations];
};

// One slice header, as far as the reference pictures go.
struct H264SliceHeader {
    bool valid = false;
    bool idr = false;
    bool reference = false; // nal_ref_idc is not 0
    bool field = false;
    uint32_t frameNum = 0;
    uint32_t pocLsb = 0;
    int32_t deltaPicOrderCnt[2] = {}; // picture order count type 1
    H264SliceLists lists;
    H264RefPicMarking marking;
};

// `bytes` start after the NAL header byte. True when the parse stayed within the bytes and the values are
// within the standard's ranges.
[[nodiscard]] bool parseH264PictureParameterSet(const uint8_t* bytes, size_t size,
                                                H264PictureParameterSet& pps);
// The pic_parameter_set_id of a slice (`bytes` after its NAL header byte); false when it cannot be read.
bool readH264SlicePpsId(const uint8_t* bytes, size_t size, uint32_t& ppsId);
// Reads a slice header up to dec_ref_pic_marking; `header.valid` tells whether it could be read whole.
void parseH264SliceHeader(const uint8_t* bytes, size_t size, uint32_t nalType, uint32_t nalRefIdc,
                          const H264SequenceParameterSet& sps, const H264PictureParameterSet& pps,
                          H264SliceHeader& header);

// `bytes` start after the NAL header byte. True when the parse stayed within the bytes and the values are
// within the standard's ranges.
[[nodiscard]] bool parseH264SequenceParameterSet(const uint8_t* bytes, size_t size,
                                                 H264SequenceParameterSet& sps);
// `bytes` start after the slice's NAL header byte.
bool isH264FieldSlice(const uint8_t* bytes, size_t size, const H264SequenceParameterSet& sps);
// Size of the AVCC record for units of these sizes; 0 when a unit is missing, too short or too long for it.
size_t avccExtraDataSize(size_t spsSize, size_t ppsSize);
// Returns the record size, 0 when a unit is missing or the record does not fit.
size_t writeAvccExtraData(const uint8_t* spsUnit, size_t spsSize, const uint8_t* ppsUnit, size_t ppsSize,
                          uint8_t* out, size_t maxAvccExtraDataSize);

} // namespace video
