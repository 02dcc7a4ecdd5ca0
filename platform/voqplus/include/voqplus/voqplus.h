#pragma once
// The whole VOQ+ client library.

#include "voqplus/client.h"
#include "voqplus/codes.h"
#include "voqplus/network_scanner.h"
#include "voqplus/rtp_streamer.h"
#include "voqplus/stream.h"
#include "voqplus/system.h"
#include "voqplus/types.h"
