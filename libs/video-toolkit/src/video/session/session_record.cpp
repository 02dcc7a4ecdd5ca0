#include "video/session/session_record.h"

#include "io/archiver.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "video/session/recording_information.h"

#include <cstdio>
#include <cstring>

namespace video {

namespace {

constexpr size_t kSessionAccountsAt = 36;

class SessionRecordWriter {
public:
    explicit SessionRecordWriter(uint8_t* out) : out_(out) {}
    void put(uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out_[at_++] = uint8_t(value >> (8 * i));
        }
    }
    void putBytes(const void* data, size_t size) {
        std::memcpy(out_ + at_, data, size);
        at_ += size;
    }
    size_t at() const { return at_; }

private:
    uint8_t* out_;
    size_t at_ = 0;
};

class SessionRecordReader {
public:
    explicit SessionRecordReader(const uint8_t* in) : in_(in) {}
    uint64_t get(int bytes) {
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value |= uint64_t(in_[at_++]) << (8 * i);
        }
        return value;
    }
    void getBytes(void* data, size_t size) {
        std::memcpy(data, in_ + at_, size);
        at_ += size;
    }

private:
    const uint8_t* in_;
    size_t at_ = 0;
};

void putFloat(SessionRecordWriter& w, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    w.put(bits, 4);
}

float getFloat(SessionRecordReader& r) {
    const uint32_t bits = uint32_t(r.get(4));
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

template<size_t N>
void putText(SessionRecordWriter& w, const char (&text)[N]) {
    w.putBytes(text, N);
}

template<size_t N>
void getText(SessionRecordReader& r, char (&text)[N]) {
    r.getBytes(text, N);
    text[N - 1] = 0; // a damaged entry must still end its texts
}

} // namespace

void encodeSessionRecord(const SavedSessionRecord& record, uint8_t (&out)[kSessionRecordSize]) {
    std::memset(out, 0, sizeof out);
    SessionRecordWriter w(out);
    w.put(record.position, 8);
    w.put(record.mode, 4);
    w.put(uint32_t(record.speed), 4);
    w.put(record.valid, 1);
    w.put(record.sessionTag, 1);
    w.put(0, 2);
    w.put(record.selection.kind, 2);
    w.put(record.selection.reserved, 2);
    putFloat(w, record.selection.value);
    w.put(record.selection.flags, 4);
    w.put(record.exportAccountCount, 4);
    for (const ExportAccount& a : record.accounts) {
        w.put(a.type, 4);
        w.put(uint32_t(a.checkStatus), 4);
        w.put(a.number, 4);
        putText(w, a.text1);
        putText(w, a.text2);
        putText(w, a.text3);
        putText(w, a.text4);
        putText(w, a.text5);
        w.put(0, 2);
    }
}

void decodeSessionRecord(const uint8_t (&in)[kSessionRecordSize], SavedSessionRecord& record) {
    SessionRecordReader r(in);
    record.position = r.get(8);
    record.mode = uint32_t(r.get(4));
    record.speed = int32_t(uint32_t(r.get(4)));
    record.valid = uint8_t(r.get(1));
    record.sessionTag = uint8_t(r.get(1));
    r.get(2);
    record.selection.kind = uint16_t(r.get(2));
    record.selection.reserved = uint16_t(r.get(2));
    record.selection.value = getFloat(r);
    record.selection.flags = uint32_t(r.get(4));
    record.exportAccountCount = uint32_t(r.get(4));
    for (ExportAccount& a : record.accounts) {
        a.type = uint32_t(r.get(4));
        a.checkStatus = int32_t(uint32_t(r.get(4)));
        a.number = uint32_t(r.get(4));
        getText(r, a.text1);
        getText(r, a.text2);
        getText(r, a.text3);
        getText(r, a.text4);
        getText(r, a.text5);
        r.get(2);
    }
}

static_assert(kSessionAccountsAt + MAX_NUM_DEVICE_ACCOUNTS * sizeof(ExportAccount) + 4 == kSessionRecordSize);

TarselVideoConnectionState::TarselVideoConnectionState(utils::IHeap* heap)
    : utils::HeapObject(heap), stream_(heap, kInitialCapacity, kInitialCapacity, 8) {}

bool TarselVideoConnectionState::write(const SavedSessionRecord& record, IVideoEventInfoProvider* companion) {
    stream_.seek(0, SEEK_SET);
    written_ = 0;
    uint8_t bytes[kSessionRecordSize];
    encodeSessionRecord(record, bytes);
    io::TaggedArchiver archiver(&stream_, heap());
    if (!archiver.writeData(kSessionRecordTag, bytes, kSessionRecordSize, io::kArchiveRaw)) {
        return false;
    }
    written_ = stream_.tell();
    if (companion != nullptr && companion->save(archiver)) {
        written_ = stream_.tell();
    }
    return true;
}

bool TarselVideoConnectionState::readCompanion(IVideoEventInfoProvider& companion) const {
    if (written_ == 0) {
        return false;
    }
    io::BufferRWStream view(const_cast<uint8_t*>(stream_.data()), written_);
    io::TaggedUnarchiver unarchiver(&view, heap());
    return companion.load(unarchiver);
}

SessionRecordRead TarselVideoConnectionState::read(SavedSessionRecord& record) const {
    if (written_ == 0) {
        return SessionRecordRead::Missing;
    }
    io::BufferRWStream view(const_cast<uint8_t*>(stream_.data()), written_);
    io::TaggedUnarchiver unarchiver(&view, heap());
    uint32_t size = 0;
    uint8_t type = 0;
    if (!unarchiver.findRecord(kSessionRecordTag, &size, &type, nullptr)) {
        return SessionRecordRead::Missing;
    }
    if (size != kSessionRecordSize) {
        return SessionRecordRead::WrongSize;
    }
    uint8_t bytes[kSessionRecordSize];
    if (unarchiver.readPayload(bytes, kSessionRecordSize, 0) != kSessionRecordSize) {
        return SessionRecordRead::WrongSize;
    }
    decodeSessionRecord(bytes, record);
    return SessionRecordRead::Ok;
}

bool TarselVideoConnectionState::assign(const uint8_t* data, uint64_t size) {
    stream_.seek(0, SEEK_SET);
    written_ = 0;
    if (size != 0 && stream_.write(data, size) != size) {
        return false;
    }
    written_ = size;
    return true;
}

IVideoConnectionState* createVideoConnectionState(utils::IHeap* heap) {
    return utils::createHeapObject<TarselVideoConnectionState>(heap);
}

void destroyVideoConnectionState(IVideoConnectionState* state) {
    if (state != nullptr) {
        utils::destroyHeapObject(static_cast<TarselVideoConnectionState*>(state));
    }
}

IVideoConnectionState* copyVideoConnectionState(const IVideoConnectionState* state) {
    const auto* source = static_cast<const TarselVideoConnectionState*>(state);
    auto* copy = utils::createHeapObject<TarselVideoConnectionState>(source->heap());
    if (copy != nullptr && !copy->assign(source->bytes(), source->byteCount())) {
        destroyVideoConnectionState(copy);
        return nullptr;
    }
    return copy;
}

} // namespace video
