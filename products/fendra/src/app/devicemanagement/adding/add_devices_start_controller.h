#pragma once
// The menu from which the user chooses how cameras come into the open project: from a tab-separated file,
// as an empty entry, by QR code, from the network scan, over a camera's own WLAN or by IP address. It opens
// no screens itself: each entry asks the project workspace to show its adding screen and hands it one of
// the menu's completions, which put the cameras into the project model and tell the user about cameras
// that were not added.
//
// Main thread only.

#include "fendra_fwd.h"
#include "model/project_model.h"
#include "ui/text_id.h"
#include "ui/ui_fwd.h"
#include "ui/view_controller.h"
#include "video/video_fwd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace devicemanagement {

class AddDevicesStartController final : public ui::UIViewController {
public:
    // What the menu needs besides the workspace and the model; each may be missing.
    struct Context {
        // Where the MAC addresses a network scan chose are looked up.
        cfg::DeviceDiscoveryManager* discovery = nullptr;
        // Notification 9 (a camera's IPv4 address) opens adding by IP address.
        NotificationsManager* notifications = nullptr;
        // Whether the last scan or address search asked for the cameras' own settings.
        std::function<bool()> importsCameraSettings;
        // Shows a message in the notification centre.
        std::function<void(const char16_t* text)> notify;
        // Called before an entry asks the workspace for its screen (the menu's presenter closes it).
        std::function<void()> entryChosen;
    };
    enum class Entry { ImportFile, AddManually, ScanQrCode, ScanNetwork, ConnectWlan, EnterIpAddress };

    AddDevicesStartController(model::IConfigurationHost& host, model::ProjectModel& model, Context context);
    ~AddDevicesStartController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    // The title wraps to the menu's width and the entries follow below it.
    void onViewLayout(UISize size, UISize previousSize) override;
    void layoutContent(UISize size);
    // What tapping the entry does.
    void choose(Entry entry);
    // Opens adding by IP address with a camera's address (four bytes in text order).
    void addCameraAtAddress(const std::uint8_t address[4]);

    // The completions handed to the workspace.
    std::int32_t addScannedDevices(const std::vector<std::u16string>& macs);
    std::int32_t addQrCodeDevices(const std::vector<std::u16string>& texts);
    std::int32_t addDeviceFoundByIp(model::DeviceData* device);
    void addImportedDevices(std::int32_t added, std::int32_t skipped, std::int32_t failed);

    // ---- inspection
    ui::UILabel* titleLabel() const { return titleLabel_.get(); }
    ui::UIFormView* menuForm() const { return menuForm_.get(); }
    ui::UIButton* entryButton(Entry entry) const;

private:
    // What the completions held by the workspace need: they outlive the menu, which closes as soon as an
    // entry is chosen.
    struct Routes {
        model::ProjectModel* model = nullptr;
        Context context;
    };
    static void onAddressNotification(void* observer, void* data);
    bool hasRoom();
    void report(std::optional<ui::TextId> text);
    static std::int32_t addScannedTo(const Routes& routes, const std::vector<std::u16string>& macs);
    static std::int32_t addQrCodesTo(const Routes& routes, const std::vector<std::u16string>& texts);
    static std::int32_t addFoundByIpTo(const Routes& routes, model::DeviceData* device);
    static std::int32_t addWlanCameraTo(const Routes& routes, const std::uint8_t* mac, std::uint32_t code);
    static void reportImport(const Routes& routes, std::int32_t added, std::int32_t skipped,
                             std::int32_t failed);
    static void report(const Routes& routes, std::optional<ui::TextId> text);

    model::IConfigurationHost& host_;
    model::ProjectModel& model_;
    Context context_;
    std::shared_ptr<ui::UILabel> titleLabel_;
    std::shared_ptr<ui::UIFormView> menuForm_;
    std::vector<std::pair<Entry, std::shared_ptr<ui::UIButton>>> buttons_;
    std::shared_ptr<Routes> routes_;
};

} // namespace devicemanagement
