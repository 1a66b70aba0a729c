// The events that switch a model actor's attachments and its lock, fired through the real
// factory's class tables at real model, path and prop actors. The attachments are of a class not
// built yet: a test table whose active-changed operation notes each switch (key, on).
#include <utility>
#include <vector>
#include "game/libcxx/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/kernel_harness.h"

namespace sequence_objects_model_events_unit_test {
namespace {
constexpr u32 NODE = 0x09100000u, AT_TABLE = 0x09104000u, PAIRS = 0x09105000u;
constexpr u32 AT_CHANGED = test_entry(1);
constexpr u32 B = cut_event::size;
using Switch = std::pair<u32, u32>;  // key, on
std::vector<Switch> g_switched;

class ModelEvents : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_switched.clear();
        guest_fill(NODE, 0, cutscene::size);
        set(NODE, cutscene::event_slot_mask, 0xFFFFFFFFu);
        put_string(image_data_stand_in(entry::sequence_event_default_name), "none");
        entry::model_actor_colour_default.set(1.0f);
        // A real run: scene_actor_create_hook logs once that it is not built and goes on with 0 here.
        stand_in_placeholder("scene_actor_create_hook", [](CpuContext& c, u32) { c.v0() = 0; });
        guest_fill(AT_TABLE, 0, 0x40);
        wr32(AT_TABLE + 0x0C, guest_entry_address(entry::attachment_stop));
        wr32(AT_TABLE + 0x30, AT_CHANGED);
        register_double(AT_CHANGED, [](CpuContext& c, u32) { g_switched.push_back({get(c.a0(), attach::key), c.a1()}); });
    }
    u32 actor(u32 kind) { return gcall<entry::cutscene_actor_create>(ctx, kind, 0u, NODE); }
    // Attachments of the test class with the given keys, the first `on` of them switched on.
    void attachments(u32 a, std::vector<u32> keys, u32 on = 0) {
        const u32 list = gcall<entry::cxx_operator_new_array>(ctx, 4 * (u32)keys.size());
        for (u32 i = 0; i < keys.size(); ++i) {
            const u32 at = gcall<entry::cxx_operator_new>(ctx, attach::size);
            gcall<entry::attachment_base_ctor>(ctx, at, a);
            set(at, attach::vtable, AT_TABLE);
            set(at, attach::key, keys[i]);
            set(at, attach::active, u8{i < on ? u8{1} : u8{0}});
            wr32(list + 4 * i, at);
        }
        set(a, mactor::attachment_count, (u32)keys.size());
        set(a, mactor::attachments, list);
    }
    u32 event(u32 type, u32 target) {
        const u32 ev = gcall<entry::subclass_factory27>(ctx, type, NODE);
        set(ev, cut_event::actor, target);
        gcall_virtual(ctx, ev, 0x0C_vb, NODE);
        return ev;
    }
    void fire_at_zero(u32 ev) {
        set(NODE, cutscene::elapsed, 0.0f);
        gcall<entry::sequence_event_tick>(ctx, ev, NODE);
    }
};

TEST_F(ModelEvents, AttachmentEventsSwitchByType) {
    struct Case {
        u32 type, key;
        std::vector<Switch> switched;
    };
    const Case cases[] = {
        {6, 11, {{11, 1}}},
        {7, 7, {{7, 0}}},
        {11, 7, {{7, 0}, {7, 1}}},  // on already: off and on again in one fire
        {6, 0, {}},                 // key 0 names no attachment
        {6, 99, {}},                // no attachment of that key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " key " << c.key);
        g_switched.clear();
        const u32 a = actor(2);
        attachments(a, {7, 11}, 1);
        const u32 ev = event(c.type, a);
        wr32(ev + B, c.key);
        fire_at_zero(ev);
        EXPECT_EQ(g_switched, c.switched);
        EXPECT_EQ(get(ev, cut_event::fired), 1u);
    }
}

TEST_F(ModelEvents, AttachmentListSwitchesEachPairByMode) {
    const u32 a = actor(2);
    attachments(a, {4, 5, 6, 7}, 4);
    const u32 ev = event(19, a);
    const u32 pairs = gcall<entry::cxx_operator_new_array>(ctx, 32u);
    const u32 modes[][2] = {{4, 1}, {5, 2}, {6, 9}, {7, 3}};
    for (u32 i = 0; i < 4; ++i) wr32(pairs + 8 * i, modes[i][0]), wr32(pairs + 8 * i + 4, modes[i][1]);
    wr32(ev + B, 4);  // the pair count, then the array
    wr32(ev + B + 4, pairs);
    fire_at_zero(ev);
    // 4 is on already (no change), 5 goes off, 6 is left alone, 7 goes off and on.
    EXPECT_EQ(g_switched, (std::vector<Switch>{{5, 0}, {7, 0}, {7, 1}}));
    gcall_virtual(ctx, ev, 0x04_vb);  // the deleting destructor gives the pairs back
}

TEST_F(ModelEvents, OtherTargetsOnlyActivate) {
    for (const u32 target : {actor(1), actor(3), 0u}) {
        for (const u32 type : {6u, 7u, 11u, 19u}) {
            SCOPED_TRACE(testing::Message() << type << " target " << target);
            const u32 ev = event(type, target);
            wr32(ev + B, 3);  // a key, or for the list a count with no array behind it
            fire_at_zero(ev);
            EXPECT_EQ(get(ev, cut_event::fired), 1u);
            if (type == 19) wr32(ev + B, 0);
        }
    }
    EXPECT_TRUE(g_switched.empty());
}

TEST_F(ModelEvents, LockAndUnlockTheModelActor) {
    const u32 a = actor(2), path = actor(1);
    set(a, mactor::actor_flags, 0x1u);
    const u32 path_size = heap_block_size(path);
    std::vector<u8> path_before(path_size);
    for (u32 i = 0; i < path_size; ++i) path_before[i] = rd8(path + i);
    const u32 lock = event(20, a), unlock = event(21, a);
    // A condition event of these types fires on every tick its condition holds: fire directly.
    gcall_virtual(ctx, lock, 0x14_vb, NODE);
    EXPECT_EQ(get(a, mactor::actor_flags), 0x9u);
    EXPECT_EQ(get(lock, cut_event::fired), 0u) << "the lock's fire does not activate the event";
    gcall_virtual(ctx, unlock, 0x14_vb, NODE);
    EXPECT_EQ(get(a, mactor::actor_flags), 0x1u);
    // A path actor has no lock; no target is no change either.
    gcall_virtual(ctx, event(20, path), 0x14_vb, NODE);
    gcall_virtual(ctx, event(20, 0), 0x14_vb, NODE);
    for (u32 i = 0; i < path_size; ++i) EXPECT_EQ(rd8(path + i), path_before[i]) << "path actor byte " << i;
}
}  // namespace
}  // namespace sequence_objects_model_events_unit_test
