// The console-variable binding, made by its factory from a record and ended through its
// replicated part's table as the object manager does: registering through the real console,
// following a name another binding owns, edit messages applied through the value operations, game
// code taking the entry over through the console's add, and ownership handed on at release.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/console/console.h"
#include "game/engine/streams.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "tests/console/console_fixture.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/object_base_words.h"

namespace sequence_objects_console_binding_unit_test {
namespace {
constexpr u32 STREAM = 0x09201000u, BUF = 0x09201100u, MSG = 0x09202000u, PAYLOAD = 0x09202100u;
constexpr u32 CODE_VALUE = 0x09203000u;
constexpr u32 NAME = 8, HASH = 12, OWNER = 16, KIND = 20, VALUE = 24, VBASE = 32;

class ConsoleBinding : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        use_real_heap();
        stream_test::install_stream_tables();
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::console_binding_statics_ctor>(ctx);
        // The image's constants, in place of the image.
        entry::console_edit_round_set.set(0.5f);
        entry::console_edit_round_add.set(0.5f);
        entry::console_binding_float_min.set(-100.0f);
        entry::console_binding_float_max.set(100.0f);  // where the test class finds its replicated part
    }
    void TearDown() override {
        gcall<entry::console_binding_statics_dtor>(ctx);
        ConsoleFixture::TearDown();
    }
    // A binding made by its factory with `id` from a version-0 record: the version, the common
    // object record (read and dropped), the kind, the name's length and the name.
    u32 binding(u32 id, u32 kind, const std::string& name, u32 length_word = 0xFFFFFFF0u) {
        guest_fill(BUF, 0, 0x60);
        std::vector<u32> words{0u};
        const std::vector<u32> base = object_base_words::record(0x71, 0x72);
        words.insert(words.end(), base.begin(), base.end());
        words.push_back(kind);
        words.push_back(length_word == 0xFFFFFFF0u ? (u32)name.size() : length_word);
        for (u32 i = 0; i < words.size(); ++i) put_word(BUF + 4 * i, words[i]);
        const u32 text = BUF + 4 * (u32)words.size();
        for (u32 i = 0; i < name.size(); ++i) wr8(text + i, (u8)name[i]);
        stream_test::make_memstream(STREAM, BUF, text - BUF + ((u32)name.size() + 3) / 4 * 4);
        return gcall<entry::console_binding_create>(ctx, id, STREAM);
    }
    static u32 root(u32 b) { return b + VBASE; }
    // The object manager's end of an object: the deleting destructor of its replicated part.
    void destroy(u32 b) { gcall_virtual(ctx, root(b), VT_DESTROY); }
    u32 entry_of(const std::string& name) { return gcall<entry::console_find_hash>(ctx, console::name_hash(ctx, wtext(ctx, name))); }
    u32 edit(u32 b, u32 op, float x, u32 size = 8) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, u16{0x58});
        wr32(PAYLOAD, op);
        wrf(PAYLOAD + 4, x);
        if (size != 0) set(MSG, netmsg::payload, PAYLOAD), set(MSG, netmsg::size, size);
        return gcall_virtual(ctx, root(b), VT_HANDLE_MESSAGE, MSG);  // as a message to the binding's id arrives
    }
};

TEST_F(ConsoleBinding, FirstOwnsOthersFollowAndEditsApply) {
    const u32 b1 = binding(7001, 1, "speed");
    const u32 e = entry_of("speed");
    ASSERT_NE(e, 0u);
    EXPECT_EQ(get(e, cvar::value), b1 + VALUE);
    EXPECT_EQ(rd8(b1 + OWNER), 1);
    wr32(b1 + VALUE, 7);
    const u32 b2 = binding(7002, 1, "speed");
    EXPECT_EQ(rd8(b2 + OWNER), 0);
    EXPECT_EQ(rd32(b2 + VALUE), 7u);  // the follower copies the value
    EXPECT_EQ(edit(b2, 0, 12.0f), 1u);
    EXPECT_EQ(rd32(b1 + VALUE), 12u);  // the owner's word is the variable
    EXPECT_EQ(edit(b2, 1, 3.0f), 1u);
    EXPECT_EQ(rd32(b1 + VALUE), 15u);
    EXPECT_EQ(edit(b2, 4, 1.0f), 1u);  // an unknown operation: taken, nothing done
    EXPECT_EQ(edit(b2, 0, 99.0f, 4), 1u);  // too short: taken, nothing done
    EXPECT_EQ(edit(b2, 0, 99.0f, 0), 1u);
    set(e, cvar::locked, u8{1});
    EXPECT_EQ(edit(b2, 0, 99.0f), 1u);
    EXPECT_EQ(rd32(b1 + VALUE), 15u);
}

