#pragma once
// The Ibrel sub-protocol: messages to the pan-tilt-zoom heads, lenses and other sub-devices of a camera,
// carried as the payload of CONF_IBREL_COMMAND writes (request code 0x09A50C31).
//
// Message layout (multi-byte fields big-endian):
//   +0 u8 operation (0x80 command or set, 0x81 query) | +1 u16 server | +3 u16 object | +5 u8 member |
//   +6 value (by object and member, may be empty)
//
// Threads: builders run on any thread. The queries send on the caller's thread; their answers arrive on
// library threads and complete on the thread of the task queue given at construction (or directly on the
// library thread without one). cancel() must run before a query is destroyed.

#include "sys/mutex.h"
#include "sys/sys_fwd.h"

#include <atomic>
#include <cfloat>
#include <cstddef>
#include <cstdint>

namespace voqplus {
class VoqClient;
class VoqInputStream;
struct VoqHeader;
} // namespace voqplus

namespace video {

inline constexpr uint32_t kIbrelRequestCode = 0x09A50C31;
inline constexpr uint8_t kIbrelOpCommand = 0x80;
inline constexpr uint8_t kIbrelOpQuery = 0x81;
inline constexpr uint16_t kIbrelServerPtz = 6;
inline constexpr uint16_t kIbrelServerBatch = 4;
inline constexpr uint8_t kIbrelMemberRead = 1;
inline constexpr uint8_t kIbrelMemberWrite = 2;
inline constexpr size_t kIbrelHeaderSize = 6;

class IbrelMessageBuffer {
public:
    static constexpr size_t MAX_BUFFER_SIZE = 1024;

    // Starts a new message at the start of the buffer.
    void reset() { size_ = 0; }
    void writeOctet(uint8_t value);
    void writeU16(uint16_t value);
    void writeU32(uint32_t value);
    // Writing past the end of the buffer is a programming error (fatal).
    void write(const void* data, size_t size);
    void writeHeader(uint8_t operation, uint16_t server, uint16_t object, uint8_t member);

    const uint8_t* data() const { return buffer_; }
    size_t size() const { return size_; }

private:
    uint8_t buffer_[MAX_BUFFER_SIZE] = {};
    size_t size_ = 0;
};

// Builders: each resets the buffer and writes one message (operation 0x80, server 6).
// Position flags travel mirrored (bit 0 in bit 2, bit 2 in bit 0); flags bit 2 also sends zoom 0.
void buildIbrelPtzPositionCommand(IbrelMessageBuffer& buffer, float pan, float tilt, float zoom,
                                  uint8_t flags);
void buildIbrelPtzDegreeSpeedCommand(IbrelMessageBuffer& buffer, float pan, float tilt, float zoom);
void buildIbrelPtzStepCommand(IbrelMessageBuffer& buffer, float pan, float tilt, float zoom);
void buildIbrelPtzSpeedCommand(IbrelMessageBuffer& buffer, float pan, float tilt, float zoom);
void buildIbrelPtzPointCommand(IbrelMessageBuffer& buffer, float x, float y);
void buildIbrelTenthsCommand(IbrelMessageBuffer& buffer, float value);
void buildIbrelOctetCommand(IbrelMessageBuffer& buffer, uint8_t value);

// Preset commands, sent at once without an answer. n is the preset number, 0 to 15.
void sendIbrelPresetStore(voqplus::VoqClient& client, uint32_t n);
void sendIbrelPresetRecall(voqplus::VoqClient& client, uint32_t n);
// Sends the UTF-16 units of `name` up to its terminator (the terminator is not sent).
void sendIbrelPresetName(voqplus::VoqClient& client, uint32_t n, const char16_t* name);
void sendIbrelPresetDelete(voqplus::VoqClient& client, uint32_t n);

// Reads UTF-16 units until a terminator was read or the stream's bytes are used up; keeps the first max - 1
// and always terminates. Returns the units read, the terminator included when it was read.
uint32_t readVoqUnicodeString(voqplus::VoqInputStream& stream, char16_t* string, uint32_t max);

inline constexpr uint32_t kIbrelPresetCount = 16;
inline constexpr uint32_t kIbrelPresetNameUnits = 20;

struct IbrelPreset {
    uint32_t number = 0;
    char16_t name[kIbrelPresetNameUnits + 1] = {};
    // Radians for pan and tilt, a factor for zoom; FLT_MAX while unknown.
    float pan = FLT_MAX;
    float tilt = FLT_MAX;
    float zoom = FLT_MAX;
    uint16_t rawPan = 0;
    uint16_t rawTilt = 0;
    uint16_t rawZoom = 0;
    uint8_t defined = 0;
};

// Completion of a preset query, on the task queue's thread (no arguments but the user data).
using IbrelPresetCallback = void (*)(void* userData);

// Reads all properties of the 16 presets of a PTZ head.
class IbrelPresetQuery {
public:
    static constexpr uint32_t kQueryCount = kIbrelPresetCount * 5;

