#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A fake Dropbox service for tests and development: the RPC (API), content and notify hosts and the web
// site's authorize page, each an HTTPS server on 127.0.0.1 with a port of its own. It keeps files and
// folders in memory with a change log (list_folder, continue and longpoll), shares and mounts folders,
// issues OAuth 2 tokens (authorization code with PKCE S256, refresh, revoke) and answers with the service's
// error shapes. Tests script failures per endpoint. Test and development equipment only.

namespace dropboxsim {

struct SimOptions {
    // TLS identity of every host (not owned; must outlive start()).
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    std::string appKey = "q7m2x9k4v1p8z3w";
    std::string redirectURI = "varnethcommissioning://localhost";
    std::int64_t accessTokenLifetimeSeconds = 14400;
    // Length of an issued access token, "sl." included (at least 4): the service's short-lived tokens are
    // "sl." and an opaque base64url text, about 1,500 characters today, with no length promised.
    std::size_t accessTokenLength = 1500;
    // A longpoll answers "no changes" after at most this long, whatever it asked for.
    std::int32_t longpollMaxSeconds = 30;
    std::string displayName = "Test User";
    std::string email = "test.user@example.com";
    // Status checks of an asynchronous unshare that answer "in_progress" before "complete".
    std::int32_t unshareInProgressChecks = 1;
    // The largest body "2/files/upload" takes (the service's 150 MiB); a larger one is refused as
    // "payload_too_large" and must go up through an upload session.
    std::uint64_t singleUploadLimitBytes = 150ull * 1024 * 1024;
    // What the service's own servers do: connections kept alive for many requests, header names in lower
    // case, bodies sent chunked (without a length), and a longpoll that answers up to this much later
    // than its time-out.
    bool keepAlive = false;
    bool lowerCaseHeaders = false;
    bool chunkedBodies = false;
    std::int32_t longpollJitterMs = 0;
    // How long a kept-alive connection may sit idle before the service closes it. stop() closes idle
    // connections at once, whatever this says.
    std::int32_t keepAliveSeconds = 5;
    // The order of a listing's entries, which the service does not promise: 0 gives them by path (by
    // change when paged); another value shuffles each listing by a generator drawn from it, so that files
    // of one folder arrive in any order and a file's companion may come on a later page.
    std::uint32_t listingShuffleSeed = 0;
    // Entries whose name ends with this come after every other entry of their listing (e.g. ".caproj":
    // the project file last). Empty: no such rule.
    std::string listedLastSuffix;
};

// One scripted answer, taken by the next request to the endpoint (e.g. "2/files/upload").
struct SimFault {
    std::int32_t status = 0;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // Reads a portion of the request, then closes the connection without a complete answer.
    bool dropConnection = false;
    // Answers the longpoll with this backoff (seconds) instead of waiting.
    std::int32_t longpollBackoff = -1;
    // Holds the request this long once it has been read, then answers it as usual (with status 0) or
    // with the fault's answer: a slow transfer, which a client may not live to see the end of.
    std::int32_t delayMs = 0;
    // Carries the request out as usual, then closes the connection without its answer: the service did
    // the work, the client never hears of it.
    bool dropAnswer = false;
    // Carries the request out as usual, then holds the answer this long before sending it.
    std::int32_t holdAnswerMs = 0;
    // The fault's answer announces this Content-Length (-1: its body's own) and sends its whole body
    // whatever that length said: a peer whose length lies. A body shorter than announced ends with the
    // connection closed.
    std::int64_t announcedLength = -1;
    // The fault's status and headers with a body that never ends (chunked, without a length), until the
    // client goes away.
    bool endlessBody = false;
};

struct SimRequest {
    std::string endpoint;
    std::string body;
    std::string authorization;
    std::string apiArg;
    // When the request was read.
    std::chrono::steady_clock::time_point at{};
};

class DropboxSim {
public:
    explicit DropboxSim(const SimOptions& options);
    ~DropboxSim();
    DropboxSim(const DropboxSim&) = delete;
    DropboxSim& operator=(const DropboxSim&) = delete;

    // Binds the four servers to free loopback ports and serves until stop().
    void start();
    void stop();

    // Base URLs, ending in "/".
    std::string apiURL() const;
    std::string contentURL() const;
    std::string notifyURL() const;
    std::string webURL() const;

    // Files, folders and the change log. Paths are absolute ("/a/b.txt").
    void putFile(const std::string& path, const std::string& content);
    void createFolder(const std::string& path);
    void removeEntry(const std::string& path);
    // Moves a file or a folder with everything in it, as a rename on the web site does: the old entries are
    // deleted and the new ones created, each with a revision of its own.
    void moveEntry(const std::string& from, const std::string& to);
    bool hasFile(const std::string& path) const;
    std::string fileContent(const std::string& path) const;
    // A folder shared with the user but not mounted (listed by list_mountable_folders).
    void addMountableFolder(const std::string& name, const std::string& sharedFolderId,
                            const std::string& accessType);
    // Changes the access type of a shared or mountable folder.
    void setFolderAccess(const std::string& sharedFolderId, const std::string& accessType);

    // At most this many entries per page of list_folder and list_folder/continue (0, the start: all of
    // them); a longer listing says "has_more" and goes on from the page's cursor.
    void setListPageSize(std::int32_t entries);

    void scriptFault(const std::string& endpoint, const SimFault& fault);

    // The browser's role in the sign-in: given the authorize URL that was opened, checks its parameters and
    // returns the redirect URL (redirect URI with "code" and "state"); empty when the URL is not acceptable.
    std::string approve(const std::string& authorizeURL);
    // The user declines on the authorize page: the redirect carries "error" ("access_denied"), its
    // description and the page's state, and no code.
    std::string deny(const std::string& authorizeURL);
    // Every access token issued so far is refused as expired from now on.
    void expireAccessTokens();
    // Every refresh token issued so far is refused with "invalid_grant", and every access token as invalid
    // (the user unlinked the app).
    void revokeRefreshTokens();
    // Every cursor handed out so far is answered with "reset" by continue and longpoll.
    void resetCursors();
    // The account's space: an upload that would take the files beyond it is refused with
    // "insufficient_space" (0, the start: no limit).
    void setQuotaBytes(std::uint64_t bytes);
    std::string issueAccessToken();
    bool tokenRevoked(const std::string& token) const;
    std::string lastIssuedAccessToken() const;
    // Every refresh token issued so far and not revoked.
    std::vector<std::string> issuedRefreshTokens() const;

    // An upload session's next append or finish finds the session at this offset instead of its own
    // (once, and only an offset below it), as after a chunk the service lost: the chunk is refused with
    // "incorrect_offset" and the offset to go on from.
    void skewNextSessionOffset(std::int64_t offset);
    // The session of the n-th append or finish from now (1: the next) has expired, once: it is forgotten
    // and the request answered "not_found", as the service does with a session older than its lifetime.
    void expireUploadSessionAt(std::int32_t lookups);

    std::vector<SimRequest> requests() const;
    int requestCount(const std::string& endpoint) const;

    // The service's content hash of a byte range: SHA-256 over the SHA-256 of each 4 MiB block.
    static std::string contentHash(const std::string& data);

    // The service's state, shared by the servers' handlers.
    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace dropboxsim
