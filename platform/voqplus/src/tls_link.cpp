#include "tls_link.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace voqplus::detail {
namespace {

SSL_CTX* clientContext() {
    static SSL_CTX* ctx = [] {
        SSL_CTX* c = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
        // The library decides about the certificate itself after the handshake (certificate checking
        // mode); the chain result is still computed against the system roots.
        SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_default_verify_paths(c);
        SSL_CTX_set_mode(c, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        return c;
    }();
    return ctx;
}

int remainingMs(TlsLink::Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TlsLink::Clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1000000));
}

std::string addressText(const sockaddr_storage& ss) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(ss).sin_addr, buf, sizeof buf);
    } else if (ss.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr, buf, sizeof buf);
    }
    return buf;
}

std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ';' || c == ',' || c == ' ' || c == '\t') {
            if (!cur.empty()) {
                out.push_back(cur);
            }
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    if (!cur.empty()) {
        out.push_back(cur);
    }
    return out;
}

} // namespace

bool connectAnswerAccepted(std::string_view answer) {
    // "HTTP/1.x 200 ..." up to the blank line; any 2xx other than 200 is not a tunnel either.
    return answer.size() > 12 && answer.substr(0, 7) == "HTTP/1." && answer.substr(8, 4) == " 200" &&
           (answer[12] == ' ' || answer[12] == '\r') && answer.find("\r\n\r\n") != std::string_view::npos;
}

std::string proxyFor(const std::string& host, const std::string& proxyOption,
                     const std::string& bypassOption) {
    if (proxyOption.empty() || proxyOption == "auto" || proxyOption.find("://") != std::string::npos) {
        return {};
    }
    for (const std::string& entry : splitList(bypassOption)) {
        if (entry == "<local>" && host.find('.') == std::string::npos &&
            host.find(':') == std::string::npos) {
            return {};
        }
        if (entry == host) {
            return {};
        }
        if (entry.size() > 1 && entry[0] == '*' && host.size() >= entry.size() - 1 &&
            host.compare(host.size() - (entry.size() - 1), entry.size() - 1, entry, 1) == 0) {
            return {};
        }
    }
    return proxyOption;
}

bool TlsLink::waitFd(short events, Clock::time_point deadline, int cancelFd) {
    for (;;) {
        pollfd fds[2] = {{fd_, events, 0}, {cancelFd, POLLIN, 0}};
        const int n = poll(fds, cancelFd >= 0 ? 2 : 1, remainingMs(deadline));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        if (cancelFd >= 0 && (fds[1].revents & POLLIN)) {
            return false;
        }
        return (fds[0].revents & (events | POLLERR | POLLHUP)) != 0;
    }
}

bool TlsLink::connectTcp(const std::string& host, uint16_t port, Clock::time_point deadline, int cancelFd) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = AF_UNSPEC;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) {
        return false;
    }
    bool connected = false;
    for (addrinfo* ai = list; ai && !connected && Clock::now() < deadline; ai = ai->ai_next) {
        fd_ = socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            continue;
        }
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd_, ai->ai_addr, ai->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS && waitFd(POLLOUT, deadline, cancelFd)) {
            int err = 0;
            socklen_t len = sizeof err;
            connected = getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
        if (!connected) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    freeaddrinfo(list);
    return connected;
}

bool TlsLink::throughProxy(const std::string& proxy, const Endpoint& endpoint, Clock::time_point deadline,
                           int cancelFd) {
    const size_t colon = proxy.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    const long port = std::strtol(proxy.c_str() + colon + 1, nullptr, 10);
    std::string host = proxy.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (port <= 0 || port > 65535 || !connectTcp(host, static_cast<uint16_t>(port), deadline, cancelFd)) {
        return false;
    }
    const std::string target =
        (endpoint.host.find(':') != std::string::npos ? "[" + endpoint.host + "]" : endpoint.host) + ":" +
        std::to_string(endpoint.port);
    const std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFd(POLLOUT, deadline, cancelFd)) {
                return false;
            }
        } else {
            return false;
        }
    }
    // Read the answer byte by byte so that nothing of the tunnel is consumed.
    std::string answer;
    while (answer.size() < 8192 && answer.find("\r\n\r\n") == std::string::npos) {
        char c;
        const ssize_t n = ::recv(fd_, &c, 1, 0);
        if (n == 1) {
            answer.push_back(c);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFd(POLLIN, deadline, cancelFd)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return connectAnswerAccepted(answer);
}

bool TlsLink::handshake(const Endpoint& endpoint, Clock::time_point deadline, int cancelFd) {
    ssl_ = SSL_new(clientContext());
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) {
        return false;
    }
    if (isNumericHost(endpoint.host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), endpoint.host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl_, endpoint.host.c_str());
        SSL_set1_host(ssl_, endpoint.host.c_str());
    }
    for (;;) {
        ERR_clear_error();
        const int rc = SSL_connect(ssl_);
        if (rc == 1) {
            return true;
        }
        const int err = SSL_get_error(ssl_, rc);
        if (err == SSL_ERROR_WANT_READ) {
            if (!waitFd(POLLIN, deadline, cancelFd)) {
                return false;
            }
        } else if (err == SSL_ERROR_WANT_WRITE) {
            if (!waitFd(POLLOUT, deadline, cancelFd)) {
                return false;
            }
        } else {
            return false;
        }
    }
}

