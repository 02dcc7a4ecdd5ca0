#include "lby/lobby_manager.h"

namespace lby {

namespace {

class LobbyManagerImpl final : public LobbyManager {
public:
    LobbyManagerImpl(utils::IHeap* heap, const LobbyServices& services)
        : LobbyManager(heap), services_(services) {}
    const LobbyServices& services() const override { return services_; }
    int siteCount() const override { return 0; }

private:
    LobbyServices services_;
};

} // namespace

LobbyManager* createLobbyManager(const LobbyServices& services) {
    LobbyServices copy = services;
    if (copy.heap == nullptr) {
        copy.heap = utils::defaultHeap();
    }
    return utils::createHeapObject<LobbyManagerImpl>(copy.heap, copy);
}

void destroyLobbyManager(LobbyManager* manager) {
    if (manager != nullptr) {
        utils::destroyHeapObject(manager);
    }
}

} // namespace lby
