// The linked kind on real walkers in the real walker table, whose four parts are real simulation
// bodies at the corners of a square round the origin: the part lock's sides, walk and outline in
// the real beam registry, the linked launch with its search, part choice and launch message, and
// the link's frame with its laps, damage, release and wait. The carrier and the walkers are test
// objects whose class slots answer from the test.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"
#include "game/libcxx/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/projectiles/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/simulation/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/part_lock.h"
#include "game/weapons/weapon_record.h"
#include "tests/simulation/sim_start_up.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/object_message_log.h"
#include "tests/weapons/weapon_image.h"
#include "tests/support/assumed_c_image_data.h"

namespace weapons_weapon_link_unit_test {
namespace {
using namespace weapon;

constexpr u32 S = 0x09700000u;
// The test's objects, class tables and slot code addresses each get their own range inside the
// 0x10000 bytes from S that SetUp clears. A slot table covers 0x300 bytes, so neighbouring ranges
// do not meet.
constexpr u32 W = S, CARRIER = S + 0x400, CVT = S + 0x1000, CFN = S + 0x2000, WVT = S + 0x3000, WFN = S + 0x4000;
// Walkers lie WALKER_SPAN apart, which lets walker_index turn an address back into a number. POS
// holds the positions that the slots return by address: the walkers' from +0, the carrier's at
// +0x100 and the linked object's at +0x200.
constexpr u32 WALKERS = S + 0x8000, WALKER_SPAN = 0x800, POS = S + 0x6000, DEF = S + 0x6800;
constexpr u32 C_ID_AT = 0x340, CARRIER_ID = 77, PLAYER_ID = 5;
constexpr u32 FIRST_WALKER_ID = 8;  // walkers 8, 9, 10: buckets 0, 1, 2
constexpr float RANGE = 20.0f;

// What the walkers' class slots answer. Tests change an entry to move a walker or make it
// inactive; SetUp puts the defaults back, as the array outlives a single test.
struct WalkerAnswers {
    u32 state = 1;   // slot +520
    u32 alive = 1;   // slot +56
    Vec3 at{0, 0, 0};
};
WalkerAnswers g_walkers[3];
u32 walker_index(u32 obj) { return (obj - WALKERS) / WALKER_SPAN; }
// Stands in for all of a walker's virtual methods: `e` is the code address called, so its distance
// from WFN is the slot's offset. The caller may pass any base of the walker, so the id base is
// found first and REPLICATED_AT taken off to reach the start of the object. Slots not named here
// answer 0.
void walker_slot(CpuContext& c, u32 e) {
    const u32 n = e - WFN;
    const u32 i = walker_index(controllable::id_base_of(c.a0()) - walker::REPLICATED_AT);
    if (n == 520) c.v0() = g_walkers[i].state;
    else if (n == 56) c.v0() = g_walkers[i].alive;
    else if (n == 316) {
        // The slot returns an address, not a value, so each walker has its own 16 bytes and one
        // answer does not overwrite another's.
        vec3_put(POS + 16 * i, g_walkers[i].at);
        c.v0() = POS + 16 * i;
    } else c.v0() = 0;
}
void carrier_slot(CpuContext& c, u32 e) {
    const u32 n = e - CFN;
    // Slot 56 gives the carrier's player id here, while for a walker the same offset tells whether
    // it is alive.
    c.v0() = n == 316 ? POS + 0x100 : n == 56 ? PLAYER_ID : 0u;
}

struct Sent {
    u32 kind, route, id;
    std::vector<u32> words;
    // `off` is the byte offset in the payload and must be a multiple of 4.
    float f(u32 off) const { return u2f(words[off / 4]); }
};
std::vector<Sent> g_sent;
// Keeps messages of any kind, so an empty g_sent means that nothing at all reached the host. The
// payload is copied in whole words, as many as the message's own size gives.
void hooked(CpuContext& c, u32) {
    const u32 m = c.a0();
    Sent s{get(m, netmsg::kind), get(m, netmsg::route), get(m, netmsg::id), {}};
    for (u32 i = 0; i < get(m, netmsg::size) / 4; ++i) s.words.push_back(rd32(get(m, netmsg::payload) + 4 * i));
    g_sent.push_back(s);
    c.v0() = 1;
}

// Builds the world the linked kind needs: heap, simulation, walker table, beam registry, a carrier
// at (0, 0, 10) and a ready weapon. Walkers are left to the tests, which add them with walker_put.
// A launch then finds them through the real table and their class slots, and its results show in
// the weapon's fields, in g_sent and in the count of beam segments.
class LinkWorld : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // Comes before the first cxx_operator_new, since the walkers' body arrays and the part
        // locks are allocated from this heap.
        use_real_heap();
        guest_fill(S, 0, 0x10000);
        for (auto& a : g_walkers) a = WalkerAnswers{};
        g_sent.clear();
        sim_start_up(ctx);
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::walker_type_descriptor);
        gcall<entry::walker_entity_register_ctor>(ctx);
        object_message_log::host_open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); }, 32);
        // Put in after host_open, so that this function is the last one registered at HOOK and
        // receives the messages.
        register_double(object_message_log::HOOK, hooked);
        // The image: corners and lock parts are bone bodies 0..3; the outline's definition with
        // its bank resolved; the beam registry's tuning.
        image_table_put(entry::part_lock_corner_parts, {0u, 1u, 2u, 3u});
        // Part k is body k and corner k alike, so a part number in a message can be read directly
        // as a corner of the square.
        image_table_put(entry::link_part_table, {0u, 1u, 2u, 3u});
        image_table_put(entry::part_lock_segment_def, {f2u(1.0f), f2u(1.0f), 0, 0, f2u(1.0f), 0, 0});
        // Two words side by side: a finished link does 25 damage, and the wait for the linked
        // object ends once it passes 1.
        image_table_put(entry::link_damage_amount.addr, {f2u(25.0f), f2u(1.0f)});  // the damage, the wait limit
        image_table_put(entry::link_tilt_probe_length.addr, {f2u(1.0f), f2u(1000.0f), f2u(0.75f)});
        // With the launch speed of 3 set below, this scale of 2 gives the linked shot its speed of
        // 6.
        image_table_put(entry::tracer_style_speed_scale.addr, {f2u(2.0f)});
        gcall<entry::fxreg_reset>(ctx);
        // The corners of a walker's square are 2 apart, 4 when squared, so its sides are long
        // enough to be added while a segment of no length is not.
        entry::fxreg_min_length_sq.set(0.01f);
        entry::fxreg_initial_factor.set(1.0f);
        entry::fxreg_initial_step.set(-1.0f);
        // The time of one frame. The link's wait thus grows 0.4, 0.8, 1.2 and passes its limit of
        // 1 in the third frame.
        entry::game_delta.set(0.4f);
        // The carrier, steered here, at the position its slot +316 gives.
        weapon_test::carrier_put(CARRIER, CVT, CFN, C_ID_AT, carrier_slot, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        set(CARRIER + C_ID_AT, oroot::id, CARRIER_ID);
        carrier_at(Vec3{0, 0, 10});
        for (u32 n = 0; n < 0x300; n += 4) {
            wr32(WVT + n, WFN + n);
            register_double(WFN + n, walker_slot);
        }
        // The words before the class table give the offsets of the walker's bases, which is how
        // code holding one base finds another. The model base and the replicated base lie at
        // different places, unlike the carrier's two.
        wr32(WVT - 12, walker::MODEL_AT);
        wr32(WVT - 16, walker::REPLICATED_AT);
        weapon_test::ready_weapon(W, CARRIER, 0x29893637u);
        set(W, progress_owner, NO_OBJECT);
        set(W, range, RANGE);
        set(W, launch_speed, 3.0f);
        set(W, attach_point, 0u);
        set(W, counter, 2);
    }
    // Writes the place that carrier_slot returns for slot 316, so the move takes effect at the
    // next call of that slot.
    static void carrier_at(Vec3 p) { vec3_put(POS + 0x100, p); }
    // Walker i (id 8 + i) at `at` with its four corner bodies round `at`, filed in the table.
    u32 walker_put(u32 i, Vec3 at, float health = 100.0f) {
        const u32 w = WALKERS + WALKER_SPAN * i;
        set(w, world_obj::vtable, WVT);
        set(w + walker::REPLICATED_AT, oroot::vtable, WVT);
        set(w + walker::REPLICATED_AT, oroot::id, FIRST_WALKER_ID + i);
        // The health the link's frame looks at; a test writes 0 here to make the walker dead.
        wrf(w + walker::MODEL_AT + 84, health);
        g_walkers[i].at = at;
        // The order runs round the square, so corners k and k + 1 share a side and so do 3 and 0.
        // The lock's walk and the outline both rely on this: one step is one side.
        const Vec3 corners[4] = {{1, 0, 1}, {-1, 0, 1}, {-1, 0, -1}, {1, 0, -1}};
        // Four words, one for each body. Test objects' fields point to it, so it comes from the
        // guest heap.
        const u32 array = gcall<entry::cxx_operator_new>(ctx, 16u);
        for (u32 k = 0; k < 4; ++k) wr32(array + 4 * k, body_at(at + corners[k]));
        set(w, walker::bodies, array);
        set(w, walker::body_count, 4u);
        // Filing is left until the id, health and bodies are in place. A walker must be taken out
        // of the table again before this is called for the same index a second time.
        gcall<entry::walker_table_insert>(ctx, u32{entry::walker_table}, w);
        return w;
    }
    // Makes a simulation body and places it at p. The position is passed by address, so it is
    // written to scratch memory at DEF + 0x100 first.
    u32 body_at(Vec3 p) {
        const u32 h = gcall<entry::sim_handle_create>(ctx, 3u);
        vec3_put(DEF + 0x100, p);
        gcall<entry::simbody_set_position_plain>(ctx, h, DEF + 0x100);
        return h;
    }
    // Makes a lock in the middle of its walk. The init takes a part, not a corner, but with the
    // image's corner parts 0 to 3 the two numbers are equal. It also resets the current corner,
    // step and laps, so these must be set after it.
    u32 lock_make(u32 walker_id, u32 start_corner, u32 current_corner, i32 step, u32 laps) {
        const u32 l = gcall<entry::cxx_operator_new>(ctx, plock::size);
        gcall<entry::part_lock_init>(ctx, l, walker_id, start_corner);
        set(l, plock::current, current_corner);
        set(l, plock::step, step);
        set(l, plock::laps, laps);
        return l;
    }
    // Counts what the beam registry holds since its last reset. A test that checks more than one
    // drawing must reset the registry between them.
    u32 segments() const { return entry::fxreg_count.get(); }
};

