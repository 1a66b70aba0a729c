// The match statistics table: during an online game the host keeps, per level, who took part
// (join and leave times, time per side, a few counters) and, once the level is over, reports
// a summary through the tally link. Everything but the freeing and
// the look-ups waits for both gates of the network layer (internet mode and a game set up).
#include <algorithm>
#include <cstring>
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlib/tally.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/session/entries.h"
#include "game/session/host/entries.h"
#include "game/session/online/entries.h"

namespace {
namespace ms = match_stats_table;
namespace mr = match_stats_rec;
namespace pb = player_stat_block;

constexpr u32 T = entry::match_stats;
constexpr u32 SLOTS_PER_PLAYER = 4;
constexpr u32 REPORT_BYTES_PER_SLOT = 512;
constexpr u32 TOKEN_KIND = 0x809A, TOKEN_BYTES = 8, TOKEN_ROUTE = 11;
constexpr u32 NAME_COPY_ROOM = 256;
// The player limit comes from the network layer's session set-up; a table for more players
// than a session can hold is not made.
constexpr i32 MOST_PLAYERS = 64;

bool gates_open() { return entry::net_internet_mode.get() != 0 && entry::net_game_setup.get() != 0; }

u32 slot_record(u32 slot) { return get(T, ms::records) + slot * mr::size; }

void clear_slot(u32 rec) { guest_fill(rec, 0, mr::size); }

u32 elapsed_s() { return (entry::unit_count.get() - get(T, ms::level_start_ms)) / 1000u; }

void free_blocks(CpuContext& ctx) {
    const u32 blocks[] = {get(T, ms::records), get(T, ms::present_list), get(T, ms::report)};
    for (const u32 b : blocks)
        if (b != 0) gcall<entry::flow_pool_free>(ctx, b);
    guest_fill(T, 0, ms::size);
}

// The report's key texts (ours), by field 0 to 13.
u32 report_key(u32 field) {
    constexpr u32 keys[14] = {entry::match_report_key_01, entry::match_report_key_02, entry::match_report_key_03,
                              entry::match_report_key_04, entry::match_report_key_05, entry::match_report_key_06,
                              entry::match_report_key_07, entry::match_report_key_08, entry::match_report_key_09,
                              entry::match_report_key_10, entry::match_report_key_11, entry::match_report_key_12,
                              entry::match_report_key_13, entry::match_report_key_14};
    return keys[field];
}

// Appends one pair of the report with the given format (ours); the formatter cuts what does not
// fit. Nothing is written without a report or into a full one.
template <typename V>
void append(CpuContext& ctx, u32 format, u32 field, V value) {
    const u32 report = get(T, ms::report);
    const i32 capacity = get(T, ms::report_capacity), length = get(T, ms::report_length);
    if (report == 0 || length >= capacity - 1) return;
    const i32 n = (i32)gcall<entry::text_printf>(ctx, report + (u32)length, format, (u32)(capacity - length), 1u,
                                                 report_key(field), value);
    if (n > 0) set(T, ms::report_length, std::min(length + n, capacity - 1));
}

u64 as_double_bits(float f) {
    const double d = f32_to_f64(f);
    u64 b;
    std::memcpy(&b, &d, 8);
    return b;
}
}  // namespace

// a0 = player id; v0 = the present player's record, or 0.
GUEST_FUNCTION_DIRECT(match_stats_find) {
    const u32 id = ctx.a0(), list = get(T, ms::present_list);
    ctx.v0() = 0;
    if (list == 0 || get(T, ms::records) == 0) return;
    for (i32 i = 0; i < get(T, ms::present_count); ++i) {
        const u32 rec = slot_record(rd32(list + 4u * (u32)i));
        if ((u32)get(rec, mr::id) == id) return void(ctx.v0() = rec);
    }
}

// a0 = player id; v0 = the present player's stat block, or the scratch block, zeroed.
GUEST_FUNCTION_DIRECT(match_stats_block) {
    const u32 rec = gcall<entry::match_stats_find>(ctx, ctx.a0());
    if (rec != 0) return void(ctx.v0() = rec + mr::stats);
    guest_fill(T + ms::scratch, 0, pb::size);
    ctx.v0() = T + ms::scratch;
}

