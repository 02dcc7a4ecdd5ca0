#include "video/deencap/h265_parser.h"

#include "metadata_sei.h"
#include "utils/byte_order.h"
#include "video/deencap/bit_reader.h"

#include <algorithm>
#include <cstring>

namespace video {
namespace {

// NAL header (2 bytes): | F | type (6) | layer id (6) | TID + 1 (3) |
constexpr size_t kNalHeaderSize = 2;
constexpr size_t kLengthPrefixSize = 4;
constexpr int kMaxSubLayers = 7;
constexpr uint32_t kMaxPictureSide = 16384;
constexpr uint32_t kMaxCpbCount = 32;
constexpr uint32_t kMaxLayerSets = 1024;

uint32_t ceilLog2(uint32_t value) {
    uint32_t bits = 0;
    while ((1ull << bits) < value) {
        ++bits;
    }
    return bits;
}

// Fails the reader: a value outside its range is as bad as a truncated unit.
bool within(BitReader& r, uint64_t value, uint64_t maximum) {
    if (value > maximum) {
        r.overrun = true;
        return false;
    }
    return true;
}

void readProfileTierLevel(BitReader& r, H265ProfileTierLevel& ptl, int maxSubLayersMinus1) {
    ptl.general_profile_space = static_cast<uint8_t>(r.readBits(2));
    ptl.general_tier_flag = static_cast<uint8_t>(r.readBits(1));
    ptl.general_profile_idc = static_cast<uint8_t>(r.readBits(5));
    bool rangeCompatible = ptl.general_profile_idc >= 4;
    for (int j = 0; j < 32; ++j) {
        ptl.general_profile_compatibility_flag[j] = static_cast<uint8_t>(r.readBits(1));
        rangeCompatible = rangeCompatible || (j >= 4 && ptl.general_profile_compatibility_flag[j]);
    }
    ptl.general_progressive_source_flag = static_cast<uint8_t>(r.readBits(1));
    ptl.general_interlaced_source_flag = static_cast<uint8_t>(r.readBits(1));
    ptl.general_non_packed_constraint_flag = static_cast<uint8_t>(r.readBits(1));
    ptl.general_frame_only_constraint_flag = static_cast<uint8_t>(r.readBits(1));
    // 43 bits: the nine constraint flags for the range-extension profiles, reserved bits otherwise.
    for (uint8_t& flag : ptl.general_constraint_flags) {
        const uint8_t bit = static_cast<uint8_t>(r.readBits(1));
        flag = rangeCompatible ? bit : 0;
    }
    r.skipBits(34);
    ptl.general_inbld_flag = static_cast<uint8_t>(r.readBits(1));
    ptl.general_level_idc = static_cast<uint8_t>(r.readBits(8));
    bool profilePresent[kMaxSubLayers] = {};
    bool levelPresent[kMaxSubLayers] = {};
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = r.readFlag();
        levelPresent[i] = r.readFlag();
    }
    if (maxSubLayersMinus1 > 0) {
        r.skipBits(2 * uint32_t(8 - maxSubLayersMinus1));
    }
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        r.skipBits(profilePresent[i] ? 88 : 0);
        r.skipBits(levelPresent[i] ? 8 : 0);
    }
}

void readSubLayerHrd(BitReader& r, uint32_t cpbCount, bool subPicParams) {
    for (uint32_t j = 0; j < cpbCount && !r.overrun; ++j) {
        r.readUE(); // bit_rate_value_minus1
        r.readUE(); // cpb_size_value_minus1
        if (subPicParams) {
            r.readUE();
            r.readUE();
        }
        r.skipBits(1); // cbr_flag
    }
}

void readHrdParameters(BitReader& r, bool commonInfPresent, int maxSubLayersMinus1) {
    bool nalHrd = false;
    bool vclHrd = false;
    bool subPicParams = false;
    if (commonInfPresent) {
        nalHrd = r.readFlag();
        vclHrd = r.readFlag();
        if (nalHrd || vclHrd) {
            subPicParams = r.readFlag();
            if (subPicParams) {
                r.skipBits(8 + 5 + 1 + 5);
            }
            r.skipBits(4 + 4); // bit_rate_scale, cpb_size_scale
            if (subPicParams) {
                r.skipBits(4);
            }
            r.skipBits(5 + 5 + 5);
        }
    }
    for (int i = 0; i <= maxSubLayersMinus1 && !r.overrun; ++i) {
        const bool fixedGeneral = r.readFlag();
        const bool fixedWithinCvs = fixedGeneral ? true : r.readFlag();
        bool lowDelay = false;
        if (fixedWithinCvs) {
            r.readUE(); // elemental_duration_in_tc_minus1
        } else {
            lowDelay = r.readFlag();
        }
        uint32_t cpbCount = 1;
        if (!lowDelay) {
            cpbCount = r.readUE() + 1;
            if (!within(r, cpbCount, kMaxCpbCount)) {
                return;
            }
        }
        if (nalHrd) {
            readSubLayerHrd(r, cpbCount, subPicParams);
        }
        if (vclHrd) {
            readSubLayerHrd(r, cpbCount, subPicParams);
        }
    }
}

void readScalingListData(BitReader& r) {
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
        for (int matrixId = 0; matrixId < 6; matrixId += (sizeId == 3) ? 3 : 1) {
            if (!r.readFlag()) {
                r.readUE(); // scaling_list_pred_matrix_id_delta
                continue;
            }
            const int coefNum = 64 < (1 << (4 + (sizeId << 1))) ? 64 : (1 << (4 + (sizeId << 1)));
            if (sizeId > 1) {
                r.readSE(); // scaling_list_dc_coef_minus8
            }
            for (int i = 0; i < coefNum && !r.overrun; ++i) {
                r.readSE();
            }
        }
    }
}

