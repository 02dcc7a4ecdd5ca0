#include "project/ca_project_data.h"

void initProjectView(CaProjectView* view) {
    *view = CaProjectView{};
}

void initProjectSnapshot(CaProjectSnapshot* snapshot) {
    *snapshot = CaProjectSnapshot{};
}

void resetProjectData(CaProjectData* data) {
    *data = CaProjectData{};
    addProjectView(data);
}

int32_t addProjectView(CaProjectData* data) {
    data->views.emplace_back();
    initProjectView(&data->views.back());
    data->info.views.emplace_back();
    return static_cast<int32_t>(data->views.size()) - 1;
}

bool removeProjectView(CaProjectData* data, int32_t index) {
    if (index <= 0 || static_cast<size_t>(index) >= data->views.size()) {
        return false;
    }
    data->views.erase(data->views.begin() + index);
    if (static_cast<size_t>(index) < data->info.views.size()) {
        data->info.views.erase(data->info.views.begin() + index);
    }
    if (data->view_active_idx == index) {
        data->view_active_idx = 0;
    } else if (index < data->view_active_idx) {
        --data->view_active_idx;
    }
    return true;
}
