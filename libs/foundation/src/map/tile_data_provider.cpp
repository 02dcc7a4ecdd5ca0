#include "map/tile_data_provider.h"

#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "io/json.h"
#include "map/tile_cache.h"
#include "map/tile_decode.h"
#include "net/connectivity_manager.h"
#include "net/http.h"
#include "net/rest_client.h"
#include "sys/clock.h"
#include "sys/task_queue.h"
#include "utils/assert.h"
#include "utils/base64.h"
#include "utils/string.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace map {

namespace {

constexpr std::int32_t kTileProviderTimeoutMs = 10000;
// A web service: the program's authorities or the system's web roots, with host name and validity checked.
constexpr std::int32_t kTileProviderCertChecks =
    net::kHTTPCertSystemRootsFallback | net::kHTTPCertCheckHostName | net::kHTTPCertCheckValidity;
// A tile is a picture of 256 x 256 pixels, the provider's answers are small JSON texts.
constexpr std::int64_t kTileProviderMaxTileBytes = 4 << 20;
constexpr std::int64_t kTileProviderMaxAnswerBytes = 1 << 20;
constexpr std::int32_t kTileProviderDeadlineMs = 60000;
constexpr char kTileProviderEnvironment[] = "production";

const io::JsonNode* tileProviderChild(const io::JsonNode* node, const char* name, std::int32_t type) {
    return io::JsonNode::findChild(node, name, type);
}

bool tileProviderInt(const io::JsonNode* node, const char* name, std::int64_t* out) {
    const io::JsonNode* child = tileProviderChild(node, name, io::kJsonInteger);
    if (child == nullptr) {
        return false;
    }
    *out = child->int_value;
    return true;
}

bool tileProviderInt32(const io::JsonNode* node, const char* name, std::int32_t* out) {
    std::int64_t value = 0;
    if (!tileProviderInt(node, name, &value)) {
        return false;
    }
    *out = static_cast<std::int32_t>(value);
    return true;
}

// {"r", "g", "b", "a"}, low byte each; 0 when a member is missing.
std::uint32_t tileProviderColour(const io::JsonNode* node) {
    std::int64_t r = 0;
    std::int64_t g = 0;
    std::int64_t b = 0;
    std::int64_t a = 0;
    if (!tileProviderInt(node, "r", &r) || !tileProviderInt(node, "g", &g) ||
        !tileProviderInt(node, "b", &b) || !tileProviderInt(node, "a", &a)) {
        return 0;
    }
    return static_cast<std::uint32_t>((r & 0xFF) << 24 | (g & 0xFF) << 16 | (b & 0xFF) << 8 | (a & 0xFF));
}

bool tileProviderCopyText(const io::JsonNode* node, const char* name, char* out, std::size_t capacity) {
    const io::JsonNode* child = tileProviderChild(node, name, io::kJsonString);
    if (child == nullptr) {
        return false;
    }
    std::snprintf(out, capacity, "%s", child->string_value);
    return true;
}

// A refusal for now (429, 503) holds back all tile requests: for the time its Retry-After asks, at most an
// hour, else for a time that doubles from two seconds to five minutes while refusals go on.
constexpr std::int64_t kTileProviderFirstHoldMs = 2000;
constexpr std::int64_t kTileProviderLongestBackoffMs = 5 * 60 * 1000;
constexpr std::int64_t kTileProviderLongestRetryAfterMs = 60 * 60 * 1000;
constexpr int kTileProviderRawHeaderBytes = 4096;

bool tileProviderIsRefusalForNow(std::int32_t status) {
    return status == 429 || status == 503;
}

// The server has no such tile (outside its coverage), for now or for good.
bool tileProviderIsNotThere(std::int32_t status) {
    return status == 404 || status == 410;
}

// The Retry-After value of an answer, from its parsed headers or, when the answer carried no body, from the
// raw header block the HTTP client hands over instead.
bool tileProviderRetryAfterText(const net::HTTPResponse& response, char* out, std::size_t capacity) {
    const char* value = nullptr;
    net::HTTPHeader parsed[net::kHTTPMaxResponseHeaders];
    char raw[kTileProviderRawHeaderBytes];
    if (response.headers != nullptr) {
        value = net::findHTTPHeader(response.headers, response.headerCount, "Retry-After");
    } else if (response.bodyData != nullptr && response.bodySize > 0) {
        const auto length = static_cast<std::size_t>(
            std::min<std::int64_t>(response.bodySize, kTileProviderRawHeaderBytes - 1));
        std::memcpy(raw, response.bodyData, length);
        raw[length] = 0;
        const int count = net::parseHTTPHeaders(raw, length + 1, parsed, net::kHTTPMaxResponseHeaders);
        value = net::findHTTPHeader(parsed, count, "Retry-After");
    }
    if (value == nullptr) {
        return false;
    }
    std::snprintf(out, capacity, "%s", value);
    return true;
}

// Milliseconds a Retry-After of delta seconds or an HTTP date asks for; -1 when there is none or it is not
// understood.
std::int64_t tileProviderRetryAfterMs(const net::HTTPResponse& response, std::uint32_t unixNow) {
    char text[128];
    if (!tileProviderRetryAfterText(response, text, sizeof text)) {
        return -1;
    }
    char* end = nullptr;
    const long long seconds = std::strtoll(text, &end, 10);
    if (end != text && *end == 0 && seconds >= 0) {
        return std::min<long long>(seconds, kTileProviderLongestRetryAfterMs / 1000) * 1000;
    }
    std::tm date{};
    const char* rest = ::strptime(text, "%a, %d %b %Y %H:%M:%S GMT", &date);
    if (rest == nullptr || *rest != 0) {
        return -1;
    }
    const std::int64_t delta =
        static_cast<std::int64_t>(::timegm(&date)) - static_cast<std::int64_t>(unixNow);
    return std::clamp<std::int64_t>(delta * 1000, 0, kTileProviderLongestRetryAfterMs);
}

std::uint32_t tileProviderSystemUnixSeconds(void*) {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

} // namespace

TileDataProvider::TileDataProvider(utils::IHeap* heap, const TileDataProviderDesc& desc)
    : heap_(heap ? heap : utils::defaultHeap()), desc_(desc), numSlots_(desc.numTileSlots),
      blockBytes_(std::uint64_t{desc.tileSize} * desc.tileSize * 8),
      mainQueue_(desc.mainQueue ? desc.mainQueue : sys::mainTaskQueue()) {
    KV_CHECK(numSlots_ >= 2 && numSlots_ <= 0x10000);
    // Request paths are relative to the base URL, which therefore ends in '/'.
    const char* base = desc.proxyBaseURL ? desc.proxyBaseURL : "";
    const std::size_t baseLength = std::strlen(base);
    std::snprintf(baseURL_, sizeof baseURL_, "%s%s", base,
                  baseLength > 0 && base[baseLength - 1] != '/' ? "/" : "");
    std::snprintf(clientId_, sizeof clientId_, "%s", desc.clientId ? desc.clientId : "");
    std::snprintf(locale_, sizeof locale_, "%s", desc.locale ? desc.locale : "en-en");
    desc_.locale = locale_;
    desc_.proxyBaseURL = baseURL_;
    desc_.clientId = clientId_;
    desc_.cachePath = nullptr;

    infoClient_ = new RESTClient(heap_, baseURL_[0] != 0 ? baseURL_ : nullptr, 0);
    reachabilityClient_ = new RESTClient(heap_, nullptr, 0);

    slots_ = static_cast<TileSlot*>(heap_->allocate(sizeof(TileSlot) * numSlots_, alignof(TileSlot)));
    KV_CHECK(slots_ != nullptr);
    resident_.reserve(numSlots_);
    free_.reserve(numSlots_);
    for (std::uint32_t i = 0; i < numSlots_; ++i) {
        slots_[i] = {~std::uint64_t{0}, static_cast<std::uint16_t>(i), 0};
        if (i > 0) {
            free_.push_back({~std::uint64_t{0}, static_cast<std::uint16_t>(i)});
        }
    }
    finished_.reserve(16);
    inFlight_.reserve(kMaxTilesInFlight * 2);
    reports_.reserve(16);

    for (int i = 0; i < kMaxAttributionLogos; ++i) {
        logoBuffers_[i] = static_cast<std::uint8_t*>(heap_->allocate(desc_.maxLogoBytes + 1, 16));
        spareLogoBuffers_[i] = static_cast<std::uint8_t*>(heap_->allocate(desc_.maxLogoBytes + 1, 16));
        KV_CHECK(logoBuffers_[i] != nullptr && spareLogoBuffers_[i] != nullptr);
    }

    cache_ = new TileCache(heap_, desc_.ioManager, desc_.maxCacheTiles, desc_.maxCacheTileBytes,
                           desc_.maxLogos, desc_.maxLogoBytes);
    cache_->setTileLoadedCallback(&TileDataProvider::onCachedTile, this);
    cache_->setAttributionLoadedCallback(&TileDataProvider::onAttributionRestored, this);
    if (desc.cachePath == nullptr || !cache_->open(desc.cachePath)) {
        delete cache_;
        cache_ = nullptr;
        status_.flags &= ~kMapTileSourceOk;
    }

    pool_ = static_cast<std::uint8_t*>(heap_->allocate(blockBytes_ * kUploadBlocks, 64));
    KV_CHECK(pool_ != nullptr);
    for (int i = 0; i < kUploadBlocks; ++i) {
        freeBlocks_[freeBlockCount_++] =
            pool_ + blockBytes_ * static_cast<std::uint64_t>(kUploadBlocks - 1 - i);
    }
    if (baseURL_[0] != 0) {
        tileConnection_ = net::createHTTPConnection(heap_, baseURL_, nullptr, 0);
    }
    if (desc_.connectivity != nullptr) {
        desc_.connectivity->subscribe(&TileDataProvider::onConnectivity, this);
    }
    requestProviderInfo();
}

TileDataProvider::~TileDataProvider() {
    if (desc_.connectivity != nullptr) {
        desc_.connectivity->unsubscribe(&TileDataProvider::onConnectivity, this);
    }
    KV_CHECK_MSG(tileDataResponseCbSubscriptions_.empty(),
                 "There are still active tile update subscriptions!!");
    KV_CHECK_MSG(mapProviderResponseCbSubscriptions_.empty(),
                 "There are still active map provider update subscriptions!!");
    if (tileConnection_ != nullptr) {
        net::cancelPendingHTTPRequests(tileConnection_);
    }
    infoClient_->cancelAllRequests();
    reachabilityClient_->cancelAllRequests();
    if (mainQueue_ != nullptr) {
        mainQueue_->invalidateContext(this, nullptr);
    }
    if (desc_.timedQueue != nullptr) {
        sys::invalidateTimedTasks(desc_.timedQueue, this);
    }
    delete cache_;
    cache_ = nullptr;
    if (texture_.id != 0) {
        (void)gfx::rsDestroyResources(1, &texture_);
    }
    if (tileConnection_ != nullptr) {
        net::destroyHTTPConnection(tileConnection_);
    }
    heap_->dealloc(pool_);
    for (int i = 0; i < kMaxAttributionLogos; ++i) {
        heap_->dealloc(logoBuffers_[i]);
        heap_->dealloc(spareLogoBuffers_[i]);
    }
    heap_->dealloc(slots_);
    delete infoClient_;
    delete reachabilityClient_;
}

// The texture (64 MiB at the usual 256 layers, which a software GL driver keeps in memory) is made when a
// view first asks for a tile, not at construction: most sessions never show a map.
void TileDataProvider::createTexture() {
    if (!desc_.useRenderSystem || textureRequested_) {
        return;
    }
    textureRequested_ = true;
    gfx::ResourceContext* context = gfx::rsAcquireResourceContext();
    if (context == nullptr) {
        return;
    }
    gfx::ImageDescriptor image;
    image.desc.type = gfx::ERHITextureType::Texture2DArray;
    image.desc.format = gfx::ERHIFormat::RGBA8_UNORM;
    image.desc.width = desc_.tileSize;
    image.desc.height = desc_.tileSize;
    image.desc.layerCount = numSlots_;
    texture_ = gfx::rsCreateImage(context, image, nullptr, 0);
    // Layer 0: the placeholder checkerboard.
    const std::uint32_t size = desc_.tileSize;
    const std::uint32_t square = std::max<std::uint32_t>(1, size / 16);
    std::vector<std::uint8_t> pixels(std::size_t{size} * size * 4);
    for (std::uint32_t row = 0; row < size; ++row) {
        for (std::uint32_t column = 0; column < size; ++column) {
            const bool differ = ((row / square) & 1) != ((column / square) & 1);
            std::uint8_t* pixel = &pixels[(std::size_t{row} * size + column) * 4];
            pixel[0] = pixel[1] = pixel[2] = differ ? 104 : 100;
            pixel[3] = 255;
        }
    }
    gfx::RHITextureRegion region;
    region.width = size;
    region.height = size;
    gfx::rsUpdateImageData(context, texture_, region, pixels.data(), pixels.size(), size * 4,
                           size * size * 4);
    (void)gfx::rsCommitResourceContext(context);
}

std::int64_t TileDataProvider::nowMs() const {
    const std::uint64_t ticks = desc_.clock.now ? desc_.clock.now(desc_.clock.context) : sys::ticksNow();
    return static_cast<std::int64_t>(sys::ticksToMilliseconds(ticks));
}

std::uint32_t TileDataProvider::unixNow() const {
    return desc_.unixSeconds ? desc_.unixSeconds(desc_.unixSecondsContext)
                             : tileProviderSystemUnixSeconds(nullptr);
}

// ---- Provider information, attribution and reachability (REST client threads)

void TileDataProvider::requestProviderInfo() {
    bool expected = false;
    if (!infoOutstanding_.compare_exchange_strong(expected, true)) {
        return;
    }
    char path[256];
    std::snprintf(path, sizeof path, "maps/%s/mapsProxy.php?clientId=%s&getAccessInfo=proxyAccess",
                  kTileProviderEnvironment, clientId_);
    RESTRequest request;
    request.handler = &TileDataProvider::onProviderInfo;
    request.context = this;
    request.certificateCheck = kTileProviderCertChecks;
    request.maxBodyBytes = kTileProviderMaxAnswerBytes;
    request.totalTimeout = kTileProviderDeadlineMs;
    if (baseURL_[0] == 0 ||
        !infoClient_->sendRequest(path, request, nullptr, kTileProviderTimeoutMs, net::kHTTPGet)) {
        infoOutstanding_.store(false);
    }
}

void TileDataProvider::onProviderInfo(std::uint32_t result, const RESTResponse& response) {
    static_cast<TileDataProvider*>(response.context)->handleProviderInfo(result, response);
}

void TileDataProvider::handleProviderInfo(std::uint32_t result, const RESTResponse& response) {
    if (cache_ == nullptr) {
        infoOutstanding_.store(false);
        return;
    }
    const io::JsonNode* root = response.root;
    if (result != net::kHTTPResultOk || root == nullptr || root->type != io::kJsonObject) {
        if (response.certificateRejected != 0) {
            changeStatus(0, kMapCertificateOk, response.statusCode,
                         "map::TileDataProvider::onQueryProviderInfoResponse");
        }
        infoOutstanding_.store(false);
        return;
    }
    std::int64_t days = 0;
    if (tileProviderInt(root, "maxTileAgeInDays", &days)) {
        cache_->setMaxTileAge(static_cast<std::int32_t>(days * 86400));
    }
    std::int32_t limit = 0;
    if (tileProviderInt32(root, "maxNumTilesPerDayAndUser", &limit)) {
        sys::ScopedLock lock(contingentMutex_);
        contingent_.limit = limit;
    }
    MapAttribution parsed{};
    const io::JsonNode* attribution = tileProviderChild(root, "attribution", io::kJsonObject);
    if (attribution != nullptr && parseAttribution(attribution, &parsed, spareLogoBuffers_)) {
        std::int32_t previousProvider = 0;
        {
            sys::ScopedLock lock(attributionMutex_);
            previousProvider = attribution_.record.provider;
            attribution_ = parsed;
            std::swap(logoBuffers_, spareLogoBuffers_);
        }
        if (parsed.record.provider != previousProvider) {
            cache_->invalidateTiles();
        }
        cache_->storeAttribution(&parsed.record);
        changeStatus(kMapProviderInfoValid, 0, 200, "map::TileDataProvider::onQueryProviderInfoResponse");
        if (reachabilityUrlAllowed(parsed.record.testUrl)) {
            reachabilityClient_->setBaseURL(parsed.record.testUrl, 0);
            RESTRequest request;
            request.handler = &TileDataProvider::onReachability;
            request.context = this;
            request.certificateCheck = kTileProviderCertChecks;
            request.maxBodyBytes = kTileProviderMaxAnswerBytes;
            request.totalTimeout = kTileProviderDeadlineMs;
            (void)reachabilityClient_->sendRequest("/", request, nullptr, kTileProviderTimeoutMs,
                                                   net::kHTTPGet);
        }
    }
    infoOutstanding_.store(false);
}

bool TileDataProvider::parseAttribution(const void* node, MapAttribution* out,
                                        std::uint8_t* const* logoBuffers) {
    const auto* root = static_cast<const io::JsonNode*>(node);
    MapAttributionRecord& record = out->record;
    std::int32_t provider = 0;
    std::int32_t type = 0;
    if (!tileProviderInt32(root, "provider", &provider) || !tileProviderInt32(root, "type", &type) ||
        !tileProviderCopyText(root, "testUrl", record.testUrl, sizeof record.testUrl)) {
        return false;
    }
    record.provider = provider;
    record.type = static_cast<std::uint8_t>(type);
    const io::JsonNode* text = tileProviderChild(root, "text", io::kJsonObject);
    const io::JsonNode* content = tileProviderChild(text, "content", io::kJsonString);
    const io::JsonNode* foreground = tileProviderChild(text, "foregroundColor", io::kJsonObject);
    std::int32_t fontSize = 0;
    std::int32_t insetX = 0;
    std::int32_t insetY = 0;
    if (content == nullptr || foreground == nullptr || !tileProviderInt32(text, "fontSize", &fontSize) ||
        !tileProviderInt32(text, "insetX", &insetX) || !tileProviderInt32(text, "insetY", &insetY)) {
        return false;
    }
    char16_t units[65] = {};
    utils::utf8ToUtf16(content->string_value, units, 65);
    std::memcpy(record.text, units, sizeof units);
    record.fontSize = fontSize;
    record.insetX = insetX;
    record.insetY = insetY;
    record.foregroundColor = tileProviderColour(foreground);

    const io::JsonNode* logo = tileProviderChild(root, "logo", io::kJsonObject);
    std::int32_t numSizes = 0;
    std::int32_t numColors = 0;
    if (logo == nullptr || !tileProviderInt32(logo, "numSizes", &numSizes) ||
        !tileProviderInt32(logo, "numColors", &numColors) || numSizes < 0 || numColors < 0 || numSizes > 5 ||
        numColors > 2) {
        return false;
    }
    record.numSizes = static_cast<std::uint32_t>(numSizes);
    record.numColors = static_cast<std::uint32_t>(numColors);
    if (type == 1) {
        const io::JsonNode* sizes = tileProviderChild(logo, "sizes", io::kJsonArray);
        const io::JsonNode* encoded = tileProviderChild(logo, "logosBase64", io::kJsonObject);
        if (sizes == nullptr || encoded == nullptr) {
            return false;
        }
        int kept = 0;
        for (const io::JsonNode* size = sizes->first_child; size != nullptr && kept < kMaxAttributionSizes;
             size = size->next_sibling) {
            if (size->type == io::kJsonInteger && size->int_value != 0) {
                record.sizes[kept++] = static_cast<std::int32_t>(size->int_value);
            }
        }
        if (kept < numSizes) {
            return false;
        }
        TileCacheLogo stored[kMaxAttributionLogos] = {};
        const int count = numColors * numSizes;
        KV_CHECK_MSG(count <= kMaxAttributionLogos, "numLogos <= arraySize");
        for (int c = 0; c < numColors; ++c) {
            for (int j = 0; j < numSizes; ++j) {
                const std::uint32_t key = static_cast<std::uint32_t>(c) |
                                          (static_cast<std::uint32_t>(record.sizes[j]) & 0xFFFF) << 16;
                char name[16];
                std::snprintf(name, sizeof name, "%u", key);
                const io::JsonNode* member = tileProviderChild(encoded, name, io::kJsonString);
                if (member == nullptr) {
                    return false;
                }
                const int index = c * numSizes + j;
                const std::uint64_t length = std::strlen(member->string_value);
                // Decoding needs room for 3/4 of the text; larger logos are refused before decoding.
                if (length / 4 * 3 > std::uint64_t{desc_.maxLogoBytes} + 3) {
                    return false;
                }
                const std::uint64_t bytes = utils::base64Decode(member->string_value, length,
                                                                logoBuffers[index], desc_.maxLogoBytes + 1);
                if (bytes == 0 || bytes > desc_.maxLogoBytes) {
                    return false;
                }
                out->logos[index] = {logoBuffers[index], bytes, key};
                stored[index] = {logoBuffers[index], bytes, key};
            }
        }
        if (!tileProviderCopyText(root, "link", record.link, sizeof record.link)) {
            return false;
        }
        if (cache_ != nullptr) {
            cache_->storeLogos(stored, static_cast<std::uint32_t>(count));
        }
    } else if (!tileProviderCopyText(root, "link", record.link, sizeof record.link)) {
        return false;
    }
    const io::JsonNode* position = tileProviderChild(root, "position", io::kJsonObject);
    const io::JsonNode* background = tileProviderChild(root, "backgroundColor", io::kJsonObject);
    std::int32_t anchor = 0;
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    if (position == nullptr || background == nullptr || !tileProviderInt32(position, "anchor", &anchor) ||
        !tileProviderInt32(position, "offsetX", &offsetX) ||
        !tileProviderInt32(position, "offsetY", &offsetY)) {
        return false;
    }
    record.anchor = static_cast<std::uint8_t>(anchor);
    record.offsetX = offsetX;
    record.offsetY = offsetY;
    record.backgroundColor = tileProviderColour(background);
    return true;
}

// Only an https URL on the proxy's own origin is asked; anything else from the answer is ignored.
bool TileDataProvider::reachabilityUrlAllowed(const char* url) const {
    if (std::strncmp(baseURL_, "https://", 8) != 0 || std::strncmp(url, "https://", 8) != 0) {
        return false;
    }
    const char* hostEnd = std::strchr(baseURL_ + 8, '/');
    const std::size_t originLength =
        hostEnd ? static_cast<std::size_t>(hostEnd - baseURL_) : std::strlen(baseURL_);
    if (std::strncmp(url, baseURL_, originLength) != 0) {
        return false;
    }
    const char next = url[originLength];
    return next == 0 || next == '/';
}

void TileDataProvider::onReachability(std::uint32_t, const RESTResponse& response) {
    static_cast<TileDataProvider*>(response.context)->handleReachability(response);
}

void TileDataProvider::handleReachability(const RESTResponse& response) {
    constexpr const char* kName = "map::TileDataProvider::onReachabilityCheckResponse";
    if (response.statusCode == 403) {
        changeStatus(0, kMapAccessGranted, 403, kName);
    } else if (response.statusCode == -1) {
        changeStatus(0, kMapNetworkReachable, -1, kName);
    } else if (response.statusCode != 200) {
        changeStatus(0, kMapProviderOk, response.statusCode, kName);
    } else {
        TileContingent record{};
        {
            sys::ScopedLock lock(contingentMutex_);
            if (contingent_.dayStart != 0) {
                return;
            }
            record = contingent_;
        }
        if (mainQueue_ != nullptr) {
            mainQueue_->dispatch(&TileDataProvider::applyPostedContingent, this, &record, sizeof record,
                                 "map::TileDataProvider::startTileContingentTimer");
        }
    }
}

void TileDataProvider::restoreAttribution(const std::uint8_t* bytes, const TileCacheLogoEntry* logos,
                                          const std::uint8_t* base) {
    MapAttributionRecord record;
    std::memcpy(&record, bytes, sizeof record);
    if (record.numColors >= 10 || record.numSizes >= 10 || record.numColors * record.numSizes > 10) {
        return;
    }
    sys::ScopedLock lock(attributionMutex_);
    attribution_ = {};
    attribution_.record = record;
    attribution_.record.link[sizeof record.link - 1] = 0;
    attribution_.record.testUrl[sizeof record.testUrl - 1] = 0;
    const std::uint32_t count = std::min<std::uint32_t>(desc_.maxLogos, kMaxAttributionLogos);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t size = std::min(logos[i].sizeInBytes, desc_.maxLogoBytes);
        std::memcpy(logoBuffers_[i], base + logos[i].dataOffset, size);
        attribution_.logos[i] = {logoBuffers_[i], size, logos[i].key};
    }
    if (record.provider != 0 && record.numSizes != 0) {
        sys::ScopedLock statusLock(statusMutex_);
        status_.flags |= kMapProviderInfoValid;
    }
}

