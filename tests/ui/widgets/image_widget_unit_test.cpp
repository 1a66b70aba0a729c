// The image widget drawn into a real display list: the quad, uv corners and packed colour the
// shared sprite carries after a draw, how triggers and animations (its own and its parent's)
// change them, the atlas record and its flips, and the two uv points.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/text/text.h"
#include "tests/text/drawn_text.h"
#include "tests/ui/widgets/image_widget_setup.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace ui_widgets_image_widget_unit_test {
namespace {
using namespace widget_records_test;
using namespace image_widget_setup;

// Indexed by the curve kinds below: entry 1 is 4 bytes, entry 2 is 8 and entry 3 is 16, which are
// one, two and four floats.
constexpr u32 SIZES = 0x09310000u;  // the image's table of curve element sizes, in a test area
constexpr u32 MASK = 2;             // the state the draws are made in
constexpr u32 RECT = 0x09312000u, PAIR = 0x09312100u, DESCRIPTOR = 0x09312200u;
constexpr u32 KIND_FLOAT = 1, KIND_VEC2 = 2, KIND_QUAD = 3;

// The list ends exactly where the matrices begin: 0x093D0000 + 0x20000 = 0x093F0000. A larger list
// needs the matrices moved as well.
constexpr u32 LIST = 0x093D0000u, LIST_BYTES = 0x20000, MATRICES = 0x093F0000u;

// A display list open for 2D sprites, with the sprite generators' image tables in place.
void sprites_open(CpuContext& ctx) {
    drawn_text::sprite_list_open(ctx, LIST, LIST_BYTES, MATRICES);
    // Corners are stored going round the quad, and this order swaps the last two, so they are
    // taken row by row: top left, top right, bottom left, bottom right.
    const u32 order[] = {0, 1, 3, 2};
    image_table_put(entry::sprite_corner_order, order, 4);
    for (auto v : {entry::sprite_bias_rect, entry::sprite_bias_quad, entry::sprite_bias_gradient}) v.set(0.5f);
    entry::sprite_pivot_fraction.set(0.5f);
    entry::list_index.set(1);
}
// The four corners as the sprite holds them. For an unturned quad index 0 is top left, 1 top
// right, 2 bottom right and 3 bottom left.
struct Quad {
    float xs[4], ys[4], us[4], vs[4];
};

// Calls the image's content drawing directly and reads the result back from the one sprite that
// all image widgets share. Each draw overwrites that sprite, so its colour, texture and mode must
// be checked before the next draw. Triggers and animations are built as guest records and attached
// through pointer arrays in the widget.
class ImageWidgetTest : public WidgetRecordsFixture {
protected:
    void SetUp() override {
        WidgetRecordsFixture::SetUp();
        constants_put();
        tables_put();
        // The tables written by tables_put point at these two addresses, so the doubles must be
        // registered at the same ones before a draw calls through them.
        register_double(EXTRA_GET, extra_get_fn);
        register_double(TICK, tick_fn);
        image_table_put(SIZES, {0, 4, 8, 16, 4, 8});
        entry::anim_curve_element_sizes.set(SIZES);
        entry::widget_anim_one.set(1.0f);
        entry::widget_action_default_speed.set(1.0f);
        entry::widget_anim_colour_default.set(0.0f);
        gcall<entry::anim_curve_registry_statics_ctor>(ctx);
        sprites_open(ctx);
    }
    u32 image() {
        const u32 w = gcall<entry::image_widget_create>(ctx);
        // All four channels start at 100, which is 0x64, so a draw that nothing recolours packs to
        // 0x64646464.
        for (u32 i = 0; i < 4; ++i) wrf(w + widget::colour + 4 * i, 100.0f);
        return w;
    }
    // Draws into the rectangle and returns the sprite's corners.
    Quad draw(u32 w, float x0, float y0, float x1, float y1) {
        const float r[4] = {x0, y0, x1, y1};
        for (u32 i = 0; i < 4; ++i) wrf(RECT + 4 * i, r[i]);
        gcall<entry::image_widget_draw_content>(ctx, w, MASK, RECT);
        Quad q;
        for (u32 i = 0; i < 4; ++i) {
            q.xs[i] = rdf(entry::ui_sprite + spr::X + 4 * i);
            q.ys[i] = rdf(entry::ui_sprite + spr::Y + 4 * i);
            q.us[i] = rdf(entry::ui_sprite + spr::U + 4 * i);
            q.vs[i] = rdf(entry::ui_sprite + spr::V + 4 * i);
        }
        return q;
    }
    u32 colour_drawn() { return get(entry::ui_sprite, spr::first_colour); }
    // A trigger of the effect; `set` gives it its value.
    template <typename Set>
    u32 trigger(u32 effect, Set value_set) {
        const u32 t = heap(trigger::size);
        // Initialising comes first and the caller's function last, so whatever that function
        // writes, such as a value, is not reset by the initialisation.
        gcall<entry::trigger_init>(ctx, t);
        set(t, trigger::effect, effect);
        value_set(t);
        return t;
    }
    u32 floats(std::initializer_list<float> v) {
        // The block has room for four floats; a longer list would write past it.
        const u32 p = heap(16);
        u32 i = 0;
        for (float f : v) wrf(p + 4 * i++, f);
        return p;
    }
    // A pointer array of the records at `array`, with its count and capacity bytes after it.
    void give_records(u32 w, u32 array, const std::vector<u32>& records) {
        const u32 arr = heap(4 * (u32)records.size());
        for (u32 i = 0; i < records.size(); ++i) wr32(arr + 4 * i, records[i]);
        wr32(w + array, arr);
        wr8(w + array + 4, (u8)records.size());
        wr8(w + array + 5, (u8)records.size());
    }
    void give_triggers(u32 w, const std::vector<u32>& ts) { give_records(w, widget::triggers.offset, ts); }
    // An animation of the effect that holds `values` (one key) while the widget is drawn.
    u32 animation(const std::string& name, u32 effect, u32 kind, const std::vector<float>& values) {
        Bytes curve;
        curve.word(1).word(MASK).word(effect).word(kind).word(1).f32(0.0f);
        for (float v : values) curve.f32(v);
        curve.f32(1.0f).word(anim_curve::LOOP);
        const u32 c = heap(anim_curve::size);
        gcall<entry::widget_anim_curve_create>(ctx, c, text8(name));
        EXPECT_EQ(gcall<entry::widget_anim_curve_read>(ctx, c, stream_of(curve)), 1u);
        const u32 a = heap(widget_action::size);
        gcall<entry::widget_action_init>(ctx, a);
        Bytes b;
        // The action is never given the curve's address. The name, repeated here, is what links
        // the two, so tests give each animation a different one.
        b.word(3).text(name).word(0).word(0).word(0).raw({1}).f32(1.0f).word(0).f32(0.0f);
        EXPECT_EQ(gcall<entry::widget_action_read>(ctx, a, stream_of(b)), 1u);
        return a;
    }
    void give_actions(u32 w, const std::vector<u32>& as) { give_records(w, widget::actions.offset, as); }
};

TEST_F(ImageWidgetTest, TheColourPacksRoundedWithTheLastChannelOnTop) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float c[4];
        u32 word;
    };
    // The word is the fourth channel, then the first, second and third, from the top byte down:
    // 10, 20, 30 and 255 give FF 0A 14 1E. The -1.5 goes to -2, so halves round away from zero,
    // and -2 shifted up 16 bits is 0xFFFE0000. NaN and 3.0e9 do not fit a signed word and give its
    // maximum; they sit in the lowest channel, which is not shifted, so that maximum shows
    // unchanged.
    const Case cases[] = {
        {{10, 20, 30, 255}, 0xFF0A141Eu},
        {{0.4f, 0.5f, 1.49f, 254.5f}, 0xFF000101u},  // halves go up, less than a half down
        {{-0.4f, 0, 0, 0}, 0x00000000u},
        {{-1.5f, 0, 0, 0}, 0xFFFE0000u},             // a negative channel borrows from the next
        {{0, 0, nan, 0}, 0x7FFFFFFFu},
        {{0, 0, 3.0e9f, 0}, 0x7FFFFFFFu},
    };
    const u32 w = image();
    for (const Case& c : cases) {
        for (u32 i = 0; i < 4; ++i) wrf(w + widget::colour + 4 * i, c.c[i]);
        draw(w, 0, 0, 10, 10);
        EXPECT_EQ(colour_drawn(), c.word) << c.c[0] << " " << c.c[1] << " " << c.c[2] << " " << c.c[3];
    }
}

