#include "mapproxy/map_proxy.h"

#include "io/jpeg.h"

#include <httplib.h>
#include <lodepng.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace mapproxy {

namespace {

std::vector<std::uint8_t> tilePixels(std::uint32_t zoom, std::uint32_t x, std::uint32_t y,
                                     std::uint32_t size) {
    std::uint8_t rgb[3];
    tileColour(zoom, x, y, rgb);
    std::vector<std::uint8_t> pixels(std::size_t{size} * size * 4);
    for (std::uint32_t row = 0; row < size; ++row) {
        for (std::uint32_t column = 0; column < size; ++column) {
            const bool border = row < 8 || column < 8 || row >= size - 8 || column >= size - 8;
            std::uint8_t* pixel = &pixels[(std::size_t{row} * size + column) * 4];
            for (int c = 0; c < 3; ++c) {
                pixel[c] = border ? 255 : rgb[c];
            }
            pixel[3] = 255;
        }
    }
    return pixels;
}

std::uint32_t queryNumber(const httplib::Request& request, const char* name) {
    return request.has_param(name) ? static_cast<std::uint32_t>(std::stoul(request.get_param_value(name)))
                                   : 0;
}

constexpr char kMapProxyErrorPage[] =
    "<!DOCTYPE html><html><head><title>Error</title></head><body><h1>Tile not available</h1></body></html>";

} // namespace

void tileColour(std::uint32_t zoom, std::uint32_t x, std::uint32_t y, std::uint8_t rgb[3]) {
    // Steps of 16 keep the colours apart after JPEG compression.
    rgb[0] = static_cast<std::uint8_t>(16 * ((x * 7 + zoom) % 14) + 16);
    rgb[1] = static_cast<std::uint8_t>(16 * ((y * 5 + zoom) % 14) + 16);
    rgb[2] = static_cast<std::uint8_t>(16 * (zoom % 14) + 16);
}

std::vector<std::uint8_t> encodeTile(TileFormat format, std::uint32_t zoom, std::uint32_t x, std::uint32_t y,
                                     std::uint32_t size) {
    const std::vector<std::uint8_t> pixels = tilePixels(zoom, x, y, size);
    if (format == TileFormat::Png) {
        std::vector<unsigned char> png;
        lodepng::encode(png, pixels, size, size);
        return png;
    }
    io::EncodedJPEG encoded =
        io::encodeJPEG(nullptr, pixels.data(), size, size, size * 4, io::kJPEGEncodeRGBA, 95);
    std::vector<std::uint8_t> jpeg(encoded.data, encoded.data + encoded.size);
    io::freeEncodedJPEG(&encoded);
    return jpeg;
}

MapProxy::MapProxy(MapProxySettings settings) : settings_(std::move(settings)) {}

void MapProxy::setTileFormat(TileFormat format) {
    std::lock_guard lock(mutex_);
    format_ = format;
}

void MapProxy::setTileAnswer(TileAnswer answer, int failureStatus) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
    failureStatus_ = failureStatus;
}

void MapProxy::setOrigin(const std::string& origin) {
    std::lock_guard lock(mutex_);
    settings_.origin = origin;
}

void MapProxy::setDelayMs(int delayMs) {
    std::lock_guard lock(mutex_);
    delayMs_ = delayMs;
}

void MapProxy::setRetryAfter(const std::string& value) {
    std::lock_guard lock(mutex_);
    retryAfter_ = value;
}

void MapProxy::setCoverageMaxZoom(int zoom) {
    std::lock_guard lock(mutex_);
    coverageMaxZoom_ = zoom;
}

void MapProxy::setInfoJson(const std::string& json) {
    std::lock_guard lock(mutex_);
    infoOverride_ = json;
}

std::vector<std::string> MapProxy::tileQueries() {
    std::lock_guard lock(mutex_);
    return tileQueries_;
}

std::string MapProxy::infoJson() {
    {
        std::lock_guard lock(mutex_);
        if (!infoOverride_.empty()) {
            return infoOverride_;
        }
    }
    return defaultInfoJson();
}