void TileDataProvider::onAttributionRestored(void* user, const std::uint8_t* bytes,
                                             const TileCacheLogoEntry* logos, const std::uint8_t* base) {
    static_cast<TileDataProvider*>(user)->restoreAttribution(bytes, logos, base);
}

void TileDataProvider::onConnectivity(void* context, const net::ConnectivityEvent* event) {
    auto* self = static_cast<TileDataProvider*>(context);
    if (event->kind != net::kConnectivityEventStatusChanged || event->status != net::kConnectivityInternet) {
        return;
    }
    self->changeStatus(kMapNetworkReachable, 0, 200, "map::TileDataProvider::onConnectivityChanged");
    self->requestProviderInfo();
}

// ---- Status

void TileDataProvider::changeStatus(std::uint32_t set, std::uint32_t clear, std::int32_t httpStatus,
                                    const char* postName) {
    {
        sys::ScopedLock lock(statusMutex_);
        const MapProviderStatus next{(status_.flags | set) & ~clear, httpStatus};
        if (next == status_) {
            return;
        }
    }
    postStatus(StatusChange{set, clear, httpStatus}, postName);
}

void TileDataProvider::postStatus(const StatusChange& change, const char* name) {
    if (mainQueue_ != nullptr) {
        mainQueue_->dispatch(&TileDataProvider::applyPostedStatus, this, &change, sizeof change, name);
    }
}

