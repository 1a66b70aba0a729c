// Box and plane tests and the world vertex readers on hand-made boxes, planes and vertices.
#include <cmath>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/render/entries.h"
#include "tests/support/guest_fixture.h"

namespace render_world_mesh_queries_test {
namespace {

namespace {
constexpr u32 BOX = 0x09000000u, PLANES = 0x09000100u, VERTEX = 0x09000200u, OTHER = 0x09000300u;
}

class WorldMeshQueryTest : public GuestFixture {
protected:
    void box(float x0, float x1, float y0, float y1, float z0, float z1) {
        const float v[] = {x0, x1, y0, y1, z0, z1};
        for (u32 i = 0; i < 6; ++i) put_float(BOX + 4 * i, v[i]);
    }
    void plane(u32 i, float nx, float ny, float nz, float d) {
        const float v[] = {nx, ny, nz, d};
        for (u32 k = 0; k < 4; ++k) put_float(PLANES + 16 * i + 4 * k, v[k]);
    }
    // Four planes none of which the unit box reaches.
    void far_planes() {
        for (u32 i = 0; i < 4; ++i) plane(i, 1.f, 0.f, 0.f, 100.f);
    }
};

TEST_F(WorldMeshQueryTest, BoxAgainstPlanes) {
    box(0.f, 1.f, 0.f, 1.f, 0.f, 1.f);
    far_planes();
    // Touching: the farthest corner lies on the plane, the nearest one too.
    plane(0, 1.f, 0.f, 0.f, 1.f);
    EXPECT_EQ(gcall<entry::box_reaches_plane>(ctx, BOX, PLANES), 0u);
    plane(0, 1.f, 0.f, 0.f, 0.f);
    EXPECT_EQ(gcall<entry::box_outside_planes>(ctx, BOX, PLANES), 0u);
    EXPECT_EQ(gcall<entry::box_reaches_plane>(ctx, BOX, PLANES), 1u);
    // A zero normal component takes the minimum: an infinite maximum y would turn the sum into NaN.
    box(0.f, 1.f, 5.f, INFINITY, 0.f, 1.f);
    plane(0, 0.f, 0.f, 1.f, 0.5f);
    EXPECT_EQ(gcall<entry::box_reaches_plane>(ctx, BOX, PLANES), 1u);
    plane(0, 0.f, 0.f, -1.f, -0.5f);
    EXPECT_EQ(gcall<entry::box_reaches_plane>(ctx, BOX, PLANES), 1u) << "negative normal takes the minimum z";
    // Beyond planes 1 and 2: plane 1 is tested first.
    box(0.f, 1.f, 0.f, 1.f, 0.f, 1.f);
    far_planes();
    plane(1, -1.f, 0.f, 0.f, 5.f);  // nearest corner x = 1: -1 > 5 no
    EXPECT_EQ(gcall<entry::box_cull_test>(ctx, BOX, PLANES), 0u);
    plane(1, 1.f, 0.f, 0.f, -1.f);
    plane(2, 0.f, 1.f, 0.f, -1.f);
    EXPECT_EQ(gcall<entry::box_cull_test>(ctx, BOX, PLANES), 8u);
    plane(1, 1.f, 0.f, 0.f, 100.f);
    EXPECT_EQ(gcall<entry::box_outside_planes>(ctx, BOX, PLANES), 1u);
    // Clip masks: planes 0 and 3 reached.
    far_planes();
    plane(0, 1.f, 0.f, 0.f, 0.5f);
    plane(3, 0.f, 0.f, 1.f, 0.5f);
    EXPECT_EQ(gcall<entry::box_clip_mask>(ctx, BOX, PLANES), 0x60u);
    EXPECT_EQ(gcall<entry::box_clip_mask_subset>(ctx, BOX, PLANES, 0x20u), 0x20u);
    EXPECT_EQ(gcall<entry::box_clip_mask_subset>(ctx, BOX, PLANES, 0xB0u), 0x20u);
    EXPECT_EQ(gcall<entry::box_clip_mask_subset>(ctx, BOX, PLANES, 0u), 0u);
}

TEST_F(WorldMeshQueryTest, VertexReadersByFormat) {
    struct Case { u32 type; u32 stored; u32 colour; };
    const Case colours[] = {{466, 0xFFFF, 0xFFF8FCF8u}, {474, 0xF00F, 0xFF0000FFu}, {466, 0x0000, 0xFF000000u},
                            {414, 0x12345678, 0x12345678u}, {0, 0x1234, 0xFFFFFFFFu}};
    for (const Case& c : colours) {
        put_word(VERTEX + 4, c.stored);
        EXPECT_EQ(gcall<entry::mesh_vertex_colour>(ctx, VERTEX, c.type), c.colour) << c.type << " " << c.stored;
    }
    // Type 466: texcoords 1 2, colour, normal 3 -4 5, position at +12.
    put_words(VERTEX, {0x00020001u, 0x00030000u, 0x0005FFFCu});
    for (u32 i = 0; i < 3; ++i) put_float(VERTEX + 12 + 4 * i, 1.5f + (float)i);
    const u32 n = gcall<entry::mesh_vertex_normal>(ctx, VERTEX, 466u);
    EXPECT_EQ((i16)rd16(n + 2), -4);
    EXPECT_EQ(rd16(n + 4), 5u);
    gcall<entry::mesh_vertex_normal>(ctx, VERTEX, 414u);
    EXPECT_EQ(rd16(n) | rd16(n + 2) | rd16(n + 4), 0u) << "type 414 has no normal";
    const u32 t = gcall<entry::mesh_vertex_texcoord>(ctx, VERTEX, 474u);
    EXPECT_EQ(rd16(t + 2), 2u);
    const u32 p = gcall<entry::mesh_vertex_position>(ctx, VERTEX, 466u);
    EXPECT_EQ(rdf(p + 8), 3.5f);
    // Type 414 puts the position at +8; a second call reuses the same static area.
    EXPECT_EQ(gcall<entry::mesh_vertex_position>(ctx, VERTEX, 414u), p);
    EXPECT_EQ(rdf(p + 4), 1.5f);
    EXPECT_EQ(gcall<entry::mesh_vertex_position_at>(ctx, VERTEX, 0u, 16u), entry::strip_position_result);
    EXPECT_EQ(rdf(entry::strip_position_result), 2.5f);
    EXPECT_EQ(gcall<entry::vtype_position_size>(ctx, 0x180u), 4u);
    EXPECT_EQ(gcall<entry::vtype_position_size>(ctx, 0x100u), 2u);
    EXPECT_EQ(gcall<entry::vtype_position_size>(ctx, 0x1D2u), 4u);
    EXPECT_EQ(gcall<entry::vtype_position_size>(ctx, 0x7Fu), 0u);
    put_words(OTHER, {0x00020001u, 0x00030000u, 0x0005FFFCu});
    EXPECT_EQ(gcall<entry::triples_equal_at>(ctx, VERTEX, OTHER, 0u, 4u), 1u);
    EXPECT_EQ(gcall<entry::triples_equal_at>(ctx, VERTEX, OTHER, 8u, 3u), 0u);
    EXPECT_EQ(gcall<entry::triples_equal_at>(ctx, VERTEX, OTHER, 8u, 0u), 1u);
    EXPECT_EQ(gcall<entry::triples_equal_at>(ctx, VERTEX, OTHER, 0u, 0x7FFFFFFFu), 0u) << "range past guest memory";
}

}  // namespace
}  // namespace render_world_mesh_queries_test
