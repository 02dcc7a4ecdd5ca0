#include "project/ca_project.h"

#include "io/io_manager.h"
#include "utils/assert.h"

#include <cstring>

namespace {

bool caProjectHasPicture(const CaFrame& frame) {
    return frame.width != 0 && frame.height != 0;
}

void caProjectReplaceSource(CaProject* project, CaImageSource* source) {
    destroyImageSource(project->image_source);
    project->image_source = source;
    project->source_frame_id = 0;
}

// The camera records its captures into the project's folder; without a folder it records none.
ImageSourceCamera* caProjectCreateCamera(CaProject* project) {
    const std::string capture =
        project->directory.empty() ? std::string() : project->directory + "/" + kCaProjectCaptureFileName;
    return utils::createHeapObject<ImageSourceCamera>(project->allocator, project->services.camera,
                                                      capture.c_str());
}

} // namespace

CaProject* createProject(utils::IHeap* allocator, const CaProjectDesc& desc, const sys::uuid_t& projectUuid) {
    KV_CHECK_MSG(desc.camera.devices != nullptr, "desc.video_device_manager");
    KV_CHECK_MSG(desc.camera.videos != nullptr, "desc.video_manager");
    KV_CHECK_MSG(desc.textures.load != nullptr, "desc.img_proc");
    KV_CHECK_MSG(desc.textures.release != nullptr, "desc.img_proc_convert");
    KV_CHECK_MSG(desc.task_queue != nullptr, "desc.task_queue");
    KV_CHECK_MSG(desc.io_manager != nullptr, "desc.io_manager");
    KV_CHECK_MSG(sys::isValidUUID(projectUuid), "sys::isValidUUID(project_uuid)");
    utils::IHeap* heap = allocator != nullptr ? allocator : utils::defaultHeap();
    void* memory = heap->allocate(sizeof(CaProject), alignof(CaProject));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* project = new (memory) CaProject;
    project->allocator = heap;
    project->services = desc;
    project->services.directory = nullptr;
    project->project_uuid = projectUuid;
    project->directory = desc.directory != nullptr ? desc.directory : "";
    return project;
}

void destroyProject(CaProject* project) {
    if (project == nullptr) {
        return;
    }
    destroyImageSource(project->image_source);
    utils::IHeap* heap = project->allocator;
    project->~CaProject();
    heap->dealloc(project);
}

void attachCameraSource(CaProject* project, const CaCameraConnectParams& params) {
    project->online = 1;
    caProjectReplaceSource(project, nullptr);
    ImageSourceCamera* camera = caProjectCreateCamera(project);
    if (camera != nullptr && camera->configure(params)) {
        camera->connect(0);
    }
    project->image_source = camera;
    project->changed = true;
}

void attachUnconnectedCameraSource(CaProject* project, CaImageSource** source) {
    caProjectReplaceSource(project, caProjectCreateCamera(project));
    project->changed = true;
    if (source != nullptr) {
        *source = project->image_source;
    }
}

bool connectCameraImageSource(CaProject* project, const CaCameraConnectParams& params) {
    auto* camera = project != nullptr ? dynamic_cast<ImageSourceCamera*>(project->image_source) : nullptr;
    if (camera == nullptr || !camera->configure(params)) {
        return false;
    }
    project->changed = true;
    return camera->connect(0);
}

int32_t attachStillImageSource(CaProject* project, const char* path) {
    KV_CHECK_MSG(project->image_source == nullptr, "prj->image_source == NULL");
    io::MappedFile mapped = project->services.io_manager->mapFile(path, io::kIOFlagRead, 0, 0);
    if (mapped.data == nullptr) {
        return kCaAttachUnreadable;
    }
    project->image_source = createBitmapImageSource(project->allocator, project->services.textures,
                                                    mapped.data, mapped.length, path);
    project->source_frame_id = 0;
    project->services.io_manager->unmapFile(&mapped);
    return project->image_source != nullptr ? kCaAttachOk : kCaAttachNoSource;
}

CaImageSource* getProjectImageSource(const CaProject* project) {
    return project != nullptr ? project->image_source : nullptr;
}

uint32_t isProjectOnline(const CaProject* project) {
    return project != nullptr ? project->online : 1;
}

void setProjectOnline(CaProject* project, uint32_t online) {
    project->online = online;
}

void getProjectUUID(sys::uuid_t* out, const CaProject* project) {
    *out = project != nullptr ? project->project_uuid : sys::uuid_t{};
}

const char16_t* getProjectName(const CaProject* project) {
    return project != nullptr ? project->name.c_str() : nullptr;
}

void setProjectName(CaProject* project, const char16_t* name) {
    project->name = name != nullptr ? name : u"";
}

const char* getProjectDirectory(const CaProject* project) {
    return project->directory.c_str();
}

const CaFrame* getProjectFrame(const CaProject* project) {
    return project != nullptr ? &project->frame : nullptr;
}

const CaFrame* getProjectLiveFrame(const CaProject* project) {
    return project != nullptr ? &project->live_frame : nullptr;
}

void getProjectSourceState(const CaProject* project, CaImageSourceState* out) {
    *out = CaImageSourceState{};
    if (project == nullptr || project->image_source == nullptr) {
        return;
    }
    *out = getImageSourceState(project->image_source);
    if (caProjectHasPicture(project->captured_frame)) {
        out->displayMode = CaImageSourceState::DisplayStill;
    }
}

bool isProjectChanged(const CaProject* project) {
    if (project == nullptr) {
        return false;
    }
    return project->changed || isImageSourceModified(project->image_source) != 0;
}

void clearProjectChanged(CaProject* project) {
    if (project == nullptr) {
        return;
    }
    project->changed = false;
    if (project->image_source != nullptr) {
        project->image_source->clearModifiedFlags(0xffffffffu);
    }
}

void setProjectFrame(CaProject* project, const CaFrame* frame) {
    if (project == nullptr || frame == nullptr) {
        return;
    }
    project->captured_frame = *frame;
    project->captured_frame.frameId = ++project->frame_counter;
    project->changed = true;
}

void clearProjectFrame(CaProject* project) {
    if (project == nullptr) {
        return;
    }
    project->captured_frame = CaFrame{};
    project->changed = true;
}

int32_t updateProjectFrame(CaProject* project) {
    if (project == nullptr) {
        return 0;
    }
    if (caProjectHasPicture(project->captured_frame)) {
        const uint64_t before = project->frame.frameId;
        project->frame = project->captured_frame;
        return project->frame.frameId != before ? 1 : 0;
    }
    int32_t answer = 0;
    // The source tells new pictures by the id it gave the last one.
    const uint64_t shownId = project->live_frame.frameId;
    project->live_frame.frameId = project->source_frame_id;
    const int32_t delivered = getImageSourceFrame(project->image_source, &project->live_frame);
    if (delivered != 0) {
        project->source_frame_id = project->live_frame.frameId;
        project->live_frame.frameId = ++project->frame_counter;
        answer = delivered;
    } else {
        project->live_frame.frameId = shownId;
        if (project->frame.frameId != project->live_frame.frameId) {
            answer = -1;
        }
    }
    project->frame = project->live_frame;
    return answer;
}
