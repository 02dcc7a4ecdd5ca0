#include "data/ca_source_control.h"

#include "io/io_manager.h"
#include "io/jpeg.h"
#include "project/ca_project.h"
#include "project/ca_project_data.h"
#include "sys/uuid.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int32_t kSourceControlJpegQuality = 100;

bool sourceControlWriteJpeg(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height,
                            uint32_t pitch) {
    io::EncodedJPEG encoded =
        io::encodeJPEG(nullptr, pixels, width, height, pitch, io::kJPEGEncodeRGBA, kSourceControlJpegQuality);
    if (encoded.data == nullptr) {
        return false;
    }
    bool written = false;
    if (FILE* file = std::fopen(path, "wb"); file != nullptr) {
        written = std::fwrite(encoded.data, 1, encoded.size, file) == encoded.size;
        written = std::fclose(file) == 0 && written;
    }
    io::freeEncodedJPEG(&encoded);
    return written;
}

bool sourceControlReadFile(const char* path, std::vector<uint8_t>* bytes) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    bytes->clear();
    uint8_t chunk[16384];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// A thumbnail decoded from its JPEG file; left empty when the file is missing or damaged.
void sourceControlLoadThumbnail(CaSnapshot* snapshot) {
    int w = 0;
    int h = 0;
    int n = 0;
    stbi_uc* pixels = stbi_load(snapshot->thumbnail_path.c_str(), &w, &h, &n, 4);
    if (pixels == nullptr) {
        return;
    }
    snapshot->thumbnail.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    snapshot->thumbnail_width = static_cast<uint32_t>(w);
    snapshot->thumbnail_height = static_cast<uint32_t>(h);
    stbi_image_free(pixels);
}

} // namespace

CaSourceControl* CaSourceControl::create(utils::IHeap* heap, const CaSourceControlServices& services) {
    return utils::createHeapObject<CaSourceControl>(heap, services);
}

void CaSourceControl::destroy(CaSourceControl* control) {
    utils::destroyHeapObject(control);
}

CaSourceControl::CaSourceControl(utils::IHeap* heap, const CaSourceControlServices& services)
    : utils::HeapObject(heap), services_(services) {
    snapshots_.reserve(kCapacity);
    listeners_.reserve(kMaxListeners);
}

void CaSourceControl::setProject(CaProject* project) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (project_ != nullptr && project == nullptr) {
        selected_ = -1;
        snapshots_.clear();
    }
    if (project != project_) {
        project_ = project;
        online_ = isProjectOnline(project);
        updateView();
        reloadSnapshotStrip();
    }
}

bool CaSourceControl::addListener(ListenerCallback callback, void* owner) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (Listener& listener : listeners_) {
        if (listener.owner == owner) {
            listener.callback = callback;
            listener.removed = 0;
            return true;
        }
    }
    if (listeners_.size() >= kMaxListeners) {
        return false;
    }
    listeners_.push_back({owner, callback, 0});
    return true;
}

void CaSourceControl::removeListener(void* owner) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (Listener& listener : listeners_) {
        if (listener.owner == owner) {
            listener.removed |= 1;
            removalPending_ = true;
        }
    }
    if (!iterating_) {
        dropRemovedListeners();
    }
}

void CaSourceControl::notifyListeners(int32_t event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    iterating_ = true;
    // Index loop: a callback may append listeners.
    for (size_t i = 0; i < listeners_.size(); ++i) {
        if (listeners_[i].removed == 0 && listeners_[i].callback != nullptr) {
            listeners_[i].callback(listeners_[i].owner, event);
        }
    }
    iterating_ = false;
    dropRemovedListeners();
}

void CaSourceControl::dropRemovedListeners() {
    if (!removalPending_) {
        return;
    }
    std::erase_if(listeners_, [](const Listener& listener) { return (listener.removed & 1) != 0; });
    removalPending_ = false;
}

void CaSourceControl::thumbnailSize(uint32_t width, uint32_t height, uint32_t* thumbWidth,
                                    uint32_t* thumbHeight) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float scale = width >= height ? std::max(w / 100.0f, h / 60.0f) : std::max(w / 60.0f, h / 100.0f);
    *thumbWidth = scale > 0 ? static_cast<uint32_t>(w / scale) : 0;
    *thumbHeight = scale > 0 ? static_cast<uint32_t>(h / scale) : 0;
}

void CaSourceControl::saveSnapshot(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch,
                                   const CaFrameSensorData& sensor) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (snapshots_.size() >= kCapacity || project_ == nullptr || pixels == nullptr || width == 0 ||
        height == 0) {
        return;
    }
    const char* folder = getProjectDirectory(project_);
    if (folder == nullptr || folder[0] == 0 || services_.io_manager == nullptr ||
        services_.io_manager->createDirectory(folder) == io::IOR_Failed) {
        return;
    }
    sys::uuid_t uuid;
    sys::generateUUID(&uuid);
    char uuidText[40] = {};
    sys::formatUUID(uuidText, uuid, 1);
    char suffix[64];
    std::snprintf(suffix, sizeof(suffix), "_%s_%04u", uuidText, static_cast<unsigned>(snapshots_.size()));

    CaSnapshot snapshot;
    snapshot.path = std::string(folder) + "/snaphot_" + suffix + ".jpg";
    snapshot.thumbnail_path = std::string(folder) + "/snaphot_" + suffix + ".thumb.jpg";
    snapshot.sensor = sensor;
    // A picture that cannot be written still joins the set.
    sourceControlWriteJpeg(snapshot.path.c_str(), pixels, width, height, rowPitch);

    uint32_t thumbWidth = 0;
    uint32_t thumbHeight = 0;
    thumbnailSize(width, height, &thumbWidth, &thumbHeight);
    if (thumbWidth > 0 && thumbHeight > 0) {
        snapshot.thumbnail.resize(static_cast<size_t>(thumbWidth) * thumbHeight * 4);
        if (stbir_resize_uint8(pixels, static_cast<int>(width), static_cast<int>(height),
                               static_cast<int>(rowPitch), snapshot.thumbnail.data(),
                               static_cast<int>(thumbWidth), static_cast<int>(thumbHeight), 0, 4) != 0) {
            snapshot.thumbnail_width = thumbWidth;
            snapshot.thumbnail_height = thumbHeight;
            sourceControlWriteJpeg(snapshot.thumbnail_path.c_str(), snapshot.thumbnail.data(), thumbWidth,
                                   thumbHeight, thumbWidth * 4);
        } else {
            snapshot.thumbnail.clear();
        }
    }
    snapshots_.push_back(std::move(snapshot));
    snapshotChanged_ = true;
    reloadSnapshotStrip();
}

