// Which cloud errors each list shows and which button a row offers.

#include "cloud/cloud_error_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

sys::uuid_t rowsId(std::uint8_t seed) {
    return sys::uuid_t{{seed, static_cast<std::uint64_t>(seed) << 8}};
}

CloudErrorEntry rowsEntry(std::int32_t code, const sys::uuid_t& project, const sys::uuid_t& item) {
    CloudErrorEntry entry;
    entry.code = code;
    entry.projUUID = project;
    entry.itemUUID = item;
    return entry;
}

TEST(CloudErrorRows, EachListShowsTheErrorsOfItsPlace) {
    const sys::uuid_t project = rowsId(1);
    const sys::uuid_t other = rowsId(2);
    const sys::uuid_t cameraA = rowsId(3);
    const sys::uuid_t cameraB = rowsId(4);
    const std::vector<CloudErrorEntry> entries = {
        rowsEntry(15, project, cameraA), // 0 camera conflict
        rowsEntry(15, project, cameraB), // 1 camera conflict of another camera
        rowsEntry(11, {}, {}),           // 2 Dropbox not reachable, no project
        rowsEntry(6, project, project),  // 3 corrupted sync file
        rowsEntry(1, project, cameraB),  // 4 duplicate MAC
        rowsEntry(6, other, other),      // 5 another project's error
        rowsEntry(14, {}, {}),           // 6 import refused (account group)
        rowsEntry(10, project, {}),      // 7 in no group
    };
    struct Case {
        CloudErrorFilter filter;
        std::vector<std::int32_t> rows;
    };
    const Case cases[] = {
        // The projects browser: both camera conflicts are one row.
        {{{}, project, 6, false, true}, {0, 2, 3, 4}},
        // A device's list: its own conflict and MAC error.
        {{cameraB, project, 6, true, true}, {1, 2, 3, 4}},
        // The cloud project settings: every item error of the project.
        {{{}, project, 6, true, true}, {0, 1, 2, 3, 4}},
        // The Dropbox account settings.
        {{{}, {}, 10, false, true}, {2, 6}},
        // The import and export uploads: the global group only.
        {{{}, project, 2, true, false}, {2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selectCloudErrorRows(entries, c.filter), c.rows) << "groups " << c.filter.groups;
    }
}

TEST(CloudErrorRows, TheRowButtonFollowsTheCodeAndTheList) {
    const sys::uuid_t project = rowsId(1);
    const sys::uuid_t camera = rowsId(3);
    const CloudErrorFilter browser{{}, project, 6, false, true};
    const CloudErrorFilter device{camera, project, 6, true, true};
    const CloudErrorFilter silent{{}, project, 2, true, false};
    struct Case {
        std::int32_t code;
        sys::uuid_t item;
        const CloudErrorFilter* filter;
        CloudErrorAction action;
    };
    const Case cases[] = {
        {4, project, &browser, CloudErrorAction::Repair},  {6, project, &browser, CloudErrorAction::Repair},
        {15, project, &browser, CloudErrorAction::Repair}, {15, camera, &browser, CloudErrorAction::None},
        {15, camera, &device, CloudErrorAction::Repair},   {11, {}, &browser, CloudErrorAction::Retry},
        {16, {}, &browser, CloudErrorAction::Retry},       {3, {}, &browser, CloudErrorAction::Remove},
        {17, camera, &browser, CloudErrorAction::Remove},  {1, camera, &browser, CloudErrorAction::None},
        {14, {}, &browser, CloudErrorAction::None},        {40, {}, &browser, CloudErrorAction::None},
        {11, {}, &silent, CloudErrorAction::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cloudErrorRowAction(rowsEntry(c.code, project, c.item), *c.filter), c.action) << c.code;
    }
    EXPECT_TRUE(cloudErrorRowShowsPath(17));
    EXPECT_FALSE(cloudErrorRowShowsPath(15));
    EXPECT_FALSE(cloudErrorRowShowsPath(1));
}

} // namespace
