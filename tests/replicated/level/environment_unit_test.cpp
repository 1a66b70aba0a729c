// Environment zones: the level object's record (boxes or sphere, round trip, the count bound),
// its relay of switch messages and its table; the replica's creation, messages and removal during
// a frame's walk; and the per-view choice and blend of fog and colour grade.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "game/engine/entries.h"
#include "game/engine/fog_settings.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/registry.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/session/online/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/environment.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace replicated_level_environment_unit_test {
namespace {
using namespace path_test;

constexpr float FULL = 1.0f, FLOOR = -5.0f;
constexpr u32 POINT = SCRATCH + 0x100;
constexpr u32 VIEW_SIZE = 284;
constexpr u32 STATE_HOOK = S + 0x9800;  // the test's stand-in for the state slots of the image's tables
inline std::vector<u32> g_state_calls;  // the objects those slots were called on

u32 bits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A block's stream form: flags, fog (seven), grade (four), centre, radius, then the boxes.
struct Record {
    u32 flags = 0;
    float fog[7] = {0.1f, 0.2f, 0.3f, 40.0f, 400.0f, 0.5f, 0.75f};
    float grade[4] = {10.0f, 20.0f, 30.0f, 40.0f};
    float centre[3] = {0, 0, 0};
    float radius = 10.0f;
    std::vector<std::vector<float>> boxes;  // ten floats each
    std::vector<u32> words(u32 count_override = ~0u) const {
        std::vector<u32> w{envrec::VERSION, flags};
        for (float f : fog) w.push_back(bits(f));
        for (float f : grade) w.push_back(bits(f));
        for (float f : centre) w.push_back(bits(f));
        w.push_back(bits(radius));
        w.push_back(count_override != ~0u ? count_override : (u32)boxes.size());
        for (const auto& b : boxes)
            for (float f : b) w.push_back(bits(f));
        return w;
    }
};

std::vector<float> box(float x0, float x1, float y0, float y1, float z0, float z1) {
    return {x0, x1, y0, y1, z0, z1, 0, 0, 0, 1};
}

class EnvironmentTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        assumed_c_image_data_stand_in();
        gcall<entry::environment_zone_static_init_ctor>(ctx);
        gcall<entry::environment_replica_static_init_ctor>(ctx);
        // The image's tables: the level object's loader slot, the replica's load slot, where each
        // of its parts finds the other, and its construction tables.
        image_table_put(entry::environment_zone_vtable + 0x2C, {guest_entry_address(entry::environment_zone_load)});
        image_table_put(entry::environment_replica_vtable - 12, {envrep::ROOT_AT});
        image_table_put(entry::environment_replica_vtable + 0x1C, {guest_entry_address(entry::environment_replica_load)});
        const u32 back = (u32)-(i32)envrep::ROOT_AT;
        image_table_put(entry::environment_replica_base_vtable - 52, {back, 0, 0, 0, 0, 0, 0, 0, back, 0, back});
        // Which routines sit in the object root's four state slots (switching on and off) of both
        // classes' tables is not known here: the test's hook notes the object.
        g_state_calls.clear();
        register_double(STATE_HOOK, [](CpuContext& c, u32) { g_state_calls.push_back(c.a0()); });
        image_table_put(entry::environment_zone_vtable + 0x1C, {STATE_HOOK, STATE_HOOK, STATE_HOOK, STATE_HOOK});
        image_table_put(entry::environment_replica_base_vtable + 0x1C, {STATE_HOOK, STATE_HOOK, STATE_HOOK, STATE_HOOK});
        image_table_put(entry::environment_replica_vtt, {entry::environment_replica_vtable, entry::environment_replica_base_vtable});
        // The image's constants of the blending.
        entry::environment_grade_default_scale.set(1.0f);
        entry::environment_grade_start_scale.set(1.0f);
        entry::environment_half.set(0.5f);
        entry::environment_full_factor.set(FULL);
        entry::environment_depth_floor.set(FLOOR);
        entry::environment_blend_one.set(1.0f);
        entry::environment_grade_out_scale.set(1.0f);
        image_table_put(entry::environment_grade_zone.addr, {OBJECT_ID_NONE});  // its first value in the image
        entry::frame_time.set(FULL / 8.0f);
        entry::fog_limit_max.set(100.0f);
        entry::obb_contains_identity_w.set(1.0f);  // the box test's own constants
        entry::obb_contains_half.set(0.5f);
        // One active view whose camera is at the origin, selected already.
        entry::view_count.set(1);
        view(0, {0, 0, 0});
        entry::view_current.set(entry::view_records);
        entry::view_index.set(0);
    }
    void TearDown() override {
        gcall<entry::environment_replica_static_init_dtor>(ctx);
        gcall<entry::environment_zone_static_init_dtor>(ctx);
        PathFixture::TearDown();
    }
    static void view(u32 v, std::initializer_list<float> at) {
        const u32 r = entry::view_records + VIEW_SIZE * v;
        u32 i = 0;
        for (float f : at) wrf(r + 4 * i++, f);
        wr8(r + 280, 1);
    }
    void stream_of(const std::vector<u32>& w, u32 extra = 0) {
        for (u32 i = 0; i < w.size(); ++i) wr32(BUF + 4 * i, w[i]);
        stream_over((u32)w.size() * 4 + extra);
    }
    u32 zone(const Record& r, u32 id) {
        stream_of(r.words());
        EXPECT_EQ(gcall<entry::type_id_create_a>(ctx, 0x802Au, id, STREAM), 1u);
        return gcall<entry::environment_zone_table_find>(ctx, u32{entry::environment_zone_table}, id, 1u);
    }
    u32 replica(const Record& r, u32 id) {
        stream_of(r.words());
        const u32 root = gcall<entry::environment_replica_create>(ctx, id, STREAM);
        return root - envrep::ROOT_AT;
    }
    u32 message(u16 kind) {
        const u32 m = SCRATCH + 0xA00;
        guest_fill(m, 0, netmsg::record_size);
        set(m, netmsg::kind, kind);
        return m;
    }
    static u32 flags_of(u32 block) { return get(block, envrec::flags); }
    static float fog_factor(u32 v) { return rdf(entry::environment_fog_factors + 4 * v); }
    static u32 fog_zone(u32 v) { return rd32(entry::environment_fog_zones + 4 * v); }
    void frame() { gcall<entry::replicated_frame_update>(ctx); }
};

TEST_F(EnvironmentTest, SphereRecordReadsPastItsBoxesAndKeepsNone) {
    Record r;
    r.boxes = {box(0, 1, 0, 1, 0, 1), box(0, 2, 0, 2, 0, 2), box(0, 3, 0, 3, 0, 3)};
    const u32 z = zone(r, 700);
    ASSERT_NE(z, 0u);
    EXPECT_EQ(stream_position(), (u32)r.words().size() * 4);
    EXPECT_EQ(get(z + envzone::BLOCK, envrec::box_count), 3u);
    EXPECT_EQ(get(z + envzone::BLOCK, envrec::boxes), 0u);
    EXPECT_EQ(get(z, oroot::type_id), envrec::TYPE_ID);
}

TEST_F(EnvironmentTest, WrittenRecordReadsBackWithItsBoxes) {
    Record r;
    r.flags = envrec::BOXES | envrec::HAS_FOG | envrec::ENABLED;
    r.centre[1] = 7.0f;
    r.radius = 3.0f;
    r.boxes = {box(-1, 1, -2, 2, -3, 3), box(4, 5, 6, 7, 8, 9)};
    const u32 a = zone(r, 701);
    ASSERT_NE(a, 0u);
    const u32 ba = a + envzone::BLOCK;
    set(ba, envrec::idle, 0x1234u);
    stream_over(0x400);
    gcall<entry::environment_zone_save>(ctx, a, STREAM);
    const std::vector<u32> out = written();
    EXPECT_EQ(out, r.words());
    stream_of(out);
    ASSERT_EQ(gcall<entry::type_id_create_a>(ctx, 0x802Au, 702u, STREAM), 1u);
    const u32 b = gcall<entry::environment_zone_table_find>(ctx, u32{entry::environment_zone_table}, 702u, 1u);
    ASSERT_NE(b, 0u);
    const u32 bb = b + envzone::BLOCK;
    for (u32 off = 0; off < envrec::size; off += 4) {
        if (off == envrec::idle.offset || off == envrec::boxes.offset) continue;
        EXPECT_EQ(rd32(bb + off), rd32(ba + off)) << off;
    }
    EXPECT_NE(get(bb, envrec::idle), 0x1234u);  // not part of the record
    ASSERT_NE(get(bb, envrec::boxes), 0u);
    EXPECT_NE(get(bb, envrec::boxes), get(ba, envrec::boxes));
    for (u32 off = 0; off < 2 * envrec::BOX_SIZE; off += 4) EXPECT_EQ(rd32(get(bb, envrec::boxes) + off), rd32(get(ba, envrec::boxes) + off));
}

