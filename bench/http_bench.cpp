// 1,000 small HTTPS requests over one kept-alive connection to a local server: our client (libcurl's multi
// interface on the transfer thread, with the certificate store's check) against the same requests made by
// one invocation of the curl command line tool with many URLs.

#include "net/http.h"
#include "support/test_certificates.h"
#include "sys/cert_store.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace {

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
        server_->Get("/small", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{\"ok\":true}", "application/json");
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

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
    int failures = 0;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;

    static void onResponse(net::HTTPRequest*, std::uint32_t result, const net::HTTPResponse& response) {
        auto* chain = static_cast<Chain*>(response.context);
        if (result != net::kHTTPResultOk)
            ++chain->failures;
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
        net::createHTTPRequest(connection, "/small", &desc);
    }
};

void BM_HttpClient_1000SmallHttpsRequests(benchmark::State& state) {
    LocalHttps& https = LocalHttps::instance();
    net::HTTPConnection* connection = net::createHTTPConnection(nullptr, https.url().c_str(), nullptr, 3);
    for (auto _ : state) {
        Chain chain;
        chain.connection = connection;
        chain.remaining = kRequests;
        chain.send();
        std::unique_lock<std::mutex> lock(chain.mutex);
        chain.done.wait(lock, [&] { return chain.finished; });
        if (chain.failures != 0)
            state.SkipWithError("requests failed");
    }
    net::destroyHTTPConnection(connection);
    state.SetItemsProcessed(state.iterations() * kRequests);
}

void BM_CurlCommandLine_1000SmallHttpsRequests(benchmark::State& state) {
    LocalHttps& https = LocalHttps::instance();
    // One invocation; the URL range expands to 1,000 URLs fetched over one kept-alive connection.
    const std::string urls = https.url() + "/small?n=[1-" + std::to_string(kRequests) + "]";
    std::string program = "/usr/bin/curl";
    std::string silent = "-s";
    std::string failOnError = "--fail";
    std::string caOption = "--cacert";
    std::string caFile = https.certificateFile();
    std::string noProxy = "--noproxy";
    std::string everything = "*";
    std::string urlText = urls;
    char* argv[] = {program.data(), silent.data(),     failOnError.data(), caOption.data(), caFile.data(),
                    noProxy.data(), everything.data(), urlText.data(),     nullptr};
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            state.SkipWithError("curl could not be started");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}

BENCHMARK(BM_HttpClient_1000SmallHttpsRequests)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlCommandLine_1000SmallHttpsRequests)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace
