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

    void reset() { *this = H264SequenceParameterSet{}; }
    // Crop units of H.264 clause 7.4.2.1.1.
    uint32_t cropUnitX() const;
    uint32_t cropUnitY() const;
    void pictureSize(uint32_t& displayWidth, uint32_t& displayHeight, uint32_t& codedWidth,
                     uint32_t& codedHeight) const;
    // 0 when the stream does not say.
    double frameRate() const;
};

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