// One logo size and colour; the logo is a 1x1 PNG.
std::string MapProxy::defaultInfoJson() {
    std::lock_guard lock(mutex_);
    char json[2048];
    std::snprintf(json, sizeof json,
                  R"({"maxTileAgeInDays": %d, "maxNumTilesPerDayAndUser": %d,
 "attribution": {"provider": %d, "testUrl": "%s/reachability", "type": 1,
  "text": {"content": "%s", "fontSize": 12, "insetX": 4, "insetY": 3,
           "foregroundColor": {"r": 255, "g": 255, "b": 255, "a": 200}},
  "logo": {"numSizes": 1, "numColors": 1, "sizes": [24],
           "logosBase64": {"1572864": "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="}},
  "link": "https://maps.example/terms", "position": {"anchor": 3, "offsetX": 10, "offsetY": 12},
  "backgroundColor": {"r": 0, "g": 0, "b": 0, "a": 128}}})",
                  settings_.maxTileAgeInDays, settings_.maxNumTilesPerDayAndUser, settings_.provider,
                  settings_.origin.c_str(), settings_.attributionText.c_str());
    return json;
}

void MapProxy::install(httplib::Server& server) {
    server.Get(R"(/reachability/?)", [this](const httplib::Request&, httplib::Response& response) {
        ++reachabilityRequests_;
        response.status = settings_.reachabilityStatus;
        response.set_content("ok", "text/plain");
    });
    server.Get("/maps/production/mapsProxy.php", [this](const httplib::Request& request,
                                                        httplib::Response& response) {
        if (request.get_param_value("clientId") != settings_.clientId) {
            response.status = 403;
            return;
        }
        if (request.has_param("getAccessInfo")) {
            ++infoRequests_;
            response.set_content(infoJson(), "application/json");
            return;
        }
        if (request.get_param_value("update") == "dailyContingent") {
            ++contingentReports_;
            response.set_content("{}", "application/json");
            return;
        }
        ++tileRequests_;
        TileFormat format;
        TileAnswer answer;
        int failureStatus;
        int delayMs;
        std::string retryAfter;
        int coverageMaxZoom;
        {
            std::lock_guard lock(mutex_);
            tileQueries_.push_back(request.target);
            format = format_;
            answer = answer_;
            failureStatus = failureStatus_;
            delayMs = delayMs_;
            retryAfter = retryAfter_;
            coverageMaxZoom = coverageMaxZoom_;
        }
        if (delayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        }
        const std::uint32_t z = queryNumber(request, "z");
        const std::uint32_t x = queryNumber(request, "x");
        const std::uint32_t y = queryNumber(request, "y");
        if (coverageMaxZoom >= 0 && z > static_cast<std::uint32_t>(coverageMaxZoom)) {
            response.status = 404;
            response.set_content(kMapProxyErrorPage, "text/html");
            return;
        }
        switch (answer) {
        case TileAnswer::Status:
            response.status = failureStatus;
            if (!retryAfter.empty()) {
                response.set_header("Retry-After", retryAfter);
            }
            return;
        case TileAnswer::HtmlPage:
            response.set_content(kMapProxyErrorPage, "text/html");
            return;
        case TileAnswer::JsonBody:
            response.set_content(R"({"error": "tile not available", "code": 17})", "application/json");
            return;
        case TileAnswer::Redirect:
            response.status = 302;
            response.set_header("Location", "https://tiles.elsewhere.example/tile.png");
            response.set_content("<html><body>Moved</body></html>", "text/html");
            return;
        case TileAnswer::DroppedMidBody: {
            auto bytes =
                std::make_shared<std::vector<std::uint8_t>>(encodeTile(format, z, x, y, settings_.tileSize));
            response.set_content_provider(
                bytes->size(), format == TileFormat::Png ? "image/png" : "image/jpeg",
                [bytes](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset > 0) {
                        return false;
                    }
                    sink.write(reinterpret_cast<const char*>(bytes->data()), bytes->size() / 2);
                    return true;
                });
            return;
        }
        case TileAnswer::Damaged:
        case TileAnswer::CutShort: {
            std::vector<std::uint8_t> bytes = encodeTile(format, z, x, y, settings_.tileSize);
            bytes.resize(answer == TileAnswer::Damaged ? bytes.size() / 3 : bytes.size() - bytes.size() / 8);
            response.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
            return;
        }
        case TileAnswer::WrongSize:
        case TileAnswer::Picture: {
            const std::uint32_t size =
                answer == TileAnswer::WrongSize ? settings_.tileSize / 2 : settings_.tileSize;
            const std::vector<std::uint8_t> bytes = encodeTile(format, z, x, y, size);
            response.set_content(std::string(bytes.begin(), bytes.end()),
                                 format == TileFormat::Png ? "image/png" : "image/jpeg");
            return;
        }
        }
    });
}

} // namespace mapproxy
