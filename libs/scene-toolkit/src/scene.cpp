#include "scn/scene.h"

#include "io/asset_bundle.h"
#include "io/atomic_file_rw_stream.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "map/tile_renderer.h"
#include "scn/hierarchy_component.h"
#include "scn/info_component.h"
#include "scn/light_environment.h"
#include "scn/mesh.h"
#include "scn/mesh_component.h"
#include "scn/mesh_renderer.h"
#include "scn/skinned_mesh_renderer.h"
#include "scn/transform_component.h"
#include "utils/assert.h"
#include "utils/four_cc.h"
#include "utils/property_list.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace scn {

namespace {

constexpr std::uint32_t kSceneTagScene = utils::fourCC("scn_");
constexpr std::uint32_t kSceneTagVersion = utils::fourCC("vers");
constexpr std::uint32_t kSceneTagDescription = utils::fourCC("sdsc");
constexpr std::uint32_t kSceneTagUuid = utils::fourCC("uuid");
constexpr std::uint32_t kSceneTagName = utils::fourCC("name");
constexpr std::uint32_t kSceneTagThumbnail = utils::fourCC("thmb");
constexpr std::uint32_t kSceneTagLayerMask = utils::fourCC("lmsk");
constexpr std::uint32_t kSceneTagLatitude = utils::fourCC("glat");
constexpr std::uint32_t kSceneTagLongitude = utils::fourCC("glon");
constexpr std::uint32_t kSceneTagElevation = utils::fourCC("ghgt");
constexpr std::uint32_t kSceneTagBundle = utils::fourCC("bndl");
constexpr double kScenePi = 3.141592653589793;

// Normalised web-Mercator coordinates at zoom 0.
void sceneGeoToMap(const GeoLocation& geo, double* u, double* v) {
    const double phi = geo.latitude * kScenePi / 180.0;
    *u = (geo.longitude + 180.0) / 360.0;
    *v = (1.0 - std::log(1.0 / std::cos(phi) + std::tan(phi)) / kScenePi) / 2.0;
}

std::uint32_t sceneGetMapShown(void* context, void* buffer, std::uint32_t size) {
    if (size < 1) {
        return 0;
    }
    *static_cast<std::uint8_t*>(buffer) = (*static_cast<Scene**>(context))->isMapShown() ? 1 : 0;
    return 1;
}

void sceneSetMapShown(void* context, const void* value) {
    (*static_cast<Scene**>(context))->setMapShown(*static_cast<const std::uint8_t*>(value) != 0);
}

template<double GeoLocation::*Field>
std::uint32_t sceneGetGeo(void* context, void* buffer, std::uint32_t size) {
    if (size < sizeof(double)) {
        return 0;
    }
    const GeoLocation geo = (*static_cast<Scene**>(context))->getGeoLocation();
    std::memcpy(buffer, &(geo.*Field), sizeof(double));
    return sizeof(double);
}

template<double GeoLocation::*Field>
void sceneSetGeo(void* context, const void* value) {
    Scene* scene = *static_cast<Scene**>(context);
    GeoLocation geo = scene->getGeoLocation();
    std::memcpy(&(geo.*Field), value, sizeof(double));
    scene->setGeoLocation(geo);
}

// A fixed-size record of exactly sizeof(T) bytes.
template<class T>
bool sceneReadExact(io::Unarchiver& in, std::uint32_t tag, T* value) {
    return in.readValue(tag, value);
}

} // namespace

Scene::Scene(utils::IHeap* heap, const SceneDesc& desc)
    : utils::HeapObject(heap), renderScene_(desc.renderScene), tileRenderer_(desc.tileRenderer),
      ioManager_(desc.ioManager) {
    sys::generateUUID(&uuid_);
    registry_ = utils::createAssetBundleLibrary(heap);
    db_ = std::make_unique<EntityDB>(EntityDBDesc{kCapacity, registry_});
    transforms_ = std::make_unique<TransformComponent>(kCapacity);
    db_->registerComponent(transforms_.get(), kTransformComponentType);
    if (renderScene_ != nullptr) {
        meshManager_ = std::make_unique<gfx::MeshManager>(gfx::MeshManagerDesc{ioManager_, kCapacity});
        meshRenderer_ = std::make_unique<gfx::MeshRenderer>(gfx::MeshRendererDesc{meshManager_.get(), 16384});
        meshRenderer_->renderMask = 0xFFFFFFFF;
        renderScene_->addRenderable(meshRenderer_.get(), 0xFFFFFFFF);
        skinnedRenderer_ = std::make_unique<gfx::SkinnedMeshRenderer>(
            gfx::SkinnedMeshRendererDesc{meshManager_.get(), kCapacity});
        skinnedRenderer_->renderMask = 0xFFFFFFFF;
        renderScene_->addRenderable(skinnedRenderer_.get(), 0xFFFFFFFF);
        meshComponent_ = std::make_unique<MeshComponent>(
            MeshComponentDesc{kCapacity, meshManager_.get(), meshRenderer_.get(), registry_});
        db_->registerComponent(meshComponent_.get(), kMeshComponentType);
    }
    spatial_ = std::make_unique<SpatialComponent>(kCapacity);
    db_->registerComponent(spatial_.get(), kSpatialComponentType);
    hierarchy_ = std::make_unique<HierarchyComponent>(kCapacity);
    db_->registerComponent(hierarchy_.get(), kHierarchyComponentType);
    info_ = std::make_unique<InfoComponent>(kCapacity);
    db_->registerComponent(info_.get(), kInfoComponentType);
    db_->linkComponents();
    if (renderScene_ != nullptr) {
        lightEnvironment_ = createSceneLightEnvironment({renderScene_, ioManager_, true});
    }
}

