// Vertex processing and primitive assembly: vertex layouts and decoding, morphing, skinning,
// lighting, texture coordinates and fog, then triangles (rejection, near clipping, culling),
// strips and fans, rectangles, points and lines, checked on the queued raster jobs.
#include <array>
#include <cmath>
#include <limits>
#include "tests/graphics/ge_fixture.h"

namespace graphics_ge_geometry_unit_test {
namespace {

namespace {
class GeGeometryTest : public GeFixture {};

// Red sits in the low byte, the order the colour registers take in their 24-bit argument. Alpha
// has no place here and goes through a register of its own, such as 0x58 or 0x5D.
u32 rgb(u32 r, u32 g, u32 b) { return r | g << 8 | b << 16; }

// Little-endian bytes of 16-bit and float values, for vertex records.
void put_u16s(std::vector<u8>& out, std::initializer_list<int> vs) {
    // The values are ints so that one list can hold both signed and unsigned 16-bit numbers.
    // Masking keeps the low 16 bits in either case: -5 becomes FB FF and 65535 becomes FF FF.
    for (int v : vs) {
        out.push_back(static_cast<u8>(v & 0xFF));
        out.push_back(static_cast<u8>((v >> 8) & 0xFF));
    }
}
void put_floats(std::vector<u8>& out, std::initializer_list<float> vs) {
    for (float f : vs) {
        const u32 u = f2u(f);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(u >> (8 * i)));
    }
}
}  // namespace

// Components lie in the order weights, texture coordinates, colour, normal, position. Each starts
// at a multiple of its own element size, and the record is padded to the largest of these. In the
// first case one weight byte is followed by a gap, so the coordinates start at 2 and end at 6, the
// float position starts at 8, and the size is 20.
TEST_F(GeGeometryTest, VertexLayouts) {
    struct Case {
        u32 vtype;
        u32 wt, tc, col, nrm, pos, size;
    };
    const Case cases[] = {
        {VT_W8 | vt_weights(1) | VT_TC16 | VT_PF, 0, 2, 0, 0, 8, 20},
        {VT_P8, 0, 0, 0, 0, 0, 3},
        {0, 0, 0, 0, 0, 0, 3},  // position format 0 reads as 8-bit
        {VT_TC8 | VT_C565 | VT_N8 | VT_P8, 0, 0, 2, 4, 7, 10},
        {VT_C8888 | VT_P16, 0, 0, 0, 0, 4, 12},
        {VT_TC8 | VT_C8888 | VT_P16, 0, 0, 4, 0, 8, 16},
        {VT_WF | vt_weights(3) | VT_TC16 | VT_NF | VT_PF, 0, 12, 0, 16, 28, 40},
        {VT_W16 | vt_weights(3) | VT_C4444 | VT_P8, 0, 0, 6, 0, 8, 12},
        {VT_C5551 | VT_N16 | VT_P16, 0, 0, 0, 2, 8, 14},
        {(1 << 2) | VT_P8, 0, 0, 0, 0, 2, 6},  // colour format 1 takes two bytes
    };
    for (const Case& c : cases) {
        const GeVertexFormat f = ge_decode_vertex_type(c.vtype);
        EXPECT_EQ(f.wt_off, c.wt) << std::hex << c.vtype;
        // The offset of an absent component is not part of the expectation; the table just holds 0
        // there. The weight offset can be compared unconditionally because weights come first and
        // so start at 0.
        if (f.tc) {
            EXPECT_EQ(f.tc_off, c.tc) << std::hex << c.vtype;
        }
        if (f.col) {
            EXPECT_EQ(f.col_off, c.col) << std::hex << c.vtype;
        }
        if (f.nrm) {
            EXPECT_EQ(f.nrm_off, c.nrm) << std::hex << c.vtype;
        }
        EXPECT_EQ(f.pos_off, c.pos) << std::hex << c.vtype;
        EXPECT_EQ(f.size, c.size) << std::hex << c.vtype;
    }
    // The count field holds the number of targets minus one, so eight targets are stored as 7 and
    // must decode back to 8.
    const GeVertexFormat m = ge_decode_vertex_type(vt_morphs(8) | VT_THROUGH | VT_I32);
    EXPECT_EQ(m.morph_count, 8u);
    EXPECT_TRUE(m.through);
    EXPECT_EQ(m.idx, 3u);
}

// One vertex record per format, drawn as a rectangle of two copies; the first corner shows the
// decoded values.
TEST_F(GeGeometryTest, EveryComponentFormatDecodes) {
    struct Case {
        const char* name;
        u32 vtype;
        std::vector<u8> bytes;
        std::vector<u32> extra;  // register words before the draw
        // The expected values follow the order of the got array below: position, texture
        // coordinates, then colour in 0..255 units.
        float x, y, z, u, v, r, g, b, a;
    };
    std::vector<Case> cases;
    auto make = [](std::initializer_list<int> u16s) {
        std::vector<u8> b;
        put_u16s(b, u16s);
        return b;
    };
    // Texturing on, a 1 x 1 texture (the size fields are powers of two, so 0 means 1) and a scale
    // of 1. With these the final u and v equal the decoded coordinates.
    const std::vector<u32> tex1 = {cmd(0x1E, 1), cmd(0xB8, 0), fcmd(0x48, 1.0f), fcmd(0x49, 1.0f)};
    // A vertex without a colour component takes its colour from these registers. The four values
    // differ, so a swapped channel shows up.
    const std::vector<u32> mat = {cmd(0x55, rgb(1, 2, 3)), cmd(0x58, 4)};
    // In through mode x and y are signed but z is unsigned: the bytes FF FF must give 65535, not
    // -1. The 8-bit case below checks the same with z = 200.
    cases.push_back({"through p16", VT_THROUGH | VT_P16, make({-5, 7, 65535}), mat, -5, 7, 65535, 0, 0, 1, 2, 3, 4});
    cases.push_back({"through p8", VT_THROUGH | VT_P8, {0xFD, 4, 200}, mat, -3, 4, 200, 0, 0, 1, 2, 3, 4});
    cases.push_back({"through tc16", VT_THROUGH | VT_TC16 | VT_P16, make({300, 400, 1, 2, 3}), mat, 1, 2, 3, 300, 400, 1, 2, 3, 4});
    // The record contains padding: coordinates at 0, two unused bytes, colour at 4, position at 8,
    // then two more bytes to reach a multiple of 4, which makes 16.
    cases.push_back({"through tc8 c8888", VT_THROUGH | VT_TC8 | VT_C8888 | VT_P16,
                     {200, 100, 0, 0, 0x10, 0x20, 0x40, 0x80, 1, 0, 2, 0, 3, 0, 0, 0}, {}, 1, 2, 3, 200, 100, 0x10, 0x20, 0x40, 0x80});
    // Red is in the low bits of the 16-bit colours, so 0xF800 is pure blue. The format has no
    // alpha bits and reads as opaque, 255.
    cases.push_back({"through c565", VT_THROUGH | VT_C565 | VT_P16, make({0xF800, 1, 2, 3}), {}, 1, 2, 3, 0, 0, 0, 0, 255, 255});
    cases.push_back({"through c5551", VT_THROUGH | VT_C5551 | VT_P16, make({0x801F, 1, 2, 3}), {}, 1, 2, 3, 0, 0, 255, 0, 0, 255});
    cases.push_back({"through c5551 no alpha", VT_THROUGH | VT_C5551 | VT_P16, make({0x03E0, 1, 2, 3}), {}, 1, 2, 3, 0, 0, 0, 255, 0, 0});
    // Each nibble is widened by repeating it, lowest nibble first: 0x1234 gives red 0x44, green
    // 0x33, blue 0x22 and alpha 0x11.
    cases.push_back({"through c4444", VT_THROUGH | VT_C4444 | VT_P16, make({0x1234, 1, 2, 3}), {}, 1, 2, 3, 0, 0, 0x44, 0x33, 0x22, 0x11});
    {
        std::vector<u8> b;
        put_floats(b, {1.5f, 2.5f, 10.25f, -20.5f, 7.0f});
        cases.push_back({"through float", VT_THROUGH | VT_TCF | VT_PF, b, mat, 10.25f, -20.5f, 7.0f, 1.5f, 2.5f, 1, 2, 3, 4});
    }
    // Outside through mode 8-bit positions are signed and divided by 128, so 64 gives 0.5 and 0x80
    // gives -1. The 16-bit case divides by 32768. The identity transform passes the results on
    // unchanged.
    cases.push_back({"p8", VT_P8, {64, 0x80, 32}, mat, 0.5f, -1.0f, 0.25f, 0, 0, 1, 2, 3, 4});
    cases.push_back({"p16", VT_P16, make({16384, -32768, 8192}), mat, 0.5f, -1.0f, 0.25f, 0, 0, 1, 2, 3, 4});
    {
        std::vector<u32> ex = tex1;
        ex.insert(ex.end(), mat.begin(), mat.end());
        cases.push_back({"tc8", VT_TC8 | VT_P16, {64, 32, 0, 0, 0, 0, 0, 0}, ex, 0, 0, 0, 0.5f, 0.25f, 1, 2, 3, 4});
        // Texture coordinates are unsigned, unlike positions: 65535 / 32768 is just under 2, where
        // a signed reading would come out negative.
        cases.push_back({"tc16", VT_TC16 | VT_P16, make({16384, 65535, 0, 0, 0}), ex, 0, 0, 0, 0.5f, 65535.0f / 32768.0f, 1, 2, 3, 4});
        std::vector<u8> b;
        put_floats(b, {0.75f, 3.0f, 0.0f, 0.0f, 0.0f});
        cases.push_back({"tcf", VT_TCF | VT_PF, b, ex, 0, 0, 0, 0.75f, 3.0f, 1, 2, 3, 4});
        // Normals through mapping mode 2: u = (0.5 nx + 0.5) * width.
        std::vector<u32> env = ex;
        env.push_back(cmd(0xC0, 2));
        // The byte 64 is 0.5, giving u = 0.75; 0xC0 is -64, or -0.5, giving v = 0.25. The normal
        // is used at its decoded length; normalising it first would change both results.
        cases.push_back({"n8", VT_N8 | VT_P8, {64, 0xC0, 0, 0, 0, 0}, env, 0, 0, 0, 0.75f, 0.25f, 1, 2, 3, 4});
        cases.push_back({"n16", VT_N16 | VT_P16, make({-16384, 16384, 0, 0, 0, 0}), env, 0, 0, 0, 0.25f, 0.75f, 1, 2, 3, 4});
        std::vector<u8> nf;
        put_floats(nf, {1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f});
        cases.push_back({"nf", VT_NF | VT_PF, nf, env, 0, 0, 0, 1.0f, 0.0f, 1, 2, 3, 4});
    }
    for (const Case& c : cases) {
        // Jobs stay queued after a run and registers keep their values, so without this reset the
        // job count would grow and one case's settings would reach the next.
        ge_reset();
        const u32 size = ge_decode_vertex_type(c.vtype).size;
        // The bytes must fill the whole record, padding included, because the second copy is
        // placed one record size further on.
        ASSERT_EQ(size, c.bytes.size()) << c.name;
        put_bytes(VERT_ADDR, c.bytes.data(), size);
        put_bytes(VERT_ADDR + size, c.bytes.data(), size);
        identity_transform();
        // These words come after the transform setup and before the draw, so they take effect for
        // this case's vertices.
        for (u32 w : c.extra) add(w);
        vertices(c.vtype);
        add(draw(PRIM_RECTS, 2));
        run();
        ASSERT_EQ(job_count(), 1u) << c.name;
        const XformVertex& v = job(0).v[0];
        EXPECT_EQ(job(0).kind, RASTER_JOB_RECT);
        const float got[9] = {v.x, v.y, v.z, v.u, v.v, v.r, v.g, v.b, v.a};
        const float want[9] = {c.x, c.y, c.z, c.u, c.v, c.r, c.g, c.b, c.a};
        for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << c.name << " value " << i;
        // Fog is off, so its factor stays at 1. The inverse w is 1 both in through mode and after
        // the identity projection.
        EXPECT_EQ(v.fog, 1.0f) << c.name;
        EXPECT_EQ(v.w_inv, 1.0f) << c.name;
    }
}

TEST_F(GeGeometryTest, MorphTargetsAreBlended) {
    // Two targets of float positions with weights 0.25 and 0.75, and 8888 colours.
    std::vector<u8> b;
    // One target is a 16-byte record: the colour in four bytes, then three floats.
    auto target = [&](float x, u32 color) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<u8>(color >> (8 * i)));
        put_floats(b, {x, 0.0f, 0.0f});
    };
    // Both targets of the first vertex come first, then both of the second; targets are
    // interleaved per vertex, not stored as separate arrays.
    target(4.0f, 0xFF000000u);
    target(8.0f, 0x00000064u);
    target(4.0f, 0xFF000000u);
    target(8.0f, 0x00000064u);
    put_bytes(VERT_ADDR, b.data(), static_cast<u32>(b.size()));
    identity_transform();
    add({fcmd(0x2C, 0.25f), fcmd(0x2D, 0.75f)});
    vertices(VT_C8888 | VT_PF | vt_morphs(2));
    add(draw(PRIM_RECTS, 2));
    run();
    ASSERT_EQ(job_count(), 1u);
    // x is 0.25 * 4 + 0.75 * 8 = 7. Red is 0.75 * 100 = 75 and alpha 0.25 * 255 = 63.75, which
    // also shows that blended colours are not rounded to whole numbers.
    EXPECT_FLOAT_EQ(job(0).v[0].x, 7.0f);
    EXPECT_FLOAT_EQ(job(0).v[0].r, 75.0f);
    EXPECT_FLOAT_EQ(job(0).v[0].a, 63.75f);
    // The draw moves the vertex address past all it consumed: two vertices of two 16-byte targets,
    // 64 bytes.
    EXPECT_EQ(ge_core().vertex_address, VERT_ADDR + 2 * 2 * 16);
}

