// The region class (type 0x8032): construction and teardown, its saved record, the class
// record's category flags, the twelve tables it files itself into, and the file's statics.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/region.h"
#include "game/session/messages/entries.h"

namespace {
constexpr u32 TABLE_EXPONENT = 3;  // 8 buckets
constexpr u32 OLDEST_VERSION = 10, SIDE_FROM = 13, NO_GATE_FROM = 12;
// The class record's boolean properties: categories 1 to 11, then the kind flag.
constexpr u32 CATEGORY_HASH[region::TABLE_COUNT] = {0,          0xCB607BA0u, 0x0D8D87C4u, 0x1C06E40Au, 0xBB7834A9u, 0x7BAAF3F1u,
                                                   0xE85240AFu, 0x5838C1C2u, 0x72A3DF0Eu, 0xD8AA7C4Eu, 0x5C9798CAu, 0x4151B32Du};
constexpr u32 KIND_HASH = 0xDE6B3542u;
// The order in which a load files a region into its categories.
constexpr u32 LOAD_ORDER[] = {4, 5, 6, 1, 3, 2, 7, 8, 9, 11, 10};
constexpr u32 KIND_CATEGORY = 2;

u32 class_flag(CpuContext& ctx, u32 r, u32 hash) {
    const u32 def = gcall<entry::ref_resolve>(ctx, r);
    return def != 0 ? (gcall<entry::param_get_bool>(ctx, def, hash, 0u) != 0 ? 1u : 0u) : 0u;
}

void construct(CpuContext& ctx, u32 r, u32 arg) {
    gcall<entry::condition_latch_ctor>(ctx, r, arg);
    set(r, oroot::vtable, u32{entry::region_vtable});
    set(r, oroot::type_id, region::TYPE_ID);
    set(r, region::side_filter, region::ANY_SIDE);
    set(r, region::kind, u8{0});
    set(r, region::conditions, 0u);
    gcall<entry::region_table_insert>(ctx, region_table(0), r);
}

void destroy(CpuContext& ctx, u32 r) {
    set(r, oroot::vtable, u32{entry::region_vtable});
    for (u32 k = 0; k < region::TABLE_COUNT; ++k) gcall<entry::region_table_remove>(ctx, region_table(k), r);
    gcall<entry::condition_latch_dtor>(ctx, r);
}

u32 has_conditions(CpuContext& ctx, u32 r) {
    if ((get(r, region::conditions) & region::CONDITION_BITS) != 0) return 1;
    for (const u32 k : {3u, 8u, 9u, 10u})
        if (region_in_category(ctx, r, k)) return 1;
    return get(r, region::linked_id) != OBJECT_ID_NONE ? 1u : 0u;
}

void load(CpuContext& ctx, u32 r, u32 s) {
    const u32 version = stream_word(ctx, s);
    if (version - OLDEST_VERSION >= 4) return;  // 10 to 13 only; the rest stays unread
    gcall<entry::condition_latch_load>(ctx, r, s);
    gcall<entry::stream_read_u32>(ctx, s, region::conditions.at(r));
    // The class reference pair the record carries: the one creation gave stays.
    stream_word(ctx, s);
    stream_word(ctx, s);
    if (version >= SIDE_FROM) gcall<entry::stream_read_u32>(ctx, s, region::side_filter.at(r));
    if (version < NO_GATE_FROM) gcall<entry::presence_read>(ctx, r + GAME_OBJECT_GATE_AT, s);
    for (const u32 k : LOAD_ORDER) {
        if (!region_in_category(ctx, r, k)) continue;
        gcall<entry::region_table_insert>(ctx, region_table(k), r);
        if (k == KIND_CATEGORY && class_flag(ctx, r, KIND_HASH) != 0) set(r, region::kind, u8{1});
    }
    if (has_conditions(ctx, r) == 0) gcall<entry::object_set_enabled>(ctx, r, 1u);
}

void save(CpuContext& ctx, u32 r, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, region::VERSION);
    gcall<entry::condition_latch_save>(ctx, r, s);
    gcall<entry::stream_write_u32>(ctx, s, get(r, region::conditions));
    gcall<entry::stream_write_u32>(ctx, s, get(r, oroot::ref_category));
    gcall<entry::stream_write_u32>(ctx, s, get(r, oroot::ref_name));
    gcall<entry::stream_write_u32>(ctx, s, get(r, region::side_filter));
}
}  // namespace

u32 region_table(u32 k) { return entry::type8032_objects_by_id + idtab::record_size * k; }