TEST_F(ConsoleBinding, GameCodeTakesTheEntryOver) {
    const u32 b1 = binding(7001, 1, "speed");
    EXPECT_EQ(gcall<entry::console_add_int>(ctx, wtext(ctx, "speed"), CODE_VALUE, 0u, 50u, 0u, 0u), 1u);
    const u32 e = entry_of("speed");
    EXPECT_EQ(get(e, cvar::value), CODE_VALUE);
    EXPECT_EQ(get(e, cvar::maximum), 50u);
    EXPECT_EQ(rd8(b1 + OWNER), 0);
    // Ending the former owner leaves the code's variable registered.
    destroy(b1);
    EXPECT_EQ(entry_of("speed"), e);
    EXPECT_EQ(get(e, cvar::value), CODE_VALUE);
}

// The factory's object: type 0x4a and its id in the replicated part, which the instance table and
// the manager's table of shared objects find through the class's table; ending it hands ownership
// on, takes it out of both, and ending the last binding of a name removes the variable.
TEST_F(ConsoleBinding, EndingAnOwnerHandsOnThenTheLastRemovesTheVariable) {
    const u32 b1 = binding(7001, 2, "gain");
    const u32 b2 = binding(7002, 2, "gain");
    EXPECT_EQ(get(root(b1), oroot::type_id), u16{0x4a});
    EXPECT_EQ(get(root(b1), oroot::id), 7001u);
    EXPECT_EQ(id_table_find(entry::console_binding_instances, 7002, true, Flavour::shared), b2);
    EXPECT_EQ(id_table_find(entry::shared_objects_by_id, 7001, true, Flavour::shared), b1);
    wrf(b1 + VALUE, 0.25f);
    destroy(b1);
    EXPECT_EQ(id_table_find(entry::console_binding_instances, 7001, false, Flavour::shared), 0u);
    EXPECT_EQ(id_table_find(entry::shared_objects_by_id, 7001, false, Flavour::shared), 0u);
    EXPECT_EQ(rd8(b2 + OWNER), 1);
    EXPECT_EQ(rdf(b2 + VALUE), 0.25f);
    EXPECT_EQ(get(entry_of("gain"), cvar::value), b2 + VALUE);
    destroy(b2);
    EXPECT_EQ(entry_of("gain"), 0u);
    EXPECT_EQ(get(entry::console_binding_instances, idtab::count), 0u);
}

TEST_F(ConsoleBinding, RecordsWithoutAUsableNameRegisterNothing) {
    const u32 a = binding(7001, 1, "", 0xFFFFFFFFu);  // a length that would wrap n + 1
    EXPECT_EQ(get(a, Field<u32, NAME>{}), 0u);
    EXPECT_EQ(rd8(a + OWNER), 0);
    const u32 b = binding(7002, 1, "");
    EXPECT_EQ(get(b, Field<u32, HASH>{}), 0u);
    EXPECT_EQ(gcall<entry::object_variable_rebind>(ctx, wtext(ctx, "nothing"), 1u, 0u, 0u), 0u);
}

// Game code registered the name in the place of an image constant still unknown: a binding made
// later follows the variable, and its copy of the value stops naming the constant instead of
// taking the mark; an ordinary place's value is copied.
TEST_F(ConsoleBinding, AFollowerOfAVariableInAnUnknownConstantsPlaceStops) {
    guest_constant_mark_unknown(entry::sway_tune_extra);
    const u32 place = entry::sway_tune_extra.addr;
    struct Case {
        const char* what;
        u32 kind;
        bool marked;
    };
    u32 id = 7100;
    for (const Case& c : {Case{"int, marked", 1, true}, Case{"int", 1, false}, Case{"float, marked", 2, true}, Case{"float", 2, false}}) {
        SCOPED_TRACE(c.what);
        const std::string name = "v" + std::to_string(++id);
        const u32 at = c.marked ? place : CODE_VALUE;
        if (!c.marked) wr32(CODE_VALUE, c.kind == 1 ? 7u : f2u(2.5f));
        const u32 w = wtext(ctx, name);
        EXPECT_EQ(c.kind == 1 ? gcall<entry::console_add_int>(ctx, w, at, 0u, 50u, 0u, 0u)
                              : gcall<entry::console_add_float>(ctx, w, at, 0u, 0u, 0.0f, 50.0f),
                  1u);
        if (c.marked) {
            const std::string m = fatal_message_of([&] { binding(id, c.kind, name); });
            EXPECT_NE(m.find("constant: sway_tune_extra is read"), std::string::npos) << m;
        } else {
            const u32 b = binding(id, c.kind, name);
            EXPECT_EQ(rd8(b + OWNER), 0);
            EXPECT_EQ(rd32(b + VALUE), rd32(CODE_VALUE));
        }
    }
}
}  // namespace
}  // namespace sequence_objects_console_binding_unit_test