// ---- The part lock ------------------------------------------------------------------------------
// Round the walker at the origin the side flags are (x < 1, z < 1, x > -1, z > -1).

TEST_F(LinkWorld, TheLockWalksRoundByItsSidesAndDropsInsideOrWithoutItsWalker) {
    walker_put(0, Vec3{0, 0, 0});
    const u32 id = FIRST_WALKER_ID, point = DEF;
    struct Case {
        const char* what;
        i32 step;
        u32 start;
        Vec3 p;
        u32 current;  // after the update
        i32 step_after;
        u32 laps;
        bool active;
    };
    // The locks start at corner 0 with the step given. At (-3, 0, 0) the flags are (true, true,
    // false, true): a still lock moves to corner 1 and takes the step +1. With the start at corner
    // 1 the same move arrives where the walk began and counts a lap. Turning back to corner 3 does
    // not, as 3 is not the start.
    const Case cases[] = {
        {"still: outside its own edge", 0, 0, {3, 0, 0}, 0, 0, 0, true},
        {"still: the previous edge asks for -1", 0, 0, {0, 0, -3}, 3, -1, 0, true},
        {"still: the next edge asks for +1", 0, 0, {-3, 0, 0}, 1, 1, 0, true},
        {"+1: both sides ahead, back at the start: a lap", 1, 1, {-3, 0, 0}, 1, 1, 1, true},
        {"+1: the previous side does not matter", 1, 1, {0, 0, -3}, 1, 1, 1, true},
        {"+1: behind its own edge but ahead of the next: dropped", 1, 1, {3, 0, 0}, 0, 1, 0, false},
        {"-1: the previous edge lets it on", -1, 1, {0, 0, -3}, 3, -1, 0, true},
        {"-1: opposite side clear: dropped", -1, 1, {-3, 0, 0}, 0, -1, 0, false},
        {"-1: the same with the next side clear too", -1, 1, {-3, 0, 3}, 0, -1, 0, false},
        {"-1: opposite side set: it waits", -1, 1, {0, 0, 3}, 0, -1, 0, true},
        {"inside every edge: dropped", 0, 0, {0, 0, 0}, 0, 0, 0, false},
    };
    for (const Case& k : cases) {
        // Each case gets a fresh lock, since an update changes the corner, step, laps and active
        // byte that the next case would start from.
        const u32 l = lock_make(id, k.start, 0, k.step, 0);
        vec3_put(point, k.p);
        gcall<entry::part_lock_update>(ctx, l, point);
        EXPECT_EQ(get(l, plock::current), k.current) << k.what;
        EXPECT_EQ(get(l, plock::step), k.step_after) << k.what;
        EXPECT_EQ(get(l, plock::laps), k.laps) << k.what;
        EXPECT_EQ(get(l, plock::active) != 0, k.active) << k.what;
    }
    // Without its walker (id 999, or one being removed) the lock drops in the update and the draw.
    for (const bool removing : {false, true}) {
        // The first round names no walker at all, the second a walker still in the table but
        // marked as being removed. That mark is never cleared, so this round has to come last.
        const u32 l = lock_make(removing ? id : OBJECT_ID_NONE, 0, 0, 0, 0);
        if (removing) set(WALKERS + walker::REPLICATED_AT, oroot::flags, oroot::REMOVING);
        // Outside the edge at x = 1, where the first case above shows that a lock with its walker
        // stays active. The drop can therefore come from nothing but the walker.
        vec3_put(point, Vec3{3, 0, 0});
        gcall<entry::part_lock_update>(ctx, l, point);
        EXPECT_EQ(get(l, plock::active), 0u) << "update, removing " << removing;
        set(l, plock::active, u8{1});
        // The active byte was just set again by hand, so it is the draw itself that must clear it,
        // not the update before.
        gcall<entry::part_lock_draw>(ctx, l);
        EXPECT_EQ(get(l, plock::active), 0u) << "draw, removing " << removing;
        EXPECT_EQ(segments(), 0u);
    }
}