TEST_F(ImageWidgetTest, TheQuadCoversTheRectangleWithTheUvCorners) {
    const u32 w = image();
    set(w, widget::mode, 3u);
    const float uv[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (u32 i = 0; i < 4; ++i) wrf(w + image_widget::uv0 + 4 * i, uv[i]);
    struct Case {
        float r[4];
        float xs[4], ys[4];
    };
    // In the second case the width is |20 - 50| = 30 and the height |10 - 40| = 30, both laid out
    // from (50, 40), which gives 50 to 80 and 40 to 70.
    const Case cases[] = {
        {{20, 10, 50, 40}, {20, 50, 50, 20}, {10, 10, 40, 40}},
        {{50, 40, 20, 10}, {50, 80, 80, 50}, {40, 40, 70, 70}},  // x1 < x0: a positive width from x0
    };
    for (const Case& c : cases) {
        const Quad q = draw(w, c.r[0], c.r[1], c.r[2], c.r[3]);
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(q.xs[i], c.xs[i]) << c.r[0] << " corner " << i;
            EXPECT_EQ(q.ys[i], c.ys[i]) << c.r[0] << " corner " << i;
        }
        // The same uv corners are expected for both rectangles: giving the edges in reverse order
        // does not mirror the picture.
        EXPECT_EQ(std::vector<float>(q.us, q.us + 4), (std::vector<float>{0.25f, 0.75f, 0.75f, 0.25f}));
        EXPECT_EQ(std::vector<float>(q.vs, q.vs + 4), (std::vector<float>{0.5f, 0.5f, 1.0f, 1.0f}));
    }
    // The mode reaches the sprite through the getter in the widget's table, here the double that
    // returns the widget's own field.
    EXPECT_EQ(get(entry::ui_sprite, spr::draw_mode), 3u);
    EXPECT_EQ(get(entry::ui_sprite, spr::texture), -1);
}

