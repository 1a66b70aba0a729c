// The announcing relay (type 0x802F): a beacon part at +0 and a relay part at +40 over one shared
// post part (+56) and logic link record (+172). Where a plain beacon offers itself to the
// simulation objects, this one offers itself to the spawn records, one of them or a quarter of
// them per frame (all, or those of one side), each only while the unit it spawned stands in
// range, and can withdraw the offer from the record it holds. Construction and teardown, the
// loader's creator, its block, its messages and type test, the frame update, the offer, the
// withdrawal, the table of all live relays of this kind, the file's statics and the entries its
// other parts' tables reach it through.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/paths/paths.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/logic/kind_c/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/spawner.h"

namespace {
constexpr u32 RELAY_AT = 40, LINKED_AT = 56, TAG_AT = 172;
constexpr u32 SIZE = TAG_AT + llink::size;
static_assert(SIZE == 216 && RELAY_AT == beacon::size && LINKED_AT == RELAY_AT + relay::LINKED_AT);
constexpr u16 TYPE_ID = 0x802F;
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr u32 BLOCK_VERSION = 0;   // its own word; the two parts' blocks carry their versions
// The table of tables: the beacon's pair from +4, the relay part's from +16, the post's from +48.
constexpr u32 VTT_BEACON = 4, VTT_RELAY = 16, VTT_POST = 48;
// Its own table slot: the offer to one spawn record.
constexpr VOff VT_OFFER = 0x30_vb;
// A spawn record's activity test.
constexpr VOff VT_RECORD_ACTIVE = 0x3C_vb;
constexpr u32 SCAN_PHASES = 4;
constexpr u32 MODE_ONE = 0, MODE_ALL = 1, MODE_SIDE_0 = 2, MODE_SIDE_1 = 3;
constexpr u16 MSG_OFFER = 0x3F, MSG_WITHDRAW = 0x40;
// The spawn records keep their id on themselves.
constexpr Flavour RECORD_FLAVOUR = Flavour::game;


u32 table() { return entry::offer_arrival_table; }
u32 records() { return entry::spawner_table; }
u32 linked_of(u32 o) { return o + LINKED_AT; }

void store_tables(u32 o) {
    set(o, beacon::vtable, u32{entry::announcing_relay_vtable});
    wr32(o + LINKED_AT, entry::announcing_relay_linked_vtable);
    wr32(o + RELAY_AT, entry::announcing_relay_relay_vtable);
    wr32(o + TAG_AT, entry::announcing_relay_tag_vtable);
}

void construct(CpuContext& ctx, u32 o, u32 id) {
    const u32 vtt = entry::announcing_relay_vtt;
    gcall<entry::logic_link_record_ctor>(ctx, o + TAG_AT);
    gcall<entry::post_path_node_base_ctor>(ctx, linked_of(o), vtt + VTT_POST, id);
    gcall<entry::beacon_path_node_base_ctor>(ctx, o, vtt + VTT_BEACON, id);
    gcall<entry::relay_base_ctor>(ctx, o + RELAY_AT, vtt + VTT_RELAY, id);
    store_tables(o);
    set(linked_of(o), oroot::type_id, TYPE_ID);
    gcall<entry::announcing_relay_table_insert>(ctx, table(), o);
}

void destroy(CpuContext& ctx, u32 o) {
    const u32 vtt = entry::announcing_relay_vtt;
    store_tables(o);
    gcall<entry::announcing_relay_table_remove>(ctx, table(), o);
    gcall<entry::relay_base_dtor>(ctx, o + RELAY_AT, vtt + VTT_RELAY);
    gcall<entry::beacon_path_node_base_dtor>(ctx, o, vtt + VTT_BEACON);
    gcall<entry::post_path_node_base_dtor>(ctx, linked_of(o), vtt + VTT_POST);
    gcall<entry::logic_link_record_dtor>(ctx, o + TAG_AT);
}

// A record takes offers while its activity test says so and it has a unit out.
bool record_takes_offers(CpuContext& ctx, u32 rec) {
    return gcall_virtual(ctx, rec, VT_RECORD_ACTIVE) != 0 && get(rec, prb::controlled) != OBJECT_ID_NONE;
}

bool in_mode(CpuContext& ctx, u32 mode, u32 rec) {
    if (mode == MODE_ALL) return true;
    const u32 side = gcall<entry::team_to_side>(ctx, get(rec, prb::team));
    return side == (mode == MODE_SIDE_0 ? 0u : 1u);
}

// One quarter of the spawn records by id. The walk holds the table's counter, so records that go
// away meanwhile are only marked, and the last walker purges them on the way out.
void scan_quarter(CpuContext& ctx, u32 o, u32 mode) {
    u32 phase = get(o, beacon::scan_phase) + 1;
    if (phase >= SCAN_PHASES) phase = 0;
    set(o, beacon::scan_phase, phase);
    IdLiveWalk walk(ctx, records(), true, RECORD_FLAVOUR);
    LoopBound bound("announcing relay scan", 0x400000u);
    for (u32 rec = walk.next(); rec != 0;) {
        bound.step();
        const u32 next = walk.next();  // the successor is taken before the record is offered to
        if ((root_id(rec, RECORD_FLAVOUR) & (SCAN_PHASES - 1)) == phase && in_mode(ctx, mode, rec)) {
            gcall_virtual(ctx, o, VT_OFFER, rec);
            if (get(o, beacon::engaged_id) != OBJECT_ID_NONE) break;
        }
        rec = next;
    }
}

void update(CpuContext& ctx, u32 o) {
    const u32 mode = get(o, beacon::mode);
    if (mode == MODE_ONE) {
        const u32 rec = id_table_find(records(), get(o, beacon::target_id), true, RECORD_FLAVOUR);
        if (rec != 0 && record_takes_offers(ctx, rec)) gcall_virtual(ctx, o, VT_OFFER, rec);
        return;
    }
    if (mode <= MODE_SIDE_1) scan_quarter(ctx, o, mode);
}

// The offer reaches a record whose unit stands within the radius (on it counts), or any record
// when the range is unlimited. An empty message pool sends nothing: the record is offered again
// on a later pass.
void make_offer(CpuContext& ctx, u32 o, u32 rec) {
    if (!record_takes_offers(ctx, rec)) return;
    const u32 p = linked_of(o);
    if (get(o, beacon::range_unlimited) == 0) {
        const Vec3 c = vec3_at(gcall<entry::resolve_id60>(ctx, rec));
        const float dx = c.x - get(p, pnode::x), dy = c.y - get(p, pnode::y), dz = c.z - get(p, pnode::z);
        const float r = get(o, beacon::offer_radius);
        if (dx * dx + dy * dy + dz * dz > r * r) return;
    }
    object_message_send(ctx, (u32)MSG_OFFER, beacon_offer::size, 0u, p, root_id(rec, RECORD_FLAVOUR), [&](u32, u32 pl) {
        beacon_offer_fill(pl, o, p);
    });
}

// A record gone, inactive or without a unit is simply forgotten. When no message can be had the
// held id stays, so that a later call tries again.
void release(CpuContext& ctx, u32 o) {
    const u32 id = get(o, beacon::engaged_id);
    if (id == OBJECT_ID_NONE) return;
    const u32 rec = id_table_find(records(), id, true, RECORD_FLAVOUR);
    if (rec != 0 && record_takes_offers(ctx, rec)) {
        const bool sent = object_message_send(ctx, (u32)MSG_WITHDRAW, beacon_release::size, 0u, linked_of(o), id, [&](u32, u32 pl) {
            set(pl, beacon_release::beacon_id, get(linked_of(o), oroot::id));
        });
        if (!sent) return;
    }
    set(o, beacon::engaged_id, OBJECT_ID_NONE);
}

void load(CpuContext& ctx, u32 o, u32 s) {
    stream_word(ctx, s);  // its own version: nothing depends on it
    gcall<entry::beacon_path_node_load>(ctx, o, s);
    gcall<entry::relay_load>(ctx, o + RELAY_AT, s);
}

void save(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, BLOCK_VERSION);
    gcall<entry::beacon_path_node_save>(ctx, o, s);
    gcall<entry::relay_save>(ctx, o + RELAY_AT, s);
}