// st_ref_pic_set(index) with the derivations of H.265 (7-61) and (7-62).
bool readShortTermRefPicSet(BitReader& r, const H265SequenceParameterSet& sps, int index, int setCount,
                            H265ShortTermRefPicSet& set) {
    constexpr int kMax = H265ShortTermRefPicSet::kMaxPictures;
    set = H265ShortTermRefPicSet{};
    if (index != 0) {
        set.inter_ref_pic_set_prediction_flag = r.readFlag() ? 1 : 0;
    }
    if (set.inter_ref_pic_set_prediction_flag) {
        uint32_t deltaIdxMinus1 = 0;
        if (index == setCount) {
            deltaIdxMinus1 = r.readUE();
        }
        const int refIndex = index - int(deltaIdxMinus1 + 1);
        if (refIndex < 0 || refIndex >= index) {
            r.overrun = true;
            return false;
        }
        const H265ShortTermRefPicSet& ref = sps.prevRefPicSets[refIndex];
        const bool sign = r.readFlag();
        const uint32_t absDeltaMinus1 = r.readUE();
        if (!within(r, absDeltaMinus1, 32767)) {
            return false;
        }
        const int deltaRps = (sign ? -1 : 1) * int(absDeltaMinus1 + 1);
        uint8_t used[kMax * 2 + 1] = {};
        uint8_t useDelta[kMax * 2 + 1] = {};
        for (int j = 0; j <= ref.NumDeltaPocs; ++j) {
            used[j] = r.readFlag() ? 1 : 0;
            useDelta[j] = used[j] ? 1 : (r.readFlag() ? 1 : 0);
        }
        int i = 0;
        for (int j = ref.NumPositivePics - 1; j >= 0; --j) {
            const int dPoc = ref.DeltaPocS1[j] + deltaRps;
            if (dPoc < 0 && useDelta[ref.NumNegativePics + j] && i < kMax) {
                set.DeltaPocS0[i] = dPoc;
                set.UsedByCurrPicS0[i++] = used[ref.NumNegativePics + j];
            }
        }
        if (deltaRps < 0 && useDelta[ref.NumDeltaPocs] && i < kMax) {
            set.DeltaPocS0[i] = deltaRps;
            set.UsedByCurrPicS0[i++] = used[ref.NumDeltaPocs];
        }
        for (int j = 0; j < ref.NumNegativePics; ++j) {
            const int dPoc = ref.DeltaPocS0[j] + deltaRps;
            if (dPoc < 0 && useDelta[j] && i < kMax) {
                set.DeltaPocS0[i] = dPoc;
                set.UsedByCurrPicS0[i++] = used[j];
            }
        }
        set.NumNegativePics = i;
        i = 0;
        for (int j = ref.NumNegativePics - 1; j >= 0; --j) {
            const int dPoc = ref.DeltaPocS0[j] + deltaRps;
            if (dPoc > 0 && useDelta[j] && i < kMax) {
                set.DeltaPocS1[i] = dPoc;
                set.UsedByCurrPicS1[i++] = used[j];
            }
        }
        if (deltaRps > 0 && useDelta[ref.NumDeltaPocs] && i < kMax) {
            set.DeltaPocS1[i] = deltaRps;
            set.UsedByCurrPicS1[i++] = used[ref.NumDeltaPocs];
        }
        for (int j = 0; j < ref.NumPositivePics; ++j) {
            const int dPoc = ref.DeltaPocS1[j] + deltaRps;
            if (dPoc > 0 && useDelta[ref.NumNegativePics + j] && i < kMax) {
                set.DeltaPocS1[i] = dPoc;
                set.UsedByCurrPicS1[i++] = used[ref.NumNegativePics + j];
            }
        }
        set.NumPositivePics = i;
    } else {
        const uint32_t negative = r.readUE();
        const uint32_t positive = r.readUE();
        if (!within(r, negative, kMax) || !within(r, positive, kMax)) {
            return false;
        }
        int poc = 0;
        for (uint32_t i = 0; i < negative; ++i) {
            const uint32_t delta = r.readUE();
            if (!within(r, delta, 32767)) {
                return false;
            }
            poc -= int(delta) + 1;
            set.DeltaPocS0[i] = poc;
            set.UsedByCurrPicS0[i] = r.readFlag() ? 1 : 0;
        }
        poc = 0;
        for (uint32_t i = 0; i < positive; ++i) {
            const uint32_t delta = r.readUE();
            if (!within(r, delta, 32767)) {
                return false;
            }
            poc += int(delta) + 1;
            set.DeltaPocS1[i] = poc;
            set.UsedByCurrPicS1[i] = r.readFlag() ? 1 : 0;
        }
        set.NumNegativePics = int(negative);
        set.NumPositivePics = int(positive);
    }
    set.NumDeltaPocs = set.NumNegativePics + set.NumPositivePics;
    return !r.overrun;
}

void readVui(BitReader& r, H265SequenceParameterSet& sps) {
    constexpr uint32_t kExtendedSar = 255;
    if (r.readFlag() && r.readBits(8) == kExtendedSar) {
        r.skipBits(32);
    }
    if (r.readFlag()) {
        r.skipBits(1); // overscan_appropriate_flag
    }
    if (r.readFlag()) { // video_signal_type_present_flag
        r.skipBits(3 + 1);
        if (r.readFlag()) {
            r.skipBits(24);
        }
    }
    if (r.readFlag()) { // chroma_loc_info_present_flag
        r.readUE();
        r.readUE();
    }
    r.skipBits(3);      // neutral_chroma_indication, field_seq, frame_field_info_present
    if (r.readFlag()) { // default_display_window_flag
        for (int i = 0; i < 4; ++i) {
            r.readUE();
        }
    }
    sps.vui_timing_info_present_flag = r.readFlag() ? 1 : 0;
    if (sps.vui_timing_info_present_flag) {
        sps.vui_num_units_in_tick = r.readBits(32);
        sps.vui_time_scale = r.readBits(32);
        if (r.readFlag()) {
            r.readUE(); // num_ticks_poc_diff_one_minus1
        }
        if (r.readFlag()) {
            readHrdParameters(r, true, sps.sps_max_sub_layers - 1);
        }
    }
    sps.bitstream_restriction_flag = r.readFlag() ? 1 : 0;
    if (sps.bitstream_restriction_flag) {
        r.skipBits(3);
        const uint32_t segmentation = r.readUE();
        if (within(r, segmentation, 4095)) {
            sps.min_spatial_segmentation_idc = int32_t(segmentation);
        }
        for (int i = 0; i < 4; ++i) {
            r.readUE();
        }
    }
}

