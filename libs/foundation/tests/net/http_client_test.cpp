#include "net/http.h"
#include "net/http_internal.h"
#include "support/http_test_env.h"
#include "support/local_http_server.h"
#include "support/raw_http_peer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

using testing_support::HttpClientEnvironment;
using testing_support::HttpOutcome;
using testing_support::HttpWaiter;
using testing_support::LocalHttpServer;

int delayOf(const httplib::Request& request, int fallback) {
    return request.has_param("ms") ? std::stoi(request.get_param_value("ms")) : fallback;
}

// Routes shared by the plain tests.
void addStatusRoutes(httplib::Server& server) {
    server.Get("/ok", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{\"ok\":true}", "application/json");
    });
    for (int status : {400, 404, 409, 429, 500}) {
        server.Get("/status/" + std::to_string(status),
                   [status](const httplib::Request&, httplib::Response& response) {
                       response.status = status;
                       response.set_content("body of " + std::to_string(status), "text/plain");
                   });
    }
    server.Get("/redirect", [](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", "/elsewhere");
        response.set_content("moved", "text/plain");
    });
    server.Get("/empty", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
    server.Get("/slow", [](const httplib::Request& request, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayOf(request, 400)));
        response.set_content("late", "text/plain");
    });
}

// Holds server handlers until the test opens it, so that a response comes exactly when the test wants it
// instead of after a delay that a loaded machine may stretch. Every test opens it when it ends.
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait_for(lock, std::chrono::minutes(10), [this] { return open_; });
    }
    // True once open, waiting at most `time`.
    bool waitFor(std::chrono::milliseconds time) {
        std::unique_lock<std::mutex> lock(mutex_);
        return opened_.wait_for(lock, time, [this] { return open_; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Counts the blocks alive on it. Requests and connections live on their connection's heap until the
// transfer worker releases them, so an empty heap means that no handler of theirs can run any more.
class HttpCountingHeap final : public utils::IHeap {
public:
    void* allocate(std::uint64_t size, std::uint64_t alignment) override {
        void* block = utils::defaultHeap()->allocate(size, alignment);
        if (block != nullptr) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++live_;
        }
        return block;
    }
    void dealloc(void* block) override {
        utils::defaultHeap()->dealloc(block);
        if (block != nullptr) {
            std::lock_guard<std::mutex> lock(mutex_);
            --live_;
            changed_.notify_all();
        }
    }
    bool waitUntilEmpty() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return live_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int live_ = 0;
};

class HttpClient : public HttpClientEnvironment {
protected:
    void SetUp() override {
        HttpClientEnvironment::SetUp();
        addStatusRoutes(server_.routes());
        server_.routes().Get("/held", [this](const httplib::Request&, httplib::Response& response) {
            gate_.wait();
            response.set_content("held", "text/plain");
        });
        server_.start();
        connection_ = net::createHTTPConnection(nullptr, server_.url().c_str(), nullptr, 0);
    }
    void TearDown() override {
        net::destroyHTTPConnection(connection_);
        gate_.open();
        server_.stop();
        HttpClientEnvironment::TearDown();
    }

    Gate gate_;
    LocalHttpServer server_;
    net::HTTPConnection* connection_ = nullptr;
};

TEST_F(HttpClient, StatusCodesDecideResultAndBody) {
    struct Case {
        const char* path;
        std::uint32_t result;
        std::int32_t status;
        const char* body; // null: no body delivered
    };
    const Case cases[] = {
        {"/ok", net::kHTTPResultOk, 200, "{\"ok\":true}"},
        {"/empty", net::kHTTPResultOk, 200, nullptr},
        {"/status/400", net::kHTTPResultFailed, 400, "body of 400"},
        {"/status/409", net::kHTTPResultFailed, 409, "body of 409"},
        {"/status/429", net::kHTTPResultFailed, 429, "body of 429"},
        {"/status/404", net::kHTTPResultFailed, 404, nullptr},
        {"/status/500", net::kHTTPResultFailed, 500, nullptr},
        {"/redirect", net::kHTTPResultFailed, 302, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const HttpOutcome outcome = fetch(connection_, c.path);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.certificateRejected, 0);
        if (c.body != nullptr) {
            EXPECT_EQ(outcome.body, c.body);
        } else {
            EXPECT_TRUE(outcome.bodyWasNull) << outcome.body;
        }
    }
}

TEST_F(HttpClient, CollectedHeadersAndRedirectHeaderBlock) {
    net::HTTPRequestDesc desc;
    desc.flags = net::kHTTPFlagCollectHeaders;
    const HttpOutcome ok = fetch(connection_, "/ok", desc);
    ASSERT_EQ(ok.result, net::kHTTPResultOk);
    EXPECT_EQ(ok.body, "{\"ok\":true}");
    std::map<std::string, std::string> headers(ok.headers.begin(), ok.headers.end());
    EXPECT_EQ(headers["Content-Type"], "application/json");
    EXPECT_EQ(headers["Content-Length"], "11");

    // A redirect is not followed; its raw header block arrives as the body.
    const HttpOutcome redirect = fetch(connection_, "/redirect", desc);
    EXPECT_EQ(redirect.result, net::kHTTPResultFailed);
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.body.rfind("HTTP/1.1 302", 0), 0u) << redirect.body;
    EXPECT_NE(redirect.body.find("Location: /elsewhere\r\n"), std::string::npos) << redirect.body;
    EXPECT_TRUE(redirect.headers.empty());
}

struct BodyPlan {
    const char* chunks[3];
};

void writePlannedBody(net::HTTPRequest*, void* context, void*, net::HTTPBodyHandle* body) {
    for (const char* chunk : static_cast<const BodyPlan*>(context)->chunks) {
        if (chunk != nullptr) {
            net::writeHTTPRequestBody(body, chunk, static_cast<std::uint32_t>(std::strlen(chunk)));
        }
    }
}

TEST_F(HttpClient, MethodsSendTheWrittenBody) {
    auto echo = [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.method + " " + request.get_header_value("Content-Type") + "|" +
                                 request.body,
                             "text/plain");
    };
    server_.routes().Post("/echo", echo);
    server_.routes().Put("/echo", echo);
    server_.routes().Delete("/echo", echo);
    server_.routes().Get("/echo", echo);

    BodyPlan plan{{"hello ", "world", nullptr}};
    const net::HTTPHeader jsonType[] = {{"Content-Type", "application/json"}, {nullptr, nullptr}};
    struct Case {
        std::int32_t method;
        std::int32_t bodyLength;
        const net::HTTPHeader* headers;
        std::uint32_t result;
        const char* echoed;
    };
    const Case cases[] = {
        {net::kHTTPPost, 11, nullptr, net::kHTTPResultOk, "POST |hello world"},
        {net::kHTTPPut, 11, jsonType, net::kHTTPResultOk, "PUT application/json|hello world"},
        {net::kHTTPDelete, 11, nullptr, net::kHTTPResultOk, "DELETE |hello world"},
        {net::kHTTPPost, 0, nullptr, net::kHTTPResultOk, "POST |"},
        {77, 0, nullptr, net::kHTTPResultOk, "GET |"},
        // The writer produces more than announced: nothing half-written goes out.
        {net::kHTTPPost, 8, nullptr, net::kHTTPResultFailed, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.method) + "/" + std::to_string(c.bodyLength));
        net::HTTPRequestDesc desc;
        desc.method = c.method;
        desc.context = &plan;
        desc.bodyWriter = writePlannedBody;
        desc.bodyLength = c.bodyLength;
        desc.headers = c.headers;
        const HttpOutcome outcome = fetch(connection_, "/echo", desc);
        EXPECT_EQ(outcome.result, c.result);
        if (c.echoed != nullptr) {
            EXPECT_EQ(outcome.body, c.echoed);
        } else {
            EXPECT_EQ(outcome.status, -1);
        }
    }
}

