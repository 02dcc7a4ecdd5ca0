// A simulated camera for tests and development: one instance behaves like one camera on one loopback address.
// It serves the control protocol (TLS, challenge-response log-in, configuration store, messages, live video),
// answers the network scan, and serves snapshots over HTTP(S). Thread-safe: every public call may come from
// any thread; the camera runs its own threads between start() and stop().
#pragma once

#include "camsim/calibration_options.h"
#include "camsim/ground_scene.h"
#include "camsim/image_setup_options.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace camsim {

using Bytes = std::vector<uint8_t>;
using Mac = std::array<uint8_t, 6>;

// The log-in levels a client can reach; the numbers are what the client library reports as privilege level.
enum class Level : int { None = 0, User = 1, Service = 2, Live = 3 };

// Names of the accounts, as installers see them: "service", "user", "live".
const char* accountName(Level level);

enum class VideoCodec { H264, H265, Jpeg };

// RTP payload types the camera uses for each codec.
constexpr uint8_t kPayloadTypeH264 = 35;
constexpr uint8_t kPayloadTypeH265 = 102;
constexpr uint8_t kPayloadTypeJpeg = 26;
uint8_t payloadTypeOf(VideoCodec codec);

struct VideoLine {
    VideoCodec codec = VideoCodec::H264;
    // Multiples of 8 (the JPEG RTP form counts in blocks of 8 pixels).
    int width = 320;
    int height = 240;
    int framesPerSecond = 10;
    // Seconds between key frames; a client's key frame request (a write of CONF_ENC_QUANT_ADJUST on the
    // line, as the video client sends it) makes the next picture one at once.
    int keyFrameSeconds = 2;
    // B-frames between reference pictures (H.264 and H.265): the pictures then go out in decoding order,
    // each with the RTP timestamp of its own presentation time.
    int bFrames = 0;
    // Every n-th access unit that is no key frame is lost on the way to every viewer: its packets are
    // numbered but never sent (0: none is lost).
    int lostUnitPeriod = 0;
    // With every picture the line also sends an analytics packet (RTP payload type 98) describing the
    // moving box as an object.
    bool analytics = false;
    // A fisheye camera: the picture lies in a lens circle and the H.264 and H.265 access units carry the
    // frame metadata with a lens table of 180 degrees (camsim/fisheye_lens.h).
    bool fisheye = false;
    // Access units encoded beforehand (H.264 or H.265, the first a key frame) that the line sends in turn in
    // place of encoding its pictures live, starting again from the first at the end and at a key frame
    // request: for measuring a client without the encoder's work beside it on the same machine.
    std::shared_ptr<const std::vector<std::vector<uint8_t>>> encodedUnits = nullptr;
};

// An export account of the camera: a server (FTP) account or a Dropbox account to which the camera copies
// recorded video by itself (CONF_BACKUP). The password stays in the camera: the account settings read
// answers it empty.
struct ExportAccountOption {
    uint32_t deviceType = 1; // 1 server, 2 Dropbox
    std::string name;
    std::string server; // "host:port" of the FTP server
    std::string user;
    std::string password;
    std::string folder; // where the clips go; an empty folder makes the account unusable
    bool dropboxAuthorised = false;
};

// Where a pan-tilt-zoom head points: pan in hundredths of a degree (0 to 35999), tilt in hundredths of a
// degree from straight down (0 to 18000, 9000 level), zoom in hundredths (100 = 1x).
struct PtzPosition {
    uint16_t pan = 0;
    uint16_t tilt = 9000;
    uint16_t zoom = 100;
};

// A preset the head knows from the start: its number (0 to 15), name and position.
struct PtzPresetOption {
    int index = 0;
    std::u16string name;
    PtzPosition position;
};

// The camera's link to the Relvane cloud portal: its operation mode (0 off, 1 on, 2 contact on boot, the
// camera's default), how well it reaches the portal while the mode is not off, and the portal's answer to a
// registration. A registration answers "running" to this many reads of its status, then registers the camera
// when the e-mail and password are the portal account's, else fails with result 229 (authentication
// failed); `failure` (not 0) is the result every registration ends with instead, and a camera that does not
// reach the portal ends with 254 (server not reachable).
struct RelvaneOptions {
    uint32_t mode = 2;
    uint8_t connectivity = 2; // 0 idle, 1 trying to contact, 2 connected
    std::string email = "installer@example.com";
    std::string password = "Portal#Pass1";
    uint8_t failure = 0;
    int readsWhileRegistering = 1;
    // A camera that is registered from the start, to this account.
    std::string registeredAccount;
};

// How "/snap.jpg" spoils its pictures: not at all, with the frame header destroyed (the rest of the picture
// kept), or with a frame header that claims 65535 x 65535 pixels.
enum class SnapshotDamage { None, Damaged, Oversized };

