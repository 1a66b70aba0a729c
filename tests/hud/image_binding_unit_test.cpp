// The image binding: the named picture fitted into the widget's bound box with its proportions
// kept and centred, fitted again only when the name changes, the widget hidden while no usable
// picture is named, and the bound layout given back on destruction.
#include <gtest/gtest.h>
#include <array>
#include "game/engine/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_panel.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/hud/notify_fixture.h"
#include "tests/support/image_table.h"

namespace image_binding_unit_test {
namespace {
using namespace notify_test;

constexpr u32 S = 0x09400000u;
constexpr u32 BIND = S, SRC = S + 0x100, SRC_VT = S + 0x140, KEY = S + 0x180, DESC = S + 0x200;
constexpr u32 W = S + 0x400, PARENT = S + 0x600, WVT = S + 0x800, FN = S + 0x2000;
constexpr u32 FN_KEY = FN, FN_ZERO = FN + 4, FN_OFFSET = FN + 12, FN_SET_BOUNDS = FN + 16;
constexpr u32 IMAGE_WIDGET = 1001, HIDDEN = 0x100, KEEP_HIDDEN = 0x200;
constexpr u32 SQUARE = 0x1111, WIDE = 0x2222, FLAT = 0x3333, UNKNOWN = 0x4444;

float box(u32 w, u32 i) { return rdf(w + widget::bounds + 4 * i); }
void box_put(u32 w, float x0, float y0, float x1, float y1) {
    const float b[4] = {x0, y0, x1, y1};
    for (u32 i = 0; i < 4; ++i) wrf(w + widget::bounds + 4 * i, b[i]);
}

class ImageBinding : public NotifyFixture {
protected:
    void SetUp() override {
        NotifyFixture::SetUp();
        // The image's centring factor; the binding's table reaches the panel base's view lookup.
        image_table_put(entry::image_fit_centre.addr, {bits(0.5f)});
        image_table_put(entry::hud_image_binding_vtable + 36, {entry::hud_panel_context.addr});
        // A picture source outside any view, naming the key in KEY.
        put_word(SRC, SRC_VT);
        put_word(SRC_VT + 8, FN_ZERO);
        put_word(SRC_VT + 20, FN_KEY);
        register_double(FN_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(FN_KEY, [](CpuContext& c, u32) { c.v0() = KEY; });
        // Test widgets keep their box in the bounds words; the offset from the parent is the
        // difference of the two boxes' corners.
        put_words(WVT + 36, {guest_entry_address(entry::widget_bounds_ptr), FN_OFFSET, 0, FN_SET_BOUNDS});
        register_double(FN_OFFSET, [](CpuContext& c, u32) {
            const u32 w = c.a1(), p = get(w, widget::parent);
            wrf(c.a0(), box(w, 0) - (p != 0 ? box(p, 0) : 0.0f));
            wrf(c.a0() + 4, box(w, 1) - (p != 0 ? box(p, 1) : 0.0f));
            c.v0() = c.a0();
        });
        register_double(FN_SET_BOUNDS, [](CpuContext& c, u32) {
            for (u32 i = 0; i < 4; ++i) wr32(c.a0() + widget::bounds + 4 * i, rd32(c.a1() + 4 * i));
        });
        put_word(W, WVT);
        put_word(W + 4, IMAGE_WIDGET);
        box_put(W, 10, 20, 110, 70);  // a 100 x 50 box
        for (u32 i = 0; i < 4; ++i) wrf(W + 168 + 4 * i, 0.5f);
        // The bank: a square and a wide picture, and one whose texture rectangle is empty.
        gcall<entry::banks_init>(ctx);
        picture(SQUARE, 7, {0, 0, 1, 1}, 64, 64);
        picture(WIDE, 8, {0.25f, 0, 0.75f, 0.5f}, 400, 40);
        picture(FLAT, 9, {0, 0.5f, 1, 0.5f}, 64, 64);
    }
    void picture(u32 key, u32 image, std::array<float, 4> rect, float tx, float ty) {
        guest_fill(DESC, 0, 56);
        put_word(DESC + 12, image);
        for (u32 i = 0; i < 4; ++i) wrf(DESC + 16 + 4 * i, rect[i]);
        wrf(DESC + 32, tx);
        wrf(DESC + 36, ty);
        put_word(DESC + 40, key);
        ASSERT_GE((i32)gcall<entry::bank_register>(ctx, DESC), 0);
    }
    void build(u32 may_draw = 1) { gcall<entry::image_binding_construct>(ctx, BIND, W, SRC, may_draw); }
    void show(u32 key) {
        put_word(KEY, key);
        gcall<entry::image_binding_update>(ctx, BIND);
    }
    bool hidden() const { return (get(W, widget::flags) & HIDDEN) != 0; }
    u32 shown() { return gcall<entry::image_binding_is_shown>(ctx, BIND); }
};

TEST_F(ImageBinding, PictureFitsTheBoundBoxKeepingItsProportions) {
    const struct {
        u32 key;
        bool parent;
        float want[4];
    } cases[] = {
        {SQUARE, false, {35, 20, 85, 70}},     // taller than the box: 50 x 50, centred across
        {WIDE, false, {10, 40, 110, 50}},      // 200 x 20 texels: 100 x 10, centred down
        {SQUARE, true, {135, 220, 185, 270}},  // a parent at (100, 200) moves the fitted box
    };
    for (const auto& c : cases) {
        set(W, widget::parent, c.parent ? PARENT : 0u);
        box_put(PARENT, 100, 200, 300, 300);
        box_put(W, 10 + (c.parent ? 100.0f : 0.0f), 20 + (c.parent ? 200.0f : 0.0f), 110 + (c.parent ? 100.0f : 0.0f),
                70 + (c.parent ? 200.0f : 0.0f));
        build();
        EXPECT_TRUE(hidden()) << "hidden until a picture is named";
        show(c.key);
        for (u32 i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(box(W, i), c.want[i]) << c.key << " " << c.parent << " " << i;
        EXPECT_FALSE(hidden());
        EXPECT_EQ(shown(), 1u);
        gcall<entry::image_binding_destruct>(ctx, BIND);
    }
    // The widget shows the picture's image and texture rectangle.
    build();
    show(WIDE);
    EXPECT_EQ(rd32(W + 156), 8u);
    const float tex[4] = {0.25f, 0, 0.75f, 0.5f};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(W + 168 + 4 * i), tex[i]) << i;
}

TEST_F(ImageBinding, SameKeyFitsOnceAndANewKeyFitsAgain) {
    build();
    show(SQUARE);
    box_put(W, 0, 0, 1, 1);  // moved by someone else
    show(SQUARE);
    EXPECT_EQ(box(W, 0), 0.0f) << "an unchanged key leaves the widget alone";
    show(WIDE);
    EXPECT_FLOAT_EQ(box(W, 1), 40.0f);
}

TEST_F(ImageBinding, NoUsablePictureHidesTheWidget) {
    const struct {
        u32 key;
        u32 flags;
        u32 may_draw;
        bool hidden;
        u32 shown;
    } cases[] = {
        {0, 0, 1, true, 0},            // no name
        {UNKNOWN, 0, 1, true, 0},      // no such picture in the bank
        {FLAT, 0, 1, true, 0},         // an empty texture rectangle: nothing to scale
        {SQUARE, KEEP_HIDDEN, 1, true, 1},  // the widget asks to stay hidden
        {SQUARE, 0, 0, false, 0},      // shown, but the binding may not draw
    };
    for (const auto& c : cases) {
        set(W, widget::flags, c.flags);
        build(c.may_draw);
        show(c.key);
        EXPECT_EQ(hidden(), c.hidden) << c.key;
        EXPECT_EQ(shown(), c.shown) << c.key;
        // The next real picture shows again (unless the widget keeps itself hidden).
        show(WIDE);
        EXPECT_EQ(hidden(), c.flags == KEEP_HIDDEN) << c.key;
        gcall<entry::image_binding_destruct>(ctx, BIND);
    }
    // A widget of another kind never takes a picture: it is hidden and its layout left alone.
    set(W, widget::flags, 0u);
    put_word(W + 4, 1000);
    put_word(W + 156, 0xFFFFFFFFu);
    build();
    show(SQUARE);
    EXPECT_TRUE(hidden());
    EXPECT_EQ(shown(), 0u);
    EXPECT_EQ(rd32(W + 156), 0xFFFFFFFFu);
    EXPECT_EQ(box(W, 0), 10.0f);
}

TEST_F(ImageBinding, DeletionGivesTheWidgetItsBoundLayoutBack) {
    const u32 b = gcall<entry::cxx_operator_new>(ctx, 100u);
    gcall<entry::image_binding_construct>(ctx, b, W, SRC, 1u);
    put_word(KEY, WIDE);
    gcall<entry::image_binding_update>(ctx, b);
    ASSERT_NE(box(W, 1), 20.0f);
    gcall<entry::image_binding_delete>(ctx, b);
    const float bound[4] = {10, 20, 110, 70};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(box(W, i), bound[i]) << i;
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(W + 168 + 4 * i), 0.5f) << i;
}
}  // namespace
}  // namespace image_binding_unit_test
