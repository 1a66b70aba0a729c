// The box and point shape methods and the logic-node base's destructors and default methods,
// called through their guest entries the way the image's virtual tables reach them.
#include "game/effects/render/entries.h"
#include "game/libcxx/cxx_new.h"
#include "tests/platform/services_fixture.h"

namespace effects_shape_and_default_methods_unit_test {

namespace {
// The argument block sits 0x100 bytes past the shape, clear of the shape's fields checked here,
// which end at offset 48.
constexpr u32 SHAPE = services_test::SCRATCH, ARG = SHAPE + 0x100;

class ShapeMethodsTest : public ServicesFixture {
protected:
    // Writes the floats as consecutive 4-byte words from address a, the layout that floats() reads
    // back.
    void put(u32 a, std::initializer_list<float> fs) {
        for (float f : fs) wrf(a, f), a += 4;
    }
    std::vector<float> floats(u32 a, u32 n) {
        std::vector<float> v;
        for (u32 i = 0; i < n; ++i) v.push_back(rdf(a + 4 * i));
        return v;
    }
};

TEST_F(ShapeMethodsTest, BoxShapeSetCentreAndTranslate) {
    // This constant lives in guest memory, so the test supplies it before centre_on is called.
    entry::shape_centre_half.set(0.5f);
    // The six floats are low and high per axis: x from -1 to 3, y from 0 to 2, z from 10 to 14.
    put(ARG, {-1, 3, 0, 2, 10, 14});
    gcall<entry::box_shape_set_box>(ctx, SHAPE, ARG);
    EXPECT_EQ(floats(SHAPE + 24, 6), (std::vector<float>{-1, 3, 0, 2, 10, 14}));
    put(ARG, {0, 0, 0});
    gcall<entry::box_shape_centre_on>(ctx, SHAPE, ARG);
    // Centring keeps the extents 4, 2 and 4 and drops the old position, so each axis runs half its
    // extent either side of 0.
    EXPECT_EQ(floats(SHAPE + 24, 6), (std::vector<float>{-2, 2, -1, 1, -2, 2}));
    put(ARG, {1, -1, 0.5f});
    gcall<entry::box_shape_translate>(ctx, SHAPE, ARG);
    // Each offset moves both ends of its axis: x -2 and 2 plus 1 gives -1 and 3, z -2 and 2 plus
    // 0.5 gives -1.5 and 2.5.
    EXPECT_EQ(floats(SHAPE + 24, 6), (std::vector<float>{-1, 3, -2, 0, -1.5f, 2.5f}));
    EXPECT_EQ(gcall<entry::box_shape_box>(ctx, SHAPE), SHAPE + 24);
    EXPECT_EQ(gcall<entry::shape_returns_zero>(ctx, SHAPE), 0u);
}

TEST_F(ShapeMethodsTest, PointShapeSetAndTranslate) {
    EXPECT_EQ(gcall<entry::shape_data_at_8>(ctx, SHAPE), SHAPE + 8);
    put(ARG, {1, 2, 3});
    gcall<entry::point_shape_set>(ctx, SHAPE, ARG);
    put(ARG, {0.5f, -2, 1});
    gcall<entry::point_shape_translate>(ctx, SHAPE, ARG);
    // The sums 1 + 0.5, 2 - 2 and 3 + 1 are exact in binary floating point, so equality needs no
    // tolerance.
    EXPECT_EQ(floats(SHAPE + 24, 3), (std::vector<float>{1.5f, 0, 4}));
}

TEST_F(ShapeMethodsTest, NodeBaseDestructorsRestoreTheBaseTable) {
    // A value other than the base table, so that the destructor's write shows.
    wr32(SHAPE, 0x1234u);
    gcall<entry::node_base_destruct>(ctx, SHAPE);
    EXPECT_EQ(rd32(SHAPE), entry::node_base_vtable);
    // The deleting form puts the base table back before the block goes to the heap (its first
    // word as the heap is handed it: the heap links the block through that word).
    static u32 s_first_word = 0;
    s_first_word = 0;
    // The double reads the first word before passing the call on. The real free must still run, or
    // the block would stay live and the count below would not reach 0.
    register_double(entry::mem_free, [](CpuContext& c, u32 e) {
        s_first_word = rd32(c.a0());
        mem_free(c, e);
    });
    const u32 node = gcall<entry::cxx_operator_new>(ctx, 32u);
    gcall<entry::node_base_delete>(ctx, node);
    EXPECT_EQ(s_first_word, entry::node_base_vtable);
    EXPECT_EQ(live_blocks(), 0u);
}

TEST_F(ShapeMethodsTest, DefaultMethodsAnswerTheirConstants) {
    // Marks methods that return nothing: an empty body leaves v0 as it was, so this value must
    // survive the call.
    constexpr u32 UNTOUCHED = 0xDEADu;
    const std::pair<GuestEntry, u32> cases[] = {
        {entry::default_method_return_1, 1u},
        {entry::default_method_return_0_9a60, 0u}, {entry::default_method_return_0_9a68, 0u},
        {entry::default_method_return_0_9a70, 0u}, {entry::default_method_return_0_9a78, 0u},
        {entry::default_method_return_0_9a80, 0u}, {entry::default_method_return_0_9a88, 0u},
        {entry::default_method_return_0_9a90, 0u}, {entry::default_method_return_0_9a98, 0u},
        {entry::default_method_return_0_9aac, 0u}, {entry::default_method_return_0_9abc, 0u},
        {entry::default_method_empty_9a50, UNTOUCHED}, {entry::default_method_empty_9ab4, UNTOUCHED},
        {entry::default_method_empty_9ac4, UNTOUCHED}, {entry::default_method_empty_9acc, UNTOUCHED},
        {entry::default_method_empty_9ad4, UNTOUCHED}, {entry::default_method_empty_9adc, UNTOUCHED},
        {entry::default_method_empty_9ae4, UNTOUCHED}, {entry::default_method_empty_9aec, UNTOUCHED},
        {entry::default_method_empty_9af4, UNTOUCHED}, {entry::default_method_empty_9afc, UNTOUCHED},
        {entry::default_method_empty_9b04, UNTOUCHED}, {entry::default_method_empty_9b0c, UNTOUCHED},
        {entry::default_method_empty_9b14, UNTOUCHED}, {entry::default_method_empty_9b1c, UNTOUCHED},
        {entry::default_method_empty_9b24, UNTOUCHED},
    };
    for (const auto& [e, want] : cases) {
        const u32 at = guest_entry_address(e);
        ASSERT_NE(at, 0u);
        // Set again for each case, because a 0 left in v0 by the previous method would let an
        // empty body pass as one that returns 0.
        ctx.v0() = UNTOUCHED;
        EXPECT_EQ(gcall_addr(ctx, at, SHAPE), want) << std::hex << at;
    }
    // This default comes from a guest memory word, so the test picks its own value and expects it
    // back as a float result.
    entry::node_base_default_float.set(0.75f);
    EXPECT_EQ(gcall_f<entry::default_method_return_float>(ctx, SHAPE), 0.75f);
}
}  // namespace

}  // namespace effects_shape_and_default_methods_unit_test