bool TlsLink::open(const Endpoint& endpoint, const std::string& proxy, Clock::time_point deadline,
                   int cancelFd) {
    close();
    const bool tcp = proxy.empty() ? connectTcp(endpoint.host, endpoint.port, deadline, cancelFd)
                                   : throughProxy(proxy, endpoint, deadline, cancelFd);
    if (tcp && handshake(endpoint, deadline, cancelFd)) {
        return true;
    }
    close();
    return false;
}

void TlsLink::close() {
    if (ssl_) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    wantWrite_ = false;
}

TlsLink::Io TlsLink::read(std::vector<uint8_t>& into) {
    uint8_t buf[16384];
    bool any = false;
    for (;;) {
        ERR_clear_error();
        const int n = SSL_read(ssl_, buf, sizeof buf);
        if (n > 0) {
            into.insert(into.end(), buf, buf + n);
            any = true;
            continue;
        }
        const int err = SSL_get_error(ssl_, n);
        if (err == SSL_ERROR_WANT_READ) {
            return any ? Io::Ok : Io::WouldBlock;
        }
        if (err == SSL_ERROR_WANT_WRITE) {
            wantWrite_ = true;
            return any ? Io::Ok : Io::WouldBlock;
        }
        if (err == SSL_ERROR_ZERO_RETURN) {
            return Io::Closed;
        }
        return Io::Error;
    }
}

TlsLink::Io TlsLink::write(const uint8_t* data, size_t size, size_t& written) {
    written = 0;
    wantWrite_ = false;
    if (size == 0) {
        return Io::Ok;
    }
    ERR_clear_error();
    const int n = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(size, 1 << 30)));
    if (n > 0) {
        written = static_cast<size_t>(n);
        return Io::Ok;
    }
    const int err = SSL_get_error(ssl_, n);
    if (err == SSL_ERROR_WANT_WRITE) {
        wantWrite_ = true;
        return Io::WouldBlock;
    }
    if (err == SSL_ERROR_WANT_READ) {
        return Io::WouldBlock;
    }
    return err == SSL_ERROR_ZERO_RETURN ? Io::Closed : Io::Error;
}

std::vector<uint8_t> TlsLink::peerCertificate(bool pem) const {
    std::vector<uint8_t> out;
    X509* cert = ssl_ ? SSL_get1_peer_certificate(ssl_) : nullptr;
    if (!cert) {
        return out;
    }
    if (pem) {
        BIO* bio = BIO_new(BIO_s_mem());
        if (PEM_write_bio_X509(bio, cert) == 1) {
            char* p = nullptr;
            const long len = BIO_get_mem_data(bio, &p);
            out.assign(p, p + len);
        }
        BIO_free(bio);
    } else {
        const int len = i2d_X509(cert, nullptr);
        if (len > 0) {
            out.resize(static_cast<size_t>(len));
            unsigned char* p = out.data();
            i2d_X509(cert, &p);
        }
    }
    X509_free(cert);
    return out;
}

bool TlsLink::peerVerified() const {
    return ssl_ && SSL_get_verify_result(ssl_) == X509_V_OK;
}

std::string TlsLink::localAddress() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
        return {};
    }
    return addressText(ss);
}

std::string TlsLink::peerAddress() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (fd_ < 0 || getpeername(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
        return {};
    }
    return addressText(ss);
}

int TlsLink::family() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
        return AF_UNSPEC;
    }
    return ss.ss_family;
}

} // namespace voqplus::detail
