#pragma once

// The calls of the kernel's video capture interface (V4L2) that webcam capture makes, behind one seam: the
// system's device nodes in the program, recorded frames speaking the same ioctl sequence in tests. Each call
// answers as the system call of the same name does (-1 with errno set on failure).
//
// Threads: a device is used from any thread; the system's implementation holds no state.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace app {

class V4l2Device {
public:
    virtual ~V4l2Device() = default;

    // The paths of the video device nodes present now ("/dev/video0", ...), in the order of their numbers.
    virtual std::vector<std::string> listNodes() = 0;
    // Opened for reading and writing, without blocking.
    virtual int open(const char* path) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    // A shared, read-only mapping of a driver buffer; null on failure.
    virtual void* map(int fd, std::size_t length, std::int64_t offset) = 0;
    virtual int unmap(void* address, std::size_t length) = 0;
    // Waits up to `timeoutMs` for a filled buffer: 1 when one can be dequeued, 0 on time-out, -1 with errno
    // on failure; a device that reports an error or hang-up (unplugged) gives -1 with ENODEV.
    virtual int poll(int fd, int timeoutMs) = 0;
};

// The system's device nodes.
std::unique_ptr<V4l2Device> createSystemV4l2Device();

// ioctl repeated while it is interrupted by a signal.
int v4l2Control(V4l2Device& device, int fd, unsigned long request, void* argument);

} // namespace app
