#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// A stand-in for the map tile proxy, for tests and development: it answers the provider information
// (JSON), tiles (PNG or JPEG pictures drawn from the tile's key), the daily contingent report and the
// reachability test, and can answer slowly, with an error status or with damaged pictures.

namespace httplib {
class Server;
}

namespace mapproxy {

enum class TileFormat { Png, Jpeg };

// How tile requests are answered.
enum class TileAnswer {
    Picture,        // a tile picture
    Status,         // the status in failureStatus, no body
    Damaged,        // status 200 with the first third of the picture
    CutShort,       // status 200 with the picture less its last eighth
    WrongSize,      // a picture of half the tile size
    HtmlPage,       // status 200 with an HTML error page, as a portal or a misconfigured server sends
    JsonBody,       // status 200 with a JSON error text
    DroppedMidBody, // the whole length announced, half the picture sent, then the connection dropped
    Redirect        // 302 to another host, with a small HTML body
};

struct MapProxySettings {
    std::string clientId = "kelvara-devtest";
    // The origin the proxy is reached at ("https://127.0.0.1:port"): the attribution's test URL lies on it.
    std::string origin;
    std::int32_t provider = 7;
    std::int32_t maxTileAgeInDays = 30;
    std::int32_t maxNumTilesPerDayAndUser = 1000;
    std::string attributionText = "\xC2\xA9 Kartenwerk M\xC3\xBCnchen";
    std::uint32_t tileSize = 256;
    // Answers the reachability test with this status.
    int reachabilityStatus = 200;
};

// The pixel a tile has everywhere except its 8-pixel border, which is white; both formats use it.
void tileColour(std::uint32_t zoom, std::uint32_t x, std::uint32_t y, std::uint8_t rgb[3]);
// The tile picture as the proxy sends it.
std::vector<std::uint8_t> encodeTile(TileFormat format, std::uint32_t zoom, std::uint32_t x, std::uint32_t y,
                                     std::uint32_t size);

class MapProxy {
public:
    explicit MapProxy(MapProxySettings settings);

    // Installs the routes; the server must outlive nothing of this object beyond its own life.
    void install(httplib::Server& server);

    // The origin once the server's port is known.
    void setOrigin(const std::string& origin);
    // What to answer from now on.
    void setTileFormat(TileFormat format);
    void setTileAnswer(TileAnswer answer, int failureStatus = 503);
    void setDelayMs(int delayMs);
    // Sent with Status answers when not empty.
    void setRetryAfter(const std::string& value);
    // Tiles of a higher zoom lie outside the coverage and are answered 404 with an HTML page; -1: none.
    void setCoverageMaxZoom(int zoom);
    void setInfoJson(const std::string& json); // empty: the default answer
    std::string defaultInfoJson();

    int infoRequests() const { return infoRequests_.load(); }
    int tileRequests() const { return tileRequests_.load(); }
    int contingentReports() const { return contingentReports_.load(); }
    int reachabilityRequests() const { return reachabilityRequests_.load(); }
    std::vector<std::string> tileQueries();

private:
    std::string infoJson();

    MapProxySettings settings_;
    std::mutex mutex_;
    TileFormat format_ = TileFormat::Png;
    TileAnswer answer_ = TileAnswer::Picture;
    int failureStatus_ = 503;
    int delayMs_ = 0;
    std::string retryAfter_;
    int coverageMaxZoom_ = -1;
    std::string infoOverride_;
    std::vector<std::string> tileQueries_;
    std::atomic<int> infoRequests_{0};
    std::atomic<int> tileRequests_{0};
    std::atomic<int> contingentReports_{0};
    std::atomic<int> reachabilityRequests_{0};
};

} // namespace mapproxy
