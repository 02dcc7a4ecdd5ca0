#include "cloud/dropbox_api_text.h"
#include "cloud/dropbox_download_memory.h"
#include "cloud/dropbox_download_spool.h"
#include "cloud/dropbox_manager.h"

#include "support/dropbox_fixture.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct DropboxRecordedEvent {
    std::int32_t kind = 0;
    std::int32_t state = 0;
    void* userPtr = nullptr;
    std::uint64_t userData = 0;
    DropboxMetadata metadata;
    DropboxErrorDesc error;
    std::string data;
};

// Copies every event; the listener may run on any thread.
class DropboxEventLog {
public:
    static void onEvent(void* self, const DropboxEvent* event) {
        auto* log = static_cast<DropboxEventLog*>(self);
        DropboxRecordedEvent recorded;
        recorded.kind = event->kind;
        recorded.state = event->state;
        recorded.userPtr = event->userPtr;
        recorded.userData = event->userData;
        if (event->kind == EDE_Error) {
            recorded.error = *static_cast<const DropboxErrorDesc*>(event->payload);
        } else if (event->kind == EDE_FileUploaded || event->kind == EDE_FileDownloaded ||
                   event->kind == EDE_FolderCreated) {
            recorded.metadata = *static_cast<const DropboxMetadata*>(event->payload);
        }
        if (event->data != nullptr) {
            recorded.data.assign(event->data->begin(), event->data->end());
        }
        std::lock_guard<std::mutex> lock(log->mutex_);
        log->events_.push_back(std::move(recorded));
    }

    std::vector<DropboxRecordedEvent> of(std::int32_t kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<DropboxRecordedEvent> found;
        for (const DropboxRecordedEvent& event : events_) {
            if (event.kind == kind) {
                found.push_back(event);
            }
        }
        return found;
    }

    std::size_t count(std::int32_t kind, std::int32_t state = -1) {
        std::size_t n = 0;
        for (const DropboxRecordedEvent& event : of(kind)) {
            n += state < 0 || event.state == state ? 1 : 0;
        }
        return n;
    }

private:
    std::mutex mutex_;
    std::vector<DropboxRecordedEvent> events_;
};

class DropboxManagerTest : public testing_support::DropboxFixture {
protected:
    static constexpr std::int32_t kRetryFirstDelayMs = 200;
    static constexpr std::int32_t kRetryLongestDelayMs = 800;

    dropboxsim::SimOptions simOptions() override {
        dropboxsim::SimOptions options;
        options.longpollMaxSeconds = 1;
        options.singleUploadLimitBytes = singleUploadLimit_;
        return options;
    }

    // Whether a budget got all of its room back. A body's room goes back once the answer's handler on the
    // transfer thread returns, which may be just after its event reached the listeners.
    bool memoryReturned(const DropboxDownloadMemory& memory) {
        return pumpUntil([&] { return memory.heldBytes() == 0; });
    }

    // The service's addresses and the main queue: what every manager of these tests is made with.
    DropboxManagerSettings simSettings() const {
        DropboxManagerSettings settings;
        settings.apiBaseURL = sim_->apiURL();
        settings.contentBaseURL = sim_->contentURL();
        settings.notifyBaseURL = sim_->notifyURL();
        settings.mainQueue = mainQueue_;
        return settings;
    }

    void SetUp() override {
        DropboxFixture::SetUp();
        DropboxManagerSettings settings = simSettings();
        settings.retryFirstDelayMs = kRetryFirstDelayMs;
        settings.retryLongestDelayMs = kRetryLongestDelayMs;
        settings.singleUploadLimitBytes = singleUploadLimit_;
        settings.uploadSessionChunkBytes = uploadSessionChunk_;
        settings.onTokenRejected = [](void* self, const char* token) {
            auto* test = static_cast<DropboxManagerTest*>(self);
            {
                std::lock_guard<std::mutex> lock(test->rejectedMutex_);
                test->rejected_.push_back(token);
            }
            if (test->onRejected_) {
                test->onRejected_(token);
            }
        };
        settings.onTokenRejectedContext = this;
        manager_ = createDropboxManager(nullptr, timedQueue_, settings);
        ASSERT_TRUE(manager_->addListener(&DropboxEventLog::onEvent, &log_));
        manager_->setAccessToken(sim_->issueAccessToken().c_str());
    }

    void TearDown() override {
        destroyDropboxManager(manager_);
        DropboxFixture::TearDown();
    }

    std::string writeLocal(const std::string& name, const std::string& content) {
        const std::string path = folder_.path() + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    DropboxUploadJob uploadOf(const std::string& localPath, const std::string& dropboxPath) {
        DropboxUploadJob job;
        job.localPath = localPath;
        job.dropboxPath = dropboxPath;
        job.userPtr = this;
        job.userData = 42;
        return job;
    }

    // The waits between the requests to the endpoint, in order.
    std::vector<std::chrono::milliseconds> gapsBetween(const std::string& endpoint) const {
        std::vector<std::chrono::milliseconds> gaps;
        std::chrono::steady_clock::time_point last{};
        for (const dropboxsim::SimRequest& request : sim_->requests()) {
            if (request.endpoint != endpoint) {
                continue;
            }
            if (last != std::chrono::steady_clock::time_point{}) {
                gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(request.at - last));
            }
            last = request.at;
        }
        return gaps;
    }

    // The service's single-upload limit and the chunks of an upload session, the same on both sides.
    std::uint64_t singleUploadLimit_ = DropboxManagerSettings{}.singleUploadLimitBytes;
    std::uint64_t uploadSessionChunk_ = DropboxManagerSettings{}.uploadSessionChunkBytes;
    DropboxManager* manager_ = nullptr;
    DropboxEventLog log_;
    std::mutex rejectedMutex_;
    std::vector<std::string> rejected_;
    // Runs on the HTTP thread after a refused token was recorded.
    std::function<void(const std::string&)> onRejected_;
};

TEST_F(DropboxManagerTest, UploadAndDownloadRoundTripWithContentHash) {
    const std::string content = "camera data \xC3\xBC";
    manager_->addUploadJob(uploadOf(writeLocal("a.bin", content), "/Proj/\xC3\xBC.bin"));
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FileUploaded) == 1; }));
    EXPECT_EQ(sim_->fileContent("/Proj/\xC3\xBC.bin"), content);
    const DropboxRecordedEvent uploaded = log_.of(EDE_FileUploaded)[0];
    EXPECT_EQ(uploaded.userData, 42u);
    EXPECT_EQ(uploaded.metadata.path, "/Proj/\xC3\xBC.bin");
    char hash[DROPBOX_MAX_CONTENT_HASH_LEN];
    ASSERT_TRUE(manager_->computeContentHash(writeLocal("b.bin", content).c_str(), hash, sizeof(hash)));
    EXPECT_STREQ(uploaded.metadata.contentHash, hash);

    DropboxDownloadJob download;
    download.dropboxPath = "/proj/\xC3\xBC.bin";
    download.userPtr = this;
    manager_->addDownloadJob(download);
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FileDownloaded) == 1; }));
    const DropboxRecordedEvent downloaded = log_.of(EDE_FileDownloaded)[0];
    EXPECT_EQ(downloaded.data, content);
    EXPECT_EQ(downloaded.metadata.size, content.size());
    EXPECT_EQ(downloaded.userData, 0u);
}

// The size the listing gave bounds a download: a file that turned out larger is no file of that listing and
// ends its job as a malformed answer at once, without retries; one of that size comes down.
TEST_F(DropboxManagerTest, ADownloadIsBoundedByTheSizeItsListingGave) {
    sim_->putFile("/Listed/grown.bin", std::string(5000, 'g'));
    sim_->putFile("/Listed/same.bin", std::string(3000, 's'));
    DropboxDownloadJob grown;
    grown.dropboxPath = "/listed/grown.bin";
    grown.expectedSize = 2048;
    grown.userPtr = this;
    manager_->addDownloadJob(grown);
    DropboxDownloadJob same = grown;
    same.dropboxPath = "/listed/same.bin";
    same.expectedSize = 3000;
    manager_->addDownloadJob(same);
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_Error) == 1 && log_.count(EDE_FileDownloaded) == 1; }));
    EXPECT_EQ(log_.of(EDE_Error)[0].error.errorKind, DBE_MalformedAnswer);
    EXPECT_EQ(log_.of(EDE_Error)[0].error.jobType, EDJ_Download);
    EXPECT_EQ(log_.of(EDE_FileDownloaded)[0].data, std::string(3000, 's'));
    EXPECT_EQ(sim_->requestCount("2/files/download"), 2) << "not tried again";
}

