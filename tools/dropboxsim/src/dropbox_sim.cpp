#include "dropboxsim/dropbox_sim.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <rapidjson/document.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

namespace dropboxsim {

namespace {

constexpr std::size_t kSimBlockSize = 4 * 1024 * 1024;

std::string simLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A JSON string literal. With asciiOnly every non-ASCII character becomes \uXXXX (header values).
std::string simQuote(const std::string& text, bool asciiOnly = false) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        char escaped[16];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else if (c >= 0x80 && asciiOnly) {
            // Decode one UTF-8 sequence and write its UTF-16 units.
            unsigned codePoint = 0;
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            codePoint = c & (0x3F >> extra);
            for (int k = 0; k < extra && i + 1 < text.size(); ++k) {
                codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F);
            }
            if (codePoint >= 0x10000) {
                codePoint -= 0x10000;
                std::snprintf(escaped, sizeof(escaped), "\\u%04x\\u%04x", 0xD800 + (codePoint >> 10),
                              0xDC00 + (codePoint & 0x3FF));
            } else {
                std::snprintf(escaped, sizeof(escaped), "\\u%04x", codePoint);
            }
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string simHex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

std::string simBase64Url(const unsigned char* bytes, std::size_t size) {
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(length));
    while (!out.empty() && out.back() == '=') {
        out.pop_back();
    }
    for (char& c : out) {
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    return out;
}

std::string simPercentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::map<std::string, std::string> simParseQuery(const std::string& text) {
    std::map<std::string, std::string> values;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('&', at), text.size());
        const std::string pair = text.substr(at, end - at);
        const std::size_t equals = pair.find('=');
        if (!pair.empty()) {
            values[simPercentDecode(pair.substr(0, equals))] =
                equals == std::string::npos ? "" : simPercentDecode(pair.substr(equals + 1));
        }
        at = end + 1;
    }
    return values;
}

std::string simRandomHex(std::size_t bytes) {
    static std::atomic<std::uint64_t> counter{1};
    std::string seed = std::to_string(counter++) + ":" +
                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(seed.data()), seed.size(), digest);
    return simHex(digest, std::min<std::size_t>(bytes, sizeof(digest)));
}

// `length` random base64url characters (SHA-256 in counter mode over a fresh seed).
std::string simOpaqueText(std::size_t length) {
    const std::string seed = simRandomHex(32);
    std::string text;
    for (std::uint64_t block = 0; text.size() < length; ++block) {
        const std::string input = seed + ":" + std::to_string(block);
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
        text += simBase64Url(digest, sizeof(digest));
    }
    text.resize(length);
    return text;
}

std::string simParent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string simName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string simErrorBody(const std::string& summary, const std::string& error) {
    return "{\"error_summary\": " + simQuote(summary) + ", \"error\": " + error + "}";
}

std::string simCursor(std::uint64_t version, bool recursive, const std::string& lower, bool initial = false) {
    return (initial ? "AAI" : "AAH") + std::to_string(version) + "." + (recursive ? "r" : "n") + "." +
           simHex(reinterpret_cast<const unsigned char*>(lower.data()), lower.size());
}

std::string simOrderedCursor(std::size_t listing, std::size_t given) {
    return "AAP" + std::to_string(listing) + "." + std::to_string(given);
}

} // namespace

struct DropboxSim::State {
    struct Entry {
        std::string pathDisplay;
        bool folder = false;
        bool deleted = false;
        std::string content;
        std::string id;
        std::string rev;
        std::uint64_t version = 0;
        std::string sharedFolderId;
    };
    struct Token {
        std::chrono::steady_clock::time_point expires;
        bool expired = false;
        bool revoked = false;
        // The refresh token it was issued for (empty: one issued by the test).
        std::string refresh;
    };
    struct Code {
        std::string challenge;
        std::string redirectURI;
        bool used = false;
    };
    // A listing given in an order of its own over several pages: the entries it took, in that order, and
    // the change it saw last. Its cursors ("AAP<listing>.<given>") stay valid for a retry.
    struct OrderedListing {
        std::vector<std::string> keys;
        std::uint64_t upTo = 0;
        bool recursive = false;
        bool initial = false;
        std::string folder;
    };
    struct SharedFolder {
        std::string name;
        std::string pathLower;
        std::string accessType = "owner";
        bool mounted = false;
    };

    SimOptions options;
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::map<std::string, Entry> entries;
    std::uint64_t version = 0;
    std::int32_t listPageSize = 0;
    // Appends and finishes left until one finds its session expired (0: none).
    std::int32_t sessionLookupsToExpiry = 0;
    std::uint64_t idCounter = 0;
    std::map<std::string, Token> accessTokens;
    std::map<std::string, bool> refreshTokens;
    std::map<std::string, Code> codes;
    std::map<std::string, std::deque<SimFault>> faults;
    std::vector<SimRequest> requests;
    std::map<std::string, SharedFolder> sharedFolders;
    std::map<std::string, std::pair<std::string, int>> asyncJobs;
    std::vector<std::string> revoked;
    std::string lastToken;
    // Upload sessions by id: the bytes appended so far.
    std::map<std::string, std::string> uploadSessions;
    std::int64_t skewedSessionOffset = -1;
    // Cursors of versions below this one are answered with "reset".
    std::uint64_t cursorsValidFrom = 0;
    std::uint64_t quotaBytes = 0;
    std::vector<OrderedListing> orderedListings;
    std::uint32_t listingsOrdered = 0;

    std::unique_ptr<httplib::SSLServer> servers[4];
    std::thread threads[4];
    // The servers' open connections (their sockets by TLS connection), so that stop() ends kept-alive ones
    // at once instead of letting each wait out its idle time. Guarded by its own mutex: a longpoll holds
    // `mutex` while it waits.
    std::mutex connectionsMutex;
    std::map<const SSL*, int> connections;
    bool connectionsClosing = false;
    int ports[4] = {};

    // Everything below runs with `mutex` held.
    std::string nextId() { return "id:" + std::to_string(++idCounter); }

    void touch(const std::string& lower, Entry& entry) {
        entry.version = ++version;
        (void)lower;
        changed.notify_all();
    }

    void ensureParents(const std::string& path) {
        std::string parent = simParent(path);
        if (parent.empty()) {
            return;
        }
        const std::string lower = simLower(parent);
        auto it = entries.find(lower);
        if (it != entries.end() && !it->second.deleted) {
            return;
        }
        ensureParents(parent);
        Entry& folder = entries[lower];
        folder = Entry{};
        folder.pathDisplay = parent;
        folder.folder = true;
        folder.id = nextId();
        touch(lower, folder);
    }

