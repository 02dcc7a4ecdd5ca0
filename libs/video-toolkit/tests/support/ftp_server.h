#pragma once
// A real FTP server for a test (Debian's python3-pyftpdlib), on a loopback address of the test process and
// a port the server picks, serving one user whose home is a folder of the test.
#include <string>
#include <sys/types.h>

namespace testing_support {

class FtpServer {
public:
    enum class Mode {
        Normal,
        DropOnStore, // closes the connection when a client starts to store a file (a server gone midway)
    };

    FtpServer(const std::string& address, const std::string& root, const std::string& user,
              const std::string& password, Mode mode = Mode::Normal);
    ~FtpServer(); // stops the server
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // False (with the reason in error()) when the server did not come up.
    bool running() const { return port_ != 0; }
    const std::string& error() const { return error_; }
    // "address:port".
    std::string endpoint() const;
    void stop();

private:
    std::string address_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string error_;
};

} // namespace testing_support
