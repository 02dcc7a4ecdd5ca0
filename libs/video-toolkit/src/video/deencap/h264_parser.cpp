#include "video/deencap/h264_parser.h"

#include "video/deencap/bit_reader.h"

#include <algorithm>
#include <cstring>

namespace video {
namespace {

constexpr size_t kSpsCopyLimit = 512;
constexpr size_t kSliceCopyLimit = 64;
constexpr size_t kPpsCopyLimit = 64;
// A slice header with full reference lists, their weights and marking commands fits.
constexpr size_t kSliceHeaderCopyLimit = 1024;
constexpr size_t kAvccFixedSize = 11; // 6 header bytes, 2 SPS length, 1 PPS count, 2 PPS length
constexpr uint8_t kAvccSpsHeader = 0x67;
constexpr uint8_t kAvccPpsHeader = 0x68;

// profile_idc values (ITU-T H.264 Annex A, G and H) whose sequence parameter sets carry the chroma format,
// bit depths and scaling matrices.
constexpr int32_t kH264ProfileCavlc444 = 44;
constexpr int32_t kH264ProfileScalableBaseline = 83;
constexpr int32_t kH264ProfileScalableHigh = 86;
constexpr int32_t kH264ProfileHigh = 100;
constexpr int32_t kH264ProfileHigh10 = 110;
constexpr int32_t kH264ProfileMultiviewHigh = 118;
constexpr int32_t kH264ProfileHigh422 = 122;
constexpr int32_t kH264ProfileStereoHigh = 128;
constexpr int32_t kH264ProfileMfcHigh = 134;
constexpr int32_t kH264ProfileMfcDepthHigh = 135;
constexpr int32_t kH264ProfileMultiviewDepthHigh = 138;
constexpr int32_t kH264ProfileEnhancedMultiviewDepthHigh = 139;
constexpr int32_t kH264ProfileHigh444 = 244;

// An ue(v) value that must not exceed `max`; a larger one marks the structure as unreadable. The checks run
// on the unsigned value, before any conversion or offset, so that no value can wrap into range.
int32_t readBoundedUE(BitReader& r, uint32_t max) {
    const uint32_t value = r.readUE();
    if (value > max) {
        r.overrun = true;
        return 0;
    }
    return static_cast<int32_t>(value);
}

bool hasChromaFields(int32_t profile) {
    switch (profile) {
    case kH264ProfileHigh:
    case kH264ProfileHigh10:
    case kH264ProfileHigh422:
    case kH264ProfileHigh444:
    case kH264ProfileCavlc444:
    case kH264ProfileScalableBaseline:
    case kH264ProfileScalableHigh:
    case kH264ProfileMultiviewHigh:
    case kH264ProfileStereoHigh:
    case kH264ProfileMultiviewDepthHigh:
    case kH264ProfileEnhancedMultiviewDepthHigh:
    case kH264ProfileMfcHigh:
    case kH264ProfileMfcDepthHigh:
        return true;
    default:
        return false;
    }
}

void readScalingList(BitReader& r, uint8_t* list, int count, uint8_t& useDefault) {
    int lastScale = 8;
    int nextScale = 8;
    for (int j = 0; j < count; ++j) {
        if (nextScale != 0) {
            const int32_t delta = r.readSE();
            if (delta < -128 || delta > 127) {
                r.overrun = true;
                return;
            }
            nextScale = (lastScale + delta + 256) % 256;
            useDefault = (j == 0 && nextScale == 0) ? 1 : 0;
        }
        list[j] = static_cast<uint8_t>(nextScale == 0 ? lastScale : nextScale);
        lastScale = list[j];
    }
}

void readChromaFields(BitReader& r, H264SequenceParameterSet& sps) {
    constexpr uint32_t kMaxChromaFormat = 3;
    constexpr uint32_t kMaxBitDepthMinus8 = 6; // 14 bits
    sps.chroma_format_idc = readBoundedUE(r, kMaxChromaFormat);
    if (r.overrun) {
        return;
    }
    if (sps.chroma_format_idc == 3) {
        sps.separate_colour_plane_flag = r.readFlag();
    }
    sps.bit_depth_luma = readBoundedUE(r, kMaxBitDepthMinus8) + 8;
    sps.bit_depth_chroma = readBoundedUE(r, kMaxBitDepthMinus8) + 8;
    if (r.overrun) {
        return;
    }
    sps.qpprime_y_zero_transform_bypass_flag = r.readFlag();
    sps.seq_scaling_matrix_present_flag = r.readFlag();
    if (!sps.seq_scaling_matrix_present_flag) {
        return;
    }
    const int lists = sps.chroma_format_idc != 3 ? 8 : 12;
    uint8_t spare8x8[64];
    for (int i = 0; i < lists && !r.overrun; ++i) {
        sps.seq_scaling_list_present_flag[i] = r.readFlag();
        if (!sps.seq_scaling_list_present_flag[i]) {
            continue;
        }
        if (i < 6) {
            readScalingList(r, sps.scalingList4x4[i], 16, sps.useDefaultScalingMatrix4x4[i]);
        } else {
            // Only two 8x8 lists are kept; the others are read to reach the later fields.
            uint8_t* list = i < 8 ? sps.scalingList8x8[i - 6] : spare8x8;
            readScalingList(r, list, 64, sps.useDefaultScalingMatrix8x8[i - 6]);
        }
    }
}

void readPictureOrder(BitReader& r, H264SequenceParameterSet& sps) {
    constexpr uint32_t kMaxPocType = 2;
    constexpr uint32_t kMaxLog2PocLsbMinus4 = 12; // 16 bits
    sps.pic_order_cnt_type = readBoundedUE(r, kMaxPocType);
    if (r.overrun) {
        return;
    }
    if (sps.pic_order_cnt_type == 0) {
        sps.log2_max_pic_order_cnt_lsb = readBoundedUE(r, kMaxLog2PocLsbMinus4) + 4;
    } else if (sps.pic_order_cnt_type == 1) {
        sps.delta_pic_order_always_zero_flag = r.readFlag();
        sps.offset_for_non_ref_pic = r.readSE();
        sps.offset_for_top_to_bottom_field = r.readSE();
        const uint32_t cycle = r.readUE();
        if (cycle > H264SequenceParameterSet::kMaxRefFramesInPocCycle) {
            r.overrun = true;
            return;
        }
        sps.num_ref_frames_in_pic_order_cnt_cycle = static_cast<int32_t>(cycle);
        for (uint32_t i = 0; i < cycle; ++i) {
            sps.offset_for_ref_frame[i] = r.readSE();
        }
    }
}

void readVuiTiming(BitReader& r, H264SequenceParameterSet& sps) {
    constexpr uint32_t kExtendedSar = 255;
    if (r.readFlag()) { // aspect_ratio_info_present_flag
        if (r.readBits(8) == kExtendedSar) {
            r.skipBits(32); // sar_width, sar_height
        }
    }
    if (r.readFlag()) { // overscan_info_present_flag
        r.skipBits(1);
    }
    if (r.readFlag()) { // video_signal_type_present_flag
        r.skipBits(4);  // video_format, video_full_range_flag
        if (r.readFlag()) {
            r.skipBits(24); // colour description
        }
    }
    if (r.readFlag()) { // chroma_loc_info_present_flag
        r.readUE();
        r.readUE();
    }
    sps.timing_info_present_flag = r.readFlag();
    if (sps.timing_info_present_flag) {
        sps.num_units_in_tick = r.readBits(32);
        sps.time_scale = r.readBits(32);
    }
}

void h264SkipHrdParameters(BitReader& r) {
    constexpr uint32_t kMaxCpbCount = 32;
    const uint32_t count = r.readUE() + 1; // cpb_cnt_minus1
    if (count > kMaxCpbCount) {
        r.overrun = true;
        return;
    }
    r.skipBits(8); // bit_rate_scale, cpb_size_scale
    for (uint32_t i = 0; i < count && !r.overrun; ++i) {
        r.readUE();    // bit_rate_value_minus1
        r.readUE();    // cpb_size_value_minus1
        r.skipBits(1); // cbr_flag
    }
    r.skipBits(20); // the four delay and offset lengths
}

// The VUI after its timing information, up to max_num_reorder_frames.
void h264ReadVuiRestriction(BitReader& r, H264SequenceParameterSet& sps) {
    constexpr uint32_t kMaxReorderFrames = 16;
    if (sps.timing_info_present_flag) {
        r.skipBits(1); // fixed_frame_rate_flag
    }
    const bool nalHrd = r.readFlag();
    if (nalHrd) {
        h264SkipHrdParameters(r);
    }
    const bool vclHrd = r.readFlag();
    if (vclHrd) {
        h264SkipHrdParameters(r);
    }
    if (nalHrd || vclHrd) {
        r.skipBits(1); // low_delay_hrd_flag
    }
    r.skipBits(1); // pic_struct_present_flag
    sps.bitstream_restriction_flag = r.readFlag();
    if (!sps.bitstream_restriction_flag) {
        return;
    }
    r.skipBits(1); // motion_vectors_over_pic_boundaries_flag
    for (int i = 0; i < 4; ++i) {
        r.readUE(); // max_bytes_per_pic_denom, max_bits_per_mb_denom, the two log2_max_mv_length
    }
    const uint32_t reorder = r.readUE();
    if (reorder > kMaxReorderFrames || r.overrun) {
        sps.bitstream_restriction_flag = 0;
        return;
    }
    sps.max_num_reorder_frames = int32_t(reorder);
}

// MaxDpbMbs of H.264 Table A-1 by level_idc (level 1b, written as 11 with constraint_set3_flag or as 9,
// takes level 1.1's larger value); 0 for a level the table does not hold.
uint32_t h264MaxDpbMacroblocks(int32_t level) {
    switch (level) {
    case 9:
    case 10:
        return 396;
    case 11:
        return 900;
    case 12:
    case 13:
    case 20:
        return 2376;
    case 21:
        return 4752;
    case 22:
    case 30:
        return 8100;
    case 31:
        return 18000;
    case 32:
        return 20480;
    case 40:
    case 41:
        return 32768;
    case 42:
        return 34816;
    case 50:
        return 110400;
    case 51:
    case 52:
        return 184320;
    case 60:
    case 61:
    case 62:
        return 696320;
    default:
        return 0;
    }
}

bool h264IsIntraProfile(int32_t profile, int32_t constraintFlags) {
    constexpr int32_t kConstraintSet3 = 0x10;
    const bool intraCapable = profile == kH264ProfileCavlc444 || profile == kH264ProfileScalableHigh ||
                              profile == kH264ProfileHigh || profile == kH264ProfileHigh10 ||
                              profile == kH264ProfileHigh422 || profile == kH264ProfileHigh444;
    return intraCapable && (constraintFlags & kConstraintSet3) != 0;
}

} // namespace

uint32_t H264SequenceParameterSet::cropUnitX() const {
    const int32_t chromaArrayType = separate_colour_plane_flag ? 0 : chroma_format_idc;
    if (chromaArrayType == 0) {
        return 1;
    }
    return chromaArrayType == 3 ? 1 : 2;
}

uint32_t H264SequenceParameterSet::cropUnitY() const {
    const uint32_t fieldFactor = 2 - (frame_mbs_only_flag == 1 ? 1 : 0);
    const int32_t chromaArrayType = separate_colour_plane_flag ? 0 : chroma_format_idc;
    if (chromaArrayType == 0) {
        return fieldFactor;
    }
    return (chromaArrayType == 1 ? 2 : 1) * fieldFactor;
}

void H264SequenceParameterSet::pictureSize(uint32_t& displayWidth, uint32_t& displayHeight,
                                           uint32_t& codedWidth, uint32_t& codedHeight) const {
    codedWidth = pic_width_in_mbs > 0 ? uint32_t(pic_width_in_mbs) * 16 : 0;
    codedHeight = pic_height_in_map_units > 0
                      ? (2 - (frame_mbs_only_flag == 1 ? 1u : 0u)) * uint32_t(pic_height_in_map_units) * 16
                      : 0;
    const uint64_t cropX = uint64_t(cropUnitX()) * uint32_t(frame_crop_left_offset + frame_crop_right_offset);
    const uint64_t cropY = uint64_t(cropUnitY()) * uint32_t(frame_crop_top_offset + frame_crop_bottom_offset);
    displayWidth = cropX < codedWidth ? codedWidth - uint32_t(cropX) : codedWidth;
    displayHeight = cropY < codedHeight ? codedHeight - uint32_t(cropY) : codedHeight;
}

double H264SequenceParameterSet::frameRate() const {
    if (!timing_info_present_flag || num_units_in_tick == 0) {
        return 0;
    }
    return double(time_scale) / (2.0 * num_units_in_tick);
}

uint32_t H264SequenceParameterSet::reorderDepth() const {
    constexpr uint32_t kMaxDpbFrames = 16;
    if (bitstream_restriction_flag && max_num_reorder_frames >= 0) {
        return uint32_t(max_num_reorder_frames);
    }
    if (pic_order_cnt_type == 2 || h264IsIntraProfile(profile_idc, constraint_flags)) {
        return 0;
    }
    const uint32_t dpbMbs = h264MaxDpbMacroblocks(level_idc);
    const uint64_t frameMbs = uint64_t(pic_width_in_mbs > 0 ? pic_width_in_mbs : 0) *
                              uint64_t(pic_height_in_map_units > 0 ? pic_height_in_map_units : 0) *
                              (frame_mbs_only_flag == 1 ? 1u : 2u);
    // A level the table does not hold, or one too small for the picture, says nothing: the most there is.
    const uint64_t frames = frameMbs != 0 ? dpbMbs / frameMbs : 0;
    return frames == 0 ? kMaxDpbFrames : uint32_t(std::min<uint64_t>(frames, kMaxDpbFrames));
}

bool parseH264SequenceParameterSet(const uint8_t* bytes, size_t size, H264SequenceParameterSet& sps) {
    uint8_t rbsp[kSpsCopyLimit];
    const size_t n = removeEmulationPrevention(bytes, size, rbsp, sizeof(rbsp));
    sps.reset();
    BitReader r(rbsp, n);
    sps.profile_idc = static_cast<int32_t>(r.readBits(8));
    sps.constraint_flags = static_cast<int32_t>(r.readBits(8));
    sps.level_idc = static_cast<int32_t>(r.readBits(8));
    const uint32_t id = r.readUE();
    if (id > H264SequenceParameterSet::kMaxSpsId) {
        return false;
    }
    sps.seq_parameter_set_id = static_cast<int32_t>(id);
    if (hasChromaFields(sps.profile_idc)) {
        readChromaFields(r, sps);
    }
    constexpr uint32_t kMaxLog2FrameNumMinus4 = 12; // 16 bits
    constexpr uint32_t kMaxRefFrames = 16;          // MaxDpbFrames
    constexpr uint32_t kMaxSideMinus1 = H264SequenceParameterSet::kMaxMacroblocksPerSide - 1;
    sps.log2_max_frame_num = readBoundedUE(r, kMaxLog2FrameNumMinus4) + 4;
    if (r.overrun) {
        return false;
    }
    readPictureOrder(r, sps);
    sps.max_num_ref_frames = readBoundedUE(r, kMaxRefFrames);
    sps.gaps_in_frame_num_value_allowed_flag = r.readFlag();
    const uint32_t width = uint32_t(readBoundedUE(r, kMaxSideMinus1)) + 1;
    const uint32_t height = uint32_t(readBoundedUE(r, kMaxSideMinus1)) + 1;
    if (r.overrun) {
        return false;
    }
    sps.pic_width_in_mbs = static_cast<int32_t>(width);
    sps.pic_height_in_map_units = static_cast<int32_t>(height);
    sps.frame_mbs_only_flag = r.readFlag();
    if (!sps.frame_mbs_only_flag) {
        sps.mb_adaptive_frame_field_flag = r.readFlag();
    }
    sps.direct_8x8_inference_flag = r.readFlag();
    sps.frame_cropping_flag = r.readFlag();
    if (sps.frame_cropping_flag) {
        const uint32_t left = r.readUE();
        const uint32_t right = r.readUE();
        const uint32_t top = r.readUE();
        const uint32_t bottom = r.readUE();
        // A crop window must leave a picture.
        if (uint64_t(left) + right >= uint64_t(width) * 16 ||
            uint64_t(top) + bottom >= uint64_t(height) * 32) {
            return false;
        }
        sps.frame_crop_left_offset = static_cast<int32_t>(left);
        sps.frame_crop_right_offset = static_cast<int32_t>(right);
        sps.frame_crop_top_offset = static_cast<int32_t>(top);
        sps.frame_crop_bottom_offset = static_cast<int32_t>(bottom);
    }
    if (r.overrun) {
        return false;
    }
    sps.vui_parameters_present_flag = r.readFlag();
    if (sps.vui_parameters_present_flag) {
        // The frame rate only; a VUI cut short does not spoil the fields before it.
        BitReader vui = r;
        readVuiTiming(vui, sps);
        if (vui.overrun) {
            sps.timing_info_present_flag = 0;
        } else {
            h264ReadVuiRestriction(vui, sps);
            if (vui.overrun) {
                sps.bitstream_restriction_flag = 0;
                sps.max_num_reorder_frames = H264SequenceParameterSet::kNotRead;
            }
        }
    }
    return true;
}

bool isH264FieldSlice(const uint8_t* bytes, size_t size, const H264SequenceParameterSet& sps) {
    if (sps.frame_mbs_only_flag != 0 || sps.log2_max_frame_num < 4) {
        return false;
    }
    uint8_t rbsp[kSliceCopyLimit];
    const size_t n = removeEmulationPrevention(bytes, size, rbsp, sizeof(rbsp));
    BitReader r(rbsp, n);
    r.readUE(); // first_mb_in_slice
    r.readUE(); // slice_type
    r.readUE(); // pic_parameter_set_id
    if (sps.separate_colour_plane_flag == 1) {
        r.skipBits(2);
    }
    r.skipBits(static_cast<uint32_t>(sps.log2_max_frame_num));
    const bool fieldPic = r.readFlag();
    if (r.overrun) {
        return false;
    }
    return fieldPic || sps.mb_adaptive_frame_field_flag == 1;
}

bool parseH264PictureParameterSet(const uint8_t* bytes, size_t size, H264PictureParameterSet& pps) {
    uint8_t rbsp[kPpsCopyLimit];
    const size_t n = removeEmulationPrevention(bytes, size, rbsp, sizeof(rbsp));
    pps = H264PictureParameterSet{};
    BitReader r(rbsp, n);
    pps.pic_parameter_set_id = readBoundedUE(r, H264PictureParameterSet::kMaxPpsId);
    pps.seq_parameter_set_id = readBoundedUE(r, H264SequenceParameterSet::kMaxSpsId);
    r.skipBits(1); // entropy_coding_mode_flag
    pps.bottom_field_pic_order_in_frame_present_flag = r.readFlag();
    // Slice groups (the Baseline profile's FMO) are not followed: the fields after them go unread.
    if (r.readUE() != 0 || r.overrun) {
        return false;
    }
    pps.num_ref_idx_l0_default_active = readBoundedUE(r, H264SliceLists::kMaxActive - 1) + 1;
    pps.num_ref_idx_l1_default_active = readBoundedUE(r, H264SliceLists::kMaxActive - 1) + 1;
    pps.weighted_pred_flag = r.readFlag();
    pps.weighted_bipred_idc = int32_t(r.readBits(2));
    r.readSE();    // pic_init_qp_minus26
    r.readSE();    // pic_init_qs_minus26
    r.readSE();    // chroma_qp_index_offset
    r.skipBits(2); // deblocking_filter_control_present_flag, constrained_intra_pred_flag
    pps.redundant_pic_cnt_present_flag = r.readFlag();
    return !r.overrun;
}

bool readH264SlicePpsId(const uint8_t* bytes, size_t size, uint32_t& ppsId) {
    uint8_t rbsp[kSliceCopyLimit];
    BitReader r(rbsp, removeEmulationPrevention(bytes, size, rbsp, sizeof(rbsp)));
    r.readUE(); // first_mb_in_slice
    r.readUE(); // slice_type
    ppsId = r.readUE();
    return !r.overrun && ppsId <= H264PictureParameterSet::kMaxPpsId;
}

namespace {

bool h264IsPredictive(uint32_t kind) {
    return kind == 0 || kind == 1 || kind == 3; // P, B, SP
}

void h264ReadListModification(BitReader& r, H264SliceLists& lists, uint32_t list) {
    if (!r.readFlag()) { // ref_pic_list_modification_flag_lX
        return;
    }
    constexpr uint32_t kEnd = 3;
    for (uint32_t count = 0;; ++count) {
        const uint32_t idc = r.readUE();
        if (idc == kEnd || r.overrun) {
            return;
        }
        if (idc > 2 || count >= lists.numActive[list]) {
            r.overrun = true;
            return;
        }
        lists.modifications[list][count].idc = uint8_t(idc);
        lists.modifications[list][count].value = r.readUE() + (idc < 2 ? 1u : 0u);
        lists.modificationCount[list] = uint8_t(count + 1);
    }
}

void h264SkipPredWeightTable(BitReader& r, const H264SliceLists& lists, bool chroma) {
    r.readUE(); // luma_log2_weight_denom
    if (chroma) {
        r.readUE();
    }
    const uint32_t listCount = lists.sliceKind == 1 ? 2 : 1;
    for (uint32_t list = 0; list < listCount; ++list) {
        for (uint32_t i = 0; i < lists.numActive[list] && !r.overrun; ++i) {
            if (r.readFlag()) { // luma_weight_lX_flag
                r.readSE();
                r.readSE();
            }
            if (chroma && r.readFlag()) { // chroma_weight_lX_flag
                for (int j = 0; j < 4; ++j) {
                    r.readSE();
                }
            }
        }
    }
}

void h264ReadRefPicMarking(BitReader& r, bool idr, H264RefPicMarking& marking) {
    if (idr) {
        r.skipBits(1); // no_output_of_prior_pics_flag
        marking.longTermReference = r.readFlag();
        return;
    }
    marking.adaptive = r.readFlag();
    if (!marking.adaptive) {
        return;
    }
    constexpr uint32_t kLastOperation = 6;
    for (;;) {
        const uint32_t operation = r.readUE();
        if (operation == 0 || r.overrun) {
            return;
        }
        if (operation > kLastOperation || marking.count >= H264RefPicMarking::kMaxOperations) {
            r.overrun = true;
            return;
        }
        H264RefPicMarking::Operation& op = marking.operations[marking.count++];
        op.operation = uint8_t(operation);
        if (operation == 1 || operation == 3) {
            op.differenceOfPicNums = r.readUE() + 1;
        }
        if (operation == 2) {
            op.longTermPicNum = r.readUE();
        }
        if (operation == 3 || operation == 6) {
            op.longTermFrameIdx = r.readUE();
        }
        if (operation == 4) {
            op.maxLongTermFrameIdxPlus1 = r.readUE();
        }
    }
}

} // namespace

void parseH264SliceHeader(const uint8_t* bytes, size_t size, uint32_t nalType, uint32_t nalRefIdc,
                          const H264SequenceParameterSet& sps, const H264PictureParameterSet& pps,
                          H264SliceHeader& header) {
    constexpr uint32_t kIdrType = 5;
    constexpr uint32_t kSliceKinds = 5;
    header = H264SliceHeader{};
    if (sps.log2_max_frame_num < 4 || pps.seq_parameter_set_id != sps.seq_parameter_set_id) {
        return;
    }
    uint8_t rbsp[kSliceHeaderCopyLimit];
    BitReader r(rbsp, removeEmulationPrevention(bytes, size, rbsp, sizeof(rbsp)));
    header.idr = nalType == kIdrType;
    header.reference = nalRefIdc != 0;
    H264SliceLists& lists = header.lists;
    r.readUE(); // first_mb_in_slice
    const uint32_t sliceType = r.readUE();
    lists.sliceKind = uint8_t(sliceType % kSliceKinds);
    r.readUE(); // pic_parameter_set_id
    if (sps.separate_colour_plane_flag == 1) {
        r.skipBits(2);
    }
    header.frameNum = r.readBits(uint32_t(sps.log2_max_frame_num));
    if (sps.frame_mbs_only_flag == 0) {
        header.field = r.readFlag();
        if (header.field) {
            r.skipBits(1); // bottom_field_flag
        }
    }
    if (header.idr) {
        r.readUE(); // idr_pic_id
    }
    if (sps.pic_order_cnt_type == 0) {
        header.pocLsb = r.readBits(uint32_t(sps.log2_max_pic_order_cnt_lsb));
        if (pps.bottom_field_pic_order_in_frame_present_flag && !header.field) {
            r.readSE();
        }
    } else if (sps.pic_order_cnt_type == 1 && sps.delta_pic_order_always_zero_flag == 0) {
        header.deltaPicOrderCnt[0] = r.readSE();
        if (pps.bottom_field_pic_order_in_frame_present_flag && !header.field) {
            header.deltaPicOrderCnt[1] = r.readSE();
        }
    }
    if (pps.redundant_pic_cnt_present_flag) {
        lists.redundant = r.readUE() != 0;
    }
    const bool b = lists.sliceKind == 1;
    if (b) {
        r.skipBits(1); // direct_spatial_mv_pred_flag
    }
    if (h264IsPredictive(lists.sliceKind)) {
        lists.numActive[0] = uint8_t(pps.num_ref_idx_l0_default_active);
        lists.numActive[1] = b ? uint8_t(pps.num_ref_idx_l1_default_active) : 0;
        if (r.readFlag()) { // num_ref_idx_active_override_flag
            lists.numActive[0] = uint8_t(readBoundedUE(r, H264SliceLists::kMaxActive - 1) + 1);
            if (b) {
                lists.numActive[1] = uint8_t(readBoundedUE(r, H264SliceLists::kMaxActive - 1) + 1);
            }
        }
        h264ReadListModification(r, lists, 0);
        if (b) {
            h264ReadListModification(r, lists, 1);
        }
        const bool weighted = (pps.weighted_pred_flag == 1 && !b) || (pps.weighted_bipred_idc == 1 && b);
        if (weighted) {
            const int32_t chromaArrayType = sps.separate_colour_plane_flag ? 0 : sps.chroma_format_idc;
            h264SkipPredWeightTable(r, lists, chromaArrayType != 0);
        }
    }
    if (header.reference) {
        h264ReadRefPicMarking(r, header.idr, header.marking);
    }
    header.valid = !r.overrun && !header.field;
}

size_t avccExtraDataSize(size_t spsSize, size_t ppsSize) {
    constexpr size_t kMinSpsUnit = 4;   // header, profile, constraints, level
    constexpr size_t kMaxUnit = 0xFFFF; // a 16-bit length each
    if (spsSize < kMinSpsUnit || ppsSize == 0 || spsSize > kMaxUnit || ppsSize > kMaxUnit) {
        return 0;
    }
    return spsSize + ppsSize + kAvccFixedSize;
}

size_t writeAvccExtraData(const uint8_t* spsUnit, size_t spsSize, const uint8_t* ppsUnit, size_t ppsSize,
                          uint8_t* out, size_t maxAvccExtraDataSize) {
    const size_t required = avccExtraDataSize(spsSize, ppsSize);
    if (required == 0 || required > maxAvccExtraDataSize) {
        return 0;
    }
    uint8_t* p = out;
    *p++ = 1; // configurationVersion
    *p++ = spsUnit[1];
    *p++ = spsUnit[2];
    *p++ = spsUnit[3];
    *p++ = 0xFF; // lengthSizeMinusOne = 3
    *p++ = 0xE1; // one SPS
    *p++ = static_cast<uint8_t>(spsSize >> 8);
    *p++ = static_cast<uint8_t>(spsSize);
    *p++ = kAvccSpsHeader;
    std::memcpy(p, spsUnit + 1, spsSize - 1);
    p += spsSize - 1;
    *p++ = 1; // one PPS
    *p++ = static_cast<uint8_t>(ppsSize >> 8);
    *p++ = static_cast<uint8_t>(ppsSize);
    *p++ = kAvccPpsHeader;
    std::memcpy(p, ppsUnit + 1, ppsSize - 1);
    return required;
}

} // namespace video
