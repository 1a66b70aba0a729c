// The joints between the items of an animation layer and the layer's own evaluation, advance and
// upkeep, on records built in guest memory: the image's class tables hold the built routines,
// items that only answer queries are test objects with tables of doubles, and the image constants stand in at their
// addresses. Last, two real tracks joined by a fade link, advanced and evaluated frame by frame.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/animation/controllers/layer_pose.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/resources/anim/anim_chunks.h"
#include "tests/animation/anim_layer_table.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/kernel_harness.h"

namespace anim_layer_links_test {
constexpr u32 S = 0x09100000u;
constexpr u32 ITEM_TABLE = S, ITEMS = S + 0x100, REC = S + 0x800, DEF = S + 0x900, BIND = S + 0xA00;
constexpr u32 ITEM_SIZE = 0x40;
constexpr u32 FN_DELETE = test_entry(70), FN_SIGNAL = test_entry(71), FN_FINISHED = test_entry(72);
constexpr u32 FN_REMOVABLE = test_entry(73), FN_REMAINING = test_entry(74), FN_EVAL_ROOT = test_entry(75);
constexpr u32 FN_EVAL_BONES = test_entry(76), FN_ADVANCE = test_entry(77), FN_ADDITIVE = test_entry(78);
constexpr u32 FN_ACTIVE = test_entry(79), FN_CLONE = test_entry(80), FN_TEST = test_entry(81);
constexpr u32 FN_TRACK_ADDITIVE = test_entry(82), FN_TRACK_FINISHED = test_entry(83), FN_TRACK_REMOVABLE = test_entry(84);
constexpr float REMAINING_LAYER = 1e6f, LOOP_REMAINING = 1e9f;

// What the test items were asked, in order: "item code arg", "delete item", "eval item w" ...
std::vector<std::string> g_log;
// Per-item answers, by index (item i lives at ITEMS + ITEM_SIZE * i).
u32 g_finished[8], g_removable[8], g_additive[8], g_active[8], g_signal_answer[8];
float g_remaining[8];
u32 g_test_pick = 0;

u32 item(u32 i) { return ITEMS + ITEM_SIZE * i; }
u32 index_of(u32 it) { return (it - ITEMS) / ITEM_SIZE; }
std::string fmt(const char* what, u32 it, float v) { return std::string(what) + " " + std::to_string(index_of(it)) + " " + std::to_string(v); }
std::string fmt(const char* what, u32 it, u32 a, u32 b) {
    return std::string(what) + " " + std::to_string(index_of(it)) + " " + std::to_string(a) + " " + std::to_string(b);
}

class LinkLayerTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        g_log.clear();
        for (u32 i = 0; i < 8; ++i) {
            g_finished[i] = g_removable[i] = g_additive[i] = g_signal_answer[i] = 0;
            g_active[i] = 0;
            g_remaining[i] = 100.0f;
        }
        g_test_pick = 0;
        entry::fade_link_one.set(1.0f);
        entry::fade_out_link_one.set(1.0f);
        entry::anim_layer_root_one.set(1.0f);
        entry::anim_layer_bones_one.set(1.0f);
        entry::anim_layer_channel_threshold.set(0.9995f);
        entry::anim_layer_remaining.set(REMAINING_LAYER);
        entry::anim_layer_unit.set(1.0f);
        entry::pose_reset_one.set(1.0f);
        entry::root_blend_one.set(1.0f);
        entry::root_slerp_threshold.set(0.9995f);
        entry::bone_blend_one.set(1.0f);
        entry::bone_slerp_threshold.set(0.9995f);
        entry::math_one.set(1.0f);
        call(math_constants_init, entry::math_constants_init, {1u, 0xFFFFu});

        // The image's link tables, holding the built routines.
        const u32 fade_delete = guest_entry_address(entry::fade_link_delete);
        const u32 set_weight = guest_entry_address(entry::blend_link_set_weight);
        const u32 advance = guest_entry_address(entry::fade_link_advance), request = guest_entry_address(entry::fade_link_request_state);
        put_vtable(entry::anim_link_vtable, {guest_entry_address(entry::blend_link_destroy), guest_entry_address(entry::blend_link_delete),
                                             guest_entry_address(entry::blend_link_advance), 0, guest_entry_address(entry::blend_link_clone), set_weight});
        put_vtable(entry::anim_link_a_vtable, {0, fade_delete, advance, 0, guest_entry_address(entry::fade_link_clone), set_weight,
                                               request, guest_entry_address(entry::fade_link_enter_sync)});
        put_vtable(entry::anim_link_b_vtable, {0, fade_delete, advance, 0, guest_entry_address(entry::fade_link_alt_clone),
                                               set_weight, request, guest_entry_address(entry::fade_link_enter_release)});
        put_vtable(entry::anim_link_c_vtable, {0, fade_delete, advance, 0, guest_entry_address(entry::scaled_fade_link_clone),
                                               guest_entry_address(entry::anim_scale_f12), request, guest_entry_address(entry::fade_link_enter_keep)});
        put_vtable(entry::anim_link_d_vtable, {0, guest_entry_address(entry::fade_out_link_delete), guest_entry_address(entry::fade_out_link_advance), 0,
                                               guest_entry_address(entry::fade_out_link_clone), set_weight});
        anim_layer_table_put();

