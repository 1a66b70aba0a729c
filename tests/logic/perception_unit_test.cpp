// The path-block pools, the logic module's set-up and teardown, the owner's sensor set and the
// sight sensor (watch list, messages, watch pass and frame update), the stimulus sensor and the
// contact sensor, the vehicle brains' targeting set and vehicle sight sensor.
#include <algorithm>
#include <cmath>
#include "game/console/console.h"
#include "game/entities/companion/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/pool/path_pools.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/logic/vehicles/entries.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "runtime/core/float_math.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/platform/entries.h"
#include "game/replicated/base/entries.h"
#include "game/session/messages/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/players/records/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/logic/sensor_fixture.h"
#include "tests/support/image_table.h"

namespace logic_perception_unit_test {
namespace {
using namespace logic_test;

// The allocator writes the byte size of the chosen class here through the pointer that alloc()
// passes with every request. The tests read it back to learn which class a request went to, even
// when no block was handed out.
constexpr u32 SIZE_WORD = 0x09B90000u;
constexpr u32 QUERY = 0x09B90040u;   // a graph query's path words
constexpr u32 SET = 0x09B90100u;     // a sensor set built in place
constexpr u32 BODY = 0x09B90200u;    // message bodies
// A definition loaded through the registry: its category, its key and the contact priority
// scale's property name.
constexpr u32 DEF_TYPE = 0x5E450001u, DEF_KEY = 0x0D1F, PRIORITY_SCALE = 0xE205B492u;
constexpr u32 TEST_FN = 0x09B91000u; // the test objects' methods, 16 bytes apart
constexpr u32 OBJS = 0x09B00000u;    // test objects, 0x200 apart
// The address point sits 0x20 bytes into each table because the two words at -16 and -12 from it
// hold the byte offsets of the id base and the positioned base. The slots proper start at the
// address point.
constexpr u32 OBJ_TABLES = 0x09B80000u;  // their class tables, 0x100 apart (address point +0x20)
// Where a test object keeps its bases and the records its methods hand out.
// The controller word is +32: some controller's id (0 as made), none (999), or a player's (1000
// and up).
constexpr u32 CONTROLLER = 32, PLAYER = 1000;
// These offsets must stay inside an object's 0x200 bytes and apart from each other. The rotation
// takes 36 bytes (0x1B0 to 0x1D4) and the point 12 (0x1E0 to 0x1EC), while the object's own words
// reach up to +300, just below the id base at 0x140.
constexpr u32 ID_BASE = 0x140, PLACE_BASE = 0x160, POS = 0x1A0, ROT = 0x1B0, POINT = 0x1E0, ACTIVE = 0x1F8,
              TARGET = 0x1FC;

// Counts calls through the last slot of the sight sensor's class table, where SetUp installs
// m_changed. SetUp also puts it back to 0, so a test reads the calls made since its own start.
u32 g_changed = 0;
// Written from inside the spawn double while the table walk is still running. The double is
// registered as a plain function and cannot capture locals, so what it sees has to leave through a
// global.
bool g_marked_during_walk = false;
std::vector<u32> g_spawned;

// Rounds an address inside a test object down to the object's start. The methods need it because
// the object and its two bases share one class table, so a0 may point at a base. For example OBJS
// + 0x360, the positioned base of object 1, gives 0x360 & ~0x1FF = 0x200 and so OBJS + 0x200.
u32 obj_of(u32 a) { return OBJS + ((a - OBJS) & ~0x1FFu); }
// Answers with the address of the stored vector, not a copy. A test can therefore move an object
// by writing to its POS record, and the next call sees the change.
void m_position(CpuContext& ctx, u32) { ctx.v0() = obj_of(ctx.a0()) + POS; }
void m_rotation(CpuContext& ctx, u32) { ctx.v0() = obj_of(ctx.a0()) + ROT; }
void m_zero(CpuContext& ctx, u32) { ctx.v0() = 0; }
void m_point(CpuContext& ctx, u32) { ctx.v0() = obj_of(ctx.a0()) + POINT; }
// Hands back the stored word unchanged. It serves both as the "active" answer of a gameplay object
// and, placed in the containment slot at +0x98, as the fixed yes or no of an area, which is why
// some tests store values other than 0 and 1 in it.
void m_active(CpuContext& ctx, u32) { ctx.v0() = rd32(obj_of(ctx.a0()) + ACTIVE); }
// Unlike m_position, this one writes the vector to the buffer in a1 and leaves v0 alone. The two
// conventions are not interchangeable, so a slot must get the double that matches the way its
// caller takes the result.
void m_aim(CpuContext& ctx, u32) {
    const u32 o = obj_of(ctx.a0());
    vec3_put(ctx.a1(), vec3_at(o + POS));
}
void m_target(CpuContext& ctx, u32) { ctx.v0() = rd32(obj_of(ctx.a0()) + TARGET); }
void m_changed(CpuContext&, u32) { ++g_changed; }

// The order must match the fns array in SetUp, since both are indexed by the same number. Indices
// from F_COUNT upwards are free for doubles that a derived fixture registers itself, as the
// stimulus and vehicle sight fixtures do.
enum : u32 { F_POS, F_ROT, F_ZERO, F_POINT, F_ACTIVE, F_AIM, F_TARGET, F_CHANGED, F_COUNT };
constexpr u32 tfn(u32 i) { return TEST_FN + 16 * i; }

// The base of the fixtures in this namespace. SetUp installs class tables, object tables and
// tuning values, object() builds gameplay objects in fixed memory slots, and owner_and_sensor()
// puts a sensor set with its sight sensor on top. Derived fixtures first run this set-up and then
// replace tables or values, so the order of their statements after the base call matters.
class SightPerception : public SensorFixture {
protected:
    void SetUp() override {
        SensorFixture::SetUp();
        g_changed = 0;
        g_spawned.clear();
        const GuestFn fns[F_COUNT] = {m_position, m_rotation, m_zero, m_point, m_active, m_aim, m_target, m_changed};
        // The doubles have to be registered at these addresses before an object is used, because
        // object() stores the bare addresses in class tables and calls through the slots are
        // resolved by address.
        for (u32 i = 0; i < F_COUNT; ++i) register_double(tfn(i), fns[i]);
        // The objects' team words, read through the image's team mask (here letting all four bits
        // through); a team change asks the network layer to send the object again.
        image_table_put(entry::team_mask.addr, {0xFu});
        for (const u32 t : {u32{entry::entity_id_table}, u32{entry::member_table}, u32{entry::lod_entity_table},
                            u32{entry::type800b_objects_by_id}, u32{entry::vehicle_table}, u32{entry::flyer_companions_by_id},
                            u32{entry::objective_table}, u32{entry::vehicle_state_table}, u32{entry::walker_companions_by_id},
                            u32{entry::all_objects_table}, u32{entry::replicated_objects_by_id}, u32{entry::area_table_a},
                            u32{entry::area_table_b}, u32{entry::query_object_table}})
            id_table_init(ctx, t, 2);
        gcall<entry::auto_player_statics_ctor>(ctx);  // the automatic players' table
        // The slots hold the sensor's real routines except the last one, which leads to the
        // counting double. That makes the notification sent on a watch-list removal visible as
        // g_changed.
        image_table_put(entry::sight_sensor_vtable,
                   {fa(entry::sight_sensor_dtor), fa(entry::sight_sensor_delete), fa(entry::sight_sensor_configure),
                    fa(entry::sight_sensor_load), fa(entry::sight_sensor_save), fa(entry::sight_sensor_update),
                    fa(entry::sight_sensor_handle_message), fa(entry::view_sensor_beyond_range), fa(entry::sensor_method_zero),
                    fa(entry::view_sensor_contains), tfn(F_CHANGED)});
        // The three make slots alternate with the release slot that belongs to each, and one
        // release routine serves the three kinds of sensor. Slots holding 0 have no routine behind
        // them, so a test that reaches another slot must fill it here first.
        image_table_put(entry::receiver_sensor_set_vtable, {0, fa(entry::sensor_set_delete), fa(entry::sensor_set_reset), 0, 0,
                                                       fa(entry::sensor_set_update), 0, 0, 0, fa(entry::sensor_set_make_sight),
                                                       fa(entry::sensor_set_release_view_sensor), fa(entry::sensor_set_make_second),
                                                       fa(entry::sensor_set_release_view_sensor), fa(entry::sensor_set_make_contacts),
                                                       fa(entry::sensor_set_release_view_sensor)});
        // Two shared stubs for slots where a sensor class has no behaviour of its own: one does
        // nothing, the other answers 0.
        const u32 nothing = fa(entry::sensor_method_nothing), zero = fa(entry::sensor_method_zero);
        image_table_put(entry::second_sensor_vtable,
                   {fa(entry::second_sensor_dtor), fa(entry::second_sensor_delete), fa(entry::stimulus_sensor_configure),
                    fa(entry::second_sensor_load), fa(entry::second_sensor_save), fa(entry::second_sensor_update), zero,
                    fa(entry::stimulus_filter_rejects), zero, zero});
        image_table_put(entry::contact_sensor_vtable,
                   {fa(entry::contact_sensor_dtor), fa(entry::contact_sensor_delete), nothing, fa(entry::contact_sensor_load),
                    fa(entry::contact_sensor_save), fa(entry::contacts_update), fa(entry::contacts_handle_message), zero,
                    fa(entry::notify_sensor_accept_all), zero});
        // The values from here on are chosen so that the expectations can be worked out by hand. A
        // new sight sensor gets gain 50 and range factor 1, so a member at 10 is in reach and one
        // at 80 is not. Sightings live 1 second and tracked records 3.
        entry::view_sensor_angle_b.set(0.785398185f);
        entry::view_sensor_range_b.set(1.0f);
        entry::sight_range_default_b.set(50.0f);
        entry::sight_new_level.set(2.0f);
        entry::contact_priority_scale.set(1.0f);
        entry::sighting_lifetime.set(1.0f);
        entry::sight_ray_tolerance.set(0.1f);
        entry::watch_ray_tolerance.set(0.1f);
        entry::tracked_lifetime.set(3.0f);
        entry::tracked_level.set(5.0f);
        entry::sight_goal_cone.set(0.5f);
    }

    // A gameplay object: own words, an id base and a positioned base named by its table.
    u32 object(u32 i, u32 id, u32 team, Vec3 at, u16 type = 0x8001) {
        // The slot number i alone decides where the object and its table lie, so building a second
        // object with the same i replaces the first in place. Any table that already lists the old
        // one would then point at the new one.
        const u32 o = OBJS + 0x200 * i, vt = OBJ_TABLES + 0x100 * i + 0x20;
        // Wiping both areas first makes the result independent of what an earlier user of the slot
        // left behind. The class table is wiped over 0x100 bytes, which covers the slots up to
        // +0xE0 from the address point, and an unset slot reads as 0.
        for (u32 off = 0; off < 0x200; off += 4) wr32(o + off, 0);
        for (u32 off = 0; off < 0x100; off += 4) wr32(vt - 0x20 + off, 0);
        // Code that knows only the object's start finds its bases through these two words: start +
        // 0x140 for the id base and start + 0x160 for the positioned base.
        wr32(vt - 16, ID_BASE);
        wr32(vt - 12, PLACE_BASE);
        put_words(vt + 0x14, {tfn(F_POS), tfn(F_ROT), tfn(F_ZERO)});
        put_words(vt + 0x38, {tfn(F_POINT), tfn(F_ACTIVE)});
        wr32(vt + 0x9C, tfn(F_AIM));
        wr32(vt + 0xBC, tfn(F_TARGET));
        wr32(o, vt);
        // Both bases get the same table as the object itself, so a virtual call through any of the
        // three pointers reaches the same double. obj_of then brings the differing a0 back to one
        // object.
        wr32(o + ID_BASE, vt);
        wr32(o + PLACE_BASE, vt);
        // For a gameplay object the word at +4 is the team. Tests that use an object as an area
        // pass the area's id in this parameter, because an area is recognised by the id at that
        // same offset.
        wr32(o + 4, team);
        // The tests rely on this word to make the object sensable: those that need an object the
        // sensors ignore write 0 here afterwards.
        wr32(o + 28, 0x2000);
        // With both area ids (+156 and +160) and the goal id (+300) set to none, area rules and
        // steering play no part until a test turns them on by writing a real id.
        wr32(o + 156, OBJECT_ID_NONE);
        wr32(o + 160, OBJECT_ID_NONE);
        wr32(o + 300, OBJECT_ID_NONE);
        // The identity that tables and look-ups use lives on the id base: the id at +4, the type
        // at +8 and a state halfword at +10, left 0 here. Setting bit 0 of that halfword makes the
        // look-ups treat the object as being removed.
        wr32(o + ID_BASE + 4, id);
        wr16(o + ID_BASE + 8, type);
        // The object's life. Tests write 0 here to make it dead, which drops its records in the
        // sensors that check for it.
        wrf(o + PLACE_BASE + 40, 100.0f);
        vec3_put(o + POS, at);
        // An identity rotation makes the object look along +z. A member at z = 10 is then straight
        // ahead of an owner at the origin and one at z = -10 straight behind.
        const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (u32 k = 0; k < 9; ++k) wrf(o + ROT + 4 * k, rot[k]);
        wr32(o + ACTIVE, 1);
        wr32(o + TARGET, OBJECT_ID_NONE);
        return o;
    }
    // The property table of a definition loaded through the registry whose only property is the
    // contact priority scale; the sight sensor's view angle and range are not in it.
    u32 definition_table(float scale) {
        // The registry file holds one type with one entry and one float property, so look-ups for
        // other properties fail. The configure tests use that to show which values stay as they
        // were when a definition does not name them.
        flow_registry::RegistryFile f;
        f.start(1).type(DEF_TYPE, 1).entry(DEF_KEY, 1).float_prop(PRIORITY_SCALE, scale);
        flow_registry::load(ctx, f);
        return flow_registry::find(ctx, DEF_TYPE, DEF_KEY);
    }
    // The id is read through the object's id base, not given by the caller, so list an object only
    // after its final id is in place.
    void list(u32 table, u32 o) { id_table_push(ctx, table, o, root_id(o, Flavour::id_vbase)); }

    // The owner (id 7, team 1) at the origin looking along +z, in the entity and member tables,
    // with its sensor set and sight sensor.
    u32 owner_and_sensor() {
        // The type 0x8005 matters: sight_sensor_configure changes the view cone for this type and
        // leaves it alone for 0x8001, as the configure test checks.
        const u32 e = object(0, 7, 1, Vec3{0, 0, 0}, 0x8005);
        list(entry::entity_id_table, e);
        list(entry::member_table, e);
        // The set stores the owner's id 7, not the object's address. It looks the owner up again
        // when it needs it, so an owner that leaves the tables or is flagged as being removed
        // simply stops being found.
        gcall<entry::receiver_sensor_set_ctor>(ctx, SET, RECV, 7u);
        const u32 s = gcall<entry::sensor_set_make_sight>(ctx, SET);
        set(SET, sensor_set::view, s);
        return s;
    }
    // The default team 2 is hostile to the owner's team 1. The member goes into both tables
    // because scans walk the member table while a record's object is looked up by id.
    u32 member(u32 i, u32 id, Vec3 at, u32 team = 2) {
        const u32 o = object(i, id, team, at);
        list(entry::member_table, o);
        list(entry::entity_id_table, o);
        return o;
    }
    static u32 sightings(u32 s) { return get(s + view_sensor::table, idtab::count); }
    // Sightings and tracked records sit in two separate tables of the same sensor, so one id can
    // have a record in either, both or none. Both look-ups give 0 when nothing is found.
    static u32 sighting(u32 s, u32 id) { return id_table_find(s + view_sensor::table, id, false, Flavour::game); }
    static u32 tracked_rec(u32 s, u32 id) { return id_table_find(s + sight_sensor::tracked, id, false, Flavour::game); }
    // Returns the watch slots in order with the count appended as the last element. An empty list
    // therefore compares equal to five times 999 followed by 0.
    static std::vector<u32> watched(u32 s) {
        std::vector<u32> out;
        for (u32 i = 0; i < sight_sensor::WATCH_SLOTS; ++i) out.push_back(rd32(s + sight_sensor::watch + 4 * i));
        out.push_back(get(s, sight_sensor::watch_count));
        return out;
    }
    // Goes through the class table, so the override installed there runs instead of a routine
    // named by the test.
    void update(u32 s, float dt) { gcall_virtual(ctx, s, sensor::UPDATE, dt); }
    u32 watch_message(u16 kind, u32 id, u32 size) {
        // The body carries the id in its second word. A handler can read it only from a body of at
        // least 8 bytes, which is why the tests also send the same words with a stated size of 4
        // and 0.
        put_words(BODY, {0, id});
        message(MSG, kind, BODY, size);
        return gcall_virtual(ctx, get(SET, sensor_set::view), sensor::QUERY, u32{MSG});
    }
};

// ---- Path-block pools --------------------------------------------------------------------------

class LogicPathPools : public SightPerception {
protected:
    // The counts are read from these words when the pools are created, so they must be set before
    // the call. Changing them later has no effect on pools that already exist.
    void make(u32 small, u32 medium, u32 large) {
        entry::path_pool_small_count.set(small);
        entry::path_pool_medium_count.set(medium);
        entry::path_pool_large_count.set(large);
        gcall<entry::block_pools_create>(ctx);
    }
    // The count is signed on purpose: the tests pass negative numbers too, and the cast only hands
    // the same bits over in a register.
    u32 alloc(i32 entries) { return gcall<entry::block_pool_alloc>(ctx, (u32)entries, SIZE_WORD); }
};

// An entry takes 2 bytes, so the 32, 96 and 384 byte classes hold 16, 48 and 192 entries. 17
// entries need 34 bytes and move up to the 96-byte class, 193 fit nowhere and give no block and
// size 0. Zero and negative counts are served from the smallest class, which shows that the
// comparison is signed.
TEST_F(LogicPathPools, RequestsGoToTheSmallestClassThatHoldsThem) {
    make(4, 4, 4);
    struct Case {
        i32 entries;
        u32 size;
        bool block;
    } cases[] = {{16, 32, true}, {17, 96, true}, {48, 96, true}, {49, 384, true}, {192, 384, true}, {193, 0, false},
                 {0, 32, true},  {-5, 32, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        // The marker value proves that the size word is written in each case, including the one
        // where no class fits and 0 is expected.
        wr32(SIZE_WORD, 0xDEAD);
        const u32 b = alloc(c.entries);
        EXPECT_EQ(rd32(SIZE_WORD), c.size);
        EXPECT_EQ(b != 0, c.block);
        // Giving the block back at once keeps the cases independent, since three of them draw on
        // the small class.
        if (b != 0) gcall<entry::block_pool_free>(ctx, b);
    }
}

// Four entries need 8 bytes and so belong to the small class, which has two blocks here. The third
// request fails although the other two classes still have a free block. The block freed afterwards
// is handed out again first, so the free list works last in, first out.
TEST_F(LogicPathPools, AnEmptyClassDoesNotFallBackAndFreedBlocksComeBackFirst) {
    make(2, 1, 1);
    const u32 a = alloc(4), b = alloc(4);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(alloc(4), 0u) << "the 32-byte class is empty";
    EXPECT_EQ(rd32(SIZE_WORD), 32u) << "the size is written all the same";
    EXPECT_EQ(get(entry::path_pool_small.get(), block_pool::in_use), 2);
    gcall<entry::block_pool_free>(ctx, a);
    EXPECT_EQ(alloc(4), a);
}

// The first bad address lies outside the pools, the second is inside block a but not at its start.
// Both must leave the list head and the use count untouched, because a bad address linked into the
// list would later be handed out as a block.
TEST_F(LogicPathPools, ForeignMisalignedAndRepeatedFreesChangeNothing) {
    make(2, 1, 1);
    const u32 rec = entry::path_pool_small.get();
    const u32 a = alloc(4);
    const u32 head = get(rec, block_pool::free_head);
    gcall<entry::block_pool_free>(ctx, 0x09F00000u);
    gcall<entry::block_pool_free>(ctx, a + 2);
    EXPECT_EQ(get(rec, block_pool::free_head), head);
    EXPECT_EQ(get(rec, block_pool::in_use), 1);
    gcall<entry::block_pool_free>(ctx, a);
#ifndef NDEBUG
    // The repeated free is tested only in builds without NDEBUG, the same ones in which the in-use
    // query is called. The count must stop at 0 and not go below it.
    gcall<entry::block_pool_free>(ctx, a);
    EXPECT_EQ(get(rec, block_pool::in_use), 0) << "a second free of the same block is refused";
    EXPECT_FALSE(block_pool_debug_in_use(rec, 0));
#endif
}

// Covers three different kinds of nothing: pool words still 0, a pool that exists with no area
// behind it, and pools already destroyed. In the middle state 40 entries (80 bytes) still get a
// block from the medium class, so an empty class does not affect its neighbours.
TEST_F(LogicPathPools, ACountOfZeroGivesAnEmptyPoolAndNoPoolGivesNothing) {
    EXPECT_EQ(alloc(4), 0u) << "before the pools exist";
    gcall<entry::block_pool_free>(ctx, 0x09F00000u);
    make(0, 1, 1);
    const u32 rec = entry::path_pool_small.get();
    EXPECT_EQ(get(rec, block_pool::area), 0u);
    EXPECT_EQ(get(rec, block_pool::free_head), 0u);
    EXPECT_EQ(alloc(4), 0u);
    EXPECT_NE(alloc(40), 0u);
    gcall<entry::block_pools_destroy>(ctx);
    EXPECT_EQ(entry::path_pool_small.get(), 0u);
    EXPECT_EQ(entry::path_pool_medium.get(), 0u);
    EXPECT_EQ(entry::path_pool_large.get(), 0u);
    EXPECT_EQ(alloc(40), 0u) << "after the shutdown";
}

TEST_F(LogicPathPools, OwnedBufferRelease) {
    // One small block is enough: after the release the next request can only succeed if that very
    // block came back.
    make(1, 1, 1);
    const u32 b = alloc(3);
    set(QUERY, path_owner::entries, 3);
    set(QUERY, path_owner::block, b);
    // With a block held, the release frees it and clears both words. Called again with the block
    // word 0 it returns early, so the entry count of 5 written in between stays. Code must
    // therefore test the block word, not the count, to learn whether something is owned.
    gcall<entry::owned_buffer_release>(ctx, QUERY);
    EXPECT_EQ(get(QUERY, path_owner::block), 0u);
    EXPECT_EQ(get(QUERY, path_owner::entries), 0);
    EXPECT_EQ(alloc(3), b) << "the block went back";
    set(QUERY, path_owner::entries, 5);
    gcall<entry::owned_buffer_release>(ctx, QUERY);
    EXPECT_EQ(get(QUERY, path_owner::entries), 5) << "no block: the count stays";
}

// ---- The logic module ----------------------------------------------------------------------------

class LogicModuleStart : public SightPerception {
protected:
    void SetUp() override {
        SightPerception::SetUp();
        start_timer_queues();
        // The base fixture has already installed a percept pool. Clearing the word lets the module
        // make its own, since its start keeps a pool that is already there.
        entry::percept_pool.set(0u);
        entry::percept_pool_chunk.set(6);
        entry::path_pool_small_count.set(2);
        entry::path_pool_medium_count.set(2);
        entry::path_pool_large_count.set(2);
        entry::logic_queue_budget.set(0.25f);
        entry::logic_queue_b_budget.set(0.5f);
        put_string(entry::companion_cmd_name, "spawn_companions");
        // The seven console variables need different names to be registered side by side, so each
        // name is built from the low 12 bits of its own address.
        for (const u32 n : {u32{entry::logic_cvar_a_name}, u32{entry::logic_cvar_b_name}, u32{entry::logic_cvar_c_name},
                            u32{entry::logic_cvar_d_name}, u32{entry::logic_cvar_e_name}, u32{entry::logic_cvar_f_name},
                            u32{entry::logic_cvar_g_name}})
            put_string(n, ("ai_var_" + std::to_string(n & 0xFFF)).c_str());
        entry::node_pool_word.set(0u);
        put_vtable(entry::logic_module_vtable, {0, 0, fa(entry::logic_module_setup), 0, fa(entry::logic_module_teardown), 0, 0,
                                                fa(entry::stimulus_board_new), fa(entry::stimulus_board_release)});
        // The module is made only after its class table and the tuning words are in place.
        // Clearing the board word afterwards means that a board seen in the tests came from
        // logic_module_setup.
        entry::g_logic_module.set(gcall<entry::logic_module_new>(ctx));
        entry::g_stimulus_board.set(0u);
    }
    u32 module() { return entry::g_logic_module.get(); }
};

TEST_F(LogicModuleStart, StartBringsUpEverythingAndShutdownTakesItDownInReverse) {
    // A non-zero start value shows that the setup resets this byte instead of leaving it as it
    // was.
    entry::receivers_start_suspended.set(3);
    gcall<entry::logic_module_setup>(ctx, module());
    EXPECT_EQ(entry::receivers_start_suspended.get(), 0);
    EXPECT_NE(entry::g_stimulus_board.get(), 0u);
    EXPECT_NE(entry::node_pool_word.get(), 0u);
    EXPECT_NE(entry::path_pool_small.get(), 0u);
    EXPECT_NE(entry::path_pool_large.get(), 0u);
    const u32 pool = entry::percept_pool.get();
    ASSERT_NE(pool, 0u);
    EXPECT_EQ(get(pool, fpool::per_chunk), 6u);
    EXPECT_EQ(get(pool, fpool::elem_size), 60u);
    EXPECT_EQ(rdf(entry::logic_timer_queue), 0.25f);
    EXPECT_EQ(rdf(entry::logic_timer_queue_b), 0.5f);
    // The command was registered under a lower-case name, so finding it in capitals shows that the
    // console compares names without regard to case.
    put_string(0x09B9F000u, "SPAWN_COMPANIONS");
    EXPECT_NE(console::find_command(ctx, 0x09B9F000u), 0u);

    // A record is held across the second start. If the start replaced the pool, the record would
    // belong to a pool that nobody reaches any more. It goes back before the teardown, while its
    // pool still exists.
    const u32 p = gcall<entry::pool_alloc>(ctx, pool);
    gcall<entry::logic_module_setup>(ctx, module());
    EXPECT_EQ(entry::percept_pool.get(), pool) << "a second start keeps the pool";
    gcall<entry::pool_free>(ctx, pool, p);

    gcall<entry::logic_module_teardown>(ctx, module());
    EXPECT_EQ(entry::percept_pool.get(), 0u);
    EXPECT_EQ(entry::path_pool_small.get(), 0u);
    EXPECT_EQ(entry::node_pool_word.get(), 0u);
    EXPECT_EQ(entry::g_stimulus_board.get(), 0u);
}

// The byte is stored for receivers made later, and a message of kind 42 tells those already
// listed. An empty list still stores it. Without a free message or without a module the call gives
// up before the store, so the value stays at 6.
TEST_F(LogicModuleStart, TheStateBroadcastReachesEveryReceiverAndIsRemembered) {
    make_receiver(RECV);  // the receivers list themselves as they are made
    make_receiver(RECV2);
    gcall<entry::logic_state_broadcast>(ctx, 5u);
    EXPECT_EQ(entry::receivers_start_suspended.get(), 5);
    EXPECT_EQ(joined(), "receiver msg 42,receiver msg 42");
    EXPECT_EQ(messages_out(), 0u) << "the message was released";

    // Re-initialising the list head drops the two receivers without telling them, which is enough
    // to get a broadcast with nobody to receive it.
    dlist_init(entry::receiver_list, 0u, 0u);
    gcall<entry::logic_state_broadcast>(ctx, 6u);
    EXPECT_EQ(entry::receivers_start_suspended.get(), 6) << "an empty list still stores the byte";
    EXPECT_EQ(messages_out(), 0u);

    message_pool(0);
    gcall<entry::logic_state_broadcast>(ctx, 8u);
    EXPECT_EQ(entry::receivers_start_suspended.get(), 6) << "no free message: nothing happens";
    entry::g_logic_module.set(0u);
    message_pool(2);
    gcall<entry::logic_state_broadcast>(ctx, 9u);
    EXPECT_EQ(entry::receivers_start_suspended.get(), 6) << "no module: nothing happens";
}

TEST_F(LogicModuleStart, CompanionsSpawnForEveryOwnerThatAllowsThemAndRemovalsWaitForTheWalk) {
    const u32 table = entry::spawner_table;
    const u32 a = direct_object(0, 11), b = direct_object(1, 12), c = direct_object(2, 13, true), d = direct_object(3, 14);
    // A non-zero word at +140 marks owner 12 as one that allows no companions. The walk has to
    // skip it without ending.
    wr32(b + 140, 1);
    id_table_put(ctx, table, {a, b, c, d}, Flavour::game);
    // Spawning for 14 (bucket 2) removes 11 (bucket 3, not walked yet): it is only marked.
    register_double(entry::companion_spawn_for_owner.addr, [](CpuContext& ctx, u32) {
        g_spawned.push_back(rd32(ctx.a0() + 4));
        if (rd32(ctx.a0() + 4) != 14) return;
        const u32 t = entry::spawner_table;
        id_table_remove(ctx, t, object_at(0), Flavour::game);
        // The check runs here because the state exists only during the walk: the node of 11 is
        // flagged as removed but still linked. Unlinking it at this point would pull it out from
        // under the iterator.
        g_marked_during_walk = id_table_node_of(t, object_at(0)) != 0;
    });
    EXPECT_EQ(gcall<entry::companion_spawn_all>(ctx), 1u);
    EXPECT_EQ(g_spawned, (std::vector<u32>{14})) << "12 allows no companions, 13 is being removed, 11 went meanwhile";
    EXPECT_TRUE(g_marked_during_walk);
    EXPECT_EQ(get(table, idtab::walks), 0u);
    EXPECT_EQ(get(table, idtab::count), 3u) << "the marked node is purged when the walk ends";
    EXPECT_EQ(id_table_node_of(table, a), 0u);
    (void)b;
    (void)c;
    (void)d;
}

// ---- The sensor set ------------------------------------------------------------------------------

TEST_F(SightPerception, TheSetMakesItsThreeSensorsAndReleasesThem) {
    // Sensors are made one by one through the set's own slots and released the same way. The
    // lifetime for contact records is a shared global that a contact sensor writes when it is
    // made, so the value 9 must be set before the sensors are created.
    gcall<entry::receiver_sensor_set_ctor>(ctx, SET, RECV, 7u);
    entry::second_sensor_gain.set(0.75f);
    entry::contact_lifetime_default.set(9.0f);
    gcall<entry::sensor_set_create_sensors>(ctx, u32{SET});
    const u32 sight = get(SET, sensor_set::view), second = get(SET, sensor_set::stimulus), contacts = get(SET, sensor_set::notify);
    EXPECT_EQ(rd32(sight), u32{entry::sight_sensor_vtable});
    EXPECT_EQ(rd32(second), u32{entry::second_sensor_vtable});
    EXPECT_EQ(get(second, sensor::gain), 0.75f);
    EXPECT_EQ(rd32(contacts), u32{entry::contact_sensor_vtable});
    EXPECT_EQ(entry::percept_max_age.get(), 9.0f) << "each contact sensor sets the shared lifetime";
    EXPECT_EQ(gcall<entry::sensor_set_second_get>(ctx, u32{SET}), second);
    EXPECT_EQ(gcall<entry::sensor_set_contacts_get>(ctx, u32{SET}), contacts);
    EXPECT_EQ(watched(sight), (std::vector<u32>{999, 999, 999, 999, 999, 0}));
    EXPECT_EQ(get(sight, sensor::gain), 50.0f);
    // Each sensor is released through its class's own delete.
    const u32 contact_buckets = get(contacts + notify_sensor::table, idtab::buckets);
    gcall<entry::sensor_set_release_sensors>(ctx, u32{SET});
    EXPECT_EQ(get(SET, sensor_set::view) | get(SET, sensor_set::stimulus) | get(SET, sensor_set::notify), 0u);
    // Comparing against the live heap blocks catches a sensor whose word was cleared without
    // freeing it. The contact table's bucket array is noted before the release, because the sensor
    // that points to it is gone afterwards.
    for (const u32 b : heap_live_blocks())
        EXPECT_TRUE(b != sight && b != second && b != contacts && b != contact_buckets) << "freed: " << b;
    gcall<entry::sensor_set_release_sensors>(ctx, u32{SET});  // empty words: only zeros stored
    EXPECT_EQ(get(SET, sensor_set::view), 0u);
}

TEST_F(SightPerception, TheResetReloadsThePriorityScaleOnlyWithADefinition) {
    gcall<entry::receiver_sensor_set_ctor>(ctx, SET, RECV, 7u);
    const u32 props = definition_table(3.0f);
    ASSERT_NE(props, 0u);
    // The reset is tried with three inputs in turn: no current record, a record whose table word
    // at +8 is 0, and one with a real table. Only the last changes the scale from 1 to 3. The
    // first two keep the earlier value instead of falling back to a default.
    entry::cfg_record_current.set(0u);
    gcall<entry::sensor_set_reset>(ctx, u32{SET}, 0u);
    EXPECT_EQ(entry::contact_priority_scale.get(), 1.0f);
    put_words(BODY, {0, 0, 0});
    entry::cfg_record_current.set(BODY);
    gcall<entry::sensor_set_reset>(ctx, u32{SET}, 0u);
    EXPECT_EQ(entry::contact_priority_scale.get(), 1.0f) << "no property table";
    wr32(BODY + 8, props);
    gcall<entry::sensor_set_reset>(ctx, u32{SET}, 0u);
    EXPECT_EQ(entry::contact_priority_scale.get(), 3.0f);
    EXPECT_EQ(gcall_f<entry::contact_priority_scale_get>(ctx), 3.0f);
}

TEST_F(SightPerception, OwnerRelations) {
    const u32 e = object(0, 7, 4, Vec3{0, 0, 0});
    list(entry::entity_id_table, e);
    gcall<entry::receiver_sensor_set_ctor>(ctx, SET, RECV, 7u);
    EXPECT_EQ(gcall<entry::owner_team_word_get>(ctx, u32{SET}), 4u);
    // Flags the owner as being removed without taking it out of the table. The team then reads as
    // 0, so callers get the same answer as for an owner that does not exist.
    wr16(e + ID_BASE + 10, 1);
    EXPECT_EQ(gcall<entry::owner_team_word_get>(ctx, u32{SET}), 0u) << "an owner being removed is not found";
    // Areas: an area object answering its containment slot.
    // An area: a test object whose containment slot answers with its ACTIVE word.
    const u32 area = object(5, 0, 0, Vec3{0, 0, 0});
    // An area is looked up by words of the object itself, the id at +4 and the state halfword at
    // +10. That differs from gameplay objects, whose id sits on the id base.
    wr32(area + 4, 40);
    wr16(area + 10, 0);
    wr32(rd32(area) + 0x98, tfn(F_ACTIVE));
    wr32(area + ACTIVE, 7);
    id_table_push(ctx, u32{entry::area_table_a}, area, 40);
    const u32 o = object(1, 8, 2, Vec3{1, 0, 0});
    EXPECT_EQ(gcall<entry::owner_area_a_contains>(ctx, u32{SET}, e, o), 0u) << "area id 999";
    // Both area ids name 40, but the area is listed in the first table alone. The second query
    // therefore fails at the look-up and answers 0, without the area being asked.
    wr32(e + 156, 40);
    wr32(e + 160, 40);
    EXPECT_EQ(gcall<entry::owner_area_a_contains>(ctx, u32{SET}, e, o), 1u) << "the answer is made 0 or 1";
    EXPECT_EQ(gcall<entry::owner_area_b_contains>(ctx, u32{SET}, e, o), 0u) << "not in the second table";
    wr16(area + 10, 1);
    EXPECT_EQ(gcall<entry::owner_area_a_contains>(ctx, u32{SET}, e, o), 0u) << "an area being removed is skipped";
}

// ---- The sight sensor ----------------------------------------------------------------------------

TEST_F(SightPerception, TheWatchListKeepsFiveDistinctIdsAndShiftsOnRemoval) {
    // Of the seven ids added, the second 2 is ignored as a duplicate and 6 finds the five slots
    // full. Removing slot 0 moves the others down by one and fills the last slot with 999, so the
    // used ids stay packed at the front. Order is kept, and removing an id that is not listed
    // changes nothing.
    const u32 s = owner_and_sensor();
    for (const u32 id : {1u, 2u, 2u, 3u, 4u, 5u, 6u}) gcall<entry::watch_add_id>(ctx, s, id);
    EXPECT_EQ(watched(s), (std::vector<u32>{1, 2, 3, 4, 5, 5}));
    gcall<entry::watch_remove_at>(ctx, s, 0u);
    EXPECT_EQ(watched(s), (std::vector<u32>{2, 3, 4, 5, 999, 4}));
    EXPECT_EQ(g_changed, 1u);
    gcall<entry::watch_remove_id>(ctx, s, 9u);
    EXPECT_EQ(get(s, sight_sensor::watch_count), 4u);
    gcall<entry::tracked_forget_id>(ctx, s, 4u);
    EXPECT_EQ(watched(s), (std::vector<u32>{2, 3, 5, 999, 999, 3})) << "no tracked record: the id still goes";
}

// The return value tells whether the message was accepted: 1 for a watch or forget message with a
// full body, 0 for a short body or another kind. Rejected messages must not touch the list.
TEST_F(SightPerception, WatchAndForgetMessagesNeedABodyWithTheId) {
    const u32 s = owner_and_sensor();
    EXPECT_EQ(watch_message(sight_sensor::MSG_WATCH, 21, 4), 0u) << "a 4-byte body holds no id";
    EXPECT_EQ(watch_message(sight_sensor::MSG_WATCH, 21, 0), 0u);
    EXPECT_EQ(get(s, sight_sensor::watch_count), 0u);
    EXPECT_EQ(watch_message(sight_sensor::MSG_WATCH, 21, 8), 1u);
    EXPECT_EQ(watched(s)[0], 21u);
    EXPECT_EQ(watch_message(0x8037, 21, 8), 0u);
    EXPECT_EQ(watch_message(sight_sensor::MSG_FORGET, 21, 8), 1u);
    EXPECT_EQ(get(s, sight_sensor::watch_count), 0u);
}

TEST_F(SightPerception, ConfigureSaveAndLoad) {
    const u32 s = owner_and_sensor();
    // The cone is the default angle times both scales, 2.0 x 0.5 x 0.5 = 0.5, stored as its
    // cosine. Keeping the cosine lets a view test compare a dot product directly.
    entry::sight_angle_default.set(2.0f);
    entry::sight_angle_scale_a.set(0.5f);
    entry::sight_angle_scale_b.set(0.5f);
    const u32 props = definition_table(3.0f);
    ASSERT_NE(props, 0u);
    gcall<entry::sight_sensor_configure>(ctx, s, props);
    EXPECT_NEAR(get(s, sight_sensor::view_cos), std::cos(0.5f), 1e-6f);
    EXPECT_EQ(get(s, sensor::gain), 50.0f) << "no range property: the range stays";
    // Changing the owner's type is enough to switch the configuration off. The cosine is set to 0
    // first, a value the configuration would overwrite with cos(0.5) if it still ran.
    wr16(OBJS + ID_BASE + 8, 0x8001);
    set(s, sight_sensor::view_cos, 0.0f);
    gcall<entry::sight_sensor_configure>(ctx, s, props);
    EXPECT_EQ(get(s, sight_sensor::view_cos), 0.0f) << "only an on-foot soldier is configured";

    // The marker words show exactly how far the save writes: two zero words and the range factor,
    // with the fourth word left alone. A record that grows by a word would shift whatever is
    // stored after it.
    for (u32 i = 0; i < 4; ++i) put_word(STREAM_BUF + 4 * i, 0xEEEEEEEEu);
    stream_test::make_memstream(STREAM, STREAM_BUF, 64);
    set(s, view_sensor::range, 1.5f);
    gcall<entry::sight_sensor_save>(ctx, s, u32{STREAM});
    EXPECT_EQ(rd32(STREAM_BUF), 0u);
    EXPECT_EQ(rd32(STREAM_BUF + 4), 0u);
    EXPECT_EQ(rdf(STREAM_BUF + 8), 1.5f);
    EXPECT_EQ(rd32(STREAM_BUF + 12), 0xEEEEEEEEu) << "three values, nothing more";
    // A load whose cone version is not 0 leaves the range factor.
    put_words(STREAM_BUF, {0, 1, f2u(4.0f)});
    stream_test::make_memstream(STREAM, STREAM_BUF, 12, true);
    gcall<entry::sight_sensor_load>(ctx, s, u32{STREAM});
    EXPECT_EQ(get(s, view_sensor::range), 1.5f);
    // The same record with its second word 0 is accepted and the factor becomes 4. Together with
    // the attempt before it, this shows that the second word decides whether the value is used.
    put_words(STREAM_BUF, {0, 0, f2u(4.0f)});
    stream_test::make_memstream(STREAM, STREAM_BUF, 12, true);
    gcall<entry::sight_sensor_load>(ctx, s, u32{STREAM});
    EXPECT_EQ(get(s, view_sensor::range), 4.0f);
}

TEST_F(SightPerception, TheUpdateRecordsAVisibleHostileMember) {
    // Four members differ from one another in a single respect each: visible, same team, behind,
    // and too far at 80 against a reach of 50. One record with one new serial number must result.
    // Its level is the configured 2.0 and its direction the unit vector (0, 0, 1).
    const u32 s = owner_and_sensor();
    member(1, 21, Vec3{0, 0, 10});
    member(2, 22, Vec3{0, 0, 10}, 1);   // same team
    member(3, 23, Vec3{0, 0, -10});     // behind
    member(4, 24, Vec3{0, 0, 80});      // out of reach
    const u32 serial = entry::percept_serial.get();
    update(s, 0.1f);
    ASSERT_EQ(sightings(s), 1u);
    const u32 r = sighting(s, 21);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(get(r, percept::serial), serial + 1);
    EXPECT_EQ(get(r, percept::tag), 2u);
    EXPECT_EQ(get(r, percept::spare), 2.0f);
    EXPECT_EQ(get(r, percept::age), 0.0f);
    EXPECT_NEAR(get(r, percept::distance), 10.0f, 1e-5f);
    EXPECT_EQ(vec3_at(r + percept::direction).z, 1.0f);
}

TEST_F(SightPerception, ASightingAgesOutEvenWhenSeenAgainAndComesBackNew) {
    const u32 s = owner_and_sensor();
    member(1, 21, Vec3{0, 0, 10});
    // With a lifetime of 1 the three frames of 0.6 give ages 0, 0.6 and 1.2. In the third frame
    // the ageing drops the record before the scan sees the member again, so a new record with a
    // new serial and age 0 appears in the same update. One record out of the pool shows that the
    // old one was returned.
    update(s, 0.6f);
    const u32 first = get(sighting(s, 21), percept::serial);
    update(s, 0.6f);
    EXPECT_EQ(get(sighting(s, 21), percept::serial), first);
    EXPECT_EQ(get(sighting(s, 21), percept::age), 0.6f) << "a new sight does not reset the age";
    update(s, 0.6f);
    EXPECT_NE(get(sighting(s, 21), percept::serial), first);
    EXPECT_EQ(get(sighting(s, 21), percept::age), 0.0f);
    EXPECT_EQ(percepts_out(), 1u);
}

TEST_F(SightPerception, TwoLowRangeSightingsEndTheFrameAndTheTargetGoesFirst) {
    const u32 s = owner_and_sensor();
    member(1, 21, Vec3{0, 0, 5});
    member(2, 22, Vec3{0, 0, 6});
    const u32 far = member(3, 23, Vec3{0, 0, 30});
    member(4, 24, Vec3{0, 0, 7});
    wr32(OBJS + TARGET, 23);  // the owner's target
    // The target 23 is taken first although it is the farthest at 30, then the nearest, 21 at 5.
    // With two sightings made the frame ends, so 22 at 6 and 24 at 7 have to wait for a later one.
    update(s, 0.1f);
    EXPECT_NE(sighting(s, 23), 0u) << "the target is rayed first";
    EXPECT_NE(sighting(s, 21), 0u);
    EXPECT_EQ(sightings(s), 2u);
    (void)far;
    // Members of the high id range do not count against the two.
    wr32(OBJS + TARGET, OBJECT_ID_NONE);
    // Objects 1 and 2 are the members 21 and 22. With a player as controller they no longer use up
    // the frame's allowance, so the scan gets past 22 and reaches 24 as well.
    for (const u32 i : {1u, 2u}) wr32(OBJS + 0x200 * i + CONTROLLER, PLAYER);
    update(s, 0.1f);
    EXPECT_NE(sighting(s, 22), 0u);
    EXPECT_NE(sighting(s, 24), 0u);
}

TEST_F(SightPerception, ACandidateInTheSecondAreaIsKeptWithLevelZero) {
    const u32 s = owner_and_sensor();
    // Two areas whose containment slot answers with their ACTIVE word: the first says no.
    for (const u32 k : {0u, 1u}) {
        // The third argument lands in the word at +4, which for an area is its id: 40 for the
        // first area and 41 for the second.
        const u32 area = object(8 + k, 0, 40 + k, Vec3{0, 0, 0});
        wr32(rd32(area) + 0x98, tfn(F_ACTIVE));
        wr32(area + ACTIVE, k);
        id_table_push(ctx, k == 0 ? u32{entry::area_table_a} : u32{entry::area_table_b}, area, 40 + k);
    }
    wr32(OBJS + 156, 40);
    wr32(OBJS + 160, 41);
    member(1, 21, Vec3{0, 0, 10});
    update(s, 0.1f);
    ASSERT_NE(sighting(s, 21), 0u);
    EXPECT_EQ(get(sighting(s, 21), percept::spare), 0.0f);
    wr32(OBJS + 160, OBJECT_ID_NONE);
    // The owner has a first area that answers no and no second one to fall back on. The existing
    // record must go in this very frame, and the scan must not add it again.
    update(s, 0.1f);
    EXPECT_EQ(sightings(s), 0u) << "outside the first area and no second one: the memory drops it and no scan takes it";
}

TEST_F(SightPerception, HostileVehiclesAreScannedOnlyUnderTheOwnersControlMode) {
    const u32 s = owner_and_sensor();
    // The opposing team is asked from the code rather than written as a number, so the vehicle
    // counts as hostile in the first update too. The empty result then comes from the missing
    // control mode, not from the team.
    const u32 v = object(1, 51, gcall<entry::opposing_team>(ctx, 1u), Vec3{0, 0, 12});
    wr32(v + CONTROLLER, OBJECT_ID_NONE);
    list(entry::vehicle_table, v);
    list(entry::entity_id_table, v);
    update(s, 0.1f);
    EXPECT_EQ(sightings(s), 0u) << "no control bit and no object id";
    // The owner under control mode 8, and the vehicle in the same team word.
    gcall<entry::object_team_set>(ctx, OBJS + ID_BASE, 0x8u);
    gcall<entry::object_team_set>(ctx, v + ID_BASE, 0x8u);
    update(s, 0.1f);
    ASSERT_NE(sighting(s, 51), 0u);
    EXPECT_EQ(get(entry::vehicle_table, idtab::walks), 0u) << "the walk lowered the table's counter again";
}

TEST_F(SightPerception, WatchedObjectsInSightKeepOneTrackedRecord) {
    const u32 s = owner_and_sensor();
    const u32 w = object(1, 31, 2, Vec3{0, 0, 10});
    list(entry::replicated_objects_by_id, w);
    vec3_put(w + POINT, Vec3{4, 5, 6});
    // The id 99 is dropped during the pass and 31 moves into its slot, which the pass has already
    // handled. The first pass thus ends with 31 in slot 0 and without a record, and the second one
    // makes it.
    gcall<entry::watch_add_id>(ctx, s, 99u);  // no object anywhere
    gcall<entry::watch_add_id>(ctx, s, 31u);
    gcall<entry::watch_list_update>(ctx, s);
    EXPECT_EQ(watched(s)[0], 31u);
    EXPECT_EQ(tracked_rec(s, 31), 0u) << "the id that moved up waits for the next pass";
    gcall<entry::watch_list_update>(ctx, s);
    const u32 r = tracked_rec(s, 31);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(get(r, percept::spare), 5.0f);
    // A tracked record keeps the object's own point, here (4, 5, 6), in the field that a sighting
    // uses for a unit direction. Code reading the field has to know which table the record came
    // from.
    EXPECT_EQ(vec3_at(r + percept::direction).y, 5.0f);
    const u32 serial = get(r, percept::serial);
    set(r, percept::age, 1.0f);
    // Seeing a watched object again refreshes its record in place: same address, same serial, age
    // back to 0. Plain sightings differ, since their age runs on even while the object is in view.
    gcall<entry::watch_list_update>(ctx, s);
    EXPECT_EQ(tracked_rec(s, 31), r);
    EXPECT_EQ(get(r, percept::serial), serial);
    EXPECT_EQ(get(r, percept::age), 0.0f);
    // Out of view, it ages out and takes the watched id with it.
    vec3_put(w + POS, Vec3{0, 0, -10});
    // The age reaches 2 after the first call and 4 after the second, against a lifetime of 3. The
    // expiry also removes 31 from the watch list, so the object has to be watched anew before it
    // can be tracked again.
    gcall<entry::tracked_table_age>(ctx, s, 2.0f);
    EXPECT_NE(tracked_rec(s, 31), 0u);
    gcall<entry::tracked_table_age>(ctx, s, 2.0f);
    EXPECT_EQ(tracked_rec(s, 31), 0u);
    EXPECT_EQ(get(s, sight_sensor::watch_count), 0u);
}

TEST_F(SightPerception, ARecordGivenBackAfterTheShutdownIsDropped) {
    const u32 s = owner_and_sensor();
    member(1, 21, Vec3{0, 0, 10});
    update(s, 0.1f);
    ASSERT_EQ(sightings(s), 1u);
    // Takes the pool away while the sensor still holds a record. The delete must then let go of
    // the record without calling into the pool. The word is put back afterwards so that the count
    // of records still out can be read.
    entry::percept_pool.set(0u);
    gcall_virtual(ctx, s, sensor::DELETE);
    entry::percept_pool.set(PERCEPT_POOL);
    EXPECT_EQ(percepts_out(), 1u) << "the record was not handed to a pool that no longer exists";
}

// ---- The stimulus sensor -------------------------------------------------------------------------

// Areas whose containment slot answers by the x of the point asked: the first holds x < 0, the
// second x > 50.
void area_first(CpuContext& ctx, u32) { ctx.v0() = rdf(ctx.a1()) < 0.0f ? 1u : 0u; }
// Reads x from the first float of the point handed over. Both comparisons are strict, so an x from
// 0 to 50, both ends included, lies in neither area. The tests use x = 10 for that.
void area_second(CpuContext& ctx, u32) { ctx.v0() = rdf(ctx.a1()) > 50.0f ? 1u : 0u; }

// Builds a set holding a stimulus sensor without a sight sensor. The gain and range factor are
// both 1, so the reach named by a posted stimulus applies unscaled. Contact tests derive from this
// class and add their sensor to the same set.
class StimulusSensing : public SightPerception {
protected:
    u32 s = 0, own = 0;
    void SetUp() override {
        SightPerception::SetUp();
        // The area doubles use the first two indices past the enum, so they do not collide with
        // the common methods registered by the base set-up.
        register_double(tfn(F_COUNT), area_first);
        register_double(tfn(F_COUNT + 1), area_second);
        entry::stimulus_record_lifetime.set(2.0f);
        entry::stimulus_record_lifetime_b.set(0.5f);
        entry::stimulus_area_level.set(3.0f);
        entry::second_sensor_gain.set(1.0f);
        own = object(0, 7, 1, Vec3{0, 0, 0}, 0x8005);
        list(entry::entity_id_table, own);
        list(entry::member_table, own);
        gcall<entry::receiver_sensor_set_ctor>(ctx, SET, RECV, 7u);
        set(RECV, msg_receiver::owner_id, 7u);
        s = gcall<entry::sensor_set_make_second>(ctx, SET);
        set(s, sensor::range, 1.0f);
    }
    // Two areas (ids 40 and 41, their word +4) for `who`.
    void areas(u32 who) {
        // Slots 30 and 31 are well above those used for members, so areas can be added to a test
        // without replacing one of its objects.
        for (const u32 k : {0u, 1u}) {
            const u32 area = object(30 + k, 0, 40 + k, Vec3{0, 0, 0});
            wr32(rd32(area) + 0x98, tfn(F_COUNT + k));
            id_table_push(ctx, k == 0 ? u32{entry::area_table_a} : u32{entry::area_table_b}, area, 40 + k);
        }
        // The areas take effect for the object whose words are written here, not for the sensor's
        // owner as such. One test uses this to give areas to a second object under the owner's id.
        wr32(who + 156, 40);
        wr32(who + 160, 41);
    }
    // Gives the ids in the order in which list_percepts returns the records, so comparisons with
    // this vector also check that order.
    std::vector<u32> ids() {
        std::vector<u32> out;
        for (const u32 r : list_percepts(s)) out.push_back(get(r, percept::source_id));
        return out;
    }
    u32 record(u32 id) {
        for (const u32 r : list_percepts(s))
            if (get(r, percept::source_id) == id) return r;
        return 0;
    }
};

TEST_F(StimulusSensing, TheFilterKeepsStimuliInReachFromSensableObjectsOfTheRightSide) {
    // The six posts cover one rule each. A stimulus exactly at its reach of 10 counts while 10.5
    // does not. A stimulus from the owner's own side is dropped or kept depending on the last
    // argument of post, which is why 24 stays and 23 goes.
    member(1, 21, Vec3{0, 0, 10});
    member(2, 22, Vec3{0, 0, 10});
    member(3, 23, Vec3{0, 0, 1}, 1);  // the owner's team
    member(4, 24, Vec3{0, 0, 1}, 1);
    wr32(member(5, 25, Vec3{0, 0, 1}) + 28, 0);  // not sensable
    post(21, Vec3{0, 0, 10}, 10.0f);               // exactly at its reach: kept
    post(22, Vec3{0, 0, 10.5f}, 10.0f);            // beyond it
    post(23, Vec3{0, 0, 1}, 10.0f, 7, 0);          // own side, a stimulus that allows ignoring it
    post(24, Vec3{0, 0, 1}, 10.0f, 7, 1);          // own side, one that does not
    post(25, Vec3{0, 0, 1}, 10.0f);
    post(99, Vec3{0, 0, 1}, 10.0f);                // no such object
    update(s, 0.1f);
    EXPECT_EQ(ids(), (std::vector<u32>{21, 24}));
    const u32 r = record(21);
    EXPECT_EQ(get(r, percept::origin), percept::ORIGIN_BOARD);
    EXPECT_EQ(get(r, percept::age), 0.1f) << "aged by the frame in the same update";
    EXPECT_EQ(get(r, percept::distance), 10.0f);
    // A walker whose companion answers 1 is ignored.
    const u32 w = object(6, 26, 2, Vec3{0, 0, 1}, 0x8014);
    list(entry::entity_id_table, w);
    const u32 comp = object(7, 26, 2, Vec3{0, 0, 0});
    wr32(rd32(comp) + 0xD0, tfn(F_ACTIVE));
    list(entry::walker_companions_by_id, comp);
    post(26, Vec3{0, 0, 1}, 10.0f);
    update(s, 0.1f);
    EXPECT_EQ(ids(), (std::vector<u32>{21, 24}));
    // Gain x range 0: nothing is recorded.
    set(s, sensor::gain, 0.0f);
    // With a zero reach the two records already held go as well, and both return to the pool.
    update(s, 0.1f);
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(percepts_out(), 0u);
}

TEST_F(StimulusSensing, TheWalkDropsDeadAndExpiredRecordsAndLevelsByArea) {
    // The member table holds another object under the owner's id: the filter takes the owner's
    // areas (none), the walk the member's.
    id_table_remove(ctx, u32{entry::member_table}, own, Flavour::id_vbase);
    // The replacement carries the owner's id 7 but is listed in the member table alone, while the
    // entity table still leads to the original owner. The two look-ups of one id now give
    // different objects, which separates the rules of the filter from those of the walk.
    const u32 m = object(12, 7, 1, Vec3{0, 0, 0});
    list(entry::member_table, m);
    areas(m);
    const u32 dead_a = member(1, 21, Vec3{-1, 0, 0}), dead_b = member(2, 22, Vec3{-2, 0, 0});
    for (const u32 o : {dead_a, dead_b}) wrf(o + PLACE_BASE + 40, 0.0f);
    member(3, 23, Vec3{-3, 0, 0});   // first area
    member(4, 24, Vec3{60, 0, 0});   // second area
    member(5, 25, Vec3{10, 0, 0});   // neither
    const u32 brief = member(6, 26, Vec3{-5, 0, 0});
    wr8(brief + 192, 0x10);          // its records live 0.5 s only
    // The stimuli are posted at x = 1, which lies in neither area. The levels expected below can
    // therefore come only from where the members themselves stand.
    for (const u32 id : {21u, 22u, 23u, 24u, 25u, 26u}) post(id, Vec3{1, 0, 0}, 100.0f);
    update(s, 0.1f);
    // The two dead ones in a row go and the record after them is still levelled.
    ASSERT_EQ(ids(), (std::vector<u32>{23, 24, 26}));
    EXPECT_EQ(get(record(23), percept::spare), 3.0f);
    EXPECT_EQ(get(record(24), percept::spare), 0.0f) << "second area: level 0";
    // The ages are now 0.6. That is past the short lifetime of 0.5 but far from the normal 2, so
    // 26 goes and the other two stay.
    update(s, 0.5f);
    EXPECT_EQ(ids(), (std::vector<u32>{23, 24})) << "the brief one expired";
    update(s, 2.0f);
    EXPECT_TRUE(ids().empty()) << "a frame as long as the lifetime ends every record";
    EXPECT_EQ(percepts_out(), 0u);
}

TEST_F(StimulusSensing, QueriesPickTheNearestRecordOfTheirLevel) {
    // The bounds are squared distances: 100 stands for 10 units, and the comparison is strict. The
    // member at z = 10 is thus just outside, even when it is the only one whose level fits.
    entry::stimulus_high_bound.set(100.0f);
    entry::stimulus_high_level.set(2.0f);
    entry::stimulus_low_other_bound.set(100.0f);
    entry::stimulus_low_other_level.set(1.0f);
    entry::stimulus_high_other_bound.set(100.0f);
    entry::stimulus_high_other_level.set(2.0f);
    member(1, 21, Vec3{0, 0, 3}, 1);  // own side
    member(2, 22, Vec3{0, 0, 4});
    member(3, 23, Vec3{0, 0, 5});
    member(4, 24, Vec3{0, 0, 10});   // exactly at the bound
    // Each stimulus is posted at its member's own position, found from the id: 21 is object 1, 22
    // is object 2 and so on. The distances are then 3, 4, 5 and 10.
    for (const u32 id : {21u, 22u, 23u, 24u}) post(id, vec3_at(OBJS + 0x200 * (id - 20) + POS), 100.0f);
    update(s, 0.1f);
    ASSERT_EQ(ids().size(), 4u);
    const struct {
        float l21, l22, l23, l24;
        const GuestEntry* query;
        u32 expect;
    } cases[] = {
        {2, 2, 2, 2, &entry::stimulus_nearest_high, 21},        // equal to the level; the own side counts
        {2, 2, 2, 2, &entry::stimulus_nearest_high_other, 22},  // never the own side
        {1, 1, 1, 1, &entry::stimulus_nearest_low_other, 22},
        {1, 3, 1, 1, &entry::stimulus_nearest_low_other, 23},
        {0, 0, 0, 5, &entry::stimulus_nearest_high, 0},         // only one at the bound: none
    };
    for (const auto& c : cases) {
        const float levels[] = {c.l21, c.l22, c.l23, c.l24};
        // Levels are written by hand after the update, so each case sets the four of them without
        // another sensing pass. High queries accept a level equal to or above theirs, low ones a
        // level equal to or below: in the fourth case 22 has 3, above the limit of 1, so 23 is
        // chosen although it is farther away.
        for (u32 i = 0; i < 4; ++i) set(record(21 + i), percept::spare, levels[i]);
        const u32 got = call_at(guest_entry_address(*c.query), {s});
        EXPECT_EQ(got != 0 ? get(got, percept::source_id) : 0u, c.expect);
    }
    // Without an owner the other-team queries give nothing.
    wr16(own + ID_BASE + 10, 1);
    // The owner is flagged as being removed, so its team cannot be read. The query then gives
    // nothing rather than treating everybody as the other side.
    EXPECT_EQ(gcall<entry::stimulus_nearest_low_other>(ctx, s), 0u);
}

TEST_F(StimulusSensing, ConfigureSaveAndLoad) {
    const u32 props = definition_table(3.0f);
    set(s, sensor::gain, 0.5f);
    gcall<entry::stimulus_sensor_configure>(ctx, s, props);
    EXPECT_EQ(get(s, sensor::gain), 0.5f) << "no gain property: kept";
    for (u32 i = 0; i < 4; ++i) put_word(STREAM_BUF + 4 * i, 0xEEEEEEEEu);
    stream_test::make_memstream(STREAM, STREAM_BUF, 64);
    set(s, sensor::range, 1.5f);
    gcall<entry::second_sensor_save>(ctx, s, u32{STREAM});
    EXPECT_EQ(rd32(STREAM_BUF), 0u);
    EXPECT_EQ(rd32(STREAM_BUF + 4), 0u);
    EXPECT_EQ(rdf(STREAM_BUF + 8), 1.5f);
    EXPECT_EQ(rd32(STREAM_BUF + 12), 0xEEEEEEEEu) << "three values";
    // The first word, 5, is read past without being judged. The second is the version of the
    // base's record, and with 1 there the stored 4.0 is not taken.
    put_words(STREAM_BUF, {5, 1, f2u(4.0f)});
    stream_test::make_memstream(STREAM, STREAM_BUF, 12, true);
    gcall<entry::second_sensor_load>(ctx, s, u32{STREAM});
    EXPECT_EQ(get(s, sensor::range), 1.5f) << "base version 1: the range stays";
    put_words(STREAM_BUF, {5, 0, f2u(4.0f)});
    stream_test::make_memstream(STREAM, STREAM_BUF, 12, true);
    gcall<entry::second_sensor_load>(ctx, s, u32{STREAM});
    EXPECT_EQ(get(s, sensor::range), 4.0f);
}

// The class table as a real image holds it: its load, save and update words are addresses of the
// image's own code, and the start-up's binding decides what a call through them runs. They must
// lead to this class's overrides, not to the base sensor's routines those overrides call.
TEST_F(StimulusSensing, ItsTableLeadsToItsOwnLoadSaveAndUpdate) {
    const u32 vt = entry::second_sensor_vtable;
    // The load, save and update slots are given their own addresses in place of the routines'
    // addresses used by the fixture. A call through them then depends on what is bound to those
    // addresses.
    image_table_put(vt + 0x0C, {vt + 0x0C, vt + 0x10, vt + 0x14});
    set(s, sensor::range, 1.5f);
    for (u32 i = 0; i < 4; ++i) put_word(STREAM_BUF + 4 * i, 0xEEEEEEEEu);
    stream_test::make_memstream(STREAM, STREAM_BUF, 64);
    gcall_virtual(ctx, s, sensor::SAVE, u32{STREAM});
    EXPECT_EQ(rd32(STREAM_BUF), 0u) << "the class's own word";
    EXPECT_EQ(rd32(STREAM_BUF + 4), 0u) << "the base's version";
    EXPECT_EQ(rdf(STREAM_BUF + 8), 1.5f);
    put_words(STREAM_BUF, {5, 0, f2u(4.0f)});
    stream_test::make_memstream(STREAM, STREAM_BUF, 12, true);
    gcall_virtual(ctx, s, sensor::LOAD, u32{STREAM});
    EXPECT_EQ(get(s, sensor::range), 4.0f) << "the class's word is passed over before the base's record";
    // A dead object's stimulus passes the filter; the class's own walk drops its record.
    wrf(member(1, 21, Vec3{0, 0, 1}) + PLACE_BASE + 40, 0.0f);
    post(21, Vec3{0, 0, 1}, 10.0f);
    update(s, 0.1f);
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(percepts_out(), 0u);
}

// ---- The contact sensor --------------------------------------------------------------------------

class ContactSensing : public StimulusSensing {
protected:
    u32 c = 0;
    void SetUp() override {
        StimulusSensing::SetUp();
        // These values must be set before the sensor is made, since the shared record lifetime is
        // copied at that moment. The priorities are picked so that the sums differ: base 1, scale
        // 2 and an area priority of 7 cannot be mistaken for one another.
        entry::contact_lifetime_default.set(5.0f);
        entry::contact_base_priority.set(1.0f);
        entry::contact_priority_scale.set(2.0f);
        entry::contact_area_priority.set(7.0f);
        entry::contact_expiry_age.set(1.0f);
        entry::contact_facing_cos.set(0.5f);
        entry::contact_radius_factor.set(0.5f);
        c = gcall<entry::sensor_set_make_contacts>(ctx, SET);
    }
    // A record made by hand: id, type, kind, priority, position x.
    u32 rec(u32 i, u32 id, u32 type, u32 kind, float priority, float x) {
        // The records lie in scratch memory 0x40 apart, enough for their 60 bytes, and do not come
        // from the percept pool. They may be unlinked from the table but must not be freed into
        // the pool. An index in use again overwrites the earlier record, so the table has to be
        // cleared first.
        const u32 r = SCRATCH + 0x800 + 0x40 * i;
        for (u32 o = 0; o < percept::size; o += 4) wr32(r + o, 0);
        set(r, percept::source_id, id);
        set(r, percept::kind, type);
        set(r, percept::tag, kind);
        set(r, percept::spare, priority);
        vec3_put(r + percept::where, Vec3{x, 0, 0});
        id_table_push(ctx, c + notify_sensor::table, r, id);
        return r;
    }
    // A box of the given edge for an object's positioned base.
    void shape(u32 o, u32 i, float edge) {
        // The positioned base points to a shape, which at +16 points to a box of three low and
        // high pairs from 0 to the edge. An edge of 2 gives a diagonal of sqrt(12), and the radius
        // factor 0.5 turns that into a contact radius of about 1.73. An object without a shape has
        // radius 0.
        const u32 sh = SCRATCH + 0x1000 + 0x40 * i, b = sh + 0x20;
        wr32(o + PLACE_BASE + 4, sh);
        wr32(sh + 16, b);
        const float v[6] = {0, edge, 0, edge, 0, edge};
        for (u32 k = 0; k < 6; ++k) wrf(b + 4 + 4 * k, v[k]);
    }
    u32 contact(u32 id) { return id_table_find(c + notify_sensor::table, id, false, Flavour::game); }
    u32 hit(u32 attacker, u32 size) {
        // A hit carries the attacker's id in the first word of its body, so 4 bytes are enough
        // here. The watch messages of the sight sensor differ, with the id in the second word.
        put_words(BODY, {attacker});
        message(MSG, 0x804F, BODY, size);
        return gcall<entry::contacts_handle_message>(ctx, c, u32{MSG});
    }
};

TEST_F(ContactSensing, QueriesChooseByPriorityKindAndDistance) {
    // The range for the best contact is a squared distance: a record at x = 20 has 400 against 100
    // and is out. In the pick case the records at 30 and 31 lie outside that range too, and the
    // attacker (kind 2) is chosen over the nearer toucher (kind 1).
    entry::contact_best_start.set(1.0f);
    entry::contact_best_range2.set(100.0f);
    entry::contact_kind_limit.set(1000.0f);
    entry::contact_kind_priority_min.set(0.5f);
    entry::contact_low_limit.set(1000.0f);
    entry::contact_low_priority_max.set(0.5f);
    struct Rec {
        u32 id, type, kind;
        float priority, x;
    };
    const struct {
        const char* what;
        std::vector<Rec> recs;
        const GuestEntry* query;
        u32 arg, expect;
    } cases[] = {
        {"equal priorities: a later 0x8002 wins", {{21, 1, 1, 2, 1}, {22, 0x8002, 1, 2, 2}}, &entry::contact_best_in_range, 0, 22},
        {"equal priorities of other types: the first", {{21, 1, 1, 2, 1}, {22, 3, 1, 2, 2}}, &entry::contact_best_in_range, 0, 21},
        {"the start priority: only a 0x8002", {{21, 1, 1, 1, 1}, {22, 0x8002, 1, 1, 2}}, &entry::contact_best_in_range, 0, 22},
        {"outside the range: none", {{21, 1, 1, 5, 20}}, &entry::contact_best_in_range, 0, 0},
        {"kind 2 only", {{21, 1, 1, 2, 1}, {22, 1, 2, 2, 5}}, &entry::contact_nearest_of_kind, 2, 22},
        {"kind 0: any", {{21, 1, 1, 2, 3}, {22, 1, 2, 2, 5}}, &entry::contact_nearest_of_kind, 0, 21},
        {"the priority floor itself is out", {{21, 1, 1, 0.5f, 1}}, &entry::contact_nearest_of_kind, 1, 0},
        {"low: the ceiling itself is in", {{21, 1, 1, 0.6f, 1}, {22, 1, 1, 0.5f, 5}}, &entry::contact_nearest_low_priority, 0, 22},
        {"pick: the attacker before the toucher", {{21, 1, 1, 2, 30}, {22, 1, 2, 2, 31}}, &entry::contact_pick_target, 0, 22},
        {"pick: nothing", {}, &entry::contact_pick_target, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Clearing only unlinks the previous case's records, which is right for scratch memory and
        // lets rec() start again at index 0.
        id_table_clear(ctx, c + notify_sensor::table);
        u32 i = 0;
        for (const Rec& r : k.recs) rec(i++, r.id, r.type, r.kind, r.priority, r.x);
        const u32 got = call_at(guest_entry_address(*k.query), {c, k.arg});
        EXPECT_EQ(got != 0 ? get(got, percept::source_id) : 0u, k.expect);
    }
    // Inside another walk a query purges nothing: a marked node stays until that walk ends.
    id_table_clear(ctx, c + notify_sensor::table);
    rec(0, 21, 1, 1, 2, 1);
    const u32 t = c + notify_sensor::table;
    set(t, idtab::walks, 1u);
    // The walk count was raised by hand to act as an outer walk, so the removal marks the node
    // instead of unlinking it. The query must pass over the marked node and bring the count back
    // to 1, not 0. Purging here would take the node away from the outer walk.
    id_table_remove(ctx, t, SCRATCH + 0x800, Flavour::game);
    EXPECT_EQ(gcall<entry::contact_best_in_range>(ctx, c), 0u);
    EXPECT_EQ(get(t, idtab::walks), 1u);
    EXPECT_EQ(get(t, idtab::count), 1u) << "still marked, not purged";
    EXPECT_EQ(vec3_at(c + sensor::position).x, 0.0f) << "the refreshed owner position";
}

TEST_F(ContactSensing, TouchingObjectsOfAnotherTeamBecomeContacts) {
    shape(own, 0, 2.0f);                          // radius sqrt(12) / 2
    const float r1 = std::sqrt(12.0f) * 0.5f;
    // The distance equals the owner's radius of about 1.73 plus 0, so touching exactly counts as
    // contact. The next member stands 0.01 farther away and does not count.
    const u32 a = member(1, 21, Vec3{0, 0, r1});  // no shape: radius 0; exactly touching
    member(2, 22, Vec3{0, 0, r1 + 0.01f});        // just apart
    member(3, 23, Vec3{0, 0, 1}, 1);              // own team
    const u32 b = member(4, 24, Vec3{1, 0, 0});
    wr32(b + 192, 1);                             // unscaled priority
    // The priority bonus comes from a third object named by the member's word +32. It is found by
    // id 500 in the table of all objects, and its signed halfword at +76 adds 3.
    const u32 bonus_rec = object(9, 0, 0, Vec3{0, 0, 0});
    wr32(bonus_rec + 4, 500);
    wr16(bonus_rec + 76, 3);
    id_table_push(ctx, u32{entry::all_objects_table}, bonus_rec, 500);
    wr32(a + 32, 500);
    gcall_virtual(ctx, c, sensor::UPDATE, 0.1f);
    ASSERT_NE(contact(21), 0u);
    EXPECT_EQ(contact(22), 0u);
    EXPECT_EQ(contact(23), 0u);
    ASSERT_NE(contact(24), 0u);
    // Member 21 gets (1 + 3) x 2 = 8. Member 24 names no bonus object and has bit 0 of its word
    // +192 set, so the scale is left out and the base of 1 remains.
    EXPECT_EQ(get(contact(21), percept::spare), (1.0f + 3.0f) * 2.0f) << "base plus bonus, scaled";
    EXPECT_EQ(get(contact(24), percept::spare), 1.0f) << "unscaled";
    EXPECT_EQ(get(contact(21), percept::tag), 1u);
    EXPECT_EQ(get(contact(21), percept::origin), percept::ORIGIN_NOTIFY);
    EXPECT_EQ(get(contact(21), percept::kind), 0x8001u);
    EXPECT_FLOAT_EQ(vec3_at(contact(21) + percept::direction).z, 1.0f);
    // A refresh of a kind-1 contact takes the base priority alone; a kind-2 one adds it to p.
    set(contact(21), percept::age, 0.7f);
    gcall_virtual(ctx, c, sensor::UPDATE, 0.1f);
    EXPECT_EQ(get(contact(21), percept::spare), 1.0f);
    EXPECT_EQ(get(contact(21), percept::age), 0.0f);
    EXPECT_EQ(hit(21, 4), 1u);
    EXPECT_EQ(get(contact(21), percept::spare), 1.0f) << "the kind stays 1";
    set(contact(21), percept::tag, 2u);
    // With the record turned into kind 2, the refresh adds the base priority to the full value, 8
    // + 1 = 9. The hit just before it found kind 1 and gave the base alone, so the outcome depends
    // on the record's kind and not on the message.
    EXPECT_EQ(hit(21, 4), 1u);
    EXPECT_EQ(get(contact(21), percept::spare), 8.0f + 1.0f);
    // The owner steering to a goal of kind 1015: only contacts ahead along its direction stay.
    const u32 goal = object(10, 0, 0, Vec3{0, 0, 0});
    // The owner finds its goal by the id in its word +300, and the goal's word +104 holds the kind
    // that turns the facing rule on.
    wr32(goal + 4, 600);
    wr32(goal + 104, 1015);
    id_table_push(ctx, u32{entry::type800b_objects_by_id}, goal, 600);
    wr32(own + 300, 600);
    // A length of 2 shows that the direction is normalised before use. Contact 21 lies along it
    // with cosine 1 and passes the limit of 0.5, while 24 stands on the x axis with cosine 0 and
    // is dropped.
    vec3_put(own + POINT, Vec3{0, 0, 2});  // its direction, made unit by the update
    gcall_virtual(ctx, c, sensor::UPDATE, 0.1f);
    EXPECT_NE(contact(21), 0u) << "straight ahead";
    EXPECT_EQ(contact(24), 0u) << "to the side";
}

TEST_F(ContactSensing, HitMessagesNameAttackers) {
    // The four members stand for the four outcomes of a hit: in the first area at x = -5, in the
    // second at 60, in neither at 10, and in the first area but on the owner's team.
    areas(own);
    member(1, 21, Vec3{-5, 0, 0});
    member(2, 22, Vec3{60, 0, 0});
    member(3, 23, Vec3{10, 0, 0});
    member(4, 24, Vec3{-5, 0, 0}, 1);
    message(MSG, 0x8050, BODY, 4);
    put_words(BODY, {21});
    EXPECT_EQ(gcall<entry::contacts_handle_message>(ctx, c, u32{MSG}), 0u) << "another kind: not this sensor's";
    EXPECT_EQ(contact(21), 0u);
    // The return value only says that the message kind was this sensor's. A short body, an unknown
    // attacker, a team mate and an attacker outside both areas return 1 as well and add no record,
    // so success cannot be read from it.
    EXPECT_EQ(hit(21, 2), 1u) << "a body too short to name anyone: used up, nothing added";
    EXPECT_EQ(contact(21), 0u);
    EXPECT_EQ(hit(99, 4), 1u);
    EXPECT_EQ(hit(24, 4), 1u) << "own team";
    EXPECT_EQ(hit(23, 4), 1u) << "outside both areas";
    EXPECT_EQ(get(c + notify_sensor::table, idtab::count), 0u);
    EXPECT_EQ(hit(21, 4), 1u);
    EXPECT_EQ(hit(22, 4), 1u);
    ASSERT_NE(contact(21), 0u);
    EXPECT_EQ(get(contact(21), percept::tag), 2u);
    EXPECT_EQ(get(contact(21), percept::spare), 2.0f) << "first area: the scaled base";
    EXPECT_EQ(get(contact(22), percept::spare), 0.0f) << "second area: priority 0";
    // The update's prune raises a zero priority inside the first area and drops the others there.
    set(contact(21), percept::spare, 0.0f);
    // Moves attacker 22 out of the second area to x = 10, where neither area holds it. The prune
    // works from the current position, so its record goes although it was valid when made.
    vec3_put(OBJS + 0x200 * 2 + POS, Vec3{10, 0, 0});
    gcall_virtual(ctx, c, sensor::UPDATE, 0.1f);
    EXPECT_EQ(get(contact(21), percept::spare), 7.0f);
    EXPECT_EQ(contact(22), 0u) << "left both areas";
}

// ---- The vehicle brains' set and its sight sensor -------------------------------------------------

constexpr u32 TSET = 0x09B90400u;  // a targeting set built in place
// This record is plain memory, not a pool element. Tests put it in the table with offer() and take
// it out with withdraw() before the set is shut down.
constexpr u32 BEST = 0x09B90500u;  // a record put in the sight sensor's table for the choice

// Builds the vehicle brains' sensor set in place and runs its init through the class table. The
// set owns one pooled target record, which update() either keeps or fills from the best choice in
// the sensors' tables. The fixtures for target choice, the vehicle sight frame and the attacker
// sensor build on this state.
class TargetingSensing : public SightPerception {
protected:
    void SetUp() override {
        SightPerception::SetUp();
        const u32 release = fa(entry::sensor_set_release_view_sensor);
        // The layout matches the base set's table, but slot 5 (+0x14) holds the init here, where
        // the other table has its update. The shutdown sits in slot 7 (+0x1C). The per-frame
        // update has no slot, so the tests call it directly.
        image_table_put(entry::receiver_c_sensor_set_vtable,
                   {fa(entry::targeting_set_dtor), fa(entry::targeting_set_delete), fa(entry::sensor_set_reset), 0, 0,
                    fa(entry::targeting_set_init), 0, fa(entry::targeting_set_shutdown), 0, fa(entry::targeting_set_make_sight), release,
                    fa(entry::sensor_set_make_second), release, fa(entry::targeting_set_make_attackers), release});
        image_table_put(entry::vehicle_sight_sensor_vtable,
                   {fa(entry::vehicle_sight_sensor_dtor), fa(entry::vehicle_sight_sensor_delete), fa(entry::vehicle_sight_configure),
                    fa(entry::vehicle_sight_load), fa(entry::vehicle_sight_save), fa(entry::vehicle_sight_update)});
        image_table_put(entry::attacker_sensor_vtable,
                   {fa(entry::attacker_sensor_dtor), fa(entry::attacker_sensor_delete), 0, 0, 0, fa(entry::attacker_sensor_update)});
        image_table_put(entry::second_sensor_vtable,
                   {fa(entry::second_sensor_dtor), fa(entry::second_sensor_delete), fa(entry::stimulus_sensor_configure), 0, 0,
                    fa(entry::second_sensor_update), 0, fa(entry::stimulus_filter_rejects)});
        entry::vehicle_sight_range.set(80.0f);
        entry::vehicle_sight_angle.set(1.0f);
        entry::vehicle_sight_range_other.set(120.0f);
        entry::vehicle_sight_angle_default.set(2.0f);
        entry::vehicle_sight_angle_scale_a.set(0.5f);
        entry::vehicle_sight_angle_scale_b.set(0.25f);
        entry::vehicle_sight_retarget_delay.set(4.0f);
        // The owner's type decides how the sight sensor is configured during init. With 0x8004 the
        // flags at +136 start as 0, so members are not scanned unless a test sets the bits.
        const u32 own = object(0, 7, 1, Vec3{0, 0, 0}, 0x8004);
        list(entry::entity_id_table, own);
        list(entry::member_table, own);
        set(RECV, receiver_c::owner, own);
        gcall<entry::receiver_c_sensor_set_ctor>(ctx, TSET, 7u, u32{RECV});
        // The constructor alone makes neither sensors nor a target record. The class table and the
        // tuning values above must therefore be in place before this call.
        gcall_virtual(ctx, TSET, 0x14_vb);  // what the node does right after construction
    }
    static u32 target() { return get(TSET, receiver_c_set::alert_record); }
    // Seconds until the target is chosen anew, stored at +28. It goes on below 0 once it has run
    // out, and from then on the target is looked at in each frame.
    static float countdown() { return rdf(TSET + 28); }
    void update(float dt) { gcall<entry::targeting_set_update>(ctx, u32{TSET}, dt); }
    // Writes just the id into the target record, which is enough for the checks on a held target
    // since they look the object up by id.
    void hold(u32 id) { set(target(), percept::source_id, id); }
    static u32 sight_table() { return get(TSET, sensor_set::view) + view_sensor::table; }
    // The table keeps the address of the record and files it under the record's own id, so the id
    // has to be set before the call.
    void offer(u32 r) { id_table_push(ctx, sight_table(), r, get(r, percept::source_id)); }
    void withdraw(u32 r) { id_table_remove(ctx, sight_table(), r, Flavour::game); }
};

TEST_F(TargetingSensing, InitMakesTheSensorsAndAnEmptyTargetThatTheFirstUpdateFills) {
    const u32 sight = get(TSET, sensor_set::view);
    EXPECT_EQ(rd32(sight), u32{entry::vehicle_sight_sensor_vtable});
    EXPECT_EQ(rd32(get(TSET, sensor_set::stimulus)), u32{entry::second_sensor_vtable});
    EXPECT_EQ(rd32(get(TSET, sensor_set::notify)), u32{entry::attacker_sensor_vtable});
    EXPECT_EQ(gcall<entry::targeting_set_attackers_get>(ctx, u32{TSET}), get(TSET, sensor_set::notify));
    const u32 r = target();
    ASSERT_NE(r, 0u);
    EXPECT_EQ(get(r, percept::source_id), 999u);
    EXPECT_EQ(get(r, percept::origin), -1);
    EXPECT_EQ(get(r, percept::tag2) | get(r, percept::serial), 0u);
    // Nothing on offer: the target stays empty.
    update(0.1f);
    EXPECT_EQ(get(r, percept::source_id), 999u);
    // The countdown is already below 0: the next frame copies all 60 bytes of the chosen record
    // (a sighting of level 0 with a priority word: the fallback choice).
    for (u32 o = 0; o < percept::size; o += 4) wr32(BEST + o, 0x100u + o);
    set(BEST, percept::spare, 0.0f);
    offer(BEST);
    // The target must receive the contents of the record, not its address. Comparing the 60 bytes
    // word by word, with a different value in nearly every word, would show a field left out of
    // the copy.
    update(0.1f);
    for (u32 o = 0; o < percept::size; o += 4) EXPECT_EQ(rd32(r + o), rd32(BEST + o)) << o;
    EXPECT_EQ(rd32(BEST), 0x100u) << "the offered record stays as it was";
    withdraw(BEST);
    // It started at 0 and two frames of 0.1 have passed, which gives -0.2.
    EXPECT_FLOAT_EQ(countdown(), -0.2f);
    // The sight sensor's retarget empties the target and arms the countdown.
    gcall<entry::vehicle_sight_retarget>(ctx, sight);
    EXPECT_EQ(get(r, percept::source_id), 999u);
    EXPECT_EQ(countdown(), 4.0f);
    // Shutdown: the record and the three sensors go back.
    const u32 before = percepts_out();
    gcall<entry::targeting_set_shutdown>(ctx, u32{TSET});
    EXPECT_EQ(target(), 0u);
    // The target record is the one that returns to the pool. The offered record was withdrawn
    // before, so it does not enter this count.
    EXPECT_EQ(percepts_out(), before - 1);
    EXPECT_EQ(get(TSET, sensor_set::view) | get(TSET, sensor_set::stimulus) | get(TSET, sensor_set::notify), 0u);
}

TEST_F(TargetingSensing, AHeldTargetStaysWhileItIsValidForTheMode) {
    const u32 o = member(1, 21, Vec3{0, 0, 5});
    // The countdown must be below 0 before the cases start, otherwise a held target would not be
    // checked and every case would look as if it had been kept.
    update(0.1f);  // the countdown runs out: refreshed every frame from now on
    // Mode 1 (from construction): the object must live, be active, have an id and not be gone.
    const struct {
        const char* what;
        float life;
        u32 active, id_word, state;
        bool kept;
    } cases[] = {
        {"alive", 100.0f, 1, 5, 0, true},
        {"life exactly 0", 0.0f, 1, 5, 0, false},
        {"inactive", 100.0f, 0, 5, 0, false},
        {"no object id", 100.0f, 1, 999, 0, false},
        {"gone", 100.0f, 1, 5, 0x10, false},
    };
    // The four properties are written again in each case, and after the first one a single
    // property differs from the valid state. With nothing in the sensors' tables to replace it, a
    // rejected target shows up as 999.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wrf(o + PLACE_BASE + 40, c.life);
        wr32(o + ACTIVE, c.active);
        wr32(o + 32, c.id_word);
        wr32(o + 192, c.state);
        hold(21);
        update(0.1f);
        EXPECT_EQ(get(target(), percept::source_id), c.kept ? 21u : 999u);
    }
    hold(99);
    update(0.1f);
    EXPECT_EQ(get(target(), percept::source_id), 999u) << "an object no longer listed";
    // Mode 0: held while the sighting table or the attacker table records the id.
    set(TSET, receiver_c_set::enabled, u8{0});
    const u32 sight = get(TSET, sensor_set::view), att = get(TSET, sensor_set::notify);
    const u32 r1 = gcall<entry::pool_alloc>(ctx, u32{PERCEPT_POOL}), r2 = gcall<entry::pool_alloc>(ctx, u32{PERCEPT_POOL});
    set(r1, percept::source_id, 31u);
    set(r2, percept::source_id, 32u);
    // In mode 0 the object itself is not consulted: 31 and 32 exist as records only, without an
    // object behind them, and are still kept. Object 21 is alive and listed but has no record, so
    // it is given up.
    id_table_push(ctx, sight + view_sensor::table, r1, 31);
    id_table_push(ctx, att + notify_sensor::table, r2, 32);
    for (const u32 id : {31u, 32u}) {
        hold(id);
        update(0.1f);
        EXPECT_EQ(get(target(), percept::source_id), id) << "recorded: kept";
    }
    hold(21);
    update(0.1f);
    EXPECT_EQ(get(target(), percept::source_id), 999u) << "recorded by neither";
}

TEST_F(TargetingSensing, TheReceiverShutsTheSetDownBeforeDeletingIt) {
    // The set on the heap, as a receiver holds it; its receiver's destructor calls slot +28, then
    // the deleting destructor.
    const u32 before = percepts_out();
    const std::vector<u32> heap = heap_live_blocks();
    const u32 r = gcall<entry::cxx_operator_new>(ctx, receiver_c::size);
    gcall<entry::logic_receiver_ctor>(ctx, r, 7u);
    // The plain receiver constructor leaves its own class table. Writing this one over it makes
    // the object a receiver_c, whose destruction knows how to shut down the set.
    wr32(r, entry::receiver_c_vtable);
    const u32 s = gcall<entry::cxx_operator_new>(ctx, receiver_c_set::size);
    gcall<entry::receiver_c_sensor_set_ctor>(ctx, s, 7u, r);
    gcall_virtual(ctx, s, 0x14_vb);
    set(r, logic_receiver::sensor_set, s);
    // One more record is out than before: the fixture's own set TSET already holds one, and the
    // new set has taken its own.
    EXPECT_EQ(percepts_out(), before + 1);
    gcall<entry::receiver_c_delete>(ctx, r);
    EXPECT_EQ(percepts_out(), before) << "the target record is back";
    EXPECT_EQ(heap_live_blocks(), heap) << "the set, its sensors and the receiver are freed";
}

TEST_F(TargetingSensing, AnEmptyPoolLeavesTheSetWithoutATarget) {
    // The first set is shut down while the pool still exists, so its target record goes back
    // properly. After that the pool word can be cleared without losing a record.
    gcall<entry::targeting_set_shutdown>(ctx, u32{TSET});
    const u32 pool = entry::percept_pool.get();
    entry::percept_pool.set(0);
    gcall<entry::receiver_c_sensor_set_ctor>(ctx, TSET, 7u, u32{RECV});
    gcall<entry::targeting_set_init>(ctx, u32{TSET});
    EXPECT_EQ(target(), 0u);
    set(BEST, percept::spare, 0.0f);
    set(BEST, percept::tag2, 5u);
    offer(BEST);
    // There is a valid choice on offer but no target record, because init could not get one from
    // the pool. The update has to notice the missing record before it copies.
    update(0.1f);  // nothing to copy into
    EXPECT_EQ(target(), 0u);
    withdraw(BEST);
    gcall<entry::targeting_set_shutdown>(ctx, u32{TSET});
    // The pool is put back for whatever runs after the test body and still expects it.
    entry::percept_pool.set(pool);
}

TEST_F(TargetingSensing, TheVehicleSightSensorIsConfiguredByTheOwnersType) {
    const u32 s = get(TSET, sensor_set::view);
    const u32 flags = s + 136;
    EXPECT_EQ(get(s, sensor::gain), 80.0f);
    EXPECT_EQ(rd32(flags), 0u);
    EXPECT_EQ(rdf(s + 132), float_cos(1.0f));
    const u32 props = definition_table(3.0f);  // holds neither range, angle nor the ground flag
    // The cases run in order on one sensor and build on each other: the fighter keeps the range of
    // 55 that the ground vehicle before it has set.
    const u32 own = OBJS;
    const struct {
        const char* what;
        u16 type;
        float range;
        u32 flags;
    } cases[] = {
        {"another owner: the image's range, members scanned, line tested", 0x8001, 120.0f, 3},
        {"a ground vehicle: its own range", 0x801E, 55.0f, 3},
        {"a fighter: bits 0 and 1 cleared, the range kept", 0x8004, 55.0f, 0},
    };
    // A ground vehicle's own range is read from this word. At +684 it lies past the 0x200 bytes of
    // slot 0 and falls into slot 1, so this test must not build an object 1 after this line, since
    // object() would wipe the value.
    wrf(own + 684, 55.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wr16(own + ID_BASE + 8, c.type);
        wr32(flags, rd32(flags) | 4);  // bit 2 is rewritten from the definition every time
        gcall<entry::vehicle_sight_configure>(ctx, s, props);
        EXPECT_EQ(get(s, sensor::gain), c.range);
        EXPECT_EQ(rd32(flags), c.flags);
    }
    EXPECT_EQ(rdf(s + 132), float_cos(2.0f * 0.5f * 0.25f)) << "the fighter's cone from the default angle";
    EXPECT_EQ(gcall<entry::vehicle_sight_set_get>(ctx, s), u32{TSET});
    stream_test::make_memstream(STREAM, STREAM_BUF, 64);
    for (u32 i = 0; i < 5; ++i) put_word(STREAM_BUF + 4 * i, 0xEEEEEEEEu);
    set(s, view_sensor::range, 1.5f);
    gcall<entry::vehicle_sight_save>(ctx, s, u32{STREAM});
    // This sensor writes four words where the common sight sensor writes three: three zeros and
    // then the range factor. The fifth word keeps its marker.
    EXPECT_EQ((std::vector<u32>{rd32(STREAM_BUF), rd32(STREAM_BUF + 4), rd32(STREAM_BUF + 8), rd32(STREAM_BUF + 12),
                                rd32(STREAM_BUF + 16)}),
              (std::vector<u32>{0, 0, 0, f2u(1.5f), 0xEEEEEEEEu}));
    // The two leading words are passed over whatever they hold, here 9. The third must be 0 for
    // the range factor after it to be taken.
    put_words(STREAM_BUF, {9, 9, 0, f2u(4.0f)});
    stream_test::make_memstream(STREAM, STREAM_BUF, 16, true);
    gcall<entry::vehicle_sight_load>(ctx, s, u32{STREAM});
    EXPECT_EQ(get(s, view_sensor::range), 4.0f);
}

// ---- Target choice and scoring --------------------------------------------------------------------

class TargetChoice : public TargetingSensing {
protected:
    void SetUp() override {
        TargetingSensing::SetUp();
        // Sets up a score that is easy to follow. The distance term rises by 0.125 per unit from
        // distance 2 and reaches 1 at distance 10, then falls evenly to 0 at the reach of 80. K2 =
        // 0.5 gives distance and facing the same share.
        entry::targeting_score_floor.set(0.0f);
        entry::targeting_near_distance.set(10.0f);
        entry::targeting_k1.set(1.0f);
        entry::targeting_min_distance.set(2.0f);
        entry::targeting_distance_slope.set(0.125f);
        entry::targeting_k2.set(0.5f);
        entry::nearest_tracked_limit.set(1.0e6f);
    }
    // A pooled record in one of the tables: id, level, priority, distance, facing cosine and weight word.
    u32 rec(u32 table, u32 id, float level, u32 priority, float dist = 5.0f, float f = 1.0f, u32 kind = 0) {
        // These records come from the pool, unlike the hand-made ones of the contact tests, so a
        // record taken out of its table again has to be freed to the pool by the test.
        const u32 r = gcall<entry::pool_alloc>(ctx, u32{PERCEPT_POOL});
        for (u32 o = 0; o < percept::size; o += 4) wr32(r + o, 0);
        set(r, percept::source_id, id);
        set(r, percept::spare, level);
        set(r, percept::tag2, priority);
        set(r, percept::distance, dist);
        set(r, percept::kind, kind);
        // Builds a unit vector whose z is f. The owner looks along +z, so f is exactly the cosine
        // between its view and the direction to the record. It must lie between -1 and 1, or the
        // square root has no real result.
        vec3_put(r + percept::direction, Vec3{std::sqrt(1.0f - f * f), 0.0f, f});
        id_table_push(ctx, table, r, id);
        return r;
    }
    static u32 sights() { return get(TSET, sensor_set::view) + view_sensor::table; }
    static u32 attackers() { return get(TSET, sensor_set::notify) + notify_sensor::table; }
    u32 choose() { return gcall<entry::targeting_choose_best>(ctx, u32{TSET}); }
};

TEST_F(TargetChoice, TheScoreMixesDistanceFacingAndWeight) {
    // Expected values from a reference written apart (Python) with the same constants.
    const struct {
        float dist, f;
        u32 kind;
        float scale, expected;
    } cases[] = {
        {10.0f, 1.0f, 0, 1.0f, 1.0f},    // exactly the near distance: the slope branch
        {2.0f, 1.0f, 0, 1.0f, 0.5f},     // exactly the minimum: no distance term
        {45.0f, 0.6f, 0, 2.0f, 1.3f},    // falling off towards the range, the priority scale
        {5.0f, 0.0f, 7, 3.0f, 0.4375f},  // a weight word: K1, not the scale
        {1.0f, -1.0f, 0, 1.0f, 0.0f},
        {80.0f, 0.8f, 0, 1.0f, 0.45f},
    };
    // At distance 45 and cosine 0.6 the distance term is (80 - 45) / 70 = 0.5 and the facing term
    // (1 + 0.6) / 2 = 0.8. Their mean 0.65 times the scale 2 gives 1.3. At distance 5 with a
    // weight word the terms are 0.375 and 0.5, so 0.4375 times K1 = 1, and the scale of 3 is
    // ignored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dist);
        entry::contact_priority_scale.set(c.scale);
        const u32 r = rec(sights(), 50, 1.0f, 0, c.dist, c.f, c.kind);
        EXPECT_NEAR(gcall_f<entry::targeting_score>(ctx, u32{TSET}, r), c.expected, 1e-6f);
        // Record and table are cleaned up for each case, because the next one uses the id 50
        // again.
        withdraw(r);
        gcall<entry::pool_free>(ctx, u32{PERCEPT_POOL}, r);
    }
}

TEST_F(TargetChoice, TrackedFirstThenScoredSightingsThenAttackersThenPriority) {
    EXPECT_EQ(choose(), 0u) << "empty tables";
    const u32 p5 = rec(sights(), 21, 0.0f, 5), p3 = rec(sights(), 22, 0.0f, 3);
    (void)p3;
    EXPECT_EQ(choose(), p5) << "no score: the highest priority";
    const u32 att = rec(attackers(), 31, 1.0f, 0, 10.0f);
    EXPECT_EQ(choose(), att) << "the attackers are asked when no sighting scored";
    // This sighting scores (0.125 + 0.5) / 2 = 0.3125 and the attacker at distance 10 scores 1.0.
    // The sighting still wins, since the attackers are asked only when the sightings give no
    // score. The order of the tables counts before the score.
    const u32 low = rec(sights(), 23, 1.0f, 0, 3.0f, 0.0f);
    EXPECT_EQ(choose(), low) << "a scored sighting: the attackers are not walked";
    const u32 high = rec(sights(), 24, 1.0f, 0, 10.0f);
    rec(sights(), 25, 0.0f, 9);
    EXPECT_EQ(choose(), high) << "the best score; level 0 records no longer matter";
    EXPECT_EQ(get(sights(), idtab::walks) | get(attackers(), idtab::walks), 0u);
    // The tracked record has level 0 and priority 0, so nothing but its table can explain why it
    // is chosen.
    const u32 tracked = rec(get(TSET, sensor_set::view) + sight_sensor::tracked, 41, 0.0f, 0);
    EXPECT_EQ(choose(), tracked) << "a tracked record wins over all";
    EXPECT_EQ(gcall<entry::targeting_find_sighting>(ctx, u32{TSET}, 24u), high);
    EXPECT_EQ(gcall<entry::targeting_find_sighting>(ctx, u32{TSET}, 31u), 0u) << "attackers are not sightings";
    EXPECT_EQ(get(sights(), idtab::walks), 0u);
}

// ---- The vehicle sight sensor's frame -----------------------------------------------------------

constexpr u32 ALT_TABLES = 0x09B88000u;  // second class tables for objects whose own slots differ
void node_eye(CpuContext& ctx, u32) { vec3_put(ctx.a1(), Vec3{0, 0, 0}); }
// The receiver supplies the viewpoint and view direction for this sensor. Both doubles write
// through a1, and the direction must be a unit vector for the cosines to be right.
void node_forward(CpuContext& ctx, u32) { vec3_put(ctx.a1(), Vec3{0, 0, 1}); }

// Adds to the targeting set what the sight sensor's frame needs: the receiver's eye and forward
// slots, the full sensor class table with its reach test, and the owner's entry in the vehicle
// table.
class VehicleSightFrame : public TargetingSensing {
protected:
    void SetUp() override {
        TargetingSensing::SetUp();
        id_table_init(ctx, entry::type800e_objects_by_id, 2);
        image_table_put(entry::vehicle_sight_sensor_vtable,
                   {fa(entry::vehicle_sight_sensor_dtor), fa(entry::vehicle_sight_sensor_delete), fa(entry::vehicle_sight_configure),
                    fa(entry::vehicle_sight_load), fa(entry::vehicle_sight_save), fa(entry::vehicle_sight_update), 0,
                    fa(entry::view_sensor_beyond_range)});
        register_double(tfn(F_COUNT + 3), node_eye);
        register_double(tfn(F_COUNT + 4), node_forward);
        put_word(RECV_VT + 76, tfn(F_COUNT + 4));
        put_word(RECV_VT + 80, tfn(F_COUNT + 3));
        wr32(RECV, RECV_VT);
        entry::vehicle_sight_lifetime.set(1.0f);
        entry::vehicle_sight_level.set(2.0f);
        entry::vehicle_sight_aim_drop.set(0.5f);
        entry::vehicle_sight_ray_tolerance.set(0.1f);
        s = get(TSET, sensor_set::view);
        set(s, view_sensor::range, 1.0f);  // reach 80
        // The owner itself is now in the table that the scan walks, so the scan also meets the
        // owner. The expected counts rely on it not recording itself.
        list(entry::vehicle_table, OBJS);
    }
    u32 vehicle(u32 i, u32 id, Vec3 at, u32 team = 0, u16 type = 0x8001) {
        const u32 o = object(i, id, team, at, type);
        list(entry::vehicle_table, o);
        list(entry::entity_id_table, o);
        return o;
    }
    // A member whose own aim-point slot writes its position (its bases keep the common table).
    u32 aimed_member(u32 i, u32 id, Vec3 at) {
        const u32 o = member(i, id, at, 0);
        const u32 vt = ALT_TABLES + 0x100 * i;
        // Copies the common table and changes the object's own slot at +0x3C alone. The bases must
        // keep the common one, because the same offset there answers whether the object is active.
        // With one table for both, a single slot would have to do two different jobs.
        for (u32 off = 0; off < 0x100; off += 4) wr32(vt + off, rd32(OBJ_TABLES + 0x100 * i + off));
        wr32(vt + 0x20 + 0x3C, tfn(F_AIM));
        wr32(o, vt + 0x20);
        return o;
    }
    void frame(float dt) { gcall_virtual(ctx, s, sensor::UPDATE, dt); }
    u32 s = 0;
};

TEST_F(VehicleSightFrame, AFighterSeesHostileVehiclesInItsConeAndScansMembersOnlyWhenAllowed) {
    // Six vehicles and one member are set up, and a single record, for 21, is expected. The member
    // stands inside the cone, so its absence comes from the owner's flags and not from its
    // position.
    vehicle(1, 21, Vec3{0, 0, 10});
    vehicle(2, 22, Vec3{0, 0, 10}, 1);                   // own team
    vehicle(3, 23, Vec3{0, 0, -10});                     // behind
    vehicle(4, 24, Vec3{0, 0, 100});                     // beyond reach
    vehicle(5, 25, Vec3{0, 0, 10}, 0, 0x801E);           // a ground vehicle, not asked for
    wr32(vehicle(6, 26, Vec3{0, 0, 10}) + 352, 0x042E0AF2u);  // marked unseen
    aimed_member(7, 31, Vec3{1, 0, 9});
    frame(0.1f);
    ASSERT_EQ(sightings(s), 1u) << "a fighter: no member scan";
    const u32 r = sighting(s, 21);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(get(r, percept::spare), 2.0f);
    EXPECT_EQ(get(r, percept::tag), 0u);
    EXPECT_EQ(get(r, percept::tag2), 1u);
    EXPECT_EQ(get(r, percept::kind), 0x8001u);
    EXPECT_EQ(get(r, percept::origin), 0);
    EXPECT_NEAR(get(r, percept::distance), 10.0f, 1e-5f) << "recorded from its position";
    EXPECT_EQ(get(entry::vehicle_table, idtab::walks), 0u);
    // Asking for ground vehicles and for the member scan (with rays: nothing in their way); the
    // first one is of the high range, so the two others fit in the frame's two.
    wr32(s + 136, 7);
    // Object 1 is the vehicle 21. As a player's it does not count towards the two sightings that
    // end a frame, which leaves room for the ground vehicle 25 and the member 31.
    wr32(OBJS + 0x200 + CONTROLLER, PLAYER);
    frame(0.1f);
    EXPECT_NE(sighting(s, 25), 0u);
    EXPECT_NE(sighting(s, 31), 0u) << "the member in the cone";
    EXPECT_EQ(sightings(s), 3u);
    EXPECT_EQ(get(entry::member_table, idtab::walks), 0u);
    // A team code of 4 scans nothing.
    wr32(OBJS + 4, 4);
    vehicle(8, 28, Vec3{0, 0, 12});
    frame(0.1f);
    EXPECT_EQ(sighting(s, 28), 0u);
}

// The scan keeps the vehicles of the owner's group: the code both sides keep on their id base,
// not a word of the vehicle itself.
TEST_F(VehicleSightFrame, OnlyVehiclesOfTheOwnersGroupAreScanned) {
    constexpr u32 TEAM_CODE = ID_BASE + 20;
    wr32(OBJS + TEAM_CODE, 2);
    const u32 same = vehicle(1, 21, Vec3{0, 0, 10}), other = vehicle(2, 22, Vec3{0, 0, 11});
    wr32(same + TEAM_CODE, 2);
    wr32(other + TEAM_CODE, 4);
    // A decoy: this vehicle has the matching code 2 in its own word at +20, while its id base says
    // 4. If the scan read the wrong place, 22 would be recorded.
    wr32(other + 20, 2);  // the group code at the same offset of the vehicle itself
    frame(0.1f);
    EXPECT_NE(sighting(s, 21), 0u);
    EXPECT_EQ(sighting(s, 22), 0u);
}

TEST_F(VehicleSightFrame, TheTargetAndHighRangeObjectsGoFirstAndDoNotCountTowardsTwo) {
    vehicle(1, 21, Vec3{0, 0, 5});
    vehicle(2, 22, Vec3{0, 0, 6});
    vehicle(3, 23, Vec3{0, 0, 30});
    vehicle(4, 24, Vec3{0, 0, 7});
    // Vehicle 23 at distance 30 would come last by distance. As the target it is handled first, 21
    // at 5 follows, and the frame ends before 22 and 24.
    wr32(OBJS + TARGET, 23);
    frame(0.1f);
    EXPECT_NE(sighting(s, 23), 0u) << "the target first";
    EXPECT_NE(sighting(s, 21), 0u) << "then the nearest";
    EXPECT_EQ(sightings(s), 2u);
    wr32(OBJS + TARGET, OBJECT_ID_NONE);
    for (const u32 i : {1u, 2u}) wr32(OBJS + 0x200 * i + CONTROLLER, PLAYER);
    frame(0.1f);
    EXPECT_NE(sighting(s, 22), 0u);
    EXPECT_NE(sighting(s, 24), 0u) << "two high-range ones do not end the frame";
}

TEST_F(VehicleSightFrame, RememberedSightingsAgeAndGoWithTheirObject) {
    const struct {
        const char* what;
        float dt;
        // The offset and new value of the one word that a case changes. Offset 0 stands for no
        // change, which is possible because no case needs to overwrite the object's table pointer.
        u32 word, value;
        bool kept;
    } cases[] = {
        {"kept", 0.5f, 0, 0, true},
        {"aged out: exactly the lifetime", 1.0f, 0, 0, false},
        {"dead", 0.1f, PLACE_BASE + 40, 0, false},
        {"inactive", 0.1f, ACTIVE, 0, false},
        {"no object id", 0.1f, 32, OBJECT_ID_NONE, false},
        {"gone", 0.1f, 192, 0x10, false},
        {"not sensable", 0.1f, 28, 0, false},
    };
    const u32 o = vehicle(1, 21, Vec3{0, 0, 10});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wrf(o + PLACE_BASE + 40, 100.0f);
        // Restores two neighbouring words at once, the sensable bits at +28 and the controller at
        // +32, since earlier cases may have overwritten either.
        put_words(o + 28, {0x2000, 0});
        wr32(o + 192, 0);
        wr32(o + ACTIVE, 1);
        vec3_put(o + POS, Vec3{0, 0, 10});
        // A frame of length 0 makes a fresh sighting with age 0, so after the second frame the age
        // equals c.dt exactly.
        frame(0.0f);
        ASSERT_NE(sighting(s, 21), 0u);
        vec3_put(o + POS, Vec3{0, 0, -10});  // out of the cone: only the memory keeps it
        if (c.word != 0) wr32(o + c.word, c.value);
        frame(c.dt);
        EXPECT_EQ(sighting(s, 21) != 0, c.kept);
        if (c.kept) { EXPECT_EQ(get(sighting(s, 21), percept::age), c.dt); }
        // A sighting that survives its case is taken out of the table and returned to the pool by
        // hand. Otherwise the next case would start with an aged record, and the final count of
        // records would be wrong.
        if (const u32 r = sighting(s, 21)) {
            gcall<entry::id_table_remove_s>(ctx, s + view_sensor::table, r);
            sight_percept_free(ctx, r);
        }
    }
    EXPECT_EQ(percepts_out(), 1u) << "only the set's target record is out";
}

TEST_F(VehicleSightFrame, InBoundModeOnlyTheBoundObjectIsRecorded) {
    wr16(OBJS + ID_BASE + 8, 0x801E);  // a ground vehicle whose own slot +20 answers non-zero
    vehicle(1, 21, Vec3{0, 0, 10});
    const u32 x = object(2, 41, 0, Vec3{3, 0, 4}, 0x8010);
    // The bound object is searched for in this table and not among the vehicles. Its own words are
    // used: a side at +36, a value at +40 that must stay above 0, and a byte at +49.
    id_table_push(ctx, entry::type800e_objects_by_id, x, 41);
    wr8(x + 49, 1);
    wrf(x + 40, 5.0f);
    // The bound object is the target of the opposing code's side (its side word at +36).
    wr32(x + 36, 99);
    frame(0.1f);
    EXPECT_EQ(sightings(s), 0u) << "no bound object: nothing, not even the hostile vehicle";
    wr32(x + 36, gcall<entry::opposing_team>(ctx, 1u));
    frame(0.1f);
    ASSERT_EQ(sightings(s), 1u) << "no scan in bound mode";
    const u32 r = sighting(s, 41);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(get(r, percept::spare), 2.0f);
    EXPECT_EQ(get(r, percept::tag2), 2u);
    EXPECT_EQ(get(r, percept::kind), 0x8010u);
    // The object stands at (3, 0, 4), so the distance is 5 and the x part of the unit direction 3
    // / 5 = 0.6.
    EXPECT_NEAR(get(r, percept::distance), 5.0f, 1e-5f);
    EXPECT_NEAR(vec3_at(r + percept::direction).x, 0.6f, 1e-6f);
    // Its age does not remove it; its own value going to 0 does.
    frame(5.0f);
    // A frame of 5 seconds is far beyond the sighting lifetime of 1 and would end a normal
    // sighting. The bound object's record is kept as long as the object's value stays above 0.
    EXPECT_NE(sighting(s, 41), 0u);
    wrf(x + 40, 0.0f);
    frame(0.1f);
    EXPECT_EQ(sightings(s), 0u);
}

// ---- The attacker sensor ------------------------------------------------------------------------

constexpr u32 SOURCES = 0x09B90600u;  // hit sources of the all-objects table, 0x100 apart
constexpr u32 LOOSE_SENSORS = 0x09B90A00u;

// Feeds hits through the set's notify routine and looks at the records in the attacker table. A
// hit names an attacker and a source: the source decides the side and the level, the attacker
// supplies position and life.
class AttackerSensing : public VehicleSightFrame {
protected:
    void SetUp() override {
        VehicleSightFrame::SetUp();
        a = get(TSET, sensor_set::notify);
        // This has to follow the base set-up, because the attacker sensor's constructor writes the
        // same shared word and would replace the 1.0.
        entry::percept_max_age.set(1.0f);
        entry::attacker_refresh_age.set(0.5f);
        entry::attacker_area_level.set(9.0f);
        entry::attacker_level_offset.set(1.0f);
        source(0, 61, 0, 3);  // of the opposing side
        source(1, 62, 1, 3);  // of the owner's own
    }
    void source(u32 i, u32 id, u32 team, i16 value) {
        const u32 r = SOURCES + 0x100 * i;
        for (u32 o = 0; o < 0x100; o += 4) wr32(r + o, 0);
        // A source is recognised by its own words: the id at +4, the side at +132 and a signed
        // halfword at +76 that becomes the level. A value of 3 plus the level offset of 1 gives
        // level 4 before scaling.
        wr32(r + 4, id);
        wr32(r + 132, team);
        wr16(r + 76, (u16)value);
        id_table_push(ctx, entry::all_objects_table, r, id);
    }
    void hit(u32 attacker, u32 src) {
        put_words(BODY, {0, attacker, src});
        gcall<entry::receiver_c_set_notify>(ctx, u32{TSET}, u32{BODY});
    }
    u32 record(u32 id) const { return id_table_find(a + notify_sensor::table, id, false, Flavour::game); }
    u32 records() const { return get(a + notify_sensor::table, idtab::count); }
    void age(float dt) { gcall_virtual(ctx, a, sensor::UPDATE, dt); }
    void areas(u32 a_holds, u32 b_holds) {
        for (const u32 k : {0u, 1u}) {
            const u32 area = OBJS + 0x200 * (8 + k);
            // The area objects are built on the first call and on later calls only their answers
            // change. Building them again would list each area twice in its table.
            if (rd32(area) == 0) {
                object(8 + k, 0, 40 + k, Vec3{0, 0, 0});
                wr32(rd32(area) + 0x98, tfn(F_ACTIVE));
                id_table_push(ctx, k == 0 ? u32{entry::area_table_a} : u32{entry::area_table_b}, area, 40 + k);
            }
            wr32(area + ACTIVE, k == 0 ? a_holds : b_holds);
        }
        // Each call writes both area ids back to the owner. A test that wants one of them missing
        // has to clear it after calling areas(), not before.
        wr32(OBJS + 156, 40);
        wr32(OBJS + 160, 41);
    }
    u32 a = 0;
};

TEST_F(AttackerSensing, HitsFromTheOpposingSideBecomeAttackerRecords) {
    // A pooled record with a stale word +8: a new attacker record clears it.
    const u32 stale = gcall<entry::pool_alloc>(ctx, u32{PERCEPT_POOL});
    wr32(stale + 8, 0xDEADBEEFu);
    gcall<entry::pool_free>(ctx, u32{PERCEPT_POOL}, stale);
    const u32 o = vehicle(1, 21, Vec3{0, 0, 10});
    hit(21, 61);
    const u32 r = record(21);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(get(r, percept::kind), 0u);
    EXPECT_EQ(get(r, percept::origin), 2);
    EXPECT_EQ(get(r, percept::tag), 61u) << "a new record carries the source";
    EXPECT_EQ(get(r, percept::spare), 4.0f);
    EXPECT_EQ(get(r, percept::distance), 10.0f);
    EXPECT_EQ(vec3_at(r + percept::direction).z, 1.0f);
    EXPECT_EQ(get(r, percept::tag2), 1u);
    // Hit again before the refresh age: nothing changes; after it, refreshed with the attacker id.
    vec3_put(o + POS, Vec3{0, 0, 20});
    // The record is still of age 0, below the refresh age of 0.5, so the second hit changes
    // nothing and the old distance of 10 remains. After 0.5 seconds the age equals the limit, and
    // that is already enough for a refresh.
    hit(21, 61);
    EXPECT_EQ(get(r, percept::distance), 10.0f);
    age(0.5f);
    hit(21, 61);
    EXPECT_EQ(get(r, percept::distance), 20.0f);
    EXPECT_EQ(get(r, percept::tag), 21u) << "a refreshed one carries the attacker";
    EXPECT_EQ(get(r, percept::age), 0.0f);
    // Hits that count for nothing, and the level's scale.
    vehicle(2, 22, Vec3{0, 0, 5});
    const u32 hidden = vehicle(3, 23, Vec3{0, 0, 5});
    // Clears the sensable bits, so this attacker exists and is hostile but leaves no record.
    wr32(hidden + 28, 0);
    hit(22, 62);  // a source of the owner's side
    hit(22, 99);  // no such source
    hit(98, 61);  // no such attacker
    hit(23, 61);  // not sensable
    EXPECT_EQ(records(), 1u);
    entry::contact_priority_scale.set(2.0f);
    wr32(vehicle(4, 24, Vec3{0, 0, 5}) + 192, 1);
    hit(22, 61);
    hit(24, 61);
    // Value 3 plus offset 1 gives 4, doubled by the scale to 8. Vehicle 24 has bit 0 set in its
    // word +192 and keeps 4.
    EXPECT_EQ(get(record(22), percept::spare), 8.0f);
    EXPECT_EQ(get(record(24), percept::spare), 4.0f) << "bit 0 of +192: unscaled";
    // The last constructor decides the lifetime that both kinds of sensor use.
    entry::attacker_lifetime.set(7.0f);
    entry::contact_lifetime_default.set(3.0f);
    // Both constructors write one shared lifetime word, so the value in force for existing sensors
    // changes as soon as a sensor of the other kind is made.
    gcall<entry::attacker_sensor_ctor>(ctx, u32{LOOSE_SENSORS}, u32{TSET});
    EXPECT_EQ(entry::percept_max_age.get(), 7.0f);
    gcall<entry::contact_sensor_ctor>(ctx, LOOSE_SENSORS + 0x40, u32{TSET});
    EXPECT_EQ(entry::percept_max_age.get(), 3.0f);
    EXPECT_EQ(gcall<entry::attacker_sensor_set_get>(ctx, u32{LOOSE_SENSORS}), u32{TSET});
    gcall<entry::attacker_sensor_dtor>(ctx, u32{LOOSE_SENSORS});
    gcall<entry::contact_sensor_dtor>(ctx, LOOSE_SENSORS + 0x40);
}

TEST_F(AttackerSensing, RecordsAgeAndFollowTheOwnersAreas) {
    const u32 o = vehicle(1, 21, Vec3{0, 0, 10});
    vehicle(2, 22, Vec3{0, 0, 10});
    hit(21, 61);
    hit(22, 61);
    set(record(21), percept::spare, 0.0f);
    age(0.4f);
    EXPECT_EQ(get(record(21), percept::age), 0.4f);
    EXPECT_EQ(get(record(21), percept::spare), 0.0f) << "no areas: the level stays";
    wrf(o + PLACE_BASE + 40, 0.0f);
    // Two things happen here: the dead attacker 21 is dropped, and 22 after it is still aged, to
    // 0.5. The next 0.5 brings 22 to exactly the lifetime of 1, which already ends it.
    age(0.1f);
    EXPECT_EQ(record(21), 0u) << "a dead attacker goes, the walk goes on";
    EXPECT_NE(record(22), 0u);
    age(0.5f);
    EXPECT_EQ(records(), 0u) << "aged exactly the lifetime";
    // Areas: the second one only gives level 0, the first raises 0 to its level, neither drops.
    wrf(o + PLACE_BASE + 40, 100.0f);
    areas(0, 1);
    hit(21, 61);
    ASSERT_NE(record(21), 0u);
    EXPECT_EQ(get(record(21), percept::spare), 0.0f);
    set(record(21), percept::spare, 5.0f);
    age(0.1f);
    EXPECT_EQ(get(record(21), percept::spare), 0.0f);
    areas(1, 0);
    age(0.1f);
    EXPECT_EQ(get(record(21), percept::spare), 9.0f);
    areas(0, 1);
    // Written after areas(), which has just put 41 back into this word. With the first area
    // answering no and no second one named, the record is dropped.
    wr32(OBJS + 160, OBJECT_ID_NONE);
    age(0.1f);
    EXPECT_EQ(records(), 0u) << "outside the first area and no second one";
    areas(0, 0);
    hit(21, 61);
    EXPECT_EQ(records(), 0u) << "a hit outside both areas";
    // Without the owner's member object nothing ages.
    wr32(OBJS + 156, OBJECT_ID_NONE);
    hit(22, 61);
    ASSERT_EQ(records(), 1u);
    // The sensor finds the owner through the vehicle table. Once the owner is gone from it the
    // update does no ageing at all, so a frame of 5 seconds leaves the record in place with age 0.
    id_table_remove(ctx, entry::vehicle_table, OBJS, Flavour::id_vbase);
    age(5.0f);
    EXPECT_EQ(get(record(22), percept::age), 0.0f);
}
}  // namespace
}  // namespace logic_perception_unit_test