    Entry& writeFile(const std::string& path, const std::string& content) {
        ensureParents(path);
        const std::string lower = simLower(path);
        Entry& entry = entries[lower];
        const bool existed = !entry.id.empty() && !entry.deleted;
        const std::string id = existed ? entry.id : nextId();
        entry = Entry{};
        entry.pathDisplay = path;
        entry.content = content;
        entry.id = id;
        entry.rev = "015" + simRandomHex(8);
        touch(lower, entry);
        return entry;
    }

    const Entry* find(const std::string& path) const {
        auto it = entries.find(simLower(path));
        return it == entries.end() || it->second.deleted ? nullptr : &it->second;
    }

    bool ordersListings() const {
        return options.listingShuffleSeed != 0 || !options.listedLastSuffix.empty();
    }

    // Shuffled by a generator drawn from the seed and the listing's number, the entries named with the
    // last suffix moved behind the rest.
    void orderKeys(std::vector<std::string>& keys) {
        if (options.listingShuffleSeed != 0) {
            std::mt19937 generator(options.listingShuffleSeed + listingsOrdered++);
            std::shuffle(keys.begin(), keys.end(), generator);
        }
        const std::string& last = options.listedLastSuffix;
        if (!last.empty()) {
            std::stable_partition(keys.begin(), keys.end(), [&](const std::string& key) {
                return key.size() < last.size() ||
                       key.compare(key.size() - last.size(), last.size(), simLower(last)) != 0;
            });
        }
    }

    // The page of an ordered listing from its `given`-th entry. An entry changed since the listing began
    // is left to the listing that follows this one, which starts from the change this one saw last.
    std::string orderedPage(std::size_t listing, std::size_t given) const {
        const OrderedListing& ordered = orderedListings[listing];
        const std::size_t page =
            listPageSize > 0 ? static_cast<std::size_t>(listPageSize) : ordered.keys.size();
        const std::size_t end = std::min(ordered.keys.size(), given + page);
        std::string listed;
        for (std::size_t i = given; i < end; ++i) {
            const auto it = entries.find(ordered.keys[i]);
            if (it == entries.end() || it->second.version > ordered.upTo ||
                (ordered.initial && it->second.deleted)) {
                continue;
            }
            listed += (listed.empty() ? "" : ", ") + metadata(it->first, it->second);
        }
        const bool more = end < ordered.keys.size();
        const std::string cursor = more ? simOrderedCursor(listing, end)
                                        : simCursor(ordered.upTo, ordered.recursive, ordered.folder);
        return "{\"entries\": [" + listed + "], \"cursor\": " + simQuote(cursor) +
               ", \"has_more\": " + (more ? "true" : "false") + "}";
    }

    std::string metadata(const std::string& lower, const Entry& entry, bool asciiOnly = false) const {
        const std::string name = simName(entry.pathDisplay);
        if (entry.deleted) {
            return "{\".tag\": \"deleted\", \"name\": " + simQuote(name, asciiOnly) +
                   ", \"path_lower\": " + simQuote(lower, asciiOnly) +
                   ", \"path_display\": " + simQuote(entry.pathDisplay, asciiOnly) + "}";
        }
        std::string sharing;
        if (entry.folder) {
            if (!entry.sharedFolderId.empty()) {
                sharing = ", \"sharing_info\": {\"read_only\": false, \"shared_folder_id\": " +
                          simQuote(entry.sharedFolderId) + "}";
            }
            return "{\".tag\": \"folder\", \"name\": " + simQuote(name, asciiOnly) +
                   ", \"path_lower\": " + simQuote(lower, asciiOnly) +
                   ", \"path_display\": " + simQuote(entry.pathDisplay, asciiOnly) +
                   ", \"id\": " + simQuote(entry.id) + sharing + "}";
        }
        return "{\".tag\": \"file\", \"name\": " + simQuote(name, asciiOnly) +
               ", \"path_lower\": " + simQuote(lower, asciiOnly) +
               ", \"path_display\": " + simQuote(entry.pathDisplay, asciiOnly) +
               ", \"id\": " + simQuote(entry.id) +
               ", \"client_modified\": \"2026-01-01T00:00:00Z\", \"server_modified\": "
               "\"2026-01-01T00:00:00Z\"" +
               ", \"rev\": " + simQuote(entry.rev) + ", \"size\": " + std::to_string(entry.content.size()) +
               ", \"is_downloadable\": true, \"content_hash\": " +
               simQuote(DropboxSim::contentHash(entry.content)) + "}";
    }

    std::string issueAccessToken(const std::string& refresh = {}) {
        static constexpr char kPrefix[] = "sl.";
        const std::size_t length = std::max<std::size_t>(options.accessTokenLength, sizeof(kPrefix));
        const std::string token = kPrefix + simOpaqueText(length - (sizeof(kPrefix) - 1));
        accessTokens[token] = {std::chrono::steady_clock::now() +
                                   std::chrono::seconds(options.accessTokenLifetimeSeconds),
                               false, false, refresh};
        lastToken = token;
        return token;
    }

    // Empty when the request carries a valid token; else the 401 body.
    std::string checkToken(const std::string& authorization) const {
        if (authorization.rfind("Bearer ", 0) != 0) {
            return simErrorBody("missing_token/", "{\".tag\": \"missing_token\"}");
        }
        auto it = accessTokens.find(authorization.substr(7));
        if (it == accessTokens.end() || it->second.revoked) {
            return simErrorBody("invalid_access_token/", "{\".tag\": \"invalid_access_token\"}");
        }
        if (it->second.expired || std::chrono::steady_clock::now() >= it->second.expires) {
            return simErrorBody("expired_access_token/", "{\".tag\": \"expired_access_token\"}");
        }
        return {};
    }
};

namespace {

struct SimAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

SimAnswer simJson(std::string body) {
    return {200, std::move(body), "application/json", {}};
}

SimAnswer simConflict(const std::string& summary, const std::string& error) {
    return {409, simErrorBody(summary, error), "application/json", {}};
}

SimAnswer simBadRequest(const std::string& endpoint, const std::string& text) {
    return {
        400, "Error in call to API function \"" + endpoint + "\": " + text, "text/plain; charset=utf-8", {}};
}

std::string simMember(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) {
        return {};
    }
    auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString())
                                                            : std::string();
}

// The member's value, or null when the object has none of that name (or is no object).
const rapidjson::Value* simFind(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) {
        return nullptr;
    }
    auto it = object.FindMember(name);
    return it != object.MemberEnd() ? &it->value : nullptr;
}

bool simBool(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsBool() && it->value.GetBool();
}

