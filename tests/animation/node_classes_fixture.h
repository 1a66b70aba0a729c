// Test support for the attached-node classes: their virtual tables laid out in guest memory with
// the built routines, carried models that count their deletions, a copy double for model
// instances, and small builders for definitions with named points.
#pragma once
#include <vector>
#include "game/animation/skeletal/bone_attach_node.h"
#include "tests/animation/pose_fixture.h"

namespace node_test {
// Guest address of the small class table that new_model stores in each bare instance. Deleting
// such a model through its table therefore reaches model_delete below.
constexpr u32 MODEL_TABLE = 0x08A00300u;
// Guest addresses that table slots can hold. A call through a slot runs the host function
// registered under that address, so each number must stay distinct among the doubles registered
// together.
constexpr u32 MODEL_DELETE = test_entry(90), BASE_HELD = test_entry(91), MODEL_HELD = test_entry(92),
              BONE_MODEL_HELD = test_entry(93), COPY_MODEL = test_entry(94), ADVANCE = test_entry(95);
// Inline, so every source file that includes this header shares one list. It outlives a single
// test, which is why SetUp empties it.
inline std::vector<u32> g_deleted_models;
inline std::vector<float> g_steps;

// Records the instance address from a0, the first argument, and frees nothing. The memory stays
// readable afterwards, and a model deleted twice appears twice in the list.
inline void model_delete(CpuContext& ctx, u32) { g_deleted_models.push_back(ctx.a0()); }
// SetUp leaves this counter alone, so it means something only against a value set or read
// beforehand in the same test.
inline int g_node_deletes = 0;
// Counts the call and then hands the node to the guest's operator delete, so the memory is still
// released, unlike in model_delete.
inline void count_node_delete(CpuContext& ctx, u32) {
    ++g_node_deletes;
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}
// Answers zero, no carried model, for the plain and effect nodes that have it in slot 10.
inline void base_held(CpuContext& ctx, u32) { ctx.v0() = 0; }
// Copies the instance at a1 over the one at a0 word by word. The copy is shallow: it keeps the
// class table, so its deletion is recorded too, and it points at the same root layer as its
// source.
inline void copy_model(CpuContext& ctx, u32) {
    for (u32 off = 0; off < minst::size; off += 4) wr32(ctx.a0() + off, rd32(ctx.a1() + off));
}
// Records the step from f12, the first float argument, and returns 1 in v0.
inline void advance(CpuContext& ctx, u32) {
    g_steps.push_back(ctx.getf(12));
    ctx.v0() = 1;
}
// Turns a built routine into the guest address that a table word needs.
inline u32 fn(const GuestEntry& e) { return guest_entry_address(e); }
}  // namespace node_test

// Tests derived from this start with five filled class tables, so nodes they build dispatch
// through guest memory to the built routines. A derived SetUp has to call this one before it
// builds nodes or models.
class NodeClassesFixture : public PoseFixture {
protected:
    void SetUp() override {
        PoseFixture::SetUp();
        using namespace node_test;
        g_deleted_models.clear();
        g_steps.clear();
        register_double(MODEL_DELETE, model_delete);
        register_double(BASE_HELD, base_held);
        register_double(MODEL_HELD, model_attach_node_held);
        register_double(BONE_MODEL_HELD, bone_model_node_held);
        // The real copy ends in the copy hook, slot 3 of the instance class table, whose image
        // word not known here: the copy of a carried model is this double's.
        register_double(entry::model_instance_copy_construct.addr, copy_model);
        put_vtable(MODEL_TABLE, {0, MODEL_DELETE});
        table(entry::animnode_vtable, {{0, fn(entry::anim_node_base_dtor)},
                                       {1, fn(entry::anim_node_base_delete)},
                                       {3, fn(entry::animnode_attach)},
                                       {4, fn(entry::animnode_detach)},
                                       {9, fn(entry::animnode_clone)},
                                       {10, BASE_HELD},
                                       {15, fn(entry::animnode_resolve_named_point)}});
        table(entry::model_attach_node_vtable, {{0, fn(entry::model_attach_node_destroy)},
                                                {1, fn(entry::model_attach_node_delete)},
                                                {3, fn(entry::model_attach_node_attach)},
                                                {4, fn(entry::model_attach_node_detach)},
                                                {7, fn(entry::model_attach_node_set_flag)},
                                                {8, fn(entry::model_attach_node_ray_test)},
                                                {9, fn(entry::model_attach_node_clone)},
                                                {10, MODEL_HELD},
                                                {11, fn(entry::model_attach_node_advance)},
                                                {14, fn(entry::model_attach_node_ray_hit)},
                                                {15, fn(entry::model_attach_node_resolve)},
                                                {19, fn(entry::model_attach_node_bounds)},
                                                {20, fn(entry::model_attach_node_release)}});
        // The bone classes attach through slot 5, not slot 3, which stays zero here and must not
        // be called on them.
        table(entry::bone_model_attach_node_vtable, {{0, fn(entry::bone_model_node_destroy)},
                                                     {1, fn(entry::bone_model_node_delete)},
                                                     {4, fn(entry::bone_model_node_detach)},
                                                     {5, fn(entry::bone_model_node_attach)},
                                                     {9, fn(entry::bone_model_node_clone)},
                                                     {10, BONE_MODEL_HELD},
                                                     {11, fn(entry::bone_model_node_advance)},
                                                     {15, fn(entry::bone_model_node_resolve)},
                                                     {20, fn(entry::bone_model_node_release)}});
        // Effect nodes share attach, detach and resolve with the plain node and add finished (slot
        // 6) and place (slot 16), at byte offsets 24 and 64.
        table(entry::effect_attach_node_vtable, {{0, fn(entry::effect_node_destroy)},
                                                 {1, fn(entry::effect_node_delete)},
                                                 {3, fn(entry::animnode_attach)},
                                                 {4, fn(entry::animnode_detach)},
                                                 {6, fn(entry::effect_node_finished)},
                                                 {9, fn(entry::effect_node_clone)},
                                                 {10, BASE_HELD},
                                                 {15, fn(entry::animnode_resolve_named_point)},
                                                 {16, fn(entry::effect_node_place)}});
        table(entry::bone_effect_attach_node_vtable, {{0, fn(entry::bone_effect_node_destroy)},
                                                      {1, fn(entry::bone_effect_node_delete)},
                                                      {4, fn(entry::animnode_detach)},
                                                      {5, fn(entry::bone_attach_node_attach)},
                                                      {6, fn(entry::bone_effect_node_finished)},
                                                      {9, fn(entry::bone_effect_node_clone)},
                                                      {10, BASE_HELD},
                                                      {15, fn(entry::bone_attach_node_resolve)},
                                                      {16, fn(entry::bone_effect_node_place)}});
    }
    // Fills a table from (slot, address) pairs. Slot n lies at byte 4 * n, so slot 15 goes to at +
    // 60. Slots must stay below 24, and a slot listed twice keeps the later address.
    void table(u32 at, std::initializer_list<std::pair<u32, u32>> slots) {
        // Clears 24 words, 96 bytes, first, so unlisted slots read as zero and not as leftovers. A
        // table starting within those 96 bytes would be wiped as well.
        for (u32 i = 0; i < 24; ++i) put_word(at + 4 * i, 0);
        for (const auto& [slot, f] : slots) put_word(at + 4 * slot, f);
    }
    // A bare model instance (no definition) that counts its deletion.
    u32 new_model(CpuContext& ctx) {
        // Zeroed memory leaves the definition null; the root layer is zeroed too, so it has no
        // class table and no active flag.
        const u32 m = zeroed(ctx, minst::size);
        set(m, minst::vtable, node_test::MODEL_TABLE);
        set(m, minst::root_layer, zeroed(ctx, alayer::size));
        return m;
    }
    // A definition with named points: (key, bone, offset); rotation matrices are the identity.
    u32 points_def(CpuContext& ctx, std::initializer_list<std::tuple<u32, i32, Vec3>> pts, i32 bone_count = 3) {
        const u32 d = zeroed(ctx, mdef::size);
        // Room for at least one point, so an empty list still gets an array of its own while the
        // stored count is 0.
        const u32 arr = zeroed(ctx, mdef::point_stride * (u32)std::max<size_t>(pts.size(), 1));
        u32 i = 0;
        for (const auto& [key, bone, off] : pts) {
            // The index moves on after use: the third point starts at arr + 2 * point_stride.
            const u32 e = arr + mdef::point_stride * i++;
            // The offset takes bytes 0 to 11 and the nine matrix floats bytes 12 to 47, which puts
            // the bone index at 48. The index is not checked against bone_count, and a bone of -1
            // is stored as 0xFFFFFFFF.
            vec3_put(e, off);
            mat3_put(e + 12, mat3_of_quat(Quat{0, 0, 0, 1}));
            wr32(e + 48, (u32)bone);
            wr32(e + mdef::point_key, key);
        }
        set(d, mdef::point_count, (i32)pts.size());
        set(d, mdef::points, arr);
        set(d, mdef::bone_count, bone_count);
        return d;
    }
    u32 plain_node(CpuContext& ctx, u32 key = 0) {
        // The node comes from the guest's operator new because its deletion, as in
        // count_node_delete, ends in the matching operator delete.
        const u32 n = gcall<entry::cxx_operator_new>(ctx, anode::size);
        // Construction comes before the key is set, so the key passed in replaces whatever the
        // constructor left there. The node is returned without being attached to an owner.
        gcall<entry::animnode_construct>(ctx, n);
        set(n, anode::key, key);
        return n;
    }
};
