// camsim: one or more simulated cameras on loopback addresses, until interrupted; `camsim --help` lists the
// options. Passwords come from the environment (CAMSIM_SERVICE_PASSWORD, CAMSIM_USER_PASSWORD,
// CAMSIM_LIVE_PASSWORD) so that they do not show in the process list; without a service password the camera
// starts new.
#include "camsim/camera.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

volatile std::sig_atomic_t interrupted = 0;

constexpr int kDefaultAlarmSeconds = 30;

void usage(std::FILE* to) {
    std::fprintf(
        to,
        "usage: camsim --address 127.0.0.x [options]\n"
        "Runs simulated cameras on loopback addresses until interrupted.\n"
        "\n"
        "options:\n"
        "  --address A          first camera's address (127.0.0.0/8)\n"
        "  --count N            number of cameras, on consecutive addresses and MACs (1)\n"
        "  --lines L            video lines, comma-separated: h264, h265, jpeg (h264)\n"
        "  --size WxH           picture size of every line, multiples of 8 (320x240)\n"
        "  --fps N              frames per second (10)\n"
        "  --b-frames N         B-frames between reference pictures of the H.264 and H.265 lines (0)\n"
        "  --fisheye            fisheye lines: a lens circle and a 180-degree lens table in the frame "
        "metadata\n"
        "  --ground-scene       lines show a still ground with a 1 m grid and posts 2 m tall, seen from 3 m "
        "high,\n"
        "                       30 degrees down, 60 degrees wide, and the lens reports that field of view\n"
        "  --voq-port P         control port (1756; 0 picks a free one)\n"
        "  --http-port P        HTTP port (0 picks a free one)\n"
        "  --https-port P       HTTPS port (0 picks a free one)\n"
        "  --scan-group G       discovery multicast group (239.255.17.56)\n"
        "  --scan-port P        discovery port (1757)\n"
        "  --mac XX-XX-XX-XX-XX-XX  first camera's MAC (00-07-5F-00-00-05)\n"
        "  --cert FILE --key FILE   PEM certificate and key of the TLS servers (default: self-signed)\n"
        "  --alarm-interval S   the analytics alarm turns on and off every S seconds (%d; 0: never)\n"
        "  --login-timeout S    connections that do not log in within S seconds are closed (10)\n"
        "  --max-connections N  control connections served at once (32)\n"
        "  --snapshot-damage D  \"/snap.jpg\" pictures: none, damaged (frame header destroyed) or oversized\n"
        "                       (claims 65535x65535) (none)\n"
        "  --snapshot-delay MS  \"/snap.jpg\" answers after MS milliseconds (0)\n"
        "  --replay-stop S      the recording's replay ends S seconds before the recording's end: no\n"
        "                       pictures from there on and a replay stop message (never)\n"
        "  --replay-gap S,L     the recording holds no pictures for L seconds from S seconds before its end\n"
        "                       on; its replay jumps over them (none)\n"
        "  --recording-length-error S  the recording's range answers give every file's end S seconds\n"
        "                       later than it is; its replay then ends at the true end as above (0)\n"
        "  --managed-by A       the camera is managed by the recorder at IPv4 address A (none)\n"
        "  --firmware X.Y       the firmware version the camera reports (6.10)\n"
        "  --help               this text\n"
        "\n"
        "environment (passwords are not taken on the command line, where the process list shows them):\n"
        "  CAMSIM_SERVICE_PASSWORD  password of the \"service\" account; unset or empty: the camera starts "
        "new\n"
        "                           and waits for its initial service password\n"
        "  CAMSIM_USER_PASSWORD     password of the \"user\" account (empty: none)\n"
        "  CAMSIM_LIVE_PASSWORD     password of the \"live\" account (empty: none)\n",
        kDefaultAlarmSeconds);
}

