// The teamed base under every game object: its construction, the team word that the gameplay
// code reads and changes, the game-type test, the refresh that takes an object absent from the
// current game type out of play, the base's save block, and the base message handler that a
// closed gate keeps ordinary messages from. Also the two small members the world-side root of
// the networked classes has in the same file, and the file's colour copies.
#include "game/objects/teamed_base.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"

namespace {
constexpr u16 KIND_CREATE = 108;
constexpr u16 MSG_REMOVE = 2;
constexpr u16 MSG_GATE_OPEN = 0x8097, MSG_GATE_CLOSE = 0x8098;
// The team word that stays whole whatever the image's mask says.
constexpr u32 TEAM_FIRST_ONLY = 1;
constexpr VOff VT_IN_GAME_TYPE = 0x38_vb;
constexpr VOff VT_REPLICA_ACTIVE = 0x3C_vb;
// The activity record's words and its flag word's bits: bit 16 asks for its object; bits 17 to 19
// ask for game mode bits 1 to 3.
constexpr u32 TYPE_RECORD_ID = 4, TYPE_RECORD_FLAGS = 20;
constexpr u32 TYPE_RECORD_BY_OBJECT = 1u << 16, TYPE_RECORD_MODE_SHIFT = 16, TYPE_RECORD_MODE_BITS = 0xEu;

u32 gate_of(u32 obj) { return obj + tbase::GATE_AT; }

// Kinds that reach the state handler whether the gate is open or not.
bool passes_any_gate(u16 kind) { return kind == MSG_REMOVE || kind == MSG_GATE_OPEN || kind == MSG_GATE_CLOSE; }
}  // namespace

// a0 object: the root, the teamed table, an open gate that announces its changes, the team word.
GUEST_FUNCTION(replicated_layer_ctor, 0x08AD78E0) {
    const u32 obj = ctx.a0();
    gcall<entry::object_root_ctor>(ctx, obj);
    set(obj, oroot::vtable, entry::replicated_layer_vtable);
    gcall<entry::presence_ctor>(ctx, gate_of(obj), 1u);
    set(gate_of(obj), presence::owner, obj);
    set(obj, tbase::team, gcall<entry::mode_flags_get>(ctx) | 1u);
}

// a0 object, a1 team bits: only the low four are kept; a change makes the host's next send of the
// object's creation record a full one, so the new team reaches every machine.
GUEST_FUNCTION(object_team_set, 0x08AD7938) {
    const u32 obj = ctx.a0();
    const u32 team = ctx.a1() & tbase::TEAM_BITS;
    if (team == get(obj, tbase::team)) return;
    set(obj, tbase::team, team);
    gcall<entry::net_state_force_full>(ctx, (u32)KIND_CREATE, (u32)get(obj, oroot::type_id), get(obj, oroot::id));
}

// a0 object, a1 raw byte: v0 = the whole word when raw, else the word masked by the image's team
// mask (a word of exactly 1 is kept as it is).
GUEST_FUNCTION(object_team_get, 0x08AD7970) {
    const u32 obj = ctx.a0();
    const u32 team = get(obj, tbase::team);
    u32 result = team;
    if ((ctx.a1() & 0xFFu) == 0 && team != TEAM_FIRST_ONLY) result = team & entry::team_mask.get();
    ctx.v0() = result;
}

// a0 object: v0 = 1 when the gate's game-type mask holds the current game type.
GUEST_FUNCTION(teamed_in_game_type, 0x08AD799C) {
    ctx.v0() = gcall<entry::presence_in_game_type>(ctx, gate_of(ctx.a0())) != 0 ? 1u : 0u;
}

// a0 object: when the running game type leaves this object out, it is taken away through its
// removal step and the route of objects hears of it the way a kind-2 message tells it.
GUEST_REGION(replicated_layer_refresh, 0x08AD79BC, 0x08AD79E4) {
    using L = replicated_layer_refresh_label;
    switch (GUEST_LABEL(replicated_layer_refresh)) {
    case L::at_08AD79BC: {
        const u32 obj = ctx.a0();
        if (gcall_virtual(ctx, obj, VT_IN_GAME_TYPE) != 0) break;
        gcall_virtual(ctx, obj, VT_REMOVE);
        const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)MSG_REMOVE, 0u, 0u, 0u);
        if (m == 0) break;
        set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
        set(m, netmsg::id, get(obj, oroot::id));
        set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
        gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
        break;
    }
    case L::at_08AD79E4:  // the shared exit: nothing is left to do
        break;
    }
}

// a0 object, a1 stream: version, team word (cut to its four bits), and from version 1 on the
// gate's block.
GUEST_REGION(replicated_layer_read, 0x08AD7A50, 0x08AD7AA0) {
    using L = replicated_layer_read_label;
    switch (GUEST_LABEL(replicated_layer_read)) {
    case L::at_08AD7A50: {
        const u32 obj = ctx.a0(), s = ctx.a1();
        GuestFrame frame(ctx, 4);
        wr32(frame.at(0), 0);
        gcall<entry::stream_read_u32>(ctx, s, frame.at(0));
        gcall<entry::stream_read_u32>(ctx, s, tbase::team.at(obj));
        set(obj, tbase::team, get(obj, tbase::team) & tbase::TEAM_BITS);
        if (rd32(frame.at(0)) != 0) gcall<entry::presence_read>(ctx, gate_of(obj), s);
        break;
    }
    case L::at_08AD7AA0:  // the shared exit: nothing is left to do
        break;
    }
}