void TileDataProvider::applyPostedStatus(void* context, void* payload, std::uint64_t) {
    KV_ASSERT_OWNER_THREAD(static_cast<const TileDataProvider*>(context)->thread_);
    static_cast<TileDataProvider*>(context)->applyStatus(*static_cast<const StatusChange*>(payload));
}

void TileDataProvider::applyStatus(const StatusChange& change) {
    MapProviderStatus next{};
    {
        sys::ScopedLock lock(statusMutex_);
        next = {(status_.flags | change.set) & ~change.clear, change.httpStatus};
        if (next == status_) {
            return;
        }
        status_ = next;
    }
    sys::ScopedLock lock(attributionMutex_);
    mapProviderResponseCbSubscriptions_.dispatch(next, attribution_);
}

MapProviderStatus TileDataProvider::status() {
    sys::ScopedLock lock(statusMutex_);
    return status_;
}

TileContingent TileDataProvider::contingent() {
    sys::ScopedLock lock(contingentMutex_);
    return contingent_;
}

MapAttribution TileDataProvider::attribution() {
    sys::ScopedLock lock(attributionMutex_);
    return attribution_;
}

// ---- Daily contingent (main thread)

void TileDataProvider::applyPostedContingent(void* context, void* payload, std::uint64_t) {
    KV_ASSERT_OWNER_THREAD(static_cast<const TileDataProvider*>(context)->thread_);
    static_cast<TileDataProvider*>(context)->handleContingent(*static_cast<const TileContingent*>(payload));
}