// v0 = whole seconds since the level start.
GUEST_FUNCTION_DIRECT(match_stats_elapsed) { ctx.v0() = elapsed_s(); }

// a0 = player limit: the record slots, the present list and the report buffer, then a new match.
GUEST_FUNCTION(online_report_start, 0x08B4BDD8) {
    const i32 limit = (i32)ctx.a0();
    if (!gates_open()) return;
    free_blocks(ctx);
    if (limit > 0 && limit <= MOST_PLAYERS) {
        const u32 capacity = SLOTS_PER_PLAYER * (u32)limit;
        const u32 records = gcall<entry::flow_pool_alloc>(ctx, capacity * mr::size);
        const u32 present = gcall<entry::flow_pool_alloc>(ctx, 4u * (u32)limit);
        const u32 report = gcall<entry::flow_pool_alloc>(ctx, capacity * REPORT_BYTES_PER_SLOT);
        set(T, ms::records, records);
        set(T, ms::present_list, present);
        set(T, ms::report, report);
        if (records == 0 || present == 0 || report == 0) {
            free_blocks(ctx);  // without all three blocks the table takes no players
        } else {
            guest_fill(records, 0, capacity * mr::size);
            set(T, ms::max_present, limit);
            set(T, ms::capacity, (i32)capacity);
            set(T, ms::report_capacity, (i32)(capacity * REPORT_BYTES_PER_SLOT));
            wr8(report, 0);
        }
    }
    gcall<entry::tally_match_new>(ctx, 0u);
}

// Frees the table's blocks (always) and, with both gates open, the current match.
GUEST_FUNCTION(online_report_stop, 0x08B4BFC8) {
    free_blocks(ctx);
    if (gates_open()) gcall<entry::tally_match_free>(ctx, 0u);
}

// The level starts: the clock mark, cleared blocks for the present players, free slots for the
// others, and departed players kept from now on.
GUEST_FUNCTION(online_match_reset, 0x08B4C218) {
    if (!gates_open() || get(T, ms::records) == 0) return;
    set(T, ms::level_start_ms, entry::unit_count.get());
    for (u32 s = 0; s < (u32)get(T, ms::capacity); ++s) {
        const u32 rec = slot_record(s);
        if (get(rec, mr::present) != 0)
            guest_fill(rec + mr::stats, 0, pb::size);
        else
            clear_slot(rec);
    }
    set(T, ms::keep_departed, (u8)1);
}

// Adds the frame time to the side each present player plays on.
GUEST_FUNCTION(online_match_frame, 0x08B4BF08) {
    if (!gates_open() || get(T, ms::records) == 0) return;
    const float dt = entry::frame_time.get();
    const u32 list = get(T, ms::present_list);
    for (i32 i = 0; i < get(T, ms::present_count); ++i) {
        const u32 block = slot_record(rd32(list + 4u * (u32)i)) + mr::stats;
        const i32 side = get(block, pb::side);
        if (side == 0) set(block, pb::side0_time, get(block, pb::side0_time) + dt);
        if (side == 1) set(block, pb::side1_time, get(block, pb::side1_time) + dt);
    }
}

