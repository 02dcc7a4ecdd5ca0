#include "net/rest_client.h"

#include "io/json.h"
#include "support/http_test_env.h"
#include "support/local_http_server.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

using testing_support::LocalHttpServer;

// Holds answers of /gate until opened (every test opens it when it ends; filling the pool alone takes
// many seconds on a loaded machine).
class RestGate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait_for(lock, std::chrono::minutes(10), [this] { return open_; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        condition_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
};

struct Answer {
    std::uint32_t result = 99;
    std::int32_t status = 0;
    std::int32_t rootType = -1; // -1: null root
    std::string text;           // string root, or the "name" member of an object root
};

// Records every answer; handlers run on the HTTP worker thread.
struct RestRecorder {
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<Answer> answers;
    std::atomic<int> idleCalls{0};

    static void onAnswer(std::uint32_t result, const RESTResponse& response) {
        auto* recorder = static_cast<RestRecorder*>(response.context);
        Answer answer;
        answer.result = result;
        answer.status = response.statusCode;
        if (response.root != nullptr) {
            answer.rootType = response.root->type;
            if (response.root->type == io::kJsonString) {
                answer.text = response.root->string_value;
            } else if (io::JsonNode* name = io::JsonNode::findChild(response.root, "name", io::kJsonString)) {
                answer.text = name->string_value;
            }
        }
        std::lock_guard<std::mutex> lock(recorder->mutex);
        recorder->answers.push_back(answer);
        recorder->condition.notify_all();
    }

    static void onIdle(RESTClient*, void* context) {
        auto* recorder = static_cast<RestRecorder*>(context);
        std::lock_guard<std::mutex> lock(recorder->mutex);
        ++recorder->idleCalls;
        recorder->condition.notify_all();
    }

    bool waitFor(std::size_t count, int timeoutMs = 30000) {
        std::unique_lock<std::mutex> lock(mutex);
        return condition.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return answers.size() >= count; });
    }
    bool waitForIdleCalls(int count, int timeoutMs = 30000) {
        std::unique_lock<std::mutex> lock(mutex);
        return condition.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return idleCalls.load() >= count; });
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return answers.size();
    }

    RESTRequest request(std::int32_t jsonp = 0) {
        RESTRequest record;
        record.handler = onAnswer;
        record.context = this;
        record.jsonp = jsonp;
        return record;
    }
};

// The default heap, counting the blocks of 64 KB and more (of a client: its request pool) and refusing
// them while `refuseLarge` is set. A fixture member: the HTTP worker frees a client's connection after the
// client has gone, until the fixture's tear-down has stopped it.
class PoolHeap final : public utils::IHeap {
public:
    static constexpr std::uint64_t kLargeBytes = 64 * 1024;

    void* allocate(std::uint64_t size, std::uint64_t alignment) override {
        if (size >= kLargeBytes) {
            ++largeBlocks;
            if (refuseLarge) {
                return nullptr;
            }
        }
        return utils::defaultHeap()->allocate(size, alignment);
    }
    void dealloc(void* pointer) override { utils::defaultHeap()->dealloc(pointer); }

    std::atomic<int> largeBlocks{0};
    std::atomic<bool> refuseLarge{false};
};

// A client on its own heap with the recorder of its answers; the client goes first.
struct RecordingClient {
    RecordingClient(utils::IHeap* heap, const std::string& url) : client(heap, url.c_str(), 0) {}
    RestRecorder recorder;
    RESTClient client;
};

class RestClient : public testing_support::HttpClientEnvironment {
protected:
    void SetUp() override {
        HttpClientEnvironment::SetUp();
        auto& routes = server_.routes();
        routes.Get("/json", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{\"name\":\"cam\"}", "application/json");
        });
        routes.Get("/jsonp", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("cb({\"name\":\"inner\"});", "application/javascript");
        });
        routes.Get("/text", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("plain words", "text/plain");
        });
        routes.Get("/empty", [](const httplib::Request&, httplib::Response&) {});
        routes.Get("/conflict", [](const httplib::Request&, httplib::Response& response) {
            response.status = 409;
            response.set_content("{\"name\":\"conflict\"}", "application/json");
        });
        routes.Get("/gate", [this](const httplib::Request&, httplib::Response& response) {
            gate_.wait();
            response.set_content("{\"name\":\"gated\"}", "application/json");
        });
        server_.start();
        client_ = std::make_unique<RESTClient>(nullptr, server_.url().c_str(), 0);
    }

    void TearDown() override {
        gate_.open();
        client_.reset();
        server_.stop();
        HttpClientEnvironment::TearDown();
    }

    // The fence for "no cancelled request answers late": a request that still could answer is alive, and a
    // request is freed only after its handler, if it was to run, has returned.
    static bool waitUntilNoRequestIsAlive() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (net::liveHTTPRequestCount() != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return net::liveHTTPRequestCount() == 0;
    }

    PoolHeap poolHeap_;
    RestGate gate_;
    LocalHttpServer server_;
    std::unique_ptr<RESTClient> client_;
};