TEST_F(HttpClient, MethodAndHeadersGoOutAsGiven) {
    testing_support::RawHttpPeer peer;
    net::HTTPConnection* connection = net::createHTTPConnection(nullptr, peer.url().c_str(), nullptr, 0);
    BodyPlan plan{{"hello ", "world", nullptr}};
    const net::HTTPHeader empties[] = {
        {"X-Empty", ""}, {"X-Blank", "  "}, {"Accept", ""}, {nullptr, nullptr}};
    struct Case {
        const char* name;
        std::int32_t method;
        std::int32_t bodyLength;
        const net::HTTPHeader* headers;
        const char* sentMethod;
        const char* sentBody;
    };
    const Case cases[] = {
        // A body once turned a GET into a POST.
        {"GET with a body", net::kHTTPGet, 11, nullptr, "GET", "hello world"},
        {"unknown method with a body", 77, 11, nullptr, "GET", "hello world"},
        {"GET with empty header values", net::kHTTPGet, 0, empties, "GET", ""},
    };
    std::size_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net::HTTPRequestDesc desc;
        desc.method = c.method;
        desc.context = &plan;
        desc.bodyWriter = writePlannedBody;
        desc.bodyLength = c.bodyLength;
        desc.headers = c.headers;
        EXPECT_EQ(fetch(connection, "/raw", desc).result, net::kHTTPResultOk);
        const testing_support::RawRequest sent = peer.request(index++);
        EXPECT_EQ(sent.method, c.sentMethod);
        EXPECT_EQ(sent.target, "/raw");
        EXPECT_EQ(sent.body, c.sentBody);
        if (c.headers == empties) {
            // Empty values go out as empty headers; the one libcurl adds itself is not dropped either.
            for (const char* name : {"x-empty", "x-blank", "accept"}) {
                ASSERT_TRUE(sent.has(name)) << name;
                EXPECT_EQ(sent.headers.at(name), "") << name;
            }
        }
    }
    net::destroyHTTPConnection(connection);
}

struct StreamSink {
    std::string data;
    std::vector<std::int64_t> contentLengths;
    char buffer[64 * 1024];
};

void* streamBuffer(void* context, void*, std::int64_t chunkLength, std::int64_t contentLength) {
    auto* sink = static_cast<StreamSink*>(context);
    sink->contentLengths.push_back(contentLength);
    return chunkLength <= static_cast<std::int64_t>(sizeof(sink->buffer)) ? sink->buffer : nullptr;
}

void streamCommit(void* context, void*, void* buffer, std::int64_t length) {
    static_cast<StreamSink*>(context)->data.append(static_cast<const char*>(buffer),
                                                   static_cast<std::size_t>(length));
}

TEST_F(HttpClient, StreamedBodiesReachTheBufferHandlers) {
    server_.routes().Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
            if (offset < 3000) {
                sink.write(std::string(1000, static_cast<char>('a' + offset / 1000)).data(), 1000);
            } else {
                sink.done();
            }
            return true;
        });
    });
    server_.routes().Get("/sized", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(5000, 'z'), "text/plain");
    });

    struct Case {
        const char* path;
        std::int64_t contentLength;
        std::string expected;
    };
    const Case cases[] = {
        {"/chunked", -1, std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c')},
        {"/sized", 5000, std::string(5000, 'z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        StreamSink sink;
        net::HTTPRequestDesc desc;
        desc.flags = net::kHTTPFlagStreamBody;
        desc.context = &sink;
        desc.bufferGetHandler = streamBuffer;
        desc.bufferCommitHandler = streamCommit;
        const HttpOutcome outcome = fetch(connection_, c.path, desc);
        EXPECT_EQ(outcome.result, net::kHTTPResultOk);
        EXPECT_TRUE(outcome.bodyWasNull);
        EXPECT_EQ(sink.data, c.expected);
        ASSERT_FALSE(sink.contentLengths.empty());
        for (std::int64_t length : sink.contentLengths) {
            EXPECT_EQ(length, c.contentLength);
        }
    }
}

// Records the largest block asked for; the transfer worker allocates on its own thread.
class HttpLargestBlockHeap final : public utils::IHeap {
public:
    void* allocate(std::uint64_t size, std::uint64_t alignment) override {
        std::uint64_t seen = largest.load();
        while (size > seen && !largest.compare_exchange_weak(seen, size)) {
        }
        return utils::defaultHeap()->allocate(size, alignment);
    }
    void dealloc(void* block) override { utils::defaultHeap()->dealloc(block); }

    std::atomic<std::uint64_t> largest{0};
};

// A body sent without a length is collected in a buffer that doubles as it grows, but never beyond the room
// the request's limit gives: a body of the limit's size takes no block larger than the limit.
TEST_F(HttpClient, AnUnannouncedBodyTakesNoMoreRoomThanItsLimit) {
    constexpr int kChunks = 40;
    constexpr std::int64_t kLimit = kChunks * 1000;
    server_.routes().Get("/unannounced", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
            if (offset < static_cast<std::size_t>(kLimit)) {
                sink.write(std::string(1000, 'u').data(), 1000);
            } else {
                sink.done();
            }
            return true;
        });
    });
    // The worker frees the request on this heap some time after its answer: the heap outlives the test.
    static HttpLargestBlockHeap heap;
    heap.largest = 0;
    net::HTTPConnection* connection = net::createHTTPConnection(&heap, server_.url().c_str(), nullptr, 0);
    net::HTTPRequestDesc desc;
    desc.maxBodyBytes = kLimit;
    const HttpOutcome outcome = fetch(connection, "/unannounced", desc);
    net::destroyHTTPConnection(connection);
    EXPECT_EQ(outcome.result, net::kHTTPResultOk);
    EXPECT_EQ(outcome.body, std::string(static_cast<std::size_t>(kLimit), 'u'));
    EXPECT_LE(heap.largest.load(), static_cast<std::uint64_t>(kLimit));
}