Scene::~Scene() {
    destroySceneLightEnvironment(lightEnvironment_);
    if (meshComponent_ != nullptr) {
        // Instances give their renderer instances and meshes back before the renderer and manager go.
        meshComponent_->clear();
        db_->unregisterComponent(meshComponent_.get());
        meshComponent_.reset();
        renderScene_->removeRenderable(meshRenderer_.get());
        meshRenderer_.reset();
        renderScene_->removeRenderable(skinnedRenderer_.get());
        skinnedRenderer_.reset();
    }
    db_->unregisterComponent(info_.get());
    db_->unregisterComponent(hierarchy_.get());
    db_->unregisterComponent(spatial_.get());
    db_->unregisterComponent(transforms_.get());
    info_.reset();
    hierarchy_.reset();
    spatial_.reset();
    transforms_.reset();
    db_.reset();
    destroyMapView();
    releaseLoadedBundle();
    meshManager_.reset();
    utils::destroyAssetBundleLibrary(registry_);
}

Scene* createScene(utils::IHeap* heap, const SceneDesc& desc) {
    return utils::createHeapObject<Scene>(heap, desc);
}

void Scene::send(std::uint32_t kind, std::uint32_t changes) {
    const SceneEvent event{kind, changes};
    listeners_.dispatch(this, &event, 1u);
}

void Scene::addListener(SceneCallback callback, void* userData) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const bool added = listeners_.add(callback, userData);
    KV_CHECK(added);
}

void Scene::resetDescription() {
    sys::generateUUID(&uuid_);
    name_[0] = 0;
    thumbnail_.clear();
    thumbnail_.shrink_to_fit();
    geo_ = GeoLocation{};
    layerMask_ = 0;
    changes_ = 0;
}

void Scene::releaseLoadedBundle() {
    if (loadedBundle_ != nullptr) {
        registry_->removeBundle(loadedBundle_);
        utils::closeAssetBundle(loadedBundle_);
        loadedBundle_ = nullptr;
    }
}

void Scene::clear() {
    KV_ASSERT_OWNER_THREAD(thread_);
    send(SceneEvent::Clearing, 0);
    resetDescription();
    db_->clear();
    releaseLoadedBundle();
}

void Scene::destroyEntities(const EntityId* ids, std::uint32_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (std::uint32_t i = 0; i < count; ++i) {
        const ComponentInstanceId node = hierarchy_->lookup(ids[i]);
        if (node != 0) {
            const std::uint32_t descendants = hierarchy_->collectDescendants(idOffset(node), nullptr, 0);
            std::vector<EntityId> below(descendants);
            const std::uint32_t written =
                hierarchy_->collectDescendants(idOffset(node), below.data(), descendants);
            for (std::uint32_t k = 0; k < written; ++k) {
                db_->destroyEntity(below[k]);
            }
        }
        db_->destroyEntity(ids[i]);
    }
}

void Scene::setName(const char16_t* name) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::uint32_t length = 0;
    while (name != nullptr && length < kMaxNameUnits && name[length] != 0) {
        name_[length] = name[length];
        ++length;
    }
    name_[length] = 0;
    changes_ |= SceneEvent::Name;
}

void Scene::setGeoLocation(const GeoLocation& location) {
    KV_ASSERT_OWNER_THREAD(thread_);
    geo_ = location;
    changes_ |= SceneEvent::Geo;
    if (mapView_ != nullptr) {
        double u = 0;
        double v = 0;
        sceneGeoToMap(geo_, &u, &v);
        mapView_->setOrigin(u, v, 0);
    }
}

