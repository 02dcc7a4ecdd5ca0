#pragma once

// The widget gallery: one cell per widget kind, laid out in a grid, each with its kind's name above the
// widget, so that a person can look at every widget of the toolkit in one window.

#include "ui/ui_rect.h"
#include "ui/view.h"

#include <memory>
#include <string>
#include <vector>

namespace gallery {

struct GalleryCell {
    std::string name;
    UIRect frame;  // the whole cell, in the gallery's coordinates
    UIRect widget; // where the widget sits, in the gallery's coordinates
};

struct Gallery {
    std::shared_ptr<ui::UIView> root;
    std::vector<GalleryCell> cells;
};

constexpr int kGalleryColumns = 5;
constexpr float kGalleryTitleHeight = 22;
constexpr float kGalleryMargin = 8;

// The gallery's view tree over `size`: a white root with one cell per widget kind, row by row. A text
// context (setUITextContext) must be set before the labels draw.
Gallery buildWidgetGallery(UISize size);

} // namespace gallery