// A box zone gets an array for its boxes even when it has none; a sphere zone never has one.
// A second read gives the zone a new array and leaves the old one where it was.
TEST_F(EnvironmentTest, BoxArrayFollowsTheBoxFlagAndASecondReadKeepsTheFirst) {
    struct Case {
        const char* what;
        u32 flags;
        u32 boxes;
        bool array;
    } cases[] = {{"box zone with two boxes", envrec::BOXES, 2, true},
                 {"box zone with none", envrec::BOXES, 0, true},
                 {"sphere zone with two boxes", 0, 2, false},
                 {"sphere zone with none", 0, 0, false}};
    u32 id = 710;
    for (const Case& k : cases) {
        Record r;
        r.flags = k.flags;
        for (u32 i = 0; i < k.boxes; ++i) r.boxes.push_back(box(0, 1, 0, 1, 0, 1));
        const u32 z = zone(r, id++);
        ASSERT_NE(z, 0u) << k.what;
        EXPECT_EQ(get(z + envzone::BLOCK, envrec::boxes) != 0, k.array) << k.what;
        EXPECT_EQ(stream_position(), (u32)r.words().size() * 4) << k.what;
    }
    Record r;
    r.flags = envrec::BOXES;
    r.boxes = {box(0, 1, 0, 1, 0, 1)};
    const u32 z = zone(r, id);
    const u32 first = get(z + envzone::BLOCK, envrec::boxes);
    ASSERT_NE(first, 0u);
    r.boxes.push_back(box(0, 2, 0, 2, 0, 2));
    stream_of(r.words());
    gcall<entry::environment_zone_load>(ctx, z, STREAM);
    const u32 second = get(z + envzone::BLOCK, envrec::boxes);
    EXPECT_NE(second, first);
    EXPECT_EQ(get(z + envzone::BLOCK, envrec::box_count), 2u);
    EXPECT_EQ(rdf(second + envrec::BOX_SIZE + 4), 2.0f);
    const std::vector<u32> live = heap_live_blocks();
    EXPECT_TRUE(std::find(live.begin(), live.end(), first) != live.end()) << "the first read's array is not given back";
}

TEST_F(EnvironmentTest, BoxCountBeyondTheStreamIsRefused) {
    Record r;
    r.flags = envrec::BOXES;
    stream_of(r.words(0x10000000u), 80);  // two boxes' worth of bytes follow
    ASSERT_EQ(gcall<entry::type_id_create_a>(ctx, 0x802Au, 703u, STREAM), 1u);
    const u32 z = gcall<entry::environment_zone_table_find>(ctx, u32{entry::environment_zone_table}, 703u, 1u);
    ASSERT_NE(z, 0u);
    EXPECT_EQ(get(z + envzone::BLOCK, envrec::box_count), 0u);
    EXPECT_EQ(get(z + envzone::BLOCK, envrec::boxes), 0u);
    EXPECT_EQ(stream_position(), (u32)r.words(0).size() * 4);
}

// The level object passes its switch messages on to the objects' route, where the replica of the
// same id takes them.
TEST_F(EnvironmentTest, SwitchMessagesReachTheReplica) {
    image_table_put(entry::environment_replica_base_vtable + 0x0C, {guest_entry_address(entry::environment_replica_message_vthunk)});
    entry::objspatial_in_use.set(entry::session_message_handle.addr);  // the game's handler, as a session start leaves it
    Record r;
    r.flags = envrec::ENABLED | envrec::HAS_FOG;
    const u32 z = zone(r, 704);
    ASSERT_NE(z, 0u);
    r.flags = envrec::HAS_FOG;
    const u32 rep = replica(r, 704);
    const auto send = [&](u16 kind) {
        const u32 m = message(kind);
        set(m, netmsg::id, 704u);
        gcall<entry::environment_zone_handle_message>(ctx, z, m);
    };
    send(envrec::MSG_ENABLE);  // already on: the zone stays as it was, the copy still goes
    EXPECT_EQ(flags_of(z + envzone::BLOCK), envrec::ENABLED | envrec::HAS_FOG);
    EXPECT_EQ(flags_of(rep + envrep::BLOCK), envrec::ENABLED | envrec::HAS_FOG);
    send(envrec::MSG_DISABLE);
    EXPECT_EQ(flags_of(z + envzone::BLOCK), envrec::HAS_FOG);
    EXPECT_EQ(flags_of(rep + envrep::BLOCK), envrec::HAS_FOG);
    set(rep + envrep::BLOCK, envrec::flags, envrec::HAS_FOG | envrec::ENABLED);
    send(9);  // any other kind is not passed on
    EXPECT_EQ(flags_of(z + envzone::BLOCK), envrec::HAS_FOG);
    EXPECT_EQ(flags_of(rep + envrep::BLOCK), envrec::HAS_FOG | envrec::ENABLED);
}

TEST_F(EnvironmentTest, TableTakesEachIdOnceAndNoZoneBeingRemoved) {
    const u32 t = entry::environment_zone_table;
    const u32 a = gcall<entry::environment_zone_create>(ctx, 710u);
    EXPECT_EQ(get(t, idtab::count), 1u);
    gcall<entry::environment_zone_table_add>(ctx, t, a);
    EXPECT_EQ(get(t, idtab::count), 1u);
    const u32 b = gcall<entry::environment_zone_create>(ctx, 711u);
    ASSERT_EQ(gcall<entry::environment_zone_table_remove>(ctx, t, b), 1u);
    set(b, oroot::flags, get(b, oroot::flags) | oroot::REMOVING);
    gcall<entry::environment_zone_table_add>(ctx, t, b);
    EXPECT_EQ(get(t, idtab::count), 1u);
    EXPECT_EQ(gcall<entry::environment_zone_table_find>(ctx, t, 711u, 0u), 0u);
    gcall<entry::environment_zone_delete>(ctx, a);
    gcall<entry::environment_zone_delete>(ctx, b);
    EXPECT_EQ(get(t, idtab::count), 0u);
}

TEST_F(EnvironmentTest, ReplicaCreationAnswersItsRootAndSwitches) {
    Record r;
    r.flags = envrec::HAS_FOG;
    const u32 o = replica(r, 720);
    const u32 root = o + envrep::ROOT_AT;
    EXPECT_EQ(get(root, oroot::vtable), u32{entry::environment_replica_base_vtable});
    EXPECT_EQ(get(root, oroot::id), 720u);
    EXPECT_EQ(gcall<entry::environment_replica_table_find>(ctx, u32{entry::environment_replica_table}, 720u, 1u), o);
    gcall<entry::environment_replica_message_vthunk>(ctx, root, message(envrec::MSG_ENABLE));
    EXPECT_EQ(flags_of(o + envrep::BLOCK), envrec::HAS_FOG | envrec::ENABLED);
    gcall<entry::environment_replica_message_vthunk>(ctx, root, message(envrec::MSG_DISABLE));
    EXPECT_EQ(flags_of(o + envrep::BLOCK), envrec::HAS_FOG);
    gcall<entry::environment_replica_delete_vthunk>(ctx, root);
    EXPECT_EQ(get(u32{entry::environment_replica_table}, idtab::count), 0u);
}

TEST_F(EnvironmentTest, ReplicaRemovedDuringAWalkIsMarkedAndPassedOver) {
    Record r;
    r.flags = envrec::HAS_FOG | envrec::ENABLED;
    const u32 o = replica(r, 721);
    const u32 t = entry::environment_replica_table;
    set(t, idtab::walks, 1u);  // a walk of the table is under way
    gcall<entry::environment_replica_delete>(ctx, o);
    EXPECT_EQ(get(t, idtab::count), 1u);
    EXPECT_EQ(gcall<entry::environment_replica_table_find>(ctx, t, 721u, 1u), 0u);
    set(t, idtab::walks, 0u);  // that walk ended elsewhere; the frame's walk is the last one
    gcall<entry::environment_views_reset>(ctx);
    frame();
    EXPECT_EQ(fog_zone(0), OBJECT_ID_NONE);
    EXPECT_EQ(get(t, idtab::count), 0u);
}

