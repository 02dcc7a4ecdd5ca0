// Scene files from arbitrary bytes: loading either fails or adds entities whose components answer ray casts,
// updates and destruction without leaving their arrays.
#include "scn/hierarchy_component.h"
#include "scn/scene.h"
#include "scn/transform_component.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string& sceneFuzzPath() {
    static const std::string path = "/tmp/kv_scene_file_fuzz_" + std::to_string(getpid()) + ".scene";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(sceneFuzzPath().c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    if (size != 0) {
        std::fwrite(data, 1, size, file);
    }
    std::fclose(file);
    scn::Scene* scene = scn::createScene(nullptr, scn::SceneDesc{});
    if (scene->load(sceneFuzzPath().c_str())) {
        scene->raycast({{0.5f, 0.5f, 5}, {0, 0, -1}}, 100, nullptr, nullptr);
        // Moving every root moves its subtree through the loaded links.
        scn::TransformComponent* transforms = scene->transforms();
        for (std::uint32_t offset = 1; offset < transforms->top(); ++offset) {
            if (transforms->parentOf(offset) == 0) {
                transforms->setLocal(offset, *transforms->getLocal(offset));
            }
        }
        scene->update();
        const std::vector<scn::EntityId> live = scene->getEntityDB()->liveEntities();
        scene->destroyEntities(live.data(), static_cast<std::uint32_t>(live.size()));
        scene->update();
    }
    utils::destroyHeapObject(scene);
    std::remove(sceneFuzzPath().c_str());
    return 0;
}
