// The presence volume: its stream block of every version (the old gate block, the flag's bit 0),
// its creation through the loader's registry record, and its answer when it watches one target
// (a controlling object's entity, an entity, the image's zero point for a controller naming none),
// the controlled entities (the first inside decides; a flagged vehicle side says no) or every
// object of the fixed kind.
#include <cstring>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/logic/behaviour/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/registry.h"
#include "game/players/records/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/session/messages/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace replicated_level_presence_volume_unit_test {
namespace {
using namespace saved_test;

constexpr u32 R = 0x09A00000u;
constexpr u32 THING_VT = R + 0x100, PART_VT = R + 0x300, SIDE_VT = R + 0x500;
constexpr u32 FN_POSITION = R + 0x700, FN_KIND = R + 0x710;
constexpr u32 THINGS = R + 0x1000, THING_SPAN = 0x200, PART_AT = 0x80, POSITION_AT = 0x10, KIND_AT = 0x100;
constexpr u32 CONTROLLERS = R + 0x8000, SIDES = R + 0x9000, SPAN = 0x200;
constexpr u32 ANY_OF_KIND = 88, TARGET = 72, GATE_MASK = 24 + 12, PROPERTIES = 260;
constexpr u32 FIXED_KIND = 0x3E2C2AC5u, OTHER_KIND = 0x12345678u;
constexpr u32 FLAG_HASH = 0xDD7C3C54u, CLASS_KIND = 0x5A5A0077u, FLAGGED_CLASS = 0x61, PLAIN_CLASS = 0x62;
constexpr u32 NONE = 999;

u32 bits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

class PresenceVolumeTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        // The image's data the volume and its box test read: the unturned box's rotation, the box
        // test's two constants, the zero point, the loader's and the point test's table words.
        image_table_put(entry::quat_identity, {0, 0, 0, bits(1.0f)});
        image_table_put(entry::obb_contains_identity_w.addr, {bits(1.0f), bits(0.5f)});
        image_table_put(entry::vec3_zero, {0, 0, 0});
        image_table_put(entry::presence_volume_vtable + 0x2C, {entry::presence_volume_load, entry::presence_volume_save});
        image_table_put(entry::presence_volume_vtable + 0x98, {guest_entry_address(entry::saved_box_trigger_point_inside)});
        assumed_c_image_data_stand_in();
        gcall<entry::presence_volume_static_init_ctor>(ctx);
        // The watched tables as their files' start-up makes them; the entities' table has no
        // start-up built, so the test gives it its buckets.
        gcall<entry::player_record_base_statics_ctor>(ctx);
        gcall<entry::item_statics_ctor>(ctx);
        gcall<entry::vehicle_companion_static_init_ctor>(ctx);
        id_table_init(ctx, entry::entity_id_table, 3);
        // The watched objects' class is not built here: their id is on the object, their position
        // on a replicated part 0x80 bytes in, and both methods are the test's.
        put_words(THING_VT - 16, {0, PART_AT});
        put_word(SIDE_VT - 16, 0);
        register_double(FN_POSITION, [](CpuContext& c, u32) { c.v0() = c.a0() + POSITION_AT; });
        register_double(FN_KIND, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + KIND_AT); });
        put_word(THING_VT + 0x8C, FN_KIND);
        put_word(PART_VT + 0x14, FN_POSITION);
    }
    void TearDown() override {
        gcall<entry::presence_volume_static_init_dtor>(ctx);
        SavedFixture::TearDown();
    }

    // A volume whose one box runs from lo to hi on every axis.
    u32 volume(u32 target, bool any_of_kind, float lo = 0.0f, float hi = 10.0f) {
        const u32 v = gcall<entry::presence_volume_create>(ctx, NONE);
        const u32 box = get(v, sbt::boxes);
        for (u32 k = 0; k < 3; ++k) put_float(box + 8 * k, lo), put_float(box + 8 * k + 4, hi);
        put_word(v + TARGET, target);
        wr8(v + ANY_OF_KIND, any_of_kind ? 1 : 0);
        return v;
    }
    u32 answer(u32 v) { return gcall<entry::presence_volume_evaluate>(ctx, v); }

    // Thing i (id 40000 + i) at x on the line y = z = 5.
    u32 thing(u32 i, float x, u32 kind = 0) {
        const u32 t = THINGS + THING_SPAN * i;
        guest_fill(t, 0, THING_SPAN);
        set(t, oroot::vtable, THING_VT);
        set(t, oroot::id, 40000 + i);
        set(t + PART_AT, oroot::vtable, PART_VT);
        put_float(t + PART_AT + POSITION_AT, x), put_float(t + PART_AT + POSITION_AT + 4, 5.0f), put_float(t + PART_AT + POSITION_AT + 8, 5.0f);
        put_word(t + KIND_AT, kind);
        return t;
    }
    u32 entity(u32 i, float x) {
        const u32 e = thing(i, x);
        id_table_insert(ctx, entry::entity_id_table, e, Flavour::id_vbase);
        return get(e, oroot::id);
    }
    u32 kind_object(u32 i, float x, u32 kind) {
        const u32 t = thing(i, x, kind);
        id_table_insert(ctx, entry::threat_table, t, Flavour::id_vbase);
        return t;
    }
    // A controlling object with its id, naming the entity `steered` (999: none).
    void controller(u32 i, u32 id, u32 steered) {
        const u32 k = CONTROLLERS + SPAN * i;
        guest_fill(k, 0, SPAN);
        set(k, oroot::id, id);
        put_word(k + 60, steered);
        id_table_insert(ctx, entry::all_objects_table, k, Flavour::game);
    }
    // The vehicle side of entity `id`, of a class whose record sets the class flag or not.
    void vehicle_side(u32 i, u32 id, bool flagged) {
        const u32 s = SIDES + SPAN * i;
        guest_fill(s, 0, SPAN);
        set(s, oroot::vtable, SIDE_VT);
        set(s, oroot::id, id);
        put_word(s + PROPERTIES, flow_registry::find(ctx, CLASS_KIND, flagged ? FLAGGED_CLASS : PLAIN_CLASS));
        id_table_insert(ctx, entry::vehicle_table, s, Flavour::id_vbase);
    }
    void classes() {
        flow_registry::RegistryFile f;
        f.start(1).type(CLASS_KIND, 2).entry(FLAGGED_CLASS, 1).bool_prop(FLAG_HASH, true).entry(PLAIN_CLASS, 1).bool_prop(FLAG_HASH, false);
        flow_registry::load(ctx, f);
    }
    // The trigger volume's own block of a fresh volume, as the stream holds it.
    std::vector<u32> base_block() {
        const u32 v = gcall<entry::presence_volume_create>(ctx, NONE);
        stream_over(path_test::BUF_SIZE);
        gcall<entry::saved_box_trigger_save>(ctx, v, path_test::STREAM);
        std::vector<u32> w = written();
        gcall<entry::presence_volume_delete>(ctx, v);
        return w;
    }
};