size_t copyRbsp(const uint8_t* unit, size_t size, uint8_t* out) {
    return removeEmulationPrevention(unit + kNalHeaderSize, size - kNalHeaderSize, out,
                                     H265StreamParser::kExamineLimit);
}

} // namespace

bool H265StreamParser::parseVps(const uint8_t* rbsp, size_t size) {
    BitReader r(rbsp, size);
    const uint32_t id = r.readBits(4);
    H265VideoParameterSet vps;
    vps.vps_video_parameter_set_id = int32_t(id);
    r.skipBits(2 + 6); // base layer flags, vps_max_layers_minus1
    vps.vps_max_sub_layers = int32_t(r.readBits(3)) + 1;
    vps.vps_temporal_id_nesting_flag = static_cast<uint8_t>(r.readBits(1));
    r.skipBits(16); // vps_reserved_0xffff_16bits
    if (vps.vps_max_sub_layers > kMaxSubLayers) {
        return false;
    }
    readProfileTierLevel(r, vps.profileTierLevel, vps.vps_max_sub_layers - 1);
    const bool orderingInfo = r.readFlag();
    for (int i = orderingInfo ? 0 : vps.vps_max_sub_layers - 1; i < vps.vps_max_sub_layers; ++i) {
        r.readUE();
        r.readUE();
        r.readUE();
    }
    const uint32_t maxLayerId = r.readBits(6);
    const uint32_t layerSets = r.readUE() + 1;
    if (!within(r, layerSets, kMaxLayerSets)) {
        return false;
    }
    r.skipBits((layerSets - 1) * (maxLayerId + 1));
    vps.vps_timing_info_present_flag = r.readFlag() ? 1 : 0;
    if (vps.vps_timing_info_present_flag) {
        vps.vps_num_units_in_tick = r.readBits(32);
        vps.vps_time_scale = r.readBits(32);
        if (r.readFlag()) {
            r.readUE();
        }
        const uint32_t hrdCount = r.readUE();
        if (!within(r, hrdCount, layerSets)) {
            return false;
        }
        vps.vps_num_hrd_parameters = int32_t(hrdCount);
        for (uint32_t i = 0; i < hrdCount && !r.overrun; ++i) {
            r.readUE(); // hrd_layer_set_idx
            const bool commonInf = i == 0 ? true : r.readFlag();
            readHrdParameters(r, commonInf, vps.vps_max_sub_layers - 1);
        }
    }
    vps.vps_extension_flag = static_cast<uint8_t>(r.readBits(1));
    if (r.overrun) {
        return false;
    }
    vps_[id] = vps;
    vpsValid_[id] = true;
    return true;
}

