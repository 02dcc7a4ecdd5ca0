// The camera's side of the Relvane cloud portal (CameraOptions::relvane) as the control protocol reads and
// writes it: the operation mode, the connectivity status, the registration status and the registration
// itself. Not thread-safe: the camera state calls it under its lock.
#pragma once

#include "camsim/camera.h"

#include <cstdint>
#include <string>

namespace camsim {

struct Outcome;

class RelvaneLink {
public:
    explicit RelvaneLink(const RelvaneOptions& options);

    // Whether the command is one of the portal's (mode, connectivity, registration, registration status).
    static bool handles(uint16_t command);
    Outcome read(uint16_t command);
    // The size checks of the command table apply before; an empty registration status write
    // acknowledges the last result (the result code goes back to 0).
    Outcome write(uint16_t command, const Bytes& payload);

    const std::string& account() const { return account_; }
    const std::string& requestedAccount() const { return requested_; }

private:
    void finishRegistration();

    const RelvaneOptions& options_;
    uint32_t mode_;
    uint8_t state_;  // 0 registered, 1 running, 2 not registered
    uint8_t result_; // the last registration's result, 0 none
    int readsLeft_ = 0;
    std::string account_;
    std::string requested_;
    std::string password_;
};

} // namespace camsim