TEST_F(GeGeometryTest, SkinningBlendsBoneMatrices) {
    // Bone 0: identity moved by (1, 0, 0); bone 1: a quarter turn about z moved by (0, 2, 0).
    auto bones = [&](float w0, float w1) {
        std::vector<u8> b;
        // A weight of 128 stands for 1.0, so 0.5 is stored as 64. Two zero bytes follow the pair
        // to align the floats, which makes the record 28 bytes long.
        b.push_back(static_cast<u8>(w0 * 128.0f));
        b.push_back(static_cast<u8>(w1 * 128.0f));
        b.push_back(0);
        b.push_back(0);
        put_floats(b, {0.0f, 1.0f, 0.0f, 2.0f, 0.0f, 0.0f});  // normal, position
        return b;
    };
    // Twelve values per bone: the images of the x, y and z axes, then the translation. Bone 1
    // sends x to (0, 1, 0), so the position (2, 0, 0) turns to (0, 2, 0) and is then moved to (0,
    // 4, 0).
    const float bone0[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0};
    const float bone1[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 2, 0};
    struct Case {
        float w0, w1;
        float x, y, u;
    };
    // Positions: bone 0 gives (3, 0, 0); bone 1 gives (0, 4, 0). Normals (0, 1, 0): bone 0
    // keeps it, bone 1 turns it to (-1, 0, 0); u shows the skinned normal's x (mapping mode 2).
    const Case cases[] = {{1.0f, 0.0f, 3.0f, 0.0f, 0.5f}, {0.0f, 1.0f, 0.0f, 4.0f, 0.0f},
                          {0.5f, 0.5f, 1.5f, 2.0f, 0.25f}, {0.0f, 0.0f, 0.0f, 0.0f, 0.5f}};
    // The weights are applied as they stand, without scaling them to a sum of 1: with both at 0
    // the position collapses to the origin and the zero normal gives u = 0.5. Bone 0 with full
    // weight also gives 0.5, so its translation must not be added to the normal.
    for (const Case& c : cases) {
        ge_reset();
        const std::vector<u8> v = bones(c.w0, c.w1);
        put_bytes(VERT_ADDR, v.data(), 28);
        put_bytes(VERT_ADDR + 28, v.data(), 28);
        identity_transform();
        // The index is set once and advances with each value written, so the 24 values fill bone 0
        // and run on into bone 1.
        add(cmd(0x2A, 0));
        for (float f : bone0) add(fcmd(0x2B, f));
        for (float f : bone1) add(fcmd(0x2B, f));
        add({cmd(0x1E, 1), cmd(0xB8, 0), cmd(0xC0, 2)});
        vertices(VT_W8 | vt_weights(2) | VT_NF | VT_PF);
        add(draw(PRIM_RECTS, 2));
        run();
        ASSERT_EQ(job_count(), 1u);
        EXPECT_FLOAT_EQ(job(0).v[0].x, c.x) << c.w0 << " " << c.w1;
        EXPECT_FLOAT_EQ(job(0).v[0].y, c.y) << c.w0 << " " << c.w1;
        EXPECT_FLOAT_EQ(job(0).v[0].u, c.u) << c.w0 << " " << c.w1;
    }
}

