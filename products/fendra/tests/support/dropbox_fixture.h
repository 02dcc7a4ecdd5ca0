#pragma once

// The fake Dropbox service on loopback, its certificate issued by a test authority that the program's
// certificate store trusts, and a main task queue that the test thread runs while it waits.

#include "dropboxsim/dropbox_sim.h"
#include "support/http_test_env.h"
#include "support/test_certificates.h"
#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>

namespace testing_support {

// The fake service's TLS identity: a test authority and the loopback certificate it issued.
struct DropboxTestIdentity {
    TestCertificate authority;
    TestCertificate leaf;
};

inline DropboxTestIdentity makeDropboxTestIdentity() {
    CertProfile authority;
    authority.commonName = "dropbox test authority";
    authority.isAuthority = true;
    DropboxTestIdentity identity;
    identity.authority = makeSelfSigned(authority);
    CertProfile leaf;
    leaf.commonName = "127.0.0.1";
    leaf.ipAddresses = {"127.0.0.1"};
    leaf.serial = 2;
    identity.leaf = makeIssued(leaf, identity.authority);
    return identity;
}

class DropboxFixture : public HttpClientEnvironment {
protected:
    void SetUp() override {
        HttpClientEnvironment::SetUp();
        DropboxTestIdentity identity = makeDropboxTestIdentity();
        authority_ = std::move(identity.authority);
        leaf_ = std::move(identity.leaf);
        const std::vector<std::uint8_t> der = authority_.der();
        ASSERT_EQ(store_->addCertificate(der.data(), static_cast<std::uint32_t>(der.size()),
                                         sys::kCertEncodingDer, 0, sys::kCertAddBuiltIn),
                  sys::kCertAdded);
        mainQueue_ = sys::createTaskQueueManaged(nullptr, 1 << 22, 128, nullptr);
        sys::setMainTaskQueue(mainQueue_);
        timedQueue_ = sys::createTaskQueueTimed(nullptr);
        dropboxsim::SimOptions options = simOptions();
        options.certificate = leaf_.get();
        options.key = leaf_.key.get();
        sim_ = std::make_unique<dropboxsim::DropboxSim>(options);
        sim_->start();
    }

    void TearDown() override {
        sim_->stop();
        sys::destroyTaskQueueTimed(timedQueue_);
        sys::setMainTaskQueue(nullptr);
        sys::destroyTaskQueueManaged(mainQueue_);
        sim_.reset();
        HttpClientEnvironment::TearDown();
    }

    virtual dropboxsim::SimOptions simOptions() { return {}; }

    // Runs the main task queue until the condition holds; false after a generous deadline.
    template<class Condition>
    bool pumpUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            mainQueue_->execute(-1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    TestCertificate authority_;
    TestCertificate leaf_;
    sys::TaskQueueManaged* mainQueue_ = nullptr;
    sys::TaskQueueTimed* timedQueue_ = nullptr;
    std::unique_ptr<dropboxsim::DropboxSim> sim_;
};

} // namespace testing_support