// Cursors name the listed folder, whether the listing is recursive and the change it has seen; an
// initial listing's pages before its last carry "AAI" instead of "AAH", so that its later pages leave out
// deleted entries as its first one does.
// False when the cursor is not one of an ordered listing.
bool simParseOrderedCursor(const std::string& cursor, std::size_t& listing, std::size_t& given) {
    const std::size_t dot = cursor.find('.');
    if (cursor.rfind("AAP", 0) != 0 || dot == std::string::npos || dot == 3 || dot + 1 >= cursor.size()) {
        return false;
    }
    try {
        listing = std::stoull(cursor.substr(3, dot - 3));
        given = std::stoull(cursor.substr(dot + 1));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool simParseCursor(const std::string& cursor, std::uint64_t& version, bool& recursive, std::string& lower,
                    bool* initial = nullptr) {
    if (cursor.rfind("AAH", 0) != 0 && cursor.rfind("AAI", 0) != 0) {
        return false;
    }
    if (initial != nullptr) {
        *initial = cursor[2] == 'I';
    }
    const std::size_t dot = cursor.find('.', 3);
    if (dot == std::string::npos || dot + 3 > cursor.size() || cursor[dot + 2] != '.') {
        return false;
    }
    try {
        version = std::stoull(cursor.substr(3, dot - 3));
    } catch (...) {
        return false;
    }
    recursive = cursor[dot + 1] == 'r';
    const std::string hex = cursor.substr(dot + 3);
    if (hex.size() % 2 != 0) {
        return false;
    }
    lower.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        lower += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return true;
}

bool simInFolder(const std::string& lower, const std::string& folder, bool recursive) {
    if (folder.empty()) {
        return recursive || simParent(lower).empty();
    }
    if (lower.size() <= folder.size() + 1 || lower.compare(0, folder.size(), folder) != 0 ||
        lower[folder.size()] != '/') {
        return false;
    }
    return recursive || simParent(lower) == folder;
}

} // namespace

DropboxSim::DropboxSim(const SimOptions& options) : state_(std::make_unique<State>()) {
    state_->options = options;
}

DropboxSim::~DropboxSim() {
    stop();
}

std::string DropboxSim::contentHash(const std::string& data) {
    std::string digests;
    for (std::size_t at = 0; at < data.size(); at += kSimBlockSize) {
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(data.data()) + at,
               std::min(kSimBlockSize, data.size() - at), digest);
        digests.append(reinterpret_cast<const char*>(digest), sizeof(digest));
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(digests.data()), digests.size(), digest);
    return simHex(digest, sizeof(digest));
}

void DropboxSim::putFile(const std::string& path, const std::string& content) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->writeFile(path, content);
}

void DropboxSim::createFolder(const std::string& path) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->ensureParents(path + "/x");
}

void DropboxSim::removeEntry(const std::string& path) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const std::string lower = simLower(path);
    for (auto& [key, entry] : state_->entries) {
        if ((key == lower || key.rfind(lower + "/", 0) == 0) && !entry.deleted) {
            entry.deleted = true;
            state_->touch(key, entry);
        }
    }
}

void DropboxSim::moveEntry(const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const std::string lower = simLower(from);
    std::vector<std::pair<std::string, std::string>> files;
    for (auto& [key, entry] : state_->entries) {
        if ((key == lower || key.rfind(lower + "/", 0) == 0) && !entry.deleted) {
            if (!entry.folder) {
                files.emplace_back(to + entry.pathDisplay.substr(from.size()), entry.content);
            }
            entry.deleted = true;
            state_->touch(key, entry);
        }
    }
    state_->ensureParents(to + "/x");
    for (const auto& [path, content] : files) {
        state_->writeFile(path, content);
    }
}

bool DropboxSim::hasFile(const std::string& path) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const State::Entry* entry = state_->find(path);
    return entry != nullptr && !entry->folder;
}

std::string DropboxSim::fileContent(const std::string& path) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const State::Entry* entry = state_->find(path);
    return entry != nullptr ? entry->content : std::string();
}

void DropboxSim::addMountableFolder(const std::string& name, const std::string& sharedFolderId,
                                    const std::string& accessType) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    State::SharedFolder& folder = state_->sharedFolders[sharedFolderId];
    folder.name = name;
    folder.accessType = accessType;
    folder.mounted = false;
}

void DropboxSim::setFolderAccess(const std::string& sharedFolderId, const std::string& accessType) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->sharedFolders[sharedFolderId].accessType = accessType;
}

void DropboxSim::setListPageSize(std::int32_t entries) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->listPageSize = entries;
}

void DropboxSim::scriptFault(const std::string& endpoint, const SimFault& fault) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->faults[endpoint].push_back(fault);
}

void DropboxSim::expireAccessTokens() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (auto& [token, record] : state_->accessTokens) {
        record.expired = true;
    }
}

std::string DropboxSim::issueAccessToken() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->issueAccessToken();
}

bool DropboxSim::tokenRevoked(const std::string& token) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->accessTokens.find(token);
    return it != state_->accessTokens.end() && it->second.revoked;
}

std::string DropboxSim::lastIssuedAccessToken() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->lastToken;
}

std::vector<std::string> DropboxSim::issuedRefreshTokens() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<std::string> tokens;
    for (const auto& [token, valid] : state_->refreshTokens) {
        if (valid) {
            tokens.push_back(token);
        }
    }
    return tokens;
}

void DropboxSim::revokeRefreshTokens() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->refreshTokens.clear();
    // The app was unlinked: its access tokens end with its grants.
    for (auto& [token, record] : state_->accessTokens) {
        record.revoked = true;
    }
}

void DropboxSim::resetCursors() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Cursors handed out from now on carry this version or a later one.
    state_->cursorsValidFrom = ++state_->version;
    state_->changed.notify_all();
}

void DropboxSim::setQuotaBytes(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->quotaBytes = bytes;
}

void DropboxSim::skewNextSessionOffset(std::int64_t offset) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->skewedSessionOffset = offset;
}

void DropboxSim::expireUploadSessionAt(std::int32_t lookups) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->sessionLookupsToExpiry = lookups;
}

std::vector<SimRequest> DropboxSim::requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests;
}

int DropboxSim::requestCount(const std::string& endpoint) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return static_cast<int>(std::count_if(state_->requests.begin(), state_->requests.end(),
                                          [&](const SimRequest& r) { return r.endpoint == endpoint; }));
}

std::string DropboxSim::approve(const std::string& authorizeURL) {
    const std::size_t question = authorizeURL.find('?');
    if (question == std::string::npos || authorizeURL.find("/oauth2/authorize") == std::string::npos) {
        return {};
    }
    std::map<std::string, std::string> query = simParseQuery(authorizeURL.substr(question + 1));
    std::lock_guard<std::mutex> lock(state_->mutex);
    const SimOptions& options = state_->options;
    if (query["response_type"] != "code" || query["client_id"] != options.appKey ||
        query["redirect_uri"] != options.redirectURI || query["code_challenge_method"] != "S256" ||
        query["code_challenge"].size() != 43 || query["state"].empty()) {
        return {};
    }
    const std::string code = simRandomHex(20);
    state_->codes[code] = {query["code_challenge"], query["redirect_uri"], false};
    return options.redirectURI + "?code=" + code + "&state=" + query["state"];
}

