// The automatic player record: construction and destruction, the spawn delay it draws, and the
// restart, shutdown and reset steps; the file's statics file type 0x800D in registry A and
// build the table of these records.
#include "game/toolkit/toolkit.h"
#include "game/engine/engine.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/auto_player.h"

namespace {
using namespace aplayer;
constexpr u32 NO_ID = 999;
constexpr u32 TYPE_AUTO_PLAYER = 0x800D;
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr u32 LINK_RESTART = 10006;
constexpr VOff VT_NETWORK_DELAY = 0x80_vb;  // the record's own delay in a network session
constexpr VOff VT_QUERY_A = 0x90_vb;

void copy_words(u32 to, u32 from, u32 n) {
    for (u32 k = 0; k < n; ++k) wr32(to + 4 * k, rd32(from + 4 * k));
}

float random_delay(CpuContext& ctx, u32 r) {
    const float lo = entry::auto_player_delay_low.get();
    float v;
    if (entry::net_session_networked.get() != 0) {
        gcall_virtual(ctx, r, VT_NETWORK_DELAY);
        v = ctx.getf(0);
        if (v < lo) v += entry::wave_period.get();
    } else {
        const float draw = u32_to_f32(game_rng_draw(entry::rng_second));
        v = lo + draw * entry::auto_player_delay_scale.get() * (entry::auto_player_delay_high.get() - lo);
    }
    const float floor = entry::auto_player_delay_floor.get();
    return v >= floor ? v : floor;
}

void reset(CpuContext& ctx, u32 r) {
    for (u32 k = 0; k < 3; ++k) wrf(r + position + 4 * k, 0.0f);
    set(r, oroot::ref_name, 0u);
    set(r, oroot::ref_category, 0u);
    set(r, prb::crew_key, 0u);
    copy_words(r + orientation, entry::mat3_identity, 9);
    set(r, prb::crew_id, NO_ID);
    set(r, notify_node, NO_ID);
    set(r, id_list, NO_ID);
    set(r, soldier_word192, NO_ID);
    set(r, entity_word20, NO_ID);
    set(r, prb::link_value, 0u);
    set(r, options, 0u);
    gcall<entry::object_set_state_bit>(ctx, r, 1u);
    set(r, prb::flag_bits, get(r, prb::flag_bits) & ~prb::FLAG_PLACED);
    set(r, options, OPT_STATE);
}

void construct(CpuContext& ctx, u32 r, u32 id) {
    gcall<entry::player_record_base_ctor>(ctx, r, id);
    set(r, oroot::vtable, entry::auto_player_vtable);
    set(r, oroot::flags, (get(r, oroot::flags) & ~oroot::TYPE_MASK) | TYPE_AUTO_PLAYER);
    set(r, entity_word156, NO_ID);
    set(r, entity_word160, NO_ID);
    set(r, countdown, 0.0f);
    set(r, seen_counter, u16{0});
    copy_words(r + position, entry::vec3_zero, 3);
    copy_words(r + orientation, entry::mat3_identity, 9);
    set(r, notify_node, NO_ID);
    set(r, id_list, NO_ID);
    set(r, soldier_once, NO_ID);
    set(r, soldier_word192, NO_ID);
    set(r, entity_word20, NO_ID);
    set(r, entity_value120, entry::auto_player_value120_start.get());
    set(r, name_key, 0u);
    set(r, reserved_by, NO_ID);
    wr16(r + label, 0);
    set(r, options, OPT_STATE);
    set(r, countdown, random_delay(ctx, r));
    set(r, prb::flag_bits, get(r, prb::flag_bits) | prb::FLAG_AUTO);
    id_table_insert(ctx, entry::spawner_table, r, Flavour::game);
}

void destroy_own(CpuContext& ctx, u32 r) {
    set(r, oroot::vtable, entry::auto_player_vtable);
    id_table_remove(ctx, entry::spawner_table, r, Flavour::game);
}
}  // namespace

// a0 this, a1 id (999: a fresh one).
GUEST_FUNCTION(auto_player_ctor, 0x089FF92C) { construct(ctx, ctx.a0(), ctx.a1()); }

