#pragma once
// The saved document of a calibration project: its name, identity, where its pictures come from, and one
// view per calibrated camera position with everything the installer drew or entered in the calibration
// stages. The ".calproj" codec (project/ca_project_file.h) reads and writes it. Plain values that copy
// deeply; main thread only.

#include "data/ca_frame.h"
#include "data/ca_kernel_input.h"
#include "sys/uuid.h"

#include <cstdint>
#include <string>
#include <vector>

// The nine calibration parameters in the order of the kernel result.
struct CaCalibrationParams {
    float ppx = 0.5f;
    float ppy = 0.5f;
    float fov_x = 0;
    float aspect = 1.0f;
    float k1 = 0;
    float k2 = 0;
    float height = 0;
    float tilt = 0;
    float roll = 0;

    bool operator==(const CaCalibrationParams&) const = default;
};

// mode: CaParameterMode (0 unknown, 1 from the camera, 2 entered with `value`).
struct CaKnownParam {
    uint32_t mode = 0;
    float value = 0;

    bool operator==(const CaKnownParam&) const = default;
};

struct CaProjectViewInfo {
    uint64_t uploaded_hash = 0;
    uint64_t result_hash = 0;
    uint32_t complete = 0;
    CaCalibrationParams result_params;
    CaCalibrationParams finish_params;

    bool operator==(const CaProjectViewInfo&) const = default;
};

struct CaProjectDataInfo {
    std::u16string name;
    std::vector<CaProjectViewInfo> views;

    bool operator==(const CaProjectDataInfo&) const = default;
};

struct CaProjectViewPose {
    static constexpr uint32_t KindNone = 0;
    static constexpr uint32_t KindReference = 1;

    uint32_t kind = KindNone;
    float orientation[3] = {}; // head angles 1 and 2, focal length in millimetres
    int32_t preset = -1;
    uint32_t position[3] = {}; // ptzRaw second, third, first

    bool operator==(const CaProjectViewPose&) const = default;
};

struct CaProjectSnapshot {
    std::string image_path;
    std::string thumbnail_path;
    CaFrameSensorData sensor;
};

// The drawn lines and angles reuse the kernel input's element records; their element ids are not saved.
struct CaProjectView {
    static constexpr uint32_t ScenarioNotChosen = 255;

    CaProjectViewPose pose;
    std::vector<CaProjectSnapshot> snapshots;
    uint32_t scenario = ScenarioNotChosen;
    uint32_t scenario_range = 0;
    uint32_t scenario_option = 0;
    std::vector<CaPolyline> distortion_lines;
    CaKnownParam distortion_mode;
    std::vector<CaLineElement> ground_lines;
    std::vector<CaLineElement> vertical_lines;
    std::vector<CaAngleElement> angles;
    std::vector<CaLineElement> vertical_lines_b;
    CaKnownParam height;
    CaKnownParam tilt;
    CaKnownParam roll;
    CaKnownParam focal_length;
    CaKernelParameterSnapshot verification;
    // Names this view's snapshot files while the project is open; given anew each time the view is read.
    sys::uuid_t view_uuid{};
};

struct CaProjectData {
    static constexpr uint32_t SourceNone = 0;
    static constexpr uint32_t SourceCamera = 1;
    static constexpr uint32_t SourceStillImage = 2;

    CaProjectDataInfo info;
    sys::uuid_t uuid{};
    uint32_t source_type = SourceNone;
    std::string source_location;
    uint16_t source_input = 0;
    uint8_t source_mac[6] = {};
    uint8_t portal_device_id[6] = {};
    std::vector<CaProjectView> views;
    int32_t view_active_idx = 0;
};

// What readCalProjectInfo reports of a stored project besides its descriptors.
struct CaProjectInfo {
    sys::uuid_t uuid{};
    uint32_t source_type = 0;
    char address[128] = {};
    uint16_t video_input = 0;
    uint8_t mac[6] = {};
};

void initProjectView(CaProjectView* view);
void initProjectSnapshot(CaProjectSnapshot* snapshot);
// Empty name, no descriptors, zero identity and source, then one new view (the global view) with its
// descriptor, active.
void resetProjectData(CaProjectData* data);
// Appends a new view and its descriptor; returns the new view's index.
int32_t addProjectView(CaProjectData* data);
// Refuses the global view 0 and indexes out of range. The same view stays active when one before it goes;
// removing the active view activates view 0.
bool removeProjectView(CaProjectData* data, int32_t index);
