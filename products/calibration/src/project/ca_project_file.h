#pragma once
// The ".calproj" calibration project file: a fixed little-endian header that gives the offset of a tagged
// archive holding the project document, with the pictures of the project (the still image, the snapshots
// and their thumbnails) carried inside as side files, optionally encrypted with a password. The compact
// form leaves out the source, the side files and the parameter sets; it is what cameras store.
//
// Every count read from a file is capped and checked against the bytes that hold it; a damaged record
// makes the read fail instead of filling the document with guesses. Main thread only.

#include "io/io_fwd.h"
#include "project/ca_project_data.h"
#include "sys/thread_checker.h"

#include <cstdint>

enum CaProjectSaveMode : uint32_t { PSM_Full = 0, PSM_Compact = 1 };

struct CaProjectSaveOptions {
    const uint8_t* password = nullptr; // null: side files are stored as they are
    uint32_t password_length = 0;
    uint32_t mode = PSM_Full;
};

inline constexpr uint64_t kCaProjectMagic1 = 0x45dabde315c3ddc2ull;
inline constexpr uint64_t kCaProjectMagic2 = 0x943be77fd5c64dacull;
inline constexpr uint32_t kCaProjectFileVersion = 2;
inline constexpr uint32_t kCaProjectHeaderSizeV1 = 32;
inline constexpr uint32_t kCaProjectHeaderSizeV2 = 36;

// What a file may hold; more is taken as damage.
inline constexpr uint32_t kCaProjectMaxViews = 256;
inline constexpr uint32_t kCaProjectMaxSnapshots = 256;
inline constexpr uint32_t kCaProjectMaxPolylines = 64;
inline constexpr uint32_t kCaProjectMaxElements = 256;
// The room cameras keep for the compact form.
inline constexpr uint32_t kCaProjectCompactCapacity = 16384;

// Writes header, archive and side files at the stream's position. False when anything could not be
// written: an unknown source type, a side file that cannot be read or encrypted, a failed write.
bool writeCalProject(const CaProjectData& data, io::IReadWriteStream* stream,
                     const CaProjectSaveOptions& options);

// Reads a file from the stream's position into `data`, which the caller has reset. Side files are extracted
// into `dir` (may be null for compact files). False for a foreign or damaged file, a missing identity or a
// still image that cannot be extracted; a snapshot that cannot be extracted ends its view (and the views
// after it, which come back new) without failing the read.
bool readCalProject(CaProjectData* data, const char* dir, io::IReadStream* stream,
                    const CaProjectSaveOptions& options);

// Reads only the name, the view descriptors and, when `summary` is given, the identity and source.
bool readCalProjectInfo(CaProjectDataInfo* info, CaProjectInfo* summary, io::IReadStream* stream);

// A password as typed, wiped when it has been used and when it goes.
class CaProjectPassword {
public:
    static constexpr uint32_t kCapacity = 256;

    CaProjectPassword() = default;
    CaProjectPassword(const void* bytes, uint32_t length) { assign(bytes, length); }
    ~CaProjectPassword() { clear(); }
    CaProjectPassword(const CaProjectPassword&) = delete;
    CaProjectPassword& operator=(const CaProjectPassword&) = delete;

    // Longer passwords are cut to kCapacity bytes.
    void assign(const void* bytes, uint32_t length);
    void clear();
    bool empty() const { return length_ == 0; }
    const uint8_t* data() const { return bytes_; }
    uint32_t length() const { return length_; }

private:
    uint8_t bytes_[kCapacity] = {};
    uint32_t length_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

// Saves through an atomic file stream: the file at `path` is replaced only when the whole project was
// written. `password` (may be null) is wiped afterwards.
bool saveCalProjectFile(io::IOManager* ioManager, const char* path, const CaProjectData& data, uint32_t mode,
                        CaProjectPassword* password);
// Opens and reads the file at `path`, side files into `dir`; `password` (may be null) is wiped afterwards.
bool openCalProjectFile(const char* path, const char* dir, CaProjectData* data, CaProjectPassword* password);