// The level ends: the report is written and, with anyone taking part, sent; the match is renewed.
GUEST_FUNCTION(online_match_report, 0x08B4C33C) {
    if (!gates_open()) return;
    set(T, ms::report_length, 0);
    if (get(T, ms::report) != 0) wr8(get(T, ms::report), 0);
    constexpr u32 int1 = entry::match_report_int1_format, int2 = entry::match_report_int2_format;
    const u32 side = gcall<entry::team_to_side>(ctx, entry::round_winner.get());
    i32 taking_part = 0;
    for (u32 s = 0; get(T, ms::records) != 0 && s < (u32)get(T, ms::capacity); ++s)
        if (get(slot_record(s), mr::id) != 0) ++taking_part;
    append(ctx, int2, 0, 0u);
    append(ctx, int1, 1, gcall<entry::online_product_number>(ctx));
    append(ctx, int1, 2, (u32)entry::net_no_local_player.get());
    append(ctx, int2, 3, (u32)get(T, ms::max_present));
    append(ctx, int1, 4, (u32)(i32)(i16)gcall<entry::player_slot_get>(ctx));
    append(ctx, entry::match_report_float_format, 5, as_double_bits(entry::match_report_float_a.get()));
    append(ctx, int1, 6, (u32)entry::match_report_option.get());
    append(ctx, entry::match_report_float_format, 7, as_double_bits(entry::match_report_float_b.get()));
    append(ctx, int1, 8, side == 0 ? 1u : 0u);
    append(ctx, int1, 9, side == 1 ? 1u : 0u);
    append(ctx, int2, 10, elapsed_s());
    append(ctx, entry::match_report_text_format, 11, gcall<entry::game_type_name>(ctx, (u32)entry::game_type.get()));
    const u32 config = entry::cfg_record_current.get();
    const u32 name = config != 0 ? rd32(config) : 0u;
    if (name != 0 && rd8(name) != 0) {
        GuestFrame frame(ctx, NAME_COPY_ROOM);
        const u32 copy = frame.at(0);
        u32 i = 0;
        for (; i + 1 < NAME_COPY_ROOM && rd8(name + i) != 0; ++i) wr8(copy + i, rd8(name + i));
        wr8(copy + i, 0);
        gcall<entry::str_lower_inplace>(ctx, copy);
        append(ctx, entry::match_report_text_format, 12, copy);
    }
    append(ctx, int2, 13, (u32)taking_part);
    if (taking_part > 0 && get(T, ms::report) != 0) gcall<entry::tally_match_send>(ctx, 0u, get(T, ms::report), 1u);
    gcall<entry::tally_match_free>(ctx, 0u);
    gcall<entry::tally_match_new>(ctx, 0u);
    set(T, ms::report_length, 0);
    set(T, ms::keep_departed, (u8)0);
}

// a0 = player id, a1 = peer id; v0 = 1 when the player was entered (the token then goes to the
// peer while the game plays over the internet), else 0. Id 0 marks a free slot and is refused.
GUEST_FUNCTION_DIRECT(match_stats_player_join) {
    const u32 id = ctx.a0(), peer = ctx.a1();
    ctx.v0() = 0;
    if (!gates_open() || get(T, ms::records) == 0 || id == 0) return;
    if (get(T, ms::present_count) >= get(T, ms::max_present)) return;
    const u32 capacity = (u32)get(T, ms::capacity);
    i32 slot = -1;
    bool rejoin = false;
    for (u32 s = 0; s < capacity && slot < 0; ++s)
        if ((u32)get(slot_record(s), mr::id) == id) {
            if (get(slot_record(s), mr::present) != 0) return;
            slot = (i32)s;
            rejoin = true;
        }
    for (u32 s = 0; s < capacity && slot < 0; ++s)
        if (get(slot_record(s), mr::id) == 0) slot = (i32)s;
    if (slot < 0) {
        // Full: the departed player who played shortest gives up its slot.
        i32 shortest = 0;
        for (u32 s = 0; s < capacity; ++s) {
            const u32 rec = slot_record(s);
            if (get(rec, mr::present) != 0) continue;
            const i32 played = (i32)get(rec + mr::stats, pb::leave_s) - (i32)get(rec + mr::stats, pb::join_s);
            if (slot < 0 || played < shortest) slot = (i32)s, shortest = played;
        }
        if (slot < 0) return;
        clear_slot(slot_record((u32)slot));
    }
    const u32 rec = slot_record((u32)slot), block = rec + mr::stats;
    const u32 now = gcall<entry::match_stats_elapsed>(ctx);
    if (rejoin) {
        i32 played = std::max(0, (i32)get(block, pb::leave_s) - (i32)get(block, pb::join_s));
        if ((i32)now < played) played = (i32)now;
        set(block, pb::join_s, (u16)(now - (u32)played));
        set(block, pb::leave_s, (u16)0);
    } else {
        guest_fill(block, 0, pb::size);
        set(rec, mr::id, (i32)id);
        set(block, pb::join_s, (u16)now);
    }
    set(rec, mr::present, (u8)1);
    const i32 count = get(T, ms::present_count);
    wr32(get(T, ms::present_list) + 4u * (u32)count, (u32)slot);
    set(T, ms::present_count, count + 1);
    if (entry::net_internet_mode.get() != 0) {
        const u32 token = gcall<entry::tally_token>(ctx, 0u);
        const u32 m = gcall<entry::netmsg_acquire>(ctx, TOKEN_KIND, TOKEN_BYTES, 0u, token);
        if (m != 0) {
            set(m, netmsg::route, TOKEN_ROUTE);
            set(m, netmsg::id, peer);
            set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
            gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
        }
    }
    ctx.v0() = 1;
}