bool H265StreamParser::parseSps(const uint8_t* rbsp, size_t size) {
    BitReader r(rbsp, size);
    // Parsed into a scratch record first: a broken SPS leaves the kept one alone.
    H265SequenceParameterSet& sps = scratchSps_;
    sps = H265SequenceParameterSet{};
    sps.sps_video_parameter_set_id = int32_t(r.readBits(4));
    sps.sps_max_sub_layers = int32_t(r.readBits(3)) + 1;
    sps.sps_temporal_id_nesting_flag = static_cast<uint8_t>(r.readBits(1));
    if (sps.sps_max_sub_layers > kMaxSubLayers) {
        return false;
    }
    readProfileTierLevel(r, sps.profileTierLevel, sps.sps_max_sub_layers - 1);
    const uint32_t id = r.readUE();
    const uint32_t chroma = r.readUE();
    if (!within(r, id, kMaxSpsId) || !within(r, chroma, 3)) {
        return false;
    }
    sps.sps_seq_parameter_set_id = int32_t(id);
    sps.chroma_format_idc = int32_t(chroma);
    if (chroma == 3) {
        sps.separate_colour_plane_flag = static_cast<uint8_t>(r.readBits(1));
    }
    sps.SubWidthC = (chroma == 1 || chroma == 2) ? 2 : 1;
    sps.SubHeightC = chroma == 1 ? 2 : 1;
    const uint32_t width = r.readUE();
    const uint32_t height = r.readUE();
    if (!within(r, width, kMaxPictureSide) || !within(r, height, kMaxPictureSide) || width == 0 ||
        height == 0) {
        return false;
    }
    sps.pic_width_in_luma_samples = int32_t(width);
    sps.pic_height_in_luma_samples = int32_t(height);
    sps.conformance_window_flag = static_cast<uint8_t>(r.readBits(1));
    if (sps.conformance_window_flag) {
        int32_t* offsets[] = {&sps.conf_win_left_offset, &sps.conf_win_right_offset, &sps.conf_win_top_offset,
                              &sps.conf_win_bottom_offset};
        for (int32_t* offset : offsets) {
            const uint32_t value = r.readUE();
            if (!within(r, value, kMaxPictureSide)) {
                return false;
            }
            *offset = int32_t(value);
        }
    }
    const uint32_t depthLuma = r.readUE() + 8;
    const uint32_t depthChroma = r.readUE() + 8;
    const uint32_t pocLsb = r.readUE() + 4;
    if (!within(r, depthLuma, 16) || !within(r, depthChroma, 16) || !within(r, pocLsb, 16)) {
        return false;
    }
    sps.bit_depth_luma = int32_t(depthLuma);
    sps.bit_depth_chroma = int32_t(depthChroma);
    sps.log2_max_pic_order_cnt_lsb = int32_t(pocLsb);
    const bool orderingInfo = r.readFlag();
    for (int i = orderingInfo ? 0 : sps.sps_max_sub_layers - 1; i < sps.sps_max_sub_layers; ++i) {
        r.readUE(); // sps_max_dec_pic_buffering_minus1
        sps.sps_max_num_reorder_pics = int32_t(r.readUE());
        r.readUE(); // sps_max_latency_increase_plus1
    }
    const uint32_t minCb = r.readUE() + 3;
    const uint32_t diffCb = r.readUE();
    const uint32_t minTb = r.readUE() + 2;
    const uint32_t diffTb = r.readUE();
    if (!within(r, minCb + diffCb, 6) || !within(r, minTb + diffTb, 5)) {
        return false;
    }
    sps.log2_min_luma_coding_block_size = int32_t(minCb);
    sps.log2_diff_max_min_luma_coding_block_size = int32_t(diffCb);
    sps.log2_min_luma_transform_block_size = int32_t(minTb);
    sps.log2_diff_max_min_luma_transform_block_size = int32_t(diffTb);
    r.readUE(); // max_transform_hierarchy_depth_inter
    r.readUE(); // max_transform_hierarchy_depth_intra
    sps.scaling_list_enabled_flag = static_cast<uint8_t>(r.readBits(1));
    if (sps.scaling_list_enabled_flag && r.readFlag()) {
        readScalingListData(r);
    }
    r.skipBits(1); // amp_enabled_flag
    sps.sample_adaptive_offset_enabled_flag = static_cast<uint8_t>(r.readBits(1));
    sps.pcm_enabled_flag = static_cast<uint8_t>(r.readBits(1));
    if (sps.pcm_enabled_flag) {
        r.skipBits(4 + 4);
        r.readUE();
        r.readUE();
        r.skipBits(1);
    }
    const uint32_t sets = r.readUE();
    if (!within(r, sets, H265SequenceParameterSet::kMaxShortTermSets)) {
        return false;
    }
    sps.num_short_term_ref_pic_sets = int32_t(sets);
    for (uint32_t i = 0; i < sets; ++i) {
        if (!readShortTermRefPicSet(r, sps, int(i), int(sets), sps.prevRefPicSets[i])) {
            return false;
        }
    }
    sps.long_term_ref_pics_present_flag = static_cast<uint8_t>(r.readBits(1));
    if (sps.long_term_ref_pics_present_flag) {
        const uint32_t longTerm = r.readUE();
        if (!within(r, longTerm, H265SequenceParameterSet::kMaxLongTermPictures)) {
            return false;
        }
        sps.num_long_term_ref_pics_sps = int32_t(longTerm);
        for (uint32_t i = 0; i < longTerm; ++i) {
            sps.lt_ref_pic_poc_lsb_sps[i] = r.readBits(pocLsb);
            sps.used_by_curr_pic_lt_sps_flag[i] = static_cast<uint8_t>(r.readBits(1));
        }
    }
    sps.sps_temporal_mvp_enabled_flag = static_cast<uint8_t>(r.readBits(1));
    r.skipBits(1); // strong_intra_smoothing_enabled_flag
    sps.vui_parameters_present_flag = static_cast<uint8_t>(r.readBits(1));
    if (sps.vui_parameters_present_flag) {
        readVui(r, sps);
    }
    sps.sps_extension_present_flag = static_cast<uint8_t>(r.readBits(1));
    if (sps.sps_extension_present_flag) {
        r.skipBits(8);
    }
    const uint32_t cropWidth =
        uint32_t(sps.SubWidthC) * uint32_t(sps.conf_win_left_offset + sps.conf_win_right_offset);
    const uint32_t cropHeight =
        uint32_t(sps.SubHeightC) * uint32_t(sps.conf_win_top_offset + sps.conf_win_bottom_offset);
    if (r.overrun || cropWidth >= width || cropHeight >= height) {
        return false;
    }
    sps_[id] = sps;
    spsValid_[id] = true;
    return true;
}

bool H265StreamParser::parsePps(const uint8_t* rbsp, size_t size) {
    BitReader r(rbsp, size);
    H265PictureParameterSet pps;
    const uint32_t id = r.readUE();
    const uint32_t spsId = r.readUE();
    if (!within(r, id, kMaxPpsId) || !within(r, spsId, kMaxSpsId)) {
        return false;
    }
    pps.pps_pic_parameter_set_id = int32_t(id);
    pps.pps_seq_parameter_set_id = int32_t(spsId);
    pps.dependent_slice_segments_enabled_flag = static_cast<uint8_t>(r.readBits(1));
    pps.output_flag_present_flag = static_cast<uint8_t>(r.readBits(1));
    pps.num_extra_slice_header_bits = int32_t(r.readBits(3));
    r.skipBits(2); // sign_data_hiding_enabled_flag, cabac_init_present_flag
    const uint32_t l0Default = r.readUE() + 1;
    const uint32_t l1Default = r.readUE() + 1;
    if (!within(r, l0Default, kH265MaxActiveReferences) || !within(r, l1Default, kH265MaxActiveReferences)) {
        return false;
    }
    pps.num_ref_idx_l0_default_active = int32_t(l0Default);
    pps.num_ref_idx_l1_default_active = int32_t(l1Default);
    r.readSE(); // init_qp_minus26
    r.skipBits(2);
    if (r.readFlag()) { // cu_qp_delta_enabled_flag
        r.readUE();
    }
    r.readSE();
    r.readSE();
    r.skipBits(4); // chroma qp offsets present, weighted pred, weighted bipred, transquant bypass
    pps.tiles_enabled_flag = static_cast<uint8_t>(r.readBits(1));
    r.skipBits(1); // entropy_coding_sync_enabled_flag
    if (pps.tiles_enabled_flag) {
        const uint32_t columns = r.readUE() + 1;
        const uint32_t rows = r.readUE() + 1;
        if (!within(r, columns, 64) || !within(r, rows, 64)) {
            return false;
        }
        if (!r.readFlag()) { // uniform_spacing_flag
            for (uint32_t i = 0; i + 1 < columns + rows - 1; ++i) {
                r.readUE();
            }
        }
        r.skipBits(1);
    }
    r.skipBits(1);      // pps_loop_filter_across_slices_enabled_flag
    if (r.readFlag()) { // deblocking_filter_control_present_flag
        r.skipBits(1);
        if (!r.readFlag()) {
            r.readSE();
            r.readSE();
        }
    }
    pps.pps_scaling_list_data_present_flag = static_cast<uint8_t>(r.readBits(1));
    if (pps.pps_scaling_list_data_present_flag) {
        readScalingListData(r);
    }
    pps.lists_modification_present_flag = static_cast<uint8_t>(r.readBits(1));
    r.readUE();    // log2_parallel_merge_level_minus2
    r.skipBits(1); // slice_segment_header_extension_present_flag
    pps.pps_extension_present_flag = static_cast<uint8_t>(r.readBits(1));
    if (pps.pps_extension_present_flag) {
        r.skipBits(8);
    }
    if (r.overrun) {
        return false;
    }
    pps_[id] = pps;
    ppsValid_[id] = true;
    return true;
}