        // Test items: every slot a double that logs or answers from the tables above.
        register_double(FN_DELETE, [](CpuContext& c, u32) {
            g_log.push_back(fmt("delete", c.a0(), 0u, 0u));
            // A child's base teardown takes the link below it, as the real items do.
            if (const u32 link = get(c.a0(), aitem::prev_link)) gcall_virtual(c, link, alink::vdelete);
        });
        register_double(FN_SIGNAL, [](CpuContext& c, u32) {
            g_log.push_back(fmt("signal", c.a0(), c.a1(), c.a2()));
            c.v0() = g_signal_answer[index_of(c.a0())];
        });
        register_double(FN_FINISHED, [](CpuContext& c, u32) { c.v0() = g_finished[index_of(c.a0())]; });
        register_double(FN_REMOVABLE, [](CpuContext& c, u32) { c.v0() = g_removable[index_of(c.a0())]; });
        register_double(FN_REMAINING, [](CpuContext& c, u32) { c.setf(0, g_remaining[index_of(c.a0())]); });
        register_double(FN_EVAL_ROOT, [](CpuContext& c, u32) {
            g_log.push_back(fmt("root", c.a0(), c.getf(12)));
            c.v0() = 1;
        });
        register_double(FN_EVAL_BONES, [](CpuContext& c, u32) {
            g_log.push_back(fmt("bones", c.a0(), c.getf(12)));
            c.v0() = 1;
        });
        register_double(FN_ADVANCE, [](CpuContext& c, u32) { g_log.push_back(fmt("advance", c.a0(), c.getf(12))); });
        register_double(FN_ADDITIVE, [](CpuContext& c, u32) {
            g_log.push_back(fmt("additive?", c.a0(), 0u, 0u));
            c.v0() = g_additive[index_of(c.a0())];
        });
        register_double(FN_ACTIVE, [](CpuContext& c, u32) {
            g_log.push_back(fmt("active?", c.a0(), 0u, 0u));
            c.v0() = g_active[index_of(c.a0())];
        });
        register_double(FN_CLONE, [](CpuContext& c, u32) { g_log.push_back(fmt("clone", c.a0(), c.a1(), 0u)); });
        register_double(FN_TEST, [](CpuContext& c, u32) {
            g_log.push_back(fmt("test", c.a0(), 0u, 0u));
            c.v0() = (g_test_pick >> index_of(c.a0())) & 1u;
        });
        put_vtable(ITEM_TABLE, {0, FN_DELETE, 0, 0, FN_ACTIVE, FN_EVAL_BONES, FN_EVAL_ROOT, FN_SIGNAL, FN_ADVANCE, FN_ADDITIVE, FN_FINISHED,
                                FN_REMOVABLE, FN_REMAINING, FN_CLONE});
        for (u32 i = 0; i < 8; ++i) {
            for (u32 off = 0; off < ITEM_SIZE; off += 4) wr32(item(i) + off, 0);
            set(item(i), aitem::vtable, ITEM_TABLE);
            set(item(i), aitem::key, 100 + i);
            set(item(i), aitem::flags, aitem::FLAG_ACTIVE);
        }
        // A one-bone definition for the layers' poses.
        for (u32 off = 0; off < skeldef::size; off += 4) wr32(DEF + off, 0);
        set(DEF, skeldef::bone_count, 1);
        set(DEF, skeldef::bones, BIND);
        bone_put(BIND, BoneXf{Vec3{1, 2, 3}, Quat{0, 0, 0, 1}});
        for (u32 i = 0; i < 6; ++i) wrf(DEF + skeldef::bounds + 4 * i, -1.0f - (float)i);
    }

    // Links.
    u32 new_fade(u8 drive, float fade_in, float fade_out) {
        const u32 l = gcall<entry::cxx_operator_new>(ctx, afade::size);
        gcall<entry::fade_link_construct>(ctx, l, (u32)drive, fade_in, fade_out);
        return l;
    }
    u32 new_fade_alt(u8 drive, float fade_in, float fade_out) {
        const u32 l = gcall<entry::cxx_operator_new>(ctx, afade::size);
        gcall<entry::fade_link_alt_construct>(ctx, l, (u32)drive, fade_in, fade_out);
        return l;
    }
    u32 new_scaled(float scale, float fade_in, float fade_out) {
        const u32 l = gcall<entry::cxx_operator_new>(ctx, afade::scaled_size);
        gcall<entry::anim_link_c_construct>(ctx, l, scale, fade_in, fade_out);
        return l;
    }
    u32 new_fade_out(float duration) {
        const u32 l = gcall<entry::anim_link_create>(ctx, 0x20u, duration);
        return l;
    }
    void join(u32 link, u32 lower, u32 upper) {
        set(link, alink::before, lower);
        set(link, alink::after, upper);
        set(lower, aitem::next_link, link);
        set(upper, aitem::prev_link, link);
    }
    void advance_link(u32 link, u32 upper, float dt) { gcall_virtual(ctx, link, alink::vadvance, upper, dt); }
    static u8 state_of(u32 link) { return get(link, afade::current); }

    // A layer of test items 0..n-1 (head first) joined by plain links of the given weights.
    u32 layer_of(u32 n, std::initializer_list<float> weights = {}) {
        const u32 layer = gcall<entry::cxx_operator_new>(ctx, alayer::size);
        gcall<entry::anim_layer_construct>(ctx, layer, 7u, aitem::FLAG_ACTIVE, 0u);
        auto w = weights.begin();
        for (u32 i = 0; i < n; ++i) {
            if (i > 0) {
                const u32 link = gcall<entry::cxx_operator_new>(ctx, alink::size);
                set(link, alink::vtable, entry::anim_link_vtable);
                set(link, alink::drive, 0);
                set(link, alink::weight, w != weights.end() ? *w++ : 1.0f);
                join(link, item(i - 1), item(i));
            }
            set(item(i), aitem::parent_key, 7u);
        }
        if (n > 0) {
            set(layer, alayer::head, item(0));
            set(layer, alayer::tail, item(n - 1));
            set(layer, alayer::count_word, n);
        }
        return layer;
    }
    static std::vector<std::string> take_log() {
        std::vector<std::string> r;
        r.swap(g_log);
        return r;
    }
};
using Log = std::vector<std::string>;

// ---- links ------------------------------------------------------------------------------------

