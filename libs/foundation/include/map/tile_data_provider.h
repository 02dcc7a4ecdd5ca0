#pragma once

#include "gfx/render_types.h"
#include "io/io_fwd.h"
#include "map/location.h"
#include "map/map_fwd.h"
#include "map/missing_tile_memory.h"
#include "net/net_fwd.h"
#include "sys/mutex.h"
#include "sys/sys_fwd.h"
#include "sys/thread_checker.h"
#include "sys/timed_task_queue.h"
#include "utils/callback_list.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Map tiles (aerial imagery and a base map) from the map proxy, decoded into the layers of one tile texture
// and handed to views by reference count, with the raw tile files kept in the tile cache. The provider also
// follows what the proxy reports about the tile source: the maximum tile age, the per-user daily tile
// contingent and the attribution (text, colours, position, logos).
//
// Threads: construction, update, acquire and release, listener calls and the contingent run on the main
// thread; proxy answers are handled and tiles decoded on the HTTP client's thread and the tile cache's
// worker.

namespace net {
class HTTPRequest;
} // namespace net
namespace map {

inline constexpr int kMaxAttributionLogos = 10;
inline constexpr int kMaxAttributionSizes = 10;

// The attribution's stored form: 1236 bytes, little-endian, no padding (stored as is in the cache file).
struct __attribute__((packed)) MapAttributionRecord {
    char16_t text[65];
    std::int32_t fontSize;
    std::int32_t insetX;
    std::int32_t insetY;
    std::uint32_t foregroundColor; // red in the top byte, then green, blue, alpha
    std::uint32_t numSizes;
    std::uint32_t numColors;
    std::int32_t sizes[kMaxAttributionSizes];
    char link[512];
    char testUrl[512];
    std::uint8_t anchor;
    std::uint8_t type; // 1: the provider supplies logos
    std::int32_t provider;
    std::int32_t offsetX;
    std::int32_t offsetY;
    std::uint32_t backgroundColor;
};
static_assert(sizeof(MapAttributionRecord) == 1236);

struct AttributionLogo {
    const std::uint8_t* data;
    std::uint64_t sizeInBytes;
    std::uint32_t key; // colour index | size << 16
};

struct MapAttribution {
    MapAttributionRecord record;
    AttributionLogo logos[kMaxAttributionLogos];
};

struct TileSlot {
    std::uint64_t key;
    std::uint16_t slotIdx;
    std::int32_t refCount;
};

// Status flag bits.
enum MapProviderFlags : std::uint32_t {
    kMapProviderInfoValid = 0x2,
    kMapNetworkReachable = 0x4,
    kMapServiceAvailable = 0x8,
    kMapProviderOk = 0x10,
    kMapAccessGranted = 0x20,
    kMapContingentReportArmed = 0x40,
    kMapCertificateOk = 0x80,
    kMapTileSourceOk = 0x100,
};
inline constexpr std::uint32_t kMapGoodTileAnswerFlags = 0x19C;
inline constexpr std::int64_t kMapContingentDayMs = 86400000;

struct MapProviderStatus {
    std::uint32_t flags;
    std::int32_t httpStatus;
    bool operator==(const MapProviderStatus&) const = default;
};

struct TileContingent {
    std::int64_t dayStart; // milliseconds of the clock; 0 = not started
    std::int32_t limit;    // 0 = unknown
    std::int32_t count;
};

// (user, slot, 1): called in update for every uploaded tile; may take references by incrementing refCount.
using TileDataCallback = void (*)(void* user, TileSlot* slot, int uploaded);
using MapProviderStatusCallback = void (*)(void* user, const MapProviderStatus& status,
                                           const MapAttribution& attribution);

struct TileDataProviderDesc {
    const char* locale = "en-en";
    const char* cachePath = nullptr;
    std::uint32_t maxCacheTiles = 2048;
    std::uint32_t maxCacheTileBytes = 131072;
    std::uint32_t maxLogos = 10;
    std::uint32_t maxLogoBytes = 65536;
    std::uint32_t numTileSlots = 256;
    std::uint32_t tileSize = 256;
    io::IOManager* ioManager = nullptr;
    net::ConnectivityManager* connectivity = nullptr;
    sys::TaskQueueTimed* timedQueue = nullptr;
    // Null: the process's main task queue.
    sys::TaskQueueManaged* mainQueue = nullptr;
    // Settings: the map proxy's HTTPS origin and the client identifier (15 characters); no built-in value.
    const char* proxyBaseURL = nullptr;
    const char* clientId = nullptr;
    // Whether tiles go to a texture of the render system (the program); tests of the proxy traffic alone
    // run without one.
    bool useRenderSystem = true;
    // The clock of the contingent, in ticks (null: the high-resolution counter); the timed queue must use
    // the same one.
    sys::TimedQueueClock clock;
    // The low 32 bits of the Unix time in seconds, for the tile cache (null: the system clock).
    std::uint32_t (*unixSeconds)(void* context) = nullptr;
    void* unixSecondsContext = nullptr;
};

class TileDataProvider {
public:
    static constexpr int kMaxQueuedRequests = 256;
    static constexpr int kMaxActiveRequests = 16;
    static constexpr int kMaxTilesInFlight = 16;
    static constexpr int kUploadBlocks = 16;
    // A tile the server does not have is asked for again after this time, and at most this many such tiles
    // are remembered.
    static constexpr std::int64_t kMissingTileRetryMs = 10 * 60 * 1000;
    static constexpr std::uint32_t kMaxMissingTiles = 1024;