// Lighting against values worked out by hand: emissive and ambient only, directional, point
// with attenuation, spot lights inside, at and beyond the cone edge.
TEST_F(GeGeometryTest, LightingMatchesHandComputedColours) {
    struct Light {
        u32 type_word;  // (type << 8) | component mode
        std::array<float, 3> pos, dir, att;
        float exponent, cutoff;
        u32 ambient, diffuse;
    };
    struct Case {
        const char* name;
        std::array<float, 3> normal;
        std::vector<Light> lights;
        u32 emissive, amb_light, amb_alpha, mat_amb, mat_alpha, mat_diff, update;
        float r, g, b, a;
    };
    // For a directional light the position is the direction towards the light. With the normal (0,
    // 0.6, 0.8) the cosine is 0.8, so a diffuse material of 100 gives 80.
    const Light dir0{0, {0, 0, 1}, {0, 0, 0}, {1, 0, 0}, 0, 0, rgb(0, 0, 0), rgb(255, 255, 255)};
    Light dir_sq = dir0;
    // Component mode 2 squares the cosine: 0.8 becomes 0.64 and the material's 100 gives 64.
    dir_sq.type_word = 2;
    // The light is 10 away with only a linear attenuation of 0.5, so the factor is 1 / (0.5 * 10)
    // = 0.2. Red is (50 ambient + 100 diffuse) * 0.2 = 30: attenuation scales the light's ambient
    // part too.
    const Light point{1 << 8, {0, 0, 10}, {0, 0, 0}, {0, 0.5f, 0}, 0, 0, rgb(50, 0, 0), rgb(255, 255, 255)};
    // The ray from the light to the vertex is (0, 0, -1), and its cosine with the spot direction
    // is 0.6, inside the cutoff of 0.5. The exponent 2 makes the factor 0.36, so red is 150 * 0.36
    // = 54.
    const Light spot_in{2 << 8, {0, 0, 10}, {0, 0.8f, -0.6f}, {1, 0, 0}, 2.0f, 0.5f, rgb(50, 0, 0), rgb(255, 255, 255)};
    // Now the cosine is 1 and equals the cutoff, which still counts as inside. The exponent 0
    // gives a factor of 1, so the full 150, 50, 25 arrives.
    Light spot_edge = spot_in;
    spot_edge.dir = {0, 0, -1};
    spot_edge.exponent = 0;
    spot_edge.cutoff = 1.0f;
    // No cosine reaches this cutoff, so the light's ambient part must vanish along with the
    // diffuse part.
    Light spot_out = spot_edge;
    spot_out.cutoff = u2f(0x3F800100u);  // the next value above 1 a command can carry
    // In the first case each channel is emissive + ambient light * ambient material / 255: 10 + 51
    // = 61, 20 + 102 = 122, 30 + 100 = 130. When two lights add up to 400 in red, the sum is
    // clamped to 255. In the last case ambient gives 40 and diffuse another 40, so red is 80 and
    // the diffuse register's 1 is not used.
    const Case cases[] = {
        {"no lights", {0, 0, 1}, {}, rgb(10, 20, 30), rgb(51, 102, 255), 128, rgb(255, 255, 100), 200, 0, 0,
         61, 122, 130, 200.0f * 128.0f / 255.0f},
        {"directional", {0, 0.6f, 0.8f}, {dir0}, 0, 0, 255, rgb(255, 255, 255), 255, rgb(100, 50, 25), 0, 80, 40, 20, 255},
        {"directional squared", {0, 0.6f, 0.8f}, {dir_sq}, 0, 0, 255, rgb(255, 255, 255), 255, rgb(100, 50, 25), 0,
         64, 32, 16, 255},
        {"back-facing", {0, 0, -1}, {dir0}, 0, 0, 255, rgb(255, 255, 255), 255, rgb(100, 50, 25), 0, 0, 0, 0, 255},
        {"point", {0, 0, 1}, {point}, 0, 0, 255, rgb(255, 255, 255), 255, rgb(100, 50, 25), 0, 30, 10, 5, 255},
        {"spot exponent", {0, 0, 1}, {spot_in}, 0, 0, 255, rgb(255, 255, 255), 255, rgb(100, 50, 25), 0, 54, 18, 9, 255},
        {"spot at the edge", {0, 0, 1}, {spot_edge}, 0, 0, 255, rgb(255, 255, 255), 255, rgb(100, 50, 25), 0,
         150, 50, 25, 255},
        {"spot beyond the edge", {0, 0, 1}, {spot_out}, 0, 0, 255, rgb(255, 255, 255), 255, rgb(100, 50, 25), 0, 0, 0, 0, 255},
        {"two lights clamp", {0, 0, 1}, {dir0, dir0}, 0, 0, 255, rgb(255, 255, 255), 255, rgb(200, 50, 25), 0,
         255, 100, 50, 255},
        // Material update bits 0 and 1: the vertex colour (here the material colour 0x55 and
        // alpha 0x58, as the vertex has none) stands for ambient and diffuse.
        {"vertex colour as material", {0, 0, 1}, {dir0}, 0, rgb(255, 255, 255), 255, rgb(40, 80, 120), 100,
         rgb(1, 1, 1), 3, 80, 160, 240, 100},
    };
    for (const Case& c : cases) {
        ge_reset();
        std::vector<u8> b;
        // The vertex sits at the origin, so the distance to a point or spot light is the length of
        // the light's position.
        put_floats(b, {c.normal[0], c.normal[1], c.normal[2], 0, 0, 0});
        put_bytes(VERT_ADDR, b.data(), 24);
        put_bytes(VERT_ADDR + 24, b.data(), 24);
        identity_transform();
        add({cmd(0x17, 1), cmd(0x54, c.emissive), cmd(0x5C, c.amb_light), cmd(0x5D, c.amb_alpha), cmd(0x55, c.mat_amb),
             cmd(0x58, c.mat_alpha), cmd(0x56, c.mat_diff), cmd(0x53, c.update)});
        for (u32 i = 0; i < c.lights.size(); ++i) {
            const Light& l = c.lights[i];
            // Enable, type, exponent and cutoff take one register per light, while the colours
            // step by three registers.
            add({cmd(0x18 + i, 1), cmd(0x5F + i, l.type_word), cmd(0x87 + i, fl(l.exponent)), cmd(0x8B + i, fl(l.cutoff)),
                 cmd(0x8F + 3 * i, l.ambient), cmd(0x90 + 3 * i, l.diffuse)});
            // Position, direction and attenuation are three registers per light: x of light 1's
            // position is 0x63 + 3 = 0x66.
            for (u32 k = 0; k < 3; ++k)
                add({fcmd(0x63 + 3 * i + k, l.pos[k]), fcmd(0x6F + 3 * i + k, l.dir[k]), fcmd(0x7B + 3 * i + k, l.att[k])});
        }
        vertices(VT_NF | VT_PF);
        add(draw(PRIM_RECTS, 2));
        run();
        ASSERT_EQ(job_count(), 1u) << c.name;
        const XformVertex& v = job(0).v[0];
        // Commands carry only the upper 24 bits of a float, so values such as 0.8 or 0.6 arrive
        // slightly truncated; hence a tolerance and not an exact match.
        EXPECT_NEAR(v.r, c.r, 0.05f) << c.name;
        EXPECT_NEAR(v.g, c.g, 0.05f) << c.name;
        EXPECT_NEAR(v.b, c.b, 0.05f) << c.name;
        EXPECT_NEAR(v.a, c.a, 0.05f) << c.name;
    }
}

