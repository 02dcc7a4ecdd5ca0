#include "http/snapshot_server.h"

#include "device/camera_state.h"
#include "device/tls_identity.h"
#include "video/snapshot.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace camsim {

namespace {

struct Size {
    int width;
    int height;
};

// The size tokens of the snapshot address: "S" small, "M" medium, "L" the line's own size, "x270" to "x1080"
// heights.
std::optional<Size> sizeFor(const std::string& token, const VideoLine& line) {
    if (token.empty() || token == "L") {
        return Size{line.width, line.height};
    }
    if (token == "S") {
        return Size{320, 180};
    }
    if (token == "x270") {
        return Size{480, 270};
    }
    if (token == "M") {
        return Size{640, 360};
    }
    if (token == "x540") {
        return Size{960, 540};
    }
    if (token == "x810") {
        return Size{1440, 810};
    }
    if (token == "x1080") {
        return Size{1920, 1080};
    }
    return std::nullopt;
}

} // namespace

SnapshotServer::SnapshotServer(DeviceHooks& device) : device_(device) {}

SnapshotServer::~SnapshotServer() {
    stop();
}

bool SnapshotServer::start(const std::string& address, uint16_t httpPort, uint16_t httpsPort,
                           std::string& error) {
    http_.server = std::make_unique<httplib::Server>();
    https_.server = std::make_unique<httplib::SSLServer>([this](SSL_CTX& ctx) {
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        device_.tls().installOn(&ctx);
        return true;
    });
    routes(*http_.server, false);
    routes(*https_.server, true);
    httpPort_ = httpPort;
    httpsPort_ = httpsPort;
    if (!listen(http_, address, httpPort_, error) || !listen(https_, address, httpsPort_, error)) {
        stop();
        return false;
    }
    return true;
}

bool SnapshotServer::listen(Listener& listener, const std::string& address, uint16_t& port,
                            std::string& error) {
    httplib::Server& server = *listener.server;
    // A camera answers few requests at a time; keep the thread count low when many cameras run in one
    // process.
    server.new_task_queue = [] { return new httplib::ThreadPool(2); };
    // Idle keep-alive connections would hold those threads; clients that come back simply reconnect.
    server.set_keep_alive_timeout(1);
    if (&listener == &https_) {
        // The TLS handshake runs under the read time-out, and a loaded machine may take longer than the
        // library's 5 s for it; idle connections still end after the keep-alive second.
        server.set_read_timeout(60);
        server.set_write_timeout(60);
    }
    if (port == 0) {
        const int chosen = server.bind_to_any_port(address);
        if (chosen <= 0) {
            error = "cannot open a web port on " + address;
            return false;
        }
        port = static_cast<uint16_t>(chosen);
    } else if (!server.bind_to_port(address, port)) {
        error = "cannot open web port " + std::to_string(port) + " on " + address;
        return false;
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    listener.thread = std::thread([&server, finished] {
        server.listen_after_bind();
        *finished = true;
    });
    // stop() only ends a server that is already running: until the thread has started listening, a stop
    // would be lost and the join in stop() would wait for ever.
    while (!server.is_running() && !*finished) {
        std::this_thread::yield();
    }
    return true;
}

void SnapshotServer::stop() {
    for (Listener* l : {&http_, &https_}) {
        if (l->server) {
            l->server->stop();
        }
        if (l->thread.joinable()) {
            l->thread.join();
        }
        l->server.reset();
    }
}

void SnapshotServer::routes(httplib::Server& server, bool secure) {
    server.Get(R"(/snap\.jpg)", [this, secure](const httplib::Request& req, httplib::Response& res) {
        snapshot(req, res, secure, false);
    });
    // The replay picture's size token follows the path directly, without a question mark.
    server.Get(R"(/replay\.jpg(&JpegSize=[A-Za-z0-9]+)?)",
               [this, secure](const httplib::Request& req, httplib::Response& res) {
                   snapshot(req, res, secure, true);
               });
    server.Get("/Settings.html", [this, secure](const httplib::Request& req, httplib::Response& res) {
        if (authorized(req, res, secure)) {
            res.set_content("<html><body><h1>camsim</h1></body></html>", "text/html");
        }
    });
}

bool SnapshotServer::authorized(const httplib::Request& request, httplib::Response& response, bool secure) {
    CameraState& state = device_.state();
    if (state.httpOpen()) {
        return true;
    }
    const auto digest = [&state](const std::string& user) { return state.httpDigest(user); };
    const auto verify = [&state](const std::string& user, const std::string& password) {
        return state.checkHttpCredentials(user, password);
    };
    if (request.has_header("Authorization") &&
        auth_.check(request.get_header_value("Authorization"), request.method, request.target, secure, digest,
                    verify)) {
        return true;
    }
    response.status = 401;
    for (const std::string& challenge : auth_.challenges(secure)) {
        response.set_header("WWW-Authenticate", challenge);
    }
    // The client answers the challenge on a new connection: the idle second of this one may run out
    // before a loaded client has its answer ready.
    response.set_header("Connection", "close");
    return false;
}

namespace {

// Spoils the frame header (SOF0 or SOF2) of a baseline or progressive JPEG.
void damageSnapshot(Bytes& jpeg, SnapshotDamage damage) {
    if (damage == SnapshotDamage::None) {
        return;
    }
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xFF || (jpeg[i + 1] != 0xC0 && jpeg[i + 1] != 0xC2)) {
            continue;
        }
        if (damage == SnapshotDamage::Oversized) {
            for (size_t k = 5; k <= 8; ++k) {
                jpeg[i + k] = 0xFF;
            }
        } else {
            // Marker, length, precision, size and component count become filler bytes.
            for (size_t k = 0; k < 10; ++k) {
                jpeg[i + k] = 0x00;
            }
        }
        return;
    }
}

} // namespace

void SnapshotServer::snapshot(const httplib::Request& request, httplib::Response& response, bool secure,
                              bool replay) {
    if (!authorized(request, response, secure)) {
        return;
    }
    const CameraOptions& options = device_.state().options();
    int line = 1;
    std::string token;
    if (replay) {
        const std::string marker = "&JpegSize=";
        const size_t at = request.path.find(marker);
        token = at == std::string::npos ? request.get_param_value("JpegSize")
                                        : request.path.substr(at + marker.size());
    } else {
        if (request.has_param("JpegCam")) {
            line = std::atoi(request.get_param_value("JpegCam").c_str());
        }
        token = request.get_param_value("JpegSize");
    }
    if (line < 1 || static_cast<size_t>(line) > options.lines.size()) {
        response.status = 404;
        return;
    }
    const auto size = sizeFor(token, options.lines[static_cast<size_t>(line - 1)]);
    if (!size) {
        response.status = 400;
        return;
    }
    const auto elapsed = std::chrono::steady_clock::now() - started_;
    const int64_t frame = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
    // A replayed picture shows an earlier moment of the line.
    Bytes jpeg =
        encodeSnapshot(size->width, size->height, line, replay ? frame / 2 : frame, options.groundScene);
    if (jpeg.empty()) {
        response.status = 500;
        return;
    }
    if (!replay) {
        damageSnapshot(jpeg, options.snapshotDamage);
        if (options.snapshotDelay.count() > 0) {
            std::this_thread::sleep_for(options.snapshotDelay);
        }
    }
    response.set_content(std::string(jpeg.begin(), jpeg.end()), "image/jpeg");
}

} // namespace camsim
