#pragma once
// The source of the pictures the calibration works on: a live camera or a still image. Callers hold a
// CaImageSource and reach it through its virtual operations or through the free functions below, which
// accept a null source and then answer a neutral value. Commands are one generic record answered with a
// ticket that can be polled. Main thread only.

#include "certificates/certificate_fields.h"
#include "data/ca_frame.h"
#include "sys/thread_checker.h"
#include "utils/memory.h"

#include <cstdint>

struct CaImageSourceConnectionStatus {
    enum : int32_t { None = 0, Connecting = 1, Connected = 2, Disconnected = 3, Failed = 4 };
    enum : int32_t {
        DetailNone = 0,
        DetailLoginFailed = 1,
        DetailFirmwareNotSupported = 2,
        DetailDeviceNotSupported = 3,
        DetailUntrustedCertificate = 5,
        DetailNeverConnected = 6,
        DetailMacMismatch = 7 // the camera answering is not the one expected
    };

    int32_t state = None;
    int32_t detail = DetailNone;
    int32_t stateKnown = 0; // 1 once the camera state query completed since the last status change
};

struct CaImageSourceState {
    enum : int32_t {
        DisplayNothing = 0,
        DisplayStill = 1,
        DisplayLive = 2,
        DisplayReplay = 3,
        DisplayCapture = 4
    };

    CaImageSourceConnectionStatus status;
    int32_t displayMode = DisplayNothing;
    uint8_t recording = 0;
    uint8_t frozen = 0;
    int32_t movingToPreset = 0;
};

struct CaImageSourceInfo {
    static constexpr uint32_t CAPS_PTZ = 0x1;
    static constexpr uint32_t CAPS_MODE_2 = 0x2;

    int32_t kind = 0; // 1 camera, 2 still image
    char location[512] = {};
    char16_t name[128] = {};
    uint32_t capabilities = 0;
    uint8_t mac[6] = {};
    uint16_t videoInput = 0;
    uint32_t relvaneDeviceId = 0;
    uint16_t relvaneDeviceIdLow = 0;
    char host[128] = {};
};

// One command: `kind`, then a payload read by kind as three 32-bit values, one 64-bit value in the place of
// the first two, or two pointers. Payload a kind does not use is zero.
struct CaImageSourceCommand {
    enum : uint32_t {
        SetCredentials = 1,
        PtzContinuous = 2,
        PtzAbsolute = 3,
        PtzAbsoluteRaw = 4,
        GoToPreset = 5,
        GoToPresetAndWait = 6,
        GetPresetList = 7,
        StorePresetChangeCounter = 8,
        UploadCalibration = 9,
        GetProfileCalibrations = 10,
        DeleteProfileCalibration = 11,
        GetTrackingMode = 12,
        ShowLive = 13,
        ShowReplay = 14,
        ShowCapture = 15,
        Freeze = 16,
        ReplaySpeed = 17,
        ReplaySeek = 18,
        GetReplayState = 19,
        StartCapture = 20,
        FinishCapture = 21,
        CaptureSpeed = 22,
        CaptureSeek = 23,
        CloseCapture = 24,
        GetCaptureStatus = 25,
        LastKind = GetCaptureStatus
    };

    uint32_t kind = 0;
    union {
        struct {
            uint32_t valueA;
            uint32_t valueB;
            uint32_t valueC;
        } values;
        uint64_t wideValue;
        struct {
            void* pointerA;
            void* pointerB;
        } pointers;
    };

    CaImageSourceCommand() : pointers{} { values.valueC = 0; }
    explicit CaImageSourceCommand(uint32_t commandKind) : CaImageSourceCommand() { kind = commandKind; }
};

struct CaImageSourceTicket {
    enum : int32_t { UnknownTicket = -2, NotHandled = -1, Failed = 0, Done = 1, Running = 2 };

    int32_t status = NotHandled;
    uint64_t id = 0;
    int64_t value = 0;
};

// A time range of the camera's recordings, in seconds.
struct CaRecordingRange {
    uint32_t start = 0;
    uint32_t end = 0;
};

// The recording ranges received after a group counter: the ranges from the first newer group to the end,
// the two extra values of the recordings' overall range, and the counter of that group (the asked counter
// when none is newer). The pointer stays valid until the source receives further ranges.
struct CaRecordingRanges {
    const CaRecordingRange* ranges = nullptr;
    uint32_t count = 0;
    uint32_t extraA = 0;
    uint32_t extraB = 0;
    uint64_t counter = 0;
};

