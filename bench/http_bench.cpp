// HTTPS requests to a local server: our client (libcurl's multi interface on the transfer thread, with the
// certificate store's check) against the same requests made in this process through one reused libcurl
// easy handle. Both must receive the same bodies.
//
// - Https1000Requests: 1,000 small requests over one kept-alive connection.
// - Https200NewConnections: 200 small requests, each asking the server to close the connection after it
//   ("Connection: close"), so that every request makes a new TLS connection.
// - Https1MiBBodies: 50 requests over one kept-alive connection, each answered with a body of 1 MiB.
// Each also counts, per iteration, the process's CPU time (both sides' and the server's threads) as cpu_ms
// and the client's alone as client_cpu_ms: for libcurl the calling thread's, for ours the calling thread's
// and the transfer thread's.

#include "net/http.h"
#include "support/peer_compare.h"
#include "support/test_certificates.h"
#include "sys/cert_store.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace {

KV_BENCH_PEERS("/Kelvara", "/Libcurl");

constexpr int kRequests = 1000;
constexpr int kNewConnectionRequests = 200;
constexpr int kLargeRequests = 50;
constexpr std::size_t kLargeBodyBytes = std::size_t{1} << 20;
// Asks the server to close the connection after its answer: the next request makes a new one.
constexpr const char* kCloseHeaderName = "Connection";
constexpr const char* kCloseHeaderValue = "close";

double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The CPU time a thread of this process has run (its scheduler's count, in nanoseconds), as ms.
double threadCpuMs(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/schedstat");
    double nanoseconds = 0;
    stat >> nanoseconds;
    return nanoseconds / 1e6;
}

// The client's threads: this one, and for our client its transfer thread.
double clientCpuMs(bool withTransferThread) {
    double ms = threadCpuMs(gettid());
    if (withTransferThread) {
        for (const std::filesystem::directory_entry& task :
             std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name == "http: transfers") {
                ms += threadCpuMs(static_cast<pid_t>(std::stol(task.path().filename().string())));
            }
        }
    }
    return ms;
}

// One body's digest, combined into the run's in order.
std::uint64_t combineDigest(std::uint64_t digest, const void* data, std::size_t size) {
    const std::size_t body =
        std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(data), size));
    return digest * 1099511628211ULL ^ static_cast<std::uint64_t>(body) ^ size;
}

