// The view's marker sources over test units whose class-table slots answer from a table: the
// objective markers by game type, the unit markers' tests and anchors, and the side marker
// collector's room that follows the units accepted the frame before.
#include <gtest/gtest.h>
#include <algorithm>
#include <bit>
#include <map>
#include <set>
#include <vector>
#include "game/engine/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_view.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/carryable/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/hud/marker_units.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace marker_sources_unit_test {
namespace {
constexpr u32 S = 0x09500000u;
constexpr u32 UNITS = S, SPAN = 0x400;
using marker_units::ROOT_AT;
constexpr u32 UVT = S + 0x10000, RVT = S + 0x10800, SVT = S + 0x11000, FN = S + 0x12000;
constexpr u32 VIEW = S + 0x14000, SRC = S + 0x14100, OFFSET = S + 0x14200;
constexpr u32 FIRST_ID = 500;

u32 bits(float f) { return std::bit_cast<u32>(f); }

struct Unit {
    Vec3 pos{0, 0, 10};
    u32 team = 1, display = 0xD15, flying = 0, vehicle = 0, hidden = 0, present = 1, active = 1, shown = 1;
    float progress = 0, full = 0;
    u32 model = 0;  // what the second base answers for its model
};
std::map<u32, Unit> g_units;  // by unit address

u32 unit_of(u32 a) { return UNITS + (a - UNITS) / SPAN * SPAN; }
Unit& info(u32 a) { return g_units[unit_of(a)]; }
u32 pos_word(u32 u) { return u + 0x100; }  // where the test keeps a unit's position

void answer(CpuContext& c, u32 at) {
    const u32 a0 = c.a0();
    Unit& u = info(a0);
    const u32 unit = unit_of(a0);
    vec3_put(pos_word(unit), u.pos);
    switch (at - FN) {
    case 16: c.v0() = u.vehicle; break;
    case 20: c.v0() = u.flying; break;
    case 24: c.v0() = u.shown; break;
    case 28: c.v0() = pos_word(unit); break;  // the second base's (and an objective's) position
    case 48: c.setf(0, u.progress); break;
    case 52: c.setf(0, u.full); break;
    case 56: c.v0() = u.present; break;        // the root's
    case 60: vec3_put(c.a1(), u.pos); break;
    case 80: c.v0() = u.model; break;          // the second base's model
    case 88: c.v0() = u.team; break;
    case 96: c.v0() = u.active; break;
    case 112: c.v0() = u.hidden; break;
    case 316: c.v0() = pos_word(unit); break;
    case 440: c.v0() = u.display; break;
    case 0xA0: c.v0() = u.vehicle; break;  // a vehicle describes its own body
    default: c.v0() = 0;
    }
}

class MarkerSources : public GuestFixture {
protected:
    u32 entity = 0;
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_units.clear();
        marker_units::class_put(UVT);
        for (const u32 slot : {16u, 20u, 24u, 28u, 48u, 52u, 60u, 88u, 96u, 112u, 0xA0u, 316u, 440u}) {
            put_word(UVT + slot, FN + slot);
            register_double(FN + slot, answer);
        }
        put_word(RVT + 56, FN + 56);
        register_double(FN + 56, answer);
        for (const u32 slot : {28u, 80u}) put_word(SVT + slot, FN + slot);
        register_double(FN + 80, answer);
        // The sources reach their owner through the shared accessor (not built).
        for (const u32 vt : {u32{entry::hud_unit_marker_vtable}, u32{entry::hud_objective_marker_vtable},
                             u32{entry::hud_side_marker_vtable}, u32{entry::side_marker_collector_vtable}})
            image_table_put(vt + 8, {entry::element_owner_get.addr});
        marker_units::view_put();
        wrf(OFFSET, 100.0f);
        wrf(OFFSET + 4, 200.0f);
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);  // the object id table
        entity = unit(99, FIRST_ID + 99, {});
        set(VIEW, hudview::entity, entity);
    }
    // A unit with its id, shown and healthy, its second base naming no one.
    u32 unit(u32 i, u32 id, Unit u) {
        const u32 a = UNITS + SPAN * i;
        marker_units::unit_put(a, SPAN, UVT, RVT, SVT, id);
        g_units[a] = u;
        return a;
    }
    u32 marker_count() const { return rd32(SRC + 12); }
    u32 marker(u32 i, u32 word) const { return rd32(rd32(SRC + 16) + 16 * i + 4 * word); }
};