// A full lap adds 4 segments and each further step 1: two laps make 8, a lap and a step make 5.
// From corner 1 to 3 it is 2 either way, through 2 going forward or through 0 going backward. With
// a step of 0 the walk would never arrive at corner 2, so this row also proves that the drawing
// stops by itself.
TEST_F(LinkWorld, TheOutlineDrawsEachFullLapAndTheStepsOfTheLapInProgress) {
    walker_put(0, Vec3{0, 0, 0});
    struct Case {
        const char* what;
        u32 laps, start, current;
        i32 step;
        u32 segments;
    };
    const Case cases[] = {
        {"two laps, back at the start", 2, 1, 1, 1, 8},
        {"no lap, corner 1 to 3 forward", 0, 1, 3, 1, 2},
        {"no lap, corner 1 to 3 backward", 0, 1, 3, -1, 2},
        {"a lap and one step", 1, 0, 1, 1, 5},
        {"not moving, yet elsewhere: the walk ends, its empty steps add nothing", 0, 0, 2, 0, 0},
    };
    for (const Case& k : cases) {
        gcall<entry::fxreg_reset>(ctx);
        const u32 l = lock_make(FIRST_WALKER_ID, k.start, k.current, k.step, k.laps);
        gcall<entry::part_lock_draw>(ctx, l);
        EXPECT_EQ(segments(), k.segments) << k.what;
    }
    // Each segment is a held beam of the outline's definition, kind 1, with no life left.
    gcall<entry::fxreg_reset>(ctx);
    gcall<entry::part_lock_draw>(ctx, lock_make(FIRST_WALKER_ID, 0, 1, 1, 0));
    // The next serial less one belongs to the segment just added. The lookup gives 0 when there is
    // no such entry, so that is ruled out before the fields are read.
    const u32 e = gcall<entry::fxreg_find_index>(ctx, entry::fxreg_next_serial.get() - 1);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(get(e, fxent::flags) & fxent::HELD, fxent::HELD);
    EXPECT_EQ(get(e, fxent::draw_mode), 1u);
    EXPECT_EQ(get(e, fxent::life), 0.0f);
    EXPECT_EQ(get(e, fxent::def), u32{entry::part_lock_segment_def});
    // Segments shorter than the registry's least length are not added.
    gcall<entry::fxreg_reset>(ctx);
    // The limit is squared, so 100 asks for a length of 10. The walker's sides are 2 long and none
    // of the two laps' 8 segments is added.
    entry::fxreg_min_length_sq.set(100.0f);
    gcall<entry::part_lock_draw>(ctx, lock_make(FIRST_WALKER_ID, 0, 0, 1, 2));
    EXPECT_EQ(segments(), 0u);
}

TEST_F(LinkWorld, ALockStartsAtTheLastCornerHoldingItsPart) {
    // Part 5 sits at corners 0 and 2, and the lock must take 2: a later match replaces an earlier
    // one.
    image_table_put(entry::part_lock_corner_parts, {5u, 6u, 5u, 7u});
    const u32 l = gcall<entry::cxx_operator_new>(ctx, plock::size);
    // Filled with junk, so that a field the init failed to write would not pass as 0 or 1 by
    // chance.
    guest_fill(l, 0xAB, plock::size);
    gcall<entry::part_lock_init>(ctx, l, 42u, 5u);
    EXPECT_EQ(get(l, plock::walker_id), 42u);
    EXPECT_EQ(get(l, plock::start), 2u);
    EXPECT_EQ(get(l, plock::current), 2u);
    EXPECT_EQ(get(l, plock::laps), 0u);
    EXPECT_EQ(get(l, plock::step), 0);
    EXPECT_EQ(get(l, plock::active), 1u);
    // The lock is used again with its start at 2, so the 0 expected here must be written by this
    // call.
    gcall<entry::part_lock_init>(ctx, l, 42u, 9u);
    EXPECT_EQ(get(l, plock::start), 0u) << "a part no corner holds";
}

// ---- The linked launch --------------------------------------------------------------------------

TEST_F(LinkWorld, TheLaunchLocksTheNearestActiveWalkerInRangeAndItsNearestPart) {
    struct Case {
        const char* what;
        Vec3 a, b;
        u32 state_a;
        u32 walker_id;  // locked, 0 none
    };
    const Case cases[] = {
        {"two at the same distance: the first met", {10, 0, 10}, {-10, 0, 10}, 1, FIRST_WALKER_ID},
        {"the nearer", {15, 0, 10}, {-10, 0, 10}, 1, FIRST_WALKER_ID + 1},
        {"exactly at the range and beyond", {20, 0, 10}, {0, 0, 31}, 1, 0},
        {"an inactive one is passed over", {1, 0, 10}, {-10, 0, 10}, 2, FIRST_WALKER_ID + 1},
    };
    for (const Case& k : cases) {
        g_sent.clear();
        set(W, part_lock, 0u);
        set(W, counter, 2);
        // Both walkers are filed anew for each case and taken out at its end, as the table must
        // not hold the same walker twice.
        const u32 a = walker_put(0, k.a), b = walker_put(1, k.b);
        g_walkers[0].state = k.state_a;
        gcall<entry::weapon_link_launch>(ctx, W);
        const u32 l = get(W, part_lock);
        EXPECT_EQ(l != 0 ? get(l, plock::walker_id) : 0u, k.walker_id) << k.what;
        // The counter goes from 2 to 1 when a walker is locked. A launch that finds none uses
        // nothing up and sends nothing.
        EXPECT_EQ(get(W, counter), k.walker_id != 0 ? 1 : 2) << k.what;
        EXPECT_EQ(g_sent.size(), k.walker_id != 0 ? 1u : 0u) << k.what;
        for (const u32 w : {a, b}) gcall<entry::walker_table_remove>(ctx, u32{entry::walker_table}, w);
    }
}

