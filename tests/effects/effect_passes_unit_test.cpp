// The update and draw passes over the effect table, the deferred-draw queue and the sorted
// draw list's tree.
#include <algorithm>
#include <random>
#include "tests/effects/effects_fixture.h"

namespace effects_effect_passes_unit_test {

namespace {
using Calls = std::vector<std::string>;
class EffectPassTest : public EffectsFixture {};

// One table of cases for the draw pass of layer 0: which effects (by layer flag) exist, which
// are dead, what the pass draws and destroys, and which handles remain in which slots.
TEST_F(EffectPassTest, DrawPassDrawsItsLayerAndRemovesItsDead) {
    struct Case {
        const char* name;
        std::vector<u16> flags;    // per effect, handles 1, 2, ...
        std::vector<int> dead;     // 0-based effect numbers
        Calls expected;            // between the begin and the sorted flush
        std::vector<u32> remaining;
    };
    const Case cases[] = {
        {"dead last slot", {0, 0, 0}, {2}, {"draw 1", "draw 2", "destroy 3"}, {1, 2}},
        {"two dead in a row", {0, 0, 0, 0}, {1, 2}, {"draw 1", "destroy 2", "draw 4", "destroy 3"}, {1, 4}},
        {"dead of layer 1 survives", {0, 0x10, 0}, {1}, {"draw 1", "draw 3"}, {1, 2, 3}},
        {"slot refilled from the end", {0, 0, 0, 0x4000}, {0}, {"destroy 1", "draw 2", "draw 3"}, {4, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gcall<entry::keyed_table_clear>(ctx, entry::effect_table);
        entry::effect_next_handle.set(1);
        std::vector<u32> fx;
        for (u16 f : c.flags) fx.push_back(make_effect(f));
        for (int d : c.dead) set(fx[(size_t)d], fxobj::state, fxobj::DEAD);
        ready_pass();
        const u32 drawn = (u32)std::count_if(c.expected.begin(), c.expected.end(),
                                             [](const std::string& l) { return l.rfind("draw ", 0) == 0; });
        const Calls want = pass_calls(c.expected, drawn);
        gcall<entry::effect_list_draw_layer>(ctx, entry::effect_table, 0u);
        EXPECT_EQ(drawn_calls(), want);
        EXPECT_EQ(get(entry::sorted_draw_list, sdl::count), 0u) << "the sorted list is emptied";
        ASSERT_EQ(count(), c.remaining.size());
        for (u32 i = 0; i < c.remaining.size(); ++i) {
            EXPECT_EQ(get(slot(i), fxobj::handle), c.remaining[i]) << "slot " << i;
            EXPECT_EQ(lookup(c.remaining[i]), slot(i)) << "its node names slot " << i;
        }
        EXPECT_EQ(slot(count()), 0u) << "the freed end slot is cleared";
        EXPECT_EQ(entry::effect_draw_layer_current.get(), -1);
    }
}

TEST_F(EffectPassTest, UpdateSkipsKeptAndDeadEffects) {
    for (i32 state : {0, 1, 2, 3}) set(make_effect(), fxobj::state, state);
    entry::effect_frame_counter.set(9);
    gcall<entry::effects_update>(ctx);
    EXPECT_EQ(calls(), (Calls{"update 1", "update 2"}));
    EXPECT_EQ(entry::effect_frame_counter.get(), 0u);
}

// Layers switched off: the pass draws and removes nothing, but the flush that follows still
// empties the queue; a full queue turns the 17th effect away.
TEST_F(EffectPassTest, QueueHoldsSixteenAndIsFlushedWithLayersOff) {
    const u32 dead = make_effect();
    set(dead, fxobj::state, fxobj::DEAD);
    std::vector<u32> fx;
    for (int i = 0; i < 17; ++i) fx.push_back(make_effect());
    for (u32 e : fx) gcall<entry::effect_queue_push>(ctx, entry::effect_table, e);
    EXPECT_EQ(get(entry::effect_table, ktab::queue_count), 16u);

    entry::effect_layers_enabled.set(0);
    ready_pass();
    gcall<entry::effects_draw_layer>(ctx, 0u);
    EXPECT_TRUE(drawn_calls().empty()) << "nothing reaches the display list either";
    EXPECT_EQ(count(), 18u) << "the dead effect stays";

    Calls queued;
    for (int i = 0; i < 16; ++i) queued.push_back("queued " + std::to_string(i + 2));
    ready_pass();
    const Calls want = pass_calls(queued, 16);
    gcall<entry::effect_queue_flush_flagged>(ctx);
    EXPECT_EQ(drawn_calls(), want);
    EXPECT_EQ(get(entry::effect_table, ktab::queue_count), 0u);
    EXPECT_EQ(entry::effect_queue_draining.get(), 0u);

    entry::effect_layers_enabled.set(1);
    services_test::g_calls.clear();
    gcall<entry::effects_draw_layer>(ctx, 0u);
    EXPECT_EQ(count(), 17u) << "with layers on the dead effect goes";
}

// Sorted list: taking out the root (two children) lifts its left side for an odd node total,
// its right side for an even one; the flattened array follows the comparison routine.
// ---- The draw pass as it was: the moved node searched through the whole tree ------------------------
i32 ref_layer_of(u32 effect) {
    const u16 f = get(effect, fxobj::flags);
    return f & 0x10 ? 1 : f & 0x400 ? 2 : f & 0x2000 ? 3 : f & 0x4000 ? 4 : 0;
}
u32 ref_slot(u32 table, u32 i) { return get(table, ktab::elements) + 4 * std::min(i, ktab::SLOTS - 1); }
void ref_remove_dead(CpuContext& ctx, u32 table, u32 i, u32 e) {
    GuestFrame frame(ctx, 4);
    const u32 out = frame.base();
    wr32(out, 0xFFFFFFFFu);
    const u32 removed = gcall<entry::keyed_table_remove>(ctx, table, ktab::root.at(table), get(e, fxobj::handle), out);
    const u32 root = get(table, ktab::root);
    if (removed != 0 && root != 0) {
        const i32 n = get(table, ktab::node_count);
        u32 moved = get(root, ktnode::index) == n ? root : 0u;
        if (moved == 0) moved = gcall<entry::keyed_table_find_by_index>(ctx, table, get(root, ktnode::left), (u32)n);
        if (moved == 0) moved = gcall<entry::keyed_table_find_by_index>(ctx, table, get(root, ktnode::right), (u32)n);
        if (moved != 0) set(moved, ktnode::index, (i32)rd32(out));
    }
    gcall_virtual(ctx, e, 0x4_vb);
    const u32 count = get(table, ktab::element_count) - 1;
    set(table, ktab::element_count, count);
    wr32(ref_slot(table, i), rd32(ref_slot(table, count)));
    wr32(ref_slot(table, count), 0u);
}
void ref_draw_layer(CpuContext& ctx, u32 table, i32 layer) {
    entry::effect_draw_layer_current.set(layer);
    gcall<entry::fxlayer_draw_begin>(ctx);
    for (u32 i = 0; i < get(table, ktab::element_count) && i < ktab::SLOTS;) {
        const u32 e = rd32(ref_slot(table, i));
        if (e == 0 || ref_layer_of(e) != layer) {
            ++i;
        } else if (get(e, fxobj::state) != fxobj::DEAD) {
            gcall_virtual(ctx, e, 0x8_vb);
            ++i;
        } else {
            ref_remove_dead(ctx, table, i, e);
        }
    }
    gcall<entry::fxdraw_list_flush>(ctx, entry::sorted_draw_list);
    gcall<entry::fxlayer_draw_end>(ctx);
    gcall<entry::effect_queue_flush_flagged>(ctx);
    entry::effect_draw_layer_current.set(-1);
}

// Frames of effects made and dying (a few, a quarter, most, all at once), each layer drawn, on
// the pass with the host's nodes by index and on the one that searches the tree: the same
// calls, the same table and the same blocks on the heap. Each run starts from a fresh table on a
// fresh heap, so the second and third runs also meet what the first left in the host's notes.
TEST_F(EffectPassTest, TheIndexedDrawPassLeavesWhatTheSearchingPassLeaves) {
    // One pass first draws the test particle, so that every run's layer passes begin with its
    // texture; each frame of a run is a frame of its own for the layer (its writes start again).
    make_effect();
    gcall<entry::effect_list_draw_layer>(ctx, entry::effect_table, 0u);
    ASSERT_EQ(entry::fxlayer_texture.get(), fx_test::g_batch_texture);
    drawn_calls();
    const u32 first_frame = entry::frame_count.get() + 1;
    bool constructed = false;
    const auto run = [&](bool ref, u32 seed_value) {
        // Each run is a program of its own: the effects file's statics (the effect table and its
        // registries) are destroyed as at the program's end and constructed as at its start.
        if (constructed) gcall<entry::effect_statics_dtor>(ctx);
        use_real_heap();  // and the heap as a program finds it
        seed(seed_value);
        gcall<entry::effect_statics_ctor>(ctx);
        constructed = true;
        entry::effect_next_handle.set(1);
        services_test::g_calls.clear();
        std::mt19937 rng(seed_value);
        std::vector<u32> live;
        const u32 death_percent[] = {5, 25, 60, 100, 25, 0, 90, 25};
        gcall<entry::gfx_bind_texture>(ctx, (u32)-2);
        for (u32 frame = 0; frame < 16; ++frame) {
            entry::frame_count.set(first_frame + frame);
            for (u32 k = frame == 0 ? 400 : rng() % 120; k > 0 && count() < ktab::SLOTS; --k) {
                const u16 layer_bits[] = {0, 0, 0x10, 0x400, 0x2000, 0x4000};
                live.push_back(make_effect(layer_bits[rng() % 6]));
            }
            for (u32 e : live)
                if (rng() % 100 < death_percent[frame % 8]) set(e, fxobj::state, fxobj::DEAD);
            for (i32 layer = 0; layer <= 4; ++layer) {
                if (ref)
                    ref_draw_layer(ctx, entry::effect_table, layer);
                else
                    gcall<entry::effect_list_draw_layer>(ctx, entry::effect_table, (u32)layer);
            }
            std::vector<u32> still;
            for (u32 i = 0; i < count(); ++i) still.push_back(slot(i));
            live = still;
        }
        // The table, then every block the heap holds: its address, its size and its bytes.
        std::vector<u8> bytes(ktab::size);
        guest_read_bytes(entry::effect_table, bytes.data(), ktab::size);
        for (const u32 block : heap_live_blocks()) {
            const u32 n = heap_block_size(block);
            for (const u32 w : {block, n})
                for (u32 i = 0; i < 4; ++i) bytes.push_back((u8)(w >> (8 * i)));
            const size_t at = bytes.size();
            bytes.resize(at + n);
            guest_read_bytes(block, bytes.data() + at, n);
        }
        return std::make_pair(drawn_calls(), bytes);
    };
    for (const u32 seed_value : {7u, 99u}) {
        SCOPED_TRACE(seed_value);
        const auto first = run(false, seed_value);
        const auto want = run(true, seed_value);
        const auto again = run(false, seed_value);
        EXPECT_EQ(first.first, want.first);
        EXPECT_EQ(again.first, want.first);
        EXPECT_TRUE(first.second == want.second);
        EXPECT_TRUE(again.second == want.second);
    }
}

TEST_F(EffectPassTest, SortedListRemovalLiftsByParityAndFlattensInOrder) {
    constexpr u32 CMP = 0x09210200u, LIST = 0x09224000u;
    register_double(CMP, [](CpuContext& c, u32) { c.v0() = (u32)((i32)rd32(c.a0()) - (i32)rd32(c.a1())); });
    for (const bool odd : {true, false}) {
        SCOPED_TRACE(odd ? "odd" : "even");
        for (u32 off = 0; off < sdl::size; off += 4) wr32(LIST + off, 0);
        set(LIST, sdl::compare, CMP);
        std::vector<u32> keys{50, 30, 70, 20, 40, 60};
        if (odd) keys.push_back(80);
        std::map<u32, u32> node;
        for (u32 k : keys) {
            const u32 n = gcall<entry::cxx_operator_new>(ctx, 32u);
            for (u32 off = 0; off < 32; off += 4) wr32(n + off, 0);
            wr32(n, k);
            wr32(gcall<entry::sorted_tree_find_link>(ctx, LIST, n), n);
            set(LIST, sdl::count, get(LIST, sdl::count) + 1);
            node[k] = n;
        }
        const u32 key_word = 0x09225000u;
        wr32(key_word, 99);
        EXPECT_EQ(gcall<entry::sorted_tree_remove>(ctx, LIST, key_word), 0u);
        wr32(key_word, 50);
        EXPECT_EQ(gcall<entry::sorted_tree_remove>(ctx, LIST, key_word), node[50]);
        EXPECT_EQ(get(LIST, sdl::root), odd ? node[30] : node[70]);
        EXPECT_EQ(get(LIST, sdl::count), odd ? 6u : 5u);
        const u32 out = 0x09226000u, arr = 0x09226100u;
        wr32(out + 4, arr);
        wr32(out + 12, 0);
        gcall<entry::sorted_tree_flatten>(ctx, out, get(LIST, sdl::root));
        std::vector<u32> seen;
        for (u32 i = 0; i < rd32(out + 12); ++i) seen.push_back(rd32(rd32(arr + 4 * i)));
        std::vector<u32> sorted_keys(keys.begin() + 1, keys.end());
        std::sort(sorted_keys.begin(), sorted_keys.end());
        EXPECT_EQ(seen, sorted_keys);
    }
    // Releasing a list that is not being walked changes nothing.
    set(LIST, sdl::removals, 0x1234u);
    gcall<entry::sorted_list_release>(ctx, LIST);
    EXPECT_EQ(get(LIST, sdl::walks), 0u);
    EXPECT_EQ(get(LIST, sdl::removals), 0x1234u);
}
}  // namespace

}  // namespace effects_effect_passes_unit_test
