// The base widget record read from a memory stream by every version's rules, with the real
// condition, trigger and action readers; the widget takes its name through its class's name
// operation and is handed to its parent's child operation, both the base's. Also the record
// header with its version table and the child list's growth.
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/support/image_table.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace ui_widgets_load_unit_test {
namespace {
using namespace widget_records_test;

constexpr u32 TABLE = 0x09310000u;  // the image's Widget operation table, in a test area
constexpr u32 SET_NAME_SLOT = 0x58, ADD_CHILD_SLOT = 0x5C;  // where the test's image keeps them
constexpr u32 TRIGGER_BYTES = 16;  // a version-0 trigger without a value

// A text as the stream stores it: its bytes and NUL, padded to a whole number of words from
// where it starts (a byte before it leaves the stream off word alignment).
void text(Bytes& b, const std::string& s) {
    const size_t start = b.v.size();
    for (const char c : s) b.v.push_back((u8)c);
    b.v.push_back(0);
    while ((b.v.size() - start) % 4 != 0) b.v.push_back(0);
}

// What a record holds, written as the version lays it out.
struct Record {
    u32 v = 20;
    std::string name = "panel";
    float rect[4] = {1.0f, 2.0f, 3.0f, 4.0f};  // version 20: x0, x1, y0, y1; before: x, y, unused
    u32 id = 42, flags = 0, mode = 2, flags2 = 0xFFu;
    std::vector<u32> points = {5, 6, 7, 8};  // pairs
    u32 point_count = ~0u;                   // the stated count, when not the pairs'
    bool empty_entry = true;                 // versions 5 to 9: the entry names nothing
    u32 triggers_stated = 0, triggers_written = 0;
    u32 mode_bits = 0;
    u32 placement[4] = {2, 1, 11, 12};
    Bytes bytes() const {
        Bytes b;
        b.word(v);
        if (v > 20) return b.word(flags2).word(0);
        b.text(name).f32(1.0f).f32(0.5f).f32(0.25f).f32(1.0f);
        for (u32 i = 0; i < (v >= 20 ? 4u : 3u); ++i) b.f32(rect[i]);
        b.word(id).word(flags);
        if (v >= 1) {
            b.word(point_count != ~0u ? point_count : (u32)points.size() / 2);
            for (u32 p : points) b.word(p);
        } else {
            b.word(points[0]).word(points[1]);
        }
        b.word(mode);
        if (v >= 2 && v <= 8) b.word(0).word(0);
        if (v >= 3) b.word(0).word(0);
        if (v >= 4) b.word(0).word(0);
        if (v >= 5 && v <= 9) b.word(0).word(0).text(empty_entry ? "" : "count").text("3").word(0);
        if (v >= 10) b.word(0).word(0).word(0);
        if (v >= 6) {
            if (v >= 18) b.v.push_back((u8)triggers_stated);
            else b.word(triggers_stated);
            for (u32 i = 0; i < triggers_written; ++i) b.word(0).word(2).word(3).word(12);
        }
        if (v >= 8) {
            if (v >= 18) b.v.push_back(0);
            else b.word(0);
        }
        if (v == 12) text(b, "old"), text(b, "older");
        if (v >= 13) {
            b.word(1).word(9);
            for (const char* t : {"a", "bb", "ccc"}) text(b, t);
        }
        if (v == 14) b.word(0).word(mode_bits);
        if (v >= 15) b.word(placement[0]).word(placement[1]).word(placement[2]).word(placement[3]);
        if (v >= 16) b.word(flags2);
        if (v >= 19) b.word(0xDEADBEEFu);
        return b;
    }
};

class WidgetLoadTest : public WidgetRecordsFixture {
protected:
    void SetUp() override {
        WidgetRecordsFixture::SetUp();
        image_table_put(TABLE, {guest_entry_address(entry::widget_destroy), guest_entry_address(entry::widget_destroy_and_free)});
        image_table_put(TABLE + SET_NAME_SLOT, {guest_entry_address(entry::widget_name_set), guest_entry_address(entry::widget_child_add)});
        entry::widget_vtable.set(TABLE);
        entry::widget_set_name_slot.set(SET_NAME_SLOT);
        entry::widget_add_child_slot.set(ADD_CHILD_SLOT);
        entry::widget_colour_unit.set(1.0f / 255.0f);
    }
    u32 widget() {
        const u32 w = heap(widget::size);
        gcall<entry::widget_base_init>(ctx, w);
        return w;
    }
    std::vector<float> rect_of(u32 w) {
        std::vector<float> r;
        for (u32 i = 0; i < 4; ++i) r.push_back(rdf(w + widget::rect + 4 * i));
        return r;
    }
    u32 key_of(const std::string& name) { return gcall<entry::hash_path>(ctx, text8(name)); }
};

TEST_F(WidgetLoadTest, RecordsOfEachVersionLoadIntoTheWidgetAndAttachIt) {
    struct Case {
        const char* what;
        Record r;
        std::vector<float> rect;
        u32 point_count, mode, mode_a, mode_b, flags, flags2, triggers;
    };
    const auto rec = [](u32 v) {
        Record r;
        r.v = v;
        return r;
    };
    Record v19 = rec(19);
    v19.rect[0] = 10, v19.rect[1] = 20, v19.rect[2] = 5;
    Record three = rec(20);
    three.points = {1, 2, 3, 4, 5, 6};
    Record old_mode = rec(11);
    old_mode.mode = 13;
    Record v6 = rec(6), v9 = rec(9);
    v6.flags = v9.flags = 0x4000 | 0x20;
    Record v17 = rec(17);
    v17.triggers_stated = 300, v17.triggers_written = 44;
    Record v14 = rec(14);
    v14.flags = 0x8000, v14.mode_bits = 0x4;
    Record v0 = rec(0);
    const Case cases[] = {
        {"a version-19 position moves the rectangle", v19, {10, 20, 10, 20}, 2, 2, 2, 1, 0, 0x0F, 0},
        {"version 20 stores both x first", rec(20), {1, 3, 2, 4}, 2, 2, 2, 1, 0, 0xFF, 0},
        {"three points keep two", three, {1, 3, 2, 4}, 3, 2, 2, 1, 0, 0xFF, 0},
        {"a retired mode", old_mode, {1, 2, 1, 2}, 2, 5, 0, 0, 0, 0, 0},
        {"version 6: the bit goes, the modes stay", v6, {1, 2, 1, 2}, 2, 2, 0, 0, 0x420, 0, 0},
        {"version 9: the bit sets both modes", v9, {1, 2, 1, 2}, 2, 2, 3, 3, 0x20, 0, 0},
        {"a word count of 300 reads 44 triggers", v17, {1, 2, 1, 2}, 2, 2, 2, 1, 0, 0x0F, 44},
        {"version 14's mode bits", v14, {1, 2, 1, 2}, 2, 2, 0, 1, 0x8000, 0, 0},
        {"version 0: one point", v0, {1, 2, 1, 2}, 1, 2, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes in = c.r.bytes();
        const u32 w = widget(), parent = widget();
        gcall<entry::widget_load>(ctx, w, stream_of(in), parent, c.r.v);
        EXPECT_EQ(position(STREAM), (u32)in.v.size());
        EXPECT_EQ(rect_of(w), c.rect);
        EXPECT_EQ(get(w, widget::key), key_of("panel"));
        EXPECT_FLOAT_EQ(rdf(w + widget::colour + 8), 0.25f);
        EXPECT_EQ(get(w, widget::id), 42u);
        EXPECT_EQ(get(w, widget::point_count), c.point_count);
        EXPECT_EQ(rd32(w + widget::points), c.r.points[0]);
        if (c.point_count >= 2) {
            EXPECT_EQ(rd32(w + widget::points + 12), c.r.points[3]);
        }
        EXPECT_EQ(get(w, widget::mode), c.mode);
        EXPECT_EQ(get(w, widget::mode_a), c.mode_a);
        EXPECT_EQ(get(w, widget::mode_b), c.mode_b);
        EXPECT_EQ(get(w, widget::flags), c.flags);
        EXPECT_EQ(get(w, widget::flags2), c.flags2);
        EXPECT_EQ(get(w, widget::trigger_count), c.triggers);
        EXPECT_EQ(get(w, widget::trigger_capacity), c.triggers);
        for (u32 i = 0; i < c.triggers; ++i) EXPECT_EQ(get(rd32(get(w, widget::triggers) + 4 * i), trigger::effect), 3u) << i;
        // Attached to the parent, which is its parent.
        EXPECT_EQ(get(parent, widget::child_count), 1u);
        EXPECT_EQ(rd32(get(parent, widget::children)), w);
        EXPECT_EQ(get(w, widget::parent), parent);
        gcall<entry::widget_destroy>(ctx, w);
    }
}

TEST_F(WidgetLoadTest, OldVisibilityEntriesAndRecordsThatAreNotRead) {
    // A version-5 entry naming nothing leaves the widget always visible; one naming a variable
    // is kept.
    for (const bool empty : {true, false}) {
        Record r;
        r.v = 5, r.empty_entry = empty;
        const u32 w = widget();
        gcall<entry::widget_load>(ctx, w, stream_of(r.bytes()), 0u, 5u);
        EXPECT_EQ(get(w + widget::visibility, condition_set::entry_count), empty ? 0u : 1u) << empty;
        EXPECT_EQ(get(w + widget::visibility, condition_set::entries) != 0, !empty) << empty;
        EXPECT_EQ(get(w, widget::parent), 0u);
        gcall<entry::widget_destroy>(ctx, w);
    }
    // A version past the newest keeps the defaults, but is attached (the base attachment then
    // links it to its parent) and its last fields are read.
    Record newer;
    newer.v = 21;
    const Bytes in = newer.bytes();
    const u32 w = widget(), parent = widget();
    gcall<entry::widget_load>(ctx, w, stream_of(in), parent, 21u);
    EXPECT_EQ(position(STREAM), (u32)in.v.size());
    EXPECT_EQ(get(w, widget::key), 0u);
    EXPECT_EQ(get(w, widget::id), 0u);
    EXPECT_EQ(get(w, widget::mode), 1u);
    EXPECT_EQ(get(w, widget::parent), parent);
    EXPECT_EQ(get(w, widget::flags2), 0xFFu);
    EXPECT_EQ(get(parent, widget::child_count), 1u);
    // A point count past what the stream holds stops the record there: no point is taken.
    Record past;
    past.point_count = 0x20000000u;
    const u32 p = widget();
    gcall<entry::widget_load>(ctx, p, stream_of(past.bytes()), 0u, 20u);
    EXPECT_EQ(get(p, widget::point_count), 0u);
    EXPECT_EQ(rd32(p + widget::points), 0u);
    EXPECT_EQ(get(p, widget::mode), 1u);
}

TEST_F(WidgetLoadTest, HeadersAreHeldAgainstTheNewestVersionOfTheirKind) {
    const struct {
        u32 version, type, result, type_after;
    } cases[] = {
        {12, 2005, 12, 2005}, {13, 2005, 0xFFFFFFFFu, 0}, {9, 1, 9, 1}, {10, 1002, 0xFFFFFFFFu, 0},
        {500, 2010, 500, 2010}, {0, 2006, 0, 2006}, {1, 2007, 0xFFFFFFFFu, 0},
    };
    const u32 out = heap(4);
    for (const auto& c : cases) {
        EXPECT_EQ(gcall<entry::widget_record_header_read>(ctx, stream_of(Bytes().word(c.version).word(c.type)), out), c.result)
            << c.type << " v" << c.version;
        EXPECT_EQ(rd32(out), c.type_after) << c.type;
    }
}

TEST_F(WidgetLoadTest, TheChildListGrowsByFiveAndKeepsItsOrder) {
    const u32 w = widget();
    std::vector<u32> kids;
    for (u32 i = 0; i < 6; ++i) {
        kids.push_back(widget());
        EXPECT_EQ(gcall<entry::widget_child_add>(ctx, w, kids.back()), 1u);
        EXPECT_EQ(get(w, widget::child_capacity), i < 5 ? 5u : 10u) << i;
    }
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(gcall<entry::widget_child_at>(ctx, w, i), kids[i]) << i;
    // A reserve on a widget with an array, or of 0, changes nothing.
    gcall<entry::widget_children_reserve>(ctx, w, 40u);
    EXPECT_EQ(get(w, widget::child_capacity), 10u);
    const u32 other = widget();
    gcall<entry::widget_children_reserve>(ctx, other, 0x10000u);
    EXPECT_EQ(get(other, widget::children), 0u);
    gcall<entry::widget_destroy>(ctx, w);
}

TEST_F(WidgetLoadTest, ContentRecordsBySizeAndOldFlagWord) {
    struct Case {
        const char* what;
        Bytes content;
        u32 parent_type;
        float x1, y1;
        u32 flags2, parent_flags2, unread;
    };
    const Case cases[] = {
        {"version 2 stored a size", Bytes().word(2).f32(100).f32(50).word(0).f32(0).f32(0), 1001, 110, 70, 0, 0, 0},
        {"version 4 keeps the base rectangle", Bytes().word(4), 1001, 0, 0, 0xFF, 0, 0},
        {"version 1's flag bit, handed to the parent", Bytes().word(1).f32(1).f32(1).word(1).f32(0).f32(0), 1001, 11, 21, 9, 9, 0},
        {"not to a UI object", Bytes().word(1).f32(1).f32(1).word(1).f32(0).f32(0), 1, 11, 21, 9, 0, 0},
        {"version 5 stops after its version", Bytes().word(5).f32(100).f32(50), 1001, 0, 0, 0xFF, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record base;
        base.rect[0] = 10, base.rect[1] = 0, base.rect[2] = 20, base.rect[3] = 0;
        const u32 w = widget(), parent = widget();
        set(parent, widget::type_id, c.parent_type);
        const Bytes in = base.bytes().append(c.content);
        gcall<entry::content_widget_read>(ctx, w, stream_of(in), parent, 0xFFFFFFFFu);
        EXPECT_EQ(position(STREAM), (u32)in.v.size() - c.unread);
        EXPECT_EQ(rdf(w + widget::rect + 8), c.x1);
        EXPECT_EQ(rdf(w + widget::rect + 12), c.y1);
        EXPECT_EQ(get(w, widget::flags2), c.flags2);
        EXPECT_EQ(get(parent, widget::flags2), c.parent_flags2);
    }
}

TEST_F(WidgetLoadTest, AChildCountPastTheStreamMakesNoChild) {
    const u32 w = widget();
    EXPECT_EQ(gcall<entry::widget_read_children>(ctx, w, stream_of(Bytes().word(0x10000000u)), w), 1u);
    EXPECT_EQ(get(w, widget::children), 0u);
    EXPECT_EQ(gcall<entry::widget_read_children>(ctx, w, stream_of(Bytes().word(0)), w), 1u);
    EXPECT_EQ(get(w, widget::children), 0u);
    // A count the stream could hold but a 16-bit child list cannot: refused whole, not cut to
    // its low bits (which would reserve nothing and then make 65536 children).
    stream_of(Bytes().word(0x10000u));
    stream_test::make_memstream(STREAM, IN, 4u + 0x10000u * 8u, true);
    EXPECT_EQ(gcall<entry::widget_read_children>(ctx, w, STREAM, w), 1u);
    EXPECT_EQ(get(w, widget::children), 0u);
    EXPECT_EQ(position(STREAM), 4u);
}
}  // namespace
}  // namespace ui_widgets_load_unit_test
