#include "model/scan_address_proofs.h"

#include "sys/thread_checker.h"
#include "utils/ip_address.h"

#include <voqplus/codes.h>

#include <cstdio>
#include <cstring>
#include <iterator>

namespace model {
namespace {

const uint32_t kProofConnectionCodes[] = {voqplus::kMsgConnected,      voqplus::kMsgDisconnected,
                                          voqplus::kMsgConnectFailed,  voqplus::kMsgLoginRefused,
                                          voqplus::kMsgConnectionLost, voqplus::kMsgDeviceRefused};

} // namespace

ScanAddressProofs::ScanAddressProofs(sys::TaskQueueManaged* mainQueue, ProvedCallback proved, void* context)
    : queue_(mainQueue), proved_(proved), context_(context) {}

ScanAddressProofs::~ScanAddressProofs() {
    proofs_.clear(); // each client is gone before its proof: no report comes after this
    if (queue_ != nullptr) {
        queue_->invalidateContext(this, nullptr);
    }
}

void ScanAddressProofs::propose(DeviceData* device, const uint8_t mac[6],
                                const cfg::DiscoveredDevice& record) {
    for (const auto& proof : proofs_) {
        if (proof->device == device && std::memcmp(proof->record.ipv4, record.ipv4, 4) == 0) {
            proof->record = record;
            return;
        }
    }
    cancel(device);
    auto proof = std::make_unique<Proof>();
    proof->device = device;
    proof->record = record;
    proof->serial = nextSerial_++;
    proof->queue = queue_;
    proof->owner = this;
    net::ipv4ToString(record.ipv4, proof->host, sizeof proof->host);
    char url[32];
    std::snprintf(url, sizeof url, "https://%s", proof->host);
    // Anonymous: the proof needs none of the camera's credentials, so none can reach the wrong peer.
    voqplus::Credentials credentials("", "");
    credentials.requireDeviceMac(mac);
    proof->client = std::make_unique<voqplus::VoqClient>(url, credentials, 0, 0);
    proof->client->subscribeMessageCallback(&onMessage, proof.get(), kProofConnectionCodes,
                                            static_cast<uint32_t>(std::size(kProofConnectionCodes)));
    int result = 0;
    proof->client->connect(result);
    proofs_.push_back(std::move(proof));
}

void ScanAddressProofs::cancel(const DeviceData* device) {
    for (size_t i = proofs_.size(); i-- > 0;) {
        if (proofs_[i]->device == device) {
            drop(i);
        }
    }
}

bool ScanAddressProofs::isProving(const DeviceData* device) const {
    for (const auto& proof : proofs_) {
        if (proof->device == device) {
            return true;
        }
    }
    return false;
}

DeviceData* ScanAddressProofs::deviceProvingHost(const char* host) const {
    for (const auto& proof : proofs_) {
        if (std::strcmp(proof->host, host) == 0) {
            return proof->device;
        }
    }
    return nullptr;
}

void ScanAddressProofs::drop(size_t index) {
    std::unique_ptr<Proof> proof = std::move(proofs_[index]);
    proofs_.erase(proofs_.begin() + static_cast<std::ptrdiff_t>(index));
    proof->client.reset();
}

void ScanAddressProofs::onMessage(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream&) {
    // Library thread: the proof and its queue outlive every report of its client.
    const auto* proof = static_cast<const Proof*>(user);
    const Outcome outcome{proof->serial, header.code == voqplus::kMsgConnected};
    if (proof->queue != nullptr) {
        proof->queue->dispatch(&onOutcome, proof->owner, &outcome, sizeof outcome,
                               "model::ScanAddressProofs::onMessage");
    }
}

void ScanAddressProofs::onOutcome(void* context, void* payload, uint64_t) {
    auto* self = static_cast<ScanAddressProofs*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    const auto* outcome = static_cast<const Outcome*>(payload);
    for (size_t i = 0; i < self->proofs_.size(); ++i) {
        if (self->proofs_[i]->serial != outcome->serial) {
            continue;
        }
        DeviceData* device = self->proofs_[i]->device;
        const cfg::DiscoveredDevice record = self->proofs_[i]->record;
        self->drop(i);
        if (outcome->proved) {
            self->proved_(self->context_, device, record);
        }
        return;
    }
}

} // namespace model
