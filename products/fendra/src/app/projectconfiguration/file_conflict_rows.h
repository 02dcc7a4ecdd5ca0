#pragma once

#include "projects/project_device.h"

#include <string>
#include <vector>

// The side-by-side comparison of a camera's local and cloud record: section headers and rows with the
// two values as shown and whether they differ. Addresses that show nothing on both sides do not differ.

struct FileConflictRow {
    // Non-empty: a section header starts here (the row's other fields are empty).
    std::u16string header;
    std::u16string title;
    std::u16string local;
    std::u16string cloud;
    bool differs = false;
};

std::vector<FileConflictRow> buildFileConflictRows(const project::Device& local,
                                                   const project::Device& cloud);

// The dotted text of an address in network order; empty for 0 and for all-ones.
std::u16string fileConflictAddressText(std::uint32_t address);
// A mask in network order is valid when its one bits, read from the top, are contiguous.
bool isValidSubnetMask(std::uint32_t mask);
// "major.minor.0build".
std::u16string fileConflictFirmwareText(std::uint32_t version);
