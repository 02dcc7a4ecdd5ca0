#pragma once

#include "net/rest_client.h"

#include <cstdint>

// A Dropbox request's user data, which its answer and its body writer get back: the id of the job that sent
// it and the number of the access token it carries, so that an answer finds its job and a refusal tells
// whether the token it refused is still the current one. Stateless; any thread.
//
//   63      56 55                                                 0
//  +----------+----------------------------------------------------+
//  | token    | job id (two's complement, sign-extended on reading) |
//  +----------+----------------------------------------------------+
class DropboxRequestTag {
public:
    static constexpr unsigned kTokenShift = 56;
    static constexpr std::uint64_t kJobIdMask = (std::uint64_t{1} << kTokenShift) - 1;
    // Only the token number's low byte travels (DropboxAccessToken compares that byte).
    static constexpr std::uint32_t kTokenMask = 0xFFu;

    DropboxRequestTag() = delete;

    // Job ids from -2^55 to 2^55 - 1 come back as they went.
    static void* userDataOf(std::int64_t jobId, std::uint32_t tokenNumber);
    static std::int64_t jobIdOf(const void* userData);
    static std::int64_t jobIdOf(const RESTResponse& response) { return jobIdOf(response.userData); }
    static std::uint32_t tokenNumberOf(const void* userData);
};

static_assert(sizeof(void*) == sizeof(std::uint64_t), "a request's user data holds the whole tag");
static_assert((DropboxRequestTag::kJobIdMask &
               (std::uint64_t{DropboxRequestTag::kTokenMask} << DropboxRequestTag::kTokenShift)) == 0,
              "the job id and the token number do not overlap");
