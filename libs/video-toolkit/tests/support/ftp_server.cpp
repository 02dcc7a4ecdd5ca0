#include "support/ftp_server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testing_support {

namespace {

// Prints the port it listens on, then serves until it is stopped.
constexpr const char* kFtpServerScript = R"(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
host, root, user, password, mode = sys.argv[1:6]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmw")
class Handler(FTPHandler):
    pass
Handler.authorizer = authorizer
if mode == "drop-on-store":
    def drop(self, file, mode="w"):
        self.close()
    Handler.ftp_STOR = drop
server = FTPServer((host, 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)";

constexpr auto kFtpStartDeadline = std::chrono::seconds(30);

} // namespace

FtpServer::FtpServer(const std::string& address, const std::string& root, const std::string& user,
                     const std::string& password, Mode mode)
    : address_(address) {
    int out[2];
    if (pipe(out) != 0) {
        error_ = "no pipe";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string modeText = mode == Mode::DropOnStore ? "drop-on-store" : "normal";
    std::vector<std::string> args = {"/usr/bin/python3", "-c",    kFtpServerScript, address, root, user,
                                     password,           modeText};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        pid_ = -1;
        close(out[0]);
        error_ = "python3 did not start";
        return;
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kFtpStartDeadline;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char buffer[64];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        line.append(buffer, size_t(n));
    }
    close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ == 0) {
        error_ = "the FTP server did not start (is python3-pyftpdlib installed?)";
        stop();
    }
}

FtpServer::~FtpServer() {
    stop();
}

std::string FtpServer::endpoint() const {
    return address_ + ":" + std::to_string(port_);
}

void FtpServer::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}

} // namespace testing_support