TEST_F(RestClient, BodiesBecomeJsonTrees) {
    struct Case {
        const char* path;
        std::int32_t jsonp;
        std::uint32_t result;
        std::int32_t status;
        std::int32_t rootType;
        const char* text;
    };
    const Case cases[] = {
        {"/json", 0, net::kHTTPResultOk, 200, io::kJsonObject, "cam"},
        {"/jsonp", 1, net::kHTTPResultOk, 200, io::kJsonObject, "inner"},
        // Without the JSONP member the wrapped body does not parse and arrives whole as a string.
        {"/jsonp", 0, net::kHTTPResultOk, 200, io::kJsonString, "cb({\"name\":\"inner\"});"},
        {"/text", 0, net::kHTTPResultOk, 200, io::kJsonString, "plain words"},
        {"/empty", 0, net::kHTTPResultOk, 200, -1, ""},
        {"/conflict", 0, net::kHTTPResultFailed, 409, io::kJsonObject, "conflict"},
        {"/missing", 0, net::kHTTPResultFailed, 404, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " jsonp " + std::to_string(c.jsonp));
        RestRecorder recorder;
        ASSERT_TRUE(client_->sendRequest(c.path, recorder.request(c.jsonp), nullptr, 0, net::kHTTPGet));
        ASSERT_TRUE(recorder.waitFor(1));
        const Answer& answer = recorder.answers[0];
        EXPECT_EQ(answer.result, c.result);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.rootType, c.rootType);
        EXPECT_EQ(answer.text, c.text);
    }
}

TEST_F(RestClient, FullPoolRefusesUntilAnAnswerFreesASlot) {
    RestRecorder recorder;
    client_->setResponseObserver(RestRecorder::onIdle, &recorder);
    for (int i = 0; i < RESTClient::kPoolSize; ++i) {
        ASSERT_TRUE(client_->sendRequest("/gate", recorder.request(), nullptr, 60000, net::kHTTPGet)) << i;
    }
    EXPECT_FALSE(client_->sendRequest("/json", recorder.request(), nullptr, 0, net::kHTTPGet));
    EXPECT_TRUE(client_->hasPendingRequests());

    // Every slot is free once the last handler has returned, which the idle callback reports: it runs when
    // the last answer is in, not after each one.
    gate_.open();
    ASSERT_TRUE(recorder.waitForIdleCalls(1, 120000));
    EXPECT_EQ(recorder.count(), static_cast<std::size_t>(RESTClient::kPoolSize));
    EXPECT_FALSE(client_->hasPendingRequests());
    EXPECT_TRUE(client_->sendRequest("/json", recorder.request(), nullptr, 0, net::kHTTPGet));
    // Handlers run one after another on the worker, so once this request's idle call is in, every idle call
    // of the first batch is too.
    ASSERT_TRUE(recorder.waitForIdleCalls(2));
    EXPECT_EQ(recorder.count(), static_cast<std::size_t>(RESTClient::kPoolSize + 1));
    EXPECT_EQ(recorder.idleCalls.load(), 2);
}

// A client that never sends keeps no pool; the first request sets it up and every later one reuses it.
TEST_F(RestClient, ThePoolIsSetUpByTheFirstRequestOnly) {
    PoolHeap& heap = poolHeap_;
    RecordingClient idle{&heap, server_.url()};
    EXPECT_EQ(heap.largeBlocks.load(), 0);
    idle.client.cancelAllRequests();
    EXPECT_FALSE(idle.client.hasPendingRequests());
    EXPECT_EQ(heap.largeBlocks.load(), 0);

    for (std::size_t round = 1; round <= 3; ++round) {
        ASSERT_TRUE(idle.client.sendRequest("/json", idle.recorder.request(), nullptr, 0, net::kHTTPGet));
        ASSERT_TRUE(idle.recorder.waitFor(round));
    }
    EXPECT_EQ(heap.largeBlocks.load(), 1);
    EXPECT_EQ(idle.recorder.answers.back().text, "cam");
}

// Without memory for the pool a request is refused, nothing is pending, and a later request that finds
// memory goes out.
TEST_F(RestClient, ARequestWithoutMemoryForThePoolIsRefused) {
    PoolHeap& heap = poolHeap_;
    heap.refuseLarge = true;
    RecordingClient refused{&heap, server_.url()};
    EXPECT_FALSE(refused.client.sendRequest("/json", refused.recorder.request(), nullptr, 0, net::kHTTPGet));
    EXPECT_FALSE(refused.client.hasPendingRequests());
    refused.client.cancelRequest(reinterpret_cast<net::HTTPRequest*>(&heap));

    heap.refuseLarge = false;
    ASSERT_TRUE(refused.client.sendRequest("/json", refused.recorder.request(), nullptr, 0, net::kHTTPGet));
    ASSERT_TRUE(refused.recorder.waitFor(1));
    EXPECT_EQ(refused.recorder.answers[0].status, 200);
}