void Scene::setMapShown(bool shown) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (shown == (mapView_ != nullptr)) {
        return;
    }
    if (!shown) {
        layerMask_ &= ~1u;
        destroyMapView();
        return;
    }
    layerMask_ |= 1;
    if (tileRenderer_ != nullptr) {
        mapView_ = map::TileRendererCreateView3D(tileRenderer_);
    }
    if (mapView_ == nullptr) {
        coordinateView_ = std::make_unique<map::TileRendererView3D>(nullptr);
        mapView_ = coordinateView_.get();
    }
    double u = 0;
    double v = 0;
    sceneGeoToMap(geo_, &u, &v);
    mapView_->setOrigin(u, v, 0);
    if (coordinateView_ == nullptr && renderScene_ != nullptr) {
        // The ground is drawn before everything else.
        renderScene_->addRenderable(map::getRenderable(mapView_), 0);
    }
}

void Scene::destroyMapView() {
    if (coordinateView_ != nullptr) {
        coordinateView_.reset();
    } else if (mapView_ != nullptr) {
        if (renderScene_ != nullptr) {
            renderScene_->removeRenderable(map::getRenderable(mapView_));
        }
        map::TileRendererDestroyView3D(tileRenderer_, mapView_);
    }
    mapView_ = nullptr;
}

void Scene::setThumbnail(const void* bytes, std::uint64_t size) {
    KV_ASSERT_OWNER_THREAD(thread_);
    thumbnail_.clear();
    if (size != 0 && bytes != nullptr) {
        const auto* data = static_cast<const std::uint8_t*>(bytes);
        thumbnail_.assign(data, data + size);
    }
    changes_ |= SceneEvent::Thumbnail;
}

void Scene::addProperties(utils::PropertyList& sheet) {
    KV_ASSERT_OWNER_THREAD(thread_);
    Scene* self = this;
    sheet.addCategory(utils::fourCC("sgeo"), "Geo location", &self, sizeof self);
    sheet.addProperty(utils::fourCC("sgen"), "Enable", utils::fourCC("bool"), sceneGetMapShown,
                      sceneSetMapShown);
    sheet.addProperty(utils::fourCC("glat"), "Latitude", utils::fourCC("f64_"),
                      sceneGetGeo<&GeoLocation::latitude>, sceneSetGeo<&GeoLocation::latitude>);
    sheet.addProperty(utils::fourCC("glon"), "Longitude", utils::fourCC("f64_"),
                      sceneGetGeo<&GeoLocation::longitude>, sceneSetGeo<&GeoLocation::longitude>);
    sheet.addProperty(utils::fourCC("gele"), "Elevation", utils::fourCC("f64_"),
                      sceneGetGeo<&GeoLocation::elevation>, sceneSetGeo<&GeoLocation::elevation>);
    for (int i = 0; i < db_->getComponentCount(); ++i) {
        db_->getComponent(i)->addSceneProperties(sheet);
    }
}

void Scene::update() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (changes_ != 0) {
        const std::uint32_t changes = changes_;
        changes_ = 0;
        send(SceneEvent::DescriptionChanged, changes);
    }
    db_->flushDestroyedEntities();
    const TransformBatch* batch = transforms_->collectChanges();
    if (batch != nullptr) {
        if (meshComponent_ != nullptr) {
            meshComponent_->updateTransforms(*batch);
        }
        spatial_->updateTransforms(*batch);
    }
}

bool Scene::isMeshRenderingEnabled() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return meshRenderer_ != nullptr && meshRenderer_->isEnabled();
}

void Scene::setMeshRenderingEnabled(bool enabled) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (meshRenderer_ != nullptr) {
        meshRenderer_->setEnabled(enabled);
    }
}

std::uint32_t Scene::raycast(const Ray& ray, float maxDistance, float* outDistance,
                             math::vec3* outNormal) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    RayHit hit{};
    const std::uint32_t result = spatial_->raycast(ray, maxDistance, &hit);
    if (outDistance != nullptr) {
        *outDistance = result != 0 ? hit.distance : maxDistance;
    }
    if (outNormal != nullptr) {
        *outNormal = result != 0 ? hit.normal : math::vec3{0, 0, 0};
    }
    return result;
}

bool Scene::localToGeo(const double point[2], double outGeo[2]) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (mapView_ == nullptr) {
        return false;
    }
    const map::TileCoordinate tile =
        mapView_->localToTile({static_cast<float>(point[0]), static_cast<float>(point[1]), 0});
    const double s = std::ldexp(1.0, static_cast<int>(tile.zoom));
    outGeo[0] = std::atan(std::sinh(kScenePi - 2 * kScenePi * tile.y / s)) * 57.29577951308232;
    outGeo[1] = tile.x / s * 360.0 - 180.0;
    return true;
}

bool Scene::geoToLocal(const double geo[2], math::vec3* outPoint) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (mapView_ == nullptr) {
        return false;
    }
    double u = 0;
    double v = 0;
    sceneGeoToMap({geo[0], geo[1], 0}, &u, &v);
    *outPoint = mapView_->tileToLocal({u, v, 0});
    return true;
}