void TileDataProvider::onContingentTimer(void* context, void*, std::uint64_t) {
    auto* self = static_cast<TileDataProvider*>(context);
    const TileContingent record = self->contingent();
    if (self->mainQueue_ != nullptr) {
        self->mainQueue_->dispatch(&TileDataProvider::applyPostedContingent, self, &record, sizeof record,
                                   "map::TileDataProvider::startTileContingentTimer");
    }
}

void TileDataProvider::handleContingent(const TileContingent& record) {
    if (record.limit == 0) {
        return;
    }
    const std::int64_t now = nowMs();
    const MapProviderStatus current = status();
    StatusChange change{0, 0, current.httpStatus};
    std::int64_t delay = 0;
    {
        sys::ScopedLock lock(contingentMutex_);
        if (record.dayStart != 0 && now - record.dayStart <= kMapContingentDayMs) {
            contingent_ = record;
            if (record.count >= record.limit) {
                change.clear = kMapContingentReportArmed;
            }
            delay = record.dayStart + kMapContingentDayMs - now;
        } else {
            contingent_ = {now, record.limit, 0};
            if ((current.flags & kMapAccessGranted) != 0) {
                change.set = kMapContingentReportArmed;
            }
            delay = kMapContingentDayMs;
        }
    }
    if (desc_.timedQueue != nullptr) {
        const std::uint64_t ticks = desc_.clock.now ? desc_.clock.now(desc_.clock.context) : sys::ticksNow();
        sys::invalidateTimedTasks(desc_.timedQueue, this);
        (void)sys::dispatchTimedTask(desc_.timedQueue, &TileDataProvider::onContingentTimer, this, nullptr, 0,
                                     ticks + sys::millisecondsToTicks(static_cast<std::uint64_t>(delay)));
    }
    applyStatus(change);
}

