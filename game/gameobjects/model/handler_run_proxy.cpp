// The handler run proxy: made on the receiving machine for a remote start of a named handler
// (messages 117 and 118), it finds the handler in the current context, starts it, steps it from
// the update set while it runs and stops it on message 4 or when the handler has ended. It also
// passes two parameter messages (84, 120) on. Construction, the destructors, the two ticks, the
// message handler and the file's statics.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/handler_context.h"
#include "game/gameobjects/model/model_object.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/replicated/base/entries.h"

namespace {
namespace proxy {
constexpr Field<u32, 84> handler;
constexpr Field<u8, 88> found;
constexpr Field<u8, 89> running;
constexpr Field<u32, 92> key;
constexpr u32 vbase_at = 96;
[[maybe_unused]] constexpr u32 size = 132;
constexpr u32 VBASE_TABLE_AT = 148;  // the virtual base's table, inside the class table
constexpr u32 TYPE_ID = 3;
constexpr u32 UPDATE_PENDING = 1u << 0;  // in the shared root's flags
static_assert(fields_fit(vbase_at, handler, found, running, key));
}  // namespace proxy

// The start messages (117, 118): 16 bytes from the network.
namespace start_message {
constexpr Field<u32, 0> key;
constexpr Field<float, 4> time;  // kind 118 only
constexpr Field<u32, 8> parameter;
constexpr Field<u8, 12> flags;
constexpr u32 size = 16;
constexpr u8 QUIET = 1u << 1;  // a start past the end runs without its effects
}  // namespace start_message

constexpr u16 MSG_STOP = 4, MSG_SELECT = 84, MSG_START = 117, MSG_START_AT = 118, MSG_IGNORED = 119, MSG_PARAMETER = 120;

// Asked of the replicated base: does this object join the updates run every frame?
constexpr VOff VT_TAKES_PART = 0x38_vb;

u32 vbase(u32 obj) { return obj + proxy::vbase_at; }

// The handler the proxy found, when it runs.
u32 running_handler(u32 obj) {
    const u32 h = get(obj, proxy::handler);
    return h != 0 && handler_is_active(h) ? h : 0u;
}

void leave_update_set(CpuContext& ctx, u32 obj) {
    gcall_virtual(ctx, vbase(obj), VT_TAKES_PART);
    gcall<entry::objmgr_update_set_remove>(ctx, obj, 0u);
    set(obj, sroot::flags, get(obj, sroot::flags) & ~proxy::UPDATE_PENDING);
}

// The handler has ended or is gone: tell the object itself to stop, then leave the update set.
void stop_from_tick(CpuContext& ctx, u32 obj) {
    set(obj, proxy::running, u8{0});
    // An empty pool gives no message: the proxy still leaves the update set.
    if (const u32 m = object_message_take(ctx, (u32)MSG_STOP, 0u, 0u, 0u))
        gcall<entry::object_send_message>(ctx, vbase(obj), m, get(vbase(obj), oroot::id));
    leave_update_set(ctx, obj);
}

u32 start(CpuContext& ctx, u32 obj, u32 m, u16 kind) {
    const u32 p = get(m, netmsg::payload);
    // The payload comes from the network: a short one starts nothing.
    if (p == 0 || get(m, netmsg::size) < start_message::size) return 1;
    if (get(obj, proxy::found) == 0) {
        const u32 key = get(p, start_message::key);
        const u32 h = gcall<entry::keyed_tree_find_d>(ctx, entry::handler_registry.get(), key);
        set(obj, proxy::handler, h);
        set(obj, proxy::key, key);
        if (h == 0) return 0;
        set(obj, proxy::found, u8{1});
    }
    const u32 h = get(obj, proxy::handler);
    if (handler_is_active(h)) return 1;
    const float t = kind == MSG_START ? 0.0f : get(p, start_message::time);
    const bool quiet = (get(p, start_message::flags) & start_message::QUIET) != 0;
    const u8 saved_effects = get(h, hrun::effects), saved_inhibit = entry::handler_visit_inhibit.get();
    const float duration = get(h, hrun::duration);
    if (quiet && t >= duration && duration != 0.0f && (get(h, hnode::flags) & hrun::REPEATS) == 0) {
        set(h, hrun::effects, u8{0});
        entry::handler_visit_inhibit.set(1);
    }
    gcall_virtual(ctx, h, hrun::START);
    set(h, hrun::parameter, get(p, start_message::parameter));
    gcall_virtual(ctx, h, hrun::SET_MODE, kind == MSG_START ? 1u : 0u);
    set(obj, proxy::running, u8{1});
    if (gcall_virtual(ctx, vbase(obj), VT_TAKES_PART) != 0) gcall<entry::objmgr_update_set_add>(ctx, obj);
    else set(obj, sroot::flags, get(obj, sroot::flags) | proxy::UPDATE_PENDING);
    if (t != 0.0f) {
        set(h, hrun::advance_quiet, (u8)(quiet ? 1 : 0));
        gcall<entry::playback_node_seek>(ctx, h, t);
        set(h, hrun::advance_quiet, u8{0});
    }
    if (quiet) {
        set(h, hrun::effects, saved_effects);
        entry::handler_visit_inhibit.set(saved_inhibit);
    }
    return 1;
}

// The first payload word, when the message carries one.
bool first_word(u32 m, u32& w) {
    const u32 p = get(m, netmsg::payload);
    if (p == 0 || get(m, netmsg::size) < 4) return false;
    w = rd32(p);
    return true;
}

u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m == 0) return 0;
    const u16 kind = get(m, netmsg::kind);
    u32 w = 0;
    switch (kind) {
    case MSG_START:
    case MSG_START_AT:
        return start(ctx, obj, m, kind);
    case MSG_STOP:
        if (const u32 h = running_handler(obj)) {
            gcall_virtual(ctx, h, hrun::STOP);
            set(obj, proxy::running, u8{0});
        }
        leave_update_set(ctx, obj);
        return 1;
    case MSG_SELECT:
        if (const u32 h = running_handler(obj); h != 0 && first_word(m, w) && w != 0)
            gcall<entry::node_activate_child>(ctx, h, w);
        return 1;
    case MSG_IGNORED:
        return 1;
    case MSG_PARAMETER:
        if (const u32 h = get(obj, proxy::handler); h != 0 && first_word(m, w)) set(h, hrun::parameter, w);
        return 1;
    default:
        return 0;
    }
}

