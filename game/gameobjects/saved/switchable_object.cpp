// SwitchableObject: the id-carrying object over a virtual base whose enabled bit (bit 1 of its
// word +4) is switched by messages and kept in its level record and saved stream. The most
// derived class hands in its VTT: word 0 is the primary table, word 3 the virtual base's.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr VOff VT_SLOT8 = 0x08_vb, VT_ENABLE_HOOK = 0x24_vb, VT_DISABLE_HOOK = 0x28_vb, VT_ACTION_A = 0x2C_vb, VT_ACTION_B = 0x30_vb,
               VT_RESET = 0x34_vb;
constexpr i32 HANDLE_FROM = 3;

bool enabled(u32 obj) { return (get(obj, switchable::flags) & switchable::ENABLED) != 0; }
void set_bit(u32 obj, bool on) {
    const u32 w = get(obj, switchable::flags);
    set(obj, switchable::flags, on ? w | switchable::ENABLED : w & ~switchable::ENABLED);
}
void base_ctor(CpuContext& ctx, u32 obj, u32 vtt, u32 id) {
    gcall<entry::object_virtual_ctor_id>(ctx, obj, vtt + 4, id);
    set(obj, switchable::vtable, rd32(vtt + switchable::VTT_PRIMARY));
    set(switchable_root(obj), oroot::vtable, rd32(vtt + switchable::VTT_VBASE));
}
}  // namespace