bool Scene::save(const char* path, std::uint32_t withAssets) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (ioManager_ == nullptr) {
        return false;
    }
    io::AtomicFileRWStream stream(ioManager_, path, "wb");
    if (!stream.isOpen()) {
        return false;
    }
    io::TaggedArchiver out(&stream, heap());
    std::uint32_t nameLength = 0;
    while (name_[nameLength] != 0) {
        ++nameLength;
    }
    bool saved = out.beginContainer(kSceneTagScene, 1) &&
                 out.writeInteger(kSceneTagVersion, std::uint32_t{1}) &&
                 out.beginContainer(kSceneTagDescription, 1) && out.writeValue(kSceneTagUuid, uuid_) &&
                 out.writeData(kSceneTagName, name_, nameLength * 2, io::kArchiveWideString) &&
                 out.writeData(kSceneTagThumbnail, thumbnail_.data(),
                               static_cast<std::uint32_t>(thumbnail_.size()), io::kArchiveRaw) &&
                 out.writeInteger(kSceneTagLayerMask, layerMask_) &&
                 out.writeFloat(kSceneTagLatitude, geo_.latitude) &&
                 out.writeFloat(kSceneTagLongitude, geo_.longitude) &&
                 out.writeFloat(kSceneTagElevation, geo_.elevation) && out.endContainer();
    if (saved && withAssets == 1) {
        saved = out.beginContainer(kSceneTagBundle, 1);
        utils::AssetBundleEncoder* encoder =
            saved ? utils::createAssetBundleEncoder(heap(), &stream) : nullptr;
        const bool encoded = encoder != nullptr && db_->encodeAssets(*encoder) && encoder->finish();
        utils::destroyAssetBundleEncoder(encoder);
        saved = out.endContainer() && encoded;
    }
    saved = saved && db_->save(out) && out.endContainer();
    // Only a save that went through all the way replaces the file; otherwise the stream's destructor
    // discards the temporary file.
    return saved && stream.close();
}

bool Scene::loadSections(io::TaggedUnarchiver& in, io::IReadStream& stream, const char* path,
                         std::uint32_t* outLayerMask) {
    std::uint32_t entries = 0;
    std::uint32_t version = 0;
    if (!in.beginContainer(kSceneTagScene, &entries) || !in.readValue(kSceneTagVersion, &version) ||
        !in.beginContainer(kSceneTagDescription, &entries)) {
        return false;
    }
    sys::uuid_t uuid{};
    char16_t name[kMaxNameUnits + 1] = {};
    if (!sceneReadExact(in, kSceneTagUuid, &uuid)) {
        return false;
    }
    uuid_ = uuid;
    if (!in.readWideString(kSceneTagName, name, kMaxNameUnits + 1)) {
        return false;
    }
    std::memcpy(name_, name, sizeof name);
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    std::uint32_t extra = 0;
    if (!in.findRecord(kSceneTagThumbnail, &size, &type, &extra) || (type & io::kArchiveCompressedBit) != 0) {
        return false;
    }
    std::vector<std::uint8_t> thumbnail(size);
    if (size != 0 && in.readPayload(thumbnail.data(), size, 0) != size) {
        return false;
    }
    thumbnail_ = std::move(thumbnail);
    if (!sceneReadExact(in, kSceneTagLayerMask, outLayerMask) ||
        !sceneReadExact(in, kSceneTagLatitude, &geo_.latitude) ||
        !sceneReadExact(in, kSceneTagLongitude, &geo_.longitude) ||
        !sceneReadExact(in, kSceneTagElevation, &geo_.elevation)) {
        return false;
    }
    in.endContainer();
    io::TaggedUnarchiver::RecordHeader bundle{};
    if (in.findTag(kSceneTagBundle, &bundle) &&
        (bundle.type & io::kArchiveTypeMask) == io::kArchiveContainer) {
        // The bundle's own format starts at the container's payload, where the search left the stream.
        utils::AssetBundle* opened = utils::openAssetBundle(heap(), path, stream.tell());
        if (opened != nullptr) {
            loadedBundle_ = opened;
            registry_->addBundle(opened);
        }
    }
    return db_->load(in);
}

bool Scene::load(const char* path) {
    KV_ASSERT_OWNER_THREAD(thread_);
    releaseLoadedBundle();
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    io::FileRWStream stream(file, true);
    send(SceneEvent::LoadBegins, 0);
    io::TaggedUnarchiver in(&stream, heap());
    std::uint32_t layerMask = 0;
    const bool loaded = loadSections(in, stream, path, &layerMask);
    if (loaded) {
        setMapShown((layerMask & 1) != 0);
    }
    send(SceneEvent::LoadEnded, 0);
    return loaded;
}

} // namespace scn
