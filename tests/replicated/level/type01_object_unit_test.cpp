// The type-0x01 level object over the countdown timer: its own version-6 wrapper written and read
// back, and the older wrappers it still reads (nothing after version 4, an old gate block after
// version 5's timer block).
#include <vector>
#include "game/objects/registry/registry.h"
#include "game/replicated/level/entries.h"
#include "game/sequence_objects/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/support/image_table.h"

namespace replicated_level_type01_object_unit_test {
namespace {
using namespace saved_test;
constexpr u32 ID = 151000;
constexpr u32 PERIOD = 68, REMAINING = 72, FLAGS = 76;
constexpr u32 REPEAT = 1;
constexpr u32 GATE_MASK = 0x15;
constexpr u32 SENTINEL = 0xC0FFEE;

class Type01Object : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        image_table_put(entry::timer_vtable, {entry::timer_dtor, entry::timer_dtor_delete, 0u, entry::timer_handle_message});
    }
    void TearDown() override {
        for (const u32 o : made_) gcall<entry::type01_object_delete>(ctx, o);
        SavedFixture::TearDown();
    }
    u32 make(u32 id) {
        const u32 o = gcall<entry::type01_object_create>(ctx, id);
        made_.push_back(o);
        return o;
    }
    // The timer's own block for a timer with the given fields, as the timer writes it.
    std::vector<u32> timer_block(float period, float left, u32 flags) {
        const u32 t = make(ID + 90);
        put_float(t + PERIOD, period);
        put_float(t + REMAINING, left);
        put_word(t + FLAGS, flags);
        stream_over(0x200);
        gcall<entry::timer_save>(ctx, t, path_test::STREAM);
        return written();
    }
    void stream_of(const std::vector<u32>& words) {
        u32 at = path_test::BUF;
        for (const u32 w : words) wr32(at, w), at += 4;
        stream_over(at - path_test::BUF);
    }
    std::vector<u32> made_;
};

// Built over the timer, and taken apart through the complete destructor's entry, which sits in
// another routine of the image.
TEST_F(Type01Object, BuiltAndTakenApart) {
    const u32 o = make(ID);
    EXPECT_EQ(get(o, oroot::vtable), u32{entry::type01_object_vtable});
    EXPECT_EQ(get(o, oroot::flags) & oroot::TYPE_MASK, 0x01u);
    gcall<entry::type01_object_ctor>(ctx, OBJ, ID + 1);
    EXPECT_EQ(get(OBJ, oroot::vtable), u32{entry::type01_object_vtable});
    gcall_addr(ctx, 0x08BEF55Cu, OBJ);
    EXPECT_NE(get(OBJ, oroot::vtable), u32{entry::type01_object_vtable});
    EXPECT_NE(get(OBJ, oroot::vtable), u32{entry::timer_vtable});
}

// Saved with version 6 ahead of the timer's block, read back through the same path.
TEST_F(Type01Object, SaveThenLoad) {
    const std::vector<u32> base = timer_block(2.5f, 1.25f, REPEAT);
    const u32 o = make(ID);
    put_float(o + PERIOD, 2.5f);
    put_float(o + REMAINING, 1.25f);
    put_word(o + FLAGS, REPEAT);
    stream_over(0x200);
    gcall<entry::type01_object_save>(ctx, o, path_test::STREAM);
    std::vector<u32> want{6};
    want.insert(want.end(), base.begin(), base.end());
    ASSERT_EQ(written(), want);
    const u32 end = stream_position();
    stream_over(end);
    const u32 back = make(ID + 1);
    gcall<entry::type01_object_load>(ctx, back, path_test::STREAM);
    EXPECT_EQ(stream_position(), end);
    EXPECT_FLOAT_EQ(rdf(back + PERIOD), 2.5f);
    EXPECT_FLOAT_EQ(rdf(back + REMAINING), 1.25f);
    EXPECT_EQ(rd32(back + FLAGS), REPEAT);
}

// What each wrapper version consumes and what it changes.
TEST_F(Type01Object, OlderAndNewerWrappers) {
    const std::vector<u32> base = timer_block(4.0f, 3.0f, REPEAT);
    const u32 base_bytes = static_cast<u32>(base.size()) * 4;
    struct Case {
        const char* what;
        u32 version;
        u32 consumed;
        bool timer_read, gate_read;
    } cases[] = {
        {"version 4: only the version word", 4, 4, false, false},
        {"version 5: the timer, then the old gate", 5, 4 + base_bytes + 8, true, true},
        {"version 6: the timer only", 6, 4 + base_bytes, true, false},
        {"version 7 reads as 6", 7, 4 + base_bytes, true, false},
    };
    u32 id = ID + 10;
    for (const Case& c : cases) {
        std::vector<u32> w{c.version};
        w.insert(w.end(), base.begin(), base.end());
        w.insert(w.end(), {0u, GATE_MASK, SENTINEL});  // an old gate block: its version 0, then its mask
        stream_of(w);
        const u32 o = make(++id);
        put_float(o + PERIOD, 9.0f);
        const u32 mask_before = get(o + GAME_OBJECT_GATE_AT, presence::mask);
        gcall<entry::type01_object_load>(ctx, o, path_test::STREAM);
        EXPECT_EQ(stream_position(), c.consumed) << c.what;
        EXPECT_FLOAT_EQ(rdf(o + PERIOD), c.timer_read ? 4.0f : 9.0f) << c.what;
        EXPECT_EQ(get(o + GAME_OBJECT_GATE_AT, presence::mask), c.gate_read ? GATE_MASK : mask_before) << c.what;
    }
}
}  // namespace
}  // namespace replicated_level_type01_object_unit_test
