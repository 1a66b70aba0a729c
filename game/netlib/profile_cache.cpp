// The profile client's cache of other players keyed by profile id, the flat profile result the
// game receives, and birth dates. Profile ids of 0 and below come from the service but fall
// outside the table's buckets: every look-up treats them as absent.
#include "game/netlib/profile.h"
#include "game/netlib/containers.h"
#include "game/libc/entries.h"

namespace {
namespace pc = profile_client;
namespace ce = cache_entry;
namespace pi = profile_info;
namespace pr = profile_info_result;

void free_block(CpuContext& ctx, u32 block) { gcall<entry::net_free_through_hook>(ctx, block); }
u32 table_of(u32 handle) { return get(rd32(handle), pc::cache); }

// What a walk hands each step: the client, the search function and its argument.
namespace cache_walk {
constexpr Field<u32, 0> handle;
constexpr Field<u32, 4> function;
constexpr Field<u32, 8> argument;
constexpr u32 size = 12;
static_assert(fields_fit(size, handle, function, argument));
}  // namespace cache_walk

// The texts the search by name and e-mail looks for.
namespace wanted_texts {
constexpr Field<u32, 0> name;
constexpr Field<u32, 4> email;
}  // namespace wanted_texts

// Walks the cache with one of the searches below; v0 of the walk is the entry it stopped at.
u32 walk(CpuContext& ctx, u32 handle, GuestEntry fn, u32 arg) {
    GuestFrame frame(ctx, cache_walk::size);
    const u32 w = frame.at(0);
    set(w, cache_walk::handle, handle);
    set(w, cache_walk::function, guest_entry_address(fn));
    set(w, cache_walk::argument, arg);
    return gcall<entry::net_hash_map_back>(ctx, table_of(handle), guest_entry_address(entry::cache_walk_step), w);
}
}  // namespace

// a0 = element or key (profile id first), a1 = bucket count.
GUEST_FUNCTION_ENTRY_UNKNOWN(cache_hash) { ctx.v0() = (u32)((i32)rd32(ctx.a0()) % (i32)ctx.a1()); }
// a0 = key, a1 = element; v0 = the difference of their ids.
GUEST_FUNCTION_ENTRY_UNKNOWN(cache_compare) { ctx.v0() = rd32(ctx.a0()) - rd32(ctx.a1()); }
// a0 = entry: everything it holds.
GUEST_FUNCTION_ENTRY_UNKNOWN(cache_entry_free) {
    const u32 e = ctx.a0();
    const u32 st = get(e, ce::status);
    if (st != 0) {
        free_block(ctx, get(st, peer_status::status_text));
        free_block(ctx, get(st, peer_status::location_text));
        free_block(ctx, st);
        set(e, ce::status, 0u);
    }
    gcall<entry::cache_entry_free_info>(ctx, e);
    free_block(ctx, get(e, ce::request_text));
    free_block(ctx, get(e, ce::signature));
    set(e, ce::request_text, 0u);
    set(e, ce::signature, 0u);
}

// a0 = entry, a1 = {handle, function, argument}: the function's answer for the entry.
GUEST_FUNCTION_ENTRY_UNKNOWN(cache_walk_step) {
    const u32 e = ctx.a0(), walk_rec = ctx.a1();
    ctx.v0() = gcall_addr(ctx, get(walk_rec, cache_walk::function), get(walk_rec, cache_walk::handle), e,
                          get(walk_rec, cache_walk::argument));
}

// a0 = handle; v0 = 1 when the table was made.
GUEST_FUNCTION_DIRECT(cache_init) {
    const u32 inst = rd32(ctx.a0());
    set(inst, pc::list_count, 0);
    const u32 t = gcall<entry::net_hash_new_ex>(ctx, ce::size, (u32)ce::BUCKETS, (u32)ce::BUCKET_GROW_BY,
                                                guest_entry_address(entry::cache_hash),
                                                guest_entry_address(entry::cache_compare),
                                                guest_entry_address(entry::cache_entry_free));
    set(inst, pc::cache, t);
    ctx.v0() = t != 0 ? 1u : 0u;
}

// a0 = handle, a1 = profile id, a2 = out entry (may be 0); v0 = 1 when found.
GUEST_FUNCTION_DIRECT(cache_find) {
    const u32 handle = ctx.a0(), id = ctx.a1(), out = ctx.a2();
    u32 e = 0;
    if ((i32)id > 0) {
        GuestFrame frame(ctx, 4);
        wr32(frame.at(0), id);
        e = gcall<entry::net_hash_find>(ctx, table_of(handle), frame.at(0));
    }
    if (out != 0) wr32(out, e);
    ctx.v0() = e != 0 ? 1u : 0u;
}

