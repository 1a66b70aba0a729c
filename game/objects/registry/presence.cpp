// Game-type presence: the sub-object of every game object's replicated layer that takes the
// object out of play at level start when its mask of game types leaves out the current one,
// brings it back otherwise, announces both changes through the network layer, and saves its
// mask with the object.
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/registry.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr Flavour G = Flavour::game;
constexpr u32 ALL_GAME_TYPES = 63;
constexpr i32 MARK_NONE = -1;
constexpr u32 MSG_ENTERED = 0x8097;
constexpr u32 MSG_LEFT = 0x8098;

void notify(CpuContext& ctx, u32 p, u32 kind) {
    const u32 owner_id = get(get(p, presence::owner), oroot::id);
    const u32 m = gcall<entry::netmsg_acquire>(ctx, kind, 0u, 0u, 0u);
    if (m == 0) return;
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(m, netmsg::bits, get(m, netmsg::bits) | 1u);
    set(m, netmsg::id, owner_id);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// The simulation body of the replicated proxy registered under the id, or 0: the proxy keeps
// its body handle in the word after its virtual base's table word.
u32 proxy_body(CpuContext& ctx, u32 id) {
    const u32 proxy = gcall<entry::id_table_find_u>(ctx, entry::replicated_objects_by_id, id, 1u);
    if (proxy == 0) return 0;
    return rd32(object_root_of(proxy, Flavour::shared) + 4);
}

void leave(CpuContext& ctx, u32 p) {
    set(p, presence::present, u8{0});
    const u32 id = get(get(p, presence::owner), oroot::id);
    const u32 obj = id_table_find(entry::game_objects_by_id, id, false, G);
    if (obj == 0) return;
    if (const u32 body = proxy_body(ctx, id)) {
        set(p, presence::body_was_enabled, (u8)(gcall<entry::simbody_is_disabled>(ctx, body) != 0 ? 0 : 1));
        gcall<entry::simbody_set_disabled>(ctx, body, 1u);
    }
    if (gcall<entry::objmgr_is_disabled>(ctx, obj) != 0) {
        gcall<entry::object_set_enabled>(ctx, obj, 1u);
        set(p, presence::enabled_by_presence, u8{1});
    }
    if (gcall<entry::objmgr_in_schedule>(ctx, obj) != 0) {
        set(p, presence::saved_mark, (i32)gcall<entry::idset32_mark_of>(ctx, entry::replication_schedule, id));
        gcall<entry::objmgr_idset_erase>(ctx, obj);
    }
    if (get(p, presence::notify) != 0) notify(ctx, p, MSG_LEFT);
}

void enter(CpuContext& ctx, u32 p) {
    set(p, presence::present, u8{1});
    const u32 id = get(get(p, presence::owner), oroot::id);
    if (id == OBJECT_ID_NONE) return;
    const u32 obj = id_table_find(entry::game_objects_by_id, id, true, G);
    if (obj == 0) return;
    if (get(p, presence::enabled_by_presence) != 0) {
        gcall<entry::object_set_enabled>(ctx, obj, 0u);
        set(p, presence::enabled_by_presence, u8{0});
    }
    const i32 mark = get(p, presence::saved_mark);
    if (mark != MARK_NONE) {
        gcall<entry::objmgr_schedule_restore>(ctx, obj, mark == 0 ? 1u : 0u);
        set(p, presence::saved_mark, MARK_NONE);
    }
    if (get(p, presence::body_was_enabled) != 0) {
        if (const u32 body = proxy_body(ctx, id)) {
            gcall<entry::simbody_set_disabled>(ctx, body, 0u);
            set(p, presence::body_was_enabled, u8{0});
        }
    }
    if (get(p, presence::notify) != 0) notify(ctx, p, MSG_ENTERED);
}

bool in_game_type(u32 p) { return ((get(p, presence::mask) >> (entry::game_type.get() & 31u)) & 1u) != 0; }
}  // namespace