// ---- Slots, acquire and release (main thread)

TileSlot* TileDataProvider::acquireTile(const void* view, TileLocation location, std::int32_t priority,
                                        bool noRequest, bool noNetwork) {
    KV_ASSERT_OWNER_THREAD(thread_);
    createTexture();
    const std::uint64_t key = location.key();
    {
        sys::ScopedLock lock(slotMutex_);
        for (const SlotRef& entry : resident_) {
            if (entry.key == key) {
                KV_CHECK_MSG(entry.slotIdx != 0, "ti2slot.slotIdx != 0");
                ++slots_[entry.slotIdx].refCount;
                return &slots_[entry.slotIdx];
            }
        }
        for (std::size_t i = 0; i < free_.size(); ++i) {
            if (free_[i].key == key) {
                const SlotRef entry = free_[i];
                KV_CHECK_MSG(entry.slotIdx != 0, "idx2slot.slotIdx != 0");
                free_[i] = free_.back();
                free_.pop_back();
                slots_[entry.slotIdx].refCount = 1;
                resident_.push_back(entry);
                return &slots_[entry.slotIdx];
            }
        }
    }
    if (noRequest) {
        return nullptr;
    }
    for (int i = 0; i < queueCount_; ++i) {
        if (queue_[i].key == key) {
            queue_[i].noNetwork = noNetwork ? 1 : 0;
            if (queue_[i].view != view) {
                queue_[i].view = nullptr;
            }
            return nullptr;
        }
    }
    if (queueCount_ == kMaxQueuedRequests || isInFlight(key)) {
        return nullptr;
    }
    queue_[queueCount_++] = {priority, key, view, static_cast<std::uint8_t>(noNetwork ? 1 : 0)};
    return nullptr;
}