TEST_F(HttpClient, TimeOutsWhileWaitingAndWhileReceiving) {
    // The server goes quiet until the test is over: before the headers (/held) or after the first chunk.
    server_.routes().Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain",
                                              [this](std::size_t offset, httplib::DataSink& sink) {
                                                  if (offset == 0) {
                                                      sink.write("first", 5);
                                                      return true;
                                                  }
                                                  gate_.wait();
                                                  sink.done();
                                                  return true;
                                              });
    });
    struct Case {
        const char* path;
        std::int32_t timeout;
        std::uint32_t result;
    };
    const Case cases[] = {
        {"/held", 300, net::kHTTPResultTimedOut},
        {"/stall", 300, net::kHTTPResultTimedOut},
        // 0 stands for the 10 s default, not for "no time at all".
        {"/slow?ms=500", 0, net::kHTTPResultOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        net::HTTPRequestDesc desc;
        desc.timeout = c.timeout;
        const HttpOutcome outcome = fetch(connection_, c.path, desc);
        EXPECT_EQ(outcome.result, c.result);
        if (c.result == net::kHTTPResultTimedOut) {
            EXPECT_EQ(outcome.status, -1);
        }
    }
}

// A peer that never stops: a body far beyond any limit (sent without a length, or announced up front), or a
// byte now and then so that the wait for data never runs out.
void addHostileRoutes(httplib::Server& server, Gate& gate) {
    constexpr std::size_t kFlood = std::size_t{64} << 20;
    server.Get("/flood", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= kFlood) {
                sink.done();
                return true;
            }
            const std::string block(64 * 1024, 'f');
            return sink.write(block.data(), block.size());
        });
    });
    server.Get("/announced", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(5000, 'a'), "text/plain");
    });
    server.Get("/trickle", [&gate](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [&gate](std::size_t, httplib::DataSink& sink) {
            if (gate.waitFor(std::chrono::milliseconds(50))) {
                sink.done();
                return true;
            }
            return sink.write("t", 1);
        });
    });
}

TEST_F(HttpClient, BodyLimitsAndTheTotalDeadlineStopHostilePeers) {
    addHostileRoutes(server_.routes(), gate_);
    struct Case {
        const char* path;
        bool stream;
        std::int64_t maxBodyBytes;
        std::int32_t totalTimeout;
        std::uint32_t result;
        bool limitExceeded;
    };
    const Case cases[] = {
        // The default limit holds when the caller names none, collected or streamed.
        {"/flood", false, 0, 0, net::kHTTPResultFailed, true},
        {"/flood", true, 0, 0, net::kHTTPResultFailed, true},
        {"/flood", false, 1 << 20, 0, net::kHTTPResultFailed, true},
        // An announced length above the limit is refused before the body is read.
        {"/announced", true, 4999, 0, net::kHTTPResultFailed, true},
        {"/announced", false, 5000, 0, net::kHTTPResultOk, false},
        // Data every 50 ms never lets the idle time-out run out; the deadline ends it.
        {"/trickle", false, 0, 1000, net::kHTTPResultTimedOut, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.stream ? " streamed" : " collected"));
        StreamSink sink;
        std::int64_t streamed = 0;
        net::HTTPRequestDesc desc;
        desc.maxBodyBytes = c.maxBodyBytes;
        desc.totalTimeout = c.totalTimeout;
        if (c.stream) {
            desc.flags = net::kHTTPFlagStreamBody;
            desc.context = &streamed;
            desc.bufferGetHandler = [](void* context, void*, std::int64_t chunkLength,
                                       std::int64_t) -> void* {
                static thread_local std::vector<char> buffer;
                buffer.resize(static_cast<std::size_t>(chunkLength));
                *static_cast<std::int64_t*>(context) += chunkLength;
                return buffer.data();
            };
            desc.bufferCommitHandler = [](void*, void*, void*, std::int64_t) {};
        }
        const HttpOutcome outcome = fetch(connection_, c.path, desc);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.bodyLimitExceeded != 0, c.limitExceeded);
        const std::int64_t limit = c.maxBodyBytes > 0 ? c.maxBodyBytes : net::kHTTPDefaultMaxBodyBytes;
        EXPECT_LE(std::max<std::int64_t>(streamed, static_cast<std::int64_t>(outcome.body.size())), limit);
    }
}

TEST_F(HttpClient, RequestsThatCannotBeSentStillAnswer) {
    std::atomic<int> seen{0};
    server_.routes().Get("/count", [&seen](const httplib::Request&, httplib::Response& response) {
        ++seen;
        response.set_content("x", "text/plain");
    });
    const net::HTTPHeader injected[] = {{"X-Note", "a\r\nX-Injected: 1"}, {nullptr, nullptr}};
    net::HTTPRequestDesc desc;
    desc.headers = injected;
    HttpOutcome outcome = fetch(connection_, "/count", desc);
    EXPECT_EQ(outcome.result, net::kHTTPResultFailed);
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(seen.load(), 0);

    // Nothing listens on the port of a stopped server.
    LocalHttpServer gone;
    gone.start();
    const std::string url = gone.url();
    gone.stop();
    net::HTTPConnection* refused = net::createHTTPConnection(nullptr, url.c_str(), nullptr, 0);
    outcome = fetch(refused, "/ok");
    EXPECT_EQ(outcome.result, net::kHTTPResultFailed);
    EXPECT_EQ(outcome.status, -1);
    net::destroyHTTPConnection(refused);

    // A base URL without a host gives no connection (it once ended the program).
    for (const char* noHost : {"", "http://", "https://user:pw@/path", "http://:8080/x"}) {
        EXPECT_EQ(net::createHTTPConnection(nullptr, noHost, nullptr, 0), nullptr) << noHost;
    }
}