// ---- Objective markers ------------------------------------------------------------------------

TEST_F(MarkerSources, ObjectivesOnlyInTheGameTypesThatHaveThem) {
    gcall<entry::hud_objective_markers_construct>(ctx, SRC, VIEW);
    for (const i32 type : {0, 4}) {
        entry::session_game_type.set(type);
        put_word(SRC + 20, 7);  // accepted in an earlier update
        gcall<entry::hud_objective_markers_update>(ctx, SRC);
        EXPECT_EQ(marker_count(), 0u) << type;
        EXPECT_EQ(rd32(SRC + 20), 7u) << type;
    }
}

TEST_F(MarkerSources, TypeFiveObjectivesPassOverThePlayersOwnEntity) {
    entry::session_game_type.set(5);
    id_table_init(ctx, entry::list_c_objects_by_id, 2);
    id_table_insert(ctx, entry::object_id_table, entity, Flavour::id_vbase);
    const u32 on_player = unit(1, FIRST_ID + 1, {}), free_standing = unit(2, FIRST_ID + 2, {.pos = {1, 2, 5}});
    for (const u32 o : {on_player, free_standing}) {
        put_word(o + 84, 1);
        id_table_insert(ctx, entry::list_c_objects_by_id, o, Flavour::id_vbase);
    }
    put_word(on_player + 100, FIRST_ID + 99);           // names the player's entity
    put_word(free_standing + 100, OBJECT_ID_NONE);      // names nothing: its own position
    gcall<entry::hud_objective_markers_construct>(ctx, SRC, VIEW);
    // No room yet: both are counted before anything is asked of them.
    gcall<entry::hud_objective_markers_update>(ctx, SRC);
    EXPECT_EQ(rd32(SRC + 20), 2u);
    EXPECT_EQ(marker_count(), 0u);
    // With room, the player's objective gets no marker and is no longer counted.
    gcall<entry::hud_objective_markers_update>(ctx, SRC);
    EXPECT_EQ(rd32(SRC + 20), 1u);
    ASSERT_EQ(marker_count(), 1u);
    EXPECT_EQ(rdf(rd32(SRC + 16) + 8), 5.0f);  // the free-standing one's depth
    EXPECT_EQ(marker(0, 3), 0xFFC30CFFu);
}

TEST_F(MarkerSources, TypeOneMarksEveryLinkedObjectInOneColour) {
    entry::session_game_type.set(1);
    gcall<entry::carryable_statics_ctor>(ctx);  // the linked objects' table
    const u32 own = unit(1, FIRST_ID + 1, {.team = 1}), other = unit(2, FIRST_ID + 2, {.team = 0});
    for (const u32 o : {own, other}) id_table_insert(ctx, entry::linked_object_table, o, Flavour::id_vbase);
    gcall<entry::hud_objective_markers_construct>(ctx, SRC, VIEW);
    gcall<entry::hud_objective_markers_update>(ctx, SRC);
    gcall<entry::hud_objective_markers_update>(ctx, SRC);
    ASSERT_EQ(marker_count(), 2u);
    for (u32 i = 0; i < 2; ++i) EXPECT_EQ(marker(i, 3), 0xFFC30CFFu) << i;
    // Game type 2 tells the player's team from the others.
    entry::session_game_type.set(2);
    gcall<entry::hud_objective_markers_update>(ctx, SRC);
    ASSERT_EQ(marker_count(), 2u);
    std::vector<u32> colours{marker(0, 3), marker(1, 3)};
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(colours, (std::vector<u32>{0x10B6FFFFu, 0x910000FFu}));
}

// ---- Unit markers -----------------------------------------------------------------------------

TEST_F(MarkerSources, UnitsInRangeOfTheOtherSideAreMarkedWithTheirDisplayWord) {
    id_table_init(ctx, entry::render_object_table, 2);
    g_units[entity].pos = {0, 0, 0};
    struct Case {
        const char* what;
        Vec3 pos;
        bool marked;
    };
    const Case cases[] = {
        {"well inside the range", {3, 0, 4}, true},
        {"exactly at the range", {0, 0, 10}, false},
        {"beyond it", {0, 0, 11}, false},
    };
    for (u32 i = 0; i < std::size(cases); ++i) {
        const u32 u = unit(i, FIRST_ID + i, {.pos = cases[i].pos, .team = 1, .display = 0xA0 + i});
        id_table_insert(ctx, entry::render_object_table, u, Flavour::id_vbase);
    }
    // The player's own entity, of the same team and in range, is never marked.
    g_units[entity].team = 1;
    id_table_insert(ctx, entry::render_object_table, entity, Flavour::id_vbase);
    gcall<entry::hud_unit_markers_construct>(ctx, SRC, VIEW, 1u, OFFSET);
    EXPECT_EQ(rd32(SRC), entry::hud_unit_marker_vtable);
    EXPECT_EQ(rd32(SRC + 36), 1u);
    wrf(SRC + 32, 100.0f);  // the range, 10 units
    gcall<entry::hud_unit_markers_update>(ctx, SRC);
    EXPECT_EQ(rd32(SRC + 40), 1u);
    EXPECT_EQ(marker_count(), 0u);
    gcall<entry::hud_unit_markers_update>(ctx, SRC);
    ASSERT_EQ(marker_count(), 1u);
    EXPECT_EQ(marker(0, 3), 0xA0u);
    // Anchored at the unit's slot +60 position, projected and offset.
    const u32 p = UNITS + SPAN * 9;
    vec3_put(p, Vec3{3, 0, 4});
    gcall<entry::render_ctx_project_point>(ctx, p, 1u);
    EXPECT_EQ(rdf(rd32(SRC + 16)), rdf(p) + 100.0f);
    EXPECT_EQ(rdf(rd32(SRC + 16) + 4), rdf(p + 4) + 200.0f);
    EXPECT_EQ(rdf(rd32(SRC + 16) + 8), 4.0f);
}

TEST_F(MarkerSources, AnchorWithoutModelOrBodyIsTheUnitsOwnPosition) {
    const u32 u = unit(1, FIRST_ID + 1, {.pos = {7, 8, 9}});
    const u32 out = UNITS + SPAN * 9;
    vec3_put(out, Vec3{0, 0, 0});
    EXPECT_EQ(gcall<entry::marker_anchor_point>(ctx, out, u, out + 16), out);
    EXPECT_EQ(rdf(out), 7.0f);
    EXPECT_EQ(rdf(out + 8), 9.0f);
    vec3_put(out, Vec3{1, 1, 1});
    gcall<entry::marker_anchor_point>(ctx, out, 0u, out + 16);  // no unit: the point stays
    EXPECT_EQ(rdf(out), 1.0f);
}

TEST_F(MarkerSources, AUnitWhoseModelHasTheMarkerPointIsAnchoredThere) {
    // A model instance at (10, 20, 30), unturned, whose definition has the marker's named point
    // at (1, 2, 3) on no bone.
    const u32 inst = UNITS + SPAN * 12, def = UNITS + SPAN * 13, layer = def + 0x200, out = UNITS + SPAN * 9;
    guest_fill(inst, 0, SPAN);
    guest_fill(def, 0, SPAN);
    image_table_put(entry::quat_unit.addr, {bits(1.0f), bits(0.5f)});
    set(inst, minst::def, def);
    set(inst, minst::root_layer, layer);
    set(layer, alayer::pose_word, alayer::POSE_VALID);
    vec3_put(inst + minst::position, Vec3{10, 20, 30});
    wrf(inst + minst::rotation + 12, 1.0f);
    set(def, mdef::point_count, 1);
    set(def, mdef::points, def + 0x100);
    const u32 point = def + 0x100;
    vec3_put(point + mpoint::position, Vec3{1, 2, 3});
    for (u32 i = 0; i < 3; ++i) wrf(point + mpoint::rotation + 16 * i, 1.0f);
    set(point, mpoint::bone, -1);
    set(point, mpoint::key, 0x10E46172u);
    const u32 u = unit(1, FIRST_ID + 1, {.pos = {7, 8, 9}, .model = inst});
    set(u + marker_units::SECOND_AT + 92, mcomp::instance, inst);  // the second base's model component
    gcall<entry::marker_anchor_point>(ctx, out, u, out + 16);
    EXPECT_EQ(rdf(out), 11.0f);
    EXPECT_EQ(rdf(out + 4), 22.0f);
    EXPECT_EQ(rdf(out + 8), 33.0f);
    // A model without that point: the unit's own position.
    set(point, mpoint::key, 0x1234u);
    gcall<entry::marker_anchor_point>(ctx, out, u, out + 16);
    EXPECT_EQ(rdf(out), 7.0f);
}

TEST_F(MarkerSources, AVehicleWithABodyIsAnchoredOnItsBoxFaceTowardTheDirection) {
    const u32 u = unit(1, FIRST_ID + 1, {.pos = {7, 8, 9}, .vehicle = 1});
    const u32 handle = UNITS + SPAN * 10, box = handle + 0x40, body = UNITS + SPAN * 11, out = UNITS + SPAN * 9;
    guest_fill(handle, 0, SPAN);
    guest_fill(body, 0, SPAN);
    put_word(u + 40, handle);             // the world object's body handle
    put_word(handle + 16, box);           // the handle's box
    set(handle, simhandle::body, body);
    wrf(box + 12, -3.0f);                 // the box's lower y face
    vec3_put(body + simbody::origin, Vec3{100, 200, 300});
    vec3_put(out + 16, Vec3{0.25f, -1.0f, 0.5f});  // mostly down: the lower y face
    gcall<entry::marker_anchor_point>(ctx, out, u, out + 16);
    EXPECT_EQ(rdf(out), 100.25f);
    EXPECT_EQ(rdf(out + 4), 197.0f);
    EXPECT_EQ(rdf(out + 8), 300.5f);
    // Without a box the unit's own position stands.
    put_word(handle + 16, 0);
    gcall<entry::marker_anchor_point>(ctx, out, u, out + 16);
    EXPECT_EQ(rdf(out), 7.0f);
    EXPECT_EQ(rdf(out + 4), 8.0f);
}

// ---- Side-object markers ---------------------------------------------------------------------