bool H265StreamParser::parseSlice(uint32_t type, const uint8_t* rbsp, size_t size) {
    if (sliceCount_ >= kMaxSliceHeaders) {
        return true; // later segments of a very finely cut picture add nothing the picture needs
    }
    BitReader r(rbsp, size);
    H265SliceSegmentHeader header;
    header.nalUnitType = type;
    header.first_slice_segment_in_pic_flag = static_cast<uint8_t>(r.readBits(1));
    if (type >= H265NalBlaWithLeading && type <= H265NalReservedIrap23) {
        r.skipBits(1); // no_output_of_prior_pics_flag
    }
    const uint32_t ppsId = r.readUE();
    const H265PictureParameterSet* pps = pictureParameterSet(ppsId);
    const H265SequenceParameterSet* sps =
        pps != nullptr ? sequenceParameterSet(uint32_t(pps->pps_seq_parameter_set_id)) : nullptr;
    if (r.overrun || sps == nullptr) {
        return false;
    }
    header.slice_pic_parameter_set_id = int32_t(ppsId);
    if (!header.first_slice_segment_in_pic_flag) {
        if (pps->dependent_slice_segments_enabled_flag == 1) {
            header.dependent_slice_segment_flag = static_cast<uint8_t>(r.readBits(1));
        }
        const uint32_t ctbLog2 =
            uint32_t(sps->log2_min_luma_coding_block_size + sps->log2_diff_max_min_luma_coding_block_size);
        const uint32_t ctbSize = 1u << ctbLog2;
        const uint32_t widthCtbs = (uint32_t(sps->pic_width_in_luma_samples) + ctbSize - 1) / ctbSize;
        const uint32_t heightCtbs = (uint32_t(sps->pic_height_in_luma_samples) + ctbSize - 1) / ctbSize;
        r.skipBits(ceilLog2(widthCtbs * heightCtbs)); // slice_segment_address
    }
    if (!header.dependent_slice_segment_flag) {
        r.skipBits(uint32_t(pps->num_extra_slice_header_bits));
        const uint32_t sliceType = r.readUE();
        if (!within(r, sliceType, 2)) {
            return false;
        }
        header.slice_type = int32_t(sliceType);
        if (pps->output_flag_present_flag == 1) {
            r.skipBits(1);
        }
        if (sps->separate_colour_plane_flag == 1) {
            r.skipBits(2);
        }
        H265PictureReferences references;
        if (!readReferences(r, type, *sps, references)) {
            return false;
        }
        if (type != H265NalIdrWithLeading && type != H265NalIdrNoLeading) {
            readActiveReferences(r, sliceType, *sps, *pps, references);
        } else {
            references.activeKnown = true; // an IDR picture refers to none
        }
        if (r.overrun) {
            return false;
        }
        if (header.first_slice_segment_in_pic_flag == 1) {
            references_ = references;
        } else {
            mergeActiveReferences(references);
        }
    }
    if (r.overrun) {
        return false;
    }
    slices_[sliceCount_++] = header;
    return true;
}

// From slice_pic_order_cnt_lsb to the long-term pictures of a slice segment header (H.265 7.3.6.1, with the
// derivation of DeltaPocMsbCycleLt (7-52)).
bool H265StreamParser::readReferences(BitReader& r, uint32_t type, const H265SequenceParameterSet& sps,
                                      H265PictureReferences& out) const {
    out = H265PictureReferences{};
    out.nalUnitType = type;
    out.temporalId = unitTemporalId_;
    out.log2MaxPocLsb = sps.log2_max_pic_order_cnt_lsb;
    if (type == H265NalIdrWithLeading || type == H265NalIdrNoLeading) {
        out.valid = true;
        return true;
    }
    bool consistent = true;
    out.pocLsb = int32_t(r.readBits(uint32_t(sps.log2_max_pic_order_cnt_lsb)));
    const bool fromSps = r.readFlag();
    const int sets = sps.num_short_term_ref_pic_sets;
    H265ShortTermRefPicSet own;
    const H265ShortTermRefPicSet* set = &own;
    if (!fromSps) {
        if (!readShortTermRefPicSet(r, sps, sets, sets, own)) {
            return false;
        }
    } else {
        const uint32_t index = sets > 1 ? r.readBits(ceilLog2(uint32_t(sets))) : 0;
        // An index past the sets names no set: the picture decodes as before, its references unknown.
        consistent = index < uint32_t(sets);
        set = consistent ? &sps.prevRefPicSets[index] : &own;
    }
    for (int i = 0; i < set->NumNegativePics; ++i) {
        out.shortTermDelta[out.shortTermCount] = set->DeltaPocS0[i];
        out.shortTermUsed[out.shortTermCount++] = set->UsedByCurrPicS0[i];
    }
    for (int i = 0; i < set->NumPositivePics; ++i) {
        out.shortTermDelta[out.shortTermCount] = set->DeltaPocS1[i];
        out.shortTermUsed[out.shortTermCount++] = set->UsedByCurrPicS1[i];
    }
    if (sps.long_term_ref_pics_present_flag == 1) {
        uint32_t fromSpsCount = 0;
        if (sps.num_long_term_ref_pics_sps > 0) {
            fromSpsCount = r.readUE();
        }
        const uint32_t pictures = r.readUE();
        if (!within(r, uint64_t(fromSpsCount) + pictures, H265PictureReferences::kMaxLongTerm)) {
            return false;
        }
        consistent = consistent && fromSpsCount <= uint32_t(sps.num_long_term_ref_pics_sps);
        for (uint32_t i = 0; i < fromSpsCount + pictures && !r.overrun; ++i) {
            if (i < fromSpsCount) {
                const uint32_t index = sps.num_long_term_ref_pics_sps > 1
                                           ? r.readBits(ceilLog2(uint32_t(sps.num_long_term_ref_pics_sps)))
                                           : 0;
                const uint32_t kept = index < uint32_t(sps.num_long_term_ref_pics_sps) ? index : 0;
                consistent = consistent && kept == index;
                out.longTermPocLsb[i] = int32_t(sps.lt_ref_pic_poc_lsb_sps[kept]);
                out.longTermUsed[i] = sps.used_by_curr_pic_lt_sps_flag[kept];
            } else {
                out.longTermPocLsb[i] = int32_t(r.readBits(uint32_t(sps.log2_max_pic_order_cnt_lsb)));
                out.longTermUsed[i] = static_cast<uint8_t>(r.readBits(1));
            }
            out.longTermMsbPresent[i] = static_cast<uint8_t>(r.readBits(1));
            if (out.longTermMsbPresent[i] != 0) {
                const uint32_t cycle = std::min<uint32_t>(r.readUE(), 1u << 24);
                const bool chained = i != 0 && i != fromSpsCount;
                out.longTermMsbCycle[i] = int32_t(cycle) + (chained ? out.longTermMsbCycle[i - 1] : 0);
            } else if (i != 0 && i != fromSpsCount) {
                out.longTermMsbCycle[i] = out.longTermMsbCycle[i - 1];
            }
            out.longTermCount = int32_t(i + 1);
        }
    }
    out.valid = consistent && !r.overrun;
    return !r.overrun;
}