// A peer with valid credentials that answers a listed download with another length than the listing gave:
// more or fewer bytes under a result that agrees with them, or a Content-Length that lies either way. Each
// ends its job as a malformed answer with its reason, hands no bytes over and is not tried again; the listed
// size that does come down is taken.
TEST_F(DropboxManagerTest, ADownloadOfAnotherLengthThanItsListingGaveIsRefused) {
    constexpr std::int64_t kListed = 3000;
    const auto resultOf = [](std::size_t size) {
        return "{\".tag\": \"file\", \"name\": \"f.bin\", \"path_lower\": \"/listed/f.bin\", "
               "\"path_display\": \"/Listed/f.bin\", \"id\": \"id:hostile\", \"rev\": \"0000a1b2c3\", "
               "\"size\": " +
               std::to_string(size) + "}";
    };
    struct Case {
        const char* name;
        std::size_t bodyBytes;
        std::size_t resultSize;
        std::int64_t announced; // -1: the body's own length
        const char* reason;
    };
    const Case cases[] = {
        {"more bytes than listed", 5000, 5000, -1, "larger than its listing gave"},
        {"fewer bytes than listed", 1000, 1000, -1, "1000 bytes where its listing gave 3000"},
        {"a length that lies short of its body", 3000, 3000, 1000, "without a result that gives that size"},
        {"a length beyond the listing", 1000, 3000, 1 << 20, "larger than its listing gave"},
    };
    int requests = 0;
    for (const Case& c : cases) {
        dropboxsim::SimFault hostile;
        hostile.status = 200;
        hostile.body = std::string(c.bodyBytes, 'h');
        hostile.contentType = "application/octet-stream";
        hostile.headers = {{"Dropbox-API-Result", resultOf(c.resultSize)}};
        hostile.announcedLength = c.announced;
        sim_->scriptFault("2/files/download", hostile);
        const std::size_t errors = log_.count(EDE_Error);
        DropboxDownloadJob download;
        download.dropboxPath = "/listed/f.bin";
        download.expectedSize = kListed;
        download.userPtr = this;
        manager_->addDownloadJob(download);
        ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_Error) == errors + 1; })) << c.name;
        const DropboxErrorDesc error = log_.of(EDE_Error).back().error;
        EXPECT_EQ(error.errorKind, DBE_MalformedAnswer) << c.name;
        EXPECT_EQ(error.jobType, EDJ_Download) << c.name;
        EXPECT_NE(std::string(error.errorDescription).find(c.reason), std::string::npos)
            << c.name << ": " << error.errorDescription;
        EXPECT_EQ(sim_->requestCount("2/files/download"), ++requests) << c.name << ": not tried again";
    }
    EXPECT_EQ(log_.count(EDE_FileDownloaded), 0u);

    sim_->putFile("/Listed/f.bin", std::string(kListed, 's'));
    DropboxDownloadJob listed;
    listed.dropboxPath = "/listed/f.bin";
    listed.expectedSize = kListed;
    listed.userPtr = this;
    manager_->addDownloadJob(listed);
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FileDownloaded) == 1; }));
    EXPECT_EQ(log_.of(EDE_FileDownloaded)[0].data, std::string(kListed, 's'));
}

// The download bodies share one budget of memory, in flight and kept by listeners, measured through the
// budget's own accounting.
class DropboxSharedMemoryTest : public DropboxManagerTest {
protected:
    static constexpr std::int64_t kLargest = 256 * 1024;
    static constexpr std::int64_t kBudget = kLargest + kLargest / 2;

    void SetUp() override {
        DropboxFixture::SetUp();
        DropboxManagerSettings settings = simSettings();
        settings.maxDownloadBytes = kLargest;
        settings.downloadMemory = memory_;
        settings.retryFirstDelayMs = kRetryFirstDelayMs;
        settings.retryLongestDelayMs = kRetryLongestDelayMs;
        manager_ = createDropboxManager(nullptr, timedQueue_, settings);
        ASSERT_TRUE(manager_->addListener(&DropboxEventLog::onEvent, &log_));
        ASSERT_TRUE(manager_->addListener(&DropboxSharedMemoryTest::keepBytes, this));
        manager_->setAccessToken(sim_->issueAccessToken().c_str());
    }

    // Waits until the listeners took `count` bodies: the event log is the first listener, so a download is
    // logged a moment before the last one keeps its body.
    bool bodiesKept(std::size_t count) {
        return pumpUntil([&] {
            std::lock_guard<std::mutex> lock(keptMutex_);
            return kept_.size() == count;
        });
    }

    DropboxDownloadJob downloadOf(const std::string& path, std::int64_t listed) {
        DropboxDownloadJob download;
        download.dropboxPath = path;
        download.expectedSize = listed;
        download.userPtr = this;
        return download;
    }

    // The last listener: while keeping_ is set it takes the bytes and their share, as the sync does.
    static void keepBytes(void* self, const DropboxEvent* event) {
        auto* test = static_cast<DropboxSharedMemoryTest*>(self);
        std::lock_guard<std::mutex> lock(test->keptMutex_);
        if (event->kind != EDE_FileDownloaded || !test->keeping_ || event->share == nullptr) {
            return;
        }
        test->kept_.push_back(std::move(*event->share));
        test->keptBytes_.push_back(std::move(*event->data));
    }

    std::shared_ptr<DropboxDownloadMemory> memory_ = std::make_shared<DropboxDownloadMemory>(kBudget);
    std::mutex keptMutex_;
    bool keeping_ = false;
    std::vector<DropboxMemoryShare> kept_;
    std::vector<std::vector<std::uint8_t>> keptBytes_;
};

// Answers that never end, announced by no length, listed or not, four at once: each stops at its bound and
// ends as a malformed answer (one that outgrows the room left beside the others goes again later), and the
// bodies never held more together than the budget.
TEST_F(DropboxSharedMemoryTest, EndlessDownloadsFourAtOnceStayWithinTheBudget) {
    constexpr int kDownloads = 4;
    dropboxsim::SimFault endless;
    endless.status = 200;
    endless.contentType = "application/octet-stream";
    endless.headers = {
        {"Dropbox-API-Result",
         "{\".tag\": \"file\", \"name\": \"e.bin\", \"path_lower\": \"/e/e.bin\", "
         "\"path_display\": \"/e/e.bin\", \"id\": \"id:e\", \"rev\": \"0000e1\", \"size\": 100}"}};
    endless.endlessBody = true;
    // Room for the tries again of those set aside.
    for (int i = 0; i < 4 * kDownloads; ++i) {
        sim_->scriptFault("2/files/download", endless);
    }
    for (int i = 0; i < kDownloads; ++i) {
        // Half without a listed size (bounded by the largest download), half listed.
        manager_->addDownloadJob(
            downloadOf("/e/" + std::to_string(i), i % 2 == 0 ? kDropboxSizeNotListed : kLargest / 2));
    }
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_Error) == kDownloads; }));
    for (const DropboxRecordedEvent& error : log_.of(EDE_Error)) {
        EXPECT_EQ(error.error.errorKind, DBE_MalformedAnswer) << error.error.errorDescription;
        EXPECT_NE(std::string(error.error.errorDescription).find("larger than"), std::string::npos)
            << error.error.errorDescription;
    }
    EXPECT_EQ(log_.count(EDE_FileDownloaded), 0u);
    EXPECT_GT(memory_->peakUsedBytes(), kLargest / 2);
    EXPECT_LE(memory_->peakUsedBytes(), kBudget);
    EXPECT_LE(memory_->peakHeldBytes(), kBudget);
    EXPECT_TRUE(memoryReturned(*memory_)) << memory_->heldBytes();
}

// With room for two listed files, the third and fourth start only once memory came back, all four come down
// whole, and each body had room for its listed size at once (no buffer beyond it).
TEST_F(DropboxSharedMemoryTest, ListedDownloadsWaitForRoomAndComeDownWhole) {
    constexpr int kFiles = 4;
    constexpr std::int64_t kFile = kBudget / 2 - 100;
    for (int i = 0; i < kFiles; ++i) {
        sim_->putFile("/Shared/" + std::to_string(i), std::string(kFile, static_cast<char>('a' + i)));
    }
    for (int i = 0; i < kFiles; ++i) {
        manager_->addDownloadJob(downloadOf("/shared/" + std::to_string(i), kFile));
    }
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FileDownloaded) == kFiles; }))
        << log_.count(EDE_Error) << " errors, " << memory_->heldBytes() << " bytes held";
    std::vector<std::string> contents;
    for (const DropboxRecordedEvent& event : log_.of(EDE_FileDownloaded)) {
        contents.push_back(event.data);
    }
    std::sort(contents.begin(), contents.end());
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_EQ(contents[static_cast<std::size_t>(i)], std::string(kFile, static_cast<char>('a' + i)));
    }
    EXPECT_LE(memory_->peakHeldBytes(), 2 * kFile);
    EXPECT_LE(memory_->peakUsedBytes(), 2 * kFile);
    EXPECT_TRUE(memoryReturned(*memory_)) << memory_->heldBytes();
}

// A listener that keeps a downloaded body keeps its share: the next download that does not fit beside it
// waits until the body is let go, then comes down.
TEST_F(DropboxSharedMemoryTest, ABodyKeptByAListenerCountsUntilItIsLetGo) {
    constexpr std::int64_t kFile = kLargest;
    sim_->putFile("/Kept/a", std::string(kFile, 'a'));
    sim_->putFile("/Kept/b", std::string(kFile, 'b'));
    {
        std::lock_guard<std::mutex> lock(keptMutex_);
        keeping_ = true;
    }
    manager_->addDownloadJob(downloadOf("/kept/a", kFile));
    ASSERT_TRUE(bodiesKept(1));
    EXPECT_EQ(memory_->heldBytes(), kFile) << "the kept body counts";
    manager_->addDownloadJob(downloadOf("/kept/b", kFile));
    EXPECT_EQ(sim_->requestCount("2/files/download"), 1) << "no room beside the kept body";
    {
        std::lock_guard<std::mutex> lock(keptMutex_);
        keeping_ = false;
        ASSERT_EQ(keptBytes_.size(), 1u);
        EXPECT_EQ(std::string(keptBytes_[0].begin(), keptBytes_[0].end()), std::string(kFile, 'a'));
        kept_.clear();
    }
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FileDownloaded) == 2; }));
    EXPECT_EQ(log_.of(EDE_FileDownloaded)[1].data, std::string(kFile, 'b'));
    EXPECT_TRUE(memoryReturned(*memory_)) << memory_->heldBytes();
}

// A download of unknown size that outgrows the room left beside a kept body lets the rest of its answer go
// and is tried again; once the body is let go it comes down whole.
TEST_F(DropboxSharedMemoryTest, AnUnlistedDownloadBeyondTheRoomLeftWaitsAndComesDownLater) {
    constexpr std::int64_t kKept = kBudget - kLargest / 2;
    constexpr std::int64_t kUnlisted = kLargest - 1000;
    sim_->putFile("/Kept/a", std::string(kKept, 'a'));
    sim_->putFile("/Kept/u", std::string(kUnlisted, 'u'));
    {
        std::lock_guard<std::mutex> lock(keptMutex_);
        keeping_ = true;
    }
    manager_->addDownloadJob(downloadOf("/kept/a", kKept));
    ASSERT_TRUE(bodiesKept(1));
    manager_->addDownloadJob(downloadOf("/kept/u", kDropboxSizeNotListed));
    ASSERT_TRUE(pumpUntil([&] { return sim_->requestCount("2/files/download") >= 2; }));
    EXPECT_LE(memory_->peakHeldBytes(), kBudget);
    {
        std::lock_guard<std::mutex> lock(keptMutex_);
        keeping_ = false;
        kept_.clear();
    }
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FileDownloaded) == 2; }));
    EXPECT_EQ(log_.of(EDE_FileDownloaded)[1].data, std::string(kUnlisted, 'u'));
    EXPECT_EQ(log_.count(EDE_Error), 0u) << "waiting for room is no error";
    EXPECT_LE(memory_->peakHeldBytes(), kBudget);
    EXPECT_TRUE(memoryReturned(*memory_)) << memory_->heldBytes();
}

// Bodies of jobs with a spool folder beyond a small threshold: they arrive as files written through a
// buffer, within a budget of their own.
class DropboxSpoolTest : public DropboxManagerTest {
protected:
    static constexpr std::int64_t kThreshold = 128 * 1024;
    // What a spooled body holds of the budget: its buffer.
    static constexpr std::int64_t kSpoolBuffer = 64 * 1024;

    struct Arrival {
        std::size_t heldBytes = 0;
        bool spooled = false;
        std::string hash;
    };

    void SetUp() override {
        DropboxFixture::SetUp();
        DropboxManagerSettings settings = simSettings();
        settings.spoolDownloadBytes = kThreshold;
        settings.downloadMemory = memory_;
        manager_ = createDropboxManager(nullptr, timedQueue_, settings);
        ASSERT_TRUE(manager_->addListener(&DropboxEventLog::onEvent, &log_));
        ASSERT_TRUE(manager_->addListener(&DropboxSpoolTest::takeSpool, this));
        manager_->setAccessToken(sim_->issueAccessToken().c_str());
    }

    DropboxDownloadJob spooledDownloadOf(const std::string& path, std::int64_t listed) {
        DropboxDownloadJob download;
        download.dropboxPath = path;
        download.expectedSize = listed;
        download.spoolFolder = spoolFolder_;
        download.userPtr = this;
        return download;
    }

    // While keeping_ is set the spooled file is kept, as the sync does until it moved it in place.
    static void takeSpool(void* self, const DropboxEvent* event) {
        auto* test = static_cast<DropboxSpoolTest*>(self);
        if (event->kind != EDE_FileDownloaded) {
            return;
        }
        Arrival arrival;
        arrival.heldBytes = event->data != nullptr ? event->data->size() : 0;
        arrival.spooled = event->spool != nullptr && event->spool->holdsFile();
        std::lock_guard<std::mutex> lock(test->mutex_);
        if (arrival.spooled) {
            arrival.hash = event->spool->contentHash();
            if (test->keeping_) {
                test->kept_.push_back(std::move(*event->spool));
            }
        }
        test->arrivals_.push_back(arrival);
    }

    std::size_t arrivals() {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_.size();
    }

    bool spoolFolderEmpty() const {
        return !std::filesystem::exists(spoolFolder_) || std::filesystem::is_empty(spoolFolder_);
    }

    static std::string patterned(std::size_t size) {
        std::string bytes(size, 0);
        std::uint32_t state = 7;
        for (char& byte : bytes) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<char>(state >> 24);
        }
        return bytes;
    }

    std::shared_ptr<DropboxDownloadMemory> memory_ =
        std::make_shared<DropboxDownloadMemory>(std::int64_t{64} << 20);
    const std::string spoolFolder_ = folder_.path() + "/spool/";
    std::mutex mutex_;
    bool keeping_ = true;
    std::vector<Arrival> arrivals_;
    std::vector<DropboxDownloadSpool> kept_;
};

// A listed body beyond the threshold is written to its file from its first byte through one buffer, an
// unlisted one once it passes the threshold; each arrives byte for byte with its content hash, in a file
// only the user may read. A body below the threshold is held as before. In that order, as the peak of the
// budget only grows.
TEST_F(DropboxSpoolTest, BodiesBeyondTheThresholdArriveAsFilesThroughASmallBuffer) {
    const std::string large = patterned((std::size_t{9} << 20) + 3);
    const std::string small = patterned(1000);
    sim_->putFile("/Big/listed.bin", large);
    sim_->putFile("/Big/unlisted.bin", large);
    sim_->putFile("/Big/small.bin", small);
    struct Case {
        const char* path;
        std::int64_t listed;
        bool spooled;
        std::int64_t peakBound;
    };
    const std::int64_t size = static_cast<std::int64_t>(large.size());
    const Case cases[] = {
        {"/big/listed.bin", size, true, kSpoolBuffer},
        {"/big/unlisted.bin", kDropboxSizeNotListed, true, kThreshold},
        {"/big/small.bin", static_cast<std::int64_t>(small.size()), false, kThreshold},
    };
    std::size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        manager_->addDownloadJob(spooledDownloadOf(c.path, c.listed));
        ++expected;
        ASSERT_TRUE(pumpUntil([&] { return arrivals() == expected; })) << log_.count(EDE_Error) << " errors";
        std::lock_guard<std::mutex> lock(mutex_);
        const Arrival& arrival = arrivals_.back();
        ASSERT_EQ(arrival.spooled, c.spooled);
        EXPECT_LE(memory_->peakHeldBytes(), c.peakBound);
        if (!c.spooled) {
            EXPECT_EQ(arrival.heldBytes, small.size());
            EXPECT_EQ(log_.of(EDE_FileDownloaded).back().data, small);
            continue;
        }
        EXPECT_EQ(arrival.heldBytes, 0u);
        ASSERT_EQ(kept_.size(), 1u);
        const DropboxDownloadSpool& spool = kept_.back();
        EXPECT_EQ(spool.size(), large.size());
        EXPECT_TRUE(testing_support::readTextFile(spool.path()) == large);
        EXPECT_EQ(arrival.hash, dropboxsim::DropboxSim::contentHash(large));
        EXPECT_STREQ(log_.of(EDE_FileDownloaded).back().metadata.contentHash, arrival.hash.c_str());
        struct stat status {};
        ASSERT_EQ(::stat(spool.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        kept_.clear();
        EXPECT_TRUE(spoolFolderEmpty());
    }
    EXPECT_TRUE(memoryReturned(*memory_)) << memory_->heldBytes();
}

// A spooled file no listener keeps goes after the delivery; an answer that fails is read back from its
// file for the service's error, and leaves no file either.
TEST_F(DropboxSpoolTest, SpoolFilesNotKeptAndThoseOfFailedAnswersAreRemoved) {
    const std::string large = patterned(std::size_t{1} << 20);
    sim_->putFile("/Big/dropped.bin", large);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        keeping_ = false;
    }
    manager_->addDownloadJob(spooledDownloadOf("/big/dropped.bin", static_cast<std::int64_t>(large.size())));
    ASSERT_TRUE(pumpUntil([&] { return arrivals() == 1; }));
    EXPECT_TRUE(pumpUntil([&] { return spoolFolderEmpty(); }));

    manager_->addDownloadJob(spooledDownloadOf("/big/missing.bin", static_cast<std::int64_t>(large.size())));
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_Error) == 1; }));
    const DropboxRecordedEvent failed = log_.of(EDE_Error)[0];
    EXPECT_EQ(failed.error.errorKind, DBE_NotFound) << failed.error.errorDescription;
    EXPECT_TRUE(pumpUntil([&] { return spoolFolderEmpty() && memory_->heldBytes() == 0; }));
    EXPECT_EQ(arrivals(), 1u);
}

