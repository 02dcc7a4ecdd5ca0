// Decodes access units with libavcodec, for checking what the camera sends.
#pragma once

#include "camsim/camera.h"

#include <memory>

namespace camsim::test {

struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> luma; // width x height
};

class AvDecoder {
public:
    explicit AvDecoder(VideoCodec codec);
    ~AvDecoder();
    // Feeds one access unit; returns the pictures that came out (none while the decoder waits for more).
    std::vector<DecodedPicture> decode(const Bytes& unit);
    bool ok() const { return ok_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    bool ok_ = false;
};

// Decodes one JPEG file; width 0 when it cannot.
DecodedPicture decodeJpeg(const Bytes& jpeg);

} // namespace camsim::test