void TileDataProvider::releaseTile(TileSlot* slot) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (slot == nullptr) {
        return;
    }
    sys::ScopedLock lock(slotMutex_);
    if (--slot->refCount > 0) {
        return;
    }
    slot->refCount = 0;
    for (std::size_t i = 0; i < resident_.size(); ++i) {
        if (resident_[i].slotIdx == slot->slotIdx) {
            resident_[i] = resident_.back();
            resident_.pop_back();
            break;
        }
    }
    free_.push_back({slot->key, slot->slotIdx});
}

bool TileDataProvider::subscribeTileData(TileDataCallback callback, void* user) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return tileDataResponseCbSubscriptions_.add(callback, user);
}

void TileDataProvider::unsubscribeTileData(TileDataCallback callback, void* user) {
    KV_ASSERT_OWNER_THREAD(thread_);
    tileDataResponseCbSubscriptions_.remove(callback, user);
}

bool TileDataProvider::subscribeStatus(MapProviderStatusCallback callback, void* user) {
    KV_ASSERT_OWNER_THREAD(thread_);
    sys::ScopedLock lock(attributionMutex_);
    return mapProviderResponseCbSubscriptions_.add(callback, user);
}

void TileDataProvider::unsubscribeStatus(MapProviderStatusCallback callback, void* user) {
    KV_ASSERT_OWNER_THREAD(thread_);
    sys::ScopedLock lock(attributionMutex_);
    mapProviderResponseCbSubscriptions_.remove(callback, user);
}

// ---- In-flight keys and the upload pool

bool TileDataProvider::markInFlight(std::uint64_t key) {
    sys::ScopedLock lock(pendingMutex_);
    if (std::find(inFlight_.begin(), inFlight_.end(), key) != inFlight_.end()) {
        return false;
    }
    inFlight_.push_back(key);
    inFlightCount_.store(static_cast<int>(inFlight_.size()), std::memory_order_release);
    return true;
}

void TileDataProvider::clearInFlight(std::uint64_t key) {
    sys::ScopedLock lock(pendingMutex_);
    const auto found = std::find(inFlight_.begin(), inFlight_.end(), key);
    if (found != inFlight_.end()) {
        *found = inFlight_.back();
        inFlight_.pop_back();
    }
    inFlightCount_.store(static_cast<int>(inFlight_.size()), std::memory_order_release);
}

bool TileDataProvider::isInFlight(std::uint64_t key) {
    sys::ScopedLock lock(pendingMutex_);
    return std::find(inFlight_.begin(), inFlight_.end(), key) != inFlight_.end();
}