TEST_F(PresenceVolumeTest, LoadReadsTheBlockOfEachVersion) {
    struct Case {
        const char* what;
        std::vector<u32> words;  // from the version word on
        u8 flag_before;
        u32 gate_mask, bytes;
        u8 flag;
    };
    const Case cases[] = {
        {"v0: the old gate block, the flag untouched", {0, 0, 0x15}, 1, 0x15, 12, 1},
        {"v1: the gate block, then the flag", {1, 0, 0x15, 1}, 0, 0x15, 16, 1},
        {"v2: the flag alone", {2, 1}, 0, 0x3F, 8, 1},
        {"v2: only bit 0 counts", {2, 2}, 1, 0x3F, 8, 0},
        {"a later version reads as v2", {7, 3}, 0, 0x3F, 8, 1},
    };
    const std::vector<u32> base = base_block();
    for (const Case& c : cases) {
        std::vector<u32> w = base;
        w.insert(w.end(), c.words.begin(), c.words.end());
        const u32 v = volume(NONE, c.flag_before != 0);
        stream_words({});
        for (u32 i = 0; i < w.size(); ++i) wr32(path_test::BUF + 4 * i, w[i]);
        stream_over((u32)w.size() * 4 + 8);
        gcall<entry::presence_volume_load>(ctx, v, path_test::STREAM);
        EXPECT_EQ(stream_position(), 4 * (u32)base.size() + c.bytes) << c.what;
        EXPECT_EQ(rd32(v + GATE_MASK), c.gate_mask) << c.what;
        EXPECT_EQ(rd8(v + ANY_OF_KIND), c.flag) << c.what;
        gcall<entry::presence_volume_delete>(ctx, v);
    }
}

TEST_F(PresenceVolumeTest, SavedVolumeComesBackThroughTheLoadersRecord) {
    const u32 v = volume(4242, true, -2.0f, 3.0f);
    stream_over(path_test::BUF_SIZE);
    gcall<entry::presence_volume_save>(ctx, v, path_test::STREAM);
    const std::vector<u32> w = written();
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(std::vector<u32>(w.end() - 2, w.end()), (std::vector<u32>{2, 1})) << "version 2, then the flag";
    stream_over((u32)w.size() * 4);
    ASSERT_EQ(gcall<entry::type_id_create_a>(ctx, 0x14u, 31000u, path_test::STREAM), 1u);
    const u32 u = gcall<entry::presence_volume_table_find>(ctx, u32{entry::slots_objects_by_id}, 31000u, 1u);
    ASSERT_NE(u, 0u);
    EXPECT_EQ(get(u, oroot::vtable), u32{entry::presence_volume_vtable});
    EXPECT_EQ(rd8(u + ANY_OF_KIND), 1u);
    EXPECT_EQ(rd32(u + TARGET), 4242u);
    EXPECT_EQ(rdf(get(u, sbt::boxes)), -2.0f);
    EXPECT_EQ(rdf(get(u, sbt::boxes) + 20), 3.0f);
    // Deleting takes it out of the table.
    gcall<entry::presence_volume_delete>(ctx, u);
    EXPECT_EQ(gcall<entry::presence_volume_table_find>(ctx, u32{entry::slots_objects_by_id}, 31000u, 1u), 0u);
    gcall<entry::presence_volume_delete>(ctx, v);
}

TEST_F(PresenceVolumeTest, StaticsRegisterTheClassAndFreeTheTable) {
    const u32 rec = entry::presence_volume_type_record;
    EXPECT_EQ(rd16(rec), 0x14u);
    EXPECT_EQ(rd32(rec + 4), u32{entry::presence_volume_datum});
    EXPECT_EQ(rd32(rec + 8), guest_entry_address(entry::presence_volume_create));
    EXPECT_EQ(rd32(rec + 12), 0u);
    EXPECT_EQ(get(u32{entry::slots_objects_by_id}, idtab::size), 8u);
    const u32 v = volume(NONE, false);
    EXPECT_EQ(rd8(v + ANY_OF_KIND), 0u);
    EXPECT_EQ(rd32(v + TARGET), NONE);
    EXPECT_EQ(get(u32{entry::slots_objects_by_id}, idtab::count), 1u);
    const auto before = heap_live_blocks();
    gcall<entry::presence_volume_static_init_dtor>(ctx);
    EXPECT_EQ(get(u32{entry::slots_objects_by_id}, idtab::count), 0u);
    EXPECT_EQ(heap_live_blocks().size(), before.size() - 2) << "the node and the bucket array went back";
    assumed_c_image_data_stand_in();
    gcall<entry::presence_volume_static_init_ctor>(ctx);
    // The two one-instruction methods in the table routines' code answer 0.
    for (const u32 at : {0x08BEE798u, 0x08BEE998u}) {
        ctx.v0() = 5;
        gcall_addr(ctx, at);
        EXPECT_EQ(ctx.v0(), 0u) << std::hex << at;
    }
}