TEST_F(HttpClient, CancellingKeepsHandlersFromRunning) {
    // The server holds every answer until all cancellations are done, so none can come before them.
    HttpCountingHeap heap;
    // Destroying a connection with requests in flight: none of their handlers runs.
    net::HTTPConnection* connection = net::createHTTPConnection(&heap, server_.url().c_str(), nullptr, 0);
    HttpWaiter waiters[3];
    for (HttpWaiter& waiter : waiters) {
        net::HTTPRequestDesc desc;
        waiter.bind(desc);
        ASSERT_NE(net::createHTTPRequest(connection, "/held", &desc), nullptr);
    }
    net::destroyHTTPConnection(connection);

    // A cancelled request stays silent too.
    net::HTTPConnection* other = net::createHTTPConnection(&heap, server_.url().c_str(), nullptr, 0);
    HttpWaiter cancelled;
    net::HTTPRequestDesc desc;
    cancelled.bind(desc);
    net::HTTPRequest* request = net::createHTTPRequest(other, "/held", &desc);
    net::cancelHTTPRequest(other, request);
    net::cancelHTTPRequest(other, nullptr);
    net::cancelPendingHTTPRequests(nullptr);
    gate_.open();
    // A handler can only run while the worker still holds its request.
    net::destroyHTTPConnection(other);
    ASSERT_TRUE(heap.waitUntilEmpty()) << "the worker did not release the cancelled requests";
    for (HttpWaiter& waiter : waiters) {
        EXPECT_EQ(waiter.calls(), 0);
    }
    EXPECT_EQ(cancelled.calls(), 0);
    // The connection still works afterwards.
    EXPECT_EQ(fetch(connection_, "/ok").result, net::kHTTPResultOk);
}

struct HandlerProbe {
    net::HTTPConnection* connection = nullptr;
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> cancelOwn{false};
    int holdMs = 0;
};

void probeHandler(net::HTTPRequest* request, std::uint32_t, const net::HTTPResponse& response) {
    auto* probe = static_cast<HandlerProbe*>(response.context);
    probe->entered = true;
    if (probe->cancelOwn) {
        net::cancelHTTPRequest(probe->connection, request); // must not wait for itself
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(probe->holdMs));
    probe->finished = true;
}

TEST_F(HttpClient, CancelWaitsForARunningHandlerButNotForItself) {
    for (bool ownCancel : {true, false}) {
        SCOPED_TRACE(ownCancel ? "cancel inside handler" : "cancel from another thread");
        HandlerProbe probe;
        probe.connection = connection_;
        probe.cancelOwn = ownCancel;
        probe.holdMs = ownCancel ? 0 : 300;
        net::HTTPRequestDesc desc;
        desc.responseHandler = probeHandler;
        desc.context = &probe;
        net::HTTPRequest* request = net::createHTTPRequest(connection_, "/ok", &desc);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!probe.entered && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        ASSERT_TRUE(probe.entered);
        if (ownCancel) {
            while (!probe.finished && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            EXPECT_TRUE(probe.finished);
        } else {
            net::cancelHTTPRequest(connection_, request);
            EXPECT_TRUE(probe.finished) << "cancel returned while the handler still ran";
        }
    }
}

// Digest as a server checks it: HA1 = MD5(user:realm:password), HA2 = MD5(method:uri),
// response = MD5(HA1:nonce:nc:cnonce:qop:HA2).
std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char* kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

std::map<std::string, std::string> digestParameters(const std::string& header) {
    std::map<std::string, std::string> parameters;
    std::size_t position = header.find(' ');
    while (position != std::string::npos && position < header.size()) {
        while (position < header.size() && (header[position] == ' ' || header[position] == ',')) {
            ++position;
        }
        const std::size_t equals = header.find('=', position);
        if (equals == std::string::npos) {
            break;
        }
        const std::string name = header.substr(position, equals - position);
        std::string value;
        position = equals + 1;
        if (position < header.size() && header[position] == '"') {
            const std::size_t close = header.find('"', position + 1);
            value = header.substr(position + 1, close - position - 1);
            position = close + 1;
        } else {
            const std::size_t comma = header.find(',', position);
            value =
                header.substr(position, comma == std::string::npos ? std::string::npos : comma - position);
            position = comma;
        }
        parameters[name] = value;
    }
    return parameters;
}

class AuthServer {
public:
    explicit AuthServer(bool offerDigest) : offerDigest_(offerDigest) {
        server_.routes().Get(
            "/private", [this](const httplib::Request& request, httplib::Response& response) {
                const std::string authorization = request.get_header_value("Authorization");
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    seen_.push_back(authorization.substr(0, authorization.find(' ')));
                }
                if (accepts(authorization)) {
                    response.set_content("secret", "text/plain");
                    return;
                }
                response.status = 401;
                if (offerDigest_) {
                    response.set_header("WWW-Authenticate",
                                        "Digest realm=\"kv\", nonce=\"n0nce\", qop=\"auth\", algorithm=MD5");
                }
                response.set_header("WWW-Authenticate", "Basic realm=\"kv\"");
            });
        server_.start();
    }

    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    std::string url() const { return server_.url(); }

private:
    bool accepts(const std::string& authorization) {
        if (authorization.rfind("Basic ", 0) == 0) {
            return !offerDigest_ && authorization == "Basic dXNlcjpwYXNz"; // user:pass
        }
        if (authorization.rfind("Digest ", 0) != 0 || !offerDigest_) {
            return false;
        }
        auto p = digestParameters(authorization);
        const std::string ha1 = md5Hex(p["username"] + ":kv:pass");
        const std::string ha2 = md5Hex("GET:" + p["uri"]);
        return p["username"] == "user" && p["response"] == md5Hex(ha1 + ":" + p["nonce"] + ":" + p["nc"] +
                                                                  ":" + p["cnonce"] + ":auth:" + ha2);
    }

    bool offerDigest_;
    std::mutex mutex_;
    std::vector<std::string> seen_;
    // Last, so that it stops (and its handler ends) before the members the handler uses go.
    LocalHttpServer server_;
};

