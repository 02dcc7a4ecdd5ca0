#pragma once
// Fetches still pictures of one camera for the snapshot preview: "/snap.jpg" over HTTPS with the camera's
// login, about twice a second while active, or the thumbnail the network scan fetches for a camera it found
// that offers one. The HTTP answer is checked and decoded on the HTTP client's thread and the pixels are
// handed to the image callback on the main thread; thumbnails arrive and are decoded on the main thread. The
// connection is kept between fetches and rebuilt when the camera's address or login changes. The camera must
// present the certificate approved for it (pinned by the device manager) or, without one, a device
// certificate the user accepted into the program's store; while its certificate waits for the user nothing
// of the camera is shown.
//
// Thread: main thread only, except the HTTP answer handler (see the .cpp).

#include "common/app_services.h"
#include "fendra_fwd.h"
#include "io/jpeg.h"
#include "model/device_states.h"
#include "net/net_fwd.h"
#include "sys/thread_checker.h"
#include "ui/run_loop_item.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace net {
class HTTPRequest;
} // namespace net

class PreviewFetcher final : public ui::IUIRunLoopItem {
public:
    // Pixels are 32-bit RGBA rows; null when fetching stops.
    using ImageCallback = std::function<void(const std::uint8_t* pixels, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t stride)>;

    enum State : std::int32_t { kIdle = 0, kDelivering = 1, kFetching = 2, kWaiting = 3 };

    static constexpr std::uint32_t kRefreshMs = 500;
    // Pictures beyond these are refused from their header, before anything is sized by them.
    static constexpr std::uint32_t kMaxPictureSide = 8192;
    static constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 25;
    static constexpr std::uint16_t kHttpsPort = 443;

    explicit PreviewFetcher(const AppServices& services);
    ~PreviewFetcher() override;
    PreviewFetcher(const PreviewFetcher&) = delete;
    PreviewFetcher& operator=(const PreviewFetcher&) = delete;

    void setImageCallback(ImageCallback callback) { imageCallback_ = std::move(callback); }
    // Called on the main thread when a fetch ended without a picture: `answered` when the camera answered (an
    // error, a damaged or oversized picture), false when no answer came (refused, timed out).
    void setFailureCallback(std::function<void(bool answered)> callback) {
        failureCallback_ = std::move(callback);
    }
    void setDevice(model::DeviceData* device);
    model::DeviceData* device() const { return device_; }
    // What the preview shows of a camera before any picture: whether it answers in the local network (so
    // that a picture is fetched), and how many video lines it has; false and 0 without a camera.
    static bool isCameraReached(const model::DeviceData* device);
    static std::uint32_t cameraLineCount(const model::DeviceData* device);
    void setActive(bool active) { active_ = active; }
    bool isActive() const { return active_; }
    // Returns whether a request was issued.
    bool startFetch();
    void stopFetch();
    // Puts an idle fetcher into waiting, so that the next fetch starts after the refresh time.
    void scheduleNext();
    void setRequestedSize(std::uint32_t width, std::uint32_t height, float scale);
    void setLine(std::uint32_t line) { line_ = line; }
    std::uint32_t line() const { return line_; }
    // The port of the camera's HTTPS server (443 unless a test serves it elsewhere).
    void setHttpsPort(std::uint16_t port) { port_ = port; }

    std::int32_t state() const { return state_.load(); }
    // The pending thumbnail request of the network scan, -1 when none.
    std::int32_t thumbnailRequest() const { return thumbnailRequest_; }
    std::int32_t responseCount() const { return responseCount_.load(); }
    // The path of the last request issued (no credentials in it).
    const std::string& lastPath() const { return lastPath_; }

    // Checks the picture's size from its header before decoding it to RGBA; kind 0 for an empty, damaged or
    // oversized picture. Free the result with io::freeDecodedJPEG.
    static io::JPEGImage decodePicture(utils::IHeap* heap, const void* data, std::uint64_t length);

    std::int32_t onRunLoopUpdate(std::uint32_t elapsedMs, std::uint64_t msSinceStart) override;

private:
    struct Delivery;

    static void onHttpResponse(net::HTTPRequest* request, std::uint32_t result,
                               const net::HTTPResponse& response);
    static void onDelivered(void* context, void* payload, std::uint64_t size);
    static void onFailed(void* context, void* payload, std::uint64_t size);
    static void onThumbnail(void* context, std::uint16_t request, const std::uint8_t* jpeg,
                            std::uint64_t length);
    void thumbnailArrived(std::uint16_t request, const std::uint8_t* jpeg, std::uint64_t length);
    bool requestThumbnail(bool httpAllowed);
    bool startHttpFetch();
    void finishFetch(const Delivery* delivery);
    void enterWaiting();
    void leaveRunLoop();
    void destroyConnection();
    bool ensureConnection(const char* baseUrl, const char* user, const char* password);

    AppServices services_;
    ImageCallback imageCallback_;
    std::function<void(bool)> failureCallback_;
    model::DeviceData* device_ = nullptr;
    net::HTTPConnection* connection_ = nullptr;
    net::HTTPCredentials* connectionCredentials_ = nullptr;
    std::string connectionBase_;
    // A model::ConnectionStateObserver: told of every evaluation of the camera.
    std::shared_ptr<
        std::function<void(model::DeviceData*, model::EDeviceConnectionState, model::EDeviceConnectionState)>>
        listener_;
    bool active_ = false;
    bool inRunLoop_ = false;
    std::uint64_t elapsed_ = 0;
    std::atomic<std::int32_t> responseCount_{0};
    std::uint32_t requestedWidth_ = 0;
    std::uint32_t requestedHeight_ = 0;
    float scale_ = 1.0f;
    std::uint32_t line_ = 1;
    std::uint16_t port_ = kHttpsPort;
    std::atomic<std::int32_t> state_{kIdle};
    std::int32_t thumbnailRequest_ = -1;
    bool thumbnailListening_ = false;
    // A picture went to the image callback since the last stop.
    bool pictureDelivered_ = false;
    // The camera's certificate waits for the user: "no picture" was shown and the fetcher only looks again.
    bool heldForCertificate_ = false;
    // Tells answers of an earlier fetch (before a stop or a change of camera) from the current one.
    std::atomic<std::uint32_t> generation_{0};
    std::string lastPath_;
    sys::ThreadChecker thread_; // the thread its posted tasks run on
};
