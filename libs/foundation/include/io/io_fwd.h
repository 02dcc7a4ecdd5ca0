#pragma once
// Forward declarations of the types the io headers define, with the tags of their
// definitions. Written by scripts/generate-forward-headers.py; do not edit.

namespace io {

class Archiver;
class AtomicFileBatch;
class AtomicFileRWStream;
class BufferRWStream;
template<class BoundaryPolicy>
class BufferRWStreamT;
struct BufferRange;
class ClampBufferBoundaryPolicy;
class CsvDocument;
struct CsvLimits;
class CsvTable;
struct DirectoryEntryInfo;
class DynamicBufferRWStream;
struct EncodedJPEG;
class FileRWStream;
class FileReleaser;
struct IOChangeEvent;
class IOManager;
class IOManagerLinux;
struct IOManagerOverrides;
class IOPathEnumerator;
struct IOWatchListener;
class IReadStream;
class IReadWriteStream;
class IWriteStream;
struct ImageHolder;
struct JPEGImage;
struct JPEGMetadata;
struct JsonNode;
class JsonWriter;
struct MappedFile;
struct MappingRecord;
struct OpenFile;
struct PNGImage;
class Path;
class ResizeBufferBoundaryPolicy;
class TaggedArchiver;
class TaggedUnarchiver;
struct TextEncodingInfo;
class Unarchiver;
struct YUVImage;

} // namespace io

namespace utils {

class AssetBundle;
class AssetBundleEncoder;
class AssetBundleLibrary;
struct AssetLocation;
struct MappedAsset;

} // namespace utils
