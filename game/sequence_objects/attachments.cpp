// The base every actor attachment builds on: its construction and teardown, the one rule by
// which an attachment is switched on or off (a locked owner refuses the switch-on of an
// attachment that obeys the lock), the base start and stop, the place an attachment hangs at
// (its owner's pose, or a named point of the owner's model) and the owner's target-mode byte.
#include "game/animation/skeletal/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
// The owner's model-instance getter: the first place after the base actor's table.
inline constexpr VOff OWNER_INSTANCE = 0x64_vb;
bool owner_locked(u32 owner) { return owner != 0 && (get(owner, mactor::actor_flags) & mactor::FLAG_LOCK) != 0; }
}  // namespace

// a0 = owner, a1 = kind code: v0 = a new attachment of that kind for the owner, or 0. The small
// game classes' factory is asked first; then kinds 0 to 5 (unsigned) are this file's classes,
// each allocated at its size and built by its constructor. The loader files it with its owner.
GUEST_ENTRY_RULE(cutscene_attachment_create, call cutscene_attachment_chunk_handler 1, call cutscene_attachment_chunk_handler -3)
// The small game classes' factory is this one's first call, before its own kinds are allocated.
GUEST_ENTRY_RULE(attachment_create_hook, call cutscene_attachment_create 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_attachment_create) {
    const u32 owner = ctx.a0(), kind = ctx.a1();
    ctx.v0() = [&]() -> u32 {
        if (const u32 made = gcall<entry::attachment_create_hook>(ctx, owner, kind)) return made;
        struct Kind {
            u32 size;
            GuestEntry ctor;
        };
        const Kind kinds[] = {{attach::size + 8, entry::anim_model_attachment_ctor},
                              {attach::size + 152, entry::model_attachment_ctor},
                              {attach::size + 16, entry::actor_link_attachment_ctor},
                              {attach::size + 20, entry::target_attachment_ctor},
                              {attach::size + 32, entry::fx_node_attachment_ctor},
                              {attach::size + 12, entry::effect_attachment_ctor}};
        if (kind >= sizeof kinds / sizeof kinds[0]) return 0;
        const u32 at = gcall<entry::cxx_operator_new>(ctx, kinds[kind].size);
        gcall_addr(ctx, guest_entry_address(kinds[kind].ctor), at, owner);
        return at;
    }();
}

// a0 = attachment, a1 = owner: the shared part, both names empty, flags 1 (start switches on).
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_base_ctor) {
    const u32 at = ctx.a0();
    set(at, attach::vtable, u32{entry::attachment_base_vtable});
    set(at, attach::owner, ctx.a1());
    guest_fill(at + attach::point_name, 0, heap_string::record_size);
    guest_fill(at + attach::second_name, 0, heap_string::record_size);
    set(at, attach::flags, attach::FLAG_AUTO_START);
    set(at, attach::key, 0u);
    set(at, attach::active, u8{0});
    set(at, attach::instance, 0u);
}

// a0 = attachment: the shared members go, the second name before the point name.
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_attachment_base_destroy) {
    const u32 at = ctx.a0();
    set(at, attach::vtable, u32{entry::attachment_base_vtable});
    heap_string_release(ctx, at + attach::second_name);
    heap_string_release(ctx, at + attach::point_name);
    ctx.v0() = at;
}

// a0 = attachment, a1 = on: v0 = what the owner's instance getter answers, or 1 when a locked
// owner refuses the switch-on. A change of state tells the attachment's class.
GUEST_ENTRY_RULE(attachment_set_active, call attachment_start 1, call attachment_start -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_set_active) {
    const u32 at = ctx.a0(), on = ctx.a1() & 0xFFu, owner = get(at, attach::owner);
    if (on != get(at, attach::active)) {
        if (on != 0 && (get(at, attach::flags) & attach::FLAG_OBEY_LOCK) != 0 && owner_locked(owner)) {
            ctx.v0() = 1;
            return;
        }
        set(at, attach::active, (u8)on);
        gcall_virtual(ctx, at, attach::active_changed, on);
    }
    ctx.v0() = owner != 0 ? gcall_virtual(ctx, owner, OWNER_INSTANCE) : 0u;
}