TEST_F(ImageWidgetTest, TriggersApplyInOrderOnlyWithAValueOfTheirShape) {
    // Of six triggers two take effect. The offset moves the left edge from 10 to 15 and the top
    // from 20 to 27, and the width makes the right edge 15 + 40 = 55. The height stays 20 because
    // that trigger's state mask, 4, shares no bit with the drawn state, 2. Effect 21 is above
    // every number in the table, so its offset of 100 must not show.
    const u32 w = image();
    const u32 offset = trigger(T_OFFSET, [&](u32 t) { gcall<entry::trigger_set_vec2>(ctx, t, floats({5, 7})); });
    const u32 width = trigger(T_WIDTH, [&](u32 t) { gcall<entry::trigger_set_float>(ctx, t, 40.0f); });
    const u32 no_value = trigger(T_TEXTURE, [&](u32 t) { gcall<entry::trigger_set_kind>(ctx, t, 12u, 0u); });
    const u32 wrong_shape = trigger(T_COLOUR, [&](u32 t) { gcall<entry::trigger_set_vec2>(ctx, t, floats({1, 2})); });
    const u32 other_state = trigger(T_HEIGHT, [&](u32 t) { gcall<entry::trigger_set_float>(ctx, t, 99.0f); });
    set(other_state, trigger::state_mask, 4u);
    const u32 past_table = trigger(21, [&](u32 t) { gcall<entry::trigger_set_vec2>(ctx, t, floats({100, 100})); });
    give_triggers(w, {offset, width, no_value, wrong_shape, other_state, past_table});
    const Quad q = draw(w, 10, 20, 30, 40);
    EXPECT_EQ(std::vector<float>(q.xs, q.xs + 4), (std::vector<float>{15, 55, 55, 15}));
    EXPECT_EQ(std::vector<float>(q.ys, q.ys + 4), (std::vector<float>{27, 27, 47, 47}));
    EXPECT_EQ(get(entry::ui_sprite, spr::texture), -1) << "a texture trigger without a value";
    EXPECT_EQ(colour_drawn(), 0x64646464u) << "a colour trigger with two floats";
    // Triggers change what one draw puts in the sprite and leave the widget's stored values alone.
    EXPECT_EQ(get(w, image_widget::texture_id), -1) << "the widget itself keeps its fields";

    // A relative offset is measured in the root UI object's size, else in the image's default one.
    const u32 root = heap(widget::size);
    set(root, widget::type_id, 1u);
    set(root, widget::vtable, TABLE);
    // This root is 200 by 100, so an offset of (0.1, 0.5) is (20, 50). Without a root the default
    // 480 by 272 applies and gives (48, 136).
    const float bounds[4] = {0, 0, 200, 100};
    for (u32 i = 0; i < 4; ++i) wrf(root + widget::bounds + 4 * i, bounds[i]);
    for (const bool rooted : {true, false}) {
        const u32 r = image();
        if (rooted) set(r, widget::parent, root);
        give_triggers(r, {trigger(T_RELATIVE, [&](u32 t) { gcall<entry::trigger_set_vec2>(ctx, t, floats({0.1f, 0.5f})); })});
        const Quad q = draw(r, 0, 0, 10, 10);
        EXPECT_FLOAT_EQ(q.xs[0], rooted ? 20.0f : 48.0f) << rooted;
        EXPECT_FLOAT_EQ(q.ys[0], rooted ? 50.0f : 136.0f) << rooted;
    }
}

