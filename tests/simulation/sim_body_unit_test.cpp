// The body interface: handles and bodies in their id maps, motion type, mass and shape, the flag
// and scalar accessors, placement, turning and velocities. The body reset, origin sync, step-state
// clearing, disabled switch and link test are the real ones; the box and inertia updates, the
// shape build and the kinematic move are doubles at their entries that do what those routines
// are described to do, as far as these tests look.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/fixed_pool.h"
#include "game/models/entries.h"
#include "game/simulation/sim_body.h"
#include "game/simulation/sim_world.h"
#include "tests/platform/services_fixture.h"

namespace sim_body_unit_test {
constexpr float STEP_SCALE = 0.5f, VEL_K = 1.0f, DEFAULT_INV_MASS = 0.25f, KMIN = 0.5f, KS = 0.4f, KB = 1.0f;
constexpr float K256 = 0.8f, K264_SET = 1.0f, K264_GET = 2.0f, K268_SET = 1.0f, K268_GET = 3.0f;
constexpr u32 SOURCE = 0x09300000u;  // shape sources: a class table word, then the box
constexpr u32 SOURCE_VT = 0x09301000u, SOURCE_WORD_FN = 0x09301100u;  // their class and its word method
constexpr u32 SCRATCH = services_test::SCRATCH;


// The index stack model: the taken part of the array and what the give-back does to it.
struct ModelBlock {
    // The first id of the block; an id is this base plus an index from the array, so a block with
    // base 16 and sixteen entries covers 16 to 31.
    i32 base;
    // A permutation of the indices 0 to per_block - 1. Its first `used` entries are handed out and
    // the rest are free, with the next index to hand out at position `used`.
    std::vector<i32> arr;
    i32 used = 0;
};
// Predicts which id the guest code gives out next. The order in which ids are reused is part of
// what is tested, so the model has to repeat the swaps of the index stack and not merely keep a
// set of free ids.
struct IdModel {
    i32 per_block;
    std::vector<ModelBlock> blocks;  // newest first
    // Searches the blocks from newest to oldest for a free index and opens a new block only when
    // each of them is full. A free id in a newer block therefore goes out before one in an older
    // block.
    i32 take() {
        for (ModelBlock& b : blocks)
            if (b.used < per_block) return b.base + b.arr[(size_t)b.used++];
        // Finds the lowest multiple of per_block that no block uses. The list is not sorted by
        // base, so a match forces another pass: with bases 16 and 0, the first pass moves the
        // candidate to 16, the second to 32, and the third finds no match.
        i32 base = 0;
        for (bool again = true; again;) {
            again = false;
            for (const ModelBlock& b : blocks)
                if (b.base == base) base += per_block, again = true;
        }
        ModelBlock nb{base, {}, 0};
        for (i32 i = 0; i < per_block; ++i) nb.arr.push_back(i);
        blocks.insert(blocks.begin(), nb);
        // The new block is at the front and empty, so this goes one level deep and returns the new
        // block's base.
        return take();
    }
    // Swaps the returned index with the last taken one, then shortens the taken part, so the id
    // just returned is the next one its block gives out. With 0 1 2 3 and three taken, giving back
    // 0 leaves 2 1 0 3 with two taken, and the next take yields 0.
    void give(i32 id) {
        for (ModelBlock& b : blocks) {
            if (id < b.base || id >= b.base + per_block) continue;
            // Only the taken part is searched, so an id that is not out fails the assertion below
            // and leaves the array as it was.
            auto it = std::find(b.arr.begin(), b.arr.begin() + b.used, id - b.base);
            ASSERT_NE(it, b.arr.begin() + b.used);
            *it = b.arr[(size_t)b.used - 1];
            // This must follow the line above it, which still needs the old last entry. When the
            // returned index is itself the last one taken, both writes store the same value.
            b.arr[(size_t)b.used - 1] = id - b.base;
            --b.used;
        }
    }
};

// SetUp builds the maps and pools anew for each test, so ids start at 0 and tests can count on
// exact ids and block counts. The helpers pass guest addresses around, and a test reads a body's
// fields straight from guest memory to see what an entry point changed.
class SimBody : public ServicesFixture {
protected:
    // The class tables, doubles and constants are written first and the start-up routines run
    // last, so those routines find everything already in guest memory.
    void SetUp() override {
        ServicesFixture::SetUp();
        log_capture_start();
        put_vtable(entry::index_pool_vtable, {entry::index_pool_dtor, entry::index_pool_delete, entry::index_pool_give_back});
        image_table_put(entry::index_stack_vtable,
                   {entry::index_pool_dtor, entry::index_pool_delete, IMAGE_INDEX_STACK_GIVE_BACK});
        index_stack_give_back_put();
        // The shape sources' class: its word method (slot 8) answers no mesh.
        put_word(SOURCE_VT + 8, SOURCE_WORD_FN);
        // A zero answer means the source has no mesh, so the shape build falls back to a hull of
        // the box's eight corners. The tests that count points or blocks depend on that.
        register_double(SOURCE_WORD_FN, [](CpuContext& c, u32) { c.v0() = 0; });
        // The box hull's corner directions (eight, from -1 to 1 in steps of 2) and half factor.
        entry::simhull_dir_start.set(-1.0f), entry::simhull_dir_end.set(1.0f);
        entry::simhull_dir_step.set(2.0f), entry::simhull_dir_scale.set(1.0f);
        entry::simshape_half_k.set(0.5f);
        // The image's constants.
        entry::simbody_reset_unit.set(1.0f);
        entry::sim_world_step_scale.set(STEP_SCALE);
        entry::simbody_velocity_k.set(VEL_K);
        entry::simbody_default_inv_mass.set(DEFAULT_INV_MASS);
        entry::simbody_min_extent.set(KMIN);
        entry::simbody_sphere_inertia_k.set(KS);
        entry::simbody_box_inertia_k.set(KB);
        entry::simbody_restitution_max.set(K256);
        entry::simbody_linear_damping_set_k.set(K264_SET);
        entry::simbody_linear_damping_get_k.set(K264_GET);
        entry::simbody_angular_damping_set_k.set(K268_SET);
        entry::simbody_angular_damping_get_k.set(K268_GET);
        put_words(entry::vec3_zero, {0, 0, 0, 0});
        // Index i is on the diagonal of a 3 by 3 matrix when it is a multiple of 4: entries 0, 4
        // and 8 become 1 and the other six become 0.
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        // Start-up: the pools, the body map and the handle map.
        for (GuestFn init : {sim_static_init_contact_pool, sim_static_init_proxy_pools, sim_body_map_static_init,
                             sim_link_pool_static_init, sim_handle_map_static_init})
            call(init, 0, {1u, 0xFFFFu});
    }
    // Returns the guest address of the handle, or 0 when no handle could be made; callers that
    // expect a refusal compare with 0.
    u32 create(u32 type) { return gcall<entry::sim_handle_create>(ctx, type); }
    void destroy(u32 h) { gcall<entry::sim_handle_destroy>(ctx, h); }
    // Reads the body address out of the handle on each call, so a test that needs the body after
    // destroying its handle saves the address beforehand.
    static u32 body(u32 h) { return get(h, simhandle::body); }
    // Looked up on each use and not kept, because releasing the handle map turns it into 0.
    u32 handle_map() const { return sim_handle_id_map(); }
    // A shape source: the box of half extents e about the local centre o (min and max per axis).
    u32 source(u32 slot, Vec3 e, Vec3 o) {
        // A record is one word and six floats, 28 bytes, so sources 64 bytes apart do not overlap.
        // The slot also decides the address, and the address is what a rebuild compares to tell a
        // new source from the current one.
        const u32 s = SOURCE + 64 * slot;
        put_word(s, SOURCE_VT);
        // Each axis stores its low value and then its high value. For half extent 1 about a centre
        // at y = 1, the floats at s + 12 and s + 16 become 0 and 2.
        for (u32 k = 0; k < 3; ++k) {
            wrf(s + 4 + 8 * k, o[k] - e[k]);
            wrf(s + 8 + 8 * k, o[k] + e[k]);
        }
        return s;
    }
    // Fills the body's bounds with a value no refresh leaves there.
    void stale_bounds(u32 b) {
        // Six floats, a low and a high one per axis. A test that finds 1234 here afterwards knows
        // that the bounds were not recomputed.
        for (u32 w = 0; w < 6; ++w) wrf(b + simbody::bounds + 4 * w, 1234.0f);
    }
    // The bounds reach one unit (the half size of the test shapes) past the centre of mass on
    // the high side, and at least that far on the low side (the box is swept from the last centre).
    void expect_unit_bounds(u32 b, const char* what) {
        // The high side is compared exactly against the larger of the current and last centre plus
        // 1, while the low side is only an upper limit. With both centres at x = 4, the high bound
        // must be 5 and the low one at most 3.
        const Vec3 c = vec3_at(b + simbody::centre);
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(rdf(b + simbody::bounds + 8 * k + 4), std::fmax(c[k], rdf(b + simbody::prev_centre + 4 * k)) + 1.0f) << what << k;
            EXPECT_LE(rdf(b + simbody::bounds + 8 * k), c[k] - 1.0f) << what << k;
        }
    }
    // Builds a box with half extents of 1 about the offset. Give handles different slots when
    // their boxes differ, since a slot's record is overwritten in place by the next use.
    void shaped(u32 h, u32 slot, Vec3 offset = Vec3{0.0f, 0.0f, 0.0f}) {
        gcall<entry::simbody_rebuild_shape>(ctx, h, source(slot, Vec3{1.0f, 1.0f, 1.0f}, offset));
    }
    // A contact record on the body's list, from the contact pool.
    u32 contact(u32 b) {
        // Only the next link is filled in and the record goes to the front of the list. That is
        // enough for tests that ask whether an operation emptied a body's contacts.
        const u32 r = gcall<entry::pool_alloc>(ctx, entry::sim_contact_pool);
        set(r, simcontact::next, get(b, simbody::contacts));
        set(b, simbody::contacts, r);
        return r;
    }
    // A link between two bodies, at the front of the world list.
    u32 link(u32 a, u32 b) {
        // Fills in the two ends and the list link. The order of the ends matters to some tests,
        // which put the affected body second to check that links are found from either side.
        const u32 e = gcall<entry::pool_alloc>(ctx, entry::sim_link_pool);
        set(e, simlink::body_a, a);
        set(e, simlink::body_b, b);
        set(e, simlink::list_next, entry::sim_link_list.get());
        entry::sim_link_list.set(e);
        // The count is kept in step with the list because the tests read it after links have been
        // released.
        entry::sim_link_count.set(entry::sim_link_count.get() + 1);
        return e;
    }
    std::vector<u32> links() {
        std::vector<u32> v;
        // The limit of 64 ends the walk even if the list has been damaged into a loop, so a fault
        // shows as a wrong result and not as a hang.
        for (u32 e = entry::sim_link_list.get(); e != 0 && v.size() < 64; e = get(e, simlink::list_next)) v.push_back(e);
        return v;
    }
    // Overwrites the three floats at SCRATCH, so a matrix or vector kept there for a later call
    // must be written after the last placement.
    void place(u32 h, Vec3 p, bool plain = false) {
        vec3_put(SCRATCH, p);
        if (plain)
            gcall<entry::simbody_set_position_plain>(ctx, h, SCRATCH);
        else
            gcall<entry::simbody_set_position>(ctx, h, SCRATCH);
    }
    // Returns a copy, which matters because the guest routine answers with the address of one
    // shared vector. A value saved from here survives later velocity reads.
    Vec3 velocity(u32 h) { return vec3_at(gcall<entry::simbody_get_velocity>(ctx, h)); }
};