std::string DropboxSim::deny(const std::string& authorizeURL) {
    const std::size_t question = authorizeURL.find('?');
    if (question == std::string::npos) {
        return {};
    }
    std::map<std::string, std::string> query = simParseQuery(authorizeURL.substr(question + 1));
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->options.redirectURI +
           "?error=access_denied&error_description=The+user+chose+not+to+give+your+app+access+to+their+"
           "Dropbox+account.&state=" +
           query["state"];
}

std::string DropboxSim::apiURL() const {
    return "https://127.0.0.1:" + std::to_string(state_->ports[0]) + "/";
}
std::string DropboxSim::contentURL() const {
    return "https://127.0.0.1:" + std::to_string(state_->ports[1]) + "/";
}
std::string DropboxSim::notifyURL() const {
    return "https://127.0.0.1:" + std::to_string(state_->ports[2]) + "/";
}
std::string DropboxSim::webURL() const {
    return "https://127.0.0.1:" + std::to_string(state_->ports[3]) + "/";
}

void DropboxSim::stop() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
        state_->changed.notify_all();
    }
    {
        // Reading ends on every connection: an idle one closes at once, one in the middle of an answer
        // still sends it and closes after it.
        std::lock_guard<std::mutex> lock(state_->connectionsMutex);
        state_->connectionsClosing = true;
        for (const auto& [ssl, socket] : state_->connections) {
            ::shutdown(socket, SHUT_RD);
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (state_->threads[i].joinable()) {
            state_->servers[i]->stop();
            state_->threads[i].join();
        }
    }
}

namespace {

// A status line and the start of a body that promises far more, then the connection closes.
void simDropAnswer(httplib::Response& response) {
    response.set_content_provider(1 << 20, "application/octet-stream",
                                  [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      static const char kPartialBody[] = "partial";
                                      sink.write(kPartialBody, sizeof(kPartialBody) - 1);
                                      return false;
                                  });
}

void simSetAnswer(httplib::Response& response, const SimAnswer& answer, const SimOptions& options) {
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) {
        response.set_header(options.lowerCaseHeaders ? simLower(name).c_str() : name.c_str(), value);
    }
    if (!options.chunkedBodies || answer.body.empty()) {
        response.set_content(answer.body, answer.contentType.c_str());
        return;
    }
    // In chunks of at most 1000 bytes.
    auto body = std::make_shared<std::string>(answer.body);
    response.set_chunked_content_provider(
        answer.contentType.c_str(), [body](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            const std::size_t chunk = std::min<std::size_t>(1000, body->size() - offset);
            return sink.write(body->data() + offset, chunk);
        });
}

// The fault's status, headers and whole body under the Content-Length it announces.
void simSetLyingAnswer(httplib::Response& response, const SimFault& fault, const SimOptions& options) {
    response.status = fault.status;
    for (const auto& [name, value] : fault.headers) {
        response.set_header(options.lowerCaseHeaders ? simLower(name).c_str() : name.c_str(), value);
    }
    auto body = std::make_shared<std::string>(fault.body);
    const auto announced = static_cast<std::size_t>(fault.announcedLength);
    response.set_content_provider(
        announced, fault.contentType.c_str(),
        [body, announced](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset == 0 && !body->empty() && !sink.write(body->data(), body->size())) {
                return false;
            }
            // Short of its announced length: the connection closes.
            return body->size() >= announced;
        });
}

// The fault's status and headers, then body bytes until the client stops reading.
void simSetEndlessAnswer(httplib::Response& response, const SimFault& fault, const SimOptions& options) {
    response.status = fault.status;
    for (const auto& [name, value] : fault.headers) {
        response.set_header(options.lowerCaseHeaders ? simLower(name).c_str() : name.c_str(), value);
    }
    response.set_chunked_content_provider(fault.contentType.c_str(),
                                          [](std::size_t, httplib::DataSink& sink) {
                                              static const std::string kChunk(16 * 1024, 'e');
                                              return sink.write(kChunk.data(), kChunk.size());
                                          });
}

// Writes an upload's bytes at the commit's path ("path", "mode", "autorename"), as "2/files/upload" and
// "2/files/upload_session/finish" do.
SimAnswer simCommitUpload(DropboxSim::State& s, const rapidjson::Value& document, const std::string& body) {
    using Entry = DropboxSim::State::Entry;
    const std::string path = simMember(document, "path");
    const auto modeIt = document.FindMember("mode");
    const std::string mode = modeIt != document.MemberEnd() ? simMember(modeIt->value, ".tag") : "add";
    std::string target = path;
    const Entry* existing = s.find(path);
    if (existing != nullptr && existing->folder) {
        return simConflict("path/conflict/folder/",
                           "{\".tag\": \"path\", \"reason\": {\".tag\": \"conflict\", "
                           "\"conflict\": {\".tag\": \"folder\"}}, \"upload_session_id\": \"x\"}");
    }
    if (existing != nullptr && existing->content != body &&
        (mode == "add" || (mode == "update" && simMember(modeIt->value, "update") != existing->rev))) {
        if (!simBool(document, "autorename")) {
            return simConflict("path/conflict/file/",
                               "{\".tag\": \"path\", \"reason\": {\".tag\": \"conflict\", "
                               "\"conflict\": {\".tag\": \"file\"}}, \"upload_session_id\": \"x\"}");
        }
        const std::size_t dot = path.rfind('.');
        target = dot == std::string::npos || dot < path.rfind('/')
                     ? path + " (1)"
                     : path.substr(0, dot) + " (1)" + path.substr(dot);
    }
    if (s.quotaBytes > 0) {
        std::uint64_t used = body.size();
        for (const auto& [key, item] : s.entries) {
            if (!item.deleted && !item.folder && key != simLower(target)) {
                used += item.content.size();
            }
        }
        if (used > s.quotaBytes) {
            return simConflict("path/insufficient_space/",
                               "{\".tag\": \"path\", \"reason\": {\".tag\": \"insufficient_space\"}, "
                               "\"upload_session_id\": \"x\"}");
        }
    }
    Entry& entry = s.writeFile(target, body);
    return simJson(s.metadata(simLower(target), entry));
}