TEST_F(HttpClient, AuthenticationRetriesOnceWithTheStrongestScheme) {
    struct Case {
        bool offerDigest;
        const char* user; // null: no credentials
        const char* password;
        std::uint32_t result;
        std::int32_t status;
        const char* lastScheme;
        std::uint32_t remembered;
    };
    const Case cases[] = {
        {true, "user", "pass", net::kHTTPResultOk, 200, "Digest", net::kHTTPAuthDigest},
        {true, "user", "wrong", net::kHTTPResultAuthFailed, 401, "Digest", net::kHTTPAuthDigest},
        {false, "user", "pass", net::kHTTPResultOk, 200, "Basic", net::kHTTPAuthBasic},
        {false, nullptr, nullptr, net::kHTTPResultAuthFailed, 401, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.offerDigest ? "digest " : "basic ") + (c.password ? c.password : "none"));
        AuthServer server(c.offerDigest);
        net::HTTPCredentials* credentials =
            c.user != nullptr ? net::createHTTPCredentials(nullptr, c.user, c.password) : nullptr;
        net::HTTPConnection* connection =
            net::createHTTPConnection(nullptr, server.url().c_str(), credentials, 0);
        const HttpOutcome outcome = fetch(connection, "/private");
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.status, c.status);
        const std::vector<std::string> seen = server.seen();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), "") << "the first attempt carries no credentials";
        EXPECT_EQ(seen.back(), c.lastScheme);
        EXPECT_LE(seen.size(), 3u) << "one retry only";
        EXPECT_EQ(connection->setCredentials(nullptr), c.remembered);
        net::destroyHTTPConnection(connection);
        net::destroyHTTPCredentials(credentials);
    }
}

// A request that must not send Basic credentials in clear fails instead of answering a Basic-only
// challenge over plain HTTP; it still answers Digest.
TEST_F(HttpClient, NoPlainBasicRefusesABasicOnlyServer) {
    for (bool offerDigest : {false, true}) {
        SCOPED_TRACE(offerDigest ? "digest offered" : "basic only");
        AuthServer server(offerDigest);
        net::HTTPCredentials* credentials = net::createHTTPCredentials(nullptr, "user", "pass");
        net::HTTPConnection* connection =
            net::createHTTPConnection(nullptr, server.url().c_str(), credentials, 0);
        net::HTTPRequestDesc desc;
        desc.flags = net::kHTTPFlagNoPlainBasic;
        const HttpOutcome outcome = fetch(connection, "/private", desc);
        EXPECT_EQ(outcome.result, offerDigest ? net::kHTTPResultOk : net::kHTTPResultAuthFailed);
        for (const std::string& scheme : server.seen()) {
            EXPECT_NE(scheme, "Basic");
        }
        net::destroyHTTPConnection(connection);
        net::destroyHTTPCredentials(credentials);
    }
}

// The connection keeps its own copy of the credentials: the owner may free its record at once, as a video
// feed does while a request of the closing connection may still start on the worker thread.
TEST_F(HttpClient, CredentialsFreedByTheirOwnerStillAuthenticate) {
    AuthServer server(true);
    net::HTTPCredentials* credentials = net::createHTTPCredentials(nullptr, "user", "pass");
    net::HTTPConnection* connection =
        net::createHTTPConnection(nullptr, server.url().c_str(), credentials, 0);
    net::destroyHTTPCredentials(credentials);
    EXPECT_EQ(fetch(connection, "/private").result, net::kHTTPResultOk);
    net::HTTPCredentials* replacement = net::createHTTPCredentials(nullptr, "user", "pass");
    connection->setCredentials(replacement);
    net::destroyHTTPCredentials(replacement);
    EXPECT_EQ(fetch(connection, "/private").result, net::kHTTPResultOk);
    net::destroyHTTPConnection(connection);
}

// A transfer whose answer announced its length has the time that length needs at the slowest rate allowed
// (never less than the default deadline), counted from when it was announced, unless its own deadline ends
// sooner: a 2 KiB answer trickled a byte a second ends in minutes, not after a download limit's hours.
TEST(HttpDeadlines, AnAnnouncedLengthShortensTheDeadlineToWhatItNeeds) {
    constexpr std::int64_t kHours9 = 9ll * 3600 * 1000;
    constexpr std::int64_t kDefault = net::kHTTPDefaultTotalTimeoutMs;
    struct Case {
        const char* name;
        std::int64_t own;
        std::int64_t elapsed;
        std::int64_t announced;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"small answer, long own deadline", kHours9, 1500, 2048, 1500 + kDefault},
        {"own deadline sooner", 60000, 1500, 2048, 60000},
        {"no length announced", kHours9, 1500, -1, kHours9},
        {"empty answer", kHours9, 0, 0, kDefault},
        {"large answer at the slowest rate", kHours9, 0, std::int64_t{100} << 20,
         (std::int64_t{100} << 20) / net::kHTTPSlowestBytesPerSecond * 1000},
        {"answer larger than the own deadline allows", kHours9, 0, std::int64_t{1} << 30, kHours9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(net::httpAnswerDeadlineMs(c.own, c.elapsed, c.announced), c.expected) << c.name;
    }
}

// Without an announced length the deadline follows the bytes: a peer that trickles ends within the default
// after its headers, one that keeps the slowest rate goes on, never beyond the request's own deadline.
TEST(HttpDeadlines, AnAnswerWithoutLengthHasTheTimeItsBytesNeeded) {
    constexpr std::int64_t kHours9 = 9ll * 3600 * 1000;
    constexpr std::int64_t kDefault = net::kHTTPDefaultTotalTimeoutMs;
    constexpr std::int64_t kRate = net::kHTTPSlowestBytesPerSecond;
    struct Case {
        const char* name;
        std::int64_t own;
        std::int64_t headersElapsed;
        std::int64_t received;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"no byte yet", kHours9, 2000, 0, 2000 + kDefault},
        {"a trickle of one byte a second for a while", kHours9, 2000, 250, 2000 + kDefault},
        {"an hour at the slowest rate", kHours9, 0, 3600 * kRate, 3600 * 1000},
        {"more than the own deadline allows", kHours9, 0, 10 * 3600 * kRate, kHours9},
        {"own deadline sooner than the default", 60000, 1000, 0, 60000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(net::httpProgressDeadlineMs(c.own, c.headersElapsed, c.received), c.expected) << c.name;
    }
}