u32 handle_message(CpuContext& ctx, u32 o, u32 m) {
    if (gcall<entry::beacon_path_node_handle_message>(ctx, o, m) != 0) return 1;
    return gcall<entry::relay_handle_message>(ctx, o + RELAY_AT, m);
}

u32 is_type(CpuContext& ctx, u32 o, u32 type) {
    if ((type & 0xFFFFu) == TYPE_ID) return 1;
    if (gcall<entry::beacon_path_node_is_kind>(ctx, o, type) != 0) return 1;
    return gcall<entry::relay_is_type>(ctx, o + RELAY_AT, type);
}
}  // namespace

// a0 object (216 bytes), a1 id (999: a new one).
GUEST_FUNCTION(announcing_relay_ctor, 0x08AD0A20) { construct(ctx, ctx.a0(), ctx.a1()); }
// a0 object: the complete destructor, and the deleting one that frees it afterwards.
GUEST_FUNCTION(announcing_relay_dtor, 0x08AD0AE0) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(announcing_relay_delete, 0x08AD0B8C) {
    const u32 o = ctx.a0();
    destroy(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
// a0 id; v0 the new object's post part.
GUEST_FUNCTION(announcing_relay_create, 0x08AD0C40) {
    const u32 id = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, SIZE);  // never 0
    construct(ctx, o, id);
    ctx.v0() = object_root_of(o, Flavour::shared);
}
// a0 object, a1 stream.
GUEST_FUNCTION(announcing_relay_load, 0x08AD0C94) { load(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(announcing_relay_save, 0x08AD0CE8) { save(ctx, ctx.a0(), ctx.a1()); }
// a0 object, a1 message; v0 1 when the beacon part or the relay part took it.
GUEST_REGION(announcing_relay_handle_message, 0x08AD0D3C, 0x08AD0D6C) {
    using L = announcing_relay_handle_message_label;
    switch (const L at = GUEST_LABEL(announcing_relay_handle_message)) {
    case L::at_08AD0D3C:
        ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08AD0D6C:  // between the two parts' answers: the registers there are not known
        label_fatal(ctx, at);
    }
}
// a0 object, a1 type (its low 16 bits count); v0 1 for its own type or any of its parts'.
GUEST_REGION(announcing_relay_is_type, 0x08AD0D94, 0x08AD0DD4) {
    using L = announcing_relay_is_type_label;
    switch (const L at = GUEST_LABEL(announcing_relay_is_type)) {
    case L::at_08AD0D94:
        ctx.v0() = is_type(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08AD0DD4:
        label_fatal(ctx, at);
    }
}
// a0 object: the offer is withdrawn from the record it holds.
GUEST_REGION(announcing_relay_release, 0x08AD0E0C, 0x08AD0E84) {
    using L = announcing_relay_release_label;
    switch (const L at = GUEST_LABEL(announcing_relay_release)) {
    case L::at_08AD0E0C:
        release(ctx, ctx.a0());
        break;
    case L::at_08AD0E84:
        label_fatal(ctx, at);
    }
}
// a0 object: the frame's offers by mode.
GUEST_REGION(announcing_relay_update, 0x08AD0F30, 0x08AD0F78, 0x08AD1014, 0x08AD124C, 0x08AD129C, 0x08AD12BC, 0x08AD12C4, 0x08AD13BC, 0x08AD13DC, 0x08AD13E4) {
    using L = announcing_relay_update_label;
    switch (const L at = GUEST_LABEL(announcing_relay_update)) {
    case L::at_08AD0F30:
        update(ctx, ctx.a0());
        break;
    // Inside the walks: which registers hold the iterator and the record is not known.
    case L::at_08AD0F78:
    case L::at_08AD1014:
    case L::at_08AD124C:
    case L::at_08AD129C:
    case L::at_08AD12BC:
    case L::at_08AD12C4:
    case L::at_08AD13BC:
    case L::at_08AD13DC:
    case L::at_08AD13E4:
        label_fatal(ctx, at);
    }
}
// a0 object, a1 spawn record.
GUEST_FUNCTION(announcing_relay_announce, 0x08AD1430) { make_offer(ctx, ctx.a0(), ctx.a1()); }
// a0 relay part: the post part is the beacon part's to load and save, not the relay part's.
GUEST_FUNCTION(announcing_relay_owns_linked_false, 0x08BF0470) { ctx.v0() = 0; }

// The table's own copies: init (a0 table, a1 size exponent), find (a0 table, a1 id, a2 skip
// byte), insert (a0 table, a1 object: once per id, never while it goes away) and remove (a0
// table, a1 object; v0 1 when its node was unlinked, or only marked while a walk holds the table).
GUEST_FUNCTION(announcing_relay_table_init, 0x08BF0494) { id_instance::init(ctx); }
GUEST_REGION(announcing_relay_table_find, 0x08BF05D8, 0x08BF0644, 0x08BF066C) {
    using L = announcing_relay_table_find_label;
    switch (const L at = GUEST_LABEL(announcing_relay_table_find)) {
    case L::at_08BF05D8:
        id_instance::find<Flavour::shared>(ctx);
        break;
    case L::at_08BF0644:
    case L::at_08BF066C:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(announcing_relay_table_insert, 0x08BF0504, 0x08BF0584) {
    using L = announcing_relay_table_insert_label;
    switch (const L at = GUEST_LABEL(announcing_relay_table_insert)) {
    case L::at_08BF0504:
        id_instance::insert<Flavour::shared>(ctx);
        break;
    case L::at_08BF0584:  // after the node's allocation: which registers hold what is not known
        label_fatal(ctx, at);
    }
}
GUEST_REGION(announcing_relay_table_remove, 0x08BF0334, 0x08BF03A8, 0x08BF03C4, 0x08BF03D8, 0x08BF03F0) {
    using L = announcing_relay_table_remove_label;
    switch (const L at = GUEST_LABEL(announcing_relay_table_remove)) {
    case L::at_08BF0334:
        id_instance::remove<Flavour::shared>(ctx);
        break;
    case L::at_08BF03A8:
    case L::at_08BF03C4:
    case L::at_08BF03D8:
    case L::at_08BF03F0:
        label_fatal(ctx, at);
    }
}

// Reached through the other parts' tables: from the post part or the link record by the word N
// before its table's address point, from the relay part 40 bytes in.
GUEST_FUNCTION(announcing_relay_dtor_from_post, 0x08BF00F4) { vbase_forward<entry::announcing_relay_dtor>(ctx, 12); }
GUEST_FUNCTION(announcing_relay_dtor_from_tag, 0x08BF0118) { vbase_forward<entry::announcing_relay_dtor>(ctx, 16); }
GUEST_FUNCTION(announcing_relay_dtor_from_relay, 0x08BF013C) { gcall<entry::announcing_relay_dtor>(ctx, ctx.a0() - RELAY_AT); }
GUEST_FUNCTION(announcing_relay_delete_from_post, 0x08BF0158) { vbase_forward<entry::announcing_relay_delete>(ctx, 12); }
GUEST_FUNCTION(announcing_relay_delete_from_tag, 0x08BF017C) { vbase_forward<entry::announcing_relay_delete>(ctx, 16); }
GUEST_FUNCTION(announcing_relay_delete_from_relay, 0x08BF01A0) { gcall<entry::announcing_relay_delete>(ctx, ctx.a0() - RELAY_AT); }
GUEST_FUNCTION(announcing_relay_load_from_post, 0x08BF01BC) { vbase_forward<entry::announcing_relay_load>(ctx, 20); }
GUEST_FUNCTION(announcing_relay_load_from_tag, 0x08BF01E0) { vbase_forward<entry::announcing_relay_load>(ctx, 56); }
GUEST_FUNCTION(announcing_relay_load_from_relay, 0x08BF0204) {
    gcall<entry::announcing_relay_load>(ctx, ctx.a0() - RELAY_AT, ctx.a1());
}
GUEST_FUNCTION(announcing_relay_save_from_post, 0x08BF0220) { vbase_forward<entry::announcing_relay_save>(ctx, 24); }
GUEST_FUNCTION(announcing_relay_save_from_tag, 0x08BF0244) { vbase_forward<entry::announcing_relay_save>(ctx, 60); }
GUEST_FUNCTION(announcing_relay_save_from_relay, 0x08BF0268) {
    gcall<entry::announcing_relay_save>(ctx, ctx.a0() - RELAY_AT, ctx.a1());
}
GUEST_FUNCTION(announcing_relay_handle_message_from_post, 0x08BF0284) {
    vbase_forward<entry::announcing_relay_handle_message>(ctx, 24);
}
GUEST_FUNCTION(announcing_relay_handle_message_from_relay, 0x08BF02A8) {
    gcall<entry::announcing_relay_handle_message>(ctx, ctx.a0() - RELAY_AT, ctx.a1());
}
GUEST_FUNCTION(announcing_relay_is_type_from_post, 0x08BF02C4) { vbase_forward_u16<entry::announcing_relay_is_type>(ctx, 16); }
GUEST_FUNCTION(announcing_relay_is_type_from_tag, 0x08BF02EC) { vbase_forward_u16<entry::announcing_relay_is_type>(ctx, 136); }
GUEST_FUNCTION(announcing_relay_is_type_from_relay, 0x08BF0314) {
    gcall<entry::announcing_relay_is_type>(ctx, ctx.a0() - RELAY_AT, ctx.a1() & 0xFFFFu);
}
GUEST_FUNCTION(announcing_relay_owns_linked_from_relay, 0x08BF0478) {
    gcall<entry::announcing_relay_owns_linked_false>(ctx, ctx.a0() - RELAY_AT);
}

// The colours, the registry-A record and the table of 4 buckets, whose nodes and bucket array go
// back at exit (the relays they name are left alone).
GUEST_STATIC_INIT(announcing_relay_statics, 0x08AD15AC, 0x08AD1788, 0x08AD17A8, 0x08AD1714, 0x08AD174C) {
    if (!construct) {
        id_table_destroy(ctx, table());
        return;
    }
    store_scaled_colours(entry::announcing_relay_colours, entry::announcing_relay_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::announcing_relay_type_record}, u32{TYPE_ID}, u32{entry::announcing_relay_descriptor},
                                    guest_entry_address(entry::announcing_relay_create), 0u);
    gcall<entry::announcing_relay_table_init>(ctx, table(), TABLE_EXPONENT);
}