struct CameraOptions {
    // Must be a loopback address (127.0.0.0/8); start() refuses anything else.
    std::string address = "127.0.0.5";
    // 0 picks a free port; the chosen one is available from the accessors after start().
    uint16_t voqPort = 1756;
    uint16_t httpPort = 0;
    uint16_t httpsPort = 0;

    Mac mac = {0x00, 0x07, 0x5F, 0x00, 0x00, 0x05};
    // The device type code and firmware version word (major << 24 | minor << 16 | build, build below 1000);
    // the hardware, software and serial-number texts the camera reports are made from them.
    uint8_t deviceType = 42;
    uint32_t firmwareVersion = 0x060A0000;
    std::string productName = "SIMCAM 5000";
    std::string commercialTypeNumber = "SIM-5000-HD";
    std::string unitName = "camsim";
    std::string deviceTypeGui = "SIMCAM 5000 HD";
    std::string subnetMask = "255.0.0.0";
    std::string gateway = "127.0.0.1";
    bool dhcp = false;
    // Thumbnail requests through the scanner are answered ("BcJpeg" in the scan reply).
    bool thumbnailOverScan = true;
    // The device kind of the capability list (tag 1): 2 a camera, 4 a recorder that serves the pictures and
    // relays of the cameras it manages (commands 0xDC02 and 0xD099).
    uint8_t capabilityKind = 2;
    // The recorder that manages the camera, by its IPv4 address (empty: none). CONF_MANAGING_QTN answers a
    // record of 24 bytes whose first word is that address, its bytes in text order; without one the record
    // is all zero.
    std::string managingRecorder;

    // An empty service password means a new camera that waits for its initial service password: it says so in
    // its capabilities, scan reply and log-in answers. An account without password logs in with the empty
    // password; the web server asks for no credentials only while all three passwords are empty.
    std::string servicePassword;
    std::string userPassword;
    std::string livePassword;

    // PEM certificate and key of the camera's TLS servers; empty: a self-signed one is made at creation.
    std::string certificatePem;
    std::string privateKeyPem;

    std::vector<VideoLine> lines = {VideoLine{}};
    // What "/snap.jpg" answers with (still 200 and image/jpeg), and how long it takes to answer.
    SnapshotDamage snapshotDamage = SnapshotDamage::None;
    std::chrono::milliseconds snapshotDelay{0};

    // Network scan: the camera listens for scan requests on this UDP group and port (on loopback).
    std::string scanGroup = "239.255.17.56";
    uint16_t scanPort = 1757;

    // How long a reboot keeps the camera off the network, and how many reads of CONF_BOOT_STATE after it
    // answer a value below 100 (counting up) before the camera reports that it has finished booting.
    std::chrono::milliseconds rebootDuration{300};
    int bootReadsUntilReady = 0;

    // The recording on the camera's storage: this many one-hour files ending at `recordingEnd` (seconds
    // since 2000-01-01), or when the camera was created while that is 0. A test that computes times within
    // the recording gives the end, so that no clock read of its own can fall on another second.
    int recordingHours = 6;
    uint32_t recordingEnd = 0;
    // A damaged recording, as its replay stream shows it (times in seconds before the recording's end, -1:
    // not damaged). The replay ends at `replayStopBeforeEnd`: no pictures from there on, and the
    // CONF_HD_REPLAY_STOP message. The recording holds no pictures for `replayGapSeconds` from
    // `replayGapBeforeEnd` on: the replay jumps over them to the first picture after. The recording's range
    // answers (CONF_HD_PARTITION_FILE_INFO) give each file's end `recordingLengthError` seconds later than it
    // is; with an error the replay ends at the recording's true end as at `replayStopBeforeEnd` 0.
    int32_t replayStopBeforeEnd = -1;
    int32_t replayGapBeforeEnd = -1;
    uint32_t replayGapSeconds = 0;
    uint32_t recordingLengthError = 0;
    // The recording capability word (capability tag 45, left out when 0): bit 1 extended alarm entries,
    // bit 2 alarm queries bounded below.
    uint32_t recordingCapabilities = 0;
    // How far each read of the export status list moves the camera's own export jobs on, in thousandths of
    // a percent (0: they never end by themselves).
    uint32_t backupProgressPerRead = 50000;
    // Export accounts by account number (the first is number 1); more than 4 is what a faulty device says.
    std::vector<ExportAccountOption> exportAccounts;
    // The clip an export to a server account uploads: this many pictures of the first line's size.
    int exportClipFrames = 10;

    // PBKDF2 iterations of the log-in keys: the fewest a client accepts (voqplus::wire::kMinIterations), as
    // tests log in often.
    uint32_t loginIterations = 100000;

