#pragma once

// The error handling shared by our JPEG decoders and encoder. libjpeg reports a fatal error by calling
// error_exit, which must not return: ours jumps back to the wrapper that set the jump buffer, and the
// wrapper then releases everything it took and returns an empty result.
//
// Code between setjmp and the jump runs libjpeg calls only; C++ objects with destructors never live in the
// frames a jump crosses.

#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

namespace io::detail {

struct JPEGErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Installs the standard error manager with our fatal-error and message handlers and returns it for
// cinfo->err. Warnings (such as the premature end of data) are not printed.
jpeg_error_mgr* initJPEGErrorManager(JPEGErrorManager* manager);

} // namespace io::detail