namespace logic_perception_id_tables {
namespace {
using namespace logic_test;
constexpr u32 TABLE = 0x09B98000u, ITER = 0x09B98100u;

// Runs the separate copies of the id table's find, iterate and purge routines against the same
// small tables. The copies are passed in by address, so one test body can check several of them.
class LogicIdTableCopies : public SensorFixture {
protected:
    u32 find(u32 fn, u32 id, u32 skip) { return gcall_addr(ctx, fn, u32{TABLE}, id, skip); }
    std::vector<u32> walk(u32 fn, u32 skip) {
        std::vector<u32> out;
        // A new iterator needs just the table; the two zero words mean that no entry has been
        // visited yet. The first call of the next routine then moves to the first entry, which is
        // why the loop calls it both before the first test and as its step.
        put_words(ITER, {TABLE, 0, 0});
        for (gcall_addr(ctx, fn, u32{ITER}, skip); get(ITER, idtab_iter::entry) != 0; gcall_addr(ctx, fn, u32{ITER}, skip))
            out.push_back(get(get(ITER, idtab_iter::entry), idnode::item));
        return out;
    }
};

TEST_F(LogicIdTableCopies, FindsOverBothFlavours) {
    struct Case {
        const char* name;
        u32 fn;
        bool vbase;
    } cases[] = {{"direct", guest_entry_address(entry::id_table_find_w), false},
                 {"virtual base", guest_entry_address(entry::id_table_find_t_vb), true},
                 {"virtual base, second copy", guest_entry_address(entry::id_table_find_l), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is set up afresh for each copy. The previous case ended with a raised walk
        // count and a marked node, which would otherwise carry over.
        id_table_init(ctx, TABLE, 2);
        const Flavour f = c.vbase ? Flavour::id_vbase : Flavour::game;
        // In the direct flavour the id is a word of the object itself, in the other it sits on a
        // virtual base. Objects and table operations must be of the same flavour, or the id is
        // read from the wrong place.
        const u32 a = c.vbase ? vbase_object(0, 5) : direct_object(0, 5);
        const u32 none = c.vbase ? vbase_object(1, 999) : direct_object(1, 999);
        const u32 flagged = c.vbase ? vbase_object(2, 9, true) : direct_object(2, 9, true);
        id_table_put(ctx, TABLE, {a, none, flagged}, f);
        EXPECT_EQ(find(c.fn, 5, 1), a);
        // 999 means no object, so a find for it gives up although an object with that id is
        // listed. An unset id word can thus never lead to an object by accident.
        EXPECT_EQ(find(c.fn, 999, 0), 0u) << "999 finds nothing, even when listed";
        EXPECT_EQ(find(c.fn, 9, 1), 0u);
        EXPECT_EQ(find(c.fn, 9, 0), flagged) << "without the skip byte a flagged object is found";
        set(TABLE, idtab::walks, 1u);
        // With the walk count raised, the removal leaves the node linked and marked. The find is
        // called without the skip byte, so the mark on the node alone must be enough to hide it.
        id_table_remove(ctx, TABLE, a, f);
        EXPECT_EQ(find(c.fn, 5, 0), 0u) << "a marked node is passed over";
    }
}

TEST_F(LogicIdTableCopies, WalksSkipMarkedNodesAndThePurgeUnlinksThem) {
    id_table_init(ctx, TABLE, 2);
    const u32 a = vbase_object(0, 4), b = vbase_object(1, 5, true), c = vbase_object(2, 6);
    id_table_put(ctx, TABLE, {a, b, c}, Flavour::id_vbase);
    const u32 next_k = guest_entry_address(entry::id_table_iter_next_k);
    // The skip byte concerns objects flagged as being removed, here b. Nodes marked as removed
    // from the table are a separate matter and are passed over with or without it, as the later
    // walk shows.
    EXPECT_EQ(walk(next_k, 1), (std::vector<u32>{a, c}));
    EXPECT_EQ(walk(next_k, 0), (std::vector<u32>{a, b, c})) << "without the skip byte a flagged object is walked";
    set(TABLE, idtab::walks, 1u);
    id_table_remove(ctx, TABLE, c, Flavour::id_vbase);
    EXPECT_NE(id_table_node_of(TABLE, c), 0u) << "removed during a walk: only marked";
    EXPECT_EQ(walk(next_k, 0), (std::vector<u32>{a, b}));
    set(TABLE, idtab::walks, 0u);
    // The purge is run only after the walk count is back at 0. It unlinks the marked node of c and
    // leaves the flagged object b, whose node was not marked, so two entries remain.
    gcall<entry::id_table_purge_deleted_k>(ctx, u32{TABLE});
    EXPECT_EQ(id_table_node_of(TABLE, c), 0u);
    EXPECT_EQ(get(TABLE, idtab::count), 2u);
    // The 12-bytes-back copy reads the id and state bits of the base named there.
    for (const u32 o : {a, b}) wr16(o + OBJ_PLACE + 10, rd16(o + OBJ_VBASE + 10));
    EXPECT_EQ(walk(guest_entry_address(entry::id_table_iter_next_vbase12), 1), (std::vector<u32>{a}));
}
}  // namespace
}  // namespace logic_perception_id_tables
