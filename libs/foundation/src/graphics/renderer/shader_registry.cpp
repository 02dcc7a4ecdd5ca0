#include "render_system_impl.h"

#include "io/io_manager.h"
#include "utils/assert.h"
#include "utils/profiler.h"
#include "utils/string.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace gfx {
namespace {

// Variant record fields read here; the pipeline fields are the RHI's.
constexpr std::uint32_t kVariantFlags = 16;
constexpr std::uint32_t kVariantOrdering = 20;
constexpr std::uint32_t kVariantRequiredCaps = 24;
constexpr std::uint32_t kVariantMinTier = 32;
constexpr std::uint32_t kVariantFirstFeature = 36;
constexpr std::uint32_t kVariantFeatureCount = 37;
constexpr std::uint32_t kVariantAttributeCount = 38;

template<class T>
T registryLoad(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

std::uint64_t variantFeatures(RenderSystem* rs, const std::uint8_t* record, const std::uint8_t* variant) {
    const std::uint32_t featureCount = record[23];
    const std::uint8_t* table = record + kShaderRecordHeaderSize + registryLoad<std::uint32_t>(record + 32);
    const std::uint32_t first = variant[kVariantFirstFeature];
    const std::uint32_t count = variant[kVariantFeatureCount];
    std::uint64_t bits = 0;
    for (std::uint32_t i = first; i < first + count && i < featureCount; ++i) {
        const int bit = rs->features.findOrAdd(table + i * kShaderFeatureEntrySize);
        if (bit >= 0) {
            bits |= std::uint64_t(1) << bit;
        }
    }
    return bits;
}

ShaderObject* buildShaderObject(RenderSystem* rs, const std::uint8_t* record) {
    const RHIDeviceCaps& caps = rhiGetCaps(rs->device);
    void* memory = rs->heap->allocate(sizeof(ShaderObject), alignof(ShaderObject));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* object = new (memory) ShaderObject(rs->heap);
    std::memcpy(object->id.bytes, record, sizeof(object->id.bytes));
    const std::uint32_t variantCount = record[22];
    const std::uint8_t* variants =
        record + kShaderRecordHeaderSize + registryLoad<std::uint32_t>(record + 24);
    for (std::uint32_t i = 0; i < variantCount; ++i) {
        const std::uint8_t* v = variants + i * kShaderVariantSize;
        const auto required = registryLoad<std::uint64_t>(v + kVariantRequiredCaps);
        if ((required & caps.featureBits) != required ||
            registryLoad<std::uint32_t>(v + kVariantMinTier) > caps.tier) {
            continue;
        }
        // More attributes than the record has room for would make the pipeline read past the variant.
        if (v[kVariantAttributeCount] > kShaderVariantMaxAttributes) {
            continue;
        }
        RHIRenderPipelineState* pipeline = rhiCreateShaderPipelineState(rs->device, record, v);
        if (pipeline == nullptr) {
            continue;
        }
        ShaderVariant variant;
        variant.pipeline = pipeline;
        {
            sys::ScopedLock lock(rs->shaderMutex);
            variant.features = variantFeatures(rs, record, v);
        }
        variant.flags = registryLoad<std::uint32_t>(v + kVariantFlags);
        variant.ordering = v[kVariantOrdering];
        std::memcpy(variant.tag, v, sizeof(variant.tag));
        if (object->variants.pushBack(variant) == nullptr) {
            rhiDestroyRenderPipelineState(pipeline);
            continue;
        }
        object->featureUnion |= variant.features;
    }
    return object;
}

ShaderID shaderIdOf(const void* record) {
    ShaderID id;
    std::memcpy(id.bytes, record, sizeof(id.bytes));
    return id;
}

} // namespace

void destroyShaderObject(RenderSystem* rs, ShaderObject* object) {
    if (object == nullptr) {
        return;
    }
    for (ShaderVariant& v : object->variants) {
        rhiDestroyRenderPipelineState(v.pipeline);
    }
    object->variants.freeStorage();
    object->~ShaderObject();
    rs->heap->dealloc(object);
}

void createShaderObject(RenderSystem* rs, ResourceHandle handle, const void* record) {
    ShaderObject* object = buildShaderObject(rs, static_cast<const std::uint8_t*>(record));
    if (object == nullptr) {
        return;
    }
    sys::ScopedLock lock(rs->shaderMutex);
    if (!rs->shaders.isLive(handle)) {
        destroyShaderObject(rs, object);
        return;
    }
    const std::uint32_t slot = handleSlot(handle);
    if (auto* old = static_cast<ShaderObject*>(rs->shaders.object(slot))) {
        rs->shaderIds.remove(old->id);
        destroyShaderObject(rs, old);
    }
    rs->shaders.setObject(slot, object);
    (void)rs->shaderIds.insert(object->id, handle);
}

ResourceHandle rsFindShaderByID(const ShaderID& id) {
    KV_PROFILE_ZONE("gfx::rsFindShaderByID");
    RenderSystem* rs = currentRenderSystem();
    sys::ScopedLock lock(rs->shaderMutex);
    return rs->shaderIds.find(id);
}

ResourceHandle rsCreateShader(ResourceContext* context, const void* shaderRecord) {
    if (shaderRecord == nullptr) {
        return RENDER_RESOURCE_INVALID;
    }
    const std::uint32_t total =
        registryLoad<std::uint32_t>(static_cast<const std::uint8_t*>(shaderRecord) + 16);
    if (!validateShaderRecord(shaderRecord, total)) {
        return RENDER_RESOURCE_INVALID;
    }
    RenderSystem* rs = context->system();
    auto* copy = static_cast<std::uint8_t*>(
        context->allocateRecord(kCreateShader, kShaderRecordOffset + std::uint64_t(total)));
    if (copy == nullptr) {
        return RENDER_RESOURCE_INVALID;
    }
    std::memset(copy, 0, kShaderRecordOffset);
    std::memcpy(copy + kShaderRecordOffset, shaderRecord, total);

    const ShaderID id = shaderIdOf(shaderRecord);
    ResourceHandle handle;
    {
        sys::ScopedLock lock(rs->shaderMutex);
        handle = rs->shaderIds.find(id);
    }
    if (rs->shaders.isLive(handle)) {
        // The handle belongs to a shader others already use: discarding this context must not destroy it.
        const std::uint32_t reused = 1;
        std::memcpy(copy, &reused, sizeof(reused));
    } else {
        handle = rs->shaders.allocate(0u);
    }
    if (!context->addCreation(handle, kCreateShader, copy)) {
        return RENDER_RESOURCE_INVALID;
    }
    return handle;
}

std::uint32_t shaderApiTag() {
    switch (rsGetApi()) {
    case 1:
        return kRHIApiTagD3D;
    case 3:
        return kRHIApiTagGLES;
    case 4:
        return kRHIApiTagMetal;
    default:
        KV_FAIL("Api not yet handled");
    }
}

namespace {

bool readWholeFile(utils::IHeap* heap, const char* path, std::uint8_t** data, std::size_t* size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0;
    const auto length = ok ? static_cast<std::size_t>(st.st_size) : 0;
    auto* buffer = ok ? static_cast<std::uint8_t*>(heap->allocate(length > 0 ? length : 1, 16)) : nullptr;
    ok = buffer != nullptr;
    std::size_t done = 0;
    while (ok && done < length) {
        const ssize_t n = ::read(fd, buffer + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ::close(fd);
    if (!ok) {
        if (buffer != nullptr) {
            heap->dealloc(buffer);
        }
        return false;
    }
    *data = buffer;
    *size = length;
    return true;
}

bool readWholeFile(io::IOManager* io, utils::IHeap* heap, const char* path, std::uint8_t** data,
                   std::size_t* size) {
    io::OpenFile file = io->openFile(path, io::kIOFlagRead);
    if (file.file == nullptr) {
        return false;
    }
    const auto length = static_cast<std::size_t>(file.size);
    auto* buffer = static_cast<std::uint8_t*>(heap->allocate(length > 0 ? length : 1, 16));
    const bool ok = buffer != nullptr && std::fread(buffer, 1, length, file.file) == length;
    io->closeFile(&file);
    if (!ok) {
        if (buffer != nullptr) {
            heap->dealloc(buffer);
        }
        return false;
    }
    *data = buffer;
    *size = length;
    return true;
}

bool endsWith(const char* text, const char* suffix) {
    const std::size_t n = std::strlen(text);
    const std::size_t m = std::strlen(suffix);
    return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

void createVisitedShader(void* user, const void* record, std::size_t) {
    (void)rsCreateShader(static_cast<ResourceContext*>(user), record);
}

// Loads the libraries of one folder and reloads them when they change. Without an IOManager (tests and
// tools that name the folder themselves) the files are read directly and nothing is watched.
class RenderShaderRegistryImpl final : public RenderShaderRegistry {
public:
    RenderShaderRegistryImpl(utils::IHeap* heap, const RenderShaderRegistryDesc& desc)
        : heap_(heap), io_(desc.io_manager) {
        if (desc.folder != nullptr && desc.folder[0] != '\0') {
            folder_ = desc.folder;
        } else {
            utils::InlineString<255> path(heap);
            if (io_->pathInLocation(io::kLocationResources, "shaders/", path)) {
                folder_ = path.c_str();
            }
        }
        if (!folder_.empty() && folder_.back() != '/') {
            folder_ += '/';
        }
    }

    ~RenderShaderRegistryImpl() override {
        if (watch_ != nullptr) {
            io_->unwatchPath(watch_);
        }
    }

    utils::IHeap* heap() const { return heap_; }

    void loadAll() {
        if (folder_.empty()) {
            return;
        }
        ResourceContext* context = rsAcquireResourceContext();
        if (io_ != nullptr) {
            loadAllThroughIOManager(context);
        } else {
            loadAllDirectly(context);
        }
        if (!rsCommitResourceContext(context)) {
            rsDiscardResourceContext(context);
        }
    }

    void watchFolder() {
        if (io_ == nullptr || folder_.empty()) {
            return;
        }
        io::IOWatchListener listener;
        listener.owner = this;
        listener.context = this;
        listener.callback = [](io::IOWatch*, void* context, const io::IOChangeEvent& event) {
            static_cast<RenderShaderRegistryImpl*>(context)->onFolderEvent(
                static_cast<std::uint32_t>(event.kind), event.path);
        };
        watch_ = io_->watchPath(folder_.c_str(), listener);
    }

    void onFolderEvent(std::uint32_t kind, const char* fullPath) override {
        // Removed files keep their shaders; only new and changed libraries are loaded. The suffix test is
        // case-sensitive, as the libraries are written by our own packer.
        if (fullPath == nullptr || !endsWith(fullPath, ".shlb") || (kind != 1 && kind != 2)) {
            return;
        }
        (void)reloadLibrary(fullPath);
    }

    bool reloadLibrary(const char* fullPath) override {
        ResourceContext* context = rsAcquireResourceContext();
        if (!loadLibrary(context, fullPath)) {
            rsDiscardResourceContext(context);
            return false;
        }
        ResourceContext* contexts[] = {context};
        if (!rsCommitResourceContexts(1, contexts)) {
            rsDiscardResourceContext(context);
            return false;
        }
        return true;
    }

    const char* folder() const override { return folder_.c_str(); }

private:
    void loadAllThroughIOManager(ResourceContext* context) {
        io::IOPathEnumerator* entries = io_->createPathEnumerator(folder_.c_str());
        if (entries == nullptr) {
            return;
        }
        while (entries->next()) {
            if (entries->hasExtension("shlb")) {
                (void)loadLibrary(context, (folder_ + entries->name()).c_str());
            }
        }
        io_->destroyPathEnumerator(entries);
    }

    void loadAllDirectly(ResourceContext* context) {
        DIR* dir = ::opendir(folder_.c_str());
        if (dir == nullptr) {
            return;
        }
        while (const dirent* entry = ::readdir(dir)) {
            if (endsWith(entry->d_name, ".shlb")) {
                (void)loadLibrary(context, (folder_ + entry->d_name).c_str());
            }
        }
        ::closedir(dir);
    }

    bool loadLibrary(ResourceContext* context, const char* path) {
        std::uint8_t* data = nullptr;
        std::size_t size = 0;
        const bool read = io_ != nullptr ? readWholeFile(io_, heap_, path, &data, &size)
                                         : readWholeFile(heap_, path, &data, &size);
        if (!read) {
            return false;
        }
        // A damaged library is ignored from the record where the damage starts; the shaders read before
        // it are created.
        (void)readShaderLibrary(data, size, shaderApiTag(), createVisitedShader, context);
        heap_->dealloc(data);
        return true;
    }

    utils::IHeap* heap_;
    io::IOManager* io_;
    std::string folder_;
    io::IOWatch* watch_ = nullptr;
};

} // namespace

RenderShaderRegistry* createRenderShaderRegistry(utils::IHeap* heap, const RenderShaderRegistryDesc& desc) {
    // Tests and tools may name the folder instead; the application passes its IOManager.
    KV_CHECK_MSG(desc.io_manager != nullptr || (desc.folder != nullptr && desc.folder[0] != '\0'),
                 "IOManager not set");
    if (heap == nullptr) {
        heap = utils::defaultHeap();
    }
    void* memory = heap->allocate(sizeof(RenderShaderRegistryImpl), alignof(RenderShaderRegistryImpl));
    KV_CHECK_MSG(memory != nullptr, "out of memory");
    auto* registry = new (memory) RenderShaderRegistryImpl(heap, desc);
    registry->loadAll();
#if KV_SHADER_HOT_RELOAD
    // Development builds pick up rebuilt shader libraries while the program runs.
    registry->watchFolder();
#endif
    return registry;
}

void destroyRenderShaderRegistry(RenderShaderRegistry* registry) {
    if (registry == nullptr) {
        return;
    }
    auto* impl = static_cast<RenderShaderRegistryImpl*>(registry);
    utils::IHeap* heap = impl->heap();
    impl->~RenderShaderRegistryImpl();
    heap->dealloc(impl);
}

} // namespace gfx