void store_tables(u32 obj) {
    set(obj, sroot::vtable, u32{entry::handler_run_proxy_vtable});
    set(vbase(obj), oroot::vtable, entry::handler_run_proxy_vtable + proxy::VBASE_TABLE_AT);
}

void destroy(CpuContext& ctx, u32 obj) {
    store_tables(obj);
    if (const u32 key = get(obj, proxy::key)) {
        const u32 h = gcall<entry::keyed_tree_find_d>(ctx, entry::handler_registry.get(), key);
        if (h != 0 && handler_is_active(h)) gcall_virtual(ctx, h, hrun::STOP);
    }
    leave_update_set(ctx, obj);
    gcall<entry::placed_object_dtor>(ctx, obj, u32{entry::handler_run_proxy_vtt});
    replicated_base_teardown(ctx, vbase(obj));
}

// Both ticks step a running handler; once it has ended the proxy stops.
void tick(CpuContext& ctx, u32 obj, bool with_time) {
    if (get(obj, proxy::running) == 0) return;
    if (const u32 h = running_handler(obj)) {
        if (with_time) gcall_virtual(ctx, h, hrun::STEP, entry::handler_run_proxy_step.get());
        else gcall_virtual(ctx, h, hrun::STEP_PLAIN);
        return;
    }
    stop_from_tick(ctx, obj);
}
}  // namespace