TEST_F(ImageWidgetTest, AnimationsFollowTheTriggersAndAParentsMoveEveryChild) {
    const u32 parent = image();
    const u32 a = image(), b = image();
    set(a, widget::parent, parent);
    set(b, widget::parent, parent);
    // The move belongs to the parent alone, yet both children must show it: b has no triggers or
    // animations and still shifts by (3, 4).
    give_actions(parent, {animation("slide", A_OFFSET, KIND_VEC2, {3, 4})});
    give_triggers(a, {trigger(T_WIDTH, [&](u32 t) { gcall<entry::trigger_set_float>(ctx, t, 40.0f); })});
    give_actions(a, {animation("shrink", A_WIDTH_SCALE, KIND_FLOAT, {0.5f})});
    // The width of 10 is set to 40 and halved to 20, and the left edge moves to 13, so the right
    // edge is 33. Scaling before the trigger would leave the width at 40 and the right edge at 53.
    const Quad qa = draw(a, 10, 10, 20, 20);
    EXPECT_EQ(std::vector<float>(qa.xs, qa.xs + 4), (std::vector<float>{13, 33, 33, 13})) << "set to 40, then halved, then moved";
    const Quad qb = draw(b, 100, 10, 110, 20);
    EXPECT_EQ(std::vector<float>(qb.xs, qb.xs + 4), (std::vector<float>{103, 113, 113, 103}));
    EXPECT_EQ(qb.ys[0], 14.0f);

    // A colour animation changes three channels and keeps the alpha the triggers left.
    const u32 c = image();
    give_triggers(c, {trigger(T_ALPHA, [&](u32 t) { gcall<entry::trigger_set_float>(ctx, t, 0.5f); })});
    give_actions(c, {animation("tint", A_COLOUR, KIND_QUAD, {1, 2, 3, 4})});
    draw(c, 0, 0, 10, 10);
    // The alpha trigger scales 100 by 0.5 to 50, which is 0x32. The tint supplies 1, 2 and 3, and
    // its fourth value, 4, is ignored.
    EXPECT_EQ(colour_drawn(), 0x32010203u);
}