// a0 presence, a1 notify byte.
GUEST_ENTRY_RULE(presence_ctor, call replicated_layer_ctor 2, call replicated_layer_ctor -2, call replicated_layer_skip 3, call replicated_layer_skip -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(presence_ctor) {
    const u32 p = ctx.a0();
    set(p, presence::vtable, entry::presence_vtable);
    set(p, presence::owner, 0u);
    set(p, presence::present, u8{1});
    set(p, presence::body_was_enabled, u8{0});
    set(p, presence::mask, ALL_GAME_TYPES);
    set(p, presence::saved_mark, MARK_NONE);
    set(p, presence::enabled_by_presence, u8{0});
    set(p, presence::unused, u8{0});
    set(p, presence::pending, u8{1});
    set(p, presence::notify, (u8)ctx.a1());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(presence_dtor) { set(ctx.a0(), presence::vtable, entry::replicated_sub_base_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(presence_delete) {
    const u32 p = ctx.a0();
    set(p, presence::vtable, entry::replicated_sub_base_vtable);
    gcall<entry::cxx_operator_delete>(ctx, p);
}

GUEST_ENTRY_RULE(presence_in_game_type, call teamed_in_game_type 1, call teamed_in_game_type -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(presence_in_game_type) { ctx.v0() = in_game_type(ctx.a0()) ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(presence_enter) { enter(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(presence_leave) { leave(ctx, ctx.a0()); }

// The presence's class table is the image's: enter and leave sit at 0x0C and 0x10. The three
// words before them (the two destructors among them, in an order nobody gives) and the word after
// stay the image's own; the base class's table goes back in while the presence is torn down.
GUEST_IMAGE_SLOT(presence_vtable, 0x0C, presence_enter)
GUEST_IMAGE_SLOT(presence_vtable, 0x10, presence_leave)

// a0 force byte: every game object not judged yet (or all of them, forced) enters or leaves.
GUEST_FUNCTION(presence_level_start, 0x08AD8BAC) {
    const bool force = (ctx.a0() & 0xFFu) != 0;
    keyed_lists_walk(ctx, entry::game_objects, G, [&](u32 obj) {
        if (obj == 0) return;
        const u32 p = obj + GAME_OBJECT_PRESENCE;
        if (get(p, presence::pending) == 0 && !force) return;
        set(p, presence::pending, u8{0});
        const bool in = in_game_type(p);
        const bool present = get(p, presence::present) != 0;
        if (in && !present) gcall_virtual(ctx, p, VT_PRESENCE_ENTER);
        else if (!in && present) gcall_virtual(ctx, p, VT_PRESENCE_LEAVE);
    });
}

// a0 presence, a1 stream.
GUEST_ENTRY_RULE(presence_write, calls stream_write_u32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(presence_write) {
    const u32 p = ctx.a0(), stream = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, stream, 0u);
    gcall<entry::stream_write_u32>(ctx, stream, get(p, presence::mask));
}
GUEST_ENTRY_RULE(presence_read, call replicated_layer_read 3, call replicated_layer_read -1, call replicated_layer_skip 4, call replicated_layer_skip -2, calls stream_read_u32 stream_read_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(presence_read) {
    const u32 p = ctx.a0(), stream = ctx.a1();
    GuestFrame frame(ctx, 4);
    const u32 version = frame.at(0);
    wr32(version, 0);
    gcall<entry::stream_read_u32>(ctx, stream, version);
    if (rd32(version) == 0) gcall<entry::stream_read_u32>(ctx, stream, presence::mask.at(p));
}
// a0 presence, a1 address of a byte cursor, moved past what is read.
GUEST_FUNCTION_ENTRY_UNKNOWN(presence_read_bytes) {
    const u32 p = ctx.a0(), cursor = ctx.a1();
    u32 at = rd32(cursor);
    u32 version = 0;
    for (u32 i = 0; i < 4; ++i) version |= (u32)rd8(at++) << (8 * i);
    if (version == 0) {
        for (u32 i = 0; i < 4; ++i) wr8(presence::mask.at(p) + i, rd8(at++));
    }
    wr32(cursor, at);
}