void H265StreamParser::readActiveReferences(BitReader& r, uint32_t sliceType,
                                            const H265SequenceParameterSet& sps,
                                            const H265PictureParameterSet& pps, H265PictureReferences& out) {
    constexpr uint32_t kSliceB = 0;
    constexpr uint32_t kSliceI = 2;
    out.activeKnown = false;
    // Extensions (screen content coding) may add the current picture to the lists: left unknown.
    if (pps.pps_extension_present_flag != 0) {
        return;
    }
    if (sps.sps_temporal_mvp_enabled_flag == 1) {
        r.skipBits(1); // slice_temporal_mvp_enabled_flag
    }
    if (sps.sample_adaptive_offset_enabled_flag == 1) {
        r.skipBits(1); // slice_sao_luma_flag
        const bool chroma = sps.chroma_format_idc != 0 && sps.separate_colour_plane_flag == 0;
        if (chroma) {
            r.skipBits(1); // slice_sao_chroma_flag
        }
    }
    if (sliceType == kSliceI) {
        out.activeKnown = !r.overrun;
        return;
    }
    const uint32_t lists = sliceType == kSliceB ? 2 : 1;
    uint32_t active[2] = {uint32_t(pps.num_ref_idx_l0_default_active),
                          uint32_t(pps.num_ref_idx_l1_default_active)};
    if (r.readFlag()) { // num_ref_idx_active_override_flag
        for (uint32_t list = 0; list < lists; ++list) {
            active[list] = r.readUE() + 1;
        }
    }
    // The candidates of the lists (8.3.4): StCurrBefore, StCurrAfter and LtCurr, long-term entries after
    // kMaxShortTerm.
    int32_t before[H265PictureReferences::kMaxShortTerm];
    int32_t after[H265PictureReferences::kMaxShortTerm];
    int32_t longTerm[H265PictureReferences::kMaxLongTerm];
    uint32_t beforeCount = 0;
    uint32_t afterCount = 0;
    uint32_t longTermCount = 0;
    for (int32_t j = 0; j < out.shortTermCount; ++j) {
        if (out.shortTermUsed[j] != 0) {
            (out.shortTermDelta[j] < 0 ? before[beforeCount++] : after[afterCount++]) = j;
        }
    }
    for (int32_t j = 0; j < out.longTermCount; ++j) {
        if (out.longTermUsed[j] != 0) {
            longTerm[longTermCount++] = H265PictureReferences::kMaxShortTerm + j;
        }
    }
    const uint32_t total = beforeCount + afterCount + longTermCount;
    if (r.overrun || total == 0 || active[0] > kH265MaxActiveReferences ||
        active[1] > kH265MaxActiveReferences) {
        return;
    }
    uint32_t entries[2][kH265MaxActiveReferences] = {};
    bool modified[2] = {false, false};
    if (pps.lists_modification_present_flag == 1 && total > 1) {
        const uint32_t bits = ceilLog2(total);
        for (uint32_t list = 0; list < lists; ++list) {
            modified[list] = r.readFlag();
            for (uint32_t i = 0; modified[list] && i < active[list]; ++i) {
                entries[list][i] = r.readBits(bits);
                if (entries[list][i] >= total) {
                    return;
                }
            }
        }
    }
    if (r.overrun) {
        return;
    }
    for (uint32_t list = 0; list < lists; ++list) {
        // RefPicListTemp0 runs before, after, long-term; RefPicListTemp1 after, before, long-term; each
        // repeats until it has as many entries as the list.
        int32_t candidates[H265PictureReferences::kMaxShortTerm + H265PictureReferences::kMaxLongTerm];
        uint32_t count = 0;
        const int32_t* first = list == 0 ? before : after;
        const uint32_t firstCount = list == 0 ? beforeCount : afterCount;
        const int32_t* second = list == 0 ? after : before;
        const uint32_t secondCount = list == 0 ? afterCount : beforeCount;
        for (uint32_t i = 0; i < firstCount; ++i) {
            candidates[count++] = first[i];
        }
        for (uint32_t i = 0; i < secondCount; ++i) {
            candidates[count++] = second[i];
        }
        for (uint32_t i = 0; i < longTermCount; ++i) {
            candidates[count++] = longTerm[i];
        }
        for (uint32_t i = 0; i < active[list]; ++i) {
            const int32_t entry = candidates[(modified[list] ? entries[list][i] : i) % total];
            if (entry < H265PictureReferences::kMaxShortTerm) {
                out.shortTermActive[entry] = 1;
            } else {
                out.longTermActive[entry - H265PictureReferences::kMaxShortTerm] = 1;
            }
        }
    }
    out.activeKnown = true;
}