// The upload sessions: "start" opens one with the first chunk, "append_v2" adds a chunk at the session's
// offset, "finish" adds the last chunk and commits the whole. A chunk at any other offset is refused with
// "incorrect_offset" and the offset the session is at.
SimAnswer simUploadSession(DropboxSim::State& s, const std::string& endpoint,
                           const rapidjson::Value& document, const std::string& body) {
    if (endpoint == "2/files/upload_session/start") {
        const std::string id = "session:" + std::to_string(++s.idCounter);
        s.uploadSessions[id] = body;
        return simJson("{\"session_id\": " + simQuote(id) + "}");
    }
    const auto cursorIt = document.FindMember("cursor");
    if (cursorIt == document.MemberEnd() || !cursorIt->value.IsObject()) {
        return simBadRequest(endpoint.substr(2), "HTTP header \"Dropbox-API-Arg\": missing cursor");
    }
    const std::string id = simMember(cursorIt->value, "session_id");
    const auto offsetIt = cursorIt->value.FindMember("offset");
    if (s.sessionLookupsToExpiry > 0 && --s.sessionLookupsToExpiry == 0) {
        s.uploadSessions.erase(id);
    }
    auto session = s.uploadSessions.find(id);
    const bool finish = endpoint == "2/files/upload_session/finish";
    if (session == s.uploadSessions.end()) {
        const std::string notFound = "{\".tag\": \"not_found\"}";
        return finish ? simConflict("lookup_failed/not_found/",
                                    "{\".tag\": \"lookup_failed\", \"lookup_failed\": " + notFound + "}")
                      : simConflict("not_found/", notFound);
    }
    auto held = static_cast<std::int64_t>(session->second.size());
    if (s.skewedSessionOffset >= 0 && s.skewedSessionOffset < held) {
        held = s.skewedSessionOffset;
        session->second.resize(static_cast<std::size_t>(held));
    }
    s.skewedSessionOffset = -1;
    if (offsetIt == cursorIt->value.MemberEnd() || !offsetIt->value.IsInt64() ||
        offsetIt->value.GetInt64() != held) {
        const std::string wrong =
            "{\".tag\": \"incorrect_offset\", \"correct_offset\": " + std::to_string(held) + "}";
        return finish ? simConflict("lookup_failed/incorrect_offset/",
                                    "{\".tag\": \"lookup_failed\", \"lookup_failed\": " + wrong + "}")
                      : simConflict("incorrect_offset/", wrong);
    }
    session->second += body;
    if (!finish) {
        return simJson("null");
    }
    const auto commitIt = document.FindMember("commit");
    if (commitIt == document.MemberEnd() || !commitIt->value.IsObject()) {
        return simBadRequest(endpoint.substr(2), "HTTP header \"Dropbox-API-Arg\": missing commit");
    }
    const std::string whole = std::move(session->second);
    s.uploadSessions.erase(session);
    return simCommitUpload(s, commitIt->value, whole);
}

// The answer of one endpoint; runs with the state's mutex held (the longpoll waits on it).
SimAnswer simHandle(DropboxSim::State& s, std::unique_lock<std::mutex>& lock, const std::string& endpoint,
                    const std::string& body, const std::string& authorization, const std::string& apiArg,
                    std::string& rawBody);

// A connection's TLS data slot holds its state while the connection is in `connections`.
void simForgetConnection(void* parent, void* pointer, CRYPTO_EX_DATA*, int, long, void*) {
    auto* state = static_cast<DropboxSim::State*>(pointer);
    if (state == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(state->connectionsMutex);
    state->connections.erase(static_cast<const SSL*>(parent));
}

int simConnectionSlot() {
    static const int slot = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, simForgetConnection);
    return slot;
}

// Notes each connection as its handshake starts; the slot's free callback forgets it before the server
// closes its socket, so a noted socket is never one the process has reused.
void simNoteConnection(const SSL* ssl, int where, int) {
    if ((where & SSL_CB_HANDSHAKE_START) == 0) {
        return;
    }
    auto* state = static_cast<DropboxSim::State*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    const int socket = SSL_get_fd(ssl);
    if (state == nullptr || socket < 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(state->connectionsMutex);
    if (!state->connections.emplace(ssl, socket).second) {
        return;
    }
    SSL_set_ex_data(const_cast<SSL*>(ssl), simConnectionSlot(), state);
    if (state->connectionsClosing) {
        ::shutdown(socket, SHUT_RD);
    }
}

} // namespace