    IbrelPresetQuery(sys::TaskQueueManaged* queue, IbrelPresetCallback callback, void* userData);
    IbrelPresetQuery(const IbrelPresetQuery&) = delete;
    IbrelPresetQuery& operator=(const IbrelPresetQuery&) = delete;

    // False while answers of an earlier query are outstanding; else sends the 80 queries.
    bool queryAll(voqplus::VoqClient& client);
    // Unregisters the answers of the last client and removes posted completions.
    void cancel();
    void reset();

    const IbrelPreset& preset(uint32_t n) const { return presets_[n]; }
    int32_t outstanding() const { return outstanding_.load(); }

    // Answer handler of one preset query (library thread).
    static void onPrePositionDataCallback(void* user, const voqplus::VoqHeader& header,
                                          voqplus::VoqInputStream& payload);

private:
    static void complete(void* context, void* payload, uint64_t size);
    void decode(voqplus::VoqInputStream& payload);

    IbrelPreset presets_[kIbrelPresetCount];
    std::atomic<int32_t> outstanding_{0};
    IbrelPresetCallback callback_;
    void* userData_;
    sys::TaskQueueManaged* queue_;
    voqplus::VoqClient* client_ = nullptr;
};

// One command of a batch and, once answered, its value. 12 bytes.
struct IbrelBatchEntry {
    uint16_t object = 0;
    uint8_t member = 0;
    uint8_t value[4] = {}; // 2 bytes answered as a 16-bit value, 4 as a 32-bit value, in host order
    uint8_t reserved = 0;
    uint32_t valueLength = 0; // set for answers of other sizes (raw bytes)

    uint16_t value16() const;
    uint32_t value32() const;
};
static_assert(sizeof(IbrelBatchEntry) == 12 && offsetof(IbrelBatchEntry, valueLength) == 8);

// Completion of a batch: (user data, answered table or null, count * 12 bytes).
using IbrelBatchCallback = void (*)(void* userData, const IbrelBatchEntry* entries, uint64_t size);

// Up to 16 queries whose answers are delivered together.
class IbrelBatchedQuery {
public:
    static constexpr uint32_t MAX_NUM_CMDS = 16;

    IbrelBatchedQuery(sys::TaskQueueManaged* queue, IbrelBatchCallback callback, void* userData);
    IbrelBatchedQuery(const IbrelBatchedQuery&) = delete;
    IbrelBatchedQuery& operator=(const IbrelBatchedQuery&) = delete;

    // False while a batch is outstanding; more than 16 entries is a programming error (fatal).
    bool send(voqplus::VoqClient* client, const IbrelBatchEntry* entries, uint32_t count);
    void cancel();
    // As cancel, returning the count of answers that were outstanding.
    int32_t reset();
    uint32_t getFailureCount() const { return failures_.load(); }

    static void onResponse(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);

private:
    static void complete(void* context, void* payload, uint64_t size);
    void store(voqplus::VoqInputStream& payload);

    std::atomic<int32_t> outstanding_{0};
    IbrelBatchCallback callback_;
    void* userData_;
    sys::TaskQueueManaged* queue_;
    sys::Mutex tableMutex_{"IbrelBatchedQuery: table"};
    IbrelBatchEntry table_[MAX_NUM_CMDS];
    uint32_t count_ = 0;
    std::atomic<uint32_t> failures_{0};
    voqplus::VoqClient* client_ = nullptr;
};

} // namespace video