TEST_F(LinkWorld, TheLaunchMessageCarriesThePartAndTheClampedHold) {
    // Walker 8 straight ahead: its corners 0 and 1 (z = 6) are equally near; the lower wins.
    walker_put(0, Vec3{0, 0, 5});
    struct Case {
        float hold, full, fraction;
    };
    // The fraction is hold over full hold, kept between 0 and 0.75 here: 3 / 1 becomes 0.75 and -1
    // / 1 becomes 0. A full hold of 0 gives the upper limit without a division.
    const Case cases[] = {{0.25f, 1.0f, 0.25f}, {3.0f, 1.0f, 0.75f}, {-1.0f, 1.0f, 0.0f}, {0.5f, 0.0f, 0.75f}};
    for (const Case& k : cases) {
        g_sent.clear();
        set(W, progress_owner, NO_OBJECT);
        set(W, hold_time, k.hold);
        set(W, full_hold, k.full);
        gcall<entry::weapon_link_launch>(ctx, W);
        ASSERT_EQ(g_sent.size(), 1u);
        const Sent& m = g_sent[0];
        EXPECT_EQ(m.kind, 0x80BEu);
        EXPECT_EQ(m.route, CARRIER_ID);
        EXPECT_EQ(m.id, CARRIER_ID);
        EXPECT_EQ(m.f(56), k.fraction) << k.hold << " of " << k.full;
        EXPECT_EQ(m.words[16 / 4], CARRIER_ID);
        EXPECT_EQ(m.words[12 / 4], PLAYER_ID);
        EXPECT_EQ(m.words[52 / 4], FIRST_WALKER_ID);
        EXPECT_EQ(m.words[64 / 4], 0u) << "the lower of two equal parts";
        // Words 68 to 76 hold the chosen part's point, here corner 0 at (1, 0, 6).
        EXPECT_EQ(m.f(68), 1.0f);
        EXPECT_EQ(m.f(76), 6.0f);
        EXPECT_EQ(m.f(28 + 8), 10.0f) << "the start point is the weapon's";
        // Toward (1, 0, 6) from (0, 0, 10), at speed 2 x 3.
        const float len = std::sqrt(17.0f);
        EXPECT_FLOAT_EQ(m.f(40), 6.0f / len);
        EXPECT_FLOAT_EQ(m.f(48), -24.0f / len);
    }
    // Off this machine the lock is still made and the counter stepped, but nothing is sent.
    g_sent.clear();
    set(W, flags, get(W, flags) & ~LOCAL);
    set(W, counter, 1);
    // A lock is still held from the last case, yet this firing launches again: a lock alone does
    // not turn it into a release.
    gcall<entry::weapon_link_launch>(ctx, W);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_NE(get(W, part_lock), 0u);
    EXPECT_EQ(get(W, counter), 0);
}

// A part without a body leaves no point to compare: it is passed over, and with none at all the
// point sent is the walker's own position.
TEST_F(LinkWorld, PartsWithoutABodyAreNeverChosen) {
    const u32 w = walker_put(0, Vec3{0, 0, 5});
    const u32 array = get(w, walker::bodies);
    // Leaves body 2 at (-1, 0, 4), which is farther from the weapon than corners 0 and 1 were. It
    // can be chosen only if the parts without a body are skipped.
    for (const u32 k : {0u, 1u, 3u}) wr32(array + 4 * k, 0u);
    gcall<entry::weapon_link_launch>(ctx, W);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].words[64 / 4], 2u);
    EXPECT_EQ(g_sent[0].f(68), -1.0f);
    EXPECT_EQ(g_sent[0].f(76), 4.0f);
    g_sent.clear();
    set(w, walker::body_count, 0u);
    // With a body count of 0 the part number falls back to 0, so the message still goes out with a
    // usable point: (0, 0, 5), where the walker stands.
    gcall<entry::weapon_link_launch>(ctx, W);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].words[64 / 4], 0u);
    EXPECT_EQ(g_sent[0].f(68), 0.0f);
    EXPECT_EQ(g_sent[0].f(76), 5.0f) << "the walker's own position";
}

// With progress_owner already set, firing drops the lock and the owner's id and leaves the counter
// at 2, although a walker stands in range. Id 1234 names no object, which the release has to cope
// with.
TEST_F(LinkWorld, ASecondFiringOnlyReleasesTheLink) {
    walker_put(0, Vec3{0, 0, 5});
    set(W, progress_owner, 1234u);
    set(W, part_lock, lock_make(FIRST_WALKER_ID, 0, 0, 0, 0));
    gcall<entry::weapon_link_launch>(ctx, W);
    EXPECT_EQ(get(W, part_lock), 0u);
    EXPECT_EQ(get(W, progress_owner), NO_OBJECT);
    EXPECT_TRUE(g_sent.empty()) << "no linked object to tell, and no launch";
    EXPECT_EQ(get(W, counter), 2);
    // Without a carrier nothing is searched.
    set(W, weapon::carrier, 0u);
    gcall<entry::weapon_link_launch>(ctx, W);
    EXPECT_EQ(get(W, part_lock), 0u);
}
}  // namespace
}  // namespace weapons_weapon_link_unit_test