// Compares within the few units of rounding that EXPECT_FLOAT_EQ allows, so expected values may be
// written as quotients such as 1/13. A NaN on either side fails.
void expect_vec(Vec3 got, Vec3 want, const char* what) {
    EXPECT_FLOAT_EQ(got.x, want.x) << what;
    EXPECT_FLOAT_EQ(got.y, want.y) << what;
    EXPECT_FLOAT_EQ(got.z, want.z) << what;
}

// ---- Id maps --------------------------------------------------------------------------------------

TEST_F(SimBody, IdMapsFollowAModelOverRandomCreateAndDestroyRuns) {
    // Sixteen ids per handle block and eight per body block, so the two maps open new blocks at
    // different moments and a handle's id and its body's id drift apart.
    IdModel handles{16, {}}, bodies{8, {}};
    std::map<i32, u32> live;  // handle id -> handle
    std::map<i32, i32> body_of_handle;
    // A fixed seed makes the sequence the same on each run, so a failure at a given step can be
    // repeated.
    std::mt19937 rng(109);
    for (int step = 0; step < 400; ++step) {
        // Below 40 live handles a create is chosen 65 times in 100, from there on 35 times. The
        // count thus hovers around 40, which needs at least three handle blocks and five body
        // blocks.
        const bool make = live.empty() || (rng() % 100) < (live.size() < 40 ? 65u : 35u);
        if (make) {
            // Both models advance once per create, whatever the guest code answers. The assertions
            // below stop the test at the first difference, before the two sides can diverge
            // further.
            const i32 want_h = handles.take(), want_b = bodies.take();
            const u32 h = create(2);
            ASSERT_NE(h, 0u);
            ASSERT_EQ(get(h, simhandle::handle_id), want_h) << "step " << step;
            ASSERT_EQ(get(h, simhandle::body_id), want_b) << "step " << step;
            ASSERT_FALSE(live.count(want_h));
            live[want_h] = h;
            // Destroying a handle leaves its entry here, and the next create with that id
            // overwrites it. Only ids found in `live` are looked up, so an old entry is not read.
            body_of_handle[want_h] = want_b;
        } else {
            auto it = live.begin();
            std::advance(it, (long)(rng() % live.size()));
            // The ids are copied out because the map entry is erased before the body id is looked
            // up again.
            const i32 hid = it->first, bid = body_of_handle[hid];
            destroy(it->second);
            handles.give(hid);
            bodies.give(bid);
            live.erase(it);
            EXPECT_EQ(gcall<entry::sim_body_find>(ctx, entry::sim_body_map, bid), 0u) << "a freed body id finds nothing";
        }
        // Every live handle is found at its fixed address, with its own body.
        for (const auto& [hid, h] : live) {
            // An entry's address follows from its block and index alone, so a live handle may not
            // move when other handles come and go or when blocks are added.
            ASSERT_EQ(simids::find_entry(handle_map(), hid, simhandle::size), h);
            ASSERT_EQ(gcall<entry::sim_body_find>(ctx, entry::sim_body_map, body_of_handle[hid]), body(h));
        }
    }
}

TEST_F(SimBody, TheSeventeenthHandleAndNinthBodyOpenSecondBlocks) {
    std::vector<u32> hs;
    // Seventeen is one more than a handle block holds and one more than two body blocks hold, so
    // the last create opens a second handle block and a third body block at once.
    for (int i = 0; i < 17; ++i) hs.push_back(create(2));
    const u32 hmap = handle_map(), newest = get(hmap, simidmap::head);
    // New blocks are linked in at the head, so the newest block has the higher base here and its
    // next link leads to the block based at 0.
    EXPECT_EQ(get(newest, simidblock::base), 16);
    EXPECT_EQ(get(get(newest, simidblock::next), simidblock::base), 0);
    const u32 bnewest = get(entry::sim_body_map, simidmap::head);
    ASSERT_NE(get(bnewest, simidblock::next), 0u);
    // The body blocks have bases 16, 8 and 0 from the head, so the block after the newest one
    // starts at 8.
    EXPECT_EQ(get(get(bnewest, simidblock::next), simidblock::base), 8);  // bodies 0..16 fill three blocks
    EXPECT_EQ(get(hs[16], simhandle::handle_id), 16);
    EXPECT_EQ(get(hs[8], simhandle::body_id), 8);
    // A destroyed handle's index is the next one given out: same id, same entry.
    destroy(hs[16]);
    const u32 again = create(2);
    EXPECT_EQ(again, hs[16]);
    EXPECT_EQ(get(again, simhandle::handle_id), 16);
}

TEST_F(SimBody, LookupCachesAndEraseClearsTheCacheAndFreedIdsFindNothing) {
    const u32 a = create(2), b = create(2);
    // The first body gets id 0, which the log text checked at the end relies on.
    const i32 ida = get(a, simhandle::body_id), idb = get(b, simhandle::body_id);
    const u32 map = entry::sim_body_map;
    EXPECT_EQ(gcall<entry::sim_body_find>(ctx, map, ida), body(a));
    // A successful lookup leaves its id and record in the map. Erasing must clear that pair, or
    // the next lookup could return the record of a freed id.
    EXPECT_EQ(get(map, simidmap::cached_handle), ida);
    EXPECT_EQ(get(map, simidmap::cached_record), body(a));
    // -1 is also what the cache holds when it is empty, so it must not count as a valid id.
    EXPECT_EQ(gcall<entry::sim_body_find>(ctx, map, (u32)-1), 0u);
    gcall<entry::sim_id_map_erase>(ctx, map, (u32)ida);
    EXPECT_EQ(get(map, simidmap::cached_handle), -1);
    EXPECT_EQ(gcall<entry::sim_body_find>(ctx, map, ida), 0u) << "its block covers the id, but it is not out";
    // Whether a block covers an id and whether the id is out are separate questions: the block is
    // still found although the lookup just above gave nothing.
    EXPECT_NE(gcall<entry::sim_id_map_find_block>(ctx, map, ida), 0u);
    EXPECT_EQ(gcall<entry::sim_body_find>(ctx, map, idb), body(b));
    // The only block covers ids 0 to 7, so 500 fails at the search for a block, whereas the freed
    // id 0 failed later, inside its block.
    EXPECT_EQ(gcall<entry::sim_body_find>(ctx, map, 500u), 0u) << "no block holds it";
    // Giving the same id back again changes nothing and says so.
    const u32 st = get(get(map, simidmap::head), simidblock::stack);
    // The number of indices out is compared across the second erase. If it dropped again, one
    // index would count as free twice.
    const i32 used = get(st, ipool::taken);
    gcall<entry::sim_id_map_erase>(ctx, map, (u32)ida);
    EXPECT_EQ(get(st, ipool::taken), used);
    EXPECT_TRUE(log_contains("sim_id_map_erase: id 0 of map"));
}