    // A connection that has not logged in this long after it was accepted (its TLS handshake included) is
    // closed.
    std::chrono::milliseconds loginTimeout{10000};
    // The clock that time-out runs on, the steady clock when empty: a test moves its own on instead of
    // waiting (a connection looks at it at least once a second).
    std::function<std::chrono::steady_clock::time_point()> loginClock;
    // Connections beyond this many at once are closed as soon as they are accepted.
    int maxConnections = 32;
    // The analytics alarm turns on and off every this often (message 0x08070C30 to every logged-in client);
    // 0: never on its own.
    std::chrono::milliseconds alarmInterval{0};

    // A pan-tilt-zoom head (capability tag 2): it turns the test pattern's view; the orientation query
    // answers `ptzOrientation` (1: native).
    bool ptz = false;
    uint16_t ptzOrientation = 1;
    std::vector<PtzPresetOption> ptzPresets;
    // The head's pictures carry its position and lens in their frame metadata (camsim/head_metadata.h).
    bool ptzFrameMetadata = false;
    // Regions of interest (capability tag 3): CONF_ROI writes select a region of the picture.
    bool regionsOfInterest = false;
    // A transcoder with this many sessions (capability tag 6; 0: none). A route connect with the transcoding
    // coding flag (0x00200000) holds a session from its connect on; once switched to live it carries the
    // line's picture encoded anew as H.264, in the size and frame rate of the encoder settings: 0x0608
    // (class) 3 or never written the line's size, otherwise half of it; 0x0606 (step) n: every n-th picture.
    // A connect beyond the sessions is refused with result 112 (out of transcoder sessions).
    int transcoderSessions = 0;
    // The picture set-up: variants, sensor modes, scene modes, orientation, lens and motors.
    ImageSetupOptions imageSetup;
    // What a calibration tool reads and writes: lens objects, orientation sensor, analytics profiles and
    // stored calibrations.
    CalibrationOptions calibration;
    // A still picture of a level ground with a 1 m grid and posts 2 m tall, seen from this camera height,
    // tilt and field of view, in place of the moving test pattern on every line and in every snapshot
    // (camsim/ground_scene.h): something to calibrate against. A pinhole picture: the fisheye's lens circle
    // is not drawn over it.
    std::optional<GroundSceneView> groundScene;
    RelvaneOptions relvane;
};

// Faults a test can make the camera commit. Each applies to the requests whose code matches `code`
// (0 = every request; log-ins for RefuseLogin and SlowLogin), `count` times (-1 = until cleared).
enum class FaultKind {
    DropConnection,    // close the connection instead of answering
    Stall,             // never answer, keep the connection open
    Garbage,           // answer with bytes that are not a valid frame
    Late,              // answer after `delay` (a replay seek: the replay also moves only then)
    RefuseLogin,       // every log-in fails as with a wrong password
    SlowLogin,         // the log-in's challenge is sent after `delay`
    RebootDuringWrite, // a write is cut short: logged in writes() but not stored; the camera reboots
                       // unanswered
    ErrorResult,       // answer with result code `result`
    SplitPicture,      // a replay seek: the answer goes out before the last packet of the new place's first
                       // picture
};

// The code under which faults apply to stream requests (MEDIA_CONNECT); code 0 faults apply to them too.
constexpr uint32_t kMediaConnectCode = 0x00500000;

struct Fault {
    FaultKind kind = FaultKind::DropConnection;
    uint32_t code = 0;
    int count = -1;
    std::chrono::milliseconds delay{0};
    uint32_t result = 0xFF;
};

// One write request the camera accepted (or was about to, for RebootDuringWrite).
struct WriteRecord {
    uint32_t code = 0;
    uint16_t numeric = 0;
    Bytes payload;
};

// One RTP packet of talkback audio the camera received.
struct TalkbackPacket {
    uint8_t payloadType = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    Bytes payload;
};

// A self-signed certificate and its key, both PEM.
struct CertificatePair {
    std::string certificatePem;
    std::string privateKeyPem;
};
// Makes a fresh EC key and a self-signed certificate whose subject and alternative name is `commonName`.
CertificatePair makeSelfSignedCertificate(const std::string& commonName, int validDays = 30);
// Makes a test certificate authority (a self-signed certificate that may sign others).
CertificatePair makeCertificateAuthority(const std::string& commonName, int validDays = 30);
// Makes a certificate for `commonName` signed by the given authority. These throw std::runtime_error when
// OpenSSL fails or the authority cannot be read.
CertificatePair makeSignedCertificate(const CertificatePair& authority, const std::string& commonName,
                                      int validDays = 30);

class Camera {
public:
    explicit Camera(CameraOptions options);
    ~Camera(); // stops the camera
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Opens the sockets and starts the threads. False (with a reason in lastError()) when a port is taken or
    // the address is not loopback.
    [[nodiscard]] bool start();
    void stop();
    bool running() const;
    std::string lastError() const;