class CaImageSource : public utils::HeapObject {
public:
    enum : int32_t { TypeNone = 0, TypeCamera = 1, TypeStill = 2 };
    // Bit of modifiedFlags set whenever the connection status changes.
    static constexpr uint32_t MODIFIED_CONNECTION = 0x1;
    // getFrame results besides 0 (nothing new).
    static constexpr int32_t FRAME_REPLACED_ALL = -1;
    static constexpr int32_t FRAME_HEADER_CHANGED = 0x1;
    static constexpr int32_t FRAME_POSE_CHANGED = 0x2;
    static constexpr int32_t FRAME_LENS_CHANGED = 0x4;

    ~CaImageSource() override = default;

    // Compares frame->frameId with the current frame and fills only what changed.
    virtual int32_t getFrame(CaFrame* frame) = 0;
    virtual CaImageSourceTicket executeCommand(const CaImageSourceCommand& command);
    virtual CaImageSourceTicket pollCommand(uint64_t id);
    virtual int32_t getType() const { return TypeNone; }
    virtual void getInfo(CaImageSourceInfo* info) const = 0;
    virtual bool hasCapabilities(uint32_t mask) const;
    virtual CaImageSourceConnectionStatus getConnectionStatus() const { return {}; }
    virtual CaImageSourceState getState() const;
    virtual void disconnect() {}
    virtual void reconnect() {}
    // Trusts the certificate the camera presented while the connection waits for that decision (status
    // Failed with DetailUntrustedCertificate); false when no certificate waits.
    virtual bool acceptPendingCertificate() { return false; }
    // The certificate the camera presented while the connection waits for that decision, to be shown before
    // the user trusts it; false when none waits.
    virtual bool getPendingCertificate(DeviceCertificateRecord* record) const {
        (void)record;
        return false;
    }
    // The 90 kHz time stamp of the last picture taken; 0 for sources without one.
    virtual uint64_t getFrameTime() const { return 0; }
    virtual CaRecordingRanges getRecordingRanges(uint64_t counter) const;

    uint32_t modifiedFlags() const {
        KV_ASSERT_OWNER_THREAD(thread_);
        return modifiedFlags_;
    }
    void clearModifiedFlags(uint32_t flags) {
        KV_ASSERT_OWNER_THREAD(thread_);
        modifiedFlags_ &= ~flags;
    }

protected:
    using utils::HeapObject::HeapObject;
    void markModified(uint32_t flags) {
        KV_ASSERT_OWNER_THREAD(thread_);
        modifiedFlags_ |= flags;
    }
    // The thread the source was made on, for the checks of sources without a checker of their own.
    const sys::ThreadChecker& ownerThread() const { return thread_; }

private:
    uint32_t modifiedFlags_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

void destroyImageSource(CaImageSource* source);
CaImageSourceTicket sendImageSourceCommand(CaImageSource* source, const CaImageSourceCommand& command);
// Id 0 answers UnknownTicket without asking the source.
CaImageSourceTicket pollImageSourceCommand(CaImageSource* source, uint64_t id);
int32_t getImageSourceType(const CaImageSource* source);
// A null source leaves an empty record (kind 0, empty texts, zero numbers).
void getImageSourceInfo(const CaImageSource* source, CaImageSourceInfo* info);
bool imageSourceHasCapabilities(const CaImageSource* source, uint32_t mask);
CaImageSourceConnectionStatus getImageSourceConnectionStatus(const CaImageSource* source);
// True only while connected and the state query has completed since.
bool isCameraStateKnown(const CaImageSource* source);
CaImageSourceState getImageSourceState(const CaImageSource* source);
void reconnectImageSource(CaImageSource* source);
bool acceptImageSourceCertificate(CaImageSource* source);
bool getImageSourcePendingCertificate(const CaImageSource* source, DeviceCertificateRecord* record);
int32_t getImageSourceFrame(CaImageSource* source, CaFrame* frame);
uint32_t isImageSourceModified(const CaImageSource* source);
uint64_t getImageSourceFrameTime(const CaImageSource* source);
// A null source answers no ranges and the asked counter.
CaRecordingRanges getImageSourceRecordingRanges(const CaImageSource* source, uint64_t counter);