void DropboxSim::start() {
    State& s = *state_;
    if (s.options.certificate == nullptr || s.options.key == nullptr) {
        throw std::runtime_error("dropboxsim needs a certificate and its key");
    }
    simConnectionSlot();
    for (int host = 0; host < 4; ++host) {
        s.servers[host] = std::make_unique<httplib::SSLServer>(s.options.certificate, s.options.key);
        httplib::SSLServer& server = *s.servers[host];
        server.set_keep_alive_timeout(s.options.keepAlive ? s.options.keepAliveSeconds : 1);
        // Without keep-alive, one request per connection: a client never reuses a connection that the
        // server is closing.
        server.set_keep_alive_max_count(s.options.keepAlive ? 100 : 1);
        server.set_tcp_nodelay(true);
        SSL_CTX_set_app_data(server.ssl_context(), &s);
        SSL_CTX_set_info_callback(server.ssl_context(), simNoteConnection);
        auto handler = [&s](const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader& reader) {
            std::string endpoint = request.path.size() > 1 ? request.path.substr(1) : std::string();
            std::optional<SimFault> fault;
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                auto it = s.faults.find(endpoint);
                if (it != s.faults.end() && !it->second.empty()) {
                    fault = it->second.front();
                    it->second.pop_front();
                }
            }
            std::string body;
            if (fault.has_value() && fault->dropConnection) {
                // Stop reading after the first chunk and close without a complete answer.
                reader([&](const char* data, std::size_t length) {
                    body.append(data, length);
                    return false;
                });
                simDropAnswer(response);
                std::lock_guard<std::mutex> lock(s.mutex);
                s.requests.push_back({endpoint, body, request.get_header_value("Authorization"),
                                      request.get_header_value("Dropbox-API-Arg"),
                                      std::chrono::steady_clock::now()});
                return;
            }
            reader([&](const char* data, std::size_t length) {
                body.append(data, length);
                return true;
            });
            std::unique_lock<std::mutex> lock(s.mutex);
            s.requests.push_back({endpoint, body, request.get_header_value("Authorization"),
                                  request.get_header_value("Dropbox-API-Arg"),
                                  std::chrono::steady_clock::now()});
            if (fault.has_value() && fault->delayMs > 0) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
                lock.lock();
                if (fault->status == 0 && fault->longpollBackoff < 0) {
                    fault.reset();
                }
            }
            SimAnswer answer;
            std::string raw;
            if (fault.has_value() && (fault->dropAnswer || fault->holdAnswerMs > 0)) {
                answer = simHandle(s, lock, endpoint, body, request.get_header_value("Authorization"),
                                   request.get_header_value("Dropbox-API-Arg"), raw);
                lock.unlock();
                if (fault->dropAnswer) {
                    simDropAnswer(response);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(fault->holdAnswerMs));
                simSetAnswer(response, answer, s.options);
                return;
            }
            if (fault.has_value() && fault->announcedLength >= 0) {
                simSetLyingAnswer(response, *fault, s.options);
                return;
            }
            if (fault.has_value() && fault->endlessBody) {
                simSetEndlessAnswer(response, *fault, s.options);
                return;
            }
            if (fault.has_value() && fault->longpollBackoff < 0) {
                answer = SimAnswer{fault->status, fault->body, fault->contentType, fault->headers};
            } else if (fault.has_value()) {
                answer = simJson(
                    "{\"changes\": false, \"backoff\": " + std::to_string(fault->longpollBackoff) + "}");
            } else {
                answer = simHandle(s, lock, endpoint, body, request.get_header_value("Authorization"),
                                   request.get_header_value("Dropbox-API-Arg"), raw);
            }
            simSetAnswer(response, answer, s.options);
        };
        server.Post(".*", handler);
        server.Get(".*", [this, handler](const httplib::Request& request, httplib::Response& response) {
            if (request.path == "/oauth2/authorize") {
                // The web site's sign-in page approves at once and sends the browser to the redirect URI.
                std::string query;
                for (const auto& [name, value] : request.params) {
                    query += (query.empty() ? "" : "&") + name + "=" + value;
                }
                const std::string redirect = approve("/oauth2/authorize?" + query);
                if (redirect.empty()) {
                    response.status = 400;
                    response.set_content("invalid authorize request", "text/plain");
                    return;
                }
                response.status = 302;
                response.set_header("Location", redirect);
                return;
            }
            httplib::ContentReader reader(
                [](httplib::ContentReceiver) { return true; },
                [](httplib::MultipartContentHeader, httplib::ContentReceiver) { return true; });
            handler(request, response, reader);
        });
        s.ports[host] = server.bind_to_any_port("127.0.0.1");
        if (s.ports[host] <= 0) {
            throw std::runtime_error("dropboxsim cannot bind");
        }
        s.threads[host] = std::thread([&server] { server.listen_after_bind(); });
        while (!server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

namespace {

SimAnswer simHandle(DropboxSim::State& s, std::unique_lock<std::mutex>& lock, const std::string& endpoint,
                    const std::string& body, const std::string& authorization, const std::string& apiArg,
                    std::string& rawBody) {
    (void)rawBody;
    using Entry = DropboxSim::State::Entry;
    if (endpoint == "oauth2/token") {
        std::map<std::string, std::string> form = simParseQuery(body);
        auto invalid = [](const char* text) {
            return SimAnswer{400,
                             std::string("{\"error\": \"invalid_grant\", \"error_description\": ") +
                                 simQuote(text) + "}",
                             "application/json",
                             {}};
        };
        if (form["client_id"] != s.options.appKey) {
            return {400, "{\"error\": \"invalid_client\"}", "application/json", {}};
        }
        std::string refresh;
        std::string grant;
        if (form["grant_type"] == "authorization_code") {
            auto it = s.codes.find(form["code"]);
            if (it == s.codes.end() || it->second.used) {
                return invalid("code doesn't exist or has expired");
            }
            unsigned char digest[SHA256_DIGEST_LENGTH];
            const std::string& verifier = form["code_verifier"];
            SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
            if (simBase64Url(digest, sizeof(digest)) != it->second.challenge ||
                form["redirect_uri"] != it->second.redirectURI) {
                return invalid("invalid code verifier or redirect_uri");
            }
            it->second.used = true;
            refresh = "rt." + simRandomHex(24);
            s.refreshTokens[refresh] = true;
            grant = refresh;
        } else if (form["grant_type"] == "refresh_token") {
            if (!s.refreshTokens.count(form["refresh_token"])) {
                return invalid("refresh token is malformed");
            }
            grant = form["refresh_token"];
        } else {
            return {400, "{\"error\": \"unsupported_grant_type\"}", "application/json", {}};
        }
        const std::string access = s.issueAccessToken(grant);
        std::string answer = "{\"access_token\": " + simQuote(access) +
                             ", \"token_type\": \"bearer\", \"expires_in\": " +
                             std::to_string(s.options.accessTokenLifetimeSeconds);
        if (!refresh.empty()) {
            answer +=
                ", \"refresh_token\": " + simQuote(refresh) +
                ", \"scope\": \"account_info.read files.content.read\", \"uid\": \"12345\", \"account_id\": "
                "\"dbid:AAAAtest\"";
        }
        return simJson(answer + "}");
    }
    const bool rpc = endpoint != "2/files/list_folder/longpoll";
    if (rpc) {
        const std::string refusal = s.checkToken(authorization);
        if (!refusal.empty()) {
            return {401, refusal, "application/json", {}};
        }
    }
    if (endpoint == "2/auth/token/revoke") {
        // As the service documents: the call's access token ends, and with it its refresh token and every
        // other access token issued for that refresh token.
        const std::string grant = s.accessTokens[authorization.substr(7)].refresh;
        s.accessTokens[authorization.substr(7)].revoked = true;
        if (!grant.empty()) {
            s.refreshTokens.erase(grant);
            for (auto& [token, record] : s.accessTokens) {
                record.revoked = record.revoked || record.refresh == grant;
            }
        }
        return simJson("null");
    }
    if (endpoint == "2/users/get_current_account") {
        return simJson(
            "{\"account_id\": \"dbid:AAAAtest\", \"name\": {\"given_name\": \"Test\", \"surname\": "
            "\"User\", \"familiar_name\": \"Test\", \"display_name\": " +
            simQuote(s.options.displayName) + ", \"abbreviated_name\": \"TU\"}, \"email\": " +
            simQuote(s.options.email) + ", \"email_verified\": true, \"disabled\": false}");
    }
    rapidjson::Document document;
    const bool content = endpoint == "2/files/upload" || endpoint == "2/files/download" ||
                         endpoint.rfind("2/files/upload_session/", 0) == 0;
    const std::string& argument = content ? apiArg : body;
    if (argument == "{}" || argument.empty()) {
        document.Parse("{}");
    } else if (document.Parse(argument.c_str()).HasParseError() || !document.IsObject()) {
        return simBadRequest(endpoint.substr(2),
                             content ? "HTTP header \"Dropbox-API-Arg\": could not decode input as JSON"
                                     : "request body: could not decode input as JSON");
    }
    if (endpoint.rfind("2/files/upload_session/", 0) == 0) {
        return simUploadSession(s, endpoint, document, body);
    }
    const std::string path = simMember(document, "path");
    const std::string lower = simLower(path);
    const std::string notFound = "{\".tag\": \"path\", \"path\": {\".tag\": \"not_found\"}}";
    if (endpoint == "2/files/upload") {
        if (body.size() > s.options.singleUploadLimitBytes) {
            return simConflict("payload_too_large/", "{\".tag\": \"payload_too_large\"}");
        }
        return simCommitUpload(s, document, body);
    }
    if (endpoint == "2/files/download") {
        const Entry* entry = s.find(path);
        if (entry == nullptr || entry->folder) {
            return simConflict("path/not_found/", notFound);
        }
        return {200,
                entry->content,
                "application/octet-stream",
                {{"Dropbox-API-Result", s.metadata(lower, *entry, true)}}};
    }
    if (endpoint == "2/files/delete_v2") {
        const Entry* entry = s.find(path);
        if (entry == nullptr) {
            return simConflict("path_lookup/not_found/",
                               "{\".tag\": \"path_lookup\", \"path_lookup\": {\".tag\": \"not_found\"}}");
        }
        const std::string before = s.metadata(lower, *entry);
        for (auto& [key, item] : s.entries) {
            if ((key == lower || key.rfind(lower + "/", 0) == 0) && !item.deleted) {
                item.deleted = true;
                s.touch(key, item);
            }
        }
        return simJson("{\"metadata\": " + before + "}");
    }
    if (endpoint == "2/files/create_folder_v2") {
        if (s.find(path) != nullptr) {
            return simConflict("path/conflict/folder/",
                               "{\".tag\": \"path\", \"path\": {\".tag\": \"conflict\", "
                               "\"conflict\": {\".tag\": \"folder\"}}}");
        }
        s.ensureParents(path + "/x");
        return simJson("{\"metadata\": " + s.metadata(lower, s.entries[lower]) + "}");
    }
    if (endpoint == "2/files/search_v2" || endpoint == "2/files/search/continue_v2") {
        std::string query;
        std::string scope;
        std::size_t offset = 0;
        std::size_t maxResults = 100;
        if (endpoint == "2/files/search_v2") {
            query = simLower(simMember(document, "query"));
            if (const rapidjson::Value* options = simFind(document, "options")) {
                scope = simLower(simMember(*options, "path"));
                const rapidjson::Value* max = simFind(*options, "max_results");
                if (max != nullptr && max->IsUint()) {
                    maxResults = std::max(1u, max->GetUint());
                }
            }
        } else {
            // The continuation cursor carries offset, page size, scope and query.
            const std::string cursor = simMember(document, "cursor");
            std::vector<std::string> fields;
            std::size_t at = 0;
            while (fields.size() < 3) {
                const std::size_t bar = cursor.find('|', at);
                if (bar == std::string::npos) {
                    break;
                }
                fields.push_back(cursor.substr(at, bar - at));
                at = bar + 1;
            }
            if (fields.size() != 3) {
                return simBadRequest("files/search/continue_v2", "Invalid \"cursor\" parameter");
            }
            offset = std::stoul(fields[0]);
            maxResults = std::stoul(fields[1]);
            scope = fields[2];
            query = cursor.substr(at);
        }
        std::vector<std::string> hits;
        for (const auto& [key, entry] : s.entries) {
            if (!entry.deleted && simInFolder(key, scope, true) &&
                simLower(simName(key)).find(query) != std::string::npos) {
                hits.push_back(key);
            }
        }
        std::string matches;
        const std::size_t end = std::min(hits.size(), offset + maxResults);
        for (std::size_t i = offset; i < end; ++i) {
            matches += (i == offset ? "" : ", ");
            matches += "{\"match_type\": {\".tag\": \"filename\"}, \"metadata\": {\".tag\": \"metadata\", "
                       "\"metadata\": " +
                       s.metadata(hits[i], s.entries[hits[i]]) + "}}";
        }
        std::string answer =
            "{\"matches\": [" + matches + "], \"has_more\": " + (end < hits.size() ? "true" : "false");
        if (end < hits.size()) {
            answer += ", \"cursor\": " + simQuote(std::to_string(end) + "|" + std::to_string(maxResults) +
                                                  "|" + scope + "|" + query);
        }
        return simJson(answer + "}");
    }
    if (endpoint == "2/files/list_folder/continue") {
        std::size_t listing = 0;
        std::size_t given = 0;
        if (simParseOrderedCursor(simMember(document, "cursor"), listing, given)) {
            if (listing >= s.orderedListings.size() || given > s.orderedListings[listing].keys.size()) {
                return simBadRequest("files/list_folder/continue",
                                     "Invalid \"cursor\" parameter: malformed cursor");
            }
            if (s.orderedListings[listing].upTo < s.cursorsValidFrom) {
                return simConflict("reset/", "{\".tag\": \"reset\"}");
            }
            return simJson(s.orderedPage(listing, given));
        }
    }
    if (endpoint == "2/files/list_folder" || endpoint == "2/files/list_folder/continue") {
        std::uint64_t since = 0;
        bool recursive = simBool(document, "recursive");
        bool initial = true;
        std::string folder = lower;
        if (endpoint == "2/files/list_folder") {
            if (!folder.empty()) {
                const Entry* entry = s.find(folder);
                if (entry == nullptr) {
                    return simConflict("path/not_found/", notFound);
                }
                if (!entry->folder) {
                    return simConflict("path/not_folder/",
                                       "{\".tag\": \"path\", \"path\": {\".tag\": \"not_folder\"}}");
                }
            }
        } else if (!simParseCursor(simMember(document, "cursor"), since, recursive, folder, &initial)) {
            return simBadRequest("files/list_folder/continue",
                                 "Invalid \"cursor\" parameter: malformed cursor");
        } else if (since < s.cursorsValidFrom) {
            return simConflict("reset/", "{\".tag\": \"reset\"}");
        }
        initial = initial || since == 0;
        std::vector<std::pair<std::uint64_t, std::string>> listed;
        for (const auto& [key, entry] : s.entries) {
            if (!simInFolder(key, folder, recursive) || entry.version <= since ||
                (initial && entry.deleted)) {
                continue;
            }
            listed.emplace_back(entry.version, key);
        }
        if (s.ordersListings()) {
            DropboxSim::State::OrderedListing ordered;
            ordered.upTo = s.version;
            ordered.recursive = recursive;
            ordered.initial = initial;
            ordered.folder = folder;
            for (const auto& [version, key] : listed) {
                ordered.keys.push_back(key);
            }
            s.orderKeys(ordered.keys);
            s.orderedListings.push_back(std::move(ordered));
            return simJson(s.orderedPage(s.orderedListings.size() - 1, 0));
        }
        // Paged listings give the entries in the order of their changes, so that each page's cursor is
        // the last change it gave.
        std::size_t count = listed.size();
        if (s.listPageSize > 0 && count > static_cast<std::size_t>(s.listPageSize)) {
            std::stable_sort(listed.begin(), listed.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            count = static_cast<std::size_t>(s.listPageSize);
        }
        const bool more = count < listed.size();
        std::string entries;
        for (std::size_t i = 0; i < count; ++i) {
            entries +=
                (entries.empty() ? "" : ", ") + s.metadata(listed[i].second, s.entries.at(listed[i].second));
        }
        const std::uint64_t seen = more ? listed[count - 1].first : s.version;
        return simJson("{\"entries\": [" + entries +
                       "], \"cursor\": " + simQuote(simCursor(seen, recursive, folder, initial && more)) +
                       ", \"has_more\": " + (more ? "true" : "false") + "}");
    }
    if (endpoint == "2/files/list_folder/longpoll") {
        std::uint64_t since = 0;
        bool recursive = false;
        std::string folder;
        std::size_t listing = 0;
        std::size_t given = 0;
        if (simParseOrderedCursor(simMember(document, "cursor"), listing, given) &&
            listing < s.orderedListings.size()) {
            // The listing has pages left to give.
            return simJson("{\"changes\": true}");
        }
        if (!simParseCursor(simMember(document, "cursor"), since, recursive, folder)) {
            return simBadRequest("files/list_folder/longpoll",
                                 "Invalid \"cursor\" parameter: malformed cursor");
        }
        if (since < s.cursorsValidFrom) {
            return simConflict("reset/", "{\".tag\": \"reset\"}");
        }
        const rapidjson::Value* timeout = simFind(document, "timeout");
        const int asked = timeout != nullptr && timeout->IsInt() ? timeout->GetInt() : 30;
        if (asked < 30 || asked > 480) {
            return simBadRequest("files/list_folder/longpoll", "Error in call: timeout out of range");
        }
        auto hasChanges = [&] {
            for (const auto& [key, entry] : s.entries) {
                if (entry.version > since && simInFolder(key, folder, recursive)) {
                    return true;
                }
            }
            return false;
        };
        const std::int64_t jitterMs =
            s.options.longpollJitterMs > 0
                ? static_cast<std::int64_t>(std::random_device{}() %
                                            static_cast<unsigned>(s.options.longpollJitterMs + 1))
                : 0;
        s.changed.wait_for(lock,
                           std::chrono::seconds(std::min(asked, s.options.longpollMaxSeconds)) +
                               std::chrono::milliseconds(jitterMs),
                           [&] { return s.stopping || hasChanges(); });
        return simJson(std::string("{\"changes\": ") + (hasChanges() ? "true" : "false") + "}");
    }
    if (endpoint == "2/sharing/share_folder") {
        auto it = s.entries.find(lower);
        if (it == s.entries.end() || it->second.deleted || !it->second.folder) {
            return simConflict("bad_path/invalid_path/",
                               "{\".tag\": \"bad_path\", \"bad_path\": {\".tag\": \"invalid_path\"}}");
        }
        if (!it->second.sharedFolderId.empty()) {
            return simConflict("bad_path/already_shared/",
                               "{\".tag\": \"bad_path\", \"bad_path\": {\".tag\": "
                               "\"already_shared\", \"shared_folder_id\": " +
                                   simQuote(it->second.sharedFolderId) + "}}");
        }
        const std::string id = std::to_string(1000 + s.sharedFolders.size());
        it->second.sharedFolderId = id;
        s.sharedFolders[id] = {simName(it->second.pathDisplay), lower, "owner", true};
        return simJson(
            "{\".tag\": \"complete\", \"access_type\": {\".tag\": \"owner\"}, \"is_inside_team_folder\": "
            "false, \"is_team_folder\": false, \"name\": " +
            simQuote(simName(it->second.pathDisplay)) + ", \"path_lower\": " + simQuote(lower) +
            ", \"shared_folder_id\": " + simQuote(id) + "}");
    }
    const std::string folderId = simMember(document, "shared_folder_id");
    const std::string invalidId =
        "{\".tag\": \"access_error\", \"access_error\": {\".tag\": \"invalid_id\"}}";
    if (endpoint == "2/sharing/add_folder_member") {
        if (!s.sharedFolders.count(folderId)) {
            return simConflict("access_error/invalid_id/", invalidId);
        }
        return simJson("null");
    }
    if (endpoint == "2/sharing/unshare_folder") {
        if (!s.sharedFolders.count(folderId)) {
            return simConflict("access_error/invalid_id/", invalidId);
        }
        const std::string job = "dbjid:" + simRandomHex(12);
        s.asyncJobs[job] = {folderId, s.options.unshareInProgressChecks};
        return simJson("{\".tag\": \"async_job_id\", \"async_job_id\": " + simQuote(job) + "}");
    }
    if (endpoint == "2/sharing/check_job_status") {
        auto it = s.asyncJobs.find(simMember(document, "async_job_id"));
        if (it == s.asyncJobs.end()) {
            return simConflict("invalid_async_job_id/", "{\".tag\": \"invalid_async_job_id\"}");
        }
        if (it->second.second > 0) {
            --it->second.second;
            return simJson("{\".tag\": \"in_progress\"}");
        }
        const std::string unshared = it->second.first;
        s.asyncJobs.erase(it);
        for (auto& [key, entry] : s.entries) {
            if (entry.sharedFolderId == unshared) {
                entry.sharedFolderId.clear();
            }
        }
        s.sharedFolders.erase(unshared);
        return simJson("{\".tag\": \"complete\"}");
    }
    if (endpoint == "2/sharing/list_mountable_folders" ||
        endpoint == "2/sharing/list_mountable_folders/continue") {
        std::string entries;
        for (const auto& [id, folder] : s.sharedFolders) {
            entries += (entries.empty() ? "" : ", ");
            entries += "{\"access_type\": {\".tag\": " + simQuote(folder.accessType) +
                       "}, \"name\": " + simQuote(folder.name) + ", \"shared_folder_id\": " + simQuote(id) +
                       (folder.mounted ? ", \"path_lower\": " + simQuote(folder.pathLower) : std::string()) +
                       "}";
        }
        return simJson("{\"entries\": [" + entries + "]}");
    }
    if (endpoint == "2/sharing/mount_folder") {
        auto it = s.sharedFolders.find(folderId);
        if (it == s.sharedFolders.end()) {
            return simConflict("access_error/invalid_id/", invalidId);
        }
        if (it->second.mounted) {
            return simConflict("already_mounted/", "{\".tag\": \"already_mounted\"}");
        }
        it->second.mounted = true;
        it->second.pathLower = "/" + simLower(it->second.name);
        s.ensureParents(it->second.pathLower + "/x");
        s.entries[it->second.pathLower].sharedFolderId = folderId;
        return simJson("{\"access_type\": {\".tag\": " + simQuote(it->second.accessType) + "}, \"name\": " +
                       simQuote(it->second.name) + ", \"path_lower\": " + simQuote(it->second.pathLower) +
                       ", \"shared_folder_id\": " + simQuote(folderId) + "}");
    }
    return {404, "Unknown API function: \"" + endpoint + "\"", "text/plain; charset=utf-8", {}};
}

} // namespace

} // namespace dropboxsim
