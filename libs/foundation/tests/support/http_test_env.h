#pragma once

// The HTTP client set up over a certificate store of its own, and a blocking way to make one request.

#include "net/http.h"
#include "support/temp_folder.h"
#include "support/test_certificates.h"
#include "sys/cert_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct HttpOutcome {
    bool answered = false;
    std::uint32_t result = 99;
    std::int32_t status = 0;
    std::int32_t certificateRejected = 0;
    std::int32_t bodyLimitExceeded = 0;
    std::string body;
    bool bodyWasNull = false;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Collects one response; the handler signals the waiting test thread.
class HttpWaiter {
public:
    static void onResponse(net::HTTPRequest*, std::uint32_t result, const net::HTTPResponse& response) {
        auto* waiter = static_cast<HttpWaiter*>(response.userData);
        HttpOutcome outcome;
        outcome.answered = true;
        outcome.result = result;
        outcome.status = response.statusCode;
        outcome.certificateRejected = response.certificateRejected;
        outcome.bodyLimitExceeded = response.bodyLimitExceeded;
        outcome.bodyWasNull = response.bodyData == nullptr;
        if (response.bodyData != nullptr) {
            outcome.body.assign(reinterpret_cast<const char*>(response.bodyData),
                                static_cast<std::size_t>(response.bodySize));
        }
        for (int i = 0; i < response.headerCount; ++i) {
            outcome.headers.emplace_back(response.headers[i].name, response.headers[i].value);
        }
        std::lock_guard<std::mutex> lock(waiter->mutex_);
        waiter->outcome_ = std::move(outcome);
        ++waiter->calls_;
        waiter->condition_.notify_all();
    }

    // Fills handler and user data of the description.
    void bind(net::HTTPRequestDesc& desc) {
        desc.responseHandler = &HttpWaiter::onResponse;
        desc.userData = this;
    }

    HttpOutcome wait(int timeoutMs = 20000) {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return calls_ > 0; });
        return outcome_;
    }

    int calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    HttpOutcome outcome_;
    int calls_ = 0;
};

// initHTTP over a fresh certificate store whose "system roots" are an authority nobody uses.
class HttpClientEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        unrelatedRoot_ = makeSelfSigned(authorityFields("unrelated root"));
        writePemFile(folder_ / "roots.pem", {&unrelatedRoot_});
        rootsFile_ = folder_ / "roots.pem";
        sys::CertStoreSettings settings;
        settings.folder = folder_.path().c_str();
        settings.systemRootsFile = rootsFile_.c_str();
        store_ = sys::createCertStore(utils::defaultHeap(), u"http-test", &settings);
        net::initHTTP(utils::defaultHeap(), store_);
    }

    void TearDown() override {
        net::shutdownHTTP();
        sys::destroyCertStore(store_);
    }

    static CertProfile authorityFields(const char* name) {
        CertProfile authority;
        authority.commonName = name;
        authority.isAuthority = true;
        return authority;
    }

    HttpOutcome fetch(net::HTTPConnection* connection, const char* path, net::HTTPRequestDesc desc = {}) {
        HttpWaiter waiter;
        waiter.bind(desc);
        net::HTTPRequest* request = net::createHTTPRequest(connection, path, &desc);
        EXPECT_NE(request, nullptr);
        HttpOutcome outcome = waiter.wait();
        EXPECT_TRUE(outcome.answered) << path;
        return outcome;
    }

    TempFolder folder_;
    std::string rootsFile_;
    TestCertificate unrelatedRoot_;
    sys::CertStore* store_ = nullptr;
};

} // namespace testing_support