TEST_F(DropboxManagerTest, MoreUploadsThanSlotsAllGoOut) {
    // Four slots: the rest wait and start as slots free, without the dispatcher polling them.
    for (int i = 0; i < 10; ++i) {
        manager_->addUploadJob(uploadOf(writeLocal("many" + std::to_string(i), std::to_string(i)),
                                        "/Many/" + std::to_string(i)));
    }
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FileUploaded) == 10; }));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(sim_->fileContent("/Many/" + std::to_string(i)), std::to_string(i));
    }
}

TEST_F(DropboxManagerTest, FailuresEndTheirJobsWithTheServiceErrorKind) {
    sim_->putFile("/Proj/taken.bin", "old");
    manager_->addUploadJob(uploadOf(writeLocal("c.bin", "new"), "/Proj/taken.bin"));
    DropboxDownloadJob download;
    download.dropboxPath = "/proj/missing.bin";
    download.userPtr = this;
    manager_->addDownloadJob(download);
    DropboxPathJob folder;
    folder.path = "/Proj";
    folder.userPtr = this;
    manager_->addCreateFolderJob(folder);
    manager_->addUploadJob(uploadOf(folder_.path() + "/does-not-exist", "/Proj/x.bin"));
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_Error) == 4; }));
    std::vector<std::int32_t> kinds;
    for (const DropboxRecordedEvent& event : log_.of(EDE_Error)) {
        kinds.push_back(event.error.errorKind * 100 + event.error.jobType);
    }
    std::sort(kinds.begin(), kinds.end());
    const std::vector<std::int32_t> expected = {
        DBE_NotFound * 100 + EDJ_Download, DBE_NotFound * 100 + EDJ_Upload,
        DBE_ConflictFile * 100 + EDJ_Upload, DBE_ConflictFolder * 100 + EDJ_CreateFolder};
    std::vector<std::int32_t> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(kinds, sortedExpected);

    // No slot stays taken: later jobs still run.
    manager_->addUploadJob(uploadOf(writeLocal("d.bin", "later"), "/Proj/later.bin"));
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FileUploaded) == 1; }));
}

TEST_F(DropboxManagerTest, BadRequestWithoutBodyFailsTheJobWithoutSigningOut) {
    dropboxsim::SimFault fault;
    fault.status = 400;
    sim_->scriptFault("2/files/upload", fault);
    fault.body = "Error in call to API function \"files/upload\": something unexpected";
    fault.contentType = "text/plain";
    sim_->scriptFault("2/files/upload", fault);
    manager_->addUploadJob(uploadOf(writeLocal("e.bin", "1"), "/e1.bin"));
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_Error) == 1; }));
    manager_->addUploadJob(uploadOf(writeLocal("f.bin", "2"), "/e2.bin"));
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_Error) == 2; }));
    const std::vector<DropboxRecordedEvent> errors = log_.of(EDE_Error);
    EXPECT_EQ(errors[0].error.errorKind, DBE_BadRequest);
    EXPECT_EQ(errors[1].error.errorKind, DBE_BadRequestMessage);
    EXPECT_NE(std::string(errors[1].error.errorDescription).find("something unexpected"), std::string::npos);
    manager_->addUploadJob(uploadOf(writeLocal("g.bin", "3"), "/e3.bin"));
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FileUploaded) == 1; })) << "still signed in";
}

// A local name that is not UTF-8 cannot be named to the service: each job with one ends with its own error
// before any request goes out, and the jobs beside it go on.
TEST_F(DropboxManagerTest, PathsThatAreNotUtf8AreRefusedBeforeTheirRequests) {
    const std::string bad = "/Proj/caf\xE9.bin"; // Latin-1, as an old file system may hand it over
    sim_->putFile("/Proj/keep.bin", "k");
    manager_->addUploadJob(uploadOf(writeLocal("bad.bin", "1"), bad));
    manager_->addUploadJob(uploadOf(writeLocal("good.bin", "2"), "/Proj/good.bin"));
    DropboxPathJob path;
    path.userPtr = this;
    path.path = "/Proj/gone\xC0\xAF";
    manager_->addDeleteJob(path);
    path.path = "/Proj/keep.bin";
    manager_->addDeleteJob(path);
    path.path = "/Proj/\xED\xA0\x80"
                "folder";
    manager_->addCreateFolderJob(path);
    DropboxShareJob share;
    share.path = "/Proj/\xF4\x90\x80\x80";
    share.members = {"a@example.com"};
    share.userPtr = this;
    manager_->addShareJob(share);

    ASSERT_TRUE(pumpUntil([&] {
        return log_.count(EDE_Error) >= 4 && log_.count(EDE_FileUploaded) == 1 &&
               !sim_->hasFile("/Proj/keep.bin");
    }));
    std::vector<std::string> refused;
    for (const DropboxRecordedEvent& event : log_.of(EDE_Error)) {
        EXPECT_EQ(event.error.errorKind, DBE_MalformedPath) << event.error.path;
        EXPECT_STREQ(event.error.errorDescription, DropboxApiText::kNotUtf8Description);
        refused.push_back(std::to_string(event.error.jobType) + " " + event.error.path);
    }
    std::sort(refused.begin(), refused.end());
    std::vector<std::string> expected = {std::to_string(EDJ_Upload) + " " + bad,
                                         std::to_string(EDJ_Delete) + " /Proj/gone\xC0\xAF",
                                         std::to_string(EDJ_CreateFolder) + " /Proj/\xED\xA0\x80"
                                                                            "folder",
                                         std::to_string(EDJ_ShareFolder) + " /Proj/\xF4\x90\x80\x80"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(refused, expected);
    EXPECT_TRUE(sim_->hasFile("/Proj/good.bin"));
    EXPECT_EQ(sim_->requestCount("2/files/upload"), 1);
    EXPECT_EQ(sim_->requestCount("2/files/delete_v2"), 1);
    EXPECT_EQ(sim_->requestCount("2/files/create_folder_v2"), 0);
    EXPECT_EQ(sim_->requestCount("2/sharing/share_folder"), 0);
}

TEST_F(DropboxManagerTest, RateLimitWaitsForRetryAfterWhateverItsCase) {
    dropboxsim::SimFault fault;
    fault.status = 429;
    fault.body =
        R"({"error_summary": "too_many_requests/", "error": {"reason": {".tag": "too_many_requests"}}})";
    // A wait above 20 s is reported at once (and the job waits on); a short one only delays the job.
    fault.headers = {{"retry-after", "30"}};
    sim_->scriptFault("2/files/upload", fault);
    fault.headers = {{"Retry-After", "1"}};
    sim_->scriptFault("2/files/upload", fault);
    manager_->addUploadJob(uploadOf(writeLocal("h.bin", "rate"), "/rate.bin"));
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_Error) == 1; }));
    EXPECT_EQ(log_.of(EDE_Error)[0].error.errorKind, DBE_TooManyRequests);
    manager_->addUploadJob(uploadOf(writeLocal("i.bin", "rate"), "/rate2.bin"));
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FileUploaded) == 1; }));
    EXPECT_EQ(log_.count(EDE_Error), 1u) << "a short wait is not reported";
    EXPECT_EQ(sim_->requestCount("2/files/upload"), 3);
}

