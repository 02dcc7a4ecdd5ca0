#pragma once
// Manager creation without the platform back ends, for callers that register back ends of their own.
#include "video/decoder/decoder.h"

namespace video {

// The caller registers its back ends and unregisters them before destroyDecoderManager.
DecoderManager* createDecoderManagerWithoutPlatform(const DecoderManagerDesc& desc);

} // namespace video