// Entering a zone, then leaving it: the fog ramps by twice the frame time from what was applied
// at each change, to the zone's values and back to the defaults the reset captured.
TEST_F(EnvironmentTest, FogRampsIntoAZoneAndBackToTheDefaults) {
    entry::fog_near.set(5.0f);
    gcall<entry::environment_views_reset>(ctx);
    Record r;
    r.flags = envrec::HAS_FOG | envrec::ENABLED;
    replica(r, 730);
    const float steps[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    for (float want : steps) {
        frame();
        EXPECT_EQ(fog_factor(0), want);
        EXPECT_FLOAT_EQ(entry::fog_near.get(), 5.0f + (r.fog[3] - 5.0f) * want);
    }
    EXPECT_EQ(fog_zone(0), 730u);
    EXPECT_FLOAT_EQ(entry::fog_far.get(), r.fog[4]);
    view(0, {100, 0, 0});  // out of the sphere
    for (float want : steps) {
        frame();
        EXPECT_EQ(fog_factor(0), want);
        EXPECT_FLOAT_EQ(entry::fog_near.get(), r.fog[3] + (5.0f - r.fog[3]) * want);
    }
    EXPECT_EQ(fog_zone(0), OBJECT_ID_NONE);
}

TEST_F(EnvironmentTest, FirstZoneWithBothPartsDrivesFogAndGrade) {
    gcall<entry::environment_views_reset>(ctx);
    entry::grade_enable.set(1);
    entry::environment_snap.set(1);
    Record a, b;
    a.flags = b.flags = envrec::HAS_FOG | envrec::HAS_GRADE | envrec::ENABLED;
    b.fog[3] = 99.0f;
    replica(a, 1);  // bucket 1: walked before bucket 2
    replica(b, 2);
    frame();
    EXPECT_EQ(fog_zone(0), 1u);
    EXPECT_EQ(entry::environment_grade_zone.get(), 1u);
    EXPECT_EQ(entry::environment_snap.get(), 0);
    EXPECT_FLOAT_EQ(entry::fog_near.get(), a.fog[3]);
    EXPECT_EQ(entry::grade_red.get(), 10);
    EXPECT_EQ(entry::grade_amount.get(), 40);
}

TEST_F(EnvironmentTest, GradeIsTrackedButNotSentWhileGradingIsOff) {
    gcall<entry::environment_views_reset>(ctx);
    entry::grade_enable.set(0);
    entry::grade_red.set(3);
    Record r;
    r.flags = envrec::HAS_GRADE | envrec::ENABLED;
    replica(r, 740);
    frame();
    EXPECT_EQ(entry::environment_grade_zone.get(), 740u);
    EXPECT_EQ(entry::environment_grade_factor.get(), 0.25f);
    EXPECT_EQ(rdf(entry::environment_grade_starts), 3.0f);
    EXPECT_EQ(entry::grade_red.get(), 3);
    EXPECT_EQ(fog_zone(0), OBJECT_ID_NONE);  // the zone gives no fog
}

// A sphere zone of centre height V = 0 and depth W: a camera at or above V gives the full factor,
// one d below gives F - min(d, -L) * F / W, and a flat zone gives 0.
TEST_F(EnvironmentTest, HeightGradedFogFollowsTheCamera) {
    struct Case {
        float radius, camera_y, want;
    } cases[] = {{10, 2, FULL}, {10, 0, FULL}, {10, -3, 0.7f}, {10, -8, 0.5f}, {4, -4, 0.0f}, {0, 0, 0.0f}};
    for (const Case& c : cases) {
        gcall<entry::environment_views_reset>(ctx);
        Record r;
        r.flags = envrec::HAS_FOG | envrec::ENABLED | envrec::HEIGHT_GRADED;
        r.radius = c.radius;
        const u32 o = replica(r, 750);
        view(0, {0, c.camera_y, 0});
        frame();
        EXPECT_EQ(fog_zone(0), 750u) << c.camera_y;
        EXPECT_NEAR(fog_factor(0), c.want, 1e-6f) << c.radius << " " << c.camera_y;
        gcall<entry::environment_replica_delete>(ctx, o);
    }
}

TEST_F(EnvironmentTest, RegionTestsTheSphereSurfaceAndTheBoxes) {
    Record s;
    s.radius = 2.0f;
    const u32 sphere = replica(s, 760);
    Record b;
    b.flags = envrec::BOXES;
    b.boxes = {box(10, 11, 0, 1, 0, 1), box(-1, 1, -1, 1, -1, 1)};
    const u32 boxes = replica(b, 761);
    struct Case {
        u32 zone;
        float p[3];
        u32 want;
    } cases[] = {{sphere, {2, 0, 0}, 1}, {sphere, {0, -2, 0}, 1}, {sphere, {2.001f, 0, 0}, 0},
                 {boxes, {0.5f, 0, 0}, 1}, {boxes, {10.5f, 0.5f, 0.5f}, 1}, {boxes, {5, 0, 0}, 0}};
    for (const Case& c : cases) {
        for (u32 i = 0; i < 3; ++i) wrf(POINT + 4 * i, c.p[i]);
        EXPECT_EQ(gcall<entry::environment_replica_contains>(ctx, c.zone, POINT), c.want) << c.p[0] << " " << c.p[1];
    }
}

TEST_F(EnvironmentTest, OnlyTheFourViewsWithBlendStateAreHandled) {
    gcall<entry::environment_views_reset>(ctx);
    Record r;
    r.flags = envrec::HAS_FOG | envrec::ENABLED;
    replica(r, 770);
    entry::view_count.set(6);
    for (u32 v = 0; v < 6; ++v) view(v, {0, 0, 0});
    frame();
    for (u32 v = 0; v < 4; ++v) EXPECT_EQ(fog_zone(v), 770u) << v;
    EXPECT_EQ(entry::view_index.get(), 3u);
    EXPECT_EQ(entry::view_current.get(), entry::view_records + VIEW_SIZE * 3);
    EXPECT_EQ(entry::view_select_bit.get(), 1u << 3);
}
}  // namespace
}  // namespace replicated_level_environment_unit_test
