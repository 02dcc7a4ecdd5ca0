#pragma once
// What the snapshot preview view reports to its owner: the video line the installer steps to with the
// arrows or the line selector, and the size its picture takes after a layout.
//
// Main thread only.

#include <cstdint>

class ICameraSnapshotPreviewDelegate {
public:
    virtual ~ICameraSnapshotPreviewDelegate() = default;
    // The installer stepped to `line` (from 1).
    virtual void previewLineSelected(std::uint32_t line) = 0;
    // The picture's area after a layout: its width for an area wider than high, else its height (the other
    // side 0), in points, and the window's scale.
    virtual void previewPictureAreaChanged(std::uint32_t width, std::uint32_t height, float scale) = 0;
};
