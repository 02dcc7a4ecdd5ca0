// 1,000 small HTTPS requests over one kept-alive connection to a local server: our client (libcurl's multi
// interface on the transfer thread, with the certificate store's check) against the same requests made in
// this process through one reused libcurl easy handle. Both must receive the same bodies.

#include "net/http.h"
#include "support/peer_compare.h"
#include "support/test_certificates.h"
#include "sys/cert_store.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace {

KV_BENCH_PEERS("/Kelvara", "/Libcurl");

constexpr int kRequests = 1000;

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
    testing_support::TestCertificate certificate_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    sys::CertStore* store_ = nullptr;
};

// Sends the requests one after another, each from the previous one's handler.
struct Chain {
    net::HTTPConnection* connection = nullptr;
    int remaining = 0;
    int sent = 0;
    int failures = 0;
    std::string bodies;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;

    static void onResponse(net::HTTPRequest*, std::uint32_t result, const net::HTTPResponse& response) {
        auto* chain = static_cast<Chain*>(response.context);
        if (result != net::kHTTPResultOk) {
            ++chain->failures;
        } else if (response.bodyData != nullptr) {
            chain->bodies.append(reinterpret_cast<const char*>(response.bodyData),
                                 static_cast<std::size_t>(response.bodySize));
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
        net::HTTPRequestDesc desc;
        desc.responseHandler = onResponse;
        desc.context = this;
        desc.certificateCheck = net::kHTTPCertCheckHostName | net::kHTTPCertCheckValidity;
        const std::string path = "/small?n=" + std::to_string(++sent);
        net::createHTTPRequest(connection, path.c_str(), &desc);
    }
};

void BM_HttpClient_1000SmallHttpsRequests(benchmark::State& state) {
    LocalHttps& https = LocalHttps::instance();
    net::HTTPConnection* connection = net::createHTTPConnection(nullptr, https.url().c_str(), nullptr, 3);
    std::string bodies;
    for (auto _ : state) {
        Chain chain;
        chain.connection = connection;
        chain.remaining = kRequests;
        chain.send();
        std::unique_lock<std::mutex> lock(chain.mutex);
        chain.done.wait(lock, [&] { return chain.finished; });
        if (chain.failures != 0) {
            state.SkipWithError("requests failed");
        }
        bodies = std::move(chain.bodies);
    }
    net::destroyHTTPConnection(connection);
    bench_support::checkSameResult(state, "1000 bodies", bodies);
    state.SetItemsProcessed(state.iterations() * kRequests);
}

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// The fair peer: libcurl in this process, one easy handle kept for all requests (so its connection and TLS
// session are reused), checking the server against the same certificate.
void BM_Libcurl_1000SmallHttpsRequests(benchmark::State& state) {
    LocalHttps& https = LocalHttps::instance();
    CURL* handle = curl_easy_init();
    std::string bodies;
    curl_easy_setopt(handle, CURLOPT_CAINFO, https.certificateFile().c_str());
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &bodies);
    for (auto _ : state) {
        bodies.clear();
        for (int n = 1; n <= kRequests; ++n) {
            const std::string url = https.url() + "/small?n=" + std::to_string(n);
            curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
            long status = 0;
            if (curl_easy_perform(handle) != CURLE_OK ||
                curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
                state.SkipWithError("request failed");
            }
        }
    }
    curl_easy_cleanup(handle);
    bench_support::checkSameResult(state, "1000 bodies", bodies);
    state.SetItemsProcessed(state.iterations() * kRequests);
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

} // namespace