// The server, its certificate and the client's store, set up once for both benchmarks.
class LocalHttps {
public:
    static LocalHttps& instance() {
        static LocalHttps https;
        return https;
    }

    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    const std::string& certificateFile() const { return pemFile_; }

private:
    LocalHttps() {
        char pattern[] = "/tmp/kv-http-bench-XXXXXX";
        folder_ = mkdtemp(pattern);
        testing_support::CertProfile fields;
        fields.commonName = "bench";
        fields.ipAddresses = {"127.0.0.1"};
        certificate_ = testing_support::makeSelfSigned(fields);
        pemFile_ = folder_ + "/server.pem";
        testing_support::writePemFile(pemFile_, {&certificate_});

        server_ =
            std::make_unique<httplib::SSLServer>(certificate_.certificate.get(), certificate_.key.get());
        server_->set_keep_alive_max_count(100000);
        server_->set_tcp_nodelay(true);
        // A small body that differs per request.
        server_->Get("/small", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("{\"ok\":true,\"n\":" + request.get_param_value("n") + "}",
                                 "application/json");
        });
        // 1 MiB that differs per request in its first bytes.
        largeBody_.resize(kLargeBodyBytes);
        for (std::size_t i = 0; i < largeBody_.size(); ++i) {
            largeBody_[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
        }
        server_->Get("/large", [this](const httplib::Request& request, httplib::Response& response) {
            std::string body = largeBody_;
            const std::string n = request.get_param_value("n");
            body.replace(0, n.size(), n);
            response.set_content(std::move(body), "application/octet-stream");
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        sys::CertStoreSettings settings;
        settings.folder = folder_.c_str();
        store_ = sys::createCertStore(utils::defaultHeap(), u"bench", &settings);
        const std::vector<std::uint8_t> der = certificate_.der();
        store_->addCertificate(der.data(), static_cast<std::uint32_t>(der.size()), sys::kCertEncodingDer, 0,
                               sys::kCertAddSession);
        net::initHTTP(utils::defaultHeap(), store_);
    }

    ~LocalHttps() {
        net::shutdownHTTP();
        sys::destroyCertStore(store_);
        server_->stop();
        thread_.join();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string folder_;
    std::string pemFile_;
    std::string largeBody_;
    testing_support::TestCertificate certificate_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    sys::CertStore* store_ = nullptr;
};

// How a run's requests are made, the same for both sides.
struct RequestPlan {
    const char* path;
    int requests;
    // Each request asks for a new connection after it.
    bool closeEach;
    // Bodies are digested (large ones) instead of kept.
    bool digest;
};

constexpr RequestPlan kSmallPlan{"/small", kRequests, false, false};
constexpr RequestPlan kNewConnectionPlan{"/small", kNewConnectionRequests, true, false};
constexpr RequestPlan kLargePlan{"/large", kLargeRequests, false, true};

// What a run received: the bodies (small ones) or their digest, and its byte count.
struct Received {
    std::string bodies;
    std::uint64_t digest = 0;
    std::uint64_t bytes = 0;

    void add(const RequestPlan& plan, const void* data, std::size_t size) {
        bytes += size;
        if (plan.digest) {
            digest = combineDigest(digest, data, size);
        } else if (data != nullptr) {
            bodies.append(static_cast<const char*>(data), size);
        }
    }
    bool check(benchmark::State& state, const RequestPlan& plan) const {
        const std::string key =
            std::string(plan.path) + "/" + std::to_string(plan.requests) + (plan.closeEach ? "/close" : "");
        return plan.digest ? bench_support::checkSameResult(state, key, digest + bytes)
                           : bench_support::checkSameResult(state, key, bodies);
    }
};

// Sends the requests one after another, each from the previous one's handler.
struct Chain {
    net::HTTPConnection* connection = nullptr;
    const RequestPlan* plan = nullptr;
    int remaining = 0;
    int sent = 0;
    int failures = 0;
    Received received;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;

    static void onResponse(net::HTTPRequest*, std::uint32_t result, const net::HTTPResponse& response) {
        auto* chain = static_cast<Chain*>(response.context);
        if (result != net::kHTTPResultOk) {
            ++chain->failures;
        } else {
            chain->received.add(*chain->plan, response.bodyData, static_cast<std::size_t>(response.bodySize));
        }
        if (--chain->remaining > 0) {
            chain->send();
            return;
        }
        std::lock_guard<std::mutex> lock(chain->mutex);
        chain->finished = true;
        chain->done.notify_all();
    }

    void send() {
        static const net::HTTPHeader close[] = {{kCloseHeaderName, kCloseHeaderValue}, {nullptr, nullptr}};
        net::HTTPRequestDesc desc;
        desc.responseHandler = onResponse;
        desc.context = this;
        desc.certificateCheck = net::kHTTPCertCheckHostName | net::kHTTPCertCheckValidity;
        desc.headers = plan->closeEach ? close : nullptr;
        const std::string path = std::string(plan->path) + "?n=" + std::to_string(++sent);
        net::createHTTPRequest(connection, path.c_str(), &desc);
    }
};

void kelvaraRequests(benchmark::State& state, const RequestPlan& plan) {
    LocalHttps& https = LocalHttps::instance();
    net::HTTPConnection* connection = net::createHTTPConnection(nullptr, https.url().c_str(), nullptr, 3);
    Received received;
    double cpuMs = 0;
    double clientMs = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuMs();
        const double clientStart = clientCpuMs(true);
        Chain chain;
        chain.connection = connection;
        chain.plan = &plan;
        chain.remaining = plan.requests;
        chain.send();
        std::unique_lock<std::mutex> lock(chain.mutex);
        chain.done.wait(lock, [&] { return chain.finished; });
        if (chain.failures != 0) {
            state.SkipWithError("requests failed");
        }
        received = std::move(chain.received);
        cpuMs += processCpuMs() - cpuStart;
        clientMs += clientCpuMs(true) - clientStart;
    }
    net::destroyHTTPConnection(connection);
    received.check(state, plan);
    state.counters["cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
    state.counters["client_cpu_ms"] = clientMs / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * plan.requests);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(received.bytes));
}

struct CurlTarget {
    const RequestPlan* plan;
    Received* received;
    // A large body arrives in chunks and is digested whole, as our client hands it over.
    std::string body;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
    auto* into = static_cast<CurlTarget*>(target);
    if (into->plan->digest) {
        into->body.append(data, size * count);
    } else {
        into->received->add(*into->plan, data, size * count);
    }
    return size * count;
}

// The fair peer: libcurl in this process, one easy handle kept for all requests (so its connection and TLS
// session are reused), checking the server against the same certificate.
void libcurlRequests(benchmark::State& state, const RequestPlan& plan) {
    LocalHttps& https = LocalHttps::instance();
    CURL* handle = curl_easy_init();
    Received received;
    CurlTarget target{&plan, &received, {}};
    curl_slist* headers = nullptr;
    if (plan.closeEach) {
        headers =
            curl_slist_append(headers, (std::string(kCloseHeaderName) + ": " + kCloseHeaderValue).c_str());
    }
    curl_easy_setopt(handle, CURLOPT_CAINFO, https.certificateFile().c_str());
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &target);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    double cpuMs = 0;
    double clientMs = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuMs();
        const double clientStart = clientCpuMs(false);
        received = Received{};
        for (int n = 1; n <= plan.requests; ++n) {
            const std::string url = https.url() + plan.path + "?n=" + std::to_string(n);
            curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
            target.body.clear();
            long status = 0;
            if (curl_easy_perform(handle) != CURLE_OK ||
                curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
                state.SkipWithError("request failed");
            }
            if (plan.digest) {
                received.add(plan, target.body.data(), target.body.size());
            }
        }
        cpuMs += processCpuMs() - cpuStart;
        clientMs += clientCpuMs(false) - clientStart;
    }
    curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
    received.check(state, plan);
    state.counters["cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
    state.counters["client_cpu_ms"] = clientMs / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * plan.requests);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(received.bytes));
}