bool region_in_category(CpuContext& ctx, u32 r, u32 k) { return class_flag(ctx, r, CATEGORY_HASH[k]) != 0; }

u32 region_team_of(u32 team_word) { return team_word != 1 ? team_word & entry::team_mask.get() : team_word; }

// The region base's point test, in the region's own table.
GUEST_IMAGE_SLOT(region_vtable, 0x98, condition_latch_contains)

// a0 creation argument (the object id, 999 for a new one); v0 the new region.
GUEST_FUNCTION(region_create, 0x08BEF6DC) {
    const u32 arg = ctx.a0();
    const u32 r = gcall<entry::cxx_operator_new>(ctx, region::size);  // never 0
    construct(ctx, r, arg);
    ctx.v0() = r;
}
// a0 memory of 92 bytes, a1 creation argument: any side, no conditions, kind 0, in the table of
// all regions.
GUEST_FUNCTION(region_ctor, 0x08ACC384) { construct(ctx, ctx.a0(), ctx.a1()); }
// a0 region: out of all twelve tables, then the region base's part; the deleting form frees it.
GUEST_FUNCTION(region_dtor, 0x08ACC3DC) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(region_delete, 0x08ACC4D0) {
    const u32 r = ctx.a0();
    destroy(ctx, r);
    gcall<entry::cxx_operator_delete>(ctx, r);
}

// a0 region, a1 stream: records of versions 10 to 13. Versions below 12 carry the gate block in
// place of the side word that 13 adds. Then the region joins the category tables its class names.
GUEST_REGION(region_load, 0x08ACD4DC, 0x08ACD518, 0x08ACD564, 0x08ACD570, 0x08ACD580, 0x08ACD590, 0x08ACD5A0, 0x08ACD5B0, 0x08ACD5C0, 0x08ACD5D0, 0x08ACD5E0, 0x08ACD5F0, 0x08ACD600, 0x08ACD610, 0x08ACD620) {
    using L = region_load_label;
    switch (const L at = GUEST_LABEL(region_load)) {
    case L::at_08ACD4DC:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08ACD518:  // the return
        break;
    // The gate block and the category steps: which registers keep the region and the stream
    // there is not known.
    case L::at_08ACD564:
    case L::at_08ACD570:
    case L::at_08ACD580:
    case L::at_08ACD590:
    case L::at_08ACD5A0:
    case L::at_08ACD5B0:
    case L::at_08ACD5C0:
    case L::at_08ACD5D0:
    case L::at_08ACD5E0:
    case L::at_08ACD5F0:
    case L::at_08ACD600:
    case L::at_08ACD610:
    case L::at_08ACD620:
        label_fatal(ctx, at);
    }
}

// a0 region, a1 stream: version 13, the region base's record, the condition mask, the class
// reference pair and the side filter.
GUEST_FUNCTION(region_save, 0x08ACD7A8) { save(ctx, ctx.a0(), ctx.a1()); }

// a0 region; v0 and v1 1 when something can trigger it: a condition bit, one of the categories
// 3, 8, 9 and 10, or a linked object.
GUEST_REGION(region_has_conditions, 0x08ACE51C, 0x08ACE53C) {
    using L = region_has_conditions_label;
    switch (GUEST_LABEL(region_has_conditions)) {
    case L::at_08ACE51C: {
        const u32 v = has_conditions(ctx, ctx.a0());
        ctx.v0() = v;
        ctx.r[R_V1] = v;
        break;
    }
    case L::at_08ACE53C:  // the return
        break;
    }
}

GUEST_FUNCTION(region_kind_get, 0x08ACDCC4) { ctx.v0() = get(ctx.a0(), region::kind); }

// a0 region; v0 the class record's flag (0 when the record does not resolve).
GUEST_FUNCTION(region_category_flag_1, 0x08ACD994) { ctx.v0() = class_flag(ctx, ctx.a0(), CATEGORY_HASH[1]); }
GUEST_FUNCTION(region_category_flag_2, 0x08ACDA1C) { ctx.v0() = class_flag(ctx, ctx.a0(), CATEGORY_HASH[2]); }
GUEST_FUNCTION(region_category_flag_3, 0x08ACD9D8) { ctx.v0() = class_flag(ctx, ctx.a0(), CATEGORY_HASH[3]); }
GUEST_FUNCTION(region_category_flag_4, 0x08ACDA60) { ctx.v0() = class_flag(ctx, ctx.a0(), CATEGORY_HASH[4]); }
GUEST_FUNCTION(region_category_flag_5, 0x08ACDAA4) { ctx.v0() = class_flag(ctx, ctx.a0(), CATEGORY_HASH[5]); }
GUEST_FUNCTION(region_category_flag_6, 0x08ACDB2C) { ctx.v0() = class_flag(ctx, ctx.a0(), CATEGORY_HASH[6]); }
GUEST_FUNCTION(region_category_flag_7, 0x08ACDB70) { ctx.v0() = class_flag(ctx, ctx.a0(), CATEGORY_HASH[7]); }
GUEST_FUNCTION(region_category_flag_8, 0x08ACDBB4) { ctx.v0() = class_flag(ctx, ctx.a0(), CATEGORY_HASH[8]); }
GUEST_FUNCTION(region_category_flag_9, 0x08ACDBF8) { ctx.v0() = class_flag(ctx, ctx.a0(), CATEGORY_HASH[9]); }
GUEST_FUNCTION(region_category_flag_10, 0x08ACDC3C) { ctx.v0() = class_flag(ctx, ctx.a0(), CATEGORY_HASH[10]); }
GUEST_FUNCTION(region_category_flag_11, 0x08ACDC80) { ctx.v0() = class_flag(ctx, ctx.a0(), CATEGORY_HASH[11]); }
GUEST_FUNCTION(region_kind_flag, 0x08ACDAE8) { ctx.v0() = class_flag(ctx, ctx.a0(), KIND_HASH); }

// The tables' own copies of the id table's operations: init (a0 table, a1 size exponent),
// insert (a0 table, a1 region: nothing when its id is held already or it is being removed),
// remove (v0 1 when its node was unlinked or marked) and clear (every node freed, the bucket array
// kept).
GUEST_FUNCTION(region_table_init, 0x08BEF720) { id_instance::init(ctx); }
GUEST_REGION(region_table_insert, 0x08BEF790, 0x08BEF7F8) {
    using L = region_table_insert_label;
    switch (const L at = GUEST_LABEL(region_table_insert)) {
    case L::at_08BEF790:
        id_table_insert(ctx, ctx.a0(), ctx.a1(), Flavour::game);
        break;
    case L::at_08BEF7F8:  // inside the search for a held node: its registers are not known
        label_fatal(ctx, at);
    }
}
GUEST_REGION(region_table_remove, 0x08BEF608, 0x08BEF668, 0x08BEF684, 0x08BEF698, 0x08BEF6B0, 0x08BEF6D4) {
    using L = region_table_remove_label;
    switch (const L at = GUEST_LABEL(region_table_remove)) {
    case L::at_08BEF608:
        if (ctx.a1() == 0) ctx.v0() = 0;
        else id_instance::remove<Flavour::game>(ctx);
        break;
    case L::at_08BEF668:
    case L::at_08BEF684:
    case L::at_08BEF698:
    case L::at_08BEF6B0:
    case L::at_08BEF6D4:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(region_table_clear, 0x08BEF84C, 0x08BEF8AC) {
    using L = region_table_clear_label;
    switch (const L at = GUEST_LABEL(region_table_clear)) {
    case L::at_08BEF84C:
        if (get(ctx.a0(), idtab::buckets) != 0) id_table_clear(ctx, ctx.a0());
        break;
    case L::at_08BEF8AC:
        label_fatal(ctx, at);
    }
}

// The colours, the registry-A record and the twelve tables of 8 buckets; at exit every table's
// nodes and bucket array go back, the last table first.
GUEST_STATIC_INIT(region_static_init, 0x08ACEBA0, 0x08ACF07C, 0x08ACF09C, 0x08ACEDC4, 0x08ACEDFC, 0x08ACEE0C, 0x08ACEE1C, 0x08ACEE2C, 0x08ACEE3C, 0x08ACEE4C, 0x08ACEE5C, 0x08ACEE6C, 0x08ACEE7C, 0x08ACEE8C, 0x08ACEE9C, 0x08ACEEAC) {
    if (!construct) {
        for (u32 k = region::TABLE_COUNT; k-- > 0;) id_table_destroy(ctx, region_table(k));
        return;
    }
    store_scaled_colours(entry::region_colours, entry::region_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::region_type_record}, u32{region::TYPE_ID}, u32{entry::region_descriptor},
                                    guest_entry_address(entry::region_create), 0u);
    for (u32 k = 0; k < region::TABLE_COUNT; ++k) gcall<entry::region_table_init>(ctx, region_table(k), TABLE_EXPONENT);
}