// a0 = handle, a1 = profile id; v0 = its entry, added empty when missing, or 0 for ids <= 0.
// No count of added entries is kept: the client record has no word for one and nothing reads it.
GUEST_FUNCTION_DIRECT(cache_find_or_add) {
    const u32 handle = ctx.a0(), id = ctx.a1();
    if ((i32)id <= 0) return void(ctx.v0() = 0);
    GuestFrame frame(ctx, 4 + ce::size);
    if (gcall<entry::cache_find>(ctx, handle, id, frame.at(0)) != 0) return void(ctx.v0() = rd32(frame.at(0)));
    const u32 fresh = frame.at(4);
    guest_fill(fresh, 0, ce::size);
    set(fresh, ce::profile_id, (i32)id);
    gcall<entry::net_hash_put>(ctx, table_of(handle), fresh);
    gcall<entry::cache_find>(ctx, handle, id, frame.at(0));
    ctx.v0() = rd32(frame.at(0));
}

// a0 = handle, a1 = entry: the stored entry with its id goes.
GUEST_FUNCTION_DIRECT(cache_remove_entry) {
    const u32 handle = ctx.a0(), e = ctx.a1();
    if (e == 0 || get(e, ce::profile_id) <= 0) return;
    gcall<entry::net_hash_remove>(ctx, table_of(handle), e);
}

// a0 = handle, a1 = profile id.
GUEST_FUNCTION_DIRECT(cache_remove) {
    const u32 handle = ctx.a0(), id = ctx.a1();
    if ((i32)id <= 0) return;
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), id);
    gcall<entry::net_hash_remove>(ctx, table_of(handle), frame.at(0));
}

// a0 = handle, a1 = function (handle, entry, argument), a2 = argument; v0 = 1 when it returned
// non-zero for every entry.
GUEST_FUNCTION_DIRECT(cache_for_each) {
    const u32 handle = ctx.a0(), fn = ctx.a1(), arg = ctx.a2();
    GuestFrame frame(ctx, 12);
    wr32(frame.at(0), handle);
    wr32(frame.at(4), fn);
    wr32(frame.at(8), arg);
    ctx.v0() = gcall<entry::net_hash_map_back>(ctx, table_of(handle), guest_entry_address(entry::cache_walk_step),
                                               frame.at(0)) == 0
                   ? 1u
                   : 0u;
}

// a0 = handle, a1 = entry, a2 = list index; v0 = 0 at the entry listed there.
GUEST_FUNCTION_ENTRY_UNKNOWN(cache_match_list_index) {
    const u32 st = get(ctx.a1(), ce::status);
    ctx.v0() = st != 0 && get(st, peer_status::list_index) == (i32)ctx.a2() ? 0u : 1u;
}

// a0 = handle, a1 = list index; v0 = the first entry listed there, or 0.
GUEST_FUNCTION_DIRECT(cache_find_by_list_index) {
    ctx.v0() = walk(ctx, ctx.a0(), entry::cache_match_list_index, ctx.a1());
}

// a0 = handle, a1 = entry, a2 = {name, e-mail}; v0 = 0 at the entry whose profile has both.
GUEST_FUNCTION_ENTRY_UNKNOWN(cache_match_texts) {
    const u32 info = get(ctx.a1(), ce::info), want = ctx.a2();
    const auto same = [&](u32 a, u32 b) { return a != 0 && b != 0 && gcall<entry::libc_strcmp>(ctx, a, b) == 0; };
    ctx.v0() = info != 0 && same(get(info, pi::name), get(want, wanted_texts::name)) &&
                        same(get(info, pi::email), get(want, wanted_texts::email)) ? 0u : 1u;
}

// a0 = handle, a1 = name, a2 = e-mail, a3 = out entry; v0 = 0.
GUEST_FUNCTION_DIRECT(cache_find_by_texts) {
    const u32 handle = ctx.a0(), out = ctx.a3();
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), ctx.a1());
    wr32(frame.at(4), ctx.a2());
    wr32(out, walk(ctx, handle, entry::cache_match_texts, frame.at(0)));
    ctx.v0() = 0;
}

// a0 = entry; v0 = 1 when it exists and holds none of its four owned parts.
GUEST_FUNCTION_DIRECT(cache_entry_is_empty) {
    const u32 e = ctx.a0();
    ctx.v0() = e != 0 && get(e, ce::status) == 0 && get(e, ce::info) == 0 && get(e, ce::request_text) == 0 &&
                       get(e, ce::signature) == 0
                   ? 1u
                   : 0u;
}

// a0 = handle, a1 = entry, a2 = parsed profile; v0 = 1 (stored, or the cache option is off), 0
// when memory was short.
GUEST_FUNCTION_DIRECT(cache_store_info) {
    const u32 handle = ctx.a0(), e = ctx.a1(), src = ctx.a2();
    if (get(rd32(handle), pc::cache_option) == 0) return void(ctx.v0() = 1);
    gcall<entry::cache_entry_free_info>(ctx, e);
    const u32 info = gcall<entry::net_alloc_through_hook>(ctx, pi::size);
    if (info == 0) return void(ctx.v0() = 0);
    gcall<entry::libc_memcpy>(ctx, info, src, pi::size);
    for (u32 i = 0; i < pi::text_fields; ++i) wr32(info + 4u * i, gcall<entry::net_strdup>(ctx, rd32(src + 4u * i)));
    set(info, pi::text_16, gcall<entry::net_strdup>(ctx, get(src, pi::text_16)));
    set(e, ce::info, info);
    ctx.v0() = 1;
}

