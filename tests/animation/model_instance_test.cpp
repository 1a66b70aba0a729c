// Model instances: construction defaults, binding by key through the context chain, node
// remapping on rebinding, the zone-cache deadlines, the construction hook and the flag walk.
#include <cmath>
#include "game/resources/entries.h"
#include "tests/animation/skeletal_fixture.h"
#include "tests/support/image_table.h"

namespace animation_model_instance_test {

namespace {
constexpr u32 P = 0x100, C = 0x200;
constexpr u32 HOOK = test_entry(50);
u32 g_hooked = 0;
void hook(CpuContext& ctx, u32) { g_hooked = ctx.a0(); }

class ModelInstanceTest : public SkeletalFixture {};

u32 new_instance(CpuContext& ctx, u32 key) {
    const u32 inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
    gcall<entry::model_instance_construct>(ctx, inst, key);
    return inst;
}
// A definition in the current context whose named points carry `keys` in that order. The points
// array is made by the loader's own allocator (its count in front), as the definition's release
// expects when the context goes.
u32 add_def(CpuContext& ctx, const char* name, std::initializer_list<u32> keys) {
    GuestFrame f(ctx, 8);
    gcall<entry::model_registry_add_def>(ctx, entry::current_model_registry.get(), guest_text(ctx, name), f.at(0));
    const u32 def = rd32(f.at(0));
    gcall<entry::array_new_named_points>(ctx, mdef::points.at(def), (u32)keys.size());
    const u32 table = get(def, mdef::points);
    u32 i = 0;
    for (u32 k : keys) wr32(table + mdef::point_stride * i++ + mdef::point_key, k);
    set(def, mdef::point_count, (i32)keys.size());
    return def;
}
u32 attach_node(CpuContext& ctx, u32 inst, i32 point) {
    const u32 n = gcall<entry::cxx_operator_new>(ctx, 64u);
    for (u32 off = 0; off < 64; off += 4) wr32(n + off, 0);
    set(n, anode::point, point);
    set(n, anode::stamp, 7);
    set(n, anode::next, get(inst, minst::nodes));
    set(inst, minst::nodes, n);
    return n;
}

TEST_F(ModelInstanceTest, KeyZeroGivesAnUnboundInstanceWithItsOwnRootLayer) {
    put_float(entry::model_radius_default.addr, 3.0f);
    put_words(entry::quat_identity, {1, 2, 3, 4});
    put_word(entry::model_construct_hook.addr, 0x08A00100u);  // names no routine
    run([&](CpuContext& ctx) {
        // A set hook word is called; one that names no routine stops the run there, the last
        // step of the construction.
        const u32 inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
        const std::string stop = fatal_message_of([&] { gcall<entry::model_instance_construct>(ctx, inst, 0u); });
        EXPECT_NE(stop.find("Jump to unknown address 08A00100"), std::string::npos) << stop;
        EXPECT_EQ(get(inst, minst::def), 0u);
        EXPECT_EQ(get(inst, minst::slots_used), 0u);
        EXPECT_EQ(get(inst, minst::vtable), entry::model_instance_vtable);
        EXPECT_EQ(get(inst, minst::self), inst);
        EXPECT_EQ(get(inst, minst::radius), 3.0f);
        EXPECT_EQ(rd32(inst + minst::rotation + 12), 4u);
        EXPECT_EQ(get(inst, minst::owner_id), 999);
        EXPECT_EQ(get(inst, minst::pose_applied), -1);
        EXPECT_EQ(get(inst, minst::advance_stamp), -1);
        EXPECT_EQ(get(inst, minst::ground_word_b), 8);
        const u32 root = get(inst, minst::root_layer);
        ASSERT_NE(root, 0u);
        EXPECT_EQ(get(root, aitem::owner), inst);
        EXPECT_EQ(get(root, aitem::key), ROOT_LAYER_KEY);
        EXPECT_EQ(get(root, aitem::flags), ROOT_LAYER_FLAGS);
        EXPECT_EQ(get(root, aitem::priority), ROOT_LAYER_PRIORITY);
        EXPECT_EQ(get(inst + minst::layers, ktree::count), 0) << "the root layer is in no tree";
    });
}

TEST_F(ModelInstanceTest, InstancesOfOneFrameSpreadTheirZoneDeadlinesAndRunTheHook) {
    register_double(HOOK, hook);
    put_word(entry::frame_count.addr, 1000);
    put_word(entry::zone_deadline_counter.addr, 5);
    put_word(entry::model_construct_hook.addr, HOOK);
    run([&](CpuContext& ctx) {
        for (u32 i = 0; i < 9; ++i) {
            const u32 inst = new_instance(ctx, 0u);
            EXPECT_EQ(get(inst, minst::zone_deadline), (i32)(1000 + (5 + i) % 8)) << i;
            EXPECT_EQ(g_hooked, inst);
        }
        EXPECT_EQ(entry::zone_deadline_counter.get(), (5u + 9u) % 8u);
    });
}

TEST_F(ModelInstanceTest, BindingFindsTheParentsDefinitionAndMovesNodesToTheirKeys) {
    run([&](CpuContext& ctx) {
        gcall<entry::resource_context_begin>(ctx, P, 0u);
        const u32 first = add_def(ctx, "tank", {0xA, 0xB, 0xC});
        const u32 second = add_def(ctx, "tank2", {0xC, 0xD, 0xA, 0xB});
        gcall<entry::resource_context_begin>(ctx, C, P);
        const u32 inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
        gcall<entry::model_instance_construct_named>(ctx, inst, guest_text(ctx, "Tank"));
        EXPECT_EQ(get(inst, minst::def), first);
        EXPECT_EQ(get(inst, minst::slots_used), 1u);

        const u32 on_a = attach_node(ctx, inst, 0), on_c = attach_node(ctx, inst, 2);
        const u32 none = attach_node(ctx, inst, -1), beyond = attach_node(ctx, inst, 9);
        const u32 key2 = gcall<entry::hash_path>(ctx, guest_text(ctx, "tank2"));
        gcall<entry::model_instance_set_resource>(ctx, inst, key2, 0u, 0u);
        EXPECT_EQ(get(inst, minst::def), second);
        EXPECT_EQ(get(inst, minst::slots_used), 1u);
        EXPECT_EQ(get(on_a, anode::point), 2) << "key 0xA";
        EXPECT_EQ(get(on_c, anode::point), 0) << "key 0xC";
        EXPECT_EQ(get(none, anode::point), -1);
        EXPECT_EQ(get(beyond, anode::point), 9) << "key 0 is on no point";
        EXPECT_EQ(get(on_a, anode::stamp), -2);
        EXPECT_EQ(get(inst, minst::own_boxes), 0u);

        // Tracks start and stop on the bound model, then the context goes.
        EXPECT_NE(gcall<entry::anim_track_start>(ctx, inst, 4u, 1u, 1u, 0u, new_link(ctx), 0u), 0u);
        EXPECT_EQ(gcall<entry::anim_stop_by_key>(ctx, inst, 4u), 1u);
        gcall<entry::model_instance_set_resource>(ctx, inst, 0x12345u, 0u, 0u);
        EXPECT_EQ(get(inst, minst::def), 0u) << "an unknown key unbinds";
        EXPECT_EQ(get(inst, minst::slots_used), 0u);
        EXPECT_EQ(get(on_a, anode::point), 2) << "nodes stay as they are";
        EXPECT_EQ(gcall<entry::resource_context_release>(ctx, C), 1u);
        EXPECT_EQ(gcall<entry::resource_context_release>(ctx, P), 1u);
    });
}

// The copy construct on the real path: a fresh instance of the instance class, with the copy's
// radius, bound by name to the source's definition in the current context, taking the source's
// placement and clock and a root layer cloned from the source's for itself. Its last step calls
// the copy hook, slot 3 of the instance class table, with the source; which routine
// sits at that slot is not known, so here (no image word there) the copy stops at it, after all of the above.
TEST_F(ModelInstanceTest, CopyConstructBindsByNameClonesTheRootAndStopsAtTheCopyHook) {
    put_float(entry::model_radius_copy.addr, 6.0f);
    image_table_put(entry::anim_layer_vtable + 0x34, {guest_entry_address(entry::anim_layer_clone)});
    run([&](CpuContext& ctx) {
        gcall<entry::resource_context_begin>(ctx, P, 0u);
        const u32 def = add_def(ctx, "crate", {0xA});
        const u32 src = new_instance(ctx, gcall<entry::hash_path>(ctx, guest_text(ctx, "crate")));
        ASSERT_EQ(get(src, minst::def), def);
        vec3_put(src + minst::position, Vec3{1.0f, 2.0f, 3.0f});
        set(src + minst::clock, mclock::time, 0.75f);
        const u32 copy = gcall<entry::cxx_operator_new>(ctx, minst::size);
        guest_fill(copy, 0xEE, minst::size);
        const std::string stop = fatal_message_of([&] { gcall<entry::model_instance_copy_construct>(ctx, copy, src); });
        EXPECT_NE(stop.find("slot 0xC of model_instance_vtable"), std::string::npos) << stop;
        EXPECT_EQ(get(copy, minst::vtable), entry::model_instance_vtable);
        EXPECT_EQ(get(copy, minst::radius), 6.0f);
        EXPECT_EQ(get(copy, minst::def), def) << "bound by the definition's name";
        EXPECT_EQ(get(copy, minst::slots_used), 1u);
        EXPECT_EQ(vec3_at(copy + minst::position).z, 3.0f);
        EXPECT_EQ(get(copy + minst::clock, mclock::time), 0.75f);
        EXPECT_EQ(get(copy, minst::nodes), 0u);
        const u32 root = get(copy, minst::root_layer);
        ASSERT_NE(root, 0u);
        EXPECT_NE(root, get(src, minst::root_layer)) << "a layer of its own";
        EXPECT_EQ(get(root, aitem::vtable), entry::anim_layer_vtable);
        EXPECT_EQ(get(root, aitem::owner), copy);
    });
}

// One definition slot keeps the count at 0 or 1; a count that reaches two anyway (here set by
// hand) builds the own box table, and bones past the 32 filled-box bits leave the next words alone.
TEST_F(ModelInstanceTest, AnOwnBoxTableIsBuiltOnlyFromTwoSlotsAndKeepsItsBitsInPlace) {
    put_float(entry::bone_box_min_start.addr, 100.0f);
    put_float(entry::bone_box_max_start.addr, -100.0f);
    run([&](CpuContext& ctx) {
        gcall<entry::resource_context_begin>(ctx, P, 0u);
        const u32 def = add_def(ctx, "tank", {});
        constexpr u32 BONES = 40;
        const u32 records = gcall<entry::cxx_operator_new>(ctx, BONES * 28);
        for (u32 i = 0; i < BONES; ++i) {
            for (u32 a = 0; a < 6; ++a) wrf(records + 28 * i + 4 * a, (a & 1) ? 1.0f : -1.0f);
            wr32(records + 28 * i + 24, (i == 0 || i == 3 || i == 35) ? 1u : 0u);
        }
        set(def, mdef::bone_count, (i32)BONES);
        set(def, mdef::bone_boxes, records);
        const u32 key = get(def, mdef::name_hash);

        const u32 one = new_instance(ctx, key);
        EXPECT_EQ(get(one, minst::slots_used), 1u);
        EXPECT_EQ(get(one, minst::own_boxes), 0u) << "one slot never builds the table";

        const u32 inst = new_instance(ctx, 0u);
        set(inst, minst::slots_used, 1);
        set(inst, minst::hide_bits, 0);
        gcall<entry::model_instance_set_resource>(ctx, inst, key, 0u, 0u);
        const u32 boxes = get(inst, minst::own_boxes);
        ASSERT_NE(boxes, 0u);
        EXPECT_EQ(rdf(boxes + 24 * 3), -1.0f);
        EXPECT_EQ(rdf(boxes + 24 * 3 + 4), 1.0f);
        EXPECT_EQ(rdf(boxes + 24 * 1), 100.0f) << "an absent box keeps its start values";
        EXPECT_EQ(get(inst, minst::own_box_bits), 0x9u);
        EXPECT_EQ(get(inst, minst::hide_bits), 0u) << "bone 35 has no bit";
        EXPECT_EQ(rdf(boxes + 24 * 35), -1.0f);
    });
}

TEST_F(ModelInstanceTest, FlagWalkCollectsOnlyActiveTracksWhileTheRootIsActive) {
    run([&](CpuContext& ctx) {
        const u32 inst = new_instance(ctx, 0u);
        for (auto [key, flags, word] : {std::tuple{1u, 1u, 0x10u}, {2u, 0u, 0x20u}, {3u, 1u, 0x400u}})
            gcall<entry::anim_track_start>(ctx, inst, key, flags, word, 0u, new_link(ctx), 0u);
        EXPECT_EQ(gcall<entry::model_instance_visit_entries>(ctx, inst), 0x410u);
        EXPECT_EQ(get(inst + minst::tracks, ktree::busy_flag), 0u);
        const u32 root = get(inst, minst::root_layer);
        set(root, aitem::flags, 0);
        EXPECT_EQ(gcall<entry::model_instance_visit_entries>(ctx, inst), 0u);
    });
}

TEST_F(ModelInstanceTest, MovingFarEnoughDropsTheGroundCache) {
    put_float(entry::model_move_threshold_sq.addr, 1.0f);
    run([&](CpuContext& ctx) {
        const u32 inst = new_instance(ctx, 0u);
        GuestFrame f(ctx, 16);
        struct Step { float x; bool kept; };
        for (const Step s : {Step{0.5f, true}, Step{2.0f, false}, Step{NAN, false}}) {
            set(inst, minst::flags, 0x11u);
            for (u32 i = 0; i < 3; ++i) wrf(inst + minst::position + 4 * i, 0.0f);
            wrf(f.at(0), s.x);
            wrf(f.at(4), 0.0f);
            wrf(f.at(8), 0.0f);
            gcall<entry::model_instance_set_position>(ctx, inst, f.at(0));
            EXPECT_EQ(get(inst, minst::flags), s.kept ? 0x11u : 0x10u) << s.x;
            EXPECT_EQ(rd32(inst + minst::position), rd32(f.at(0)));
        }
    });
}
}  // namespace

}  // namespace animation_model_instance_test
