#pragma once
// Forward declarations of the types the scn headers define, with the tags of their
// definitions. Written by scripts/generate-forward-headers.py; do not edit.

namespace gfx {

struct GltfImportResult;
struct Mesh;
struct MeshBvhNode;
struct MeshConstantRange;
struct MeshDrawRecord;
struct MeshDrawVisit;
struct MeshEvent;
struct MeshFileContent;
struct MeshFileHeader;
struct MeshFileMaterial;
struct MeshFileSource;
struct MeshFileStream;
struct MeshFileSubmesh;
class MeshInstanceSlots;
struct MeshIntersector;
class MeshManager;
struct MeshManagerDesc;
class MeshRenderer;
struct MeshRendererDesc;
struct MeshSubmesh;
struct SkinnedMeshDrawRecord;
class SkinnedMeshRenderer;
struct SkinnedMeshRendererDesc;
struct WatertightRay;

} // namespace gfx

namespace scn {

struct AnimationChannel;
struct AnimationClip;
struct AnimationClipDesc;
struct AnimationContext;
struct ComponentTypeInfo;
class EntityComponent;
class EntityDB;
struct EntityDBDesc;
struct EntityKeyHash;
struct GeoLocation;
class HierarchyComponent;
struct HierarchyEvent;
class InfoComponent;
struct InfoEvent;
struct InfoRecord;
struct JointTransform;
class MeshComponent;
struct MeshComponentDesc;
template<class Key, class Value, class Hash>
class OpenHashMap;
struct PoseData;
struct Ray;
struct RayHit;
class Scene;
struct SceneDesc;
struct SceneEnvironmentRecord;
struct SceneEvent;
class SceneLightEnvironment;
struct SceneLightEnvironmentDesc;
struct Skeleton;
struct SkeletonData;
struct SkeletonPose;
struct SpatialBox;
class SpatialComponent;
struct SpatialShapeDesc;
struct SpatialSphere;
struct TransformBatch;
class TransformComponent;
struct Uuid16;
struct UuidKeyHash;

} // namespace scn