GUEST_FUNCTION(auto_player_dtor, 0x089FFA48) {
    const u32 r = ctx.a0();
    destroy_own(ctx, r);
    gcall<entry::player_record_base_dtor>(ctx, r);
}

// Its own part, then the base's deleting copy, which gives the block back.
GUEST_FUNCTION(auto_player_delete, 0x089FFA8C) {
    const u32 r = ctx.a0();
    destroy_own(ctx, r);
    gcall<entry::player_record_base_delete>(ctx, r);
}

// a0 this; f0 the delay before the next spawn. Nothing says what the registers hold at the
// inner label.
GUEST_REGION(auto_player_random_delay, 0x089FFFBC, 0x08A00030) {
    using L = auto_player_random_delay_label;
    switch (const L at = GUEST_LABEL(auto_player_random_delay)) {
    case L::at_089FFFBC:
        break;
    case L::at_08A00030:
        label_fatal(ctx, at);
    }
    ctx.setf(0, random_delay(ctx, ctx.a0()));
}

// a0 this, a1 fire byte. Nothing says where the record is held at the two inner steps.
GUEST_REGION(auto_player_restart, 0x08A00094, 0x08A000C4, 0x08A000D4) {
    using L = auto_player_restart_label;
    switch (const L at = GUEST_LABEL(auto_player_restart)) {
    case L::at_08A00094:
        break;
    case L::at_08A000C4:
    case L::at_08A000D4:
        label_fatal(ctx, at);
    }
    const u32 r = ctx.a0();
    set(r, countdown, random_delay(ctx, r));
    if ((ctx.a1() & 0xFFu) != 0) gcall<entry::object_fire_links>(ctx, r, LINK_RESTART);
    if ((get(r, options) & OPT_RESET) != 0) reset(ctx, r);
    gcall<entry::player_record_base_link_refresh>(ctx, r);
    if (gcall_virtual(ctx, r, VT_QUERY_A) != 0) set(r, prb::controlled, NO_ID);
    gcall<entry::object_set_state_bit>(ctx, r, get(r, options) & OPT_STATE);
}

// a0 this: the deactivation notice, then the entity goes.
GUEST_FUNCTION(auto_player_shutdown, 0x08A0013C) {
    const u32 r = ctx.a0();
    gcall<entry::object_fire_links_off>(ctx, r);
    gcall<entry::auto_player_release_entity>(ctx, r);
}

GUEST_FUNCTION(auto_player_reset, 0x08A009D0) { reset(ctx, ctx.a0()); }

GUEST_STATIC_INIT(auto_player_statics, 0x08A014BC, 0x08A0169C, 0x08A016BC, 0x08A01628, 0x08A01660) {
    const u32 table = entry::spawner_table;
    if (construct) {
        store_scaled_colours(entry::auto_player_colours, entry::auto_player_colour_scale);
        gcall<entry::type_id_register3>(ctx, u32{entry::type800d_type_record}, TYPE_AUTO_PLAYER, u32{entry::type800d_descriptor},
                                        guest_entry_address(entry::type800d_find_or_create), guest_entry_address(entry::player_state_schema_create));
        id_table_init(ctx, table, TABLE_EXPONENT);
    } else if (get(table, idtab::buckets) != 0) {
        id_table_destroy(ctx, table);
    }
}

// a0 key; v0 the automatic record filed under it, made when there is none (999 always makes one:
// the object model then gives it a fresh id). Nothing says what the registers hold at the label.
GUEST_REGION(type800d_find_or_create, 0x08A01458, 0x08A01488) {
    using L = type800d_find_or_create_label;
    switch (const L at = GUEST_LABEL(type800d_find_or_create)) {
    case L::at_08A01458:
        break;
    case L::at_08A01488:
        label_fatal(ctx, at);
    }
    const u32 key = ctx.a0();
    u32 r = id_table_find(entry::spawner_table, key, true, Flavour::game);
    if (r == 0) {
        r = gcall<entry::cxx_operator_new>(ctx, size);  // never 0
        construct(ctx, r, key);
    }
    ctx.v0() = r;
}