TEST_F(DropboxManagerTest, ExpiredTokenKeepsTheJobUntilANewTokenArrives) {
    const std::string expired = sim_->lastIssuedAccessToken();
    sim_->expireAccessTokens();
    manager_->addUploadJob(uploadOf(writeLocal("i.bin", "late"), "/late.bin"));
    // Reported once for refreshing, however often the job is refused.
    ASSERT_TRUE(pumpUntil([&] { return sim_->requestCount("2/files/upload") >= 2; }));
    {
        std::lock_guard<std::mutex> lock(rejectedMutex_);
        EXPECT_EQ(rejected_, std::vector<std::string>{expired});
    }
    manager_->setAccessToken(sim_->issueAccessToken().c_str());
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FileUploaded) == 1; }));
    EXPECT_EQ(log_.count(EDE_Error), 0u);
}

// Both requests go out with the expired token; the first refusal brings a new one before the second
// refusal is handled (the answers are handled one after the other). The second refusal concerns the old
// token, so the new one is not reported; both jobs go out again with it.
TEST_F(DropboxManagerTest, ARefusalOfAReplacedTokenDoesNotReportTheNewOne) {
    const std::string expired = sim_->lastIssuedAccessToken();
    sim_->expireAccessTokens();
    const std::string renewed = sim_->issueAccessToken();
    onRejected_ = [&](const std::string&) { manager_->setAccessToken(renewed.c_str()); };
    for (const char* path : {"/North", "/South"}) {
        DropboxPathJob folder;
        folder.path = path;
        folder.userPtr = this;
        manager_->addCreateFolderJob(folder);
    }
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FolderCreated) == 2; }));
    std::lock_guard<std::mutex> lock(rejectedMutex_);
    EXPECT_EQ(rejected_, std::vector<std::string>{expired});
}

// A dropped connection says nothing about the network: the upload and the download wait and go again by
// themselves, with nothing reported.
TEST_F(DropboxManagerTest, DroppedConnectionsAreSentAgainUntilTheyGoThrough) {
    dropboxsim::SimFault drop;
    drop.dropConnection = true;
    sim_->scriptFault("2/files/upload", drop);
    sim_->scriptFault("2/files/upload", drop);
    sim_->scriptFault("2/files/download", drop);
    sim_->putFile("/there.bin", std::string(100000, 'x'));
    manager_->addUploadJob(uploadOf(writeLocal("j.bin", std::string(200000, 'y')), "/j.bin"));
    DropboxDownloadJob download;
    download.dropboxPath = "/there.bin";
    download.userPtr = this;
    manager_->addDownloadJob(download);
    ASSERT_TRUE(
        pumpUntil([&] { return log_.count(EDE_FileUploaded) == 1 && log_.count(EDE_FileDownloaded) == 1; }));
    EXPECT_EQ(sim_->fileContent("/j.bin"), std::string(200000, 'y'));
    EXPECT_EQ(log_.of(EDE_FileDownloaded)[0].data, std::string(100000, 'x'));
    EXPECT_EQ(sim_->requestCount("2/files/upload"), 3);
    EXPECT_EQ(log_.count(EDE_Error), 0u);
}

// Server errors are waited out, the wait doubling from the first delay up to the longest. The job is
// never given up, and nothing is reported.
TEST_F(DropboxManagerTest, ServerErrorsAreWaitedOutWithGrowingWaits) {
    dropboxsim::SimFault busy;
    busy.status = 503;
    busy.body = "busy";
    busy.contentType = "text/plain";
    for (int i = 0; i < 4; ++i) {
        sim_->scriptFault("2/files/upload", busy);
    }
    manager_->addUploadJob(uploadOf(writeLocal("k.bin", "late"), "/k.bin"));
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FileUploaded) == 1; }));
    EXPECT_EQ(sim_->fileContent("/k.bin"), "late");
    EXPECT_EQ(log_.count(EDE_Error), 0u);
    const std::vector<std::chrono::milliseconds> gaps = gapsBetween("2/files/upload");
    ASSERT_EQ(gaps.size(), 4u);
    const std::int64_t atLeast[] = {kRetryFirstDelayMs, 2 * kRetryFirstDelayMs, kRetryLongestDelayMs,
                                    kRetryLongestDelayMs};
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        // The timed queue may run late, never early (a little slack for the clocks' granularity).
        EXPECT_GE(gaps[i].count(), atLeast[i] - 20) << "wait " << i;
    }
}

// A server error that names its wait in Retry-After is sent again after that wait, not after the shorter
// growing one: on the RPC host (a folder created), and the content host's upload and download, each of
// whose failed answers reaches the client as a bare header block.
TEST_F(DropboxManagerTest, AServerErrorsRetryAfterIsWaitedOutOnEveryHost) {
    dropboxsim::SimFault busy;
    busy.status = 503;
    busy.body = "busy";
    busy.contentType = "text/plain";
    busy.headers = {{"Retry-After", "1"}};
    const char* endpoints[] = {"2/files/create_folder_v2", "2/files/upload", "2/files/download"};
    for (const char* endpoint : endpoints) {
        sim_->scriptFault(endpoint, busy);
    }
    DropboxPathJob folder;
    folder.path = "/Waited";
    folder.userPtr = this;
    manager_->addCreateFolderJob(folder);
    manager_->addUploadJob(uploadOf(writeLocal("w.bin", "waited"), "/w.bin"));
    sim_->putFile("/r.bin", "read");
    DropboxDownloadJob download;
    download.dropboxPath = "/r.bin";
    download.userPtr = this;
    manager_->addDownloadJob(download);
    ASSERT_TRUE(pumpUntil([&] {
        return log_.count(EDE_FolderCreated) == 1 && log_.count(EDE_FileUploaded) == 1 &&
               log_.count(EDE_FileDownloaded) == 1;
    }));
    EXPECT_EQ(log_.count(EDE_Error), 0u);
    for (const char* endpoint : endpoints) {
        const std::vector<std::chrono::milliseconds> gaps = gapsBetween(endpoint);
        ASSERT_EQ(gaps.size(), 1u) << endpoint;
        EXPECT_GE(gaps[0].count(), 980) << endpoint;
    }
}

// A 429 is a rate limit whatever its body: plain text, the error's own tag, or the rate-limit error with
// its reason and "retry_after". Each is waited out and the upload goes through, nothing reported.
TEST_F(DropboxManagerTest, EveryShapeOfRateLimitIsWaitedOut) {
    dropboxsim::SimFault plain;
    plain.status = 429;
    plain.body = "Too many requests";
    plain.contentType = "text/plain";
    plain.headers = {{"Retry-After", "1"}};
    sim_->scriptFault("2/files/upload", plain);
    dropboxsim::SimFault tagged;
    tagged.status = 429;
    tagged.body = R"({"error_summary": "too_many_requests/..", "error": {".tag": "too_many_requests"}})";
    tagged.headers = {{"Retry-After", "1"}};
    sim_->scriptFault("2/files/upload", tagged);
    dropboxsim::SimFault documented;
    documented.status = 429;
    documented.body = R"({"error_summary": "too_many_write_operations/..", "error": {"reason": )"
                      R"({".tag": "too_many_write_operations"}, "retry_after": 1}})";
    sim_->scriptFault("2/files/upload", documented);
    manager_->addUploadJob(uploadOf(writeLocal("l.bin", "limited"), "/l.bin"));
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FileUploaded) == 1; }));
    EXPECT_EQ(log_.count(EDE_Error), 0u);
    EXPECT_EQ(sim_->requestCount("2/files/upload"), 4);
    for (const std::chrono::milliseconds gap : gapsBetween("2/files/upload")) {
        EXPECT_GE(gap.count(), 980);
    }
}

TEST_F(DropboxManagerTest, SyncJobListsThenLongpollsForChanges) {
    sim_->putFile("/Proj/one.bin", "1");
    DropboxSyncJob job;
    job.folder.path = "/proj";
    job.folder.displayName = "Proj";
    job.userPtr = this;
    job.recursive = 1;
    manager_->addSyncJob(job);
    manager_->addSyncJob(job);
    EXPECT_TRUE(manager_->hasSyncJob("/proj", this));
    std::vector<std::string> seen;
    auto take = [&] {
        for (;;) {
            DropboxChangedData* data = manager_->acquireChangedData(this);
            if (data == nullptr) {
                manager_->releaseChangedData(this, data);
                return;
            }
            for (const DropboxMetadata& entry : data->entries) {
                seen.push_back(entry.path);
            }
            manager_->releaseChangedData(this, data);
        }
    };
    ASSERT_TRUE(pumpUntil([&] {
        take();
        return std::find(seen.begin(), seen.end(), "/proj/one.bin") != seen.end();
    }));
    // A quiet folder longpolls again after each time-out; a change ends the longpoll.
    ASSERT_TRUE(pumpUntil([&] { return sim_->requestCount("2/files/list_folder/longpoll") >= 2; }));
    sim_->putFile("/Proj/two.bin", "2");
    ASSERT_TRUE(pumpUntil([&] {
        take();
        return std::find(seen.begin(), seen.end(), "/proj/two.bin") != seen.end();
    }));
    EXPECT_EQ(sim_->requestCount("2/files/list_folder"), 1) << "one job for the same folder and user";
    for (const dropboxsim::SimRequest& request : sim_->requests()) {
        if (request.endpoint == "2/files/list_folder/longpoll") {
            EXPECT_TRUE(request.authorization.empty()) << "the longpoll carries no token";
        }
    }
    manager_->removeSyncJob("/proj", this);
    EXPECT_FALSE(manager_->hasSyncJob("/proj", this));
}

