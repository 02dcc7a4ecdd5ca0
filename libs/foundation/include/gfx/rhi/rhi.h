#pragma once

// The rendering hardware interface in one include.

#include "gfx/rhi/rhi_device.h"
#include "gfx/rhi/rhi_format.h"
#include "gfx/rhi/rhi_framebuffer.h"
#include "gfx/rhi/rhi_pipeline.h"
#include "gfx/rhi/rhi_resources.h"