namespace weapons_weapon_link_unit_test {
namespace {
// ---- The link's frame ---------------------------------------------------------------------------
// The carrier is the starfighter the table of starfighters holds; the linked object is a test
// object in the table of linked objects, owned by the carrier and bound to walker 8.
constexpr u32 L = S + 0x5000, LVT = S + 0x5800, LFN = S + 0x5C00, LINKED_ID = 300, LINK_KIND = 0x29893637u;
// A bit of the starfighter's flags. While it is set and there is no linked object yet, the link's
// wait runs; it is cleared when the wait passes its limit and when the walker is hurt.
constexpr u32 LOCK_REQUESTED = 0x4;

// Adds the linked object, bound to walker 8 and owned by the carrier, to the world above. The
// tests put the weapon in its linked state by hand with linked(), without a launch, then call
// frame() and look at the lock, the starfighter's flags, the segments and the messages.
class LinkFrame : public LinkWorld {
protected:
    void SetUp() override {
        LinkWorld::SetUp();
        gcall<entry::flyer_file_init_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::item_visual_statics_ctor>(ctx);
        // Written again after assumed_c_image_data_stand_in, so the damage of 25 and the wait
        // limit of 1 hold here whatever that call put in their place.
        image_table_put(entry::link_damage_amount.addr, {f2u(25.0f), f2u(1.0f)});
        // The linked object: its id base at +0x100 (kind, id), its second base at +0x200 (the
        // walker it is bound to, its position slot).
        wr32(LVT - 16, 0x100);
        wr32(LVT - 12, 0x200);
        // All 16 slots lead to one function, which answers with the address of the object's
        // position.
        for (u32 n = 0; n < 0x40; n += 4) wr32(LVT + n, LFN);
        register_double(LFN, [](CpuContext& c, u32) { c.v0() = POS + 0x200; });
        vec3_put(POS + 0x200, Vec3{0, 0, 4});
        set(L, world_obj::vtable, LVT);
        set(L + 0x100, oroot::vtable, LVT);
        set(L + 0x100, oroot::id, LINKED_ID);
        wr32(L + 0x100 + 12, LINK_KIND);
        wr32(L + 0x200, LVT);
        // The walker's id is read from the second base, at +256. One test replaces it with
        // OBJECT_ID_NONE to get an object bound to nothing.
        wr32(L + 0x200 + 256, FIRST_WALKER_ID);
        // The owner's id. The waiting weapon takes the object as its own when this is the
        // carrier's id and passes it over otherwise.
        wr32(L + 72, CARRIER_ID);
        gcall<entry::net8011_table_insert>(ctx, u32{entry::item_visual_table}, L);
    }
    // Not part of SetUp, because the first test needs a carrier that the table of starfighters
    // does not hold.
    void starfighter() { gcall<entry::flyer_table_add>(ctx, u32{entry::flyer_table}, CARRIER); }
    void linked(u32 laps) {
        set(W, progress_owner, LINKED_ID);
        set(W, part_lock, lock_make(FIRST_WALKER_ID, 0, 0, 0, laps));
    }
    void frame() { gcall<entry::weapon_link_update>(ctx, W); }
    // Letting go means both: the lock is gone and no linked object is named any more. A test that
    // finds just one of them changed is not looking at a release.
    bool released() const { return get(W, part_lock) == 0 && get(W, progress_owner) == NO_OBJECT; }
};

TEST_F(LinkFrame, ACarrierThatIsNoStarfighterLetsGoEveryFrame) {
    walker_put(0, Vec3{0, 0, 0});
    for (u32 n = 0; n < 2; ++n) {
        // Linked again before each frame, since the release in the first one leaves nothing for
        // the second to let go of.
        linked(0);
        frame();
        EXPECT_TRUE(released()) << "frame " << n;
    }
}

TEST_F(LinkFrame, TheWaitForTheLinkedObjectEndsAtItsLimit) {
    starfighter();
    wr32(L + 72, CARRIER_ID + 1);  // someone else's
    set(CARRIER, flyer::flags, LOCK_REQUESTED);
    set(W, part_lock, lock_make(FIRST_WALKER_ID, 0, 0, 0, 0));
    // Two frames of 0.4 stay below the limit of 1, so the lock must survive them. The third brings
    // the wait to 1.2 and ends it.
    for (const float waited : {0.4f, 0.8f}) {
        frame();
        EXPECT_FLOAT_EQ(get(W, link_wait), waited);
        EXPECT_NE(get(W, part_lock), 0u);
    }
    frame();
    EXPECT_EQ(get(W, part_lock), 0u) << "past the limit";
    EXPECT_EQ(get(CARRIER, flyer::flags) & LOCK_REQUESTED, 0u);
    // The request bit was cleared with the lock, so this frame sets the wait back to 0 instead of
    // counting on.
    frame();
    EXPECT_EQ(get(W, link_wait), 0.0f) << "nothing requested any more";
    // Once its own object shows up the link takes its id and the wait stops.
    set(CARRIER, flyer::flags, LOCK_REQUESTED);
    set(W, link_wait, 0.8f);
    // The object now belongs to the carrier. The wait of 0.8 would pass the limit in this frame,
    // but finding the object comes first and sets it to 0.
    wr32(L + 72, CARRIER_ID);
    frame();
    EXPECT_EQ(get(W, progress_owner), LINKED_ID);
    EXPECT_EQ(get(W, link_wait), 0.0f);
}

TEST_F(LinkFrame, TwoLapsHurtTheWalkerOneLapFollowsIt) {
    starfighter();
    // The walker stands at height 2 and so do its four bodies, which is where the expected level
    // height comes from.
    walker_put(0, Vec3{0, 2, 0});
    set(CARRIER, flyer::flags, LOCK_REQUESTED);
    linked(1);
    frame();
    EXPECT_FALSE(released());
    EXPECT_EQ(get(CARRIER, flyer::level_height), 2.0f) << "the followed part's height";
    // One segment to the followed part and 4 for the lap make 5.
    EXPECT_EQ(segments(), 5u) << "the segment to the part and one lap";
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(get(CARRIER, flyer::flags) & LOCK_REQUESTED, LOCK_REQUESTED);

    // Without this reset the 5 segments of the first frame would be counted along with those of
    // the next.
    gcall<entry::fxreg_reset>(ctx);
    set(get(W, part_lock), plock::laps, 2u);
    frame();
    ASSERT_EQ(g_sent.size(), 1u);
    const Sent& m = g_sent[0];
    EXPECT_EQ(m.kind, 0x8001u);
    EXPECT_EQ(m.id, CARRIER_ID);
    // The fourth word is the damage, 25 as a float's bits; the second and third name the carrier
    // and its player.
    EXPECT_EQ(m.words, (std::vector<u32>{0u, CARRIER_ID, PLAYER_ID, f2u(25.0f), 0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 0u}));
    EXPECT_EQ(get(CARRIER, flyer::flags) & LOCK_REQUESTED, 0u);
    // Two laps of 4 segments and none to a part: after the second lap the link no longer follows
    // one.
    EXPECT_EQ(segments(), 8u);
    EXPECT_FALSE(released());

    // A dead walker is only outlined; one out of range lets go.
    g_sent.clear();
    // The lock still has its two laps, so it is the health of 0 alone that keeps a second damage
    // message from being sent.
    wrf(WALKERS + walker::MODEL_AT + 84, 0.0f);
    frame();
    EXPECT_FALSE(released());
    EXPECT_TRUE(g_sent.empty());
    // Alive again and with no laps, so neither death nor damage decides the frame. The walker is
    // about 10 from the carrier, well past the new range of 5.
    wrf(WALKERS + walker::MODEL_AT + 84, 50.0f);
    set(get(W, part_lock), plock::laps, 0u);
    set(W, range, 5.0f);
    frame();
    EXPECT_TRUE(released());
}

TEST_F(LinkFrame, AnUnboundObjectIsDrawnToOnlyOffThisMachine) {
    starfighter();
    wr32(L + 0x200 + 256, OBJECT_ID_NONE);
    wr32(L + 112, 2);
    set(W, flags, get(W, flags) & ~LOCAL);
    linked(0);
    frame();
    EXPECT_FALSE(released());
    EXPECT_EQ(segments(), 1u) << "from the object to the weapon";
    set(W, flags, get(W, flags) | LOCAL);
    // The same state with LOCAL set must let go: an object bound to no walker keeps its link just
    // on the machines that do not steer the weapon.
    frame();
    EXPECT_TRUE(released());
}
}  // namespace
}  // namespace weapons_weapon_link_unit_test