// a0 object, a1 VTT, a2 object id: a new object starts disabled.
GUEST_ENTRY_RULE(switchable_object_ctor, call box_zone_ctor 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(switchable_object_ctor) {
    const u32 obj = ctx.a0();
    base_ctor(ctx, obj, ctx.a1(), ctx.a2());
    set_bit(obj, false);
}
// a0 object, a1 VTT, a2 object id, a3 cursor address: the version; from version 3 on one object
// handle, read and dropped; the enabled flag.
GUEST_FUNCTION_ENTRY_UNKNOWN(switchable_object_ctor_record) {
    const u32 obj = ctx.a0(), cursor = ctx.a3();
    base_ctor(ctx, obj, ctx.a1(), ctx.a2());
    const i32 version = static_cast<i32>(cursor_take32(cursor));
    if (version >= HANDLE_FROM) gcall<entry::object_base_peek_at>(ctx, cursor, 0u);
    set_bit(obj, cursor_take32(cursor) != 0);
}
// a0 object, a1 stream: the same fields from a stream.
GUEST_ENTRY_RULE(switchable_object_load, call box_zone_load 2, call box_zone_load -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(switchable_object_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    if (static_cast<i32>(stream_word(ctx, s)) >= HANDLE_FROM) gcall<entry::object_base_peek>(ctx, s, 0u);
    set_bit(obj, stream_word(ctx, s) != 0);
}

namespace {
// The switchable object's hooks are its primary table's slots +36 to +52; its enabled bit is bit
// 1 of +4, which the object manager does not follow.
constexpr SwitchShape SWITCHABLE_SHAPE = {{VT_ENABLE_HOOK.bytes, VT_DISABLE_HOOK.bytes, VT_ACTION_A.bytes, VT_ACTION_B.bytes, VT_RESET.bytes},
                                          (i32)switchable::flags.offset, switchable::ENABLED, false};
SwitchTable g_switchable_actions{"switchable_object_handle_message", entry::switchable_object_message_actions,
                                 [](const ImageCaseCalls& c, std::string* why) { return switch_action_of(c, SWITCHABLE_SHAPE, why); }, {}};
}  // namespace

// a0 object, a1 message; v0 1 when taken. While the virtual base is on its way out everything is
// taken and nothing done; kinds 0 to 10 go to the action the image's table gives the kind.
GUEST_ENTRY_RULE(switchable_object_handle_message, call switchable_object_handle_message_vbase 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(switchable_object_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    u32 answer = 0;
    SwitchAction a{};
    if (switch_message_step(ctx, obj, switchable_root(obj), m, entry::switchable_object_handle_message, g_switchable_actions, &answer, &a)) {
        ctx.v0() = answer;
        return;
    }
    switch (a) {
    case SwitchAction::enable: ctx.v0() = gcall<entry::switchable_object_msg_enable>(ctx, obj, m); return;
    case SwitchAction::disable: ctx.v0() = gcall<entry::switchable_object_msg_disable>(ctx, obj, m); return;
    case SwitchAction::action_a: ctx.v0() = gcall<entry::switchable_object_msg_action_a>(ctx, obj, m); return;
    case SwitchAction::action_b: ctx.v0() = gcall<entry::switchable_object_msg_action_b>(ctx, obj, m); return;
    case SwitchAction::reset: ctx.v0() = gcall<entry::switchable_object_msg_reset>(ctx, obj, m); return;
    case SwitchAction::taken: ctx.v0() = gcall<entry::switchable_object_msg_taken>(ctx, obj, m); return;
    case SwitchAction::not_taken: ctx.v0() = gcall<entry::switchable_object_msg_not_taken>(ctx, obj, m); return;
    }
}
// The actions: a0 object, a1 message; v0 the answer. Each hook runs before the bit changes.
GUEST_FUNCTION_ENTRY_UNKNOWN(switchable_object_msg_enable) {
    const u32 obj = ctx.a0();
    if (!enabled(obj)) {
        gcall_virtual(ctx, obj, VT_ENABLE_HOOK);
        set_bit(obj, true);
    }
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(switchable_object_msg_disable) {
    const u32 obj = ctx.a0();
    if (enabled(obj)) {
        gcall_virtual(ctx, obj, VT_DISABLE_HOOK);
        set_bit(obj, false);
    }
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(switchable_object_msg_action_a) {
    if (enabled(ctx.a0())) gcall_virtual(ctx, ctx.a0(), VT_ACTION_A);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(switchable_object_msg_action_b) {
    if (enabled(ctx.a0())) gcall_virtual(ctx, ctx.a0(), VT_ACTION_B);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(switchable_object_msg_reset) {
    const u32 obj = ctx.a0();
    gcall_virtual(ctx, obj, VT_RESET);
    set_bit(obj, false);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(switchable_object_msg_taken) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(switchable_object_msg_not_taken) { ctx.v0() = 0; }

// a0 object: its own slot +8.
GUEST_FUNCTION_ENTRY_UNKNOWN(switchable_object_call_slot8) { gcall_virtual(ctx, ctx.a0(), VT_SLOT8); }

// The entries the virtual base's table reaches the handler (slot +12) and the load (slot +44)
// through: the object is found by the adjustment words 20 and 52 before that table.
GUEST_ENTRY_RULE(switchable_object_handle_message_vbase, slot switchable_object_vbase_vtable 0x0C)
GUEST_FUNCTION_ENTRY_UNKNOWN(switchable_object_handle_message_vbase) { vbase_forward<entry::switchable_object_handle_message>(ctx, 20); }
GUEST_FUNCTION_ENTRY_UNKNOWN(switchable_object_load_vbase) { vbase_forward<entry::switchable_object_load>(ctx, 52); }
// The complete object's destructors, reached from its virtual base's slots +0 and +4.
GUEST_FUNCTION_ENTRY_UNKNOWN(switchable_object_dtor_complete_vbase) { vbase_forward<entry::switchable_object_dtor_complete>(ctx, 12); }
GUEST_FUNCTION_ENTRY_UNKNOWN(switchable_object_dtor_delete_vbase) { vbase_forward<entry::switchable_object_dtor_delete>(ctx, 12); }

// The words of the complete object's virtual-base table that reach these entries.
GUEST_IMAGE_SLOT(switchable_object_vbase_vtable, 0x00, switchable_object_dtor_complete_vbase)
GUEST_IMAGE_SLOT(switchable_object_vbase_vtable, 0x04, switchable_object_dtor_delete_vbase)
GUEST_IMAGE_SLOT(switchable_object_vbase_vtable, 0x0C, switchable_object_handle_message_vbase)
GUEST_IMAGE_SLOT(switchable_object_vbase_vtable, 0x2C, switchable_object_load_vbase)