    TileDataProvider(utils::IHeap* heap, const TileDataProviderDesc& desc);
    ~TileDataProvider();
    TileDataProvider(const TileDataProvider&) = delete;
    TileDataProvider& operator=(const TileDataProvider&) = delete;

    void update();
    TileSlot* acquireTile(const void* view, TileLocation key, std::int32_t priority, bool noRequest,
                          bool noNetwork);
    void releaseTile(TileSlot* slot);
    bool subscribeTileData(TileDataCallback callback, void* user);
    void unsubscribeTileData(TileDataCallback callback, void* user);
    bool subscribeStatus(MapProviderStatusCallback callback, void* user);
    void unsubscribeStatus(MapProviderStatusCallback callback, void* user);
    // Invalid until a view first asks for a tile (acquireTile); the texture then lives as long as the
    // provider.
    gfx::ResourceHandle getTileTexture() const { return texture_; }
    std::uint32_t numTileSlots() const { return numSlots_; }
    std::uint32_t tileSize() const { return desc_.tileSize; }

    MapProviderStatus status();
    TileContingent contingent();
    MapAttribution attribution();
    bool hasTileCache() const { return cache_ != nullptr; }
    int queuedRequests() const { return queueCount_; }
    int tilesInFlight() const { return inFlightCount_.load(std::memory_order_acquire); }
    // Asks the proxy for its information again (as after a connectivity change to internet).
    void requestProviderInfo();

private:
    struct SlotRef {
        std::uint64_t key;
        std::uint16_t slotIdx;
    };
    struct QueuedRequest {
        std::int32_t priority;
        std::uint64_t key;
        const void* view;
        std::uint8_t noNetwork;
    };
    struct ActiveRequest {
        std::uint64_t key;
        net::HTTPRequest* request;
    };
    struct TileReport {
        std::uint64_t key;
        std::uint16_t slotIdx;
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t rowPitch;
        std::uint8_t* block;
        const std::uint8_t* pixels;
    };

    static void onProviderInfo(std::uint32_t result, const RESTResponse& response);
    static void onReachability(std::uint32_t result, const RESTResponse& response);
    static void onTileResponse(net::HTTPRequest* request, std::uint32_t result,
                               const net::HTTPResponse& response);
    static void onCachedTile(void* user, std::uint64_t key, const std::uint8_t* data, std::uint32_t size);
    static void onAttributionRestored(void* user, const std::uint8_t* bytes, const TileCacheLogoEntry* logos,
                                      const std::uint8_t* base);
    static void onConnectivity(void* context, const net::ConnectivityEvent* event);
    static void applyPostedStatus(void* context, void* payload, std::uint64_t size);
    static void applyPostedContingent(void* context, void* payload, std::uint64_t size);
    static void onContingentTimer(void* context, void* payload, std::uint64_t size);