TEST_F(SimBody, IteratorVisitsEveryLiveHandleOnceAndSurvivesErasingTheCurrentOne) {
    std::vector<u32> hs;
    for (int i = 0; i < 20; ++i) hs.push_back(create(2));
    // Holes in both blocks: 3 and 5 in the one based at 0, and 17 in the one based at 16. The
    // iterator has to step over them.
    for (int i : {3, 17, 5}) destroy(hs[(size_t)i]);
    const u32 it = SCRATCH + 0x100, map = handle_map();
    // The iterator is a small record whose first word names the map. The walk then uses the block
    // at +4, the index within it at +16 and the entry's address at +20, with a zero block marking
    // the end.
    put_word(it, map);
    std::vector<i32> seen;
    for (gcall<entry::sim_id_map_iter_begin>(ctx, it); rd32(it + 4) != 0; gcall<entry::sim_id_map_iter_next>(ctx, it)) {
        const i32 id = get(rd32(it + 4), simidblock::base) + (i32)rd32(it + 16);
        EXPECT_EQ(rd32(it + 20), simids::find_entry(map, id, simhandle::size));
        seen.push_back(id);
        // Erasing reorders the index stack while the walk is standing on it. The step to the next
        // entry must still neither skip a live id nor visit one twice, which the comparison with
        // the seventeen expected ids proves.
        gcall<entry::sim_id_map_erase>(ctx, map, (u32)id);
    }
    // Sorted because the order of the walk is not promised. A double visit still shows, since
    // duplicates stay in the list.
    std::sort(seen.begin(), seen.end());
    std::vector<i32> want;
    for (int i = 0; i < 20; ++i)
        if (i != 3 && i != 17 && i != 5) want.push_back(i);
    EXPECT_EQ(seen, want);
}

TEST_F(SimBody, HandleMapReleaseFreesEveryBlockAndTheMap) {
    for (int i = 0; i < 20; ++i) create(2);
    const size_t before = live_blocks();
    // Cleared beforehand so that the check of this word proves the routine wrote it, and not that
    // SetUp had left it there.
    wr32(entry::sim_handle_map, 0u);
    // SetUp passes 1 as the first argument to build the map; 0 runs the release side of the same
    // routine.
    call(sim_handle_map_static_init, 0, {0u, 0xFFFFu});
    EXPECT_EQ(rd32(entry::sim_handle_map), u32{entry::sim_handle_map_vtable});
    EXPECT_EQ(sim_handle_id_map(), 0u);
    // Two blocks (record, entries, index stack and its array each) and the map record.
    EXPECT_EQ(live_blocks(), before - 9);
    EXPECT_EQ(create(2), 0u) << "no map, no handle";
}

// ---- Handles and bodies ---------------------------------------------------------------------------

TEST_F(SimBody, HandlesOfEachMotionTypeGetAnEnabledPlacedBodyInTheirList) {
    // Types 1 and 2 share the moving list and are told apart by their flag bits alone. Only a
    // static body dirties the statics, and only a kinematic one starts awake.
    struct Case {
        u32 type, head, bits;
        bool dirty, awake;
    } cases[] = {
        {0, entry::sim_static_bodies.addr, simbody::bit(simbody::STATIC), true, false},
        {1, entry::sim_moving_bodies.addr, simbody::bit(simbody::MOTION_1) | simbody::bit(simbody::DRIVE_MODE_2), false, false},
        {2, entry::sim_moving_bodies.addr, 0, false, false},
        {3, entry::sim_kinematic_bodies.addr, simbody::bit(simbody::KINEMATIC), false, true},
    };
    for (const Case& c : cases) {
        // Cleared in each round, because the static case sets it and later rounds expect it to be
        // 0.
        entry::sim_statics_dirty.set(0);
        const u32 h = create(c.type), b = body(h);
        ASSERT_NE(b, 0u);
        EXPECT_EQ(get(h, simhandle::motion_type), c.type);
        EXPECT_EQ(get(h, simhandle::shape_source), 0u);
        EXPECT_EQ(rd32(c.head), b) << "at the front of its list";
        const u32 motion_bits = simbody::bit(simbody::STATIC) | simbody::bit(simbody::KINEMATIC) |
                                simbody::bit(simbody::MOTION_1) | simbody::bit(simbody::DRIVE_MODE_2);
        // Masked to the four bits that depend on the type, since sleeping and other flags also
        // live in this word.
        EXPECT_EQ(get(b, simbody::flags) & motion_bits, c.bits) << c.type;
        EXPECT_FALSE(simbody::has(b, simbody::DISABLED)) << c.type;
        EXPECT_EQ(simbody::has(b, simbody::ASLEEP), !c.awake) << c.type;
        EXPECT_EQ(entry::sim_statics_dirty.get() != 0, c.dirty) << c.type;
        EXPECT_EQ(get(b, simbody::friction), c.type == 1 ? 0.0f : 1.0f);
        // A kinematic body is put in place by its move rule, which leaves it no velocity here.
        expect_vec(velocity(h), Vec3{0.0f, 0.0f, 0.0f}, "placed at rest");
    }
}

TEST_F(SimBody, AMotionTypeWithoutABodyGivesNoHandleAndFreesItsId) {
    const u32 first = create(2);
    // Type 4 has no body, so the handle id taken for it must be given back.
    EXPECT_EQ(create(4), 0u);
    EXPECT_TRUE(log_contains("sim_handle_create: no body for motion type 4; no handle"));
    EXPECT_EQ(create((u32)-1), 0u);
    const u32 next = create(2);
    // Two refusals lie between these creates. Had each kept its id, the new handle would be three
    // above the first and not one.
    EXPECT_EQ(get(next, simhandle::handle_id), get(first, simhandle::handle_id) + 1) << "the refused ids went back";
}

TEST_F(SimBody, DestroyingAHandleTwiceLeavesTheBodyThatTookItsIdAlone) {
    const u32 x = create(2), y = create(2);
    destroy(x);
    // The body is made without a handle, so its id is in use again while x's handle id stays free.
    // A second destroy that went by the body id alone would remove this unrelated body.
    const i32 reused = (i32)gcall<entry::sim_body_create_moving>(ctx);
    ASSERT_EQ(reused, get(x, simhandle::body_id)) << "the freed body id went to a new body";
    destroy(x);  // stale: nothing happens
    EXPECT_TRUE(log_contains("sim_handle_destroy: handle"));
    EXPECT_NE(gcall<entry::sim_body_find>(ctx, entry::sim_body_map, reused), 0u);
    EXPECT_EQ(simids::find_entry(handle_map(), get(y, simhandle::handle_id), simhandle::size), y);
    // A zero handle must be accepted and ignored.
    destroy(0);
}

TEST_F(SimBody, BodyIdsStopBelowTheLinkKeyLimit) {
    set(entry::sim_body_map, simidmap::first_base, simids::BODY_ID_LIMIT - 8);
    std::vector<i32> ids;
    // The base was moved to eight below the limit, so one block supplies the last valid ids, 65528
    // to 65535, without creating tens of thousands of bodies. The ninth request needs a block from
    // 65536 and is refused.
    for (int i = 0; i < 9; ++i) ids.push_back((i32)gcall<entry::sim_body_map_alloc_id>(ctx, entry::sim_body_map));
    EXPECT_EQ(ids[0], simids::BODY_ID_LIMIT - 8);
    EXPECT_EQ(ids[7], simids::BODY_ID_LIMIT - 1);
    EXPECT_EQ(ids[8], -1);
    EXPECT_TRUE(log_contains("sim_body_map_add_block: ids from 65536 would pass 65536; no block"));
    EXPECT_EQ(create(2), 0u) << "a handle without its body is not given out";
}

