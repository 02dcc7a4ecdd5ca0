#pragma once
// What the project model's tests and benchmark need around a model: the main and timed task queues, scan
// discovery on this process's loopback group, a local project store in a temporary folder, and a workspace,
// a device list and user settings that record what the model asks of them.

#include "model/cloud_error_list.h"
#include "model/project_model.h"
#include "projects/projectIO/connectors/connector_file_system.h"
#include "support/project_test_support.h"
#include "support/voq_test_support.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support::fendra {

using namespace std::chrono_literals;

class ModelServices {
public:
    ModelServices();
    ~ModelServices();
    ModelServices(const ModelServices&) = delete;
    ModelServices& operator=(const ModelServices&) = delete;

    // Runs the main queue until `done` holds; false on time-out.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60000ms);
    void pump() { queue->execute(-1); }
    // A project record in the local store, saved with its cameras; empty on failure.
    std::unique_ptr<project::Project> saveNewProject(std::vector<project::Device> devices,
                                                     std::int32_t type = 0);
    // The project read back from the store.
    std::unique_ptr<project::Project> reopen(const project::Project& project);

    // First, so that everything after it connects with them and is gone before they are given back.
    voq::GenerousTimeOuts timeOuts;
    StorageEnvironment storage;
    sys::TaskQueueManaged* queue = nullptr;
    sys::TaskQueueTimed* timed = nullptr;
    cfg::DeviceDiscoveryManager* discovery = nullptr;
    AppServices services;
    std::unique_ptr<ConnectorFileSystem> store;
};

struct HostCall {
    std::string what;
    std::u16string text;
    std::int32_t value = 0;
};

class RecordingHost : public model::IConfigurationHost {
public:
    void connectToAccessPoint(std::uint32_t, const model::AccessPointRecord& record, std::uint32_t) override;
    void openImageSettings(const model::CameraAddress& address,
                           const model::ImageSettingsOptions& options) override;
    void openLineEntry(std::uint32_t number) override {
        calls.push_back({"line", {}, static_cast<int>(number)});
    }
    void askLoginPassword(model::TextCompletion completion) override;
    void askTurnOffWlan(model::DeviceData*, model::AnswerCompletion completion) override;
    void leaveSingleCameraDevice() override { calls.push_back({"leave", {}, 0}); }
    void showCameraDefaults() override { calls.push_back({"cameraDefaults", {}, 0}); }
    void showMessage(model::HostMessageMode mode, model::HostMessageKind kind, const char16_t* text,
                     std::int32_t value, const project::Device*, model::AnswerCompletion completion) override;
    void showFileConflict(const project::Device&, const project::Device&,
                          model::AnswerCompletion completion) override;
    void disconnectWlan(std::uint32_t, std::uint32_t, std::int32_t parameter) override {
        calls.push_back({"disconnect", {}, parameter});
    }
    void showHint(model::HintKind kind, std::function<void()> doNotShowAgain,
                  std::function<void()> confirm) override;
    void deviceSaveFailed(const sys::uuid_t& id) override {
        failedSaves.push_back(id);
        calls.push_back({"saveFailed", {}, 0});
    }

    std::size_t count(const std::string& what) const;
    // The name a message is recorded under in `calls`.
    static std::string messageCall(model::HostMessageMode mode, model::HostMessageKind kind);

    std::vector<HostCall> calls;
    std::vector<sys::uuid_t> failedSaves;
    model::TextCompletion loginCompletion;
    model::AnswerCompletion wlanCompletion;
    model::AnswerCompletion messageCompletion;
    model::AnswerCompletion conflictCompletion;
    std::function<void()> hintDoNotShowAgain;
    std::function<void()> hintConfirm;
};

class RecordingDevicesDelegate : public model::IProjectModelDevicesDelegate {
public:
    void devicesDidReload() override { events.push_back("reload"); }
    void selectionDidClear() override { events.push_back("clear"); }
    void selectRow(model::IndexPath p) override { events.push_back(describe("select", p)); }
    void rowInserted(model::IndexPath p, bool animated) override {
        events.push_back(describe(animated ? "insert*" : "insert", p));
    }
    void rowDidUpdate(model::IndexPath p) override { events.push_back(describe("update", p)); }
    void rowRemoved(model::IndexPath p) override { events.push_back(describe("remove", p)); }
    std::size_t count(const std::string& prefix) const;
    static std::string describe(const char* what, model::IndexPath p);

    std::vector<std::string> events;
};

class MemorySettings : public model::IUserSettings {
public:
    bool hasKey(const sys::uuid_t& key) const override;
    void storeKey(const sys::uuid_t& key) override { keys.push_back(key); }
    bool syncCameraTimeWithConfiguration() const override { return syncTime; }

    std::vector<sys::uuid_t> keys;
    bool syncTime = false;
};

// A saved entry for a camera of the project: the fields of makeDevice, with a list kind of 0 or 1 and the
// camera at a loopback address of this process (host 1 to 254).
project::Device makeCameraEntry(const project::Project& owner, int seed, bool completed, int host);

} // namespace testing_support::fendra