void BM_HttpClient_1000SmallHttpsRequests(benchmark::State& state) {
    kelvaraRequests(state, kSmallPlan);
}
void BM_Libcurl_1000SmallHttpsRequests(benchmark::State& state) {
    libcurlRequests(state, kSmallPlan);
}
void BM_HttpClient_NewConnections(benchmark::State& state) {
    kelvaraRequests(state, kNewConnectionPlan);
}
void BM_Libcurl_NewConnections(benchmark::State& state) {
    libcurlRequests(state, kNewConnectionPlan);
}
void BM_HttpClient_LargeBodies(benchmark::State& state) {
    kelvaraRequests(state, kLargePlan);
}
void BM_Libcurl_LargeBodies(benchmark::State& state) {
    libcurlRequests(state, kLargePlan);
}

BENCHMARK(BM_HttpClient_1000SmallHttpsRequests)
    ->Name("Https1000Requests/Kelvara")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_Libcurl_1000SmallHttpsRequests)
    ->Name("Https1000Requests/Libcurl")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_HttpClient_NewConnections)
    ->Name("Https200NewConnections/Kelvara")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_Libcurl_NewConnections)
    ->Name("Https200NewConnections/Libcurl")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_HttpClient_LargeBodies)
    ->Name("Https1MiBBodies/Kelvara")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_Libcurl_LargeBodies)
    ->Name("Https1MiBBodies/Libcurl")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace
