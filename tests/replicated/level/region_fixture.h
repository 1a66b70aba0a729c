// Test support for the region (type 0x8032) on the saved objects' fixture: the region file's
// statics, the image's words of the tables a region reaches (its own class table, the shape
// holder's and the box's), class records in the name registry that name the categories, and
// objects, companions and owners of classes not built here, each with a small table of doubles
// at addresses the test hands out.
#pragma once
#include <cstring>
#include <vector>
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/behaviour/entries.h"
#include "game/models/entries.h"
#include "game/models/render_data.h"
#include "game/objects/teamed_base.h"
#include "game/players/records/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/region.h"
#include "game/replicated_physics/items/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/replicated/level/region_maker.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace region_test {
constexpr u32 R = 0x09800000u;
constexpr u32 THING_VT = R + 0x0100;   // the objects' own table (the words before it place the two bases)
constexpr u32 PART_A_VT = R + 0x0300;  // their replicated part's table
constexpr u32 OWNER_VT = R + 0x0500;
constexpr u32 SHAPE_VT = R + 0x0700;   // a box class whose bounds operation is a double
constexpr u32 FN = R + 0x0900;         // the doubles, 16 bytes apart
constexpr u32 FN_POSITION = FN, FN_TAKES_PART = FN + 0x10, FN_SEATED = FN + 0x20, FN_KIND = FN + 0x30, FN_LEFT_OUT = FN + 0x40,
              FN_REGION_TAKES_PART = FN + 0x50, FN_BOUNDS = FN + 0x60, FN_HOOK = FN + 0x70;
constexpr u32 THINGS = R + 0x1000, THING_SPAN = 0x200;
constexpr u32 OWNERS = R + 0x9000, OWNER_SPAN = 0x100;
constexpr u32 SHAPES = R + 0xC000, SHAPE_SPAN = 0x40;
constexpr u32 OUT = R + 0xE000;
constexpr u32 PART_A_AT = 0x80;        // a thing's replicated part; its game-object part is the thing itself
constexpr u32 POSITION_AT = 0x10;      // in the replicated part
constexpr u32 KIND_WORD = 0x100;       // what a thing's kind hash answers
constexpr u32 LEFT_OUT_WORD = 0xA0;    // what an owner's left-out test answers
constexpr u32 CLASS_KIND = region_maker::CLASS_KIND;  // the registry's type of the region classes
constexpr u32 CLASS_FIRST = region_maker::CLASS_FIRST;  // class k is entry CLASS_FIRST + k
constexpr u32 MARKER = 0x3E2C2AC5u, TRIO = 0xE374C413u;
constexpr u32 TEAM_MASK = 0x6;         // the image's team mask in these tests
constexpr u32 AGENT_ID_FIRST = 40000, OWNER_ID_FIRST = 1000;
inline std::vector<u32> g_region_takes_part;  // regions asked whether they take part
inline u32 g_bounds = 0;                      // what the box double's bounds operation answers
inline GuestFn g_on_takes_part = nullptr;
inline std::vector<u8> g_payload;             // the last message's whole payload

inline u32 bits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}
// A class record: its categories and whether it sets the kind flag.
using ClassDef = region_maker::ClassDef;
}  // namespace region_test

class RegionFixture : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        using namespace region_test;
        g_region_takes_part.clear();
        g_on_takes_part = nullptr;
        g_payload.clear();
        // The image's constants and tables the region reads.
        image_table_put(entry::region_centre_factor.addr, {bits(0.5f)});
        image_table_put(entry::region_colour_scale.addr, {bits(1.0f / 255.0f)});
        image_table_put(entry::team_mask.addr, {TEAM_MASK});
        image_table_put(entry::renderdata_box_unturned_w.addr, {bits(1.0f)});
        image_table_put(entry::region_vtable + 0x2C, {entry::region_load, entry::region_save});
        image_table_put(entry::region_vtable + 0x98, {guest_entry_address(entry::condition_latch_contains)});
        // The game object base's update question sits in the region's table; which routine the
        // image has there is not known here, so a double answers (and may act while a walk runs).
        register_double(FN_REGION_TAKES_PART, [](CpuContext& c, u32) {
            g_region_takes_part.push_back(c.a0());
            if (g_on_takes_part) g_on_takes_part(c, 0);
            c.v0() = 1;
        });
        image_table_put(entry::region_vtable + 0x3C, {FN_REGION_TAKES_PART});
        image_table_put(entry::renderdata_holder_vtable + 4, {entry::renderdata_holder_delete});
        image_table_put(entry::renderdata_box_vtable + 4, {entry::renderdata_box_delete, entry::renderdata_box_contains_point});
        image_table_put(entry::renderdata_box_vtable + 0x28, {entry::renderdata_box_read, entry::renderdata_box_write});
        gcall<entry::region_static_init_ctor>(ctx);
        // The owners' two tables and the kind-hash objects' table come from their files' statics;
        // the companions' and vehicles' tables have no built start-up, so the test gives them
        // their buckets.
        gcall<entry::session_player_statics_ctor>(ctx);
        gcall<entry::player_record_base_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::item_statics_ctor>(ctx);
        for (const u32 t : {entry::entity_id_table, entry::vehicle_table}) id_table_init(ctx, t, 3);
        things_class();
    }

    // Class records 0 .. n-1 in the registry, each with its categories as true booleans.
    void classes(const std::vector<region_test::ClassDef>& defs) { region_maker::classes(ctx, defs); }
    // A region of class `cls` (or none for -1) made through its create routine.
    u32 region_of(i32 cls, u32 id = 999) {
        using namespace region_test;
        const u32 r = gcall<entry::region_create>(ctx, id);
        if (cls >= 0) {
            set(r, oroot::ref_name, CLASS_FIRST + (u32)cls);
            set(r, oroot::ref_category, CLASS_KIND);
        }
        return r;
    }
    // A box shape from `lo` to `hi` (no turn) added to the region's holder.
    u32 add_box(u32 r, float lo, float hi) {
        using namespace region_test;
        const u32 b = OUT + 0x100, q = OUT + 0x140;
        for (u32 k = 0; k < 3; ++k) put_float(b + 8 * k, lo), put_float(b + 8 * k + 4, hi);
        put_words(q, {0, 0, 0, bits(1.0f)});
        const u32 item = gcall<entry::cxx_operator_new>(ctx, rd_box::size);
        gcall<entry::renderdata_box_ctor_from>(ctx, item, b, q);
        gcall<entry::renderdata_holder_add>(ctx, get(r, region::shapes), item);
        return item;
    }
    // A region whose one shape is the box 0..10 on every axis, with the given team word.
    u32 box_region(u32 team, i32 cls = -1) {
        const u32 r = region_of(cls);
        add_box(r, 0.0f, 10.0f);
        set(r, region::team, team);
        return r;
    }

    // Objects with a replicated part (position) and a game-object part (id, team), the table's
    // words before its address point placing them.
    void things_class() {
        using namespace region_test;
        put_word(THING_VT - 12, PART_A_AT);
        put_word(THING_VT - 16, 0);
        register_double(FN_POSITION, [](CpuContext& c, u32) { c.v0() = c.a0() + POSITION_AT; });
        register_double(FN_TAKES_PART, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(FN_SEATED, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(FN_KIND, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + KIND_WORD); });
        register_double(FN_LEFT_OUT, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + LEFT_OUT_WORD); });
        put_word(THING_VT + 0x1C, FN_SEATED);
        put_word(THING_VT + 0x3C, FN_TAKES_PART);
        put_word(THING_VT + 0x8C, FN_KIND);
        put_word(PART_A_VT + 0x14, FN_POSITION);
        put_word(OWNER_VT + 0x98, FN_LEFT_OUT);
    }
    // Thing i at position (x, y, z) with a team word and a kind hash.
    u32 thing(u32 i, float x, u32 team, u32 kind = 0, float y = 5.0f, float z = 5.0f) {
        using namespace region_test;
        const u32 t = THINGS + THING_SPAN * i;
        guest_fill(t, 0, THING_SPAN);
        set(t, oroot::vtable, THING_VT);
        set(t, oroot::id, AGENT_ID_FIRST + i);
        set(t, tbase::team, team);
        const u32 a = t + PART_A_AT;
        set(a, oroot::vtable, PART_A_VT);
        set(a, oroot::id, AGENT_ID_FIRST + i);
        put_float(a + POSITION_AT, x), put_float(a + POSITION_AT + 4, y), put_float(a + POSITION_AT + 8, z);
        put_word(t + KIND_WORD, kind);
        return t;
    }
    u32 kind_object(u32 i, float x, u32 team, u32 kind) {
        const u32 t = thing(i, x, team, kind);
        id_table_insert(ctx, entry::threat_table, t, Flavour::id_vbase);
        return t;
    }
    // Owner i (id 1000 + i) with team code `code`, whose companion stands at x.
    u32 owner(u32 i, u32 code, float x, u32 team = 1, bool left_out = false) {
        using namespace region_test;
        const u32 c = thing(20 + i, x, team);
        id_table_insert(ctx, entry::entity_id_table, c, Flavour::id_vbase);
        const u32 o = OWNERS + OWNER_SPAN * i;
        guest_fill(o, 0, OWNER_SPAN);
        set(o, oroot::vtable, OWNER_VT);
        set(o, oroot::id, OWNER_ID_FIRST + i);
        put_word(o + 60, get(c, oroot::id));
        put_word(o + 132, code);
        put_word(o + LEFT_OUT_WORD, left_out ? 1u : 0u);
        id_table_insert(ctx, entry::player_table_e, o, Flavour::game);
        return o;
    }
    // Shape i of kind `kind` with six floats from +24 on, at a record of the test's own.
    u32 shape(u32 i, u32 kind, std::initializer_list<float> fs, u32 table = 0) {
        using namespace region_test;
        const u32 s = SHAPES + SHAPE_SPAN * i;
        guest_fill(s, 0, SHAPE_SPAN);
        put_word(s, table);
        put_word(s + 4, kind);
        u32 at = s + rd_item::body;
        for (const float f : fs) put_float(at, f), at += 4;
        return s;
    }
    // A region-shaped record whose holder lists `shapes` (the holder and its array in test memory).
    u32 shape_region(std::initializer_list<u32> shapes) {
        using namespace region_test;
        const u32 r = OUT + 0x400 + 0x100 * shape_regions_++, h = r + 0x60, items = r + 0x80;
        guest_fill(r, 0, region::size);
        u32 at = items;
        for (const u32 s : shapes) put_word(at, s), at += 4;
        put_words(h, {0, (u32)shapes.size(), shapes.size() != 0 ? items : 0u, 0});
        set(r, region::shapes, h);
        return r;
    }
    u32 shape_regions_ = 0;
};
