// The 52-byte body a joining machine sends with its join request, the host's check of it, and
// the hooks through which the transport tells the game that a peer came or went: each joined peer
// holds one of the six player slots under the id the transport gave it. Also the display name of
// any player id.
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/platform/entries.h"
#include "game/session/host/entries.h"
#include "game/session/host/player_slots.h"
#include "game/session/online/entries.h"
#include "game/players/records/entries.h"
#include "runtime/core/log.h"
#include "game/netlayer/platform/adhoc.h"

namespace {
// ---- JoinRequestBody (52 bytes) ---------------------------------------------------------------
namespace jbody {
constexpr Field<u32, 0> number;  // 0..19, drawn by the joining machine
constexpr Field<u32, 4> key;     // the joining player's key word, all ones when there is none
constexpr u32 name = 8;          // UTF-16: up to 20 characters and a zero unit
constexpr Field<u16, 8> first_unit;
constexpr u32 NAME_UNITS = 21;
constexpr u32 size = 52;
static_assert(fields_fit(size, number, key, first_unit));
static_assert(name + 2 * NAME_UNITS <= size);
}  // namespace jbody

constexpr u32 NUMBER_RANGE = 20;
constexpr u32 NO_KEY = 0xFFFFFFFFu;
constexpr u32 SCRATCH_CAPACITY = 31;    // units of the labelled name, the zero unit included
constexpr u32 EMPTY_NAME_REASON = 5;
constexpr u32 LOCAL_NAME_OFFSET = 8;    // the local player's name in the save record
constexpr i32 LOCAL_PLAYER_ID = 1000;
constexpr u32 NAME_GROUP = 0x8F1639D0u;
constexpr u32 NAME_ITEM = 0x37191596u;

u32 local_name() { return entry::save_record + LOCAL_NAME_OFFSET; }

void claim(CpuContext& ctx, i32 id, u32 name, u32 number, u32 key) {
    gcall<entry::peer_join_time_record>(ctx, (u32)id);
    for (u32 i = 0; i < pslot::COUNT; ++i) {
        const u32 slot = pslot::at(i);
        if (get(slot, pslot::id) != id) continue;
        set(slot, pslot::id, pslot::FREE);
        wr16(slot + pslot::name, 0);
        set(slot, pslot::number, 0u);
        set(slot, pslot::key, 0u);
    }
    u32 slot = 0;
    for (u32 i = 0; i < pslot::COUNT && slot == 0; ++i)
        if (get(pslot::at(i), pslot::id) == pslot::FREE) slot = pslot::at(i);
    if (slot == 0) {
        // The peer stays joined; it just has no slot (no name, no console line).
        log_printf("session: no free player slot for player %d", id);
        return;
    }
    set(slot, pslot::number, number);
    set(slot, pslot::key, key);
    set(slot, pslot::id, id);
    gcall<entry::text_printf_alt>(ctx, slot + pslot::name, entry::slot_name_format, pslot::NAME_CAPACITY, 1u, name);
    gcall<entry::player_slot_name_make_unique>(ctx, slot);
    gcall<entry::console_output>(ctx, entry::slot_claim_line_format, slot + pslot::name, (u32)id);
}
}  // namespace

// a0 the 52-byte body to fill (as join_body_write): a drawn number, the key word and the name.
GUEST_FUNCTION_DIRECT(player_record_fill) {
    const u32 body = ctx.a0();
    const u32 x = game_rng_step(entry::rng_main);
    set(body, jbody::number, (x >> 1) % NUMBER_RANGE);
    const u32 key = entry::net_handle_word.get();
    set(body, jbody::key, key);
    GuestFrame frame(ctx, 2 * SCRATCH_CAPACITY);
    u32 source = local_name();
    if (entry::networked_variant_b.get() != 0) {
        source = frame.at(0);
        if (key == NO_KEY)
            gcall<entry::text_printf_alt>(ctx, source, entry::join_unlabelled_format, SCRATCH_CAPACITY, 1u, local_name());
        else
            gcall<entry::text_printf_alt>(ctx, source, entry::join_label_format, SCRATCH_CAPACITY, 1u,
                                          entry::net_player_label_text);
    }
    gcall<entry::text_printf_alt>(ctx, body + jbody::name, entry::join_name_format, jbody::NAME_UNITS, 1u, source);
}