void CaSourceControl::takeSnapshot() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (snapshots_.size() >= kCapacity || project_ == nullptr || services_.readPixels == nullptr) {
        return;
    }
    const CaFrame* frame = getProjectFrame(project_);
    if (frame == nullptr || frame->image == 0) {
        return;
    }
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    if (!services_.readPixels(services_.context, frame->image, &pixels, &width, &height, &pitch)) {
        return;
    }
    if (pitch < width * 4 || pixels.size() < static_cast<size_t>(pitch) * height) {
        return;
    }
    saveSnapshot(pixels.data(), width, height, pitch, frame->sensor);
}

void CaSourceControl::addSnapshot() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (getImageSourceType(getProjectImageSource(project_)) == CaImageSource::TypeStill) {
        if (services_.pickImages != nullptr) {
            services_.pickImages(services_.context, this);
        }
        return;
    }
    takeSnapshot();
}

void CaSourceControl::importImage(const char* path) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (snapshots_.size() >= kCapacity || path == nullptr) {
        return;
    }
    int w = 0;
    int h = 0;
    int n = 0;
    if (stbi_info(path, &w, &h, &n) == 0 ||
        static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > ImageSourceBitmap::kMaxPixels) {
        return;
    }
    stbi_uc* pixels = stbi_load(path, &w, &h, &n, 4);
    if (pixels == nullptr) {
        return;
    }
    saveSnapshot(pixels, static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint32_t>(w) * 4,
                 CaFrameSensorData{});
    stbi_image_free(pixels);
}

void CaSourceControl::selectSnapshot(int32_t index) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (index == -1) {
        clearProjectFrame(project_);
        selected_ = -1;
        reloadSnapshotStrip();
        return;
    }
    if (index < 0 || static_cast<size_t>(index) >= snapshots_.size() || project_ == nullptr) {
        return;
    }
    const CaSnapshot& snapshot = snapshots_[static_cast<size_t>(index)];
    std::vector<uint8_t> bytes;
    if (!sourceControlReadFile(snapshot.path.c_str(), &bytes)) {
        return;
    }
    CaFrame frame;
    uint32_t size[2] = {};
    if (services_.textures.load != nullptr && !bytes.empty()) {
        frame.image = services_.textures.load(services_.textures.context, bytes.data(), bytes.size(), size);
    }
    if (frame.image != 0) {
        frame.width = size[0];
        frame.height = size[1];
    }
    frame.sensor = snapshot.sensor;
    setProjectFrame(project_, &frame);
    selected_ = index;
    reloadSnapshotStrip();
}

void CaSourceControl::deleteSelectedSnapshot() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (selected_ < 0 || static_cast<size_t>(selected_) >= snapshots_.size()) {
        return;
    }
    snapshots_.erase(snapshots_.begin() + selected_);
    clearProjectFrame(project_);
    selected_ = -1;
    snapshotChanged_ = true;
    reloadSnapshotStrip();
}

void CaSourceControl::saveSnapshots(std::vector<CaProjectSnapshot>* list) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    list->clear();
    for (const CaSnapshot& snapshot : snapshots_) {
        CaProjectSnapshot record;
        initProjectSnapshot(&record);
        record.image_path = snapshot.path;
        record.thumbnail_path = snapshot.thumbnail_path;
        record.sensor = snapshot.sensor;
        list->push_back(std::move(record));
    }
}

void CaSourceControl::loadSnapshots(const std::vector<CaProjectSnapshot>& list) {
    KV_ASSERT_OWNER_THREAD(thread_);
    snapshots_.clear();
    selected_ = -1;
    for (const CaProjectSnapshot& record : list) {
        if (snapshots_.size() >= kCapacity) {
            break;
        }
        CaSnapshot snapshot;
        snapshot.path = record.image_path;
        snapshot.thumbnail_path = record.thumbnail_path;
        snapshot.sensor = record.sensor;
        sourceControlLoadThumbnail(&snapshot);
        snapshots_.push_back(std::move(snapshot));
    }
    snapshotChanged_ = true;
    reloadSnapshotStrip();
    updateView();
}

void CaSourceControl::onProjectStateChanged() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (project_ == nullptr) {
        refreshView();
        return;
    }
    CaImageSourceState state;
    getProjectSourceState(project_, &state);
    if (state.displayMode != CaImageSourceState::DisplayStill) {
        selected_ = -1;
    }
    const uint32_t online = isProjectOnline(project_);
    if (online != online_) {
        online_ = online;
        if (online != 0) {
            clearProjectFrame(project_);
            selected_ = -1;
            reloadSnapshotStrip();
        } else {
            selectSnapshot(0);
        }
    }
    refreshView();
}
