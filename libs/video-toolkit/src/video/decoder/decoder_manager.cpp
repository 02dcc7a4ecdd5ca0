#include "video/decoder/decoder_manager.h"

#include "utils/assert.h"
#include "video/decoder/decoder_backend_drelx.h"
#include "video/deencap/encoded_frame_pool.h"

#include <algorithm>

namespace video {
namespace {

class DecoderManagerImpl final : public DecoderManager {
public:
    DecoderManagerImpl(utils::IHeap* heap, const DecoderManagerDesc& desc)
        : DecoderManager(heap), desc_(desc), pool_(heap) {
        desc_.heap = heap;
    }

    ~DecoderManagerImpl() override {
        KV_CHECK_MSG(backendCount_ == 0, "Unregister all registered decoder backends before shutdown!");
    }

    bool setUpPlatformBackends() {
        platform_ = createPlatformDecoderBackends(heap(), this);
        return platform_ != nullptr;
    }
    void releasePlatformBackends() {
        releasePlatformDecoderBackends(this, platform_);
        platform_ = nullptr;
    }

    void update() override {
        for (uint32_t i = 0; i < backendCount_; ++i) {
            backends_[i]->update();
        }
    }

    uint32_t registerBackend(IDecoderBackend* backend) override {
        KV_CHECK_MSG(backendCount_ < kMaxBackends, "decoderBackends_.size() < decoderBackends_.capacity()");
        const uint32_t result = backend->init(desc_);
        if (result != 0) {
            return result;
        }
        backends_[backendCount_++] = backend;
        backend->getCapabilities(capabilities_);
        return 0;
    }

    void unregisterBackend(IDecoderBackend* backend) override {
        IDecoderBackend** end = backends_ + backendCount_;
        IDecoderBackend** found = std::find(backends_, end, backend);
        if (found == end) {
            return;
        }
        backend->shutdown();
        std::copy(found + 1, end, found);
        --backendCount_;
    }

    void suspendBackends() override {
        for (uint32_t i = 0; i < backendCount_; ++i) {
            backends_[i]->suspend();
        }
    }

    const DecoderCapabilities& getCapabilities() override { return capabilities_; }

    void getUsage(DecoderUsage& out) override {
        out = DecoderUsage();
        for (uint32_t i = 0; i < backendCount_; ++i) {
            DecoderCapabilities capabilities;
            backends_[i]->getCapabilities(capabilities);
            out.maxSessions += capabilities.maxSessions;
            out.sessions += backends_[i]->getSessionCount();
        }
    }

    IDecoderSession* findSession(const EncodedFrameDescriptor& descriptor, DecoderEventCallback callback,
                                 void* userData) override {
        const uint32_t codec = descriptor.info.codec;
        const bool knownCodec = codec >= EncodedFrameInfo::CodecH264 && codec <= EncodedFrameInfo::CodecJpeg;
        IDecoderBackend* chosen = nullptr;
        IDecoderSession* session = nullptr;
        bool listedDecodable = false;
        for (uint32_t i = 0; i < backendCount_; ++i) {
            IDecoderBackend* backend = backends_[i];
            if (backend->canDecode(descriptor)) {
                chosen = backend;
                if (backend->createSession(session, descriptor, callback, userData) == 0) {
                    break;
                }
                session = nullptr;
            } else if (knownCodec) {
                DecoderCapabilities capabilities;
                backend->getCapabilities(capabilities);
                listedDecodable = listedDecodable || capabilities.codecs[codec - 1].decodable != 0;
            }
        }
        if (chosen != nullptr) {
            DecoderCapabilities capabilities;
            chosen->getCapabilities(capabilities);
            const bool large = codec == EncodedFrameInfo::CodecJpeg || !knownCodec ||
                               capabilities.codecs[codec - 1].largePictures != 0;
            const uint32_t longer = std::max(descriptor.info.codedWidth, descriptor.info.codedHeight);
            if (longer > 720 && !large && callback != nullptr) {
                callback(kDecoderEventLargePicture, userData);
            }
            return session;
        }
        if (callback != nullptr) {
            callback(listedDecodable ? kDecoderEventNoBackendAccepted : kDecoderEventCodecUnsupported,
                     userData);
        }
        return nullptr;
    }

    EncodedFramePool* framePool() override { return &pool_; }

private:
    DecoderManagerDesc desc_;
    EncodedFramePool pool_;
    PlatformDecoderBackends* platform_ = nullptr;
    IDecoderBackend* backends_[kMaxBackends] = {};
    uint32_t backendCount_ = 0;
    DecoderCapabilities capabilities_;
};

} // namespace

DecoderManager* createDecoderManagerWithoutPlatform(const DecoderManagerDesc& desc) {
    return utils::createHeapObject<DecoderManagerImpl>(desc.heap, desc);
}

DecoderManager* createDecoderManager(const DecoderManagerDesc& desc) {
    auto* manager = static_cast<DecoderManagerImpl*>(createDecoderManagerWithoutPlatform(desc));
    if (manager == nullptr) {
        return nullptr;
    }
    if (!manager->setUpPlatformBackends()) {
        utils::destroyHeapObject(manager);
        return nullptr;
    }
    return manager;
}

void destroyDecoderManager(DecoderManager* manager) {
    if (manager == nullptr) {
        return;
    }
    static_cast<DecoderManagerImpl*>(manager)->releasePlatformBackends();
    utils::destroyHeapObject(manager);
}

} // namespace video