TEST(HttpCredentials, Matches) {
    net::HTTPCredentials* credentials = net::createHTTPCredentials(nullptr, "user", nullptr);
    EXPECT_TRUE(credentials->matches("user", ""));
    EXPECT_TRUE(credentials->matches("user", nullptr));
    EXPECT_FALSE(credentials->matches("user", "x"));
    EXPECT_FALSE(credentials->matches("User", ""));
    net::destroyHTTPCredentials(credentials);
    net::destroyHTTPCredentials(nullptr);
}

TEST(HttpHeaders, ParseRawBlock) {
    char block[] = "HTTP/1.1 200 OK\r\nContent-Type:  text/plain\r\nX-Empty:\r\nno colon line\r\nLast: "
                   "v\r\n\r\nBody: no\r\n";
    net::HTTPHeader headers[8];
    const int count = net::parseHTTPHeaders(block, sizeof(block) - 1, headers, 8);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(headers[0].name, "Content-Type");
    EXPECT_STREQ(headers[0].value, "text/plain");
    EXPECT_STREQ(headers[1].value, "");
    EXPECT_STREQ(headers[2].name, "Last");
    EXPECT_STREQ(net::findHTTPHeader(headers, count, "content-type"), "text/plain");
    EXPECT_EQ(net::findHTTPHeader(headers, count, "Location"), nullptr);

    // The maximum caps the count; a last line ends at a NUL inside the length, or is dropped.
    char capped[] = "A: 1\r\nB: 2";
    EXPECT_EQ(net::parseHTTPHeaders(capped, sizeof(capped), headers, 1), 1);
    char withTerminator[] = "A: 1\r\nB:   2";
    EXPECT_EQ(net::parseHTTPHeaders(withTerminator, sizeof(withTerminator), headers, 8), 2);
    EXPECT_STREQ(headers[1].value, "2");
    char cut[] = "A: 1\r\nB:   ";
    EXPECT_EQ(net::parseHTTPHeaders(cut, sizeof(cut) - 1, headers, 8), 1);
    EXPECT_EQ(net::parseHTTPHeaders(nullptr, 0, headers, 8), 0);
}

TEST(HttpHeaders, ChooseAuthScheme) {
    struct Case {
        const char* block;
        std::uint32_t scheme;
    };
    const Case cases[] = {
        {"HTTP/1.1 401\r\nWWW-Authenticate: Basic realm=\"a\"\r\nwww-authenticate: Digest realm=\"a, "
         "Basic\", nonce=1\r\n",
         net::kHTTPAuthDigest},
        {"HTTP/1.1 401\r\nWWW-Authenticate: Basic realm=\"Digest\"\r\n", net::kHTTPAuthBasic},
        {"HTTP/1.1 401\r\nWWW-Authenticate: NTLM, Negotiate\r\n", net::kHTTPAuthNegotiate},
        {"HTTP/1.1 419\r\n\r\n", net::kHTTPAuthBasic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(net::chooseAuthScheme(c.block, std::strlen(c.block)), c.scheme);
    }
}

// ---- HTTPS: the program's own certificate check.

struct CertificateCase {
    const char* name;
    int server; // index into the servers below
    std::int32_t check;
    bool accepted;
};

class HttpsClient : public HttpClientEnvironment {
protected:
    void SetUp() override {
        HttpClientEnvironment::SetUp();
        using testing_support::CertProfile;
        CertProfile camera;
        camera.commonName = "camera";
        camera.ipAddresses = {"127.0.0.1"};
        camera_ = testing_support::makeSelfSigned(camera);
        authority_ = testing_support::makeSelfSigned(authorityFields("kelvara test authority"));
        CertProfile leaf;
        leaf.commonName = "server";
        leaf.ipAddresses = {"127.0.0.1"};
        leaf.serial = 2;
        leaf_ = testing_support::makeIssued(leaf, authority_);
        CertProfile expired = leaf;
        expired.serial = 3;
        expired.notBeforeOffset = -2 * 24 * 3600;
        expired.notAfterOffset = -24 * 3600;
        expired_ = testing_support::makeIssued(expired, authority_);
        CertProfile otherHost;
        otherHost.commonName = "other.example";
        otherHost.dnsNames = {"other.example"};
        otherHost.serial = 4;
        otherHost_ = testing_support::makeIssued(otherHost, authority_);
        CertProfile stranger;
        stranger.commonName = "stranger";
        stranger.ipAddresses = {"127.0.0.1"};
        stranger_ = testing_support::makeSelfSigned(stranger);

        addToStore(camera_, sys::kCertAddTrusted);
        addToStore(authority_, sys::kCertAddBuiltIn);

        for (const testing_support::TestCertificate* certificate :
             {&camera_, &leaf_, &expired_, &otherHost_, &stranger_}) {
            servers_.push_back(std::make_unique<LocalHttpServer>(*certificate));
            addStatusRoutes(servers_.back()->routes());
            servers_.back()->start();
        }
    }

    void TearDown() override {
        servers_.clear();
        HttpClientEnvironment::TearDown();
    }

    void addToStore(const testing_support::TestCertificate& certificate, std::int32_t kind) {
        const std::vector<std::uint8_t> der = certificate.der();
        ASSERT_EQ(store_->addCertificate(der.data(), static_cast<std::uint32_t>(der.size()),
                                         sys::kCertEncodingDer, 0, kind),
                  sys::kCertAdded);
    }

    testing_support::TestCertificate camera_, authority_, leaf_, expired_, otherHost_, stranger_;
    std::vector<std::unique_ptr<LocalHttpServer>> servers_;
};

TEST_F(HttpsClient, ServerCertificatesGoThroughTheStore) {
    enum { kCamera, kLeaf, kExpired, kOtherHost, kStranger };
    const CertificateCase cases[] = {
        {"accepted camera, no checks", kCamera, 0, true},
        {"accepted camera, all checks", kCamera, 7, true},
        {"leaf of an authority, all checks", kLeaf, 7, true},
        {"expired leaf, validity checked", kExpired, net::kHTTPCertCheckValidity, false},
        {"expired leaf, validity not checked", kExpired, net::kHTTPCertCheckHostName, true},
        {"other host, host checked", kOtherHost, net::kHTTPCertCheckHostName, false},
        {"other host, host not checked", kOtherHost, 0, true},
        {"unknown certificate", kStranger, 0, false},
        {"unknown certificate, system roots", kStranger, net::kHTTPCertSystemRootsFallback, false},
        // A camera's requests: only a certificate the user accepted counts, never an authority's leaf.
        {"accepted camera, accepted devices only", kCamera, net::kHTTPCertAcceptedDevicesOnly | 7, true},
        {"leaf of an authority, accepted devices only", kLeaf, net::kHTTPCertAcceptedDevicesOnly | 7, false},
        {"unknown certificate, accepted devices only", kStranger, net::kHTTPCertAcceptedDevicesOnly, false},
    };
    for (const CertificateCase& c : cases) {
        SCOPED_TRACE(c.name);
        net::HTTPConnection* connection =
            net::createHTTPConnection(nullptr, servers_[c.server]->url("https").c_str(), nullptr, 3);
        net::HTTPRequestDesc desc;
        desc.certificateCheck = c.check;
        const HttpOutcome outcome = fetch(connection, "/ok", desc);
        if (c.accepted) {
            EXPECT_EQ(outcome.result, net::kHTTPResultOk);
            EXPECT_EQ(outcome.body, "{\"ok\":true}");
        } else {
            EXPECT_EQ(outcome.result, net::kHTTPResultFailed);
            EXPECT_EQ(outcome.status, -1);
            EXPECT_EQ(outcome.certificateRejected, 1);
        }
        net::destroyHTTPConnection(connection);
    }
}

std::vector<std::uint8_t> sha256Of(const testing_support::TestCertificate& certificate) {
    const std::vector<std::uint8_t> der = certificate.der();
    std::vector<std::uint8_t> digest(net::kHTTPPinnedDigestSize);
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(der.data(), der.size(), digest.data(), &length, EVP_sha256(), nullptr), 1);
    return digest;
}