TEST_F(SimBody, DestroyingABodyTakesItOutOfListsLinksAndShape) {
    const u32 a = create(2), b = create(2), s = create(0), keep = create(2);
    // Taken before the shape is built, so that the difference gives the number of blocks one shape
    // costs. The same number must come back when the body is destroyed.
    const size_t unshaped = live_blocks();
    shaped(a, 0);
    const size_t made = live_blocks() - unshaped;  // the shape record, its hull with five arrays, two world arrays
    EXPECT_EQ(made, 9u);
    set(body(b), simbody::flags, get(body(b), simbody::flags) | simbody::bit(simbody::ASLEEP));
    set(body(s), simbody::flags, get(body(s), simbody::flags) | simbody::bit(simbody::ASLEEP));
    // Body a is the first end of this link and the second end of the next, so both directions of
    // the search are used. The third link does not involve a and must survive.
    link(body(a), body(b));
    link(body(s), body(a));
    const u32 other = link(body(b), body(keep));
    // A carrier record with two riders: a leaving rider takes one off.
    const u32 att = SCRATCH + 0x200;
    set(att, sfollower::keep, 2u);
    set(body(a), simbody::attachment, att);
    const size_t blocks = live_blocks();
    // Saved now because the handle is gone once it is destroyed, while the checks below still look
    // at the body's own fields.
    const u32 ba = body(a);
    destroy(a);
    EXPECT_EQ(links(), std::vector<u32>{other});
    EXPECT_EQ(entry::sim_link_count.get(), 1u);
    EXPECT_FALSE(simbody::has(body(b), simbody::ASLEEP)) << "a moving partner is woken";
    EXPECT_TRUE(simbody::has(body(s), simbody::ASLEEP)) << "a static partner is not";
    EXPECT_EQ(get(att, sfollower::keep), 1u) << "the destroyed body left its carrier";
    EXPECT_EQ(get(ba, simbody::shape), 0u);
    EXPECT_EQ(get(ba, simbody::world_points_a), 0u);
    EXPECT_EQ(live_blocks(), blocks - made) << "every block the shape took went back";
    for (u32 x = entry::sim_moving_bodies.get(); x != 0; x = get(x, simbody::list_next)) EXPECT_NE(x, ba);
    // With the attachment rule the record only loses its word back to the body.
    set(body(b), simbody::flags, get(body(b), simbody::flags) | simbody::bit(simbody::ATTACHMENT_RULE));
    set(body(b), simbody::attachment, att);
    // A nonzero marker, so that the zero read after the destroy shows that this word was cleared.
    put_word(att + 128, 0x1234u);
    destroy(b);
    EXPECT_EQ(rd32(att + 128), 0u);
    EXPECT_EQ(get(att, sfollower::keep), 1u) << "no rider is taken off under the attachment rule";
    entry::sim_statics_dirty.set(0);
    destroy(s);
    EXPECT_EQ(entry::sim_statics_dirty.get(), 1u);
}

TEST_F(SimBody, BodyBlockDestroyReleasesEveryRecordAndLaterBlock) {
    std::vector<u32> hs;
    // Twelve bodies fill one block of eight and half of a second, so the destroy has to follow the
    // chain as well as clear the block it was given.
    for (int i = 0; i < 12; ++i) hs.push_back(create(2));
    contact(body(hs[0]));
    contact(body(hs[11]));
    // Without this extra record the pool could become empty and return its chunk, which would
    // upset the block count compared below.
    gcall<entry::pool_alloc>(ctx, entry::sim_contact_pool);  // keeps the pool's chunk in use
    const u32 map = entry::sim_body_map, first = get(map, simidmap::head);
    const size_t blocks = live_blocks();
    gcall<entry::sim_body_block_destroy>(ctx, first);
    EXPECT_EQ(get(body(hs[0]), simbody::contacts), 0u);
    EXPECT_EQ(get(body(hs[11]), simbody::contacts), 0u);
    // Two arrays, two index stacks with their arrays and the second block record.
    EXPECT_EQ(live_blocks(), blocks - 7);
    // The destroy call leaves the record of the block it was given, which is why the count above
    // is 7 and not 8. The record is deleted here, and the map's head is cleared so that it does
    // not point at freed memory.
    gcall<entry::cxx_operator_delete>(ctx, first);
    set(map, simidmap::head, 0u);
}

// ---- Motion type, mass and shape -------------------------------------------------------------------

TEST_F(SimBody, MotionTypeChangesMoveTheBodyAndSetItsBits) {
    // The four changes cover entering and leaving the static type and both directions between
    // types 1 and 3. Either direction of a static change dirties the statics, and only becoming
    // static puts the body to sleep.
    struct Case {
        u32 from, to;
        u32 head;
        bool asleep, dirty;
    } cases[] = {
        {2, 0, entry::sim_static_bodies.addr, true, true},
        {0, 2, entry::sim_moving_bodies.addr, false, true},
        {1, 3, entry::sim_kinematic_bodies.addr, false, false},
        {3, 1, entry::sim_moving_bodies.addr, false, false},
    };
    for (const Case& c : cases) {
        const u32 h = create(c.from), b = body(h);
        shaped(h, c.from);
        contact(b);
        vec3_put(b + simbody::accumulated_velocity, Vec3{1.0f, 2.0f, 3.0f});
        // Starts as the opposite of what is expected: awake before becoming static and asleep
        // before the other changes. The check afterwards can therefore only pass if the change
        // wrote the bit.
        simbody_ops::flag_put(b, simbody::ASLEEP, c.to == 0 ? false : true);
        // Creating a static body has already set this, so it is cleared only after the create,
        // right before the call under test.
        entry::sim_statics_dirty.set(0);
        gcall<entry::simbody_set_motion_type>(ctx, h, c.to);
        EXPECT_EQ(get(h, simhandle::motion_type), c.to);
        EXPECT_EQ(rd32(c.head), b) << c.from << "->" << c.to;
        // The back link holds the address of the word that points at the body. For the first body
        // in a list that is the list head itself, not another body.
        EXPECT_EQ(get(b, simbody::list_back), c.head);
        EXPECT_EQ(simbody::has(b, simbody::STATIC), c.to == 0);
        EXPECT_EQ(simbody::has(b, simbody::KINEMATIC), c.to == 3);
        EXPECT_EQ(simbody::has(b, simbody::MOTION_1), c.to == 1);
        EXPECT_EQ(simbody::has(b, simbody::ASLEEP), c.asleep);
        EXPECT_EQ(entry::sim_statics_dirty.get() != 0, c.dirty);
        EXPECT_EQ(get(b, simbody::contacts), 0u);
        expect_vec(vec3_at(b + simbody::accumulated_velocity), Vec3{0.0f, 0.0f, 0.0f}, "accumulator");
        if (c.to == 0) expect_vec(vec3_at(b + simbody::inv_inertia), Vec3{0.0f, 0.0f, 0.0f}, "a static body's inertia");
    }
}

TEST_F(SimBody, SettingTheSameMotionTypeChangesNothing) {
    // The body is asleep from creation, and the check further down relies on that to show it was
    // not woken.
    const u32 h = create(2), b = body(h);
    contact(b);
    vec3_put(b + simbody::accumulated_velocity, Vec3{1.0f, 2.0f, 3.0f});
    entry::sim_statics_dirty.set(0);
    stale_bounds(b);
    // A marker like the one in the bounds: if the inertia update ran, it would replace 1234.
    wrf(b + simbody::world_inv_inertia, 1234.0f);
    gcall<entry::simbody_set_motion_type>(ctx, h, 2u);
    EXPECT_NE(get(b, simbody::contacts), 0u);
    EXPECT_TRUE(simbody::has(b, simbody::ASLEEP));
    EXPECT_EQ(vec3_at(b + simbody::accumulated_velocity).y, 2.0f);
    EXPECT_EQ(entry::sim_statics_dirty.get(), 0u);
    EXPECT_EQ(rdf(b + simbody::bounds), 1234.0f) << "no box refresh";
    EXPECT_EQ(rdf(b + simbody::world_inv_inertia), 1234.0f) << "no inertia update";
}

TEST_F(SimBody, AMassLessBodyTurnedMovingGetsTheDefaultInverseMass) {
    // A body with inverse mass 0 could not be moved by an impulse, so it is given 0.25. An inverse
    // mass already set, here 2, is kept.
    for (const float m : {0.0f, 2.0f}) {
        const u32 h = create(0), b = body(h);
        set(b, simbody::inv_mass, m);
        gcall<entry::simbody_set_motion_type>(ctx, h, 2u);
        EXPECT_EQ(get(b, simbody::inv_mass), m == 0.0f ? DEFAULT_INV_MASS : m);
    }
}

TEST_F(SimBody, ListsKeepTheirBackLinksAfterInsertsAndMoves) {
    // Each create inserts at the front, so the list reads c, b, a. Moving b away must join c and a
    // in both directions.
    const u32 a = create(2), b = create(2), c = create(2);
    gcall<entry::simbody_set_motion_type>(ctx, b, 3u);
    const u32 head = entry::sim_moving_bodies.addr;
    EXPECT_EQ(rd32(head), body(c));
    EXPECT_EQ(get(body(c), simbody::list_next), body(a));
    // The back link points at the next field inside c and not at c itself. Unlinking can then
    // write through it without asking whether the body is first.
    EXPECT_EQ(get(body(a), simbody::list_back), simbody::list_next.at(body(c)));
    EXPECT_EQ(get(body(a), simbody::list_next), 0u);
    EXPECT_EQ(get(body(b), simbody::list_next), 0u);
    EXPECT_EQ(get(body(b), simbody::list_back), entry::sim_kinematic_bodies.addr);
}

