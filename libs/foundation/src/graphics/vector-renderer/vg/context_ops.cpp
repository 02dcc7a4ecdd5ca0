// The public drawing calls of the vector context: each forwards to the operation table in force, so the
// same calls draw or record into a command list.

#include "graphics/vector-renderer/vg/context_ops.h"

namespace vg {

namespace {

constexpr ContextVTable kImmediateOperations = {
#define KV_VG_IMMEDIATE_SLOT(result, slot, name, params, args) imm::slot,
    KV_VG_CONTEXT_OPERATIONS(KV_VG_IMMEDIATE_SLOT)
#undef KV_VG_IMMEDIATE_SLOT
};

} // namespace

const ContextVTable* immediateOperations() {
    return &kImmediateOperations;
}

// Each forwarder defines a call that vg.h or text.h declares: an entry that differs from the public
// declaration fails here instead of adding an overload.
#define KV_VG_DECLARED_OPERATION(result, slot, name, params, args)                                           \
    static_assert(sizeof(static_cast<result(*) params>(&name)) != 0);
KV_VG_CONTEXT_OPERATIONS(KV_VG_DECLARED_OPERATION)
#undef KV_VG_DECLARED_OPERATION

#define KV_VG_FORWARD_OPERATION(result, slot, name, params, args)                                            \
    result name params {                                                                                     \
        return ctx->m_VTable->slot args;                                                                     \
    }
KV_VG_CONTEXT_OPERATIONS(KV_VG_FORWARD_OPERATION)
#undef KV_VG_FORWARD_OPERATION

} // namespace vg
