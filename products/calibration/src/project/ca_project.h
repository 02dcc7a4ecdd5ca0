#pragma once
// The open calibration project at run time: the image source its pictures come from (a camera or a still
// image), the frames the calibration works on, whether there are unsaved changes, whether the user works
// online, and the project's name, identity and folder. The root controller creates one per opened project
// and feeds it on every update; the stages, pages and source controls read it through the functions below,
// which answer a neutral value for a null project. Main thread only.

#include "data/ca_frame.h"
#include "data/ca_image_source.h"
#include "data/ca_image_source_bitmap.h"
#include "data/ca_image_source_camera.h"
#include "io/io_fwd.h"
#include "sys/sys_fwd.h"
#include "sys/uuid.h"
#include "utils/memory.h"

#include <cstdint>
#include <string>

struct CaProjectDesc {
    CaCameraServices camera;   // device manager and video manager
    CaTextureService textures; // pictures of still images into render-system images
    sys::TaskQueueManaged* task_queue = nullptr;
    io::IOManager* io_manager = nullptr;
    const char* directory = nullptr; // the project's folder
};

struct CaProject {
    utils::IHeap* allocator = nullptr;
    CaProjectDesc services;
    sys::uuid_t project_uuid{};
    CaImageSource* image_source = nullptr;
    CaFrame captured_frame; // chosen by the user; overrides the live picture while it has a size
    CaFrame live_frame;
    CaFrame frame; // what the calibration works on
    bool changed = false;
    std::string directory;
    uint64_t frame_counter = 0;
    uint32_t online = 1;
    std::u16string name;
    // The id the image source gave the live frame, so that it hands out each picture once.
    uint64_t source_frame_id = 0;
};

// The capture file of a camera source, in the project's folder.
inline constexpr char kCaProjectCaptureFileName[] = "camera_image_source.capture";

// Every service must be given and the identity must not be all zero: a programming error otherwise.
CaProject* createProject(utils::IHeap* allocator, const CaProjectDesc& desc, const sys::uuid_t& projectUuid);
void destroyProject(CaProject* project);

// Each replaces the current image source.
void attachCameraSource(CaProject* project, const CaCameraConnectParams& params);
// A camera source that the cloud portal's dialog connects later.
void attachUnconnectedCameraSource(CaProject* project, CaImageSource** source);
// Connects the project's camera source (one attached unconnected, or one to move) to `params`; false when the
// project has no camera source or the address gives no camera.
bool connectCameraImageSource(CaProject* project, const CaCameraConnectParams& params);
enum : int32_t { kCaAttachOk = 0, kCaAttachNoSource = 1, kCaAttachUnreadable = 2 };
// The project must have no source yet. 2 when the file cannot be read, 1 when it gives no source.
int32_t attachStillImageSource(CaProject* project, const char* path);

CaImageSource* getProjectImageSource(const CaProject* project);
uint32_t isProjectOnline(const CaProject* project);
void setProjectOnline(CaProject* project, uint32_t online);
void getProjectUUID(sys::uuid_t* out, const CaProject* project);
const char16_t* getProjectName(const CaProject* project);
void setProjectName(CaProject* project, const char16_t* name);
const char* getProjectDirectory(const CaProject* project);
const CaFrame* getProjectFrame(const CaProject* project);
const CaFrame* getProjectLiveFrame(const CaProject* project);
// The source's state; a chosen frame shows as a still picture.
void getProjectSourceState(const CaProject* project, CaImageSourceState* out);
bool isProjectChanged(const CaProject* project);
void clearProjectChanged(CaProject* project);

// The user chose a frame (a snapshot or a capture); it replaces the live picture.
void setProjectFrame(CaProject* project, const CaFrame* frame);
// Back to the live picture.
void clearProjectFrame(CaProject* project);
// Once per update: 1 for a new chosen frame, the source's non-zero result for a new live frame, -1 when the
// picture goes back from a chosen frame to the live one, else 0.
int32_t updateProjectFrame(CaProject* project);