// a0 object (132 bytes).
GUEST_FUNCTION(handler_run_proxy_ctor, 0x08868B7C) {
    const u32 obj = ctx.a0();
    gcall<entry::replicated_base_ctor>(ctx, vbase(obj), OBJECT_ID_NONE);
    gcall<entry::placed_object_ctor>(ctx, obj, u32{entry::handler_run_proxy_vtt});
    store_tables(obj);
    set(vbase(obj), oroot::flags, (get(vbase(obj), oroot::flags) & ~oroot::TYPE_MASK) | proxy::TYPE_ID);
    set(obj, proxy::handler, 0u);
    set(obj, proxy::found, u8{0});
    set(obj, proxy::running, u8{0});
    set(obj, proxy::key, 0u);
}

// a0 object.
GUEST_REGION(handler_run_proxy_dtor, 0x08868BF4, 0x08868C28) {
    switch (const handler_run_proxy_dtor_label at = GUEST_LABEL(handler_run_proxy_dtor)) {
    case handler_run_proxy_dtor_label::at_08868BF4:
        break;
    case handler_run_proxy_dtor_label::at_08868C28:  // after the lookup: the registers' roles are not described
        label_fatal(ctx, at);
    }
    destroy(ctx, ctx.a0());
}

GUEST_REGION(handler_run_proxy_dtor_deleting, 0x08868CD4, 0x08868D08) {
    switch (const handler_run_proxy_dtor_deleting_label at = GUEST_LABEL(handler_run_proxy_dtor_deleting)) {
    case handler_run_proxy_dtor_deleting_label::at_08868CD4:
        break;
    case handler_run_proxy_dtor_deleting_label::at_08868D08:  // after the lookup: the registers' roles are not described
        label_fatal(ctx, at);
    }
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object: steps the handler by the fixed step.
GUEST_REGION(handler_run_proxy_tick, 0x08868DBC, 0x08868E50) {
    switch (const handler_run_proxy_tick_label at = GUEST_LABEL(handler_run_proxy_tick)) {
    case handler_run_proxy_tick_label::at_08868DBC:
        break;
    case handler_run_proxy_tick_label::at_08868E50:  // the stop step: the registers' roles are not described
        label_fatal(ctx, at);
    }
    tick(ctx, ctx.a0(), true);
}

// a0 object: steps the handler without a time.
GUEST_REGION(handler_run_proxy_tick_b, 0x08868E78, 0x08868F0C) {
    switch (const handler_run_proxy_tick_b_label at = GUEST_LABEL(handler_run_proxy_tick_b)) {
    case handler_run_proxy_tick_b_label::at_08868E78:
        break;
    case handler_run_proxy_tick_b_label::at_08868F0C:  // the stop step: the registers' roles are not described
        label_fatal(ctx, at);
    }
    tick(ctx, ctx.a0(), false);
}

// a0 object, a1 message or 0. v0 = 1 handled, 0 not (and 0 for a start naming no handler).
GUEST_REGION(handler_run_proxy_handle_message, 0x08868F2C, 0x08868F98, 0x08868FE8, 0x08869018, 0x08869070, 0x08869160, 0x08869174) {
    using L = handler_run_proxy_handle_message_label;
    switch (const L at = GUEST_LABEL(handler_run_proxy_handle_message)) {
    case L::at_08868F2C:
        break;
    case L::at_08868F98:
    case L::at_08868FE8:
    case L::at_08869018:
    case L::at_08869070:
    case L::at_08869160:
    case L::at_08869174:  // steps of the kind switch whose registers are not described
        label_fatal(ctx, at);
    }
    const u32 obj = ctx.a0(), m = ctx.a1();
    ctx.v0() = handle_message(ctx, obj, m);
}

// The file's statics: its colour copies.
GUEST_STATIC_INIT(handler_run_proxy_file_statics, 0x08869218, 0x088692D8, -) {
    if (construct) store_scaled_colours(entry::handler_run_proxy_colours, entry::handler_run_proxy_colour_scale);
}