// The fade link's states over a run of frames: fade-in, full, fade-out as the lower item's play
// runs out, then off, each state entered one advance after it was requested.
TEST_F(LinkLayerTest, FadeLinkRunsItsStates) {
    struct Step {
        float dt, remaining, weight;
        u8 state;
    };
    struct Case {
        const char* what;
        float fade_in, fade_out;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"fade-in 0: full weight at once, state 2 one advance later", 0, 0, {{0.1f, 100, 1, 1}, {0.1f, 100, 1, 2}}},
        {"fade-in 0.5 by eighths", 0.5f, 0, {{0.125f, 100, 0.25f, 1}, {0.125f, 100, 0.5f, 1}, {0.25f, 100, 1, 1}, {0.1f, 100, 1, 2}}},
        {"fade-out 0: full for good, even with no time left", 0, 0, {{0.1f, 0, 1, 1}, {0.1f, 0, 1, 2}, {0.1f, -1, 1, 2}}},
        {"fade-out 0.5: weight follows the remaining time, then off",
         0,
         0.5f,
         {{0.1f, 100, 1, 1}, {0.1f, 100, 1, 2}, {0.1f, 0.25f, 0.5f, 2}, {0.1f, 0.1f, 0.2f, 3}, {0.1f, 0, 0, 3}, {0.1f, 0, 0, 0}}},
        {"a large remaining time (a layer) stays full", 0, 0.5f, {{0.1f, 100, 1, 1}, {0.1f, REMAINING_LAYER, 1, 2}, {0.1f, REMAINING_LAYER, 1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 link = new_fade(0, c.fade_in, c.fade_out);
        EXPECT_EQ(get(link, afade::state), 0x00010100u) << "off, asking for state 1";
        EXPECT_EQ(get(link, alink::vtable), entry::anim_link_a_vtable);
        join(link, item(0), item(1));
        for (const Step& s : c.steps) {
            g_remaining[0] = s.remaining;
            advance_link(link, item(1), s.dt);
            EXPECT_NEAR(get(link, alink::weight), s.weight, 1e-6f);
            EXPECT_EQ(state_of(link), s.state);
        }
        set(link, alink::before, 0u);  // the test items are not the link's to delete
        gcall<entry::blend_link_delete>(ctx, link);
    }
}

// What entering each state tells the two items, for the three enter routines.
TEST_F(LinkLayerTest, EnterRoutinesSignalTheItems) {
    enum Routine { SYNC, RELEASE, KEEP };
    struct Case {
        Routine routine;
        u32 state;
        u8 drive;
        u32 lower_finished;
        u32 accepted;
        Log signals;
    };
    const Case cases[] = {
        {SYNC, 0, 0, 0, 1, {"signal 0 3 0"}},
        {SYNC, 1, 0, 0, 1, {"signal 0 1 0"}},
        {SYNC, 2, 1, 0, 1, {"signal 0 0 0", "signal 1 4 0"}},
        {SYNC, 2, 0, 1, 1, {}},
        {SYNC, 3, 1, 0, 1, {}},
        {SYNC, 4, 1, 0, 0, {}},
        {RELEASE, 0, 0, 0, 1, {"signal 0 3 0"}},
        {RELEASE, 1, 1, 0, 1, {"signal 0 0 0"}},
        {RELEASE, 2, 1, 0, 1, {"signal 1 4 0"}},
        {RELEASE, 2, 0, 1, 1, {}},
        {RELEASE, 0xFFFFFFFFu, 0, 0, 0, {}},
        {KEEP, 0, 0, 0, 1, {"signal 0 3 0"}},
        {KEEP, 1, 0, 0, 1, {"signal 0 0 0"}},
        {KEEP, 2, 1, 0, 1, {}},
        {KEEP, 3, 0, 0, 1, {}},
        {KEEP, 5, 0, 0, 0, {}},
    };
    const u32 link = new_fade(0, 1, 1);
    join(link, item(0), item(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.routine) + " state " + std::to_string(c.state));
        set(link, alink::drive, c.drive);
        g_finished[0] = c.lower_finished;
        g_log.clear();
        const GuestEntry& e = c.routine == SYNC ? entry::fade_link_enter_sync : c.routine == RELEASE ? entry::fade_link_enter_release
                                                                                                     : entry::fade_link_enter_keep;
        EXPECT_EQ(gcall_addr(ctx, guest_entry_address(e), link, c.state, item(1)), c.accepted);
        EXPECT_EQ(g_log, c.signals);
    }
}

// Requests, clones and the other link classes.
TEST_F(LinkLayerTest, RequestsClonesAndLinkClasses) {
    // Two requests before one advance: the last one is entered.
    u32 link = new_fade(0, 0.5f, 0);
    join(link, item(0), item(1));
    EXPECT_EQ(gcall<entry::fade_link_request_state>(ctx, link, 3u), 1u);
    EXPECT_EQ(gcall<entry::fade_link_request_state>(ctx, link, 2u), 1u);
    advance_link(link, item(1), 0.1f);
    EXPECT_EQ(state_of(link), 2);
    // A state the enter routine refuses stays pending and the current state runs on.
    gcall<entry::fade_link_request_state>(ctx, link, 9u);
    advance_link(link, item(1), 0.1f);
    EXPECT_EQ(get(link, afade::state), 0x00010902u);
    EXPECT_NEAR(get(link, afade::state_time), 0.2f, 1e-6f);

    // The copy goes on from the same state, state time and weight, and holds no items.
    set(link, alink::weight, 0.75f);
    set(link, alink::drive, 1);
    const u32 copy = gcall_virtual(ctx, link, alink::vclone);
    EXPECT_EQ(get(copy, alink::vtable), entry::anim_link_a_vtable);
    EXPECT_EQ(get(copy, afade::state), get(link, afade::state));
    EXPECT_EQ(get(copy, afade::state_time), get(link, afade::state_time));
    EXPECT_EQ(get(copy, alink::weight), 0.75f);
    EXPECT_EQ(get(copy, alink::drive), 1);
    EXPECT_EQ(get(copy, afade::fade_in), 0.5f);
    EXPECT_EQ(get(copy, alink::before) | get(copy, alink::after), 0u);

    const u32 alt = new_fade_alt(1, 0.25f, 0.5f);
    EXPECT_EQ(get(alt, alink::vtable), entry::anim_link_b_vtable);
    EXPECT_EQ(get(alt, afade::state), 0x00010100u);
    const u32 alt_copy = gcall_virtual(ctx, alt, alink::vclone);
    EXPECT_EQ(get(alt_copy, alink::vtable), entry::anim_link_b_vtable);
    EXPECT_EQ(get(alt_copy, afade::fade_out), 0.5f);

    // Scale s: s times the fade-in fraction, then s when full; a clone keeps the scale.
    const u32 scaled = new_scaled(0.5f, 2.0f, 0.0f);
    join(scaled, item(2), item(3));
    advance_link(scaled, item(3), 0.5f);
    EXPECT_NEAR(get(scaled, alink::weight), 0.125f, 1e-6f);
    advance_link(scaled, item(3), 1.5f);
    EXPECT_NEAR(get(scaled, alink::weight), 0.5f, 1e-6f);
    const u32 scaled_copy = gcall_virtual(ctx, scaled, alink::vclone);
    EXPECT_EQ(get(scaled_copy, alink::vtable), entry::anim_link_c_vtable);
    EXPECT_EQ(get(scaled_copy, afade::scale), 0.5f);
    EXPECT_EQ(get(scaled_copy, afade::state), get(scaled, afade::state));

    // The plain link: a driven one keeps the lower item in step with the upper one's key and
    // the time step; its clone copies drive byte and weight only; its teardown deletes the item
    // below.
    const u32 plain = gcall<entry::cxx_operator_new>(ctx, alink::size);
    set(plain, alink::vtable, entry::anim_link_vtable);
    set(plain, alink::weight, 0.3f);
    set(plain, alink::drive, 1);
    join(plain, item(4), item(5));
    g_log.clear();
    g_signal_answer[4] = 1;
    register_double(FN_SIGNAL, [](CpuContext& c, u32) {
        g_log.push_back(fmt("signal", c.a0(), c.a1(), rd32(c.a2())) + " " + std::to_string(rdf(c.a2() + 4)));
    });
    advance_link(plain, item(5), 0.125f);
    EXPECT_EQ(take_log(), (Log{fmt("signal", item(4), 5u, 105u) + " " + std::to_string(0.125f)}));
    const u32 plain_copy = gcall_virtual(ctx, plain, alink::vclone);
    EXPECT_EQ(get(plain_copy, alink::vtable), entry::anim_link_vtable);
    EXPECT_EQ(get(plain_copy, alink::weight), 0.3f);
    EXPECT_EQ(get(plain_copy, alink::drive), 1);
    EXPECT_EQ(get(plain_copy, alink::before) | get(plain_copy, alink::after), 0u);
    const size_t live = live_blocks();
    gcall_virtual(ctx, plain, alink::vdelete);
    EXPECT_EQ(take_log(), (Log{"delete 4 0 0"}));
    EXPECT_EQ(live_blocks(), live - 1) << "the link itself is freed";
}

// The fade-out link waits for the lower item to become removable, then lowers the weight it
// found to 0 and tells the item to go.
TEST_F(LinkLayerTest, FadeOutLink) {
    entry::anim_link_d_weight.set(1.0f);
    entry::anim_link_d_start_weight.set(-1.0f);
    const u32 link = new_fade_out(1.0f);
    join(link, item(0), item(1));
    set(link, alink::weight, 0.8f);
    advance_link(link, item(1), 0.25f);
    EXPECT_EQ(get(link, alink::weight), 0.8f) << "held while the item may not go";
    EXPECT_EQ(get(link, afade_out::spent), 0.0f);
    EXPECT_EQ(get(link, afade_out::start_weight), -1.0f);
    g_removable[0] = 1;
    advance_link(link, item(1), 0.25f);
    EXPECT_EQ(get(link, afade_out::start_weight), 0.8f);
    EXPECT_NEAR(get(link, alink::weight), 0.6f, 1e-6f);
    // A clone of the running fade keeps its start weight and goes on from there.
    const u32 copy = gcall_virtual(ctx, link, alink::vclone);
    EXPECT_EQ(get(copy, alink::vtable), entry::anim_link_d_vtable);
    join(copy, item(2), item(3));
    g_removable[2] = 1;
    advance_link(copy, item(3), 0.25f);
    EXPECT_NEAR(get(copy, alink::weight), 0.4f, 1e-6f);
    EXPECT_TRUE(take_log().empty());
    advance_link(copy, item(3), 0.5f);
    EXPECT_EQ(get(copy, alink::weight), 0.0f);
    EXPECT_EQ(take_log(), (Log{"signal 2 3 0"}));
    // Duration 0: the first removable advance ends it.
    const u32 now = new_fade_out(0.0f);
    join(now, item(4), item(5));
    g_removable[4] = 1;
    advance_link(now, item(5), 0.01f);
    EXPECT_EQ(get(now, alink::weight), 0.0f);
    EXPECT_EQ(take_log(), (Log{"signal 4 3 0"}));
}

// The shared destructors of the fade classes take the item below with them and leave the plain
// link's table; the deleting ones also free the link. A link without an item below frees only itself.
TEST_F(LinkLayerTest, FadeLinkDestructors) {
    struct Case { const char* name; GuestEntry fn; bool frees; bool item_below; };
    const Case cases[] = {
        {"fade delete", entry::fade_link_delete, true, true},
        {"fade delete, nothing below", entry::fade_link_delete, true, false},
        {"fade destroy", entry::fade_link_destroy, false, true},
        {"fade-out delete", entry::fade_out_link_delete, true, true},
        {"fade-out destroy", entry::fade_out_link_destroy, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 link = c.fn.addr == entry::fade_out_link_delete.addr || c.fn.addr == entry::fade_out_link_destroy.addr
                             ? new_fade_out(1.0f)
                             : new_fade(0, 0.5f, 0.5f);
        if (c.item_below) join(link, item(0), item(1));
        const size_t live = live_blocks();
        gcall_fn(ctx, c.fn.fn, c.fn.addr, link);
        EXPECT_EQ(take_log(), c.item_below ? Log{"delete 0 0 0"} : Log{});
        EXPECT_EQ(live_blocks(), c.frees ? live - 1 : live);
        if (!c.frees) {
            EXPECT_EQ(get(link, alink::vtable), entry::anim_link_vtable);
            gcall<entry::cxx_operator_delete>(ctx, link);
        }
    }
}

// ---- layers -----------------------------------------------------------------------------------

// Items evaluate from the tail with the weight of the link above each; a layer without a
// target completes its pose from the definition; with a target, nothing is merged when no item
// contributed.
TEST_F(LinkLayerTest, LayerEvaluation) {
    struct Case {
        const char* what;
        u32 n;
        std::vector<float> weights;
        u32 inactive;  // bit per item
        Log want;
    };
    const Case cases[] = {
        {"weights 0: only the tail", 3, {0, 0}, 0, {"root 2 1.000000"}},
        {"each item takes the link above it", 3, {0.25f, 0.5f}, 0, {"root 2 1.000000", "root 1 0.500000", "root 0 0.250000"}},
        {"an inactive item still passes its link's weight on", 3, {0.25f, 0.5f}, 0b010, {"root 2 1.000000", "root 0 0.250000"}},
        {"a negative weight is skipped", 2, {-0.5f}, 0, {"root 1 1.000000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 layer = layer_of(c.n, {c.weights.size() > 0 ? c.weights[0] : 1.0f, c.weights.size() > 1 ? c.weights[1] : 1.0f});
        for (u32 i = 0; i < c.n; ++i) set(item(i), aitem::flags, (c.inactive >> i & 1u) != 0 ? 0u : aitem::FLAG_ACTIVE);
        g_log.clear();
        EXPECT_EQ(gcall<entry::anim_layer_evaluate_root>(ctx, layer, DEF, 0u, 1.0f), (u32)c.want.size());
        EXPECT_EQ(take_log(), c.want);
        for (u32 i = 0; i < c.n; ++i) set(item(i), aitem::flags, aitem::FLAG_ACTIVE);
    }
    // The root fills without contributors: bone 0 and the box from the definition.
    const u32 root = layer_of(1);
    set(item(0), aitem::flags, 0u);
    EXPECT_EQ(gcall<entry::anim_layer_evaluate_root>(ctx, root, DEF, 0u, 1.0f), 0u);
    const u32 pose = root + lpose::IN_LAYER;
    EXPECT_EQ(get(pose, lpose::valid_mask), 1u);
    EXPECT_EQ(bone_at(get(pose, lpose::bones)).t.y, 2.0f);
    EXPECT_EQ(rdf(pose + lpose::bounds), -1.0f);
    EXPECT_EQ(gcall<entry::anim_layer_evaluate_bones>(ctx, root, DEF, 0u, 0u, 0u, 1.0f), 0u);
    EXPECT_EQ(get(pose, lpose::valid_mask), 1u);

    // Under a target: nothing contributed leaves the target alone; a contributor merges the
    // root entry and the channels (motion scaled into a target that lacks it).
    const u32 target = gcall<entry::cxx_operator_new>(ctx, alayer::size);
    gcall<entry::anim_layer_construct>(ctx, target, 8u, aitem::FLAG_ACTIVE, 0u);
    gcall<entry::layer_pose_resize>(ctx, target + lpose::IN_LAYER, 1u);
    const u32 tpose = target + lpose::IN_LAYER;
    EXPECT_EQ(gcall<entry::anim_layer_evaluate_root>(ctx, root, DEF, target, 0.5f), 0u);
    EXPECT_EQ(get(tpose, lpose::valid_mask), 0u);
    set(item(0), aitem::flags, aitem::FLAG_ACTIVE);
    register_double(FN_EVAL_ROOT, [](CpuContext& c, u32) {
        const u32 p = c.a2() + lpose::IN_LAYER;
        set(p, lpose::valid_mask, 1u);
        bone_put(get(p, lpose::bones), BoneXf{Vec3{4, 4, 4}, Quat{0, 0, 0, 1}});
        vec3_put(p + lpose::motion, Vec3{2, 0, 0});
        set(p, lpose::header, get(p, lpose::header) | lpose::HAS_MOTION);
        c.v0() = 1;
    });
    EXPECT_EQ(gcall<entry::anim_layer_evaluate_root>(ctx, root, DEF, target, 0.5f), 1u);
    EXPECT_EQ(get(tpose, lpose::valid_mask), 1u);
    EXPECT_EQ(bone_at(get(tpose, lpose::bones)).t.x, 4.0f) << "copied into a target without bone 0";
    EXPECT_NEAR(vec3_at(tpose + lpose::motion).x, 1.0f, 1e-6f) << "scaled into a target that lacks it";
    EXPECT_NE(get(tpose, lpose::header) & lpose::HAS_MOTION, 0u);
}

// The channels of the root entry merged into the layer above: started scaled where the target
// lacks them, blended toward the source by interpolation, or stacked on the target additively
// (unless the target takes interpolation only); the angle follows the same rule in both modes.
TEST_F(LinkLayerTest, LayerChannelRules) {
    struct Case {
        const char* what;
        bool target_has, additive, interpolate_only;
        float w;
        double motion, angle, axis_y, pos, turn;  // expected: motion x, angle, axis y, root x, root turn
    };
    // Source: motion x 4, axis (0, 3, 4) angle 2, root at x 6 turned 1.0 about z.
    // Target (when present): motion x 2, axis (0, 1, 0) angle 1, root at x 2 turned 0.4 about z.
    const double n_half = std::hypot(0.5 * std::sin(0.5), 0.5 + 0.5 * std::cos(0.5));  // nlerp of the turn by 0.5
    const double nlerp_turn = 2 * std::atan2(0.5 * std::sin(0.5) / n_half, (0.5 + 0.5 * std::cos(0.5)) / n_half);
    const Case cases[] = {
        {"interpolating into an empty target: scaled", false, false, false, 0.5f, 2, 1, 0.6, 3, nlerp_turn},
        {"interpolating halfway", true, false, false, 0.5f, 3, 1.5, 2.0 / std::hypot(2.0, 2.0), 4, 0.7},
        {"interpolating at full weight", true, false, false, 1.0f, 4, 2, 0.6, 6, 1.0},
        {"additive halfway", true, true, false, 0.5f, 4, 1.5, 2.5 / std::hypot(2.5, 2.0), 5, 0.4 + nlerp_turn},
        {"additive at full weight: vectors added whole, the angle taken", true, true, false, 1.0f, 6, 2, 4.0 / std::hypot(4.0, 4.0), 8, 1.4},
        {"additive into an interpolate-only target", true, true, true, 0.5f, 3, 1.5, 2.0 / std::hypot(2.0, 2.0), 4, 0.7},
    };
    const u32 layer = layer_of(1);
    const u32 target = gcall<entry::cxx_operator_new>(ctx, alayer::size);
    gcall<entry::anim_layer_construct>(ctx, target, 8u, aitem::FLAG_ACTIVE, 0u);
    const u32 tpose = target + lpose::IN_LAYER;
    gcall<entry::layer_pose_resize>(ctx, tpose, 1u);
    register_double(FN_EVAL_ROOT, [](CpuContext& c, u32) {
        const u32 p = c.a2() + lpose::IN_LAYER;
        set(p, lpose::valid_mask, 1u);
        bone_put(get(p, lpose::bones), BoneXf{Vec3{0, 0, 0}, Quat{0, 0, 0, 1}});
        vec3_put(p + lpose::motion, Vec3{4, 0, 0});
        vec3_put(p + lpose::axis, Vec3{0, 3, 4});
        set(p, lpose::angle, 2.0f);
        vec3_put(p + lpose::root_position, Vec3{6, 0, 0});
        quat_put(p + lpose::root_rotation, Quat{0, 0, std::sin(0.5f), std::cos(0.5f)});
        set(p, lpose::header, get(p, lpose::header) | lpose::HAS_MOTION | lpose::HAS_AXIS_ANGLE | lpose::HAS_ROOT);
        c.v0() = 1;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(tpose, lpose::valid_mask, 1u);
        bone_put(get(tpose, lpose::bones), BoneXf{Vec3{0, 0, 0}, Quat{0, 0, 0, 1}});
        set(tpose, lpose::header, c.target_has ? 1u | lpose::HAS_MOTION | lpose::HAS_AXIS_ANGLE | lpose::HAS_ROOT : 1u);
        vec3_put(tpose + lpose::motion, Vec3{2, 0, 0});
        vec3_put(tpose + lpose::axis, Vec3{0, 1, 0});
        set(tpose, lpose::angle, 1.0f);
        vec3_put(tpose + lpose::root_position, Vec3{2, 0, 0});
        quat_put(tpose + lpose::root_rotation, Quat{0, 0, std::sin(0.2f), std::cos(0.2f)});
        set(target, alayer::count_word, c.interpolate_only ? 0x20000u : 0u);
        set(layer + lpose::IN_LAYER, lpose::header, c.additive ? lpose::ADDITIVE_BASE : 0u);
        EXPECT_EQ(gcall<entry::anim_layer_evaluate_root>(ctx, layer, DEF, target, c.w), 1u);
        EXPECT_EQ(get(tpose, lpose::header) & 0x700000u, 0x700000u);
        EXPECT_NEAR(vec3_at(tpose + lpose::motion).x, c.motion, 1e-5);
        EXPECT_NEAR(get(tpose, lpose::angle), c.angle, 1e-5);
        const Vec3 axis = vec3_at(tpose + lpose::axis);
        EXPECT_NEAR(axis.y, c.axis_y, 1e-5);
        EXPECT_NEAR(dot3(axis, axis), 1.0, 1e-5) << "normalised";
        EXPECT_NEAR(vec3_at(tpose + lpose::root_position).x, c.pos, 1e-5);
        const Quat q = quat_at(tpose + lpose::root_rotation);
        EXPECT_NEAR(2 * std::atan2(q.z, q.w), c.turn, 1e-4);
    }
}

// Advance: once per frame unless forced; removable finished items go after their link moved;
// the all-finished bit; control codes and code 4's neighbour.
TEST_F(LinkLayerTest, LayerAdvanceAndSignals) {
    const u32 layer = layer_of(3);
    entry::frame_count.set(5);
    g_finished[0] = g_finished[1] = g_finished[2] = 1;
    gcall<entry::anim_layer_advance>(ctx, layer, 0u, 0.1f);
    EXPECT_EQ(take_log(), (Log{"advance 2 0.100000", "advance 1 0.100000", "advance 0 0.100000"}));
    EXPECT_EQ(gcall<entry::anim_layer_is_finished>(ctx, layer), 1u);
    gcall<entry::anim_layer_advance>(ctx, layer, 0u, 0.1f);
    EXPECT_TRUE(take_log().empty()) << "a second advance in the same frame";
    g_finished[1] = 0;
    gcall<entry::anim_layer_advance>(ctx, layer, 1u, 0.2f);
    EXPECT_EQ(take_log().size(), 3u) << "forced";
    EXPECT_EQ(gcall<entry::anim_layer_is_finished>(ctx, layer), 0u);
    EXPECT_EQ(get(layer, alayer::count_word) & 0xFFFFu, 3u);

    // Signals reach every item; the result says whether one took it.
    g_signal_answer[1] = 1;
    EXPECT_EQ(gcall<entry::anim_layer_signal>(ctx, layer, 1u, 9u), 1u);
    EXPECT_EQ(take_log(), (Log{"signal 2 1 9", "signal 1 1 9", "signal 0 1 9"}));
    g_signal_answer[1] = 0;
    // Code 4 goes on to the next higher neighbour with argument 0, even when no item took it.
    const u32 up = gcall<entry::cxx_operator_new>(ctx, alink::size);
    set(up, alink::vtable, entry::anim_link_vtable);
    set(up, alink::before, layer);
    set(up, alink::after, item(6));
    set(layer, aitem::next_link, up);
    EXPECT_EQ(gcall<entry::anim_layer_signal>(ctx, layer, 4u, 9u), 0u);
    EXPECT_EQ(take_log(), (Log{"signal 2 4 9", "signal 1 4 9", "signal 0 4 9", "signal 6 4 0"}));
    set(layer, aitem::flags, aitem::FLAG_ACTIVE | 0x10000u);
    EXPECT_EQ(gcall<entry::anim_layer_signal>(ctx, layer, 3u, 0u), 1u);
    EXPECT_TRUE(take_log().empty()) << "the layer answers release codes itself";
    EXPECT_EQ(gcall<entry::anim_layer_signal>(ctx, layer, 2u, 0u), 0u);
    EXPECT_EQ(take_log().size(), 3u);
    set(layer, aitem::next_link, 0u);

    // Any item active: every item is asked.
    g_active[2] = 1;
    EXPECT_EQ(gcall<entry::anim_layer_any_child_active>(ctx, layer), 1u);
    EXPECT_EQ(take_log(), (Log{"active? 2 0 0", "active? 1 0 0", "active? 0 0 0"}));
    EXPECT_EQ(gcall<entry::anim_layer_is_empty>(ctx, layer), 0u);
    ctx.setf(0, 0.0f);
    gcall<entry::anim_layer_remaining_time>(ctx, layer);
    EXPECT_EQ(ctx.getf(0), REMAINING_LAYER);
    const u32 empty = layer_of(0);
    EXPECT_EQ(gcall<entry::anim_layer_is_empty>(ctx, empty), 1u);
    ctx.setf(0, 0.0f);
    gcall<entry::anim_layer_remaining_time>(ctx, empty);
    EXPECT_EQ(ctx.getf(0), REMAINING_LAYER);
}

// ---- a model instance with its root layer -----------------------------------------------------
class LayerInstanceTest : public LinkLayerTest {
protected:
    u32 inst = 0, root = 0;
    void SetUp() override {
        LinkLayerTest::SetUp();
        inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
        for (u32 off = 0; off < minst::size; off += 4) wr32(inst + off, 0);
        root = gcall<entry::anim_layer_create>(ctx, inst, ROOT_LAYER_KEY, ROOT_LAYER_FLAGS, ROOT_LAYER_PRIORITY, 0u, 0u);
        set(inst, minst::root_layer, root);
    }
    u32 layer(u32 key, u32 priority, u32 link, u32 parent) {
        return gcall<entry::anim_layer_create>(ctx, inst, key, aitem::FLAG_ACTIVE, priority, link, parent);
    }
    u32 plain_link() {
        const u32 l = gcall<entry::cxx_operator_new>(ctx, alink::size);
        set(l, alink::vtable, entry::anim_link_vtable);
        set(l, alink::before, 0u);
        set(l, alink::after, 0u);
        set(l, alink::weight, 1.0f);
        set(l, alink::drive, 0);
        return l;
    }
    static bool additive(u32 layer) { return (get(layer + lpose::IN_LAYER, lpose::header) & lpose::ADDITIVE_BASE) != 0; }
    // A test item filed in `into` the way the layer insertion files any item.
    void insert(u32 into, u32 i, u32 priority, u32 link) {
        set(item(i), aitem::owner, inst);
        set(item(i), aitem::priority, priority);
        gcall<entry::anim_layer_insert>(ctx, into, item(i), link);
    }
};

// The additive-base bit follows the items up the chain of parent layers.
TEST_F(LayerInstanceTest, AdditiveBitFollowsTheItemsUpTheParents) {
    const u32 mid = layer(20, 5, plain_link(), 0);
    const u32 low = layer(21, 5, plain_link(), mid);
    EXPECT_EQ(gcall<entry::anim_layer_update_additive>(ctx, low), 1u) << "no items";
    EXPECT_TRUE(additive(low));
    EXPECT_TRUE(additive(mid)) << "its only item is an additive base";
    EXPECT_TRUE(additive(root));
    g_additive[0] = 0;
    insert(low, 0, 1, plain_link());
    EXPECT_FALSE(additive(low));
    EXPECT_FALSE(additive(mid));
    EXPECT_FALSE(additive(root));
    g_additive[0] = 1;
    gcall<entry::anim_layer_update_additive>(ctx, low);
    EXPECT_TRUE(additive(low) && additive(mid) && additive(root));
    EXPECT_EQ(gcall<entry::anim_layer_is_additive>(ctx, mid), 1u);

    // A parent chain that loops (corrupt keys) is cut off at the instance's layer count.
    log_capture_start();
    set(root, aitem::parent_key, 21u);
    g_additive[0] = 0;
    EXPECT_EQ(gcall<entry::anim_layer_update_additive>(ctx, low), 0u);
    EXPECT_TRUE(log_contains("walk stopped"));
    set(root, aitem::parent_key, 0u);
}

// Clearing, removal by test, deactivation and teardown.
TEST_F(LayerInstanceTest, ClearRemoveAndTeardown) {
    const u32 sub = layer(30, 5, plain_link(), 0);
    for (u32 i = 0; i < 4; ++i) insert(sub, i, 1 + i, plain_link());
    set(sub, alayer::count_word, get(sub, alayer::count_word) | 0x20000u | 0x10000u);
    g_log.clear();
    // The test is asked about every item exactly once, removed ones included.
    g_test_pick = 0b1010;
    EXPECT_EQ(gcall<entry::anim_layer_remove_children_if>(ctx, sub, FN_TEST), 1u);
    Log asked;
    for (const std::string& l : take_log())
        if (l.rfind("test", 0) == 0) asked.push_back(l);
    EXPECT_EQ(asked, (Log{"test 3 0 0", "test 2 0 0", "test 1 0 0", "test 0 0 0"}));
    EXPECT_EQ(get(sub, alayer::tail), item(2));
    EXPECT_EQ(get(sub, alayer::count_word) & 0xFFFFu, 2u);
    // Clearing deletes the rest from the tail down and keeps only the interpolate-only bit.
    gcall<entry::anim_layer_clear_children>(ctx, sub);
    EXPECT_EQ(take_log(), (Log{"delete 2 0 0", "delete 0 0 0"}));
    EXPECT_EQ(get(sub, alayer::count_word), 0x20000u);
    EXPECT_EQ(get(sub, alayer::tail) | get(sub, alayer::head), 0u);
    EXPECT_TRUE(additive(sub));

    // Deactivate gives the bones back unless the layer keeps its pose.
    gcall<entry::anim_layer_evaluate_root>(ctx, sub, DEF, 0u, 1.0f);
    EXPECT_NE(get(sub + lpose::IN_LAYER, lpose::bones), 0u);
    set(sub, aitem::flags, aitem::FLAG_ACTIVE | 0x20000u);
    gcall<entry::anim_layer_deactivate>(ctx, sub);
    EXPECT_NE(get(sub + lpose::IN_LAYER, lpose::bones), 0u);
    EXPECT_EQ(get(sub, aitem::flags), 0x20000u);
    set(sub, aitem::flags, aitem::FLAG_ACTIVE);
    gcall<entry::anim_layer_deactivate>(ctx, sub);
    EXPECT_EQ(get(sub + lpose::IN_LAYER, lpose::bones), 0u);
    EXPECT_EQ(get(sub, aitem::flags), 0u);

    // Removing the layer from the instance: its key leaves the tree before its items go.
    insert(sub, 5, 1, plain_link());
    register_double(FN_DELETE, [](CpuContext& c, u32) {
        const u32 owner = get(c.a0(), aitem::owner);
        g_log.push_back(tree_find(owner + minst::layers, 30u, WORD_NODE_LEFT, true) == 0 ? "key gone" : "key still there");
    });
    g_log.clear();
    EXPECT_EQ(gcall<entry::anim_stop_by_key>(ctx, inst, 30u), 1u);
    EXPECT_EQ(take_log(), (Log{"key gone"}));
    EXPECT_EQ(get(root, alayer::tail), 0u);
}

// A removable item that may go leaves during the advance (its link moves first) and its answer
// does not enter the all-finished bit.
TEST_F(LayerInstanceTest, FinishedRemovableItemsGo) {
    const u32 sub = layer(40, 5, plain_link(), 0);
    // A test item can only be stopped by key when the instance files it: item 1 as a layer key.
    const u32 slot = gcall<entry::keyed_tree_insert>(ctx, inst + minst::layers, 101u);
    wr32(slot, item(1));
    insert(sub, 0, 1, plain_link());
    insert(sub, 1, 2, plain_link());
    set(item(1), aitem::flags, aitem::FLAG_ACTIVE | 0x2u);
    g_removable[1] = 1;
    g_finished[0] = 1;
    // The plain link's own advance: with its drive byte set it hands the item below the key of
    // the item above and the time step (code 5), which shows that it ran before item 1 left.
    set(get(item(1), aitem::prev_link), alink::drive, 1);
    register_double(FN_SIGNAL, [](CpuContext& c, u32) {
        if (c.a1() == 5)
            g_log.push_back(fmt("sync", c.a0(), rd32(c.a2()), 0u) + " " + std::to_string(rdf(c.a2() + 4)));
        else
            g_log.push_back(fmt("signal", c.a0(), c.a1(), c.a2()));
        c.v0() = 0;
    });
    g_log.clear();
    entry::frame_count.set(9);
    gcall<entry::anim_layer_advance>(ctx, sub, 0u, 0.5f);
    Log log;
    for (const std::string& l : take_log())
        if (l.rfind("additive?", 0) != 0) log.push_back(l);
    EXPECT_EQ(log, (Log{"sync 0 101 0 0.500000", "delete 1 0 0", "advance 0 0.500000"}));
    EXPECT_EQ(get(sub, alayer::tail), item(0));
    EXPECT_EQ(gcall<entry::anim_layer_is_finished>(ctx, sub), 1u);
}

// Cloning into another instance: under the layer of the same parent key there, else under its
// root layer; the pose comes along, the items clone themselves, the link above is cloned.
TEST_F(LayerInstanceTest, CloneIntoAnotherInstance) {
    const u32 sub = layer(50, 5, plain_link(), 0);
    const u32 child = layer(51, 5, plain_link(), sub);
    insert(child, 0, 1, plain_link());
    insert(sub, 1, 9, plain_link());  // above the child: the child has a link above it
    ASSERT_NE(get(child, aitem::next_link), 0u);
    gcall<entry::anim_layer_evaluate_root>(ctx, child, DEF, 0u, 1.0f);
    set(child + lpose::IN_LAYER, lpose::header, get(child + lpose::IN_LAYER, lpose::header) | lpose::HAS_MOTION);
    set(child, alayer::word140, 77u);

    const u32 other = gcall<entry::cxx_operator_new>(ctx, minst::size);
    for (u32 off = 0; off < minst::size; off += 4) wr32(other + off, 0);
    const u32 other_root = gcall<entry::anim_layer_create>(ctx, other, ROOT_LAYER_KEY, ROOT_LAYER_FLAGS, ROOT_LAYER_PRIORITY, 0u, 0u);
    set(other, minst::root_layer, other_root);
    g_log.clear();
    const u32 copy = gcall_virtual(ctx, child, 0x34_vb, other);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(get(other_root, alayer::tail), copy) << "parent key 50 is absent there: under the root";
    EXPECT_EQ(get(copy, aitem::key), 51u);
    EXPECT_EQ(get(copy, alayer::word140), 77u);
    EXPECT_EQ(get(copy + lpose::IN_LAYER, lpose::header), get(child + lpose::IN_LAYER, lpose::header));
    // The mask is not copied: the copy keeps what its construction left there (the constructor
    // does not set it: it holds what the heap handed over).
    ASSERT_NE(get(child + lpose::IN_LAYER, lpose::valid_mask), 0u);
    EXPECT_NE(get(copy + lpose::IN_LAYER, lpose::valid_mask), get(child + lpose::IN_LAYER, lpose::valid_mask));
    EXPECT_EQ(take_log(), (Log{fmt("clone", item(0), other, 0u)}));
    // The key is taken now: no second copy, and the cloned link goes back.
    const size_t live = live_blocks();
    EXPECT_EQ(gcall_virtual(ctx, child, 0x34_vb, other), 0u);
    EXPECT_EQ(live_blocks(), live);
}

// ---- release copies ---------------------------------------------------------------------------
TEST_F(LinkLayerTest, ReleaseCopies) {
    const GuestEntry* plain[] = {&entry::ptr_delete_and_null_m, &entry::ptr_delete_and_null_n, &entry::ptr_delete_and_null_d,
                                 &entry::ptr_delete_and_null_o, &entry::ptr_delete_and_null_p, &entry::ptr_delete_and_null_q};
    for (const GuestEntry* e : plain) {
        wr32(REC, 0);
        EXPECT_EQ(gcall_addr(ctx, guest_entry_address(*e), REC), 1u);
        EXPECT_EQ(rd32(REC), 0u);
        const u32 block = gcall<entry::mem_alloc>(ctx, 16u);
        wr32(REC, block);
        const size_t live = live_blocks();
        EXPECT_EQ(gcall_addr(ctx, guest_entry_address(*e), REC), 1u);
        EXPECT_EQ(rd32(REC), 0u);
        EXPECT_EQ(live_blocks(), live - 1);
    }
    // The object array: each slot released from the last, then the block before the array.
    // (The slots hold test items: releasing one calls its slot 4, which logs.)
    for (u32 n : {0u, 3u}) {
        g_log.clear();
        const u32 block = gcall<entry::mem_alloc>(ctx, 4 + 4 * n);
        wr32(block, n);
        for (u32 i = 0; i < n; ++i) wr32(block + 4 + 4 * i, item(i));
        wr32(REC, block + 4);
        const size_t live = live_blocks();
        EXPECT_EQ(gcall<entry::object_ptr_array_delete>(ctx, REC), 1u);
        EXPECT_EQ(rd32(REC), 0u);
        EXPECT_EQ(live_blocks(), live - 1);
        Log want;
        for (u32 i = n; i > 0; --i) want.push_back("active? " + std::to_string(i - 1) + " 0 0");
        EXPECT_EQ(take_log(), want);
    }
    // The 68-byte records: each one's buffer freed and +56..+64 cleared.
    const size_t live = live_blocks();
    const u32 block = gcall<entry::mem_alloc>(ctx, 4 + 68 * 2);
    wr32(block, 2);
    const u32 a = block + 4;
    wr32(a + 56, gcall<entry::mem_alloc>(ctx, 8u));
    wr32(a + 60, 5);
    wr32(a + 68 + 56, 0);
    wr32(a + 68 + 64, 6);
    wr32(REC, a);
    EXPECT_EQ(gcall<entry::array68_delete_and_null>(ctx, REC), 1u);
    EXPECT_EQ(rd32(REC), 0u);
    EXPECT_EQ(live_blocks(), live);
    EXPECT_EQ(rd32(a + 56) | rd32(a + 60) | rd32(a + 68 + 64), 0u);
    wr32(REC, 0);
    EXPECT_EQ(gcall<entry::array68_delete_and_null>(ctx, REC), 1u);
}

// ---- end to end -------------------------------------------------------------------------------
// Two looping tracks on the root layer, the lower one joined to the upper one by a fade link
// (the class whose state 1 starts the lower track), each with a one-bone clip that moves and turns
// about z from its first key to its last. Frame by frame the root layer advances and evaluates its
// root entry; a reference written from the rules (phases, the fade-in fraction, the blend of the
// lower track's sample over the upper one's) says where bone 0 and the box must be.
struct Motion {
    Vec3 p0, p1;
    float a0, a1;
    float box;
};
class TwoTrackTest : public LayerInstanceTest {
protected:
    static constexpr u32 CLIPS = S + 0x2000;
    void SetUp() override {
        LayerInstanceTest::SetUp();
        entry::clip_key_scale.set(2.0f / 1023.0f);
        entry::clip_key_offset.set(1.0f);
        entry::clip_time_unit.set(1.0f);
        entry::clip_time_step.set(1.0f / 1024.0f);
        entry::clip_slerp_threshold.set(0.9995f);
        entry::anim_root_eval_one.set(1.0f);
        entry::anim_root_eval_threshold.set(0.9995f);
        entry::anim_bones_eval_one.set(1.0f);
        entry::anim_bones_eval_threshold.set(0.9995f);
        entry::pose_bounds_full_weight.set(1.0f);
        entry::model_track_phase_one.set(1.0f);
        entry::model_track_phase_end_default.set(1.0f);
        entry::anim_position_one.set(1.0f);
        entry::anim_looping_remaining.set(LOOP_REMAINING);
        register_double(FN_TRACK_ADDITIVE, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(FN_TRACK_FINISHED, [](CpuContext& c, u32) { c.v0() = get(c.a0(), atrack::state) == 2 ? 1u : 0u; });
        register_double(FN_TRACK_REMOVABLE, [](CpuContext& c, u32) { c.v0() = 0; });
        put_vtable(entry::anim_track_vtable,
                   {guest_entry_address(entry::anim_track_destroy), guest_entry_address(entry::anim_track_delete), 0, 0, 0,
                    guest_entry_address(entry::anim_track_evaluate_bones), guest_entry_address(entry::anim_track_evaluate_root),
                    guest_entry_address(entry::anim_track_signal), guest_entry_address(entry::anim_track_advance), FN_TRACK_ADDITIVE,
                    FN_TRACK_FINISHED, FN_TRACK_REMOVABLE, guest_entry_address(entry::anim_get_f92), guest_entry_address(entry::anim_track_clone)});
    }
    static Quat about_z(float a) { return Quat{0, 0, std::sin(a / 2), std::cos(a / 2)}; }
    // A one-track wide clip at `at` (0x100 bytes) for motion m.
    static u32 clip(u32 at, const Motion& m) {
        for (u32 off = 0; off < 0x100; off += 4) wr32(at + off, 0);
        const u32 table = at + 0x80, keys = at + 0x90, pos = at + 0xB8, box = at + 0xD0;
        set(at, aclip::track_count, 1);
        set(at, aclip::tracks, table);
        set(at, aclip::box, box);
        set(table, ctrack::key_count, 2);
        set(table, ctrack::keys, keys);
        set(table, ctrack::positions, pos);
        quat_put(keys, about_z(m.a0));
        wrf(keys + 16, 0.0f);
        quat_put(keys + 20, about_z(m.a1));
        wrf(keys + 36, 1.0f);
        vec3_put(pos, m.p0);
        vec3_put(pos + 12, m.p1);
        for (u32 i = 0; i < 6; ++i) wrf(box + 4 * i, m.box * (float)(i + 1));
        return at;
    }
    u32 track(u32 key, u32 priority, u32 link, u32 clip_at) {
        const u32 t = gcall<entry::anim_track_start>(ctx, inst, key, aitem::FLAG_ACTIVE | 0x10000u, priority, 0u, link, 0u);
        set(t, atrack::clip, clip_at);
        set(t, atrack::duration, 1.0f);
        set(t, atrack::phase_rate, 1.0f);
        return t;
    }
};

TEST_F(TwoTrackTest, TwoTracksJoinedByAFadeLinkBlendFrameByFrame) {
    const Motion lower{{0, 0, 0}, {6, -3, 1.5f}, 0.0f, 1.2f, 1.0f};
    const Motion upper{{10, 4, -2}, {2, 8, 0}, 2.0f, 0.4f, 10.0f};
    const u32 a = track(1, 1, 0u, clip(CLIPS, lower));
    const u32 link = new_fade_alt(0, 0.5f, 0.0f);
    const u32 b = track(2, 2, link, clip(CLIPS + 0x100, upper));
    ASSERT_EQ(get(root, alayer::head), a);
    ASSERT_EQ(get(root, alayer::tail), b);
    ASSERT_EQ(get(a, aitem::next_link), link);
    gcall<entry::anim_track_request_state>(ctx, b, 1u);

    const double dt = 0.06;
    for (u32 k = 1; k <= 15; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        entry::frame_count.set(100 + k);
        gcall_virtual(ctx, root, 0x20_vb, 0u, (float)dt);
        EXPECT_EQ(gcall_virtual(ctx, root, 0x18_vb, DEF, 0u, 1.0f), 2u);

        // The reference: both tracks play from this frame's first advance on, the link entered
        // state 1 in the same advance and has been fading in for k steps since.
        const double x = dt * k, w = std::min(x / 0.5, 1.0);
        auto at = [&](const Motion& m, int c) {
            const double p0[3] = {m.p0.x, m.p0.y, m.p0.z}, p1[3] = {m.p1.x, m.p1.y, m.p1.z};
            return p0[c] + x * (p1[c] - p0[c]);
        };
        const double angle_a = lower.a0 + x * (lower.a1 - lower.a0), angle_b = upper.a0 + x * (upper.a1 - upper.a0);
        const double angle = (1 - w) * angle_b + w * angle_a;
        const u32 pose = root + lpose::IN_LAYER;
        const BoneXf got = bone_at(get(pose, lpose::bones));
        EXPECT_NEAR(get(link, alink::weight), w, 1e-5);
        EXPECT_NEAR(got.t.x, (1 - w) * at(upper, 0) + w * at(lower, 0), 1e-4);
        EXPECT_NEAR(got.t.y, (1 - w) * at(upper, 1) + w * at(lower, 1), 1e-4);
        EXPECT_NEAR(got.t.z, (1 - w) * at(upper, 2) + w * at(lower, 2), 1e-4);
        EXPECT_NEAR(got.q.z, std::sin(angle / 2), 1e-4);
        EXPECT_NEAR(got.q.w, std::cos(angle / 2), 1e-4);
        EXPECT_NEAR(got.q.x * got.q.x + got.q.y * got.q.y, 0.0, 1e-8);
        for (u32 i = 0; i < 6; ++i)
            EXPECT_NEAR(rdf(pose + lpose::bounds + 4 * i), ((1 - w) * upper.box + w * lower.box) * (i + 1), 1e-4);
    }
    EXPECT_EQ(get(link, afade::current), 2) << "full once the fade-in is over";
    // The bone ranges of the same frame agree with the root entry.
    const BoneXf root_bone = bone_at(get(root + lpose::IN_LAYER, lpose::bones));
    EXPECT_EQ(gcall_virtual(ctx, root, 0x14_vb, DEF, 0u, 0u, 0u, 1.0f), 2u);
    const BoneXf range_bone = bone_at(get(root + lpose::IN_LAYER, lpose::bones));
    EXPECT_NEAR(range_bone.t.x, root_bone.t.x, 1e-5f);
    EXPECT_NEAR(range_bone.q.z, root_bone.q.z, 1e-5f);
}
}  // namespace anim_layer_links_test
