#pragma once
// Reads camera label codes (QR Code and Data Matrix) from webcam pictures on a thread of its own. The
// frame source asks for the input buffer, writes a square of luminance into it and submits it; while a
// picture is being decoded no buffer is handed out, so the source simply drops its frame. Each result is
// posted to the main task queue and handed to the subscribers there.
//
// Threads: acquire and submit from the frame source's thread; subscribe, unsubscribe and the callbacks on
// the main thread (the queue's execution thread).

#include "sys/sys_fwd.h"
#include "utils/utils_fwd.h"

#include <cstdint>

namespace devicemanagement {

enum class QrCodeStatus : std::uint32_t { Read = 0, NotFound = 1 };

struct QrCodeResult {
    // ASCII, at most 255 characters; units from 128 up become "?". Kept from the last read when not found.
    char text[256] = {};
    QrCodeStatus status = QrCodeStatus::NotFound;
};

using QrCodeCallback = void (*)(void* context, const QrCodeResult& result);

class QrCodeDecoder {
public:
    virtual ~QrCodeDecoder() = default;
    // width x height bytes, row after row; null while a picture is being decoded. A non-null answer must
    // be followed by submitInputBuffer.
    virtual std::uint8_t* acquireInputBuffer(std::uint32_t width, std::uint32_t height) = 0;
    virtual void submitInputBuffer() = 0;
    virtual bool subscribe(QrCodeCallback callback, void* context) = 0;
    // A null callback removes every subscription of the context. Inside a callback the removal takes
    // effect when the current round of callbacks ends.
    virtual void unsubscribe(QrCodeCallback callback, void* context) = 0;
};

// Stopping it (destroying) joins the thread and drops results still queued for the main thread.
QrCodeDecoder* createQrCodeDecoder(utils::IHeap* heap, sys::TaskQueueManaged* taskQueue);
void destroyQrCodeDecoder(QrCodeDecoder* decoder);

} // namespace devicemanagement