void H265StreamParser::mergeActiveReferences(const H265PictureReferences& slice) {
    const bool sameSet = slice.shortTermCount == references_.shortTermCount &&
                         slice.longTermCount == references_.longTermCount;
    if (!slice.activeKnown || !sameSet) {
        references_.activeKnown = false;
        return;
    }
    for (int32_t j = 0; j < slice.shortTermCount; ++j) {
        references_.shortTermActive[j] |= slice.shortTermActive[j];
    }
    for (int32_t j = 0; j < slice.longTermCount; ++j) {
        references_.longTermActive[j] |= slice.longTermActive[j];
    }
}

void H265StreamParser::parseSei(const uint8_t* rbsp, size_t size) {
    const uint8_t* found = nullptr;
    size_t foundSize = 0;
    if (deencap::findMetadataSei(rbsp, size, found, foundSize) && foundSize <= kMetadataCapacity) {
        std::memcpy(metadata_, found, foundSize);
        metadataSize_ = foundSize;
    }
}

bool H265StreamParser::parseNalUnit(const uint8_t* unit, size_t size) {
    if (size < kNalHeaderSize) {
        return false;
    }
    const uint32_t type = (unit[0] >> 1) & 0x3F;
    uint8_t rbsp[kExamineLimit];
    if (type <= H265NalRaslR || (type >= H265NalBlaWithLeading && type <= H265NalCra)) {
        unitTemporalId_ = (unit[1] & 7u) != 0 ? (unit[1] & 7u) - 1 : 0;
        // A slice segment header is short: most slices are read from a small copy, the rest from the full
        // one.
        constexpr size_t kSliceHeaderCopy = 128;
        const size_t small =
            removeEmulationPrevention(unit + kNalHeaderSize, size - kNalHeaderSize, rbsp, kSliceHeaderCopy);
        const size_t savedCount = sliceCount_;
        if (parseSlice(type, rbsp, small)) {
            return true;
        }
        sliceCount_ = savedCount;
        return small == kSliceHeaderCopy && parseSlice(type, rbsp, copyRbsp(unit, size, rbsp));
    }
    const size_t n = copyRbsp(unit, size, rbsp);
    switch (type) {
    case H265NalVps:
        return parseVps(rbsp, n);
    case H265NalSps:
        return parseSps(rbsp, n);
    case H265NalPps:
        return parsePps(rbsp, n);
    case H265NalPrefixSei:
    case H265NalSuffixSei:
        parseSei(rbsp, n);
        return true;
    default:
        return true;
    }
}

void H265StreamParser::refreshInfo(H265ParameterSetInfo& info, const uint8_t* unit, size_t size,
                                   uint32_t type) const {
    H265ParameterSetInfo::Unit& slot = type == H265NalVps   ? info.vps
                                       : type == H265NalSps ? info.sps
                                                            : info.pps;
    slot.assign(unit, size);
    const H265SequenceParameterSet* sps = sequenceParameterSet(0);
    if (type != H265NalSps || sps == nullptr) {
        return;
    }
    info.profileTierLevel = sps->profileTierLevel;
    if (sps->bitstream_restriction_flag == 1 && sps->min_spatial_segmentation_idc >= 0) {
        info.min_spatial_segmentation_idc = sps->min_spatial_segmentation_idc;
    }
    info.chroma_format_idc = sps->chroma_format_idc;
    info.bit_depth_luma = sps->bit_depth_luma;
    info.bit_depth_chroma = sps->bit_depth_chroma;
    info.sps_max_sub_layers = sps->sps_max_sub_layers;
    info.sps_temporal_id_nesting_flag = sps->sps_temporal_id_nesting_flag;
}

bool H265StreamParser::parseAccessUnit(const uint8_t* bytes, size_t size, H265ParameterSetInfo& info) {
    metadataSize_ = 0;
    sliceCount_ = 0;
    unitCount_ = 0;
    references_ = H265PictureReferences{};
    for (size_t at = 0; at < size;) {
        if (size - at < kLengthPrefixSize) {
            return false;
        }
        const size_t length = utils::loadBe32(bytes + at);
        at += kLengthPrefixSize;
        if (length > size - at || !parseNalUnit(bytes + at, length)) {
            return false;
        }
        if (unitCount_ < kMaxUnits) {
            units_[unitCount_++] = UnitRecord{uint32_t((bytes[at] >> 1) & 0x3F), at, length};
        }
        at += length;
    }
    for (size_t i = 0; i < unitCount_; ++i) {
        const UnitRecord& unit = units_[i];
        if (unit.type == H265NalVps || unit.type == H265NalSps || unit.type == H265NalPps) {
            refreshInfo(info, bytes + unit.offset, unit.length, unit.type);
        }
    }
    return true;
}

uint32_t H265StreamParser::pictureKind() const {
    for (size_t i = 0; i < unitCount_; ++i) {
        if (units_[i].type >= H265NalBlaWithLeading && units_[i].type <= H265NalCra) {
            return 1;
        }
    }
    for (size_t i = 0; i < sliceCount_; ++i) {
        if (slices_[i].slice_type == 0) {
            return 4;
        }
    }
    return 2;
}

bool H265StreamParser::isSkippableLeadingPicture() const {
    constexpr uint32_t kRaslN = 8;
    constexpr uint32_t kRaslR = 9;
    for (size_t i = 0; i < unitCount_; ++i) {
        if (units_[i].type == kRaslN || units_[i].type == kRaslR) {
            return true;
        }
    }
    return false;
}

