// An image added to a widget at run time, through the real factory, image widget, layout moves
// and animated image: refused without a parent; under a plain parent it is named, moved onto the
// point, given its flag bits in place of the low ones, attached and keeps the texture corners;
// under an animated image the parent takes the colour and plays the image as a one-frame
// sequence. The image record look-up and the image widget's take of a record are not built and
// stand in as doubles.
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/ui/controls/anim_image.h"
#include "game/frontend/entries.h"
#include "game/ui/controls/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "tests/support/image_table.h"
#include "tests/ui/widgets/image_widget_setup.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace frontend_image_widget_add_unit_test {
namespace {
using namespace widget_records_test;
namespace ai = anim_image;
namespace iw = image_widget_setup;

constexpr u32 ANIM_TABLE = 0x093A0000u, CONTROL_TABLE = 0x093A0400u;
// Where the test image keeps the operations whose places are constants of the image (past the
// slots the image widget's tables use).
constexpr u32 SET_RECT_SLOT = 0x2C, SET_NAME_SLOT = 0xA0, ADD_CHILD_SLOT = 0xA4, MOVE_BY_SLOT = 0xA8, LINKED_COUNT_SLOT = 0xAC,
              LINKED_AT_SLOT = 0xB0;
constexpr u32 KEY = 0x5A5A0001u;  // the image's name key; its record names the same image handle
constexpr float RATE = 1.0f;  // the start-up's frame rate and speed (ours)
constexpr u32 TYPE_IMAGE = 1001;

u32 addr(const GuestEntry& e) { return guest_entry_address(e); }
u32 g_record = 0, g_asked = 0, g_taken = 0;

class ImageWidgetAddTest : public WidgetRecordsFixture {
protected:
    void SetUp() override {
        WidgetRecordsFixture::SetUp();
        iw::constants_put();
        iw::tables_put();
        register_double(iw::EXTRA_GET, iw::extra_get_fn);
        register_double(iw::TICK, iw::tick_fn);
        // The Widget operations the factory, the naming, the move and the attachment reach, in
        // the image widget's, the plain widget's and the animated image's tables alike.
        for (const u32 t : {iw::TABLE, iw::BASE_TABLE, ANIM_TABLE}) {
            image_table_put(t + SET_RECT_SLOT, {addr(entry::widget_layout_rect_set)});
            image_table_put(t + 0x34, {addr(entry::widget_move_to)});
            image_table_put(t + 0x78, {addr(entry::widget_child_count), addr(entry::widget_child_at)});
            image_table_put(t + SET_NAME_SLOT, {addr(entry::widget_name_set)});
            image_table_put(t + MOVE_BY_SLOT, {addr(entry::widget_move_by), addr(entry::widget_linked_count), addr(entry::widget_linked_at)});
        }
        image_table_put(iw::BASE_TABLE + ADD_CHILD_SLOT, {addr(entry::widget_child_add)});
        image_table_put(ANIM_TABLE + ADD_CHILD_SLOT, {addr(entry::anim_child_loaded)});
        entry::widget_set_rect_slot.set(SET_RECT_SLOT);
        entry::widget_set_name_slot.set(SET_NAME_SLOT);
        entry::widget_add_child_slot.set(ADD_CHILD_SLOT);
        entry::widget_move_by_slot.set(MOVE_BY_SLOT);
        entry::widget_linked_count_slot.set(LINKED_COUNT_SLOT);
        entry::widget_linked_at_slot.set(LINKED_AT_SLOT);
        entry::control_vtable.set(CONTROL_TABLE);
        entry::control_2007_vtable.set(ANIM_TABLE);
        g_asked = g_taken = 0;
        g_record = heap(16);
        wr32(g_record, KEY);
        register_double(entry::named_record_payload_find, [](CpuContext& c, u32) {
            g_asked = c.a0();
            c.v0() = c.a0() == KEY ? g_record : 0u;
        });
        register_double(entry::image_widget_image_set, [](CpuContext& c, u32) {
            g_taken = c.a1();
            if (c.a1() != 0) set(c.a0(), image_widget::texture_id, (i32)rd32(c.a1()));
        });
    }
    u32 floats4(float a, float b, float c, float d) {
        const u32 r = heap(16);
        const float v[4] = {a, b, c, d};
        for (u32 i = 0; i < 4; ++i) wrf(r + 4 * i, v[i]);
        return r;
    }
    static std::vector<float> floats(u32 at, u32 n = 4) {
        std::vector<float> v;
        for (u32 i = 0; i < n; ++i) v.push_back(rdf(at + 4 * i));
        return v;
    }
    u32 add(u32 parent, u32 name, u32 flags, u32 animate) {
        return gcall<entry::ui_image_widget_add>(ctx, parent, name, KEY, rect_, colour_, corners_, flags, animate, 30.0f, 40.0f);
    }
    u32 rect_ = 0, colour_ = 0, corners_ = 0;
    void records() {
        rect_ = floats4(2, 3, 12, 9);
        colour_ = floats4(0.25f, 0.5f, 0.75f, 1.0f);
        corners_ = floats4(0.125f, 0.25f, 0.5f, 0.75f);
    }
};

TEST_F(ImageWidgetAddTest, WithoutAParentNothingIsMade) {
    records();
    const u32 made = entry::ui_widget_name_counter.get();
    EXPECT_EQ(add(0u, 0u, 0u, 0u), 0u);
    EXPECT_EQ(g_asked, 0u) << "not even looked up";
    EXPECT_EQ(entry::ui_widget_name_counter.get(), made);
}

TEST_F(ImageWidgetAddTest, APlainParentGetsANamedMovedImageThatKeepsItsCorners) {
    records();
    const u32 parent = heap(widget::size);
    gcall<entry::widget_base_init>(ctx, parent);
    const u32 w = add(parent, text8("badge"), 0x8005u, 0u);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(g_asked, KEY);
    EXPECT_EQ(g_taken, g_record) << "the image takes the record the key names";
    EXPECT_EQ(get(w, widget::type_id), TYPE_IMAGE);
    EXPECT_EQ(get(w, widget::key), gcall<entry::hash_path>(ctx, text8("badge")));
    EXPECT_EQ(get(w, image_widget::atlas_entry_id), KEY);
    EXPECT_EQ(floats(w + widget::colour), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(floats(w + widget::bounds, 2), (std::vector<float>{30.0f, 40.0f})) << "its corner moved onto the point";
    // The low flag bits (every state bit and 0x400) are the caller's; the others stay.
    EXPECT_EQ(get(w, widget::flags) & 0x43Fu, 0x5u);
    EXPECT_NE(get(w, widget::flags) & 0x8000u, 0u);
    EXPECT_EQ(floats(w + image_widget::uv0), (std::vector<float>{0.125f, 0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(get(parent, widget::child_count), 1u);
    EXPECT_EQ(gcall<entry::widget_child_at>(ctx, parent, 0u), w);
    EXPECT_EQ(get(w, widget::parent), parent);
}

TEST_F(ImageWidgetAddTest, AnAnimatedParentPlaysTheImageAsAOneFrameSequence) {
    records();
    const u32 parent = heap(ai::size);
    gcall<entry::anim_image_init>(ctx, parent);
    const u32 w = add(parent, 0u, 0u, 1u);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(gcall<entry::widget_child_at>(ctx, parent, 0u), w);
    EXPECT_EQ(floats(parent + widget::colour), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    // The frame: the image's handle, the rectangle and the corners.
    ASSERT_EQ(get(parent, ai::frame_count), 1u);
    const u32 f = ai::frame_at(parent, 0);
    EXPECT_EQ(get(f, anim_frame::image), (i32)KEY);
    EXPECT_EQ(floats(f + anim_frame::x.offset, 8), (std::vector<float>{2, 3, 12, 9, 0.125f, 0.25f, 0.5f, 0.75f}));
    // One sequence of that one frame, at the image's rate, played endlessly at the same speed.
    const u32 q = ai::sequence_at(parent, 0);
    EXPECT_EQ(get(q, anim_sequence::length), 1u);
    EXPECT_EQ(rd32(get(q, anim_sequence::entries)), 0u);
    EXPECT_EQ(get(q, anim_sequence::frame_rate), RATE);
    EXPECT_EQ(get(parent, ai::speed), RATE);
    EXPECT_EQ(get(parent, ai::sequence), 0);
    EXPECT_EQ(get(parent, ai::repeats_left), ai::ENDLESS);
    // The image's own corners stay those it was made with.
    EXPECT_EQ(floats(w + image_widget::uv0), (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}));
}
}  // namespace
}  // namespace frontend_image_widget_add_unit_test