bool readFile(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::stringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

std::string nextAddress(const std::string& address, int offset) {
    in_addr a{};
    inet_pton(AF_INET, address.c_str(), &a);
    a.s_addr = htonl(ntohl(a.s_addr) + static_cast<uint32_t>(offset));
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// The ground scene on every line, and lens objects that report its field of view (units of 1e-4 rad).
void showGroundScene(camsim::CameraOptions& options, int width, int height) {
    const camsim::GroundSceneView view;
    const double across = view.fieldOfViewDegrees * 3.14159265358979323846 / 180.0;
    const double down = 2.0 * std::atan(std::tan(across / 2.0) * height / std::max(1, width));
    options.groundScene = view;
    options.calibration.lensObjects = true;
    options.calibration.fieldOfViewH = static_cast<uint16_t>(std::lround(across * 1e4));
    options.calibration.fieldOfViewV = static_cast<uint16_t>(std::lround(down * 1e4));
}

} // namespace

int main(int argc, char** argv) {
    camsim::CameraOptions base;
    base.servicePassword = envOr("CAMSIM_SERVICE_PASSWORD");
    base.userPassword = envOr("CAMSIM_USER_PASSWORD");
    base.livePassword = envOr("CAMSIM_LIVE_PASSWORD");
    int count = 1;
    int width = 320;
    int height = 240;
    int fps = 10;
    int bFrames = 0;
    bool fisheye = false;
    bool groundScene = false;
    std::vector<camsim::VideoCodec> codecs = {camsim::VideoCodec::H264};
    std::string certFile;
    std::string keyFile;
    base.alarmInterval = std::chrono::seconds(kDefaultAlarmSeconds);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (arg == "--fisheye") {
            fisheye = true;
            continue;
        }
        if (arg == "--ground-scene") {
            groundScene = true;
            continue;
        }
        if (i + 1 >= argc) {
            usage(stderr);
            return 2;
        }
        const char* value = argv[++i];
        if (arg == "--address") {
            base.address = value;
        } else if (arg == "--count") {
            count = std::max(1, std::atoi(value));
        } else if (arg == "--voq-port") {
            base.voqPort = static_cast<uint16_t>(std::atoi(value));
        } else if (arg == "--http-port") {
            base.httpPort = static_cast<uint16_t>(std::atoi(value));
        } else if (arg == "--https-port") {
            base.httpsPort = static_cast<uint16_t>(std::atoi(value));
        } else if (arg == "--scan-group") {
            base.scanGroup = value;
        } else if (arg == "--scan-port") {
            base.scanPort = static_cast<uint16_t>(std::atoi(value));
        } else if (arg == "--b-frames") {
            bFrames = std::max(0, std::atoi(value));
        } else if (arg == "--fps") {
            fps = std::max(1, std::atoi(value));
        } else if (arg == "--size") {
            if (std::sscanf(value, "%dx%d", &width, &height) != 2) {
                usage(stderr);
                return 2;
            }
        } else if (arg == "--mac") {
            unsigned m[6];
            if (std::sscanf(value, "%x-%x-%x-%x-%x-%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) != 6) {
                usage(stderr);
                return 2;
            }
            for (int k = 0; k < 6; ++k) {
                base.mac[static_cast<size_t>(k)] = static_cast<uint8_t>(m[k]);
            }
        } else if (arg == "--lines") {
            codecs.clear();
            std::stringstream list(value);
            std::string name;
            while (std::getline(list, name, ',')) {
                if (name == "h264") {
                    codecs.push_back(camsim::VideoCodec::H264);
                } else if (name == "h265") {
                    codecs.push_back(camsim::VideoCodec::H265);
                } else if (name == "jpeg") {
                    codecs.push_back(camsim::VideoCodec::Jpeg);
                } else {
                    usage(stderr);
                    return 2;
                }
            }
        } else if (arg == "--alarm-interval") {
            base.alarmInterval = std::chrono::seconds(std::max(0, std::atoi(value)));
        } else if (arg == "--login-timeout") {
            base.loginTimeout = std::chrono::seconds(std::max(1, std::atoi(value)));
        } else if (arg == "--max-connections") {
            base.maxConnections = std::max(1, std::atoi(value));
        } else if (arg == "--snapshot-damage") {
            const std::string damage = value;
            if (damage == "none") {
                base.snapshotDamage = camsim::SnapshotDamage::None;
            } else if (damage == "damaged") {
                base.snapshotDamage = camsim::SnapshotDamage::Damaged;
            } else if (damage == "oversized") {
                base.snapshotDamage = camsim::SnapshotDamage::Oversized;
            } else {
                usage(stderr);
                return 2;
            }
        } else if (arg == "--snapshot-delay") {
            base.snapshotDelay = std::chrono::milliseconds(std::max(0, std::atoi(value)));
        } else if (arg == "--firmware") {
            unsigned major = 0;
            unsigned minor = 0;
            if (std::sscanf(value, "%u.%u", &major, &minor) != 2 || major > 255 || minor > 255) {
                usage(stderr);
                return 2;
            }
            base.firmwareVersion = major << 24 | minor << 16;
        } else if (arg == "--replay-stop") {
            base.replayStopBeforeEnd = std::max(0, std::atoi(value));
        } else if (arg == "--replay-gap") {
            int before = 0;
            int length = 0;
            if (std::sscanf(value, "%d,%d", &before, &length) != 2 || before < 0 || length <= 0) {
                usage(stderr);
                return 2;
            }
            base.replayGapBeforeEnd = before;
            base.replayGapSeconds = static_cast<uint32_t>(length);
        } else if (arg == "--recording-length-error") {
            base.recordingLengthError = static_cast<uint32_t>(std::max(0, std::atoi(value)));
        } else if (arg == "--managed-by") {
            in_addr recorder{};
            if (inet_pton(AF_INET, value, &recorder) != 1) {
                usage(stderr);
                return 2;
            }
            base.managingRecorder = value;
        } else if (arg == "--cert") {
            certFile = value;
        } else if (arg == "--key") {
            keyFile = value;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (!certFile.empty() && (!readFile(certFile.c_str(), base.certificatePem) ||
                              !readFile(keyFile.c_str(), base.privateKeyPem))) {
        std::fprintf(stderr, "camsim: cannot read the certificate or key\n");
        return 1;
    }
    if (groundScene) {
        showGroundScene(base, width, height);
    }
    base.lines.clear();
    for (camsim::VideoCodec codec : codecs) {
        camsim::VideoLine line{codec, width, height, fps};
        line.fisheye = fisheye;
        line.bFrames = bFrames;
        base.lines.push_back(line);
    }

    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    for (int i = 0; i < count; ++i) {
        camsim::CameraOptions options = base;
        options.address = nextAddress(base.address, i);
        options.mac[5] = static_cast<uint8_t>(base.mac[5] + i);
        auto camera = std::make_unique<camsim::Camera>(options);
        if (!camera->start()) {
            std::fprintf(stderr, "camsim: %s: %s\n", options.address.c_str(), camera->lastError().c_str());
            return 1;
        }
        std::printf("camsim: %s voq %u http %u https %u%s\n", camera->address().c_str(), camera->voqPort(),
                    camera->httpPort(), camera->httpsPort(),
                    camera->waitsForInitialPassword() ? " (waiting for its initial password)" : "");
        cameras.push_back(std::move(camera));
    }
    std::fflush(stdout);
    std::signal(SIGINT, [](int) { interrupted = 1; });
    std::signal(SIGTERM, [](int) { interrupted = 1; });
    while (interrupted == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    cameras.clear();
    return 0;
}
