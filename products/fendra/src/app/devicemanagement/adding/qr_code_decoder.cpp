#include "devicemanagement/adding/qr_code_decoder.h"

#include "sys/task_queue.h"
#include "sys/thread.h"
#include "sys/thread_checker.h"
#include "utils/memory.h"
#include "utils/string.h"

// Results give their text as UTF-8.
#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace devicemanagement {

namespace {

constexpr auto kQrDecoderSpin = std::chrono::microseconds(200);

class QrCodeManagerImpl final : public QrCodeDecoder {
public:
    explicit QrCodeManagerImpl(sys::TaskQueueManaged* taskQueue) : taskQueue_(taskQueue) {
        hints_.setFormats(ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::DataMatrix);
        hints_.setTryHarder(true);
        hints_.setTryRotate(true);
        hints_.setBinarizer(ZXing::Binarizer::LocalAverage);
        running_ = true;
        thread_ = sys::createThread("QrCodeManager: decoder", &QrCodeManagerImpl::threadEntry, this);
    }

    ~QrCodeManagerImpl() override {
        {
            std::lock_guard<std::mutex> lock(wakeLock_);
            running_ = false;
            woken_ = true;
        }
        wake_.notify_one();
        sys::destroyThread(thread_);
        // Results posted before the thread ended must not reach subscribers of a decoder that is gone.
        taskQueue_->invalidateContext(this, nullptr);
    }

    std::uint8_t* acquireInputBuffer(std::uint32_t width, std::uint32_t height) override {
        if (busy_.load() || width == 0 || height == 0) {
            return nullptr;
        }
        inputLock_.lock();
        const std::size_t size = static_cast<std::size_t>(width) * height;
        if (input_.size() != size) {
            input_.assign(size, 0);
        }
        inputWidth_ = width;
        inputHeight_ = height;
        return input_.data();
    }

    void submitInputBuffer() override {
        inputLock_.unlock();
        {
            std::lock_guard<std::mutex> lock(wakeLock_);
            woken_ = true;
        }
        wake_.notify_one();
    }

    bool subscribe(QrCodeCallback callback, void* context) override {
        KV_ASSERT_OWNER_THREAD(ownerThread_);
        if (callback == nullptr) {
            return false;
        }
        subscribers_.push_back({callback, context, false});
        return true;
    }

    void unsubscribe(QrCodeCallback callback, void* context) override {
        KV_ASSERT_OWNER_THREAD(ownerThread_);
        for (Subscriber& entry : subscribers_) {
            if (entry.context == context && (callback == nullptr || entry.callback == callback)) {
                entry.removed = true;
                removedDuringDispatch_ = true;
            }
        }
        if (!dispatching_) {
            compact();
        }
    }

private:
    struct Subscriber {
        QrCodeCallback callback;
        void* context;
        bool removed;
    };

    static void threadEntry(void* self) { static_cast<QrCodeManagerImpl*>(self)->run(); }

    void run() {
        std::vector<std::uint8_t> picture;
        for (;;) {
            if (!waitForPicture()) {
                return;
            }
            busy_.store(true);
            std::uint32_t width = 0;
            std::uint32_t height = 0;
            {
                // The buffers trade places: the source writes the next picture into the one decoded last
                // (allocated again only for another size), this thread reads the submitted one.
                std::lock_guard<std::mutex> lock(inputLock_);
                picture.swap(input_);
                width = inputWidth_;
                height = inputHeight_;
            }
            if (!picture.empty()) {
                decode(picture, width, height);
                taskQueue_->dispatch(&QrCodeManagerImpl::notify, this, &result_, sizeof result_,
                                     "QrCodeManagerImpl::notifyQrCodeSubsriptions");
            }
            busy_.store(false);
        }
    }