TEST_F(MarkerSources, SideObjectsOfOneSideWithTheirProgress) {
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::side_object_descriptor);
    assumed_c_image_data_stand_in();
    gcall<entry::side_object_statics_ctor>(ctx);
    image_table_put(entry::side_marker_full.addr, {bits(100.0f), bits(0.5f)});
    struct Obj {
        u32 side;
        float progress, full;
        float want;  // progress shown; -1 not listed
    };
    const Obj objs[] = {{1, 3.0f, 10.0f, 15.0f}, {1, 3.0f, 0.0f, 0.0f}, {0, 3.0f, 10.0f, -1.0f}};
    for (u32 i = 0; i < std::size(objs); ++i) {
        const u32 o = unit(i, FIRST_ID + i, {.pos = {0, 0, 4.0f + i}, .progress = objs[i].progress, .full = objs[i].full});
        put_word(o + 56, objs[i].side);
        put_word(o + 44, OBJECT_ID_NONE);
        id_table_insert(ctx, entry::side_object_table, o, Flavour::id_vbase);
        id_table_insert(ctx, entry::object_id_table, o, Flavour::id_vbase);
    }
    gcall<entry::hud_side_markers_construct>(ctx, SRC, VIEW, 1u);
    EXPECT_EQ(rd32(SRC), entry::hud_side_marker_vtable);
    EXPECT_EQ(rd32(SRC + 12), 2u);  // the ids of side 1
    gcall<entry::hud_side_markers_update>(ctx, SRC);
    ASSERT_EQ(rd32(SRC + 24), 2u);
    EXPECT_EQ(rd8(SRC + 36), 1u);
    std::map<float, float> progress_by_depth;
    for (u32 i = 0; i < 2; ++i) {
        const u32 e = rd32(SRC + 28) + 16 * i;
        progress_by_depth[rdf(e + 8)] = rdf(e + 12);
    }
    EXPECT_EQ(progress_by_depth, (std::map<float, float>{{4.0f, 15.0f}, {5.0f, 0.0f}}));
    // An entity that hides the markers while it is not shown.
    g_units[entity].shown = 0;
    put_word(entity + 384, 0x2010);
    gcall<entry::hud_side_markers_update>(ctx, SRC);
    EXPECT_EQ(rd32(SRC + 24), 0u);
    EXPECT_EQ(rd8(SRC + 36), 0u);
}

TEST_F(MarkerSources, SideObjectsInModeTwoAreReplacedByWhatStandsForThem) {
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::side_object_descriptor);
    assumed_c_image_data_stand_in();
    gcall<entry::side_object_statics_ctor>(ctx);
    const u32 post = unit(1, FIRST_ID + 1, {}), other = unit(2, FIRST_ID + 2, {});
    for (const u32 o : {post, other}) {
        put_word(o + 56, 1);
        id_table_insert(ctx, entry::side_object_table, o, Flavour::id_vbase);
    }
    // Replicated objects of side 1: one stands for the first, one names no listed object.
    const u32 stand_in = unit(3, FIRST_ID + 3, {.team = 1}), stray = unit(4, FIRST_ID + 4, {.team = 1});
    put_word(stand_in + 44, FIRST_ID + 1);
    put_word(stray + 44, FIRST_ID + 40);
    for (const u32 o : {stand_in, stray}) set(o + ROOT_AT, oroot::type_id, u16{0x8010});  // the lists group by type
    gcall<entry::engine_pools_init>(ctx);  // the keyed lists' entry pool
    for (const u32 o : {stand_in, stray}) keyed_lists_insert(ctx, entry::object_keyed_lists, o, Flavour::id_vbase);
    entry::mode_flags.set(2);
    gcall<entry::hud_side_markers_construct>(ctx, SRC, VIEW, 1u);
    ASSERT_EQ(rd32(SRC + 12), 2u);
    std::set<u32> ids{rd32(rd32(SRC + 16)), rd32(rd32(SRC + 16) + 4)};
    EXPECT_EQ(ids, (std::set<u32>{FIRST_ID + 3, FIRST_ID + 2}));
}

TEST_F(MarkerSources, AnEmptySideTableIsSearchedAgainEveryFrame) {
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::side_object_descriptor);
    assumed_c_image_data_stand_in();
    gcall<entry::side_object_statics_ctor>(ctx);
    gcall<entry::hud_side_markers_construct>(ctx, SRC, VIEW, 1u);
    EXPECT_EQ(rd32(SRC + 12), 0u);
    gcall<entry::hud_side_markers_update>(ctx, SRC);
    EXPECT_EQ(rd32(SRC + 24), 0u);
    // A side object that appears is listed by the next frame's search, and shown the frame after.
    const u32 o = unit(1, FIRST_ID + 1, {});
    put_word(o + 56, 1);
    id_table_insert(ctx, entry::side_object_table, o, Flavour::id_vbase);
    id_table_insert(ctx, entry::object_id_table, o, Flavour::id_vbase);
    gcall<entry::hud_side_markers_update>(ctx, SRC);
    EXPECT_EQ(rd32(SRC + 12), 1u);
    EXPECT_EQ(rd32(SRC + 24), 0u);
    gcall<entry::hud_side_markers_update>(ctx, SRC);
    EXPECT_EQ(rd32(SRC + 24), 1u);
}