// A service that lists a folder's entries in an order of its own, two a page, the project file last.
class DropboxShuffledListingTest : public DropboxManagerTest {
protected:
    dropboxsim::SimOptions simOptions() override {
        dropboxsim::SimOptions options = DropboxManagerTest::simOptions();
        options.listingShuffleSeed = 3;
        options.listedLastSuffix = ".caproj";
        return options;
    }
};

// Every entry arrives once, the project file on the last page, the others in no order of their names; a
// change made after the listing comes in the next one.
TEST_F(DropboxShuffledListingTest, EveryEntryArrivesOnceAndTheProjectFileLast) {
    const std::vector<std::string> names = {"a.caproj",    "b.devdata", "c_1.snap",
                                            "d_1.calproj", "e.db",      "f.devdata"};
    for (const std::string& name : names) {
        sim_->putFile("/Proj/" + name, name);
    }
    sim_->setListPageSize(2);
    DropboxSyncJob job;
    job.folder.path = "/proj";
    job.folder.displayName = "Proj";
    job.userPtr = this;
    job.recursive = 1;
    manager_->addSyncJob(job);
    std::vector<std::string> seen;
    auto take = [&] {
        for (DropboxChangedData* data = manager_->acquireChangedData(this); data != nullptr;
             data = manager_->acquireChangedData(this)) {
            for (const DropboxMetadata& entry : data->entries) {
                if (entry.path != "/proj") {
                    seen.push_back(entry.path.substr(std::string("/proj/").size()));
                }
            }
            manager_->releaseChangedData(this, data);
        }
        manager_->releaseChangedData(this, nullptr);
    };
    ASSERT_TRUE(pumpUntil([&] {
        take();
        return seen.size() >= names.size();
    }));
    ASSERT_EQ(seen.size(), names.size());
    EXPECT_EQ(seen.back(), "a.caproj");
    EXPECT_FALSE(std::is_sorted(seen.begin(), seen.end() - 1))
        << "the entries came in the order of their names";
    std::vector<std::string> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, names);
    EXPECT_GE(sim_->requestCount("2/files/list_folder/continue"), 2) << "three pages";
    sim_->putFile("/Proj/g.devdata", "g");
    ASSERT_TRUE(pumpUntil([&] {
        take();
        return seen.size() > names.size();
    }));
    EXPECT_EQ(seen.back(), "g.devdata");
    EXPECT_EQ(seen.size(), names.size() + 1);
}

// The service's own keep-alive connections, so that thousands of pages need no handshake each.
class DropboxKeptAliveTest : public DropboxManagerTest {
protected:
    dropboxsim::SimOptions simOptions() override {
        dropboxsim::SimOptions options = DropboxManagerTest::simOptions();
        options.keepAlive = true;
        return options;
    }
};

// A listing whose cursor says "has_more" for ever ends its job as a malformed answer once it runs past the
// pages any project data folder has; the entries of the pages before were handed over, and no further page
// is asked for.
TEST_F(DropboxKeptAliveTest, AListingThatNeverEndsEndsItsJobWithAnError) {
    constexpr int kPagesAllowed = 10000;
    sim_->putFile("/Endless/a.bin", "a");
    sim_->putFile("/Endless/b.bin", "b");
    sim_->putFile("/Endless/c.bin", "c");
    sim_->setListPageSize(2);
    dropboxsim::SimFault endless;
    endless.status = 200;
    endless.body = "{\"entries\": [], \"cursor\": \"AAAA-again\", \"has_more\": true}";
    // The first page is the service's own; every later one comes back with more to come.
    for (int page = 1; page <= kPagesAllowed; ++page) {
        sim_->scriptFault("2/files/list_folder/continue", endless);
    }
    DropboxSyncJob job;
    job.folder.path = "/endless";
    job.folder.displayName = "Endless";
    job.userPtr = this;
    job.recursive = 1;
    manager_->addSyncJob(job);
    std::size_t seen = 0;
    const auto take = [&] {
        for (DropboxChangedData* data = manager_->acquireChangedData(this); data != nullptr;
             data = manager_->acquireChangedData(this)) {
            seen += data->entries.size();
            manager_->releaseChangedData(this, data);
        }
        manager_->releaseChangedData(this, nullptr);
    };
    ASSERT_TRUE(pumpUntil(
        [&] {
            take();
            return log_.count(EDE_Error) == 1;
        },
        std::chrono::minutes(5)));
    const DropboxErrorDesc error = log_.of(EDE_Error)[0].error;
    EXPECT_EQ(error.errorKind, DBE_MalformedAnswer);
    EXPECT_EQ(error.jobType, EDJ_Sync);
    EXPECT_EQ(error.path, "/endless");
    EXPECT_EQ(sim_->requestCount("2/files/list_folder/continue"), kPagesAllowed);
    EXPECT_FALSE(manager_->hasSyncJob("/endless", this)) << "the job ends instead of listing on";
    EXPECT_EQ(seen, 2u) << "the first page's entries";
}

// Stopping the service ends a connection kept alive between requests at once, however long it could still
// have stayed idle: a test that stops its service waits for nothing.
TEST_F(DropboxKeptAliveTest, StoppingTheServiceClosesIdleKeptAliveConnectionsAtOnce) {
    dropboxsim::SimOptions options = simOptions();
    options.certificate = leaf_.get();
    options.key = leaf_.key.get();
    options.keepAliveSeconds = 3600;
    dropboxsim::DropboxSim service(options);
    service.start();
    const std::string url = service.apiURL();
    auto client = std::make_unique<httplib::Client>(url.substr(0, url.size() - 1));
    client->enable_server_certificate_verification(false);
    client->set_keep_alive(true);
    const httplib::Result answer = client->Post("/2/users/get_current_account", "null", "application/json");
    ASSERT_TRUE(answer) << "the service answers";
    EXPECT_NE(answer->get_header_value("Connection"), "close") << "the connection is kept alive";
    EXPECT_EQ(service.requestCount("2/users/get_current_account"), 1);
    std::future<void> stopped = std::async(std::launch::async, [&service] { service.stop(); });
    const bool inTime = stopped.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    // Going away ourselves ends the wait if the service did not close the connection. (The client is
    // destroyed rather than stopped: its library's stop() ends in a tail call to the mutex's unlock, which
    // ThreadSanitizer then takes for this test's own unlock of a mutex it never saw locked.)
    client.reset();
    stopped.wait();
    EXPECT_TRUE(inTime) << "stop() waited for the idle connection";
}

TEST_F(DropboxManagerTest, LongpollBackoffAboveTwentySecondsIsReported) {
    sim_->createFolder("/Quiet");
    dropboxsim::SimFault backoff;
    backoff.longpollBackoff = 21;
    sim_->scriptFault("2/files/list_folder/longpoll", backoff);
    DropboxSyncJob job;
    job.folder.path = "/quiet";
    job.userPtr = this;
    manager_->addSyncJob(job);
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_Error) == 1; }));
    const DropboxRecordedEvent error = log_.of(EDE_Error)[0];
    EXPECT_EQ(error.error.errorKind, DBE_TooManyRequests);
    EXPECT_EQ(error.error.jobType, EDJ_Sync);
    EXPECT_EQ(error.error.path, "/quiet");
}