    // False once the decoder stops. While codes are held in front of the camera the next picture follows
    // the last result within moments: a short spin first spares the thread going to sleep and waking up.
    bool waitForPicture() {
        const auto spinEnd = std::chrono::steady_clock::now() + kQrDecoderSpin;
        for (int turn = 0; !woken_.load(std::memory_order_acquire); ++turn) {
            if ((turn & 63) == 63 && std::chrono::steady_clock::now() > spinEnd) {
                break;
            }
        }
        std::unique_lock<std::mutex> lock(wakeLock_);
        wake_.wait(lock, [this] { return woken_.load(std::memory_order_acquire); });
        woken_.store(false, std::memory_order_relaxed);
        return running_;
    }

    void decode(std::vector<std::uint8_t>& picture, std::uint32_t width, std::uint32_t height) {
        const auto read = [&] {
            const ZXing::ImageView view(picture.data(), static_cast<int>(width), static_cast<int>(height),
                                        ZXing::ImageFormat::Lum);
            return ZXing::ReadBarcode(view, hints_);
        };
        ZXing::Result found = read();
        if (!found.isValid()) {
            // Light modules on a dark ground: try the inverted picture once.
            for (std::uint8_t& value : picture) {
                value = static_cast<std::uint8_t>(255 - value);
            }
            found = read();
        }
        if (!found.isValid()) {
            result_.status = QrCodeStatus::NotFound;
            return;
        }
        const std::string utf8 = found.text();
        std::vector<char16_t> units(utf8.size() + 1, 0);
        const int count = utils::utf8ToUtf16N(utf8.data(), static_cast<int>(utf8.size()), units.data(),
                                              static_cast<int>(units.size()));
        std::size_t length = 0;
        for (; length < static_cast<std::size_t>(std::max(count, 0)) && length < sizeof result_.text - 1;
             ++length) {
            result_.text[length] = units[length] < 128 ? static_cast<char>(units[length]) : '?';
        }
        result_.text[length] = 0;
        result_.status = QrCodeStatus::Read;
    }

    static void notify(void* context, void* payload, std::uint64_t size) {
        KV_ASSERT_OWNER_THREAD(static_cast<QrCodeManagerImpl*>(context)->ownerThread_);
        if (size != sizeof(QrCodeResult)) {
            return;
        }
        QrCodeResult result;
        std::memcpy(&result, payload, sizeof result);
        static_cast<QrCodeManagerImpl*>(context)->dispatchResult(result);
    }

    void dispatchResult(const QrCodeResult& result) {
        dispatching_ = true;
        // Subscribers added during the round are called from the next one.
        const std::size_t count = subscribers_.size();
        for (std::size_t i = 0; i < count; ++i) {
            const Subscriber entry = subscribers_[i];
            if (!entry.removed) {
                entry.callback(entry.context, result);
            }
        }
        dispatching_ = false;
        compact();
    }

    void compact() {
        if (!removedDuringDispatch_) {
            return;
        }
        std::erase_if(subscribers_, [](const Subscriber& entry) { return entry.removed; });
        removedDuringDispatch_ = false;
    }

    sys::TaskQueueManaged* taskQueue_;
    ZXing::DecodeHints hints_;
    sys::Thread* thread_ = nullptr;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    // Set under wakeLock_; read without it while spinning.
    std::atomic<bool> woken_{false};
    bool running_ = false;
    std::atomic<bool> busy_{false};
    std::mutex inputLock_;
    std::vector<std::uint8_t> input_;
    std::uint32_t inputWidth_ = 0;
    std::uint32_t inputHeight_ = 0;
    // Written by the decoder thread only; posted as a copy.
    QrCodeResult result_;
    std::vector<Subscriber> subscribers_;
    bool dispatching_ = false;
    bool removedDuringDispatch_ = false;
    sys::ThreadChecker ownerThread_; // the thread its posted tasks run on
};

} // namespace

QrCodeDecoder* createQrCodeDecoder(utils::IHeap* heap, sys::TaskQueueManaged* taskQueue) {
    (void)heap;
    return new QrCodeManagerImpl(taskQueue);
}

void destroyQrCodeDecoder(QrCodeDecoder* decoder) {
    delete decoder;
}

} // namespace devicemanagement
