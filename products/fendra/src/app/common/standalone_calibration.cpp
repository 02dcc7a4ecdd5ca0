#include "common/standalone_calibration.h"

#include "app/platform/application_common.h"
#include "common/user_settings.h"
#include "scn/scene.h"
#include "ui/ca_render_pictures.h"
#include "ui/navigation_controller.h"

CaAppContext makeCalibrationAppContext(const AppServices& services) {
    CaAppContext context;
    context.io_manager = services.io;
    context.task_queue = services.mainQueue;
    context.camera.devices = services.deviceManager;
    context.camera.videos = services.videoManager;
    // The camera's pictures become RGBA images for the stages, the project page and the snapshots.
    context.camera.imageProcessing = services.imageProcessing;
    context.camera.imageConvert = services.imageConvert;
    context.pictures = caRenderPictureServices(services.io);
    context.pictures.runLoop = services.runLoop;
    if (UserSettings* settings = services.userSettings) {
        // The calibration's player remembers there that its live-capture notice was seen.
        context.pictures.settings = &settings->getDictionary();
    }
    context.run_loop = services.runLoop;
    context.app_state = services.appState;
    context.services = services.application;
    // The verification person is drawn by the application's 3-D scene.
    if (const scn::Scene* scene = context.services != nullptr ? context.services->scene : nullptr) {
        context.render_scene = scene->getRenderScene();
        context.meshes = scene->getMeshManager();
        context.skinned_meshes = scene->getSkinnedMeshRenderer();
    }
    return context;
}

std::shared_ptr<CaRootViewController> showStandaloneCalibration(const AppServices& services,
                                                                ui::UINavigationController& navigation) {
    if (services.io == nullptr || services.mainQueue == nullptr || services.deviceManager == nullptr ||
        services.videoManager == nullptr || services.runLoop == nullptr) {
        return nullptr;
    }
    // The standalone defaults; the leave button (there only with a finish handler) takes it off again.
    CaLaunchOptions options;
    ui::UINavigationController* stack = &navigation;
    std::shared_ptr<std::weak_ptr<CaRootViewController>> self =
        std::make_shared<std::weak_ptr<CaRootViewController>>();
    options.onFinished = [stack, self](const CaProjectDataInfo*) {
        std::shared_ptr<CaRootViewController> controller = self->lock();
        if (controller && stack->getTopViewController() == controller.get()) {
            stack->popViewController(2);
        }
    };
    std::shared_ptr<CaRootViewController> controller =
        createCaRootViewController(makeCalibrationAppContext(services), &options);
    if (!controller) {
        return nullptr;
    }
    *self = controller;
    navigation.pushViewController(controller, 2, nullptr);
    return controller;
}
