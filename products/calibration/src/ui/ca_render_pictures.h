#pragma once
// Pictures of the calibration as render-system images: encoded pictures become RGBA textures, and images are
// read back as RGBA rows for snapshots. The render system must exist; reading back runs on its executing
// thread (the main thread).

#include "data/ca_source_control.h"
#include "io/io_fwd.h"

CaSourceControlServices caRenderPictureServices(io::IOManager* ioManager);