    // The options as given at creation; address() is where the camera is now (it moves when a client changes
    // its network settings).
    const CameraOptions& options() const;
    std::string address() const;
    uint16_t voqPort() const;
    uint16_t httpPort() const;
    uint16_t httpsPort() const;
    Mac mac() const;
    // The e-mail of the account the camera is registered to with the Relvane portal (empty: none), and the
    // e-mail of the last registration asked for, as it arrived.
    std::string relvaneAccount() const;
    std::string relvaneRequestedAccount() const;

    // Passwords and the initial state.
    bool waitsForInitialPassword() const;
    void setPassword(Level level, const std::string& password);

    // TLS certificate of the control protocol and of HTTPS; replacing it applies to new connections.
    std::string certificatePem() const;
    // False (keeping the old one) when the pair cannot be read or the key does not fit the certificate.
    bool replaceCertificate(const CertificatePair& pair);

    // The configuration store, keyed by the command number (bits 31..16 of a request code) and the request's
    // numeric argument. Values are the payload bytes a read answers with.
    std::optional<Bytes> config(uint16_t command, uint16_t numeric = 0) const;
    void setConfig(uint16_t command, Bytes value, uint16_t numeric = 0);
    void setConfigText(uint16_t command, const std::string& text, uint16_t numeric = 0);
    void setConfigU32(uint16_t command, uint32_t value, uint16_t numeric = 0);
    std::string configText(uint16_t command, uint16_t numeric = 0) const;
    std::vector<WriteRecord> writes() const;
    void clearWrites();
    // Number of requests received with this code (0 = all codes).
    int requestCount(uint32_t code = 0) const;
    // Number of log-ins begun (HELLO received), refused ones included.
    int loginCount() const;
    // The same without anonymous log-ins: the log-ins that named an account.
    int namedLoginCount() const;
    // The named log-ins over connections that took the certificate in force now, counted from its
    // replacement (connections opened before it keep the old one).
    int namedLoginCountOverCurrentCertificate() const;
    // The recorded time of the picture a replay reported last, in milliseconds since 2000-01-01 (0 before
    // any): a replay reports each picture it sends for a seek and, playing, one a second.
    uint64_t replayPositionMs() const;

    // Sends an unsolicited message to every logged-in client (the client library hands it to the
    // subscribers of `code`).
    void pushMessage(uint32_t code, const Bytes& payload, uint16_t numeric = 0);
    int connectionCount() const;

    // Drops every connection and returns; the camera stays off the network for rebootDuration, then comes
    // back with CONF_BOOT_STATE counting up to 100 over bootReadsUntilReady reads.
    void reboot();
    uint32_t bootState() const;
    int rebootCount() const;
    // Blocks until a reboot in progress has finished (false on time-out).
    bool waitUntilUp(std::chrono::milliseconds timeout) const;

    void injectFault(const Fault& fault);
    void clearFaults();
    // While paused the camera's streams stay open but carry no packets (a stalled encoder).
    void setVideoPaused(bool paused);

    // The talkback audio received on streams asked for with the talkback coding flag, in arrival order.
    std::vector<TalkbackPacket> talkbackPackets() const;
    // Blocks until `done` holds for the packets received so far (false on time-out). `done` runs under the
    // log's lock: it must not call back into the camera.
    bool waitForTalkback(const std::function<bool(const std::vector<TalkbackPacket>&)>& done,
                         std::chrono::milliseconds timeout) const;

    // Where the pan-tilt-zoom head points now.
    PtzPosition ptzPosition() const;
    // The preset the head keeps under number `index` (0 to 15) with its name and position; none when it
    // holds none there.
    std::optional<PtzPresetOption> ptzPreset(int index) const;
    // The picture set-up's lens and motor axes (focus, zoom, pan, tilt, roll by Ibrel object) where they
    // stand now (0 for an unknown object), and its single values (the autofocus region, lens control, the
    // scene mode by number, the orientation kind as on the wire).
    int32_t lensAxisPosition(uint16_t object) const;
    uint16_t imageSetupValue(uint16_t object) const;

    // The calibration blob the camera keeps in `slot` (0 global, 1 to 15 analytics profiles), if any.
    std::optional<Bytes> calibrationBlob(int slot) const;
    // The analytics tracking mode (parameter tag 70) in force.
    uint8_t trackingMode() const;

    // What the transcoder sends now, one entry per stream (codec, size and frame rate).
    std::vector<VideoLine> transcodedStreams() const;

    // One encoded still of the test pattern of a line, as served by "/snap.jpg".
    Bytes snapshotJpeg(int line = 1) const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace camsim