// a0 object, a1 stream: the block the read above takes, always at version 1.
GUEST_FUNCTION(replicated_layer_write, 0x08AD7AC0) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, tbase::VERSION);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, tbase::team));
    gcall<entry::presence_write>(ctx, gate_of(obj), s);
}

// a0 stream: passes over the block without an object; a gate block goes into a gate of its own
// on the guest stack, which is taken down again.
GUEST_REGION(replicated_layer_skip, 0x08AD7B14, 0x08AD7B4C) {
    using L = replicated_layer_skip_label;
    switch (GUEST_LABEL(replicated_layer_skip)) {
    case L::at_08AD7B14: {
        const u32 s = ctx.a0();
        GuestFrame frame(ctx, 8 + tbase::GATE_SIZE);
        const u32 version = frame.at(0), team = frame.at(4), gate = frame.at(8);
        wr32(version, 0);
        wr32(team, 0);
        gcall<entry::stream_read_u32>(ctx, s, version);
        gcall<entry::stream_read_u32>(ctx, s, team);
        if (rd32(version) != 0) {
            gcall<entry::presence_ctor>(ctx, gate, 0u);
            gcall<entry::presence_read>(ctx, gate, s);
            gcall<entry::object_gate_dtor>(ctx, gate);
        }
        break;
    }
    case L::at_08AD7B4C:  // the shared exit: nothing is left to do
        break;
    }
}

// a0 object, a1 message: v0 1 when handled. A closed gate takes every message but the removal
// and the gate's own two kinds, and does nothing with it. No message reaches the state handler,
// which takes none.
GUEST_REGION(replicated_layer_handle_message, 0x08AD7B7C, 0x08AD7BAC) {
    using L = replicated_layer_handle_message_label;
    switch (GUEST_LABEL(replicated_layer_handle_message)) {
    case L::at_08AD7B7C: {
        const u32 obj = ctx.a0(), m = ctx.a1();
        u32 handled = 1;
        if (m == 0 || passes_any_gate(get(m, netmsg::kind)) || get(gate_of(obj), presence::present) == 1)
            handled = gcall<entry::object_handle_state_message>(ctx, obj, m);
        ctx.v0() = handled;
        break;
    }
    case L::at_08AD7BAC:  // the shared exit: v0 already holds the answer
        break;
    }
}

// a0 object: v0 is 1 if at least two of the team bits 1, 2 and 3 are on, else 0.
GUEST_FUNCTION(object_team_multi, 0x08AD7BD4) {
    const u32 x = get(ctx.a0(), tbase::team) & 0xEu;
    ctx.v0() = (x & (x - 1u)) != 0 ? 1u : 0u;
}

// The world-side root's twins of the game-type test and the refresh: such an object is in every
// game type, and only its own activity test decides whether it goes.
GUEST_FUNCTION(replica_in_game_type, 0x08AD7D04) { ctx.v0() = 1; }

GUEST_REGION(replica_refresh, 0x08AD7D24, 0x08AD7D4C) {
    using L = replica_refresh_label;
    switch (GUEST_LABEL(replica_refresh)) {
    case L::at_08AD7D24: {
        const u32 obj = ctx.a0();
        if (gcall_virtual(ctx, obj, VT_REPLICA_ACTIVE) == 0) gcall_virtual(ctx, obj, VT_REMOVE);
        break;
    }
    case L::at_08AD7D4C:  // the shared exit: nothing is left to do
        break;
    }
}

// Only the construct step acts: it scales the file's three colours from bytes.
GUEST_STATIC_INIT(teamed_file_init, 0x08AD7D70, 0x08AD7E30, -) {
    if (construct) store_scaled_colours(entry::teamed_colours, entry::teamed_colour_scale);
}

// a0 record: v0 = 1 when it is active by its flag word +20. With bit 16 set, when its id (+4)
// names a live object of the game objects' table; else, with any of bits 17 to 19, when the
// game mode's flags hold the matching one of bits 1 to 3; with none of those bits, always.
GUEST_FUNCTION_DIRECT(type_record_active) {
    const u32 rec = ctx.a0();
    const u32 flags = rd32(rec + TYPE_RECORD_FLAGS);
    u32 active = 1;
    if ((flags & TYPE_RECORD_BY_OBJECT) != 0) {
        const u32 id = rd32(rec + TYPE_RECORD_ID);
        active = id != OBJECT_ID_NONE && id_table_find(entry::game_objects_by_id, id, true, Flavour::game) != 0 ? 1u : 0u;
    } else if (const u32 modes = (flags >> TYPE_RECORD_MODE_SHIFT) & TYPE_RECORD_MODE_BITS; modes != 0) {
        active = (gcall<entry::mode_flags_get>(ctx) & modes) != 0 ? 1u : 0u;
    }
    ctx.v0() = active;
}