std::uint8_t* TileDataProvider::allocUploadBlock() {
    sys::ScopedLock lock(poolMutex_);
    return freeBlockCount_ > 0 ? freeBlocks_[--freeBlockCount_] : nullptr;
}

void TileDataProvider::freeUploadBlock(std::uint8_t* block) {
    sys::ScopedLock lock(poolMutex_);
    freeBlocks_[freeBlockCount_++] = block;
}

// ---- Per frame (main thread)

void TileDataProvider::update() {
    KV_ASSERT_OWNER_THREAD(thread_);
    uploadReports();
    {
        sys::ScopedLock lock(finishedMutex_);
        for (const std::uint64_t key : finished_) {
            for (int i = 0; i < activeCount_; ++i) {
                if (active_[i].key == key) {
                    active_[i] = active_[--activeCount_];
                    break;
                }
            }
        }
        finished_.clear();
    }
    dispatchRequests();
}

void TileDataProvider::holdNetwork(std::int64_t retryAfterMs) {
    std::int64_t holdMs = retryAfterMs;
    if (holdMs < 0) {
        const int step = std::min(holdStep_.fetch_add(1, std::memory_order_relaxed), 16);
        holdMs = std::min(kTileProviderFirstHoldMs << step, kTileProviderLongestBackoffMs);
    }
    const std::int64_t until = nowMs() + holdMs;
    std::int64_t current = networkHoldUntilMs_.load(std::memory_order_relaxed);
    while (current < until &&
           !networkHoldUntilMs_.compare_exchange_weak(current, until, std::memory_order_relaxed)) {
    }
}

bool TileDataProvider::networkHeld() const {
    return nowMs() < networkHoldUntilMs_.load(std::memory_order_relaxed);
}

void TileDataProvider::dispatchRequests() {
    if (queueCount_ >= 2) {
        std::sort(queue_, queue_ + queueCount_,
                  [](const QueuedRequest& a, const QueuedRequest& b) { return a.priority < b.priority; });
    }
    int n = std::min(kMaxActiveRequests - activeCount_, queueCount_);
    while (n > 0) {
        if (queueCount_ == 0 || inFlightCount_.load(std::memory_order_acquire) >= kMaxTilesInFlight) {
            break;
        }
        const QueuedRequest request = queue_[--queueCount_];
        if (cache_ != nullptr) {
            if (!markInFlight(request.key)) {
                continue;
            }
            if (cache_->findTileInIndex(request.key, unixNow())) {
                continue;
            }
            clearInFlight(request.key);
        }
        if (request.noNetwork != 0 || networkHeld() || missing_.isMissing(request.key, nowMs())) {
            continue;
        }
        if (!markInFlight(request.key)) {
            continue;
        }
        if (sendTileRequest(request.key)) {
            --n;
        } else {
            clearInFlight(request.key);
        }
    }
}

bool TileDataProvider::sendTileRequest(std::uint64_t key) {
    if (tileConnection_ == nullptr || activeCount_ >= kMaxActiveRequests) {
        return false;
    }
    for (int i = 0; i < activeCount_; ++i) {
        if (active_[i].key == key) {
            return false;
        }
    }
    const TileLocation location(key);
    std::int32_t provider = 0;
    {
        sys::ScopedLock lock(attributionMutex_);
        provider = attribution_.record.provider;
    }
    const std::int32_t limit = contingent().limit;
    char path[512];
    std::snprintf(path, sizeof path,
                  "maps/%s/mapsProxy.php?clientId=%s&provider=%d&limit=%d&x=%u&y=%u&z=%u&type=%s&locale=%s",
                  kTileProviderEnvironment, clientId_, provider, limit, location.tileX(), location.tileY(),
                  location.zoomLevel(), location.zoomLevel() >= 16 ? "aeri" : "base", locale_);
    net::HTTPRequestDesc request;
    request.responseHandler = &TileDataProvider::onTileResponse;
    request.context = this;
    request.userData = reinterpret_cast<void*>(static_cast<std::uintptr_t>(key));
    request.certificateCheck = kTileProviderCertChecks;
    request.flags = net::kHTTPFlagCollectHeaders;
    request.maxBodyBytes = kTileProviderMaxTileBytes;
    request.totalTimeout = kTileProviderDeadlineMs;
    net::HTTPRequest* handle = net::createHTTPRequest(tileConnection_, path, &request);
    if (handle == nullptr) {
        return false;
    }
    active_[activeCount_++] = {key, handle};
    return true;
}

void TileDataProvider::uploadReports() {
    sys::ScopedLock reportLock(reportMutex_);
    if (reports_.empty()) {
        return;
    }
    if (texture_.id != 0) {
        gfx::ResourceContext* context = gfx::rsAcquireResourceContext();
        if (context != nullptr) {
            for (const TileReport& report : reports_) {
                uploadTileImage(context, texture_, report.slotIdx,
                                {report.pixels, report.width, report.height, report.rowPitch});
            }
            (void)gfx::rsCommitResourceContext(context);
        }
    }
    {
        sys::ScopedLock slotLock(slotMutex_);
        for (const TileReport& report : reports_) {
            KV_CHECK_MSG(report.slotIdx != 0, "report.slot.slotIdx != 0");
            TileSlot& slot = slots_[report.slotIdx];
            slot.refCount = 0;
            if (!tileDataResponseCbSubscriptions_.empty()) {
                tileDataResponseCbSubscriptions_.dispatch(&slot, 1);
            }
            if (slot.refCount > 0) {
                resident_.push_back({slot.key, slot.slotIdx});
            } else {
                free_.push_back({slot.key, slot.slotIdx});
            }
        }
    }
    for (const TileReport& report : reports_) {
        freeUploadBlock(report.block);
        clearInFlight(report.key);
    }
    reports_.clear();
}

// ---- Tile answers and decoding (HTTP client thread, tile cache worker)