// For a box each axis takes the inverse mass over the sum of the squares of the other two extents:
// with 1, 2, 3 the x value is 1 / (4 + 9). A sphere uses its largest extent on all axes, KS / 9
// for an extent of 3. Extents below KMIN count as 0.5, so 0.1 adds 0.25 to a sum.
TEST_F(SimBody, InertiaOfBoxesAndSpheres) {
    struct Case {
        u32 kind;
        Vec3 extents;
        float inv_mass;
        Vec3 want;
    } cases[] = {
        {0, {1.0f, 2.0f, 3.0f}, 1.0f, {1.0f / 13.0f, 1.0f / 10.0f, 1.0f / 5.0f}},
        {2, {1.0f, 2.0f, 3.0f}, 2.0f, {2.0f / 13.0f, 2.0f / 10.0f, 2.0f / 5.0f}},   // capsules take the box rule
        {0, {0.1f, 1.0f, 1.0f}, 1.0f, {1.0f / 2.0f, 1.0f / 1.25f, 1.0f / 1.25f}},  // 0.1 counts as KMIN
        {1, {1.0f, 3.0f, 2.0f}, 1.0f, {KS / 9.0f, KS / 9.0f, KS / 9.0f}},
        {1, {0.1f, 0.2f, 0.3f}, 1.0f, {KS / (KMIN * KMIN), KS / (KMIN * KMIN), KS / (KMIN * KMIN)}},
    };
    // A fresh source for each case, as the extents differ.
    u32 slot = 0;
    for (const Case& c : cases) {
        const u32 h = create(2), b = body(h);
        gcall<entry::simbody_rebuild_shape>(ctx, h, source(slot++, c.extents, Vec3{0.0f, 0.0f, 0.0f}));
        gcall<entry::simbody_set_word272>(ctx, h, c.kind);
        // The inertia depends on the shape, the kind and the inverse mass, so it is compared only
        // after all three are set.
        gcall<entry::simbody_set_float376>(ctx, h, c.inv_mass);
        expect_vec(vec3_at(b + simbody::inv_inertia), c.want, "inverse inertia");
        // The world inertia follows: with the identity axes, its diagonal is the body's.
        for (u32 k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(rdf(b + simbody::world_inv_inertia + 20 * k), c.want[k]) << "world inertia " << k;
    }
    // No shape: zero; static or kinematic: zero mass, so zero inertia.
    const u32 bare = create(2);
    // Nonzero values, so that the zeros checked next must have been written by the update.
    vec3_put(body(bare) + simbody::inv_inertia, Vec3{5.0f, 5.0f, 5.0f});
    gcall<entry::sim_body_update_mass>(ctx, body(bare));
    expect_vec(vec3_at(body(bare) + simbody::inv_inertia), Vec3{0.0f, 0.0f, 0.0f}, "no shape");
}

TEST_F(SimBody, EffectiveInverseMassIsZeroForStaticAndKinematicBodies) {
    const u32 k = create(3), d = create(2);
    set(body(k), simbody::inv_mass, 4.0f);
    // The result comes back in float register 0. It is preset to -1 so that a routine that wrote
    // nothing cannot pass as having answered 0.
    ctx.setf(0, -1.0f);
    gcall<entry::simbody_get_float376>(ctx, k, 1u);
    EXPECT_EQ(ctx.getf(0), 0.0f);
    // The argument 0x100 has a zero low byte and so asks for the stored value, 4, although the
    // body is kinematic. With 1 the same body answers 0.
    gcall<entry::simbody_get_float376>(ctx, k, 0x100u);  // only the low byte counts
    EXPECT_EQ(ctx.getf(0), 4.0f);
    gcall<entry::simbody_get_float376>(ctx, d, 1u);
    // A new moving body has inverse mass 1; the default of 0.25 applies only when a body without
    // mass is turned moving.
    EXPECT_EQ(ctx.getf(0), 1.0f);
}

TEST_F(SimBody, ShapeRebuildsOnlyOnANewSourceAndMakesWorldPoints) {
    const u32 h = create(2), b = body(h);
    // Placed before it has a shape, so the build itself must work out the centre from the origin
    // and the shape's offset: (10, 0, 0) plus (0, 1, 0).
    place(h, Vec3{10.0f, 0.0f, 0.0f});
    const u32 src = source(0, Vec3{1.0f, 1.0f, 1.0f}, Vec3{0.0f, 1.0f, 0.0f});
    contact(b);
    gcall<entry::simbody_rebuild_shape>(ctx, h, src);
    const u32 shape = get(b, simbody::shape), wa = get(b, simbody::world_points_a);
    EXPECT_EQ(get(h, simhandle::shape_source), src);
    EXPECT_TRUE(simbody::has(b, simbody::POINTS_CURRENT));
    EXPECT_EQ(get(b, simbody::contacts), 0u);
    expect_vec(vec3_at(b + simbody::centre), Vec3{10.0f, 1.0f, 0.0f}, "centre follows the offset");
    expect_vec(vec3_at(b + simbody::prev_centre), Vec3{10.0f, 1.0f, 0.0f}, "no implied velocity");
    // The box's corner 2 (low x, high y, low z) is (-1, 2, -1) about the origin.
    EXPECT_EQ(get(get(get(b, simbody::shape), simshape::points), simpoints::count), 8u) << "a box hull";
    // A point takes 16 bytes, so point 2 is at +32. Its local position (-1, 2, -1) plus the origin
    // (10, 0, 0) gives (9, 2, -1).
    expect_vec(vec3_at(wa + 32), Vec3{9.0f, 2.0f, -1.0f}, "world point 2");
    expect_vec(vec3_at(get(b, simbody::world_points_b) + 32), Vec3{9.0f, 2.0f, -1.0f}, "its copy");
    gcall<entry::simbody_rebuild_shape>(ctx, h, src);
    EXPECT_EQ(get(b, simbody::shape), shape) << "the same source is not built again";
    // A new source replaces the record and frees the old one with its arrays.
    const size_t blocks = live_blocks();
    // The same kind of box in another slot. The new address is what makes the body build again,
    // and the equal size is what lets the block counts be compared.
    const u32 src2 = source(1, Vec3{1.0f, 1.0f, 1.0f}, Vec3{0.0f, 0.0f, 0.0f});
    gcall<entry::simbody_rebuild_shape>(ctx, h, src2);
    EXPECT_EQ(get(h, simhandle::shape_source), src2) << "the record is made from the new source";
    EXPECT_EQ(live_blocks(), blocks) << "as many blocks freed as made";
    EXPECT_NE(get(b, simbody::world_points_a), 0u) << "the new shape's arrays";
    EXPECT_TRUE(simbody::has(b, simbody::POINTS_CURRENT));
}

TEST_F(SimBody, APointCountAboveEightIsNotTrusted) {
    const u32 h = create(2), b = body(h);
    gcall<entry::simbody_rebuild_shape>(ctx, h, source(0, Vec3{1.0f, 1.0f, 1.0f}, Vec3{}));
    EXPECT_FALSE(log_contains("sim_body_rebuild_points: shape")) << "a box hull has eight points";
    // A shape record whose point count was damaged: its points are made again, and the count
    // is not trusted.
    set(get(get(b, simbody::shape), simshape::points), simpoints::count, 0x40000000u);
    // At 16 bytes a point the damaged count would come to 2^34 bytes, more than a 32-bit size can
    // hold. The rebuild must log the shape and still leave usable arrays.
    gcall<entry::sim_body_rebuild_points>(ctx, b);
    EXPECT_TRUE(log_contains("sim_body_rebuild_points: shape"));
    EXPECT_NE(get(b, simbody::world_points_a), 0u);
    EXPECT_TRUE(simbody::has(b, simbody::POINTS_CURRENT));
}

TEST_F(SimBody, ShapeKindChangesOnlyOnANewKind) {
    const u32 h = create(2), b = body(h);
    shaped(h, 0);
    contact(b);
    // With extents of 1 and inverse mass 1, the box gives 1 / (1 + 1) = 0.5 and the sphere 0.4 / 1
    // = 0.4, so the two kinds can be told apart below.
    const float box_inertia = rdf(b + simbody::inv_inertia);
    stale_bounds(b);
    // Kind 0 is what the body already has, so the call must return before it frees contacts or
    // refreshes anything.
    gcall<entry::simbody_set_word272>(ctx, h, 0u);
    EXPECT_EQ(rdf(b + simbody::bounds), 1234.0f) << "the same kind: no box refresh";
    EXPECT_NE(get(b, simbody::contacts), 0u);
    gcall<entry::simbody_set_word272>(ctx, h, 1u);
    expect_unit_bounds(b, "the sphere's box");
    // The world inertia was rebuilt from the sphere's inertia.
    for (u32 k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(rdf(b + simbody::world_inv_inertia + 20 * k), rdf(b + simbody::inv_inertia + 4 * k)) << k;
    EXPECT_NE(rdf(b + simbody::inv_inertia), box_inertia) << "the kind change gave the sphere's inertia";
    EXPECT_EQ(get(b, simbody::contacts), 0u);
    EXPECT_EQ(gcall<entry::simbody_get_word272>(ctx, h), 1u);
}

TEST_F(SimBody, DisablingFreesContactsAndAStaticBodyAlwaysDirtiesTheStatics) {
    const u32 h = create(0), b = body(h);
    contact(b);
    set(b, simbody::body_touches, 0x1234u);
    entry::sim_statics_dirty.set(0);
    // The body is already enabled, so nothing about it changes, yet the statics must still be
    // marked. The contacts stay because they are freed only when disabling.
    gcall<entry::simbody_set_disabled>(ctx, h, 0x200u);  // low byte 0: enable
    EXPECT_NE(get(b, simbody::contacts), 0u);
    EXPECT_EQ(entry::sim_statics_dirty.get(), 1u);
    gcall<entry::simbody_set_disabled>(ctx, h, 1u);
    EXPECT_EQ(gcall<entry::simbody_is_disabled>(ctx, h), 1u);
    EXPECT_EQ(get(b, simbody::contacts), 0u);
    EXPECT_EQ(get(b, simbody::body_touches), 0u);
}

// ---- Flags and settings ----------------------------------------------------------------------------

TEST_F(SimBody, FlagSettersTakeBitZeroOfTheirArgument) {
    // A setter without a matching reader has an empty test entry, whose address is 0; the loop
    // skips the read-back for it.
    struct Case {
        GuestEntry set, test;
        simbody::FlagBit bit;
    } cases[] = {
        {entry::simbody_set_flag7, {}, simbody::ROTATION_RESPONSE},
        {entry::simbody_set_flag8, {}, simbody::SEARCH_MOVING},
        {entry::simbody_set_flag10, {}, simbody::SOLVER_OPTION_A},
        {entry::simbody_set_flag12, {}, simbody::SOLVER_OPTION_B},
        {entry::simbody_set_flag13, {}, simbody::SOLVER_OPTION_C},
        {entry::simbody_set_flag14, {}, simbody::RECORD_BODY_TOUCHES},
        {entry::simbody_set_flag15, {}, simbody::RECORD_SURFACE_TOUCHES},
        {entry::simbody_set_flag22, entry::simbody_test_flag22, simbody::SKIP_MOVING_GRID},
        {entry::simbody_set_flag23, entry::simbody_test_flag23, simbody::UNTOUCHABLE},
        {entry::simbody_set_flag29, entry::simbody_test_flag29, simbody::GRAVITY_ON},
    };
    const u32 h = create(2), b = body(h);
    for (const Case& c : cases) {
        // Bit zero of these is 1, 0, 1, 0, so each call has to change the flag again. The values 3
        // and 2 show that the other bits of the argument are ignored.
        for (const u32 arg : {3u, 2u, 1u, 0u}) {
            const u32 before = get(b, simbody::flags);
            call_at(c.set.addr, {h, arg});
            // Compares the whole flag word, so a setter that also touched a neighbouring bit would
            // fail.
            EXPECT_EQ(get(b, simbody::flags), (before & ~simbody::bit(c.bit)) | ((arg & 1u) << c.bit))
                << "bit " << c.bit << " arg " << arg;
            if (c.test.addr != 0) {
                EXPECT_EQ(call_at(c.test.addr, {h}), arg & 1u);
            }
        }
    }
    // The event bits read back as set by the step.
    struct Read {
        GuestEntry test;
        simbody::FlagBit bit;
    } reads[] = {{entry::simbody_is_asleep, simbody::ASLEEP},         {entry::simbody_is_disabled, simbody::DISABLED},
                 {entry::simbody_test_flag25, simbody::SUPPORTED},    {entry::simbody_test_flag26, simbody::TOUCHED},
                 {entry::simbody_test_flag27, simbody::TOUCHED_BODY}, {entry::simbody_test_flag28, simbody::SUPPORTED_BY_SURFACE}};
    // Each reader is tried with all bits set but its own, then with only its own. The answer must
    // be exactly 1 and not the bit's mask.
    for (const Read& r : reads) {
        set(b, simbody::flags, ~simbody::bit(r.bit));
        EXPECT_EQ(call_at(r.test.addr, {h}), 0u) << r.bit;
        set(b, simbody::flags, simbody::bit(r.bit));
        EXPECT_EQ(call_at(r.test.addr, {h}), 1u) << r.bit;
    }
}

TEST_F(SimBody, GravityFlagZeroesTheAccumulatorOnlyForAZeroLowByte) {
    struct Case {
        // The flag follows bit 0, while the reset looks at the whole low byte. The value 2 clears
        // the flag yet keeps the accumulator; 256 has a zero low byte and so does both.
        u32 arg;
        bool bit, zeroed;
    } cases[] = {{0, false, true}, {1, true, false}, {256, false, true}, {2, false, false}};
    const u32 h = create(1), b = body(h);
    for (const Case& c : cases) {
        vec3_put(b + simbody::accumulated_velocity, Vec3{1.0f, 2.0f, 3.0f});
        gcall<entry::simbody_set_flag29>(ctx, h, c.arg);
        EXPECT_EQ(simbody::has(b, simbody::GRAVITY_ON), c.bit) << c.arg;
        EXPECT_EQ(vec3_at(b + simbody::accumulated_velocity).z, c.zeroed ? 0.0f : 3.0f) << c.arg;
        gcall<entry::simbody_get_vec176>(ctx, h, SCRATCH);
        EXPECT_EQ(rdf(SCRATCH + 8), c.zeroed ? 0.0f : 3.0f);
    }
}

TEST_F(SimBody, ScalarSettersClamp) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The two damping setters store their constant minus the input, held between 0 and that
    // constant: 0.25 becomes 0.75, 7 becomes 0 and -3 becomes 1. The setter at 260 has only a
    // lower limit, and the one at 252 stores its input as it is.
    struct Case {
        GuestEntry setter;
        u32 offset;
        float in, stored;
    } cases[] = {
        {entry::simbody_set_float256_clamped, 256, -1.0f, 0.0f},
        {entry::simbody_set_float256_clamped, 256, 0.5f, 0.5f},
        {entry::simbody_set_float256_clamped, 256, 5.0f, K256},
        {entry::simbody_set_float260_clamped, 260, -0.5f, 0.0f},
        {entry::simbody_set_float260_clamped, 260, 1000.0f, 1000.0f},
        {entry::simbody_set_float264, 264, 0.0f, K264_SET},
        {entry::simbody_set_float264, 264, 0.25f, K264_SET - 0.25f},
        {entry::simbody_set_float264, 264, 7.0f, 0.0f},
        {entry::simbody_set_float264, 264, -3.0f, K264_SET},
        {entry::simbody_set_float268, 268, 0.5f, K268_SET - 0.5f},
        {entry::simbody_set_float268, 268, 9.0f, 0.0f},
        {entry::simbody_set_float252, 252, -2.0f, -2.0f},
    };
    const u32 h = create(2), b = body(h);
    for (const Case& c : cases) {
        // The setters take their float in register 12, so it is loaded there before the call and
        // is not in the argument list.
        ctx.setf(12, c.in);
        call_at(c.setter.addr, {h});
        EXPECT_EQ(rdf(b + c.offset), c.stored) << c.offset << " with " << c.in;
    }
    ctx.setf(12, nan);
    call_at(entry::simbody_set_float256_clamped.addr, {h});
    // Both comparisons of a clamp are false for a NaN, so neither limit replaces it and it is
    // stored.
    EXPECT_TRUE(std::isnan(get(b, simbody::restitution))) << "a NaN passes the clamp";
    // The getters of the damping speak of K - retention, each with its own constant.
    set(b, simbody::linear_retention, 0.75f);
    call_at(entry::simbody_get_float264.addr, {h});
    EXPECT_EQ(ctx.getf(0), K264_GET - 0.75f);
    set(b, simbody::angular_retention, 0.5f);
    call_at(entry::simbody_get_float268.addr, {h});
    EXPECT_EQ(ctx.getf(0), K268_GET - 0.5f);
    ctx.setf(12, 6.0f);
    // This entry takes the body itself, whereas the getter below starts from the handle; both must
    // reach the same field.
    call_at(entry::sim_body_set_float252.addr, {b});
    call_at(entry::simbody_get_float252.addr, {h});
    EXPECT_EQ(ctx.getf(0), 6.0f);
}

TEST_F(SimBody, WordAccessorsAndTheProxyMask) {
    const u32 h = create(2), b = body(h);
    gcall<entry::simbody_set_word360>(ctx, h, 7u);
    gcall<entry::simbody_set_word364>(ctx, h, 8u);
    gcall<entry::simbody_set_word392>(ctx, h, 9u);
    gcall<entry::simbody_set_word396>(ctx, h, 10u);
    // Four different values were written, so two setters with swapped fields would show here.
    EXPECT_EQ(get(b, simbody::ignored_id), 7);
    EXPECT_EQ(get(b, simbody::touch_tag), 8u);
    EXPECT_EQ(get(b, simbody::category_mask), 9u);
    EXPECT_EQ(get(b, simbody::accept_mask), 10u);
    set(b, simbody::body_touches, 0x11u);
    set(b, simbody::surface_touches, 0x22u);
    EXPECT_EQ(gcall<entry::simbody_get_word368>(ctx, h), 0x11u);
    EXPECT_EQ(gcall<entry::simbody_get_word372>(ctx, h), 0x22u);
    // Returns the address of the bounds inside the body and not a copy, so the caller sees later
    // refreshes.
    EXPECT_EQ(gcall<entry::simbody_get_sub328>(ctx, h), b + simbody::bounds);
    // The mask: the same value keeps the proxy's gathered entries, a new one empties it.
    const u32 p = b + simbody::proxy;
    EXPECT_EQ(gcall<entry::simbody_get_u16_324>(ctx, h), 4u);
    // The face's next link is set to 0 because the record comes from the pool unfilled, and
    // emptying the list must end after this one face.
    const u32 face = gcall<entry::pool_alloc>(ctx, entry::sim_proxy_face_pool);
    set(face, simproxy_face::next, 0u);
    set(p, simproxy::faces, face);
    // Only the low 16 bits are stored and compared, so 0x10004 equals the present mask of 4 and
    // the gathered face stays.
    gcall<entry::simbody_set_id16>(ctx, h, 0x10004u);  // low 16 bits: 4, unchanged
    EXPECT_EQ(get(p, simproxy::faces), face);
    gcall<entry::simbody_set_id16>(ctx, h, 0x20u);
    EXPECT_EQ(get(p, simproxy::faces), 0u);
    EXPECT_EQ(gcall<entry::simbody_get_u16_324>(ctx, h), 0x20u);
}

TEST_F(SimBody, AHandleWithoutABodyStopsTheAccessors) {
    const u32 h = SCRATCH + 0x300;
    // An all-zero handle has a body address of 0. The accessors must stop with an error and not
    // read or write at that address.
    guest_fill(h, 0, simhandle::size);
    EXPECT_THROW(gcall<entry::simbody_wake>(ctx, h), FatalError);
    EXPECT_THROW(gcall<entry::simbody_set_flag7>(ctx, h, 1u), FatalError);
}

// ---- Placement, turning, velocity ------------------------------------------------------------------

TEST_F(SimBody, PlacingAtTheSameOriginChangesNothing) {
    const u32 h = create(2), other = create(2), b = body(h);
    shaped(h, 0);
    place(h, Vec3{1.0f, 2.0f, 3.0f});
    // Contact, link, flag and marker are all added after the first placement, since a real move
    // would drop or replace them.
    contact(b);
    link(b, body(other));
    simbody_ops::flag_put(b, simbody::POINTS_CURRENT, true);
    stale_bounds(b);
    place(h, Vec3{1.0f, 2.0f, 3.0f});
    EXPECT_NE(get(b, simbody::contacts), 0u);
    EXPECT_EQ(links().size(), 1u);
    EXPECT_TRUE(simbody::has(b, simbody::POINTS_CURRENT));
    EXPECT_EQ(rdf(b + simbody::bounds), 1234.0f) << "no box refresh";
    // A NaN never counts as the same place.
    place(h, Vec3{std::numeric_limits<float>::quiet_NaN(), 2.0f, 3.0f});
    EXPECT_EQ(get(b, simbody::contacts), 0u);
}

TEST_F(SimBody, PlacingAMovingBodyElsewhereRestsItAndDropsItsContactsAndLinks) {
    const u32 h = create(2), partner = create(2), third = create(2), b = body(h);
    shaped(h, 0, Vec3{0.0f, 1.0f, 0.0f});
    // A last centre away from the current one gives the body an implied velocity. The zero
    // velocity checked later then shows that the placement brought it to rest.
    vec3_put(b + simbody::prev_centre, Vec3{-5.0f, 0.0f, 0.0f});
    contact(b);
    // The placed body is the second end here. The partner also has a link to a third body, which
    // must survive because only links touching the placed body are released.
    link(body(partner), b);
    const u32 kept = link(body(partner), body(third));
    simbody_ops::flag_put(b, simbody::POINTS_CURRENT, true);
    stale_bounds(b);
    place(h, Vec3{4.0f, 0.0f, 0.0f});
    expect_vec(vec3_at(b + simbody::origin), Vec3{4.0f, 0.0f, 0.0f}, "origin");
    expect_vec(vec3_at(b + simbody::centre), Vec3{4.0f, 1.0f, 0.0f}, "centre");
    expect_vec(velocity(h), Vec3{0.0f, 0.0f, 0.0f}, "no implied velocity");
    EXPECT_EQ(get(b, simbody::contacts), 0u);
    EXPECT_EQ(links(), std::vector<u32>{kept});
    // The partner was created asleep and no other call wakes it, so being awake now comes from the
    // released link.
    EXPECT_FALSE(simbody::has(body(partner), simbody::ASLEEP)) << "the partner is woken";
    EXPECT_FALSE(simbody::has(b, simbody::POINTS_CURRENT));
    expect_unit_bounds(b, "the box at its new place");
    // The placement itself does not wake: a body without links stays asleep where it is put
    // (releasing a link wakes both of its ends, the placed body among them).
    const u32 lone = create(2);
    contact(body(lone));
    place(lone, Vec3{0.0f, 7.0f, 0.0f});
    EXPECT_TRUE(simbody::has(body(lone), simbody::ASLEEP));
    EXPECT_EQ(get(body(lone), simbody::contacts), 0u);
    // Without a shape only the origin moves.
    const u32 bare = create(2);
    // The marker centre stays at 9 because without a shape there is no offset from which a centre
    // could be worked out.
    vec3_put(body(bare) + simbody::centre, Vec3{9.0f, 9.0f, 9.0f});
    place(bare, Vec3{1.0f, 1.0f, 1.0f});
    EXPECT_EQ(vec3_at(body(bare) + simbody::centre).x, 9.0f);
    expect_vec(vec3_at(gcall<entry::simbody_get_position>(ctx, bare)), Vec3{1.0f, 1.0f, 1.0f}, "position");
}

TEST_F(SimBody, KinematicBodiesMoveByTheirRuleUnlessPlacedPlainly) {
    const u32 h = create(3), other = create(2), b = body(h);
    shaped(h, 0);
    contact(b);
    link(b, body(other));
    place(h, Vec3{2.0f, 0.0f, 0.0f});
    // The centre moved by 2 in one step, so the velocity reads 2 * 1 / 0.5 = 4.
    expect_vec(velocity(h), Vec3{2.0f * VEL_K / STEP_SCALE, 0.0f, 0.0f}, "the move is the velocity");
    EXPECT_NE(get(b, simbody::contacts), 0u) << "the move rule keeps a kinematic body's contacts";
    EXPECT_EQ(links().size(), 1u);
    // The plain placement: no kinematic rule, contacts and links stay, woken, no velocity.
    simbody_ops::flag_put(b, simbody::ASLEEP, true);
    place(h, Vec3{3.0f, 0.0f, 0.0f}, true);
    EXPECT_FALSE(simbody::has(b, simbody::ASLEEP));
    EXPECT_NE(get(b, simbody::contacts), 0u);
    EXPECT_EQ(links().size(), 1u);
    // Under the move rule this step from 2 to 3 would have read as a velocity of 2; the plain
    // placement brings the last centre along, so it reads 0.
    expect_vec(velocity(h), Vec3{0.0f, 0.0f, 0.0f}, "rest");
}

TEST_F(SimBody, TurningAboutTheOriginKeepsTheImpliedVelocity) {
    const u32 h = create(2), b = body(h);
    shaped(h, 0, Vec3{1.0f, 0.0f, 0.0f});
    place(h, Vec3{5.0f, 0.0f, 0.0f});
    // Placing leaves the body at rest, so the motion is put in afterwards. A lag of (0.5, 0.25, 0)
    // reads as the velocity (1, 0.5, 0), and turning must shift both centres alike to keep it.
    vec3_put(b + simbody::prev_centre, vec3_at(b + simbody::centre) - Vec3{0.5f, 0.25f, 0.0f});
    const Vec3 before = velocity(h);
    // A quarter turn about y: local x goes to world -z.
    const float m[9] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.0f};
    for (u32 i = 0; i < 9; ++i) put_float(SCRATCH + 4 * i, m[i]);
    gcall<entry::simbody_set_rotation>(ctx, h, SCRATCH);
    expect_vec(vec3_at(b + simbody::origin), Vec3{5.0f, 0.0f, 0.0f}, "the origin stays");
    // The matrix applied to the offset (1, 0, 0) gives its first column, (0, 0, -1), which is
    // added to the origin (5, 0, 0).
    expect_vec(vec3_at(b + simbody::centre), Vec3{5.0f, 0.0f, -1.0f}, "the centre turns with the offset");
    expect_vec(velocity(h), before, "velocity");
    // The body keeps the matrix turned about its diagonal: its first row is the first column of
    // the one passed in. The handle's copy stays in the caller's layout, as the loop below checks.
    expect_vec(vec3_at(b + simbody::rows), Vec3{0.0f, 0.0f, -1.0f}, "row 0 is local x in the world");
    const u32 back = gcall<entry::simbody_get_rotation>(ctx, h);
    EXPECT_EQ(back, h + simhandle::rotation_copy);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(back + 4 * i), m[i]) << i;
    // A static body turned marks the statics; a kinematic one is woken.
    const u32 s = create(0), k = create(3);
    entry::sim_statics_dirty.set(0);
    gcall<entry::simbody_set_rotation>(ctx, s, SCRATCH);
    EXPECT_EQ(entry::sim_statics_dirty.get(), 1u);
    simbody_ops::flag_put(body(k), simbody::ASLEEP, true);
    gcall<entry::simbody_set_rotation>(ctx, k, SCRATCH);
    EXPECT_FALSE(simbody::has(body(k), simbody::ASLEEP));
}