// a0 = player id: the leave time, out of the present list; between levels the slot is freed.
GUEST_FUNCTION_DIRECT(match_stats_player_leave) {
    if (!gates_open()) return;
    const u32 id = ctx.a0();
    const u32 block = gcall<entry::match_stats_block>(ctx, id);
    set(block, pb::leave_s, (u16)gcall<entry::match_stats_elapsed>(ctx));
    const u32 rec = gcall<entry::match_stats_find>(ctx, id);
    if (rec == 0) return;
    set(rec, mr::present, (u8)0);
    const u32 list = get(T, ms::present_list);
    const i32 count = get(T, ms::present_count);
    const u32 slot = (rec - get(T, ms::records)) / mr::size;
    for (i32 i = 0; i < count; ++i)
        if (rd32(list + 4u * (u32)i) == slot) {
            wr32(list + 4u * (u32)i, rd32(list + 4u * (u32)(count - 1)));
            set(T, ms::present_count, count - 1);
            break;
        }
    if (get(T, ms::keep_departed) == 0) clear_slot(rec);
}

// a0 = player id, a1 = side.
GUEST_FUNCTION_DIRECT(match_stats_set_side) {
    const u32 id = ctx.a0();
    const i32 side = (i32)ctx.a1();
    if (!gates_open()) return;
    set(gcall<entry::match_stats_block>(ctx, id), pb::side, side);
}

namespace {
void bump(CpuContext& ctx, u32 offset) {
    if (!gates_open()) return;
    const u32 at = gcall<entry::match_stats_block>(ctx, ctx.a0()) + offset;
    wr16(at, (u16)(rd16(at) + 1u));
}
}  // namespace

// a0 = player id: one more of the first, second or third counter.
GUEST_FUNCTION_DIRECT(match_stats_bump_a) { bump(ctx, pb::count_a.offset); }
GUEST_FUNCTION_DIRECT(match_stats_bump_b) { bump(ctx, pb::count_b.offset); }
GUEST_FUNCTION_DIRECT(match_stats_bump_c) { bump(ctx, pb::count_c.offset); }

// a0 = player id, a1 = flag: 0 adds one to the balance, anything else takes one away.
GUEST_FUNCTION_DIRECT(match_stats_step) {
    const u32 id = ctx.a0(), flag = ctx.a1() & 0xFFu;
    if (!gates_open()) return;
    const u32 block = gcall<entry::match_stats_block>(ctx, id);
    set(block, pb::balance, (i16)(get(block, pb::balance) + (flag == 0 ? 1 : -1)));
}

// a0 = player id, a1 = point delta (16 bits, signed).
GUEST_FUNCTION_DIRECT(match_stats_add_points) {
    const u32 id = ctx.a0();
    const u16 delta = (u16)ctx.a1();
    if (!gates_open()) return;
    const u32 block = gcall<entry::match_stats_block>(ctx, id);
    set(block, pb::points, (u16)(get(block, pb::points) + delta));
}

// v0 = 0, always.
GUEST_FUNCTION_DIRECT(match_stats_query_stub) { ctx.v0() = 0; }