void TileDataProvider::onTileResponse(net::HTTPRequest*, std::uint32_t result,
                                      const net::HTTPResponse& response) {
    auto* self = static_cast<TileDataProvider*>(response.context);
    self->handleTileResponse(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(response.userData)),
                             result, response);
}

void TileDataProvider::handleTileResponse(std::uint64_t key, std::uint32_t result,
                                          const net::HTTPResponse& response) {
    constexpr const char* kName = "map::TileDataProvider::onRequestTileResponse";
    const std::int32_t httpStatus = response.statusCode;
    std::uint32_t set = 0;
    std::uint32_t clear = 0;
    if (tileProviderIsNotThere(httpStatus)) {
        handleMissingTile(key);
        return;
    }
    if (result != net::kHTTPResultOk || response.bodyData == nullptr || response.bodySize <= 0) {
        if (tileProviderIsRefusalForNow(httpStatus)) {
            holdNetwork(tileProviderRetryAfterMs(response, unixNow()));
        }
        clearInFlight(key);
        if (httpStatus == 407) {
            clear = kMapProviderInfoValid;
            requestProviderInfo();
        } else if (httpStatus == 503) {
            clear = kMapServiceAvailable;
        } else if (httpStatus == -1) {
            clear = response.certificateRejected != 0 ? kMapCertificateOk : kMapNetworkReachable;
        } else {
            clear = kMapProviderOk;
        }
    } else {
        holdStep_.store(0, std::memory_order_relaxed);
        set = kMapGoodTileAnswerFlags;
        missing_.forget(key);
        // Only tiles that decoded are kept: a damaged answer in the cache would come back from it instead of
        // being fetched again. Nor does an answer that is no picture (an error page sent with status 200) use
        // up the daily contingent, which counts the tiles received.
        const bool decoded =
            processTileResponse(key, response.bodyData, static_cast<std::uint64_t>(response.bodySize));
        if (decoded) {
            countReceivedTile();
        }
        if (decoded && cache_ != nullptr && response.bodySize <= 0xFFFFFFFF) {
            cache_->addTileToCache(key, response.bodyData, static_cast<std::uint32_t>(response.bodySize),
                                   unixNow());
        }
    }
    if (!(httpStatus == 407 && infoOutstanding_.load())) {
        postStatus(StatusChange{set, clear, httpStatus}, kName);
    }
    sys::ScopedLock lock(finishedMutex_);
    finished_.push_back(key);
}

// A tile outside the server's coverage says nothing about the provider's health: the status stays as it is
// and the tile waits its time before it is asked for again. It is remembered before it leaves the in-flight
// set, so that no frame in between sends it again.
void TileDataProvider::handleMissingTile(std::uint64_t key) {
    missing_.remember(key, nowMs() + kMissingTileRetryMs);
    clearInFlight(key);
    sys::ScopedLock lock(finishedMutex_);
    finished_.push_back(key);
}

// The first tile past the limit sends the contingent report, once per armed day.
void TileDataProvider::countReceivedTile() {
    bool report = false;
    {
        sys::ScopedLock lock(contingentMutex_);
        ++contingent_.count;
        if (contingent_.limit > 0 && contingent_.count > contingent_.limit &&
            (status().flags & kMapContingentReportArmed) != 0) {
            report = true;
        }
    }
    if (!report) {
        return;
    }
    {
        sys::ScopedLock lock(statusMutex_);
        status_.flags &= ~kMapContingentReportArmed;
    }
    char path[256];
    std::snprintf(path, sizeof path, "maps/%s/mapsProxy.php?clientId=%s&update=%s", kTileProviderEnvironment,
                  clientId_, "dailyContingent");
    RESTRequest request;
    request.handler = [](std::uint32_t, const RESTResponse&) {};
    request.context = this;
    request.certificateCheck = kTileProviderCertChecks;
    request.maxBodyBytes = kTileProviderMaxAnswerBytes;
    request.totalTimeout = kTileProviderDeadlineMs;
    (void)infoClient_->sendRequest(path, request, nullptr, kTileProviderTimeoutMs, net::kHTTPGet);
}

// A cached tile that is no picture (the file was damaged on disk) leaves the cache, so that the next request
// for it goes to the network instead of finding the same damaged bytes again.
void TileDataProvider::onCachedTile(void* user, std::uint64_t key, const std::uint8_t* data,
                                    std::uint32_t size) {
    auto* self = static_cast<TileDataProvider*>(user);
    if (!self->processTileResponse(key, data, size) && self->cache_ != nullptr) {
        self->cache_->removeTile(key);
    }
}

bool TileDataProvider::processTileResponse(std::uint64_t key, const std::uint8_t* data, std::uint64_t size) {
    std::uint8_t* block = allocUploadBlock();
    if (block == nullptr) {
        clearInFlight(key);
        return true;
    }
    std::uint16_t slotIdx = 0;
    {
        sys::ScopedLock lock(slotMutex_);
        if (free_.empty()) {
            freeUploadBlock(block);
            clearInFlight(key);
            return true;
        }
        slotIdx = free_.back().slotIdx;
        free_.pop_back();
        slots_[slotIdx].key = key;
    }
    // Tiles of another size than the texture's layers are refused like damaged ones.
    TileImage image;
    if (!decodeTileImage(data, size, block, blockBytes_, desc_.tileSize, &image)) {
        freeUploadBlock(block);
        {
            sys::ScopedLock lock(slotMutex_);
            slots_[slotIdx].key = ~std::uint64_t{0};
            free_.push_back({~std::uint64_t{0}, slotIdx});
        }
        clearInFlight(key);
        return false;
    }
    sys::ScopedLock lock(reportMutex_);
    reports_.push_back({key, slotIdx, image.width, image.height, image.rowPitch, block, image.pixels});
    return true;
}

} // namespace map
