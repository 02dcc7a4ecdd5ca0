#pragma once

#include "gfx/gfx_fwd.h"
#include "io/io_fwd.h"
#include "map/map_fwd.h"
#include "scn/entity.h"
#include "scn/scn_fwd.h"
#include "scn/spatial_component.h"
#include "sys/thread_checker.h"
#include "sys/uuid.h"
#include "utils/callback_list.h"
#include "utils/memory.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace scn {

struct SceneDesc {
    gfx::RenderScene* renderScene = nullptr;
    // Draws the map layer's tiles; may be null (the layer then converts coordinates but draws nothing).
    map::TileRenderer* tileRenderer = nullptr;
    io::IOManager* ioManager = nullptr;
};

struct GeoLocation {
    double latitude = 0;
    double longitude = 0;
    double elevation = 0;
};

struct SceneEvent {
    enum Kind : std::uint32_t { Clearing = 0, LoadBegins = 1, LoadEnded = 2, DescriptionChanged = 3 };
    // Bits of `changes`.
    enum Change : std::uint32_t { Name = 1, Geo = 2, Thumbnail = 4 };
    std::uint32_t kind;
    std::uint32_t changes;
};

using SceneCallback = void (*)(void* userData, Scene* scene, const SceneEvent* events, std::uint32_t count);

// The 3-D world: entities with transforms, a hierarchy, spatial shapes and names, a short description
// (identity, name, thumbnail, geographic location) and an optional map layer; read from and written to the
// scene file. Main thread only.
class Scene final : public utils::HeapObject {
public:
    static constexpr std::uint32_t kCapacity = 1024;
    static constexpr std::uint32_t kMaxNameUnits = 512;
    static constexpr std::uint32_t kMaxListeners = 64;

    Scene(utils::IHeap* heap, const SceneDesc& desc);
    ~Scene() override;

    EntityDB* getEntityDB() { return db_.get(); }
    void clear();
    EntityId createEntity() { return db_->createEntity(); }
    // Destroys the entities with all their descendants; components hear of them at the next update.
    void destroyEntities(const EntityId* ids, std::uint32_t count);
    sys::uuid_t getUuid() const { return uuid_; }
    void setName(const char16_t* name);
    const char16_t* getName() const { return name_; }
    void setGeoLocation(const GeoLocation& location);
    GeoLocation getGeoLocation() const { return geo_; }
    bool isMapShown() const { return mapView_ != nullptr; }
    // The map layer's tile view while the layer is shown, else null.
    map::TileRendererView3D* getMapView() const { return mapView_; }
    void setMapShown(bool shown);
    void setThumbnail(const void* bytes, std::uint64_t size);
    const void* getThumbnailData() const { return thumbnail_.empty() ? nullptr : thumbnail_.data(); }
    std::uint64_t getThumbnailSize() const { return thumbnail_.size(); }
    std::uint32_t layerMask() const { return layerMask_; }
    void addProperties(utils::PropertyList& sheet);
    void update();
    // More than 64 listeners is a programming error.
    void addListener(SceneCallback callback, void* userData);
    void removeListener(SceneCallback callback, void* userData) { listeners_.remove(callback, userData); }
    bool load(const char* path);
    // Written through a temporary file that replaces the target only when the whole save went through.
    bool save(const char* path, std::uint32_t withAssets);
    std::uint32_t raycast(const Ray& ray, float maxDistance, float* outDistance, math::vec3* outNormal) const;
    bool localToGeo(const double point[2], double outGeo[2]) const;
    bool geoToLocal(const double geo[2], math::vec3* outPoint) const;
    utils::AssetBundleLibrary* getAssetRegistry() const { return registry_; }
    gfx::RenderScene* getRenderScene() const { return renderScene_; }
    gfx::MeshManager* getMeshManager() const { return meshManager_.get(); }
    gfx::MeshRenderer* getMeshRenderer() const { return meshRenderer_.get(); }
    gfx::SkinnedMeshRenderer* getSkinnedMeshRenderer() const { return skinnedRenderer_.get(); }
    MeshComponent* meshes() const { return meshComponent_.get(); }
    SceneLightEnvironment* lightEnvironment() const { return lightEnvironment_; }
    // False in a scene without a render scene.
    bool isMeshRenderingEnabled() const;
    void setMeshRenderingEnabled(bool enabled);

    TransformComponent* transforms() const { return transforms_.get(); }
    SpatialComponent* spatial() const { return spatial_.get(); }
    HierarchyComponent* hierarchy() const { return hierarchy_.get(); }
    InfoComponent* info() const { return info_.get(); }

private:
    void send(std::uint32_t kind, std::uint32_t changes);
    void resetDescription();
    void releaseLoadedBundle();
    bool loadSections(io::TaggedUnarchiver& in, io::IReadStream& stream, const char* path,
                      std::uint32_t* outLayerMask);
    void destroyMapView();

    gfx::RenderScene* renderScene_;
    map::TileRenderer* tileRenderer_;
    io::IOManager* ioManager_;
    utils::AssetBundleLibrary* registry_ = nullptr;
    std::unique_ptr<EntityDB> db_;
    std::unique_ptr<TransformComponent> transforms_;
    std::unique_ptr<gfx::MeshManager> meshManager_;
    std::unique_ptr<gfx::MeshRenderer> meshRenderer_;
    std::unique_ptr<gfx::SkinnedMeshRenderer> skinnedRenderer_;
    std::unique_ptr<MeshComponent> meshComponent_;
    SceneLightEnvironment* lightEnvironment_ = nullptr;
    std::unique_ptr<SpatialComponent> spatial_;
    std::unique_ptr<HierarchyComponent> hierarchy_;
    std::unique_ptr<InfoComponent> info_;
    utils::AssetBundle* loadedBundle_ = nullptr;
    // The tile renderer's view, drawn as the first renderable of the render scene; without a tile renderer a
    // view of the scene's own that only converts coordinates.
    map::TileRendererView3D* mapView_ = nullptr;
    std::unique_ptr<map::TileRendererView3D> coordinateView_;
    sys::uuid_t uuid_{};
    char16_t name_[kMaxNameUnits + 1] = {};
    std::vector<std::uint8_t> thumbnail_;
    GeoLocation geo_;
    std::uint32_t layerMask_ = 0;
    std::uint32_t changes_ = 0;
    utils::CallbackList<SceneCallback, kMaxListeners> listeners_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

Scene* createScene(utils::IHeap* heap, const SceneDesc& desc);

} // namespace scn