TEST_F(SimBody, DriveModesAndTheHandlesOwnRotation) {
    const u32 h = create(2), b = body(h);
    const u32 drive_bits = simbody::bit(simbody::DRIVE_MODE_1) | simbody::bit(simbody::DRIVE_MODE_2) |
                           simbody::bit(simbody::DRIVE_MODE_3);
    // Mode 3 straight after mode 1 shows that the old bit is cleared, and 0, 4, 7 and -1 select no
    // bit. Mode 2 must stay last, because the second half of the test runs in it.
    struct Case {
        i32 mode;
        u32 bits;
    } cases[] = {{1, simbody::bit(simbody::DRIVE_MODE_1)}, {3, simbody::bit(simbody::DRIVE_MODE_3)}, {0, 0}, {4, 0},
                 {7, 0}, {-1, 0}, {2, simbody::bit(simbody::DRIVE_MODE_2)}};
    for (const Case& c : cases) {
        gcall<entry::simbody_set_drive_mode>(ctx, h, (u32)c.mode);
        EXPECT_EQ(get(b, simbody::flags) & drive_bits, c.bits) << c.mode;
    }
    // Mode 2: the matrix lives in the handle only.
    for (u32 i = 0; i < 9; ++i) put_float(SCRATCH + 4 * i, 0.5f + (float)i);
    gcall<entry::simbody_set_rotation>(ctx, h, SCRATCH);
    // The body's rows still hold the identity from creation, while the handle gives back the nine
    // values as stored, even though they do not form a rotation.
    expect_vec(vec3_at(b + simbody::rows), Vec3{1.0f, 0.0f, 0.0f}, "rows untouched");
    const u32 back = gcall<entry::simbody_get_rotation>(ctx, h);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(back + 4 * i), 0.5f + (float)i);
}

