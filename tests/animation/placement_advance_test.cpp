// The per-frame call of an animated model on a hand-built instance: how often the clock, the
// layers, the views and the event pass run within one frame, the stand-in step, the flags the
// views and nodes receive, and nodes that finish during the advance. The rotation's conversion,
// the nodes' world query and the event pass are real: the event pass shows as the instance's
// list of event sounds worked (a stream entry whose stream has ended is dropped). The view
// placement is real too: with no view open each placement counts as unseen, and with one view
// the flags it is handed reach the pose word and the skinned draw queued in the render list.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include "game/animation/skeletal/event_sounds.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/kernel_harness.h"

namespace animation_placement_advance_test {

namespace {
constexpr u32 S = 0x09000000u;
constexpr u32 INST = S + 0x100, LAYER = S + 0x300, LAYER_VT = S + 0x400, NODE_VT = S + 0x480;
constexpr u32 NODES = S + 0x600, POS = S + 0x800, ROT = S + 0x840, CACHE = S + 0x900, ENTRY = S + 0xA00;
constexpr u32 DEF = S + 0xB00, EMPTY_TREE = S + 0xC00;
constexpr u32 NODE_STRIDE = 0x80;
constexpr u32 LAYER_ADVANCE = test_entry(80), NODE_ADVANCE = test_entry(81), NODE_DONE = test_entry(82),
              NODE_DETACH = test_entry(83), NODE_PLACE = test_entry(84),
              NODE_HELD = test_entry(85), LAYER_APPLY = test_entry(86);
constexpr float SENTINEL = -1.0f;
constexpr float FRAME_STEP = 0.25f;
constexpr u32 NO_EVENTS_FLAG = 0x80000000u;

std::vector<std::string> g_log;
std::vector<u32> g_done;   // nodes whose finished test answers yes

std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}
u32 node_at(u32 i) { return NODES + NODE_STRIDE * i; }
u32 node_index(u32 n) { return (n - NODES) / NODE_STRIDE; }

class PlacementAdvanceTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_log.clear();
        g_done.clear();
        for (u32 off = 0; off < 0x1000; off += 4) put_word(S + off, 0);
        put_float(entry::advance_step_sentinel.addr, SENTINEL);
        put_float(entry::game_delta.addr, FRAME_STEP);
        put_float(entry::sync_time.addr, 7.5f);
        put_float(entry::model_move_threshold_sq.addr, 1.0f);
        entry::frame_count.set(10);

        set(INST, minst::root_layer, LAYER);
        set(LAYER, aitem::vtable, LAYER_VT);
        set(LAYER, aitem::flags, aitem::FLAG_ACTIVE);
        set(INST + minst::clock, mclock::rate, 2.0f);
        set(INST, minst::advance_stamp, -1);
        set(INST, minst::event_stamp, -1);
        put_word(LAYER_VT + 32, LAYER_ADVANCE);
        put_word(LAYER_VT + 0x18, LAYER_APPLY);
        put_word(NODE_VT + 0x2C, NODE_ADVANCE);
        put_word(NODE_VT + 0x18, NODE_DONE);
        put_word(NODE_VT + 0x10, NODE_DETACH);
        put_word(NODE_VT + 0x40, NODE_PLACE);
        put_word(NODE_VT + 0x28, NODE_HELD);
        register_double(NODE_HELD, [](CpuContext& c, u32) { c.v0() = 0; });  // the nodes carry no model
        // The placement's bounds hand the requested pose slot to the root layer.
        register_double(LAYER_APPLY, [](CpuContext& c, u32) { g_log.push_back("apply " + std::to_string(c.a2())); });
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);

        register_double(LAYER_ADVANCE, [](CpuContext& c, u32) {
            g_log.push_back("layer " + std::to_string(c.a1()) + " " + std::to_string(c.getf(12)));
        });
        register_double(NODE_ADVANCE, [](CpuContext& c, u32) {
            g_log.push_back("advance " + std::to_string(node_index(c.a0())) + " " + std::to_string(c.a1()));
        });
        register_double(NODE_DONE, [](CpuContext& c, u32) {
            const u32 n = c.a0();
            c.v0() = std::find(g_done.begin(), g_done.end(), n) != g_done.end() ? 1u : 0u;
        });
        // The detach slot unlinks the node from its owner's list.
        register_double(NODE_DETACH, [](CpuContext& c, u32) {
            const u32 n = c.a0();
            g_log.push_back("detach " + std::to_string(node_index(n)) + " flags " + hex(get(n, anode::flags)));
            for (u32 at = minst::nodes.at(INST); rd32(at) != 0; at = anode::next.at(rd32(at))) {
                if (rd32(at) == n) {
                    wr32(at, get(n, anode::next));
                    break;
                }
            }
        });
        register_double(NODE_PLACE, [](CpuContext& c, u32) {
            char at[64];
            std::snprintf(at, sizeof at, " at %g %g %g", rdf(c.a1()), rdf(c.a1() + 4), rdf(c.a1() + 8));
            g_log.push_back("place " + std::to_string(node_index(c.a0())) + " " + hex(c.a3()) + at);
        });
        // A one-bone definition with no bone boxes; no view is open until a test opens one.
        set(INST, minst::def, DEF);
        set(DEF, mdef::bone_count, 1);
        entry::view_count.set(0);
        entry::unseen_placements.set(0);
        for (u32 i = 0; i < 3; ++i) put_float(POS + 4 * i, 1.0f + (float)i);
        // Half a turn about z.
        const float rot[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, rot[i]);
        arm_events();
    }
    // The event pass shows by its work: the list holds a stream entry whose stream (handle 5, no
    // stream behind it) has ended, which the pass drops and whose handle it releases.
    void arm_events() {
        for (u32 off = 0; off < evsound::size; off += 4) put_word(ENTRY + off, 0);
        set(ENTRY, evsound::stream, 1);
        set(ENTRY, evsound::handle, 5);
        set(INST, minst::sounds, ENTRY);
    }
    // How often the event pass ran since the last look (0 or 1), the entry armed again.
    u32 events_ran() {
        const bool ran = get(INST, minst::sounds) == 0;
        if (ran) {
            EXPECT_EQ(get(ENTRY, evsound::handle), -1);
            arm_events();
        }
        return ran ? 1u : 0u;
    }
    void add_nodes(u32 count) {
        for (u32 i = count; i-- > 0;) {
            const u32 n = node_at(i);
            set(n, anode::vtable, NODE_VT);
            set(n, anode::owner, INST);
            set(n, anode::next, get(INST, minst::nodes));
            set(INST, minst::nodes, n);
        }
    }
    // One view that draws the world for another viewer, and the render list open, so a
    // placement it sees queues its skinned draw (the mesh tables are empty trees).
    void open_one_view() {
        const u32 r = render_ctx_record(0);
        set(r, rctx::draw_world, 1), set(r, rctx::viewer_id, 1000u);
        entry::view_count.set(1);
        entry::view_index.set(0);
        entry::view_current.set(r);
        entry::models_enabled.set(1);
        entry::skinned_mesh_table.set(EMPTY_TREE), entry::rigid_mesh_table.set(EMPTY_TREE);
        gcall<entry::render_list_begin>(ctx);
    }
    void frame_call(u32 flags, float step) { gcall<entry::model_instance_set_transform>(ctx, INST, POS, ROT, flags, step); }
    float clock() { return get(INST + minst::clock, mclock::time); }
    u32 count(const std::string& what) {
        u32 k = 0;
        for (const auto& s : g_log) k += s.rfind(what, 0) == 0 ? 1u : 0u;
        return k;
    }
};

TEST_F(PlacementAdvanceTest, OneFrameAdvancesOncePlacesEachTimeAndRunsEventsOnce) {
    frame_call(0, 0.5f);
    frame_call(0, 0.5f);
    EXPECT_FLOAT_EQ(clock(), 1.0f);                 // 0.5 × rate 2, once
    EXPECT_EQ(get(INST, minst::pose_request), 1);
    EXPECT_EQ(count("layer"), 1u);
    EXPECT_EQ(entry::unseen_placements.get(), 2) << "both calls placed the model in the views";
    EXPECT_EQ(events_ran(), 1u);
    EXPECT_EQ(get(INST, minst::event_stamp), 10);
    EXPECT_EQ(get(INST, minst::advance_stamp), 10);
    EXPECT_FLOAT_EQ(get(INST, minst::sync_time), 7.5f);
    EXPECT_FLOAT_EQ(rdf(INST + minst::position + 8), 3.0f);
    // Half a turn about z as a quaternion: (0, 0, ±1, 0).
    EXPECT_FLOAT_EQ(std::fabs(rdf(INST + minst::rotation + 8)), 1.0f);
    EXPECT_NEAR(rdf(INST + minst::rotation + 12), 0.0f, 1e-6f);

    // A forced advance moves the clock again in the same frame; the stand-in step means the
    // frame's own step.
    g_log.clear();
    EXPECT_EQ(gcall<entry::model_instance_advance>(ctx, INST, 1u, SENTINEL), 1u);
    EXPECT_FLOAT_EQ(clock(), 1.0f + FRAME_STEP * 2.0f);
    ASSERT_EQ(g_log, (std::vector<std::string>{"layer 1 " + std::to_string(FRAME_STEP)}));
    EXPECT_EQ(gcall<entry::model_instance_advance>(ctx, INST, 0u, 0.5f), 0u);

    // The next frame advances and runs the events again.
    entry::frame_count.set(11);
    frame_call(0, 0.5f);
    EXPECT_FLOAT_EQ(clock(), 2.5f);
    EXPECT_EQ(events_ran(), 1u);
    EXPECT_EQ(get(INST, minst::pose_request), 3);
}

