// The state a soldier companion publishes for the soldier entities on the other machines: how
// it fills the state record (244 bytes, or 272 with the equipment in the full form), the
// record's replicated-field schema, and the three messages that carry the record or a block.
#include "game/entities/companion/companion_state_record.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"

using namespace soldier_companion;

namespace {
constexpr u32 NO_ID = OBJECT_ID_NONE;
constexpr u32 RECORD_SIZE = soldier_state::update_size, FULL_SIZE = soldier_state::size, BLOCK_SIZE = 24;
constexpr u32 KIND_STATE = 108, KIND_FULL = 109, KIND_BLOCK = 0x804E;
constexpr u32 SCHEMA_ROOM = 51;
constexpr u32 SEND_ROUTE = 2;


constexpr u32 BASE_WORD_BIT = 1u << 8;
[[maybe_unused]] constexpr u32 CONFIG_BASE_BIT = 1u << 13;
constexpr Field<u32, 436> reaction;
constexpr u32 REACTION_BASE = 23;
constexpr u32 EQUIPMENT = 228, EQUIPMENT_COUNT = 6;
constexpr Field<u32, 52> sim_linked_id;

// Which config bit each bit of the record's flag word copies, from bit 0 on.
constexpr u32 FLAG_SOURCES[10] = {0, 1, 2, 3, 8, 7, 9, 10, 11, 14};

u32 copy_bit(u32 word, u32 from, u32 to) { return ((word >> from) & 1u) << to; }

u32 acquire(CpuContext& ctx, u32 c, u32 kind, u32 size) {
    return gcall<entry::netmsg_acquire>(ctx, kind, size, u32{get(c + OBJECT_AT, oroot::type_id)}, 0u);
}
}  // namespace

// a0 record, a1 companion: the controllable part, then the soldier's own words.
GUEST_FUNCTION(soldier_state_fill, 0x08A45098) {
    const u32 r = ctx.a0(), c = ctx.a1();
    gcall<entry::controllable_net_build>(ctx, r, c);
    const u32 cfg = get(c, config);
    u32 flags = 0;
    for (u32 bit = 0; bit < 10; ++bit) flags |= copy_bit(cfg, FLAG_SOURCES[bit], bit);
    set(r, soldier_state::flags, flags);
    set(r, soldier_state::value_a, rdf(c + four_values + 8));
    set(r, soldier_state::value_b, rdf(c + four_values + 12));
    set(r, soldier_state::value_c, rdf(c + four_values + 4));
    set(r, soldier_state::value_d, rdf(c + four_values + 0));
    set(r, soldier_state::prop, get(c, word404));
    set(r, soldier_state::flight_level, get(c, float412));
    set(r, soldier_state::effect_mask, get(c, effects_on));
    set(r, soldier_state::first_choice, (u8)gcall<entry::soldier_select_index_a>(ctx, c));
    set(r, soldier_state::second_choice, (u8)gcall<entry::soldier_select_index_b>(ctx, c));
    const u32 pending = get(c, reaction);
    set(r, soldier_state::hit_reaction, pending != 0 ? pending - REACTION_BASE : 0u);
    set(r, soldier_state::base_word, (get(r, soldier_state::base_word) & ~BASE_WORD_BIT) | copy_bit(cfg, 13, 8));
    const u32 nearby = get(c, nearby_id), container = get(c, container_id), selection = get(c, word260);
    set(r, soldier_state::target, nearby != NO_ID && (container == NO_ID || selection >= 4) ? nearby : container);
    set(r, soldier_state::selection, selection);
}

// a0 record (the full form), a1 companion: the state record, then the equipment and whether
// the simulation part is linked.
GUEST_FUNCTION(soldier_state_fill_full, 0x08A45928) {
    const u32 r = ctx.a0(), c = ctx.a1();
    gcall<entry::soldier_state_fill>(ctx, r, c);
    for (u32 i = 0; i < EQUIPMENT_COUNT; ++i) wr32(r + soldier_state::equipment + 4 * i, rd32(c + EQUIPMENT + 4 * i));
    const u32 linked = get(c + SIM_AT, sim_linked_id) != NO_ID ? 1u : 0u;
    set(r, soldier_state::linked, (get(r, soldier_state::linked) & ~1u) | linked);
}

// a0 companion: the state update to the peers, when the base lets one go; a pending hit
// reaction goes out once.
GUEST_FUNCTION(soldier_companion_send_state, 0x08A43B68) {
    const u32 c = ctx.a0();
    if (gcall<entry::companion_first_replication>(ctx, c) != 0) return;
    const u32 m = acquire(ctx, c, KIND_STATE, RECORD_SIZE);
    if (m == 0) return;
    if (const u32 p = get(m, netmsg::payload)) gcall<entry::soldier_state_fill>(ctx, p, c);
    gcall<entry::object_send_message>(ctx, c + OBJECT_AT, m, SEND_ROUTE);
    if (get(c, reaction) != 0) set(c, reaction, 0u);
}

