#pragma once
// The installation tool strip of the device management screen: whether a tool is around, which one is
// selected and whether the computer is joined to its WLAN (a green icon) or not (a grey one). It slides in
// while at least one tool is available and out while none is; a tap asks for the selected tool's
// configuration screen. Main thread.

#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <functional>
#include <memory>

namespace devicemanagement {

class IPoeDataSource;
enum class PoeDeviceEvent : std::int32_t;
class PoeDevice;

class PoeInfoView final : public ui::UIView {
public:
    PoeInfoView(math::vec2 position, UISize size);
    ~PoeInfoView() override;

    // Follows the source (null: none); the same source again changes nothing.
    void setDataSource(IPoeDataSource* source);
    void refresh(bool animated);
    bool isIn() const { return in_; }
    // Where the strip sits while it is in (its owner's layout moves it); out, it waits just below.
    void setInPosition(math::vec2 position);
    // The strip's top edge while in, or the edge it leaves free while out: told when it starts to slide and
    // when its place moves.
    std::function<void(float top)> onTopChanged;

    bool onPointerDown(const ui::UIEvent& event) override;
    void onPointerUp(const ui::UIEvent& event) override;
    void onPointerCancel(const ui::UIEvent& event) override;

    const std::shared_ptr<ui::UILabel>& nameLabel() const { return name_; }
    const std::shared_ptr<ui::UILabel>& iconLabel() const { return icon_; }

private:
    void onDataSourceEvent(PoeDeviceEvent kind, PoeDevice* tool, std::int32_t index);
    void slide(bool in, bool animated);

    IPoeDataSource* source_ = nullptr;
    std::shared_ptr<ui::UILabel> title_;
    std::shared_ptr<ui::UILabel> name_;
    std::shared_ptr<ui::UILabel> icon_;
    math::vec2 inPosition_;
    bool in_ = false;
};

} // namespace devicemanagement