    void handleProviderInfo(std::uint32_t result, const RESTResponse& response);
    bool parseAttribution(const void* root, MapAttribution* out, std::uint8_t* const* logoBuffers);
    void handleReachability(const RESTResponse& response);
    void handleTileResponse(std::uint64_t key, std::uint32_t result, const net::HTTPResponse& response);
    // False when the data are no tile picture (not when there was no room to decode them now).
    bool processTileResponse(std::uint64_t key, const std::uint8_t* data, std::uint64_t size);
    void restoreAttribution(const std::uint8_t* bytes, const TileCacheLogoEntry* logos,
                            const std::uint8_t* base);
    void handleContingent(const TileContingent& record);
    void uploadReports();
    void dispatchRequests();
    bool sendTileRequest(std::uint64_t key);
    // Holds tile requests back after a refusal for now: for retryAfterMs, or when that is -1 for the next
    // step of the backoff.
    void holdNetwork(std::int64_t retryAfterMs);
    bool networkHeld() const;
    // The answer to a tile that is not there, handled apart from failures of the provider.
    void handleMissingTile(std::uint64_t key);
    // Counts a tile received from the network against the daily contingent; sends the report when due.
    void countReceivedTile();
    void changeStatus(std::uint32_t set, std::uint32_t clear, std::int32_t httpStatus, const char* postName);
    // A change of the status flags, applied to the flags as they are when it reaches the main thread, so that
    // changes posted from several threads never undo each other.
    struct StatusChange {
        std::uint32_t set;
        std::uint32_t clear;
        std::int32_t httpStatus;
    };
    void postStatus(const StatusChange& change, const char* name);
    void applyStatus(const StatusChange& change);
    bool markInFlight(std::uint64_t key);
    void clearInFlight(std::uint64_t key);
    bool isInFlight(std::uint64_t key);
    std::uint8_t* allocUploadBlock();
    void freeUploadBlock(std::uint8_t* block);
    std::int64_t nowMs() const;
    std::uint32_t unixNow() const;
    bool reachabilityUrlAllowed(const char* url) const;
    // Makes the tile texture on the first call (when the description asks for the render system).
    void createTexture();

    utils::IHeap* heap_;
    TileDataProviderDesc desc_;
    char locale_[11] = {};
    char baseURL_[512] = {};
    char clientId_[64] = {};
    std::uint32_t numSlots_;
    std::uint64_t blockBytes_;
    sys::TaskQueueManaged* mainQueue_;

    sys::Mutex attributionMutex_{"Attribution mutex"};
    sys::Mutex contingentMutex_{"Map provider tile contingent mutex"};
    sys::Mutex reportMutex_{"TileBackend tile report mutex"};
    sys::Mutex slotMutex_{"TileBackend tile cache mutex"};
    sys::Mutex finishedMutex_{"TileBackend fin. request mutex"};
    sys::Mutex poolMutex_{"TileBackend: upload pool"};
    sys::Mutex pendingMutex_{"TileBackend: pending requests"};
    sys::Mutex statusMutex_{"Map provider status mutex"};

    RESTClient* infoClient_ = nullptr;
    RESTClient* reachabilityClient_ = nullptr;
    net::HTTPConnection* tileConnection_ = nullptr;
    TileCache* cache_ = nullptr;
    std::atomic<bool> infoOutstanding_{false};

    TileSlot* slots_ = nullptr;
    std::vector<SlotRef> resident_;
    std::vector<SlotRef> free_;
    QueuedRequest queue_[kMaxQueuedRequests];
    int queueCount_ = 0;
    ActiveRequest active_[kMaxActiveRequests];
    int activeCount_ = 0;
    std::vector<std::uint64_t> finished_;
    std::vector<std::uint64_t> inFlight_;
    std::atomic<int> inFlightCount_{0};
    std::vector<TileReport> reports_;
    // Performance-counter milliseconds until which no tile request is sent, and the backoff step of the
    // refusals without Retry-After since the last good answer.
    std::atomic<std::int64_t> networkHoldUntilMs_{0};
    std::atomic<int> holdStep_{0};
    // Tiles answered "not found" (outside the server's coverage): not asked for again until their time.
    MissingTileMemory missing_{kMaxMissingTiles};

    std::uint8_t* pool_ = nullptr;
    std::uint8_t* freeBlocks_[kUploadBlocks] = {};
    int freeBlockCount_ = 0;

    MapAttribution attribution_{};
    std::uint8_t* logoBuffers_[kMaxAttributionLogos] = {};
    std::uint8_t* spareLogoBuffers_[kMaxAttributionLogos] = {};
    MapProviderStatus status_{0x1FC, 200};
    TileContingent contingent_{0, 0, 0};
    gfx::ResourceHandle texture_ = gfx::RENDER_RESOURCE_INVALID;
    bool textureRequested_ = false;

    utils::CallbackList<TileDataCallback, 16> tileDataResponseCbSubscriptions_;
    utils::CallbackList<MapProviderStatusCallback, 16> mapProviderResponseCbSubscriptions_;
    sys::ThreadChecker thread_; // the main thread, asserted by the operations said above to run there
};

} // namespace map