TEST_F(HttpsClient, APinnedCertificateIsTheOnlyOneAccepted) {
    enum { kCamera, kLeaf, kExpired, kOtherHost, kStranger };
    struct Case {
        const char* name;
        int server;
        const testing_support::TestCertificate* pin;
        bool accepted;
    };
    const Case cases[] = {
        {"unknown certificate that is pinned", kStranger, &stranger_, true},
        // The store would accept these: a pin leaves no room for any other certificate.
        {"leaf of an authority, another pinned", kLeaf, &stranger_, false},
        {"accepted camera, another pinned", kCamera, &stranger_, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net::HTTPConnection* connection =
            net::createHTTPConnection(nullptr, servers_[c.server]->url("https").c_str(), nullptr, 3);
        // Twice on one kept-alive connection: the second request skips the handshake.
        for (int round = 0; round < 2; ++round) {
            std::vector<std::uint8_t> pin = sha256Of(*c.pin);
            net::HTTPRequestDesc desc;
            desc.pinnedCertificate = pin.data();
            desc.certificateCheck = net::kHTTPCertSystemRootsFallback;
            net::HTTPRequest* request = nullptr;
            HttpWaiter waiter;
            waiter.bind(desc);
            request = net::createHTTPRequest(connection, "/ok", &desc);
            ASSERT_NE(request, nullptr);
            // The digest was copied.
            std::fill(pin.begin(), pin.end(), std::uint8_t{0});
            const HttpOutcome outcome = waiter.wait();
            ASSERT_TRUE(outcome.answered);
            EXPECT_EQ(outcome.result == net::kHTTPResultOk, c.accepted) << round;
            EXPECT_EQ(outcome.certificateRejected, c.accepted ? 0 : 1) << round;
        }
        net::destroyHTTPConnection(connection);
    }
}

TEST_F(HttpsClient, KeptAliveConnectionsAreCheckedPerRequest) {
    net::HTTPConnection* connection =
        net::createHTTPConnection(nullptr, servers_[3]->url("https").c_str(), nullptr, 0);
    const std::int32_t checks[] = {0, net::kHTTPCertCheckHostName, 0};
    const bool accepted[] = {true, false, true};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        net::HTTPRequestDesc desc;
        desc.certificateCheck = checks[i];
        const HttpOutcome outcome = fetch(connection, "/ok", desc);
        EXPECT_EQ(outcome.result == net::kHTTPResultOk, accepted[i]);
        EXPECT_EQ(outcome.certificateRejected, accepted[i] ? 0 : 1);
    }
    net::destroyHTTPConnection(connection);
}

// A kept-alive connection's certificate, accepted moments ago, is refused once the store forgets it.
TEST_F(HttpsClient, AResetStoreRefusesTheNextRequestOnAKeptAliveConnection) {
    net::HTTPConnection* connection =
        net::createHTTPConnection(nullptr, servers_[0]->url("https").c_str(), nullptr, 0);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(fetch(connection, "/ok").result, net::kHTTPResultOk) << round;
    }
    store_->resetStore();
    const HttpOutcome outcome = fetch(connection, "/ok");
    EXPECT_EQ(outcome.result, net::kHTTPResultFailed);
    EXPECT_EQ(outcome.certificateRejected, 1);
    net::destroyHTTPConnection(connection);
}