// a0 = entry: its profile record and the record's texts.
GUEST_FUNCTION_DIRECT(cache_entry_free_info) {
    const u32 e = ctx.a0();
    const u32 info = get(e, ce::info);
    if (info == 0) return;
    for (u32 i = 0; i < pi::text_fields; ++i) free_block(ctx, rd32(info + 4u * i));
    free_block(ctx, get(info, pi::text_16));
    free_block(ctx, info);
    set(e, ce::info, 0u);
}

// ---- Results and dates --------------------------------------------------------------------------
// a0 = profile, a1 = result: every text cut to its field, numbers as they are; the result code
// and the profile id stay.
GUEST_FUNCTION_DIRECT(pc_profile_info_copy) {
    const u32 src = ctx.a0(), dst = ctx.a1();
    const auto text = [&](u32 from, u32 to, u32 room) {
        if (from == 0) {
            guest_fill(dst + to, 0, room);
            return;
        }
        gcall<entry::pc_copy_text>(ctx, dst + to, from, room);
    };
    text(get(src, pi::name), pr::text_1, 31);
    text(get(src, pi::unique_name), pr::text_2, 21);
    text(get(src, pi::email), pr::text_3, 51);
    text(get(src, pi::text_4), pr::text_4, 31);
    text(get(src, pi::text_5), pr::text_5, 31);
    text(get(src, pi::text_7), pr::text_7, 76);
    set(dst, pr::value_6, get(src, pi::value_6));
    text(src + pi::chars_8, pr::chars_8, 11);
    text(src + pi::chars_9, pr::chars_9, 3);
    set(dst, pr::real_10, get(src, pi::real_10));
    set(dst, pr::real_11, get(src, pi::real_11));
    text(src + pi::chars_12, pr::chars_12, 128);
    set(dst, pr::day, get(src, pi::day));
    set(dst, pr::month, get(src, pi::month));
    set(dst, pr::year, get(src, pi::year));
    set(dst, pr::choice_14, get(src, pi::choice_14));
    set(dst, pr::value_15, get(src, pi::value_15));
    text(get(src, pi::text_16), pr::text_16, 51);
    for (u32 i = 0; i < 9; ++i) wr32(dst + pr::values_17 + 4u * i, rd32(src + pi::values_17 + 4u * i));
}

// The day rule of each month 0..12: month 0 takes day 0 alone, the others their calendar length,
// February by the leap rule.
enum class PcMonthRule : u8 { day_0_only, up_to_31, up_to_30, february };
using PcMr = PcMonthRule;
constexpr PcMonthRule PC_MONTH_RULES[13] = {PcMr::day_0_only, PcMr::up_to_31, PcMr::february, PcMr::up_to_31, PcMr::up_to_30,
                                            PcMr::up_to_31,   PcMr::up_to_30, PcMr::up_to_31, PcMr::up_to_31, PcMr::up_to_30,
                                            PcMr::up_to_31,   PcMr::up_to_30, PcMr::up_to_31};

// a0 = day, a1 = month, a2 = year; v0 = 1 for a date the client accepts (or no date at all).
GUEST_FUNCTION_DIRECT(pc_date_valid) {
    const i32 day = (i32)ctx.a0(), month = (i32)ctx.a1(), year = (i32)ctx.a2();
    if (day == 0 && month == 0 && year == 0) return void(ctx.v0() = 1);
    if (day < 0 || month < 0 || year < 0 || month > 12) return void(ctx.v0() = 0);
    i32 limit = 0;
    switch (PC_MONTH_RULES[month]) {
    case PcMonthRule::day_0_only: limit = 0; break;
    case PcMonthRule::up_to_31: limit = 31; break;
    case PcMonthRule::up_to_30: limit = 30; break;
    case PcMonthRule::february: limit = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28; break;
    }
    if (day != 0 && day > limit) return void(ctx.v0() = 0);
    if (year < 1900 || year > 2079) return void(ctx.v0() = 0);
    if (year == 2079 && (month > 6 || (month == 6 && day > 6))) return void(ctx.v0() = 0);
    ctx.v0() = 1;
}

// a0 = handle, a1 = packed date (day in the top byte, then month, year in the low half),
// a2..t0 = out day, month, year; v0 = 0, or 2 (outputs untouched) for a date not accepted.
GUEST_FUNCTION_DIRECT(pc_date_unpack) {
    const u32 handle = ctx.a0(), packed = ctx.a1(), out_day = ctx.a2(), out_month = ctx.a3(), out_year = ctx.t0();
    const u32 day = packed >> 24, month = (packed >> 16) & 0xFFu, year = packed & 0xFFFFu;
    if (gcall<entry::pc_date_valid>(ctx, day, month, year) == 0) {
        gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_invalid_date});
        return void(ctx.v0() = PC_BAD_ARGS);
    }
    wr32(out_day, day);
    wr32(out_month, month);
    wr32(out_year, year);
    ctx.v0() = PC_OK;
}
