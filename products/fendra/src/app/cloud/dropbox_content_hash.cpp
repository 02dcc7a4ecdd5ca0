#include "cloud/dropbox_manager.h"

#include "sys/crypt.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr std::uint64_t kContentHashBlockSize = 4 * 1024 * 1024;

bool contentHashFinish(const std::vector<std::uint8_t>& digests, char* output, std::int32_t outputSize) {
    if (output == nullptr || outputSize < DROPBOX_MAX_CONTENT_HASH_LEN) {
        return false;
    }
    std::uint8_t digest[sys::kSha256DigestSize];
    if (!sys::sha256(digests.data(), digests.size(), digest)) {
        return false;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < sizeof(digest); ++i) {
        output[2 * i] = kHex[digest[i] >> 4];
        output[2 * i + 1] = kHex[digest[i] & 15];
    }
    output[64] = 0;
    return true;
}

struct ContentHashFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

bool computeDropboxContentHash(const void* data, std::uint64_t size, char* output, std::int32_t outputSize) {
    if (data == nullptr && size != 0) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::vector<std::uint8_t> digests;
    for (std::uint64_t at = 0; at < size; at += kContentHashBlockSize) {
        const std::uint64_t length = size - at < kContentHashBlockSize ? size - at : kContentHashBlockSize;
        const std::size_t offset = digests.size();
        digests.resize(offset + sys::kSha256DigestSize);
        if (!sys::sha256(bytes + at, length, digests.data() + offset)) {
            return false;
        }
    }
    return contentHashFinish(digests, output, outputSize);
}

bool computeDropboxFileContentHash(const char* localPath, char* output, std::int32_t outputSize) {
    std::unique_ptr<std::FILE, ContentHashFileCloser> file(std::fopen(localPath, "rb"));
    if (!file) {
        return false;
    }
    // Sizes are 64-bit: files of 2 GiB and more hash like any other.
    std::vector<std::uint8_t> block(kContentHashBlockSize);
    std::vector<std::uint8_t> digests;
    for (;;) {
        std::size_t filled = 0;
        while (filled < block.size()) {
            const std::size_t read = std::fread(block.data() + filled, 1, block.size() - filled, file.get());
            if (read == 0) {
                break;
            }
            filled += read;
        }
        if (std::ferror(file.get()) != 0) {
            return false;
        }
        if (filled == 0) {
            break;
        }
        const std::size_t offset = digests.size();
        digests.resize(offset + sys::kSha256DigestSize);
        if (!sys::sha256(block.data(), filled, digests.data() + offset)) {
            return false;
        }
        if (filled < block.size()) {
            break;
        }
    }
    return contentHashFinish(digests, output, outputSize);
}
