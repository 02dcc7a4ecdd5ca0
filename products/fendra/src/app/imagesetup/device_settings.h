#pragma once
// The picture settings of one camera: one batch of control-protocol reads (application variant and its
// choices, video input format and sensor modes, scene modes, orientation angles, height above ground, sensor
// orientation, orientation kind) collected into a state record from a pool of three and published on the
// main thread, and the single writes that change them.
//
// Threads: the operations, the published state and the four callbacks belong to the main thread. Replies are
// parsed on the protocol client's thread into the record in progress; results reach the main thread only as
// the tasks "DeviceSettings::reportCompleteState" and "DeviceSettings::reportCommandCompletion". The free
// list is shared under the lock "DeviceSettings: state".

#include "sys/mutex.h"
#include "sys/sys_fwd.h"
#include "sys/thread_checker.h"
#include "utils/fixed_function.h"
#include "video/video_fwd.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace voqplus {
class VoqClient;
class VoqInputStream;
class VoqOutputStream;
struct VoqHeader;
} // namespace voqplus

// Request codes of the settings (command << 16 | data type << 8 | 0x30 read, 0x31 write).
inline constexpr uint32_t kConfSoftVariantIdRead = 0x0bb20830;
inline constexpr uint32_t kConfSoftVariantIdWrite = 0x0bb20831;
inline constexpr uint32_t kConfSoftVariantIdOptions = 0x0bb60c30;
inline constexpr uint32_t kConfVideoInputFormatExRead = 0x0b100c30;
inline constexpr uint32_t kConfVideoInputFormatExWrite = 0x0b100c31;
inline constexpr uint32_t kConfVideoInputFormatExVerbose = 0x0bfb0c30;
inline constexpr uint32_t kConfCameraOrientationRead = 0x0be50c30;
inline constexpr uint32_t kConfCameraOrientationWrite = 0x0be50c31;
inline constexpr uint32_t kConfCameraPositionOptions = 0x0be00c30;
inline constexpr uint32_t kConfCameraSurroundingRead = 0x0be10c30;
inline constexpr uint32_t kConfCameraSurroundingWrite = 0x0be10c31;
inline constexpr uint32_t kConfCameraSurroundingOptions = 0x0be20c30;
inline constexpr uint32_t kConfSensorOrientationRead = 0x0c390c30;
inline constexpr uint32_t kConfIbrelCommand = 0x09a50c31;

// The head of an image-setup Ibrel message: lead octet 0x81, u16 server, u16 object, byte member.
inline constexpr uint8_t kImageSetupIbrelLead = 0x81;

class DeviceSettings {
public:
    enum Command : uint32_t {
        Variant = 0,
        Rotation = 1,
        Mirror = 2,
        SceneMode = 3,
        Orientation = 4,
        Surrounding = 5,
        OrientationKind = 6,
        SensorMode = 7,
    };

    struct SceneModeEntry {
        uint32_t index = 0; // the 1-based number under which the name was requested
        char16_t name[21] = {};
    };
    struct SensorModeEntry {
        uint32_t frameRate = 0; // thousandths of a frame per second
        uint32_t width = 0;
        uint32_t height = 0;
        uint8_t flags = 0; // bit 0
        uint8_t hdr = 0;   // flags AND 0x0E; non-zero: HDR
        uint8_t formatId = 0;
        uint8_t modeMask = 0; // bit n: video input mode n is allowed with this format
    };
    struct VariantEntry {
        uint32_t id = 0;
        char16_t name[62] = {};
    };

    struct State {
        std::vector<SceneModeEntry> sceneModes;
        uint16_t sceneMode = 0;
        uint16_t sceneModeIndex = 0;
        std::vector<SensorModeEntry> sensorModes;
        int32_t formatId = 0;
        int32_t formatIndex = 0;
        bool mirrorCapable = false;
        uint8_t mode = 0; // rotation bits (AND 6) plus bit 0 mirrored
        uint32_t variantId = 0;
        int32_t variantIndex = 0;
        std::vector<VariantEntry> variants;
        bool variantChangeKeepsSettings = false;
        bool positionOption = false;
        bool hasOrientation = false;
        float orientation[3] = {};   // degrees in [0, 360)
        int32_t surroundingKind = 0; // 0 not reported, 1 no height set, 2 height set
        float height = 0;            // metres
        bool heightSupported = false;
        int32_t orientationKind = 0; // 0 not reported, 1 normal, 2 inverted, 3 canted
        uint32_t allowedOrientationKinds = 0;
        uint32_t features = 0;
        float sensorAngleA = 0; // radians
        float sensorAngleB = 0;

        void reset();
        // Makes `id` the current format; false when no sensor mode has it.
        bool setCurrentFormat(int32_t id);
    };

    static constexpr uint32_t kFeatureSensorOrientation = 0x20;

    explicit DeviceSettings(sys::TaskQueueManaged* mainQueue);
    ~DeviceSettings();
    DeviceSettings(const DeviceSettings&) = delete;
    DeviceSettings& operator=(const DeviceSettings&) = delete;