// a0 a received body, a1 the reason word (as join_body_check): v0 = 1 when the name is not empty,
// else 0 with reason 5.
GUEST_FUNCTION_DIRECT(player_record_check) {
    const u32 body = ctx.a0(), reason = ctx.a1();
    wr32(reason, 0);
    if (get(body, jbody::first_unit) != 0) {
        ctx.v0() = 1;
        return;
    }
    wr32(reason, EMPTY_NAME_REASON);
    ctx.v0() = 0;
}

// a0 id, a1 UTF-16 name, a2 body number, a3 body key; the two address words that follow are not
// kept. Any slot of the id is freed first, then the first free slot takes the peer.
GUEST_FUNCTION_DIRECT(player_slot_claim) { claim(ctx, (i32)ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }

// a0 the peer's two address words, a1 port (not used), a2 the id the transport gave the peer,
// a3 its join body (as peer_joined_hook). The body came over the network: its name is copied
// with a zero unit forced after the 21st, so nothing past the body is ever read as name.
GUEST_FUNCTION_DIRECT(player_slot_assign) {
    const u32 address = ctx.a0(), body = ctx.a3();
    const i32 id = (i32)ctx.a2();
    GuestFrame frame(ctx, 2 * (jbody::NAME_UNITS + 1));
    const u32 name = frame.at(0);
    for (u32 i = 0; i < jbody::NAME_UNITS; ++i) wr16(name + 2 * i, rd16(body + jbody::name + 2 * i));
    wr16(name + 2 * jbody::NAME_UNITS, 0);
    gcall<entry::player_slot_claim>(ctx, (u32)id, name, get(body, jbody::number), get(body, jbody::key), get(address, netaddr::word0),
                                    get(address, netaddr::word1));

}

// a0 id: the spawn service forgets the id, and the first slot holding it becomes free (its join
// words stay until the slot is taken again).
GUEST_FUNCTION_DIRECT(player_slot_release) {
    const i32 id = (i32)ctx.a0();
    gcall<entry::peer_join_time_remove>(ctx, (u32)id);
    for (u32 i = 0; i < pslot::COUNT; ++i) {
        const u32 slot = pslot::at(i);
        if (get(slot, pslot::id) != id) continue;
        set(slot, pslot::id, pslot::FREE);
        wr16(slot + pslot::name, 0);
        return;
    }
}

// a0 id of a peer that left (as peer_left_hook).
GUEST_FUNCTION_DIRECT(player_slot_free) { gcall<entry::player_slot_release>(ctx, ctx.a0()); }

// a0 id; v0 its UTF-16 display name or 0. A host looks in its slots; other machines answer with
// the local name (one local player, or the local id) or the shared text of the named tables.
GUEST_FUNCTION_DIRECT(player_name_by_id) {
    const i32 id = (i32)ctx.a0();
    if (entry::net_session_networked.get() != 0) {
        ctx.v0() = 0;
        for (u32 i = 0; i < pslot::COUNT; ++i) {
            if (get(pslot::at(i), pslot::id) != id) continue;
            ctx.v0() = pslot::at(i) + pslot::name;
            return;
        }
        return;
    }
    if (entry::local_player_count.get() < 2 || id == LOCAL_PLAYER_ID) {
        ctx.v0() = local_name();
        return;
    }
    ctx.v0() = gcall<entry::named_table_lookup>(ctx, NAME_GROUP, NAME_ITEM);
}

GUEST_FUNCTION_DIRECT(player_name_by_id_fwd) { ctx.v0() = gcall<entry::player_name_by_id>(ctx, ctx.a0()); }