TEST_F(SimBody, VelocitySettersScaleStoreAndWake) {
    const u32 d = create(2), one = create(1), s = create(0), k = create(3);
    shaped(d, 0);
    shaped(one, 1);
    // The input for all the calls below. Where a setter scales by the step, 0.5 turns it into (1,
    // 2, 3).
    vec3_put(SCRATCH, Vec3{2.0f, 4.0f, 6.0f});
    gcall<entry::simbody_set_velocity>(ctx, d, SCRATCH);
    expect_vec(vec3_at(body(d) + simbody::step_velocity), Vec3{1.0f, 2.0f, 3.0f}, "per step");
    EXPECT_FALSE(simbody::has(body(d), simbody::ASLEEP));
    gcall<entry::simbody_set_velocity>(ctx, one, SCRATCH);
    // Type 1 keeps its set velocity in a different field from the other types, so a reader must
    // know the type before looking for it.
    expect_vec(vec3_at(body(one) + simbody::velocity_increment), Vec3{1.0f, 2.0f, 3.0f}, "type 1");
    gcall<entry::simbody_set_velocity>(ctx, s, SCRATCH);
    expect_vec(vec3_at(body(s) + simbody::step_velocity), Vec3{1.0f, 2.0f, 3.0f}, "static stores");
    EXPECT_TRUE(simbody::has(body(s), simbody::ASLEEP)) << "but is not woken";
    gcall<entry::simbody_set_angular_velocity>(ctx, d, SCRATCH);
    expect_vec(vec3_at(body(d) + simbody::angular_velocity), Vec3{1.0f, 2.0f, 3.0f}, "angular");
    // Adding: impulse (by the inverse mass) or raw.
    set(body(d), simbody::inv_mass, 0.5f);
    vec3_put(body(d) + simbody::step_velocity, Vec3{0.0f, 0.0f, 0.0f});
    simbody_ops::flag_put(body(d), simbody::ASLEEP, true);
    gcall<entry::simbody_add_velocity>(ctx, d, SCRATCH, 0u);
    // The inverse mass 0.5 and the step scale 0.5 both apply: 2 * 0.5 * 0.5 = 0.5 on x.
    expect_vec(vec3_at(body(d) + simbody::step_velocity), Vec3{0.5f, 1.0f, 1.5f}, "impulse");
    EXPECT_FALSE(simbody::has(body(d), simbody::ASLEEP));
    gcall<entry::simbody_add_velocity>(ctx, d, SCRATCH, 0x101u);
    // The low byte of 0x101 is 1, so the mass is left out but the step scale stays: 0.5 + 2 * 0.5
    // = 1.5 on x.
    expect_vec(vec3_at(body(d) + simbody::step_velocity), Vec3{1.5f, 3.0f, 4.5f}, "raw");
    set(body(one), simbody::inv_mass, 0.0f);
    simbody_ops::flag_put(body(one), simbody::ASLEEP, true);
    gcall<entry::simbody_add_velocity>(ctx, one, SCRATCH, 0u);
    expect_vec(vec3_at(body(one) + simbody::accumulated_velocity), Vec3{0.0f, 0.0f, 0.0f}, "no mass, no change");
    gcall<entry::simbody_add_velocity>(ctx, one, SCRATCH, 1u);
    // Type 1 adds to the accumulator without the step scale, so the input arrives as (2, 4, 6).
    // The next check shows that this does not wake the body.
    expect_vec(vec3_at(body(one) + simbody::accumulated_velocity), Vec3{2.0f, 4.0f, 6.0f}, "type 1 unscaled");
    EXPECT_TRUE(simbody::has(body(one), simbody::ASLEEP));
    for (const u32 h : {s, k}) {
        // Read before the call because the static body already holds (1, 2, 3) from the setter
        // above; the point is that adding changes nothing, not that the value is zero.
        const Vec3 v = vec3_at(body(h) + simbody::step_velocity);
        gcall<entry::simbody_add_velocity>(ctx, h, SCRATCH, 1u);
        expect_vec(vec3_at(body(h) + simbody::step_velocity), v, "static and kinematic take nothing");
    }
    // Raw copies on the body.
    put_words(SCRATCH + 0x40, {1, 2, 3, 4});
    gcall<entry::sim_body_set_vec160>(ctx, body(k), SCRATCH + 0x40);
    gcall<entry::sim_body_set_vec144>(ctx, body(k), SCRATCH + 0x40);
    // The word at +12 is the fourth, so these setters copy 16 bytes unchanged and not just the
    // three components of a vector.
    EXPECT_EQ(rd32(body(k) + simbody::step_velocity + 12), 4u);
    EXPECT_EQ(rd32(body(k) + simbody::angular_velocity), 1u);
    simbody_ops::flag_put(body(k), simbody::ASLEEP, true);
    gcall<entry::simbody_wake>(ctx, k);
    EXPECT_FALSE(simbody::has(body(k), simbody::ASLEEP));
}

TEST_F(SimBody, EveryVelocityReadSharesOneVector) {
    const u32 a = create(2), b = create(2);
    shaped(a, 0);
    shaped(b, 1);
    vec3_put(body(a) + simbody::prev_centre, Vec3{-1.0f, 0.0f, 0.0f});
    vec3_put(body(b) + simbody::prev_centre, Vec3{0.0f, -1.0f, 0.0f});
    const u32 ra = gcall<entry::simbody_get_velocity>(ctx, a);
    const u32 rb = gcall<entry::simbody_get_velocity>(ctx, b);
    // The result has a fixed address, so a caller must copy it before the next velocity read.
    EXPECT_EQ(ra, u32{entry::simbody_velocity_result});
    EXPECT_EQ(rb, ra);
    // The address came from the read for a, whose velocity was (2, 0, 0), yet it now holds b's (0,
    // 2, 0).
    expect_vec(vec3_at(ra), Vec3{0.0f, VEL_K / STEP_SCALE, 0.0f}, "the second read overwrote the first");
}
}  // namespace sim_body_unit_test