// ---- Side marker collector --------------------------------------------------------------------

TEST_F(MarkerSources, CollectorRoomLagsOneFrameBehindTheUnitsAccepted) {
    gcall<entry::marker_file_init_ctor>(ctx);
    for (u32 i = 0; i < 3; ++i) gcall<entry::object_list_add_b>(ctx, unit(i, FIRST_ID + i, {.pos = {0, 0, 5.0f + i}, .team = 1}));
    // One of the other side and one hidden: not accepted.
    gcall<entry::object_list_add_b>(ctx, unit(3, FIRST_ID + 3, {.team = 0}));
    gcall<entry::object_list_add_b>(ctx, unit(4, FIRST_ID + 4, {.team = 1, .hidden = 1}));
    ASSERT_EQ(get(u32{entry::global_object_list_b}, idtab::count), 5u);
    gcall<entry::side_marker_collector_construct>(ctx, SRC, VIEW, 1u, OFFSET);
    EXPECT_EQ(rd32(SRC), entry::side_marker_collector_vtable);
    EXPECT_EQ(gcall<entry::side_marker_accepts>(ctx, SRC, UNITS), 1u);
    EXPECT_EQ(gcall<entry::side_marker_accepts>(ctx, SRC, UNITS + 3 * SPAN), 0u);
    EXPECT_EQ(gcall<entry::side_marker_accepts>(ctx, SRC, UNITS + 4 * SPAN), 0u);
    gcall<entry::side_marker_collect>(ctx, SRC);
    EXPECT_EQ(rd32(SRC + 8), 0u);   // capacity
    EXPECT_EQ(rd32(SRC + 12), 0u);  // no points
    EXPECT_EQ(rd32(SRC + 24), 3u);
    gcall<entry::side_marker_collect>(ctx, SRC);
    EXPECT_EQ(rd32(SRC + 8), 3u);
    ASSERT_EQ(rd32(SRC + 12), 3u);
    std::vector<float> depths;
    for (u32 i = 0; i < 3; ++i) depths.push_back(rdf(rd32(SRC + 16) + 12 * i + 8));
    std::sort(depths.begin(), depths.end());
    EXPECT_EQ(depths, (std::vector<float>{5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(get(u32{entry::global_object_list_b}, idtab::walks), 0u);
}

TEST_F(MarkerSources, TheWalkPassesOverEmptyNodesAndStopsOnALoopingChain) {
    gcall<entry::marker_file_init_ctor>(ctx);
    const u32 list = entry::global_object_list_b;
    for (u32 i = 0; i < 2; ++i) gcall<entry::object_list_add_b>(ctx, unit(i, 4 * i + 8, {.team = 1}));
    // A node that holds no object at the head of the chain both units share.
    const u32 empty = UNITS + SPAN * 20, head = get(list, idtab::buckets);
    guest_fill(empty, 0, 12);
    put_word(empty + 4, rd32(head));
    put_word(head, empty);
    set(list, idtab::count, get(list, idtab::count) + 1);
    gcall<entry::side_marker_collector_construct>(ctx, SRC, VIEW, 1u, OFFSET);
    gcall<entry::side_marker_collect>(ctx, SRC);
    EXPECT_EQ(rd32(SRC + 24), 2u);
    // The chain's last node pointing back at its first.
    u32 last = rd32(head);
    while (rd32(last + 4) != 0) last = rd32(last + 4);
    put_word(last + 4, rd32(head));
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::side_marker_collect>(ctx, SRC); }), "display object walk: guest data loop did not end");
}
}  // namespace
}  // namespace marker_sources_unit_test
