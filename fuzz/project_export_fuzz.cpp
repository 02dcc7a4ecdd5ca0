// The single-file project import over arbitrary bytes, through the real encryption and on to the save. The
// input is a ".kelvx" whose top-level "edbl" record holds the private archive in the clear: the target
// encrypts that record under the password it imports with and recomputes the digest, so the readers see the
// mutated cameras, snapshots and calibration files. The import runs into a fresh project of a projects
// manager on a temporary folder; the project is then saved with all its cameras and deleted again.
#include "common/app_services.h"
#include "io/io_manager_linux.h"
#include "io/stream.h"
#include "projects/calibration_summary.h"
#include "projects/project.h"
#include "projects/projectIO/project_export.h"
#include "projects/projects_manager_impl.h"
#include "sys/crypt.h"
#include "sys/encrypted_blob.h"
#include "utils/byte_order.h"
#include "utils/four_cc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kExportFuzzPassword[] = "fuzz";
constexpr std::size_t kExportFuzzBodyOffset = 32;
constexpr std::size_t kExportFuzzRecordHeader = 9;

// A temporary application-data folder with a projects manager on it, made once per process.
class ExportFuzzEnvironment {
public:
    ExportFuzzEnvironment() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kv_export_fuzz_XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            folder_ = pattern;
        }
        const std::string data = folder_ + "/appdata";
        const std::string local = folder_ + "/local";
        io::IOManagerOverrides overrides;
        overrides.applicationDataPath = data.c_str();
        overrides.localApplicationDataPath = local.c_str();
        io_ = std::make_unique<io::IOManagerLinux>(nullptr, "kelvara", "Kelvara", &overrides);
        AppServices services;
        services.heap = utils::defaultHeap();
        services.io = io_.get();
        manager_ = std::make_unique<ProjectsManagerImpl>(services);
        (void)manager_->initialize();
        project::setCalibrationSummaryReader(&acceptAnyCalibration);
    }
    ~ExportFuzzEnvironment() {
        project::setCalibrationSummaryReader(nullptr);
        manager_.reset();
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }

    ProjectsManagerImpl& manager() { return *manager_; }

private:
    static bool acceptAnyCalibration(project::CalibrationSummary&, std::uint16_t* cameraLine,
                                     io::IReadStream& stream) {
        std::uint8_t byte = 0;
        if (cameraLine != nullptr) {
            *cameraLine = stream.read(&byte, 1) == 1 ? byte : 0;
        }
        return true;
    }

    std::string folder_;
    std::unique_ptr<io::IOManagerLinux> io_;
    std::unique_ptr<ProjectsManagerImpl> manager_;
};

void appendRecordHeader(std::vector<std::uint8_t>& out, std::uint32_t tag, std::uint32_t size,
                        std::uint8_t type) {
    std::uint8_t header[kExportFuzzRecordHeader];
    utils::storeLe32(header, tag);
    utils::storeLe32(header + 4, size);
    header[8] = type;
    out.insert(out.end(), header, header + sizeof header);
}

// The file the importer sees: every top-level "edbl" record encrypted, the digest recomputed.
std::vector<std::uint8_t> sealExport(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out(data, data + (size < kExportFuzzBodyOffset ? size : kExportFuzzBodyOffset));
    if (size < kExportFuzzBodyOffset) {
        return out;
    }
    std::size_t at = kExportFuzzBodyOffset;
    while (size - at >= kExportFuzzRecordHeader) {
        const std::uint32_t tag = utils::loadLe32(data + at);
        const std::uint32_t length = utils::loadLe32(data + at + 4);
        const std::uint8_t type = data[at + 8];
        if (length > size - at - kExportFuzzRecordHeader) {
            break;
        }
        const std::uint8_t* payload = data + at + kExportFuzzRecordHeader;
        if (tag == utils::fourCC("edbl")) {
            std::vector<std::uint8_t> blob(sys::encryptedBlobSize(sys::CA_AES128, length));
            const sys::CryptResult result =
                sys::encryptBlob(sys::CA_AES128, kExportFuzzPassword, std::strlen(kExportFuzzPassword),
                                 payload, length, blob.data(), blob.size());
            if (result.status != sys::kCryptSuccess) {
                return {};
            }
            appendRecordHeader(out, tag, static_cast<std::uint32_t>(result.length), type);
            out.insert(out.end(), blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(result.length));
        } else {
            out.insert(out.end(), data + at, payload + length);
        }
        at += kExportFuzzRecordHeader + length;
    }
    out.insert(out.end(), data + at, data + size);
    (void)sys::sha1(out.data() + kExportFuzzBodyOffset, out.size() - kExportFuzzBodyOffset, out.data() + 12);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ExportFuzzEnvironment environment;
    std::vector<std::uint8_t> bytes = sealExport(data, size);
    io::BufferRWStream preview(bytes.data(), bytes.size());
    project::ExportFileInfo info;
    (void)project::readExportFileInfo(info, preview);
    (void)project::checkExportPassword(preview, kExportFuzzPassword, nullptr);

    ProjectsManagerImpl& manager = environment.manager();
    std::unique_ptr<project::Project> record = manager.createProject(0);
    std::memcpy(record->password, kExportFuzzPassword, sizeof kExportFuzzPassword);
    record->keyFileOutdated = 1;
    io::BufferRWStream stream(bytes.data(), bytes.size());
    if (project::readExportFile(*record, stream, nullptr, &manager, 0, true) == project::kExportOk) {
        (void)manager.saveProject(*record, 0);
        (void)record->saveAllDevices();
    }
    if (manager.findProject(record->info_.id) != nullptr) {
        (void)manager.deleteProject(record->info_);
    }
    return 0;
}
