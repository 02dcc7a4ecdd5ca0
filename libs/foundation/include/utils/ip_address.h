#pragma once

#include <cstddef>
#include <cstdint>

// Endpoints, URLs, dotted IPv4 texts, MAC addresses and the system proxy. Plain C-string work on caller
// buffers: nothing here allocates or locks, and everything may run on any thread.

namespace net {

inline constexpr int MAX_HOSTNAME_STRING_LENGTH = 127;
inline constexpr int MAX_USERNAME_STRING_LENGTH_FW = 63;
inline constexpr int MAX_PASSWORD_STRING_LENGTH = 43;
inline constexpr int MAC_ADDRESS_STRING_LENGTH = 17;

// Bits of the flags that parseURL reports.
inline constexpr std::uint32_t kURLHttps = 0x01;
inline constexpr std::uint32_t kURLHostIPv6 = 0x02;
inline constexpr std::uint32_t kURLHostIPv4 = 0x04;
inline constexpr std::uint32_t kURLHostName = 0x08;
inline constexpr std::uint32_t kURLCredentials = 0x10;
inline constexpr std::uint32_t kURLHttpScheme = 0x20;
inline constexpr std::uint32_t kURLExplicitPort = 0x40;

// Kinds of parseIPv4Address.
inline constexpr int kIPv4SubnetMask = 1;
inline constexpr int kIPv4NotBroadcast = 2;
inline constexpr int kIPv4HostAddress = 0;

// One endpoint a client talks to: a camera, a server or a proxy.
struct IPAddress {
    static constexpr std::uint32_t kFlagHttps = 0x1;

    char hostname[MAX_HOSTNAME_STRING_LENGTH + 1] = {};
    // 0 = none given.
    std::uint16_t port = 0;
    char user[MAX_USERNAME_STRING_LENGTH_FW + 1] = {};
    char password[MAX_PASSWORD_STRING_LENGTH + 1] = {};
    std::uint32_t flags = 0;

    // Copies at most 127 characters of the host (null: empty); forgets credentials and flags.
    void set(const char* host, std::uint16_t port);
    // Fills the record from a URL. Returns the path and query behind the port, or null for a null URL or
    // a URL that parseURL refuses (the host is then empty).
    const char* parse(const char* url);
    // Null texts count as empty. False, and no change, when the user is longer than 63 or the password
    // longer than 43 characters.
    bool setCredentials(const char* user, const char* password, bool https);
    // "scheme://host[:port]", with "user:password@" only when asked for and a user is set. False for an
    // empty host or when the text does not fit (the port suffix is cut silently).
    bool toString(char* buffer, std::uint32_t size, bool withCredentials) const;
    bool isValid() const { return hostname[0] != 0; }
    bool isHttps() const { return (flags & kFlagHttps) != 0; }
    void clear();
};

// The proxy configuration handed to the HTTP client.
struct ProxySettings {
    enum Kind : std::uint32_t { kNoProxy = 0, kAutoDetect = 1, kNamedProxy = 2, kAutoConfigScript = 3 };

    std::uint32_t kind = kNoProxy;
    char host[128] = {};
    std::uint16_t port = 80;
    // Hosts that bypass the proxy, separated by ';', ',' or blanks.
    char bypass[512] = {};
    char autoConfigURL[512] = {};
};

// Splits a URL into scheme, credentials, host and port, and returns where the path starts (possibly the
// empty end of the text). The default port comes from the scheme (http 80, https 443, voqp 1756, none 0).
// User and password are percent-decoded; both buffers may be null (the credentials are then skipped), and
// when given they hold at least 63 and 43 bytes (the texts are cut to them). Returns null, with an empty
// host, when the URL is null or its decoded user or password is longer than 63 or 43 characters. `flags` may
// be null.
const char* parseURL(const char* text, char* host, std::uint16_t* port, char* user,
                     std::uint32_t userCapacity, char* password, std::uint32_t passwordCapacity,
                     std::uint32_t* flags);

// Addresses in binary form: IPv4 in four bytes, IPv6 in sixteen, both in network order.
inline constexpr std::size_t kIPv4AddressSize = 4;
inline constexpr std::size_t kIPv6AddressSize = 16;

// "a.b.c.d" of the four bytes in memory order, cut to the buffer. Always true.
bool ipv4ToString(const std::uint8_t address[4], char* buffer, std::uint32_t size);

// True when the text is a dotted IPv4 text of the given kind; the bytes are written in text order.
bool parseIPv4Address(const char* text, std::uint8_t out[4], int kind);

// Copies the first MAC address in text[0, length) as 17 characters (no terminator) to `out`, which the
// caller has zeroed and which holds at least 17 bytes. Twelve hexadecimal digits in a row count too and
// are written as six pairs joined by '-'.
bool findMACAddress(const char* text, std::uint32_t length, char* out, std::uint32_t outSize);

// Finds a MAC address in the text and converts it to six bytes.
bool parseMACAddress(const char* text, std::uint32_t length, std::uint8_t out[6]);

// Reads the user's proxy configuration from the environment: https_proxy, then http_proxy (each also in
// upper case), with no_proxy as the bypass list. False only when the configuration cannot be read.
bool getSystemProxySettings(ProxySettings* out);

} // namespace net