TEST_F(DropboxManagerTest, SharingMountingAndTheFolderMonitor) {
    sim_->createFolder("/Shared");
    DropboxShareJob share;
    share.path = "/shared";
    share.members = {"a@example.com", "b@example.com"};
    share.userPtr = this;
    EXPECT_NE(manager_->addShareJob(share), 0);
    ASSERT_TRUE(pumpUntil([&] { return sim_->requestCount("2/sharing/add_folder_member") == 1; }));
    std::string members;
    for (const dropboxsim::SimRequest& request : sim_->requests()) {
        if (request.endpoint == "2/sharing/add_folder_member") {
            members = request.body;
        }
    }
    EXPECT_NE(members.find("\"a@example.com\"},\"access_level\": \"editor\"},{\"member\""), std::string::npos)
        << members;

    sim_->addMountableFolder("Other", "2000", "editor");
    ASSERT_TRUE(manager_->startFolderMonitor(100000, this));
    EXPECT_FALSE(manager_->startFolderMonitor(100000, this));
    // Every pass announces the detected folders until they are taken.
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_StateChanged, EDS_MountableFolderDetected) >= 1; }));
    std::vector<DropboxMetadata> mountable;
    manager_->acquireMountableFolders(this, EDS_MountableFolderDetected, mountable);
    manager_->releaseMountableFolders(this, EDS_MountableFolderDetected);
    ASSERT_EQ(mountable.size(), 1u);
    EXPECT_STREQ(mountable[0].id, "2000");
    EXPECT_EQ(mountable[0].accessType, 2);
    DropboxMetadata found;
    EXPECT_TRUE(manager_->findMountableFolder("/Other", this, found));

    DropboxMountJob mount;
    mount.name = "Other";
    std::snprintf(mount.sharedFolderId, sizeof(mount.sharedFolderId), "2000");
    mount.userPtr = this;
    manager_->addMountJob(mount);
    manager_->addMountJob(mount);
    ASSERT_TRUE(pumpUntil([&] {
        return log_.count(EDE_Error) == 1 && log_.count(EDE_StateChanged, EDS_SharedFolderDetected) >= 1;
    }));
    EXPECT_EQ(log_.of(EDE_Error)[0].error.errorKind, DBE_AlreadyMounted);
    EXPECT_EQ(log_.of(EDE_Error)[0].error.path, "/Other");
    EXPECT_FALSE(manager_->stopFolderMonitor(&log_));
    EXPECT_TRUE(manager_->stopFolderMonitor(this));

    DropboxUnshareJob unshare;
    unshare.path = "/shared";
    std::snprintf(unshare.sharedFolderId, sizeof(unshare.sharedFolderId), "1000");
    unshare.deleteAfterUnshare = 1;
    unshare.userPtr = this;
    unshare.userData = 9;
    EXPECT_NE(manager_->addUnshareJob(unshare), 0);
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FolderUnshared) == 1; }));
    EXPECT_EQ(log_.of(EDE_FolderUnshared)[0].userData, 9u);
    EXPECT_EQ(sim_->requestCount("2/sharing/check_job_status"), 2) << "one in progress, then complete";
}

// Shared folder ids have no fixed length: one longer than the record holds is left out, never kept cut or
// empty (an empty one was new at every listing, and a cut one could name another folder).
TEST_F(DropboxManagerTest, TheMonitorLeavesOutFoldersWhoseIdsHaveNoRoom) {
    const std::string longId = "id:" + std::string(DROPBOX_MAX_ID_LEN, 'x');
    const std::string listing =
        "{\"entries\": ["
        "{\"access_type\": {\".tag\": \"editor\"}, \"name\": \"LongMounted\", \"shared_folder_id\": \"" +
        longId +
        "m\", \"path_lower\": \"/longmounted\"}, "
        "{\"access_type\": {\".tag\": \"editor\"}, \"name\": \"LongMountable\", \"shared_folder_id\": \"" +
        longId +
        "\"}, "
        "{\"access_type\": {\".tag\": \"owner\"}, \"name\": \"Fine\", \"shared_folder_id\": \"4000\", "
        "\"path_lower\": \"/fine\"}, "
        "{\"access_type\": {\".tag\": \"viewer\"}, \"name\": \"FineToo\", \"shared_folder_id\": \"4001\"}]}";
    dropboxsim::SimFault answer;
    answer.status = 200;
    answer.body = listing;
    constexpr int kListings = 3;
    for (int i = 0; i < kListings; ++i) {
        sim_->scriptFault("2/sharing/list_mountable_folders", answer);
    }
    ASSERT_TRUE(manager_->startFolderMonitor(20, this));
    // The monitor lists on its period, whether or not the last answer was taken in yet: each listing taken in
    // says the detected folders are waiting (they are not taken here in between).
    ASSERT_TRUE(pumpUntil([&] {
        return sim_->requestCount("2/sharing/list_mountable_folders") > kListings &&
               log_.count(EDE_StateChanged, EDS_SharedFolderDetected) >= static_cast<std::size_t>(kListings);
    }));

    std::vector<DropboxMetadata> shared;
    manager_->acquireSharedFolders(this, EDS_SharedFolderDetected, shared);
    manager_->releaseSharedFolders(this, EDS_SharedFolderDetected);
    std::vector<DropboxMetadata> mountable;
    manager_->acquireMountableFolders(this, EDS_MountableFolderDetected, mountable);
    manager_->releaseMountableFolders(this, EDS_MountableFolderDetected);
    EXPECT_TRUE(manager_->stopFolderMonitor(this));
    ASSERT_EQ(shared.size(), 1u) << "detected once, the long id never";
    EXPECT_STREQ(shared[0].sharedFolderId, "4000");
    ASSERT_EQ(mountable.size(), 1u);
    EXPECT_STREQ(mountable[0].id, "4001");
    DropboxMetadata found;
    EXPECT_FALSE(manager_->findMountableFolder("/LongMountable", this, found));
}

TEST_F(DropboxManagerTest, SearchCollectsEveryPage) {
    for (int i = 0; i < 5; ++i) {
        sim_->putFile("/Find/cam" + std::to_string(i) + ".bin", "x");
    }
    DropboxSearchJob search;
    search.path = "/find";
    search.query = "cam";
    search.maxResults = 2;
    search.userPtr = this;
    ASSERT_TRUE(manager_->startSearch(search));
    EXPECT_FALSE(manager_->startSearch(search));
    // A result taken while more pages come is continued in a fresh one.
    std::size_t entries = 0;
    bool last = false;
    ASSERT_TRUE(pumpUntil([&] {
        DropboxSearchResult* result = manager_->acquireSearchResult(this);
        if (result != nullptr) {
            entries += result->entries.size();
            last = result->hasMore == 0;
        }
        manager_->releaseSearchResult(this);
        return last;
    }));
    EXPECT_EQ(entries, 5u);
}

} // namespace

namespace {

TEST_F(DropboxManagerTest, ADroppedListingIsListedAgainAndOtherUsersJobsGoOn) {
    sim_->createFolder("/B");
    sim_->putFile("/A/one.bin", "1");
    int otherUser = 0;
    DropboxSyncJob other;
    other.folder.path = "/b";
    other.userPtr = &otherUser;
    manager_->addSyncJob(other);
    ASSERT_TRUE(pumpUntil([&] { return sim_->requestCount("2/files/list_folder/longpoll") >= 1; }));
    dropboxsim::SimFault drop;
    drop.dropConnection = true;
    sim_->scriptFault("2/files/list_folder", drop);
    DropboxSyncJob mine;
    mine.folder.path = "/a";
    mine.userPtr = this;
    manager_->addSyncJob(mine);
    bool listed = false;
    ASSERT_TRUE(pumpUntil([&] {
        DropboxChangedData* data = manager_->acquireChangedData(this);
        if (data != nullptr) {
            for (const DropboxMetadata& entry : data->entries) {
                listed = listed || entry.path == "/a/one.bin";
            }
        }
        manager_->releaseChangedData(this, data);
        return listed;
    }));
    EXPECT_EQ(log_.count(EDE_Error), 0u);
    EXPECT_TRUE(manager_->hasSyncJob("/a", this));
    EXPECT_TRUE(manager_->hasSyncJob("/b", &otherUser));
}

// A listing entry's revision is kept whole however long (the service names no limit); an entry this client
// cannot hold (an id longer than it keeps) is left out, and the folder's other entries still arrive.
TEST_F(DropboxManagerTest, ALongRevisionIsKeptWholeAndAnEntryTooLongToHoldIsLeftOut) {
    sim_->createFolder("/L");
    dropboxsim::SimFault page;
    page.status = 200;
    const std::string longRev(200, 'a');
    const std::string longId = "id:" + std::string(80, 'b');
    page.body = R"({"entries": [{".tag": "file", "name": "odd.bin", "path_lower": "/l/odd.bin", )"
                R"("path_display": "/L/odd.bin", "id": ")" +
                longId +
                R"(", "size": 1, "rev": "015abcdef1"}, {".tag": "file", "name": "long.bin", )"
                R"("path_lower": "/l/long.bin", "path_display": "/L/long.bin", "id": "id:long", "size": 1, )"
                R"("rev": ")" +
                longRev +
                R"("}, {".tag": "file", "name": "fine.bin", "path_lower": "/l/fine.bin", )"
                R"("path_display": "/L/fine.bin", "id": "id:fine", "size": 1, "rev": "015abcdef0"}], )"
                R"("cursor": "page-cursor", "has_more": false})";
    sim_->scriptFault("2/files/list_folder", page);
    DropboxSyncJob job;
    job.folder.path = "/l";
    job.userPtr = this;
    manager_->addSyncJob(job);
    std::vector<std::pair<std::string, std::string>> seen;
    ASSERT_TRUE(pumpUntil([&] {
        DropboxChangedData* data = manager_->acquireChangedData(this);
        if (data != nullptr) {
            for (const DropboxMetadata& entry : data->entries) {
                seen.emplace_back(entry.path, entry.rev);
            }
        }
        manager_->releaseChangedData(this, data);
        return !seen.empty() || log_.count(EDE_Error) > 0;
    }));
    const std::vector<std::pair<std::string, std::string>> expected = {{"/l/long.bin", longRev},
                                                                       {"/l/fine.bin", "015abcdef0"}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(log_.count(EDE_Error), 0u);
}