    // Starts a read of every setting; false while one is pending.
    bool readSettings(video::Device* device);
    // Drops a pending read; the published state stays.
    void cancel();
    const State* getState() const { return published_; }
    State* getMutableState() { return published_; }
    bool getOrientation(float out[3]) const;
    bool isReading() const { return pending_.load() > 0; }

    bool writeVariant(video::Device* device, uint32_t index);
    bool writeSceneMode(video::Device* device, uint32_t index);
    void writeOrientationKind(video::Device* device, int32_t kind);
    // `angles` null: no orientation.
    void writeOrientation(video::Device* device, const float* angles);
    void writeSurrounding(video::Device* device, bool enabled, float height);
    void writeVideoInputFormat(video::Device* device, int32_t formatId, uint8_t rotation, bool mirrored,
                               uint32_t code);
    void setRotation(video::Device* device, uint8_t rotation);
    void setMirror(video::Device* device, bool on);
    // 0 when the mode was written (or rewritten); else bit 0: the format lacks the current rotation, bit 1:
    // its mirroring differs from the current one.
    uint32_t selectSensorMode(video::Device* device, int32_t index);

    // Callbacks, set by the owner.
    utils::FixedFunction<void(const State*)> stateChanged;
    utils::FixedFunction<void(uint32_t code, uint32_t result)> commandCompleted;
    utils::FixedFunction<void(uint32_t code)> commandStarted;
    utils::FixedFunction<void(bool factoryDefaults)> variantWritten;

    // Video input mode helpers.
    static uint8_t rotationOf(uint8_t mode);
    static uint8_t mirroredModeOf(uint8_t mode);
    static bool isMirroredMode(uint8_t mode);
    // Mount kinds: 1 wall (tilt 0), 2 ceiling (tilt 90), 3 custom.
    static int32_t mountKindFromTilt(float tilt);
    static void mountPresetAngles(int32_t kind, float out[3]);

    // Reply parsers (any thread); each reads only as far as its length checks allow.
    static void parseVariant(voqplus::VoqInputStream& in, State& state);
    static void parseVariantOptions(voqplus::VoqInputStream& in, State& state);
    static void parseVideoInputFormat(voqplus::VoqInputStream& in, State& state);
    static void parseSensorModes(voqplus::VoqInputStream& in, State& state);
    static void parseOrientation(voqplus::VoqInputStream& in, State& state);
    static void parsePositionOptions(voqplus::VoqInputStream& in, State& state);
    static void parseSurrounding(voqplus::VoqInputStream& in, State& state);
    static void parseSurroundingOptions(voqplus::VoqInputStream& in, State& state);
    static void parseSensorOrientation(voqplus::VoqInputStream& in, State& state);
    // Writes an image-setup Ibrel message head (and the u16 argument when `withArgument`).
    static void writeIbrel(voqplus::VoqOutputStream& out, uint16_t server, uint16_t object, uint8_t member,
                           bool withArgument, uint16_t argument);
    // Degrees as the wire's unsigned fraction of half a turn (the low 32 bits of the truncated value).
    static uint32_t angleToWire(float degrees);
    static float angleFromWire(uint32_t value);

private:
    struct Completion {
        uint32_t code;
        uint32_t result;
        uint32_t factoryDefaults;
    };
    struct Published {
        State* state;
        uint32_t generation;
    };

    static void onResponse(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    static void onWriteResponse(void* user, const voqplus::VoqHeader& header,
                                voqplus::VoqInputStream& payload);
    static void reportCompleteState(void* context, void* payload, uint64_t size);
    static void releaseCompleteState(void* context, void* payload, uint64_t size);
    static void reportCommandCompletion(void* context, void* payload, uint64_t size);

    void parseReply(const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    void parseIbrelReply(const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    void completeRead();
    void dropRead();
    State* takeRecord();
    void giveBack(State* state);
    void sendRead(voqplus::VoqClient& client, uint32_t code, uint16_t line, bool onLine, uintptr_t user);
    void sendIbrelRead(voqplus::VoqClient& client, uint16_t server, uint16_t object, uint8_t member,
                       bool withArgument, uint16_t argument, uintptr_t user);
    void sendWrite(video::Device* device, uint32_t code, const voqplus::VoqOutputStream& payload,
                   uint32_t user, bool onVideoLine, bool factoryDefaults);

    sys::TaskQueueManaged* queue_;
    State records_[3];
    std::vector<State*> freeList_;
    sys::Mutex freeMutex_{"DeviceSettings: state"};
    std::atomic<int32_t> pending_{0};
    // Counts reads; a completion posted for an earlier read is dropped (its record goes back to the pool).
    std::atomic<uint32_t> generation_{0};
    State* inProgress_ = nullptr;
    State* published_ = nullptr;
    video::Device* device_ = nullptr;
    voqplus::VoqClient* readClient_ = nullptr;
    // The context of write replies, apart from that of the reads so that a new read keeps them.
    struct WriteContext {
        DeviceSettings* owner;
    } writeContext_{this};
    sys::ThreadChecker thread_; // the thread its posted tasks run on
};
