#include "cloud/dropbox_request_tag.h"

#include <cstdint>

namespace {

std::uint64_t dropboxRequestTagBits(const void* userData) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(userData));
}

} // namespace

void* DropboxRequestTag::userDataOf(std::int64_t jobId, std::uint32_t tokenNumber) {
    const std::uint64_t packed = (static_cast<std::uint64_t>(jobId) & kJobIdMask) |
                                 (static_cast<std::uint64_t>(tokenNumber & kTokenMask) << kTokenShift);
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(packed));
}

std::int64_t DropboxRequestTag::jobIdOf(const void* userData) {
    constexpr unsigned kTokenBits = 64 - kTokenShift;
    return static_cast<std::int64_t>(dropboxRequestTagBits(userData) << kTokenBits) >> kTokenBits;
}

std::uint32_t DropboxRequestTag::tokenNumberOf(const void* userData) {
    return static_cast<std::uint32_t>(dropboxRequestTagBits(userData) >> kTokenShift);
}