TEST_F(PresenceVolumeTest, ATargetIsTheControllersEntityOrAnEntity) {
    struct Case {
        const char* what;
        float entity_x;      // entity 40000 (5: inside, 20: outside)
        bool by_controller;  // the target names controller 7000, which steers the entity
        bool both;           // and the entity 7000 too, which stands inside
        u32 expected;
    };
    const Case cases[] = {
        {"the controller's entity inside", 5, true, false, 1},
        {"the controller's entity outside", 20, true, false, 0},
        {"a controller is asked before an entity of the same id", 20, true, true, 0},
        {"an entity inside", 5, false, false, 1},
        {"an entity outside", 20, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_clear(ctx, entry::entity_id_table);
        id_table_clear(ctx, entry::all_objects_table);
        const u32 e = entity(0, c.entity_x);
        u32 target = e;
        if (c.by_controller) {
            controller(0, 7000, e);
            target = 7000;
        }
        if (c.both) {
            const u32 twin = THINGS + THING_SPAN * 1;
            thing(1, 5.0f);
            set(twin, oroot::id, 7000u);
            id_table_insert(ctx, entry::entity_id_table, twin, Flavour::id_vbase);
        }
        const u32 v = volume(target, false);
        EXPECT_EQ(answer(v), c.expected);
        gcall<entry::presence_volume_delete>(ctx, v);
    }
    // A target no table knows, and a controller that steers nothing: the image's zero point.
    const u32 v = volume(31337, false, -1.0f, 1.0f);
    EXPECT_EQ(answer(v), 0u);
    controller(1, 31337, NONE);
    EXPECT_EQ(answer(v), 1u) << "the zero point lies in the box round the origin";
    const u32 away = volume(31337, false, 1.0f, 2.0f);
    EXPECT_EQ(answer(away), 0u);
    gcall<entry::presence_volume_delete>(ctx, v);
    gcall<entry::presence_volume_delete>(ctx, away);
}

TEST_F(PresenceVolumeTest, WithoutATargetTheFirstSteeredEntityInsideDecides) {
    classes();
    struct Case {
        const char* what;
        float x0, x1;         // the entities of controllers 1000 (walked first) and 1001
        int side0, side1;     // their vehicle sides: -1 none, 0 plain, 1 flagged
        u32 expected;
    };
    const Case cases[] = {
        {"nobody inside", 20, 30, -1, -1, 0},
        {"the second inside", 20, 5, -1, -1, 1},
        {"the first inside on a flagged side: no, whatever the second", 5, 5, 1, -1, 0},
        {"the first inside on a plain side", 5, 5, 0, 1, 1},
        {"a flagged side outside does not count", 20, 5, 1, 0, 1},
        {"the second inside on a flagged side", 20, 5, -1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const u32 t : {u32{entry::entity_id_table}, u32{entry::all_objects_table}, u32{entry::vehicle_table}}) id_table_clear(ctx, t);
        const u32 e0 = entity(0, c.x0), e1 = entity(1, c.x1);
        controller(0, 1000, e0);
        controller(1, 1001, e1);
        if (c.side0 >= 0) vehicle_side(0, e0, c.side0 == 1);
        if (c.side1 >= 0) vehicle_side(1, e1, c.side1 == 1);
        const u32 v = volume(NONE, false);
        EXPECT_EQ(answer(v), c.expected);
        gcall<entry::presence_volume_delete>(ctx, v);
    }
}

TEST_F(PresenceVolumeTest, AnyOfKindWatchesEveryObjectOfTheFixedKind) {
    struct Case {
        const char* what;
        float fixed_x, other_x;
        bool removing;  // the fixed-kind object is being removed
        u32 expected;
    };
    const Case cases[] = {
        {"one of the kind inside", 5, 20, false, 1},
        {"only another kind inside", 20, 5, false, 0},
        {"one of the kind being removed", 5, 20, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_clear(ctx, entry::threat_table);
        const u32 f = kind_object(0, c.fixed_x, FIXED_KIND);
        kind_object(1, c.other_x, OTHER_KIND);
        if (c.removing) set(f, oroot::flags, get(f, oroot::flags) | oroot::REMOVING);
        // The target stands inside, but the flag decides what is watched.
        controller(0, 7000, entity(2, 5.0f));
        const u32 v = volume(7000, true);
        EXPECT_EQ(answer(v), c.expected);
        EXPECT_EQ(get(u32{entry::threat_table}, idtab::walks), 0u) << "the walk gave its counter back";
        gcall<entry::presence_volume_delete>(ctx, v);
        id_table_clear(ctx, entry::all_objects_table);
        id_table_clear(ctx, entry::entity_id_table);
    }
}

}  // namespace
}  // namespace replicated_level_presence_volume_unit_test