// a0 companion, a1 where it goes (999: dispatched here), a2 reliable: the full state.
GUEST_FUNCTION(soldier_companion_send_full_state, 0x08A43C14) {
    const u32 c = ctx.a0(), target = ctx.a1(), reliable = ctx.a2() & 0xFFu;
    const u32 m = acquire(ctx, c, KIND_FULL, FULL_SIZE);
    if (m == 0) return;
    if (const u32 p = get(m, netmsg::payload)) gcall<entry::soldier_state_fill_full>(ctx, p, c);
    if (reliable != 0) set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    set(m, netmsg::route, SEND_ROUTE);
    set(m, netmsg::id, get(c + OBJECT_AT, oroot::id));
    gcall<entry::netmsg_send_to>(ctx, m, target);
}

// a0 companion, a1 a 24-byte block: the block to the peers, reliably.
GUEST_FUNCTION(soldier_companion_send_804e, 0x08A43CD0) {
    const u32 c = ctx.a0(), block = ctx.a1();
    const u32 m = acquire(ctx, c, KIND_BLOCK, BLOCK_SIZE);
    if (m == 0) return;
    if (const u32 p = get(m, netmsg::payload)) gcall<entry::vfpu_block_copy>(ctx, p, block, BLOCK_SIZE);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::object_send_message>(ctx, c + OBJECT_AT, m, SEND_ROUTE);
}

// a0 schema: the controllable part's fields, then the soldier's thirteen.
GUEST_FUNCTION(soldier_state_schema_fields, 0x08A456C0) {
    const u32 s = ctx.a0();
    gcall<entry::controllable_state_schema_fields>(ctx, s);
    const float range = entry::soldier_state_value_range.get(), wide = entry::soldier_state_wide_range.get();
    gcall<entry::netschema_add_bitfield>(ctx, s, 0u, 15u, soldier_state::flags.offset, 32u, 10u, 0u, 1u);
    gcall<entry::netschema_add>(ctx, s, 0u, 5u, soldier_state::effect_mask.offset, 32u, 1u, 1u, 1u, 0.0f);
    gcall<entry::netschema_add_repeated_ranged>(ctx, s, 0u, 12u, soldier_state::value_a.offset, 32u, 4u, 1u, 1u, 0.0f, range, 0.0f);
    gcall<entry::netschema_add_repeated_ranged>(ctx, s, 0u, 12u, soldier_state::value_b.offset, 32u, 8u, 1u, 1u, 0.0f, wide, 0.0f);
    gcall<entry::netschema_add_repeated_ranged>(ctx, s, 0u, 12u, soldier_state::value_c.offset, 32u, 4u, 1u, 1u, 0.0f, range, 0.0f);
    gcall<entry::netschema_add_repeated_ranged>(ctx, s, 0u, 12u, soldier_state::value_d.offset, 32u, 4u, 1u, 1u, 0.0f, range, 0.0f);
    gcall<entry::netschema_add_repeated_ranged>(ctx, s, 0u, 12u, soldier_state::flight_level.offset, 32u, 4u, 1u, 0u, 0.0f,
                                                entry::soldier_state_float412_low.get(), entry::soldier_state_float412_high.get());
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, 13u, soldier_state::selection.offset, 32u, 3u, 1u, 1u);
    gcall<entry::netschema_add>(ctx, s, 0u, 17u, soldier_state::target.offset, 32u, 1u, 1u, 1u, 0.0f);
    gcall<entry::netschema_add>(ctx, s, 0u, 5u, soldier_state::prop.offset, 32u, 1u, 1u, 1u, 0.0f);
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, 13u, soldier_state::hit_reaction.offset, 32u, 3u, 1u, 1u);
    gcall<entry::netschema_add>(ctx, s, 0u, 1u, u32{soldier_state::first_choice.offset}, 8u, 1u, 1u, 1u, 0.0f);
    gcall<entry::netschema_add>(ctx, s, 0u, 1u, u32{soldier_state::second_choice.offset}, 8u, 1u, 1u, 1u, 0.0f);
}

// a0 kind, a1 type id: the registry-A handler that builds the record's schema; v0 its packed
// size (what the size pass leaves in the schema). Each run builds a schema of its own and
// answers for that one; the schema registry keeps whichever was filed first for the pair.
GUEST_FUNCTION(soldier_state_schema_create, 0x08A45658) {
    const u32 kind = ctx.a0() & 0xFFFFu, id = ctx.a1() & 0xFFFFu;
    const u32 s = companion_schema_build<entry::soldier_state_schema_fields>(ctx, kind, id, SCHEMA_ROOM, RECORD_SIZE);
    ctx.v0() = get(s, netschema::encoded_size);
}
