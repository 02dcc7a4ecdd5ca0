#pragma once

// A loopback HTTP peer that keeps every request as it came over the wire (method, header lines, body) and
// answers each with 200 "ok" on a connection it then closes. For checks on what the client really sends,
// which a full server library would normalise away.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct RawRequest {
    std::string method;
    std::string target;
    // Names in lower case, values without surrounding blanks; a name sent twice keeps the last value.
    std::map<std::string, std::string> headers;
    std::string body;

    bool has(const std::string& name) const { return headers.count(name) != 0; }
};

class RawHttpPeer {
public:
    RawHttpPeer() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listenFd_, 16) != 0 ||
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot open the raw HTTP peer");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawHttpPeer() {
        // A listening socket that is shut down makes the blocked accept return.
        ::shutdown(listenFd_, SHUT_RDWR);
        thread_.join();
        ::close(listenFd_);
    }
    RawHttpPeer(const RawHttpPeer&) = delete;
    RawHttpPeer& operator=(const RawHttpPeer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The request with this index once it has arrived; an empty record when none came within the deadline.
    RawRequest request(std::size_t index, std::chrono::seconds deadline = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!arrived_.wait_for(lock, deadline, [&] { return requests_.size() > index; })) {
            return {};
        }
        return requests_[index];
    }

private:
    void serve() {
        for (;;) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            RawRequest request;
            if (readRequest(fd, request)) {
                static const char kAnswer[] =
                    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                (void)!::write(fd, kAnswer, sizeof(kAnswer) - 1);
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(std::move(request));
                arrived_.notify_all();
            }
            ::close(fd);
        }
    }

    static std::string trimmed(const std::string& text) {
        const std::size_t begin = text.find_first_not_of(" \t");
        const std::size_t end = text.find_last_not_of(" \t");
        return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
    }

    static bool readRequest(int fd, RawRequest& request) {
        std::string data;
        char buffer[4096];
        std::size_t headerEnd = std::string::npos;
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t got = ::read(fd, buffer, sizeof(buffer));
            if (got <= 0) {
                return false;
            }
            data.append(buffer, static_cast<std::size_t>(got));
        }
        std::size_t lineStart = data.find("\r\n");
        const std::string requestLine = data.substr(0, lineStart);
        const std::size_t space = requestLine.find(' ');
        request.method = requestLine.substr(0, space);
        request.target = requestLine.substr(space + 1, requestLine.rfind(' ') - space - 1);
        while (lineStart < headerEnd) {
            const std::size_t next = data.find("\r\n", lineStart + 2);
            const std::string line = data.substr(lineStart + 2, next - lineStart - 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char& c : name) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                request.headers[name] = trimmed(line.substr(colon + 1));
            }
            lineStart = next;
        }
        const auto length = request.headers.find("content-length");
        const std::size_t bodyLength = length != request.headers.end() ? std::stoul(length->second) : 0;
        request.body = data.substr(headerEnd + 4);
        while (request.body.size() < bodyLength) {
            const ssize_t got = ::read(fd, buffer, sizeof(buffer));
            if (got <= 0) {
                return false;
            }
            request.body.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<RawRequest> requests_;
};

} // namespace testing_support
