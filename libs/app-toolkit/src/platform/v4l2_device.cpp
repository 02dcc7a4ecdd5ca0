#include "app/platform/v4l2_device.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace app {

namespace {

class SystemV4l2Device final : public V4l2Device {
public:
    std::vector<std::string> listNodes() override {
        std::vector<std::pair<long, std::string>> found;
        DIR* folder = ::opendir("/dev");
        if (folder == nullptr) {
            return {};
        }
        while (const dirent* entry = ::readdir(folder)) {
            const char* name = entry->d_name;
            if (std::strncmp(name, "video", 5) != 0 || name[5] == 0) {
                continue;
            }
            char* end = nullptr;
            const long number = std::strtol(name + 5, &end, 10);
            if (end != nullptr && *end == 0 && number >= 0) {
                found.emplace_back(number, std::string("/dev/") + name);
            }
        }
        ::closedir(folder);
        std::sort(found.begin(), found.end());
        std::vector<std::string> paths;
        paths.reserve(found.size());
        for (auto& node : found) {
            paths.push_back(std::move(node.second));
        }
        return paths;
    }

    int open(const char* path) override { return ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC); }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override {
        return ::ioctl(fd, request, argument);
    }

    void* map(int fd, std::size_t length, std::int64_t offset) override {
        void* address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
        return address == MAP_FAILED ? nullptr : address;
    }
    int unmap(void* address, std::size_t length) override { return ::munmap(address, length); }

    int poll(int fd, int timeoutMs) override {
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready <= 0) {
            return ready;
        }
        if ((entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            errno = ENODEV;
            return -1;
        }
        return 1;
    }
};

} // namespace

std::unique_ptr<V4l2Device> createSystemV4l2Device() {
    return std::make_unique<SystemV4l2Device>();
}

int v4l2Control(V4l2Device& device, int fd, unsigned long request, void* argument) {
    int result = 0;
    do {
        result = device.ioctl(fd, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

} // namespace app