bool H265StreamParser::pictureGeometry(H265PictureGeometry& geometry) const {
    geometry = H265PictureGeometry{};
    if (sliceCount_ == 0) {
        return false;
    }
    const H265PictureParameterSet* pps =
        pictureParameterSet(uint32_t(slices_[sliceCount_ - 1].slice_pic_parameter_set_id));
    const H265SequenceParameterSet* sps =
        pps != nullptr ? sequenceParameterSet(uint32_t(pps->pps_seq_parameter_set_id)) : nullptr;
    if (sps == nullptr) {
        return false;
    }
    const uint32_t cropWidth =
        uint32_t(sps->SubWidthC) * uint32_t(sps->conf_win_left_offset + sps->conf_win_right_offset);
    const uint32_t cropHeight =
        uint32_t(sps->SubHeightC) * uint32_t(sps->conf_win_top_offset + sps->conf_win_bottom_offset);
    geometry.flags = H265PictureGeometry::Valid;
    geometry.cropX = uint32_t(sps->SubWidthC * sps->conf_win_left_offset);
    geometry.cropY = uint32_t(sps->SubHeightC * sps->conf_win_top_offset);
    geometry.width = uint32_t(sps->pic_width_in_luma_samples) - cropWidth;
    geometry.height = uint32_t(sps->pic_height_in_luma_samples) - cropHeight;
    const H265ProfileTierLevel& ptl = sps->profileTierLevel;
    if (ptl.general_progressive_source_flag == 0 && ptl.general_interlaced_source_flag == 1) {
        geometry.flags |= H265PictureGeometry::Interlaced;
    }
    return true;
}

double H265StreamParser::frameRate(uint32_t spsId) const {
    const H265SequenceParameterSet* sps = sequenceParameterSet(spsId);
    if (sps == nullptr) {
        return 0;
    }
    if (sps->vui_timing_info_present_flag == 1 && sps->vui_num_units_in_tick != 0) {
        return double(sps->vui_time_scale) / sps->vui_num_units_in_tick;
    }
    const H265VideoParameterSet* vps = videoParameterSet(uint32_t(sps->sps_video_parameter_set_id));
    if (vps != nullptr && vps->vps_timing_info_present_flag == 1 && vps->vps_num_units_in_tick != 0) {
        return double(vps->vps_time_scale) / vps->vps_num_units_in_tick;
    }
    return 0;
}

size_t hvccExtraDataSize(const H265ParameterSetInfo& info) {
    constexpr size_t kFixedSize = 23;
    constexpr size_t kArrayHeaderSize = 5;
    size_t required = kFixedSize;
    for (const H265ParameterSetInfo::Unit* unit : {&info.vps, &info.sps, &info.pps}) {
        if (unit->empty()) {
            return 0;
        }
        required += kArrayHeaderSize + unit->size();
    }
    return required;
}

size_t writeHvccExtraData(const H265ParameterSetInfo& info, uint8_t* out, size_t capacity) {
    const H265ParameterSetInfo::Unit* units[] = {&info.vps, &info.sps, &info.pps};
    const uint32_t types[] = {H265NalVps, H265NalSps, H265NalPps};
    const size_t required = hvccExtraDataSize(info);
    if (required == 0 || required > capacity) {
        return 0;
    }
    auto flag = [](uint8_t value) { return value == 1 ? 1u : 0u; };
    const H265ProfileTierLevel& ptl = info.profileTierLevel;
    uint8_t* p = out;
    *p++ = 1;
    *p++ = static_cast<uint8_t>((ptl.general_profile_space << 6) | (flag(ptl.general_tier_flag) << 5) |
                                (ptl.general_profile_idc & 0x1F));
    for (int byte = 0; byte < 4; ++byte) {
        uint8_t value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            value = static_cast<uint8_t>((value << 1) |
                                         (ptl.general_profile_compatibility_flag[byte * 8 + bit] & 1));
        }
        *p++ = value;
    }
    // 48 bits: four source flags, nine constraint flags, 34 zero bits, general_inbld_flag.
    uint64_t constraints = 0;
    const uint8_t source[] = {ptl.general_progressive_source_flag, ptl.general_interlaced_source_flag,
                              ptl.general_non_packed_constraint_flag, ptl.general_frame_only_constraint_flag};
    for (uint8_t value : source) {
        constraints = (constraints << 1) | flag(value);
    }
    for (uint8_t value : ptl.general_constraint_flags) {
        constraints = (constraints << 1) | flag(value);
    }
    constraints = (constraints << 35) | flag(ptl.general_inbld_flag);
    for (int shift = 40; shift >= 0; shift -= 8) {
        *p++ = static_cast<uint8_t>(constraints >> shift);
    }
    *p++ = ptl.general_level_idc;
    const uint32_t segmentation = uint32_t(info.min_spatial_segmentation_idc) & 0xFFF;
    *p++ = static_cast<uint8_t>(0xF0 | (segmentation >> 8));
    *p++ = static_cast<uint8_t>(segmentation);
    *p++ = 0xFC; // parallelismType 0
    *p++ = static_cast<uint8_t>(0xFC | (info.chroma_format_idc & 3));
    *p++ = static_cast<uint8_t>(0xF8 | ((info.bit_depth_luma - 8) & 7));
    *p++ = static_cast<uint8_t>(0xF8 | ((info.bit_depth_chroma - 8) & 7));
    *p++ = 0; // avgFrameRate
    *p++ = 0;
    *p++ = static_cast<uint8_t>(((info.sps_max_sub_layers & 7) << 3) |
                                ((info.sps_temporal_id_nesting_flag & 1) << 2) | 3);
    *p++ = 3; // numOfArrays
    for (int i = 0; i < 3; ++i) {
        *p++ = static_cast<uint8_t>(types[i] & 0x3F);
        *p++ = 0;
        *p++ = 1; // numNalus
        *p++ = static_cast<uint8_t>(units[i]->size() >> 8);
        *p++ = static_cast<uint8_t>(units[i]->size());
        std::memcpy(p, units[i]->data(), units[i]->size());
        p += units[i]->size();
    }
    return required;
}

} // namespace video
