#include "io/jpeg_error_manager.h"

namespace io::detail {
namespace {

[[noreturn]] void jumpBack(j_common_ptr info) {
    // The text is formatted as the library expects of an error handler, but nobody reads it: callers only
    // learn that the data could not be handled.
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    std::longjmp(reinterpret_cast<JPEGErrorManager*>(info->err)->jump, 1);
}

void dropMessage(j_common_ptr) {}

} // namespace

jpeg_error_mgr* initJPEGErrorManager(JPEGErrorManager* manager) {
    jpeg_error_mgr* base = jpeg_std_error(&manager->base);
    base->error_exit = jumpBack;
    base->output_message = dropMessage;
    return base;
}

} // namespace io::detail