TEST_F(PlacementAdvanceTest, OrderFlagAndInactiveRootLayer) {
    set(INST, minst::advance_first, 1);
    set(LAYER, aitem::flags, 0);
    frame_call(0, 0.5f);
    EXPECT_EQ(count("layer"), 0u);                   // an inactive root layer stays put
    EXPECT_EQ(get(INST, minst::pose_request), 0);
    EXPECT_FLOAT_EQ(clock(), 1.0f);                  // the clock still moves
}

TEST_F(PlacementAdvanceTest, SkippedEventPassStillStampsTheFrame) {
    frame_call(NO_EVENTS_FLAG, 0.5f);
    EXPECT_EQ(events_ran(), 0u);
    EXPECT_EQ(get(INST, minst::event_stamp), 10);
    frame_call(0, 0.5f);
    EXPECT_EQ(events_ran(), 0u);
}

TEST_F(PlacementAdvanceTest, ViewAndNodeFlags) {
    add_nodes(3);
    // Node 0 sits one unit along x of its owner; node 2 has lost its owner and cannot be placed.
    wrf(node_at(0) + anode::position, 1.0f);
    wrf(node_at(0) + anode::rotation + 12, 1.0f);
    wrf(node_at(1) + anode::rotation + 12, 1.0f);
    set(node_at(2), anode::owner, 0u);
    set(node_at(1), anode::place_clear, 0x00000F00u);
    set(node_at(1), anode::place_set, 0x00000001u);
    set(INST, minst::flags, 0x6u);
    set(INST, minst::spatial_cache, CACHE);
    put_word(CACHE + 20, 0xFFu);
    open_one_view();
    frame_call(0x08000F00u, 0.5f);
    entry::render_list_open.set(0);
    // The view sees the model: its draw is queued with the view's bit and the flags handed on,
    // and the pose word is marked valid and in world space (bit 27).
    ASSERT_EQ(entry::render_list_count.get(), 1);
    const u32 e = rd32(entry::render_list_entries);
    EXPECT_EQ(rd32(e + 8), INST);
    EXPECT_EQ(rd32(e + 60), 1u);
    EXPECT_EQ(rd32(e + 64), 0x08000F00u | 0x40000000u | 0x10000000u);
    EXPECT_EQ(get(LAYER, alayer::pose_word) & (alayer::POSE_VALID | alayer::POSE_WORLD), alayer::POSE_VALID | alayer::POSE_WORLD);
    EXPECT_EQ(entry::unseen_placements.get(), 0);
    EXPECT_EQ(rd32(CACHE + 20), 0xF7u);
    // Bit 27 never reaches the nodes; node 1 clears and forces its own bits; node 2 is not
    // placed. Node 0's offset is turned with its owner.
    std::vector<std::string> places;
    for (const auto& s : g_log)
        if (s.rfind("place", 0) == 0) places.push_back(s);
    EXPECT_EQ(places, (std::vector<std::string>{"place 0 50000F00 at 0 2 3", "place 1 50000001 at 1 2 3"}));
}

TEST_F(PlacementAdvanceTest, FinishedNodeLeavesDuringTheWalkAndTheWalkGoesOn) {
    add_nodes(3);
    g_done = {node_at(1)};
    EXPECT_EQ(gcall<entry::model_instance_advance>(ctx, INST, 0u, 0.5f), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"layer 0 0.500000", "advance 0 0", "advance 1 0",
                                               "detach 1 flags 1", "advance 2 0"}));
    EXPECT_EQ(get(INST, minst::nodes), node_at(0));
    EXPECT_EQ(get(node_at(0), anode::next), node_at(2));
    // Later calls in the frame still advance the nodes, not the clock.
    g_log.clear();
    EXPECT_EQ(gcall<entry::model_instance_advance>(ctx, INST, 0u, 0.5f), 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"advance 0 0", "advance 2 0"}));
}
}  // namespace

}  // namespace animation_placement_advance_test
