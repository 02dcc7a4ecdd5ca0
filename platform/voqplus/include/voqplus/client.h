#pragma once
// A control-protocol client of one device. Clients of the same device and account share one connection.

#include <cstdint>
#include <memory>

#include "voqplus/types.h"

namespace voqplus {

namespace detail {
class Connection;
}

enum CertificateCheckingMode : int {
    kCertCheckOff = 0,
    kCertCheckWithoutStore = 1,
    kCertCheckWithStore = 2,
};

// The account levels a session logs in at (getPrivilegeLevel); -1 without a session.
enum PrivilegeLevel : int {
    kPrivilegeAnonymous = 0,
    kPrivilegeUser = 1,
    kPrivilegeService = 2,
    kPrivilegeLive = 3,
    // A second service level: it may do what service may.
    kPrivilegeServiceOther = 255,
};

// The setting in force; every caller of setCertificateCheckingMode replaces it.
struct CertificateCheckingSetting {
    int mode = kCertCheckOff;
    bool withStore = false;
    VoqCallback callback = nullptr;
    void* user = nullptr;
};

class VoqClient {
public:
    // `url`: "voqp://", "http://" or "https://" address of the device; user and password in the URL are used
    // when no credentials are given. `reserved` must be 0.
    VoqClient(const char* url, uint32_t reserved, uint16_t line);
    VoqClient(const char* url, const Credentials& credentials, uint32_t reserved, uint16_t line);
    // Another client of the same device and account, for `line`.
    VoqClient(const VoqClient& other, uint16_t line);
    VoqClient(const VoqClient&) = delete;
    VoqClient& operator=(const VoqClient&) = delete;
    virtual ~VoqClient();

    // result -1: already logged in, the privilege level can be checked now; else message 0x00100020 follows
    // once the connection is up (or one of 0x00120020/0x00130020/0x00150020 when it fails).
    void connect(int& result);
    // Starts connecting unless connected or connecting.
    void connect();
    // Closes every connection to this client's device (host and port), also one waiting for a certificate.
    void disconnect();
    // Trusts the certificate that the connections to this client's device wait for.
    void approved();

    const char* getUrl() const;
    // A PrivilegeLevel; -1 without a session.
    int getPrivilegeLevel() const;
    uint32_t getSessionId() const;
    uint16_t getLine() const;
    void setLine(uint16_t line);
    bool isConnected() const;
    void setLiveCheckInterval(uint32_t seconds);

    // Time-out 0 takes the default time-out. Without session and number the client's session and line
    // are used. The completion runs exactly once on a library thread (unless unregistered), also for
    // requests that fail locally. Returns the request's transaction number, 0 when nothing was sent.
    int sendRequest(uint32_t timeout, uint32_t code, const VoqOutputStream& payload, NoResponse);
    int sendRequest(uint32_t timeout, uint32_t code, uint32_t sessionId, uint16_t number,
                    const VoqOutputStream& payload, NoResponse);
    int sendRequest(uint32_t timeout, uint32_t code, const VoqOutputStream& payload, VoqCallback callback,
                    void* user, void* tag = nullptr);
    int sendRequest(uint32_t timeout, uint32_t code, uint32_t sessionId, uint16_t number,
                    const VoqOutputStream& payload, VoqCallback callback, void* user, void* tag = nullptr);

    // Messages with one of `codes` (device messages and the 0x0010..0x0015 connection notifications) reach
    // callback(user, header, payload). A second subscription of the same user replaces the first.
    bool subscribeMessageCallback(VoqCallback callback, void* user, const uint32_t* codes, uint32_t count,
                                  void* reserved = nullptr);
    void unsubscribeMessageCallback(void* user);
    // After it returns no completion or message handler of `user` (with that callback, or any when null)
    // made through this client runs, and none is running on another thread.
    void unregisterCallback(VoqCallback callback, void* user);

    static void setCertificateCheckingMode(int mode, bool withStore, VoqCallback callback, void* user);
    // The store flag follows the mode (2: with a store).
    static void setCertificateCheckingMode(int mode, VoqCallback callback, void* user) {
        setCertificateCheckingMode(mode, mode == kCertCheckWithStore, callback, user);
    }
    static CertificateCheckingSetting getCertificateCheckingMode();
    static void setConnectTimeout(uint32_t milliseconds);
    static uint32_t getConnectTimeout();
    static void setDefaultTimeout(uint32_t milliseconds);
    static uint32_t getDefaultTimeout();

protected:
    struct Private;
    VoqClient(const char* url, const Credentials* credentials, uint16_t line, bool ownConnection);
    // Sends the control connection to `port` instead of the address's port (0: no change); only before the
    // first request.
    void usePort(uint16_t port);
    std::shared_ptr<detail::Connection> connection() const;
    uint64_t scope() const;

private:
    std::unique_ptr<Private> d_;
};

} // namespace voqplus