// a0 = attachment: the base start switches on when the record asks for it.
GUEST_ENTRY_RULE(attachment_start, call model_attachment_start 3, call model_attachment_start -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_start) {
    const u32 at = ctx.a0();
    if ((get(at, attach::flags) & attach::FLAG_AUTO_START) != 0) gcall<entry::attachment_set_active>(ctx, at, 1u);
}
// a0 = attachment: the base stop switches off.
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_stop) { gcall<entry::attachment_set_active>(ctx, ctx.a0(), 0u); }

// a0 = attachment, a1 = position out, a2 = rotation out: v0 = 1 when both were written. Without
// a point name the owner's own pose; else the named point of the owner's model, when it has one.
GUEST_ENTRY_RULE(attachment_point_transform, call model_attachment_update 1, call model_attachment_update -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_point_transform) {
    const u32 at = ctx.a0(), pos = ctx.a1(), rot = ctx.a2(), owner = get(at, attach::owner);
    const u32 name = get(at + attach::point_name, heap_string::data);
    ctx.v0() = [&]() -> u32 {
        if (name == 0 || rd8(name) == 0) {
            if (owner == 0) return 0;  // no pose to copy
            for (u32 i = 0; i < 3; ++i) wr32(pos + 4 * i, rd32(owner + sactor::position + 4 * i));
            for (u32 i = 0; i < 9; ++i) wr32(rot + 4 * i, rd32(owner + sactor::rotation + 4 * i));
            return 1;
        }
        if (owner == 0) return 0;
        const u32 inst = gcall_virtual(ctx, owner, OWNER_INSTANCE);
        if (inst == 0) return 0;
        return gcall<entry::model_query_bone_transform_by_name>(ctx, inst, name, pos, rot, 1u, 0xFFFFFFFFu) != 0 ? 1u : 0u;
    }();
}

// a0 = attachment: v0 = the target-mode byte of the owner's node.
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_scene_mode) {
    const u32 owner = get(ctx.a0(), attach::owner);
    const u32 node = owner != 0 ? get(owner, sactor::node) : 0u;
    ctx.v0() = node != 0 ? get(node, cutscene::target_mode) : 0u;
}

// The base class's table, filled by our code at start: the destructors, start and stop; the
// class's other operations do nothing in the base.
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_base_delete) {
    const u32 at = ctx.a0();
    gcall<entry::cutscene_attachment_base_destroy>(ctx, at);
    gcall<entry::mem_free>(ctx, at);
    ctx.v0() = at;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_method_none) {}
GUEST_TABLE_SLOT(attachment_base_vtable, 0x00, cutscene_attachment_base_destroy)
GUEST_TABLE_SLOT(attachment_base_vtable, 0x04, attachment_base_delete)
GUEST_TABLE_SLOT(attachment_base_vtable, 0x08, attachment_start)
GUEST_TABLE_SLOT(attachment_base_vtable, 0x0C, attachment_stop)
GUEST_TABLE_SLOT(attachment_base_vtable, 0x10, attachment_method_none)
GUEST_TABLE_SLOT(attachment_base_vtable, 0x14, attachment_method_none)
GUEST_TABLE_SLOT(attachment_base_vtable, 0x18, attachment_method_none)
GUEST_TABLE_SLOT(attachment_base_vtable, 0x1C, attachment_method_none)
GUEST_TABLE_SLOT(attachment_base_vtable, 0x20, attachment_method_none)
GUEST_TABLE_SLOT_UNKNOWN(attachment_base_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(attachment_base_vtable, 0x28)
GUEST_TABLE_SLOT(attachment_base_vtable, 0x2C, attachment_read_file)
GUEST_TABLE_SLOT(attachment_base_vtable, 0x30, attachment_method_none)