// Each request asks the server to close its connection, so the next one makes a new connection, which
// resumes the last one's TLS session (no handshake check then) and is still checked with its own options.
TEST_F(HttpsClient, ResumedSessionsAreCheckedPerRequest) {
    enum { kCamera, kLeaf, kExpired, kOtherHost, kStranger };
    auto* server = dynamic_cast<httplib::SSLServer*>(&servers_[kOtherHost]->routes());
    ASSERT_NE(server, nullptr);
    const long resumedBefore = SSL_CTX_sess_hits(server->ssl_context());
    net::HTTPConnection* connection =
        net::createHTTPConnection(nullptr, servers_[kOtherHost]->url("https").c_str(), nullptr, 0);
    const net::HTTPHeader close[] = {{"Connection", "close"}, {nullptr, nullptr}};
    const std::vector<std::uint8_t> otherPin = sha256Of(stranger_);
    const std::vector<std::uint8_t> ownPin = sha256Of(otherHost_);
    struct Case {
        std::int32_t check;
        const std::uint8_t* pin;
        bool accepted;
    };
    // Accepted and refused in turn: an accepted answer brings the server's session tickets along, so the
    // refused request after it resumes a session; a refused one ends its connection before it may have
    // read them.
    const Case cases[] = {
        {0, nullptr, true}, // a full handshake
        {net::kHTTPCertCheckHostName, nullptr, false},
        {0, nullptr, true},
        {0, otherPin.data(), false},
        {net::kHTTPCertCheckHostName, ownPin.data(), true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        net::HTTPRequestDesc desc;
        desc.certificateCheck = cases[i].check;
        desc.pinnedCertificate = cases[i].pin;
        desc.headers = close;
        const HttpOutcome outcome = fetch(connection, "/ok", desc);
        EXPECT_EQ(outcome.result == net::kHTTPResultOk, cases[i].accepted);
        EXPECT_EQ(outcome.certificateRejected, cases[i].accepted ? 0 : 1);
    }
    net::destroyHTTPConnection(connection);
    // At least the two refused requests resumed a session.
    EXPECT_GE(SSL_CTX_sess_hits(server->ssl_context()) - resumedBefore, 2);
}

TEST_F(HttpsClient, WithoutAStoreEveryServerIsRejected) {
    net::shutdownHTTP();
    net::initHTTP(nullptr, nullptr);
    net::HTTPConnection* connection =
        net::createHTTPConnection(nullptr, servers_[0]->url("https").c_str(), nullptr, 0);
    const HttpOutcome outcome = fetch(connection, "/ok");
    EXPECT_EQ(outcome.result, net::kHTTPResultFailed);
    EXPECT_EQ(outcome.certificateRejected, 1);
    net::destroyHTTPConnection(connection);
}

// ---- Proxy: a real proxy (tinyproxy) on a loopback port of its own.

int freeLoopbackPort() {
    const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socketFd);
    return ntohs(address.sin_port);
}

bool acceptsConnections(int port) {
    const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(socketFd);
    return connected;
}

class TinyProxy {
public:
    explicit TinyProxy(const testing_support::TempFolder& folder)
        : port_(freeLoopbackPort()), logPath_(folder / "tinyproxy.log") {
        const std::string config = folder / "tinyproxy.conf";
        // At level Connect the log has a line for every request the proxy takes, tunnels included.
        std::ofstream(config) << "Port " << port_
                              << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 16\nLogLevel Connect\n"
                              << "LogFile \"" << logPath_ << "\"\n"
                              << "Allow 127.0.0.1\nViaProxyName \"kvproxy\"\n";
        std::string program = "/usr/bin/tinyproxy";
        char* argv[] = {program.data(), const_cast<char*>("-d"), const_cast<char*>("-c"),
                        const_cast<char*>(config.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && !acceptsConnections(port_) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~TinyProxy() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0 && acceptsConnections(port_); }
    int port() const { return port_; }
    // The requests the proxy logged so far, one "Request (...): <line>" each.
    std::string log() const { return testing_support::readTextFile(logPath_); }

private:
    int port_;
    std::string logPath_;
    pid_t pid_ = -1;
};

TEST_F(HttpsClient, RequestsGoThroughTheNamedProxy) {
    TinyProxy proxy(folder_);
    ASSERT_TRUE(proxy.running()) << "tinyproxy did not start";
    LocalHttpServer plain;
    std::mutex mutex;
    std::string via;
    plain.routes().Get("/via", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(mutex);
        via = request.get_header_value("Via");
        response.set_content("x", "text/plain");
    });
    plain.start();
    const int deadPort = freeLoopbackPort();

    struct Case {
        const char* name;
        std::uint32_t kind;
        int port;
        const char* bypass;
        bool https;
        std::uint32_t result;
        bool throughProxy;
    };
    const Case cases[] = {
        {"no proxy", net::ProxySettings::kNoProxy, 0, "", false, net::kHTTPResultOk, false},
        {"named proxy", net::ProxySettings::kNamedProxy, proxy.port(), "", false, net::kHTTPResultOk, true},
        {"bypassed host", net::ProxySettings::kNamedProxy, proxy.port(), "localhost;127.0.0.1", false,
         net::kHTTPResultOk, false},
        {"https tunnel", net::ProxySettings::kNamedProxy, proxy.port(), "", true, net::kHTTPResultOk, true},
        {"https bypassed", net::ProxySettings::kNamedProxy, proxy.port(), "<local> 127.0.0.1", true,
         net::kHTTPResultOk, false},
        // Patterns as users type them are decided by the client itself.
        {"address pattern bypassed", net::ProxySettings::kNamedProxy, proxy.port(),
         "*.example.com; 127.0.0.*", false, net::kHTTPResultOk, false},
        {"network bypassed", net::ProxySettings::kNamedProxy, proxy.port(), "127.0.0.0/8", false,
         net::kHTTPResultOk, false},
        {"no entry matches", net::ProxySettings::kNamedProxy, proxy.port(),
         "*.example.com 10.0.0.0/8 <local>", false, net::kHTTPResultOk, true},
        {"dead proxy", net::ProxySettings::kNamedProxy, deadPort, "", false, net::kHTTPResultFailed, false},
        {"dead proxy, https", net::ProxySettings::kNamedProxy, deadPort, "", true, net::kHTTPResultFailed,
         false},
        {"automatic detection", net::ProxySettings::kAutoDetect, 0, "", false, net::kHTTPResultOk, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net::ProxySettings settings;
        settings.kind = c.kind;
        std::snprintf(settings.host, sizeof(settings.host), "127.0.0.1");
        settings.port = static_cast<std::uint16_t>(c.port);
        std::snprintf(settings.bypass, sizeof(settings.bypass), "%s", c.bypass);
        net::setHTTPProxySettings(settings);
        {
            std::lock_guard<std::mutex> lock(mutex);
            via.clear();
        }
        const std::string url = c.https ? servers_[0]->url("https") : plain.url();
        const std::size_t logged = proxy.log().size();
        net::HTTPConnection* connection = net::createHTTPConnection(nullptr, url.c_str(), nullptr, 0);
        const HttpOutcome outcome = fetch(connection, c.https ? "/ok" : "/via");
        EXPECT_EQ(outcome.result, c.result);
        // The proxy logs the request line before it forwards anything, so it is there once the answer is.
        const std::string target = url.substr(url.find("://") + 3);
        const std::string requests = proxy.log().substr(logged);
        EXPECT_EQ(requests.find((c.https ? "CONNECT " : "GET http://") + target) != std::string::npos,
                  c.throughProxy)
            << requests;
        if (!c.https) {
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_EQ(via.find("kvproxy") != std::string::npos, c.throughProxy) << via;
        }
        net::destroyHTTPConnection(connection);
    }
    net::setHTTPProxySettings(net::ProxySettings{});
}

} // namespace
