#pragma once
// The saved session record: one tagged-archive record 'sess' of exactly 1440 bytes, little-endian, in this
// order: position u64 (90 kHz), mode u32, speed i32, valid u8, session tag u8, 2 bytes reserved, the
// selection {u16 kind, u16 reserved, f32 value, u32 flags}, the export account count u32, 5 export accounts
// of 280 bytes, 4 bytes reserved. The connection state holds it at the start of its archive; what other
// companions save follows it.
#include "io/io_fwd.h"
#include "io/stream.h"
#include "utils/four_cc.h"
#include "video/session/connection_state.h"
#include "video/session/export_account.h"
#include "video/video_fwd.h"

#include <cstdint>

namespace video {

inline constexpr uint32_t kSessionRecordTag = utils::fourCC("sess");
inline constexpr uint32_t kSessionRecordSize = 1440;

struct SavedSessionRecord {
    uint64_t position = 0;
    uint32_t mode = 2;
    int32_t speed = 100;
    uint8_t valid = 0;
    uint8_t sessionTag = 0;
    StreamSelection selection;
    uint32_t exportAccountCount = 0;
    ExportAccount accounts[MAX_NUM_DEVICE_ACCOUNTS];
};

void encodeSessionRecord(const SavedSessionRecord& record, uint8_t (&out)[kSessionRecordSize]);
void decodeSessionRecord(const uint8_t (&in)[kSessionRecordSize], SavedSessionRecord& record);

enum class SessionRecordRead {
    Ok,
    Missing,   // no 'sess' record (an empty state)
    WrongSize, // a record of another size: damaged, nothing taken from it
};

class TarselVideoConnectionState final : public IVideoConnectionState, public utils::HeapObject {
public:
    static constexpr uint64_t kInitialCapacity = 4096;

    explicit TarselVideoConnectionState(utils::IHeap* heap);

    // Starts the archive afresh and writes the record, then what `companion` saves (when given); false when
    // the stream could not take it.
    bool write(const SavedSessionRecord& record, IVideoEventInfoProvider* companion = nullptr);
    SessionRecordRead read(SavedSessionRecord& record) const;
    // Lets `companion` read its records from the archive; false when it found none it could take.
    bool readCompanion(IVideoEventInfoProvider& companion) const;
    // Replaces the bytes with `size` bytes of archive.
    bool assign(const uint8_t* data, uint64_t size);
    const uint8_t* bytes() const { return stream_.data(); }
    uint64_t byteCount() const { return written_; }

private:
    io::DynamicBufferRWStream stream_;
    uint64_t written_ = 0;
};

} // namespace video
