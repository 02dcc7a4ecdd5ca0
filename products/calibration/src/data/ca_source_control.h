#pragma once
// Which picture the installer calibrates on: up to eight snapshots of the open project, taken from the
// live frame or imported from image files, each kept as a JPEG file with a thumbnail JPEG in the project's
// folder, and the selection that makes one of them the project's frame. Listeners are told about source
// events (kind 1: the picture's pose is no longer the recorded one). Main thread only.

#include "app/app_fwd.h"
#include "calibration/calibration_fwd.h"
#include "data/ca_frame.h"
#include "data/ca_image_source_bitmap.h"
#include "io/io_fwd.h"
#include "sys/thread_checker.h"
#include "ui/ui_fwd.h"
#include "utils/memory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What the source control needs of the application.
struct CaSourceControlServices {
    io::IOManager* io_manager = nullptr;
    // Turns a selected snapshot's JPEG bytes into a render image.
    CaTextureService textures;
    // Reads a render image back as 8-bit RGBA rows; false when it cannot.
    bool (*readPixels)(void* context, uint32_t image, std::vector<uint8_t>* pixels, uint32_t* width,
                       uint32_t* height, uint32_t* rowPitch) = nullptr;
    // Lets the user choose image files for a still-image project; each chosen path is imported.
    void (*pickImages)(void* context, class CaSourceControl* control) = nullptr;
    void* context = nullptr;
    // The remembered user decisions and the run loop of the dialogs; either may be null.
    app::SettingsDictionary* settings = nullptr;
    ui::UIRunLoop* runLoop = nullptr;
};

struct CaSnapshot {
    std::string path;
    std::string thumbnail_path;
    // The thumbnail as 8-bit RGBA, for the snapshot strip.
    std::vector<uint8_t> thumbnail;
    uint32_t thumbnail_width = 0;
    uint32_t thumbnail_height = 0;
    CaFrameSensorData sensor;
};

class CaSourceControl final : public utils::HeapObject {
public:
    static constexpr uint32_t kCapacity = 8;
    static constexpr uint32_t kMaxListeners = 256;
    static constexpr int32_t kEventPoseChanged = 1;

    using ListenerCallback = void (*)(void* owner, int32_t event);

    // Null without memory.
    static CaSourceControl* create(utils::IHeap* heap, const CaSourceControlServices& services);
    static void destroy(CaSourceControl* control);

    // Without a project the selection is cleared and the snapshots are forgotten (their files stay).
    void setProject(CaProject* project);
    CaProject* getProject() const { return project_; }

    // An owner registered already gets its callback replaced; false when the list is full.
    bool addListener(ListenerCallback callback, void* owner);
    // Marks the owner's entry; it goes after the current notification (or at once outside one).
    void removeListener(void* owner);
    void notifyListeners(int32_t event);

    const std::vector<CaSnapshot>& getSnapshots() const { return snapshots_; }
    static constexpr uint32_t getSnapshotCapacity() { return kCapacity; }
    int32_t getSelectedSnapshot() const { return selected_; }

    // From the project's current frame.
    void takeSnapshot();
    // The snapshot button: a still-image project lets the user pick image files, any other takes a snapshot.
    void addSnapshot();
    // A file that cannot be decoded adds nothing.
    void importImage(const char* path);
    // Saves the pixels as the next snapshot; nothing while eight exist or the folder cannot be made.
    void saveSnapshot(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch,
                      const CaFrameSensorData& sensor);
    // -1 goes back to the live picture; an index out of range does nothing.
    void selectSnapshot(int32_t index);
    void deleteSelectedSnapshot();
    void saveSnapshots(std::vector<CaProjectSnapshot>* list) const;
    // The first eight entries.
    void loadSnapshots(const std::vector<CaProjectSnapshot>& list);
    void onProjectStateChanged();

    // The panel of the stages' sidebars (see getSourceControlView), once made.
    app::SettingsDictionary* getSettings() const { return services_.settings; }
    ui::UIRunLoop* getRunLoop() const { return services_.runLoop; }
    const std::shared_ptr<CaSourceControlView>& getView() const { return view_; }
    void setView(std::shared_ptr<CaSourceControlView> view) { view_ = std::move(view); }
    // Gives the view the project; called whenever the project changes or reports a change.
    void updateView();
    // Keeps the view in step with the project's source; every update pass.
    void refreshView();
    // Shows the snapshots anew in the view's strip; after every change of the set or the selection.
    void reloadSnapshotStrip();

    // Set whenever the snapshot set changes; the root controller clears it after its automatic snapshot.
    bool isSnapshotChanged() const { return snapshotChanged_; }
    void clearSnapshotChanged() { snapshotChanged_ = false; }

    // The thumbnail of a picture: fits 100 x 60 (60 x 100 when taller than wide), aspect kept.
    static void thumbnailSize(uint32_t width, uint32_t height, uint32_t* thumbWidth, uint32_t* thumbHeight);

    CaSourceControl(utils::IHeap* heap, const CaSourceControlServices& services);

private:
    struct Listener {
        void* owner = nullptr;
        ListenerCallback callback = nullptr;
        uint32_t removed = 0;
    };

    void dropRemovedListeners();

    CaSourceControlServices services_;
    CaProject* project_ = nullptr;
    std::vector<CaSnapshot> snapshots_;
    int32_t selected_ = -1;
    uint32_t online_ = 1;
    bool snapshotChanged_ = false;
    bool iterating_ = false;
    bool removalPending_ = false;
    std::vector<Listener> listeners_;
    std::shared_ptr<CaSourceControlView> view_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