TEST_F(GeGeometryTest, TextureMappingAndFog) {
    std::vector<u8> b;
    put_floats(b, {0.25f, 0.5f, 0.0f, 0.0f, 0.5f});  // tc, position (z = view z = 0.5)
    put_bytes(VERT_ADDR, b.data(), 20);
    put_bytes(VERT_ADDR + 20, b.data(), 20);
    struct Case {
        const char* name;
        std::vector<u32> words;
        float u, v, fog;
    };
    // Scale and offset: u = (0.25 * 2 + 0.5) * 16 = 16 and v = (0.5 * 1 + 0.25) * 8 = 6.
    // Projection: q is 2, so u = 0.25 / 2 * 16 = 2. Fog is (view z + first register) * second
    // register, here (0.5 + 2) * 0.25 = 0.625, kept within 0..1. The fog cases expect u and v of 0
    // because they leave the texture scale at its reset value.
    const Case cases[] = {
        {"scale and offset", {fcmd(0x48, 2.0f), fcmd(0x49, 1.0f), fcmd(0x4A, 0.5f), fcmd(0x4B, 0.25f)}, 16, 6, 1},
        // Projection from the texture coordinates; the matrix's z translation 2 divides.
        {"projection", {cmd(0xC0, 1 | 1 << 8), cmd(0x40, 0), fcmd(0x41, 1), fcmd(0x41, 0), fcmd(0x41, 0), fcmd(0x41, 0),
                        fcmd(0x41, 1), fcmd(0x41, 0), fcmd(0x41, 0), fcmd(0x41, 0), fcmd(0x41, 0), fcmd(0x41, 0),
                        fcmd(0x41, 0), fcmd(0x41, 2)}, 2, 2, 1},
        {"projection q 0 divides by 1", {cmd(0xC0, 1 | 1 << 8), cmd(0x40, 0), fcmd(0x41, 1), fcmd(0x41, 0), fcmd(0x41, 0),
                                         fcmd(0x41, 0), fcmd(0x41, 1)}, 4, 4, 1},
        {"fog", {cmd(0x1F, 1), fcmd(0xCD, 2.0f), fcmd(0xCE, 0.25f)}, 0, 0, 0.625f},
        {"fog clamps high", {cmd(0x1F, 1), fcmd(0xCD, 20.0f), fcmd(0xCE, 1.0f)}, 0, 0, 1},
        {"fog clamps low", {cmd(0x1F, 1), fcmd(0xCD, -20.0f), fcmd(0xCE, 1.0f)}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ge_reset();
        identity_transform();
        // The low byte is the power of two of the width and the next byte that of the height. The
        // unequal sizes expose a mix-up of u and v.
        add({cmd(0x1E, 1), cmd(0xB8, 0x0304)});  // 16 x 8 texels
        for (u32 w : c.words) add(w);
        vertices(VT_TCF | VT_PF);
        add(draw(PRIM_RECTS, 2));
        run();
        ASSERT_EQ(job_count(), 1u) << c.name;
        EXPECT_FLOAT_EQ(job(0).v[0].u, c.u) << c.name;
        EXPECT_FLOAT_EQ(job(0).v[0].v, c.v) << c.name;
        EXPECT_FLOAT_EQ(job(0).v[0].fog, c.fog) << c.name;
    }
}

}  // namespace
}  // namespace graphics_ge_geometry_unit_test
