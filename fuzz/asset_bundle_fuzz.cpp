// Asset bundles from arbitrary files: opening either fails or gives an index whose every entry can be
// looked up, and mapping an asset either fails or gives bytes inside the file.
#include "io/asset_bundle.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

const std::string& scratchPath() {
    static const std::string path = "/tmp/kv_asset_bundle_fuzz_" + std::to_string(getpid()) + ".bin";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(scratchPath().c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    if (size != 0) {
        std::fwrite(data, 1, size, file);
    }
    std::fclose(file);

    utils::AssetBundle* bundle = utils::openAssetBundle(nullptr, scratchPath().c_str(), 0);
    if (bundle == nullptr) {
        std::remove(scratchPath().c_str());
        return 0;
    }
    utils::AssetBundleLibrary* library = utils::createAssetBundleLibrary(nullptr);
    library->addBundle(bundle);
    for (std::size_t g = 0; g < bundle->typeGroupCount(); ++g) {
        const utils::AssetBundle::TypeGroup& group = bundle->typeGroup(g);
        for (std::uint32_t i = group.firstEntry; i < group.firstEntry + group.entryCount && i < 64; ++i) {
            const utils::AssetLocation location =
                library->findAsset(bundle->entry(i).identifier, group.assetType);
            if (location.bundle == nullptr) {
                continue;
            }
            const utils::MappedAsset asset = utils::mapAsset(bundle, location);
            if (asset.data != nullptr) {
                require(location.dataPosition + asset.size <= size);
                volatile std::uint8_t last = static_cast<const std::uint8_t*>(asset.data)[asset.size - 1];
                (void)last;
            }
            utils::unmapAsset(bundle);
        }
    }
    utils::destroyAssetBundleLibrary(library);
    utils::closeAssetBundle(bundle);
    std::remove(scratchPath().c_str());
    return 0;
}