TEST_F(DropboxManagerTest, UnusableAnswerEndsTheJobWithAnError) {
    sim_->createFolder("/M");
    dropboxsim::SimFault page;
    page.status = 200;
    page.body = R"({"entries": []})";
    sim_->scriptFault("2/files/list_folder", page);
    DropboxSyncJob job;
    job.folder.path = "/m";
    job.userPtr = this;
    manager_->addSyncJob(job);
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_Error) == 1; }));
    EXPECT_EQ(log_.of(EDE_Error)[0].error.errorKind, DBE_MalformedAnswer);
    EXPECT_TRUE(pumpUntil([&] { return !manager_->hasSyncJob("/m", this); })) << "not left waiting";
}

} // namespace

namespace {

TEST_F(DropboxManagerTest, MonitorKeepsPollingAfterDroppedConnections) {
    dropboxsim::SimFault drop;
    drop.dropConnection = true;
    for (int i = 0; i < 6; ++i) {
        sim_->scriptFault("2/sharing/list_mountable_folders", drop);
    }
    sim_->addMountableFolder("Later", "3000", "viewer");
    ASSERT_TRUE(manager_->startFolderMonitor(20, this));
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_StateChanged, EDS_MountableFolderDetected) >= 1; }));
    for (const DropboxRecordedEvent& error : log_.of(EDE_Error)) {
        EXPECT_EQ(error.error.jobType, EDJ_FolderMonitor);
        EXPECT_EQ(error.error.errorKind, DBE_NoConnection);
    }
    EXPECT_TRUE(manager_->stopFolderMonitor(this));
}

} // namespace

namespace {

// A single upload takes at most 1000 bytes here: larger files go up through upload sessions.
class DropboxUploadSessionTest : public DropboxManagerTest {
protected:
    DropboxUploadSessionTest() {
        singleUploadLimit_ = 1000;
        uploadSessionChunk_ = 1000;
    }
};

// A file over the single-upload limit is started, appended to and finished in chunks; a chunk the service
// does not hold where the client thought ("incorrect_offset") is sent again from the offset it names.
TEST_F(DropboxUploadSessionTest, AFileOverTheSingleUploadLimitGoesUpInChunksAndResumesAtTheServicesOffset) {
    std::string whole;
    for (int i = 0; i < 2500; ++i) {
        whole += static_cast<char>('a' + i % 26);
    }
    manager_->addUploadJob(uploadOf(writeLocal("big.bin", whole), "/big.bin"));
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FileUploaded) == 1; }));
    EXPECT_EQ(sim_->fileContent("/big.bin"), whole);
    EXPECT_EQ(sim_->requestCount("2/files/upload"), 0);
    EXPECT_EQ(sim_->requestCount("2/files/upload_session/start"), 1);
    EXPECT_EQ(sim_->requestCount("2/files/upload_session/append_v2"), 1);
    EXPECT_EQ(sim_->requestCount("2/files/upload_session/finish"), 1);
    EXPECT_STREQ(log_.of(EDE_FileUploaded)[0].metadata.contentHash,
                 dropboxsim::DropboxSim::contentHash(whole).c_str());

    sim_->skewNextSessionOffset(500);
    std::reverse(whole.begin(), whole.end());
    manager_->addUploadJob(uploadOf(writeLocal("big2.bin", whole), "/big2.bin"));
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FileUploaded) == 2; }));
    EXPECT_EQ(sim_->fileContent("/big2.bin"), whole);
    EXPECT_EQ(log_.count(EDE_Error), 0u);
    // After the start: the refused chunk, then the chunks from 500 and 1500.
    EXPECT_EQ(sim_->requestCount("2/files/upload_session/append_v2"), 3);
    EXPECT_EQ(sim_->requestCount("2/files/upload_session/finish"), 2);
}

// A session the service no longer knows (it expired between two chunks: "not_found" on the append, or
// "lookup_failed/not_found" on the finish) does not end the upload: the file goes up again in a new session
// and arrives whole, without an error. The sessions begun again are the upload's own: the later uploads of
// its slot may begin theirs again as often (four uploads go through the same slot here).
TEST_F(DropboxUploadSessionTest, AnUploadWhoseSessionExpiredGoesUpAgainInANewSession) {
    std::string whole;
    for (int i = 0; i < 2500; ++i) {
        whole += static_cast<char>('A' + i % 23);
    }
    struct Case {
        const char* what;
        std::int32_t lookup; // the append or finish of the session that finds it expired
    };
    const Case cases[] = {{"append", 1}, {"finish", 2}, {"append-again", 1}, {"finish-again", 2}};
    std::size_t uploaded = 0;
    for (const Case& c : cases) {
        const int starts = sim_->requestCount("2/files/upload_session/start");
        const std::string name = std::string("/expired-") + c.what + ".bin";
        sim_->expireUploadSessionAt(c.lookup);
        manager_->addUploadJob(uploadOf(writeLocal(name.substr(1), whole), name));
        ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FileUploaded) == uploaded + 1; })) << c.what;
        ++uploaded;
        EXPECT_EQ(sim_->fileContent(name), whole) << c.what;
        EXPECT_EQ(sim_->requestCount("2/files/upload_session/start"), starts + 2) << c.what;
        EXPECT_EQ(log_.count(EDE_Error), 0u) << c.what;
    }
}

} // namespace

namespace {

// The fake service in the manners of the real one: connections kept alive, lower-case header names,
// chunked bodies, longpolls that answer late.
class DropboxServiceMannersTest : public DropboxManagerTest {
protected:
    dropboxsim::SimOptions simOptions() override {
        dropboxsim::SimOptions options = DropboxManagerTest::simOptions();
        options.keepAlive = true;
        options.lowerCaseHeaders = true;
        options.chunkedBodies = true;
        options.longpollJitterMs = 300;
        return options;
    }

    // Takes what the sync job delivered for this test into `seen`.
    void takeChanges(std::vector<std::string>& seen) {
        DropboxChangedData* data = manager_->acquireChangedData(this);
        if (data != nullptr) {
            for (const DropboxMetadata& entry : data->entries) {
                seen.push_back(entry.path);
            }
        }
        manager_->releaseChangedData(this, data);
    }
};

// Transfers and listings hold against those manners; cursors the service resets are listed afresh, and a
// full account refuses the upload with the service's "insufficient_space".
TEST_F(DropboxServiceMannersTest, TransfersListingsResetsAndAFullAccount) {
    const std::string content(5000, 'q');
    manager_->addUploadJob(uploadOf(writeLocal("m.bin", content), "/S/m.bin"));
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FileUploaded) == 1; }));
    DropboxDownloadJob download;
    download.dropboxPath = "/s/m.bin";
    download.userPtr = this;
    manager_->addDownloadJob(download);
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_FileDownloaded) == 1; }));
    EXPECT_EQ(log_.of(EDE_FileDownloaded)[0].data, content);
    EXPECT_STREQ(log_.of(EDE_FileDownloaded)[0].metadata.contentHash,
                 dropboxsim::DropboxSim::contentHash(content).c_str());

    DropboxSyncJob job;
    job.folder.path = "/s";
    job.userPtr = this;
    manager_->addSyncJob(job);
    std::vector<std::string> seen;
    ASSERT_TRUE(pumpUntil([&] {
        takeChanges(seen);
        return std::find(seen.begin(), seen.end(), "/s/m.bin") != seen.end();
    }));
    ASSERT_TRUE(pumpUntil([&] { return sim_->requestCount("2/files/list_folder/longpoll") >= 1; }));
    sim_->resetCursors();
    sim_->putFile("/S/after.bin", "after");
    ASSERT_TRUE(pumpUntil([&] {
        takeChanges(seen);
        return std::find(seen.begin(), seen.end(), "/s/after.bin") != seen.end();
    }));
    EXPECT_GE(sim_->requestCount("2/files/list_folder"), 2) << "listed afresh after the reset";

    sim_->setQuotaBytes(6000);
    manager_->addUploadJob(uploadOf(writeLocal("n.bin", std::string(2000, 'n')), "/S/n.bin"));
    ASSERT_TRUE(pumpUntil([&] { return log_.count(EDE_Error) == 1; }));
    EXPECT_EQ(log_.of(EDE_Error)[0].error.errorKind, DBE_InsufficientSpace);
    EXPECT_FALSE(sim_->hasFile("/S/n.bin"));
}

} // namespace
