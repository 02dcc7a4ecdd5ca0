#include "cloud/dropbox_manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// The published definition, computed by Python's hashlib on the same file.
std::string pythonContentHash(const std::string& path) {
    const std::string script = path + ".py";
    std::ofstream(script)
        << "import hashlib,sys\n"
           "d=open(sys.argv[1],'rb').read()\n"
           "b=b''.join(hashlib.sha256(d[i:i+4194304]).digest() for i in range(0,len(d),4194304))\n"
           "open(sys.argv[1]+'.hash','w').write(hashlib.sha256(b).hexdigest())\n";
    const std::string command = std::string(KV_PYTHON3) + " " + script + " " + path;
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    std::string hash;
    std::ifstream(path + ".hash") >> hash;
    return hash;
}

TEST(DropboxContentHash, MatchesThePublishedDefinitionAtBlockEdges) {
    const char* folder = std::getenv("TMPDIR");
    const std::string base =
        std::string(folder != nullptr ? folder : "/tmp") + "/kv_dropbox_hash_" + std::to_string(::getpid());
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4194304}, std::size_t{4194305}}) {
        const std::string path = base + "_" + std::to_string(size);
        std::string data(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            data[i] = static_cast<char>((i * 131) ^ (i >> 7));
        }
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        char ours[DROPBOX_MAX_CONTENT_HASH_LEN];
        ASSERT_TRUE(computeDropboxFileContentHash(path.c_str(), ours, sizeof(ours)));
        EXPECT_EQ(std::string(ours), pythonContentHash(path)) << size;
        char fromMemory[DROPBOX_MAX_CONTENT_HASH_LEN];
        ASSERT_TRUE(computeDropboxContentHash(data.data(), data.size(), fromMemory, sizeof(fromMemory)));
        EXPECT_STREQ(ours, fromMemory);
        std::remove(path.c_str());
        std::remove((path + ".py").c_str());
        std::remove((path + ".hash").c_str());
    }
    char missing[DROPBOX_MAX_CONTENT_HASH_LEN];
    EXPECT_FALSE(computeDropboxFileContentHash((base + "_missing").c_str(), missing, sizeof(missing)));
}

} // namespace