TEST_F(ImageWidgetTest, ATurnedQuadKeepsItsCentreAndAResizeItsAnchor) {
    // A 40 x 10 rectangle at (100, 50) turned a quarter: the sized rectangle turns into one 10
    // wide, the unit square stretched to the size stays 40 wide.
    struct Case {
        const char* what;
        u32 flags;
        float width_drawn;
    };
    const float quarter = 1.5707964f;
    // Both ways keep the centre at (120, 55). Turning the sized rectangle swaps its extents, so it
    // is 10 wide; a quarter turn of the unit square leaves a unit square, which is then stretched
    // to 40.
    for (const Case& c : {Case{"sized", 0, 10}, Case{"unit square", image_widget::WF_ROTATE_UNIT, 40}}) {
        SCOPED_TRACE(c.what);
        const u32 w = image();
        set(w, widget::flags, c.flags);
        set(w, image_widget::rotation, quarter);
        const Quad q = draw(w, 100, 50, 140, 60);
        float cx = 0, cy = 0, lo = q.xs[0], hi = q.xs[0];
        for (u32 i = 0; i < 4; ++i) {
            // The mean of the corners is the centre whatever the turn, and the extents come from
            // the lowest and highest x, so the check does not depend on which corner ends up
            // where.
            cx += q.xs[i] / 4, cy += q.ys[i] / 4;
            lo = std::min(lo, q.xs[i]), hi = std::max(hi, q.xs[i]);
        }
        EXPECT_NEAR(cx, 120.0f, 1e-3f);
        EXPECT_NEAR(cy, 55.0f, 1e-3f);
        EXPECT_NEAR(hi - lo, c.width_drawn, 1e-3f);
    }

    // Narrowed by a trigger, an anchored image keeps the point at its anchor fractions in place.
    const u32 w = image();
    set(w, widget::flags, image_widget::WF_ANCHOR_RESIZE);
    // The lost width is shared out by the horizontal fraction: 0.5 * (40 - 20) = 10, so the image
    // spans 10 to 30. The vertical fraction of 1 moves nothing, because the height does not
    // change.
    wrf(w + widget::mode_params, 0.5f);
    wrf(w + widget::mode_params + 4, 1.0f);
    give_triggers(w, {trigger(T_WIDTH, [&](u32 t) { gcall<entry::trigger_set_float>(ctx, t, 20.0f); })});
    const Quad q = draw(w, 0, 0, 40, 10);
    EXPECT_EQ(std::vector<float>(q.xs, q.xs + 4), (std::vector<float>{10, 30, 30, 10}));
    EXPECT_EQ(q.ys[0], 0.0f);
}

TEST_F(ImageWidgetTest, AnAtlasRecordGivesTextureAndUvUnlessTheWidgetKeepsItsOwn) {
    gcall<entry::banks_init>(ctx);
    constexpr u32 KEY = 0x4D4D;
    // Only the fields this test needs are written, so the rest of the descriptor is cleared first.
    // The texture goes at 12, the four uv values from 16 and the key at 40.
    guest_fill(DESCRIPTOR, 0, 64);
    wr32(DESCRIPTOR, text8("atlas"));
    wr32(DESCRIPTOR + 12, 9);
    const float corners[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (u32 i = 0; i < 4; ++i) wrf(DESCRIPTOR + 16 + 4 * i, corners[i]);
    wr32(DESCRIPTOR + 40, KEY);
    // Every case but the last depends on this record being found, so a failed registration ends
    // the test here.
    ASSERT_NE(gcall<entry::bank_register>(ctx, DESCRIPTOR), 0xFFFFFFFFu);
    struct Case {
        const char* what;
        u32 flags;
        u32 key;
        i32 texture;
        float uv[4];
    };
    // Flipping in u swaps 0.1 with 0.3, and flipping in v swaps 0.2 with 0.4. A widget that keeps
    // its uv still takes texture 9, and its flip flag then changes nothing. An unknown key leaves
    // the texture at -1, though the key itself is still stored.
    const Case cases[] = {
        {"plain", 0, KEY, 9, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"flipped in u", image_widget::WF_FLIP_U, KEY, 9, {0.3f, 0.2f, 0.1f, 0.4f}},
        {"flipped in both", image_widget::WF_FLIP_U | image_widget::WF_FLIP_V, KEY, 9, {0.3f, 0.4f, 0.1f, 0.2f}},
        {"keeping its uv", image_widget::WF_KEEP_UV | image_widget::WF_FLIP_U, KEY, 9, {0, 0, 1, 1}},
        {"an unknown key", 0, 0x7777, -1, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 w = image();
        set(w, widget::flags, c.flags);
        gcall<entry::image_widget_set_atlas_entry>(ctx, w, c.key);
        EXPECT_EQ(get(w, image_widget::texture_id), c.texture);
        EXPECT_EQ(get(w, image_widget::atlas_entry_id), c.key);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(w + image_widget::uv0 + 4 * i), c.uv[i]) << i;
    }
}

// A damaged id map that hands out a negative id other than "none" gets no attribute word for it:
// nothing is written before the attribute table, and the widget says so once.
TEST_F(ImageWidgetTest, ANegativeIdFromTheIdMapWritesNoAttributeWord) {
    // The id map's lock, on the system's semaphores, answered as a single thread finds them.
    import_double("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
    import_double("sceKernelCreateSema", [](CpuContext& c) { c.v0() = 1; });
    import_double("sceKernelWaitSema", [](CpuContext& c) { c.v0() = 0; });
    import_double("sceKernelSignalSema", [](CpuContext& c) { c.v0() = 0; });
    gcall<entry::idmap_statics_ctor>(ctx);
    gcall<entry::idmap_init>(ctx);
    // The pool is looked up after idmap_init, and its count of taken ids gives the position of the
    // next one. Two slots are overwritten because each of the two images below takes an id.
    const u32 pool = entry::idmap_pool.get();
    const u32 next = get(pool, ipool::array) + 4 * (u32)get(pool, ipool::taken);  // the next two slots it hands out
    wr32(next, (u32)-5);
    wr32(next + 4, (u32)-5);
    // Attribute words are four bytes each, so id -5 would land 5 * 4 = 20 bytes before the table.
    // The marker placed there must survive both images.
    const u32 before_table = entry::idmap_attributes - 20;                      // where id -5 would write
    wr32(before_table, 0x1234);
    for (const char* path : {"a.tga", "b.tga"}) {
        const u32 w = image(), name = heap(padded_string::record_size);
        set(name, padded_string::data, text8(path));
        gcall<entry::image_widget_set_texture_by_name>(ctx, w, name, 1u);
        // The widget still stores the id it was given; what is skipped is the attribute write.
        EXPECT_EQ(get(w, image_widget::texture_id), -5) << path;
    }
    EXPECT_EQ(rd32(before_table), 0x1234u);
    const std::vector<std::string> lines = log_lines();
    // Two images meet the bad id but one line is expected, so a message printed for each image
    // would fail here.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                  return l.find("ui image: the id map gave id -5, outside its 500 attribute slots; no attributes set") != std::string::npos;
              }),
              1);
}

TEST_F(ImageWidgetTest, TheTwoUvPointsAreTheOnlyPoints) {
    const u32 w = image();
    set(w, image_widget::rotation, 0.75f);
    // The two setters are covered in turn: point 1 from two floats and point 0 from a pair in
    // guest memory.
    gcall<entry::widget_point_set>(ctx, w, 1u, 0.5f, 0.25f);
    wrf(PAIR, 0.125f);
    wrf(PAIR + 4, 0.0625f);
    gcall<entry::widget_point_set_from>(ctx, w, 0u, PAIR);
    // Indices 2 and 3 must be ignored by both setters. The rotation, set to 0.75 beforehand, shows
    // that neither wrote over it.
    for (const u32 i : {2u, 3u}) {
        gcall<entry::widget_point_set>(ctx, w, i, 9.0f, 9.0f);
        gcall<entry::widget_point_set_from>(ctx, w, i, PAIR);
    }
    EXPECT_EQ(get(w, image_widget::rotation), 0.75f) << "no third point";
    struct Case {
        u32 index;
        float u, v;
    };
    for (const Case c : {Case{0, 0.125f, 0.0625f}, Case{1, 0.5f, 0.25f}, Case{2, 0, 0}}) {
        // The first float is spoiled before each call, so a getter that writes nothing cannot pass
        // on what the previous case left. An index without a point gives (0, 0), and the getter
        // returns the address it was told to fill.
        wrf(PAIR, -1.0f);
        EXPECT_EQ(gcall<entry::widget_point_get>(ctx, PAIR, w, c.index), PAIR);
        EXPECT_EQ(rdf(PAIR), c.u) << c.index;
        EXPECT_EQ(rdf(PAIR + 4), c.v) << c.index;
    }
}
}  // namespace
}  // namespace ui_widgets_image_widget_unit_test