struct CancelFromHandler {
    RESTClient* client = nullptr;
    net::HTTPRequest* victim = nullptr;
    std::atomic<bool> victimAnswered{false};
    std::atomic<bool> cancelled{false};

    static void onFirst(std::uint32_t, const RESTResponse& response) {
        auto* self = static_cast<CancelFromHandler*>(response.context);
        self->client->cancelRequest(self->victim);
        self->cancelled = true;
    }
    static void onVictim(std::uint32_t, const RESTResponse& response) {
        static_cast<CancelFromHandler*>(response.context)->victimAnswered = true;
    }
};

TEST_F(RestClient, CancelInsideAnotherHandlerDoesNotDeadlock) {
    CancelFromHandler probe;
    probe.client = client_.get();
    RESTRequest victim;
    victim.handler = CancelFromHandler::onVictim;
    victim.context = &probe;
    ASSERT_TRUE(client_->sendRequest("/gate", victim, nullptr, 0, net::kHTTPGet, &probe.victim));
    ASSERT_NE(probe.victim, nullptr);

    RESTRequest first;
    first.handler = CancelFromHandler::onFirst;
    first.context = &probe;
    ASSERT_TRUE(client_->sendRequest("/json", first, nullptr, 0, net::kHTTPGet));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!probe.cancelled && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(probe.cancelled);
    gate_.open();
    ASSERT_TRUE(waitUntilNoRequestIsAlive());
    EXPECT_FALSE(probe.victimAnswered);
    EXPECT_FALSE(client_->hasPendingRequests());
}

TEST_F(RestClient, CancelAllWhileAnswersArriveFreesEverySlot) {
    RestRecorder recorder;
    client_->setResponseObserver(RestRecorder::onIdle, &recorder);
    for (int i = 0; i < RESTClient::kPoolSize; ++i) {
        const char* path = i % 8 == 0 ? "/json" : "/gate";
        ASSERT_TRUE(client_->sendRequest(path, recorder.request(), nullptr, 60000, net::kHTTPGet)) << i;
    }
    recorder.waitFor(1);
    client_->cancelAllRequests();
    const std::size_t answered = recorder.count();
    EXPECT_FALSE(client_->hasPendingRequests());

    // Every slot is free again, and no cancelled request answers late.
    for (int i = 0; i < RESTClient::kPoolSize; ++i) {
        ASSERT_TRUE(client_->sendRequest("/gate", recorder.request(), nullptr, 60000, net::kHTTPGet)) << i;
    }
    client_->cancelAllRequests();
    gate_.open();
    ASSERT_TRUE(waitUntilNoRequestIsAlive());
    EXPECT_EQ(recorder.count(), answered);
    EXPECT_EQ(recorder.idleCalls.load(), 0);
}

// Holds the worker inside a handler until the test lets it go.
struct HeldHandler {
    RestGate release;
    std::mutex mutex;
    std::condition_variable condition;
    bool entered = false;
    std::atomic<bool> finished{false};

    static void onAnswer(std::uint32_t, const RESTResponse& response) {
        auto* self = static_cast<HeldHandler*>(response.context);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->entered = true;
            self->condition.notify_all();
        }
        self->release.wait();
        self->finished = true;
    }
    bool waitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        return condition.wait_for(lock, std::chrono::seconds(30), [this] { return entered; });
    }
    bool waitFinished() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!finished && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        return finished;
    }
};

TEST_F(RestClient, ARequestStaysPendingWhileItsHandlerRunsAndACancelWaitsForIt) {
    enum class Cancel { All, One };
    for (const Cancel how : {Cancel::All, Cancel::One}) {
        SCOPED_TRACE(how == Cancel::All ? "cancel all" : "cancel one");
        HeldHandler held;
        // Lets the handler go however the case ends, so that it never outlives `held`.
        struct Release {
            HeldHandler& held;
            ~Release() {
                held.release.open();
                held.waitFinished();
            }
        } release{held};
        RESTRequest record;
        record.handler = HeldHandler::onAnswer;
        record.context = &held;
        net::HTTPRequest* key = nullptr;
        ASSERT_TRUE(client_->sendRequest("/json", record, nullptr, 0, net::kHTTPGet, &key));
        ASSERT_TRUE(held.waitEntered());
        EXPECT_TRUE(client_->hasPendingRequests()) << "a request whose handler runs is still pending";

        std::atomic<bool> cancelStarted{false};
        bool handlerDoneWhenCancelReturned = false;
        std::thread canceller([&] {
            cancelStarted = true;
            if (how == Cancel::All) {
                client_->cancelAllRequests();
            } else {
                client_->cancelRequest(key);
            }
            handlerDoneWhenCancelReturned = held.finished.load();
        });
        while (!cancelStarted) {
            std::this_thread::yield();
        }
        held.release.open();
        canceller.join();
        EXPECT_TRUE(handlerDoneWhenCancelReturned) << "the cancel returned while the handler still ran";
        EXPECT_FALSE(client_->hasPendingRequests());
    }
}

} // namespace
