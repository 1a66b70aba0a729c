// The sound emitter switch on real emitters of a current emitter set: its record of every
// saved-object version (a version-1 record starts on), with and without a position, a missing
// emitter, messages 3, 4 and 5 and the rest, the keyed lookup (unsigned order, parent sets), its
// id table and its deleting destructor.
#include <vector>

#include "game/engine/keyed_tree.h"
#include "game/gameobjects/common/entries.h"
#include "game/objects/entries.h"
#include "game/sound/emitter.h"
#include "game/sound/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace gameobjects_saved_sound_emitter_switch_unit_test {
namespace {
using namespace saved_test;

constexpr u32 SET = S + 0x5000, PARENT_SET = S + 0x5100;
// ROOT_AT is the byte where the root object's part begins inside the 48-byte switch. The flags and
// the gate are reached through obj + ROOT_AT, while the emitter's key lies ahead of that part, at
// obj + 8.
constexpr u32 ROOT_AT = 12, SIZE = 48;
u32 bits(float f) { return f2u(f); }
// KEY_B has only its top bit set, so a signed comparison would sort it below 21 and an unsigned
// one above. KEY_PARENT goes into the parent set alone, and KEY_MISSING into neither.
constexpr u32 KEY_A = 21, KEY_B = 0x80000000u, KEY_PARENT = 5, KEY_MISSING = 77;

// Gives each test real emitters in two linked sets and a way to build switches from stream words.
// The switch names its emitter by key, so the tests look the emitter up themselves and read the
// effect there.
class SoundEmitterSwitchTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        gcall<entry::sound_emitter_switch_file_statics_ctor>(ctx);
        // Two emitter sets, the second falling back to the first; the second is current.
        guest_fill(SET, 0, ktree::size);
        guest_fill(PARENT_SET, 0, ktree::size);
        set(SET, ktree::parent, PARENT_SET);
        // KEY_A has to go in first: it becomes the tree's root, and the lookup test expects KEY_B
        // as that root's right child.
        for (const u32 k : {KEY_A, KEY_B, 1u}) emitter(SET, k);
        emitter(PARENT_SET, KEY_PARENT);
        entry::sound_emitter_set_current.set(SET);
    }
    u32 emitter(u32 set_at, u32 key) {
        const u32 e = gcall<entry::sound_emitter_acquire>(ctx, set_at, key);
        EXPECT_NE(e, 0u);
        // The -1 coordinates and the cleared start request are known marks, so a later write by
        // the switch can be told from an untouched emitter.
        for (u32 k = 0; k < 3; ++k) wrf(e + semitter::position + 4 * k, -1.0f);
        set(e, semitter::start_request, u8{0});
        return e;
    }
    // Answers 0 when the key is not found. With `follow` at 0 the search stays in `tree` and does
    // not go on to its parent.
    u32 find(u32 key, u32 follow = 1, u32 tree = SET) { return gcall<entry::keyed_tree_find_v120>(ctx, tree, key, follow); }
    // A switch built by the loader's routine over `words` in a stream.
    u32 create(u32 id, std::initializer_list<u32> words) {
        u32 at = path_test::BUF;
        for (const u32 w : words) wr32(at, w), at += 4;
        stream_test::make_memstream(path_test::STREAM, path_test::BUF, at - path_test::BUF, true);
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
        // The block is zeroed before the creation routine runs, so nothing a test reads from the
        // object can be left over from the heap.
        guest_fill(obj, 0, SIZE);
        gcall<entry::placed_object_create_39>(ctx, obj, path_test::STREAM, id);
        // The stream is exactly as long as the words given, so this fails if the loader leaves a
        // word unread, also when the record's key has no emitter.
        EXPECT_EQ(stream_position(), at - path_test::BUF);
        return obj;
    }
    // The floats can be compared exactly because they are stored and read back without arithmetic.
    static std::vector<float> position(u32 e) { return {rdf(e + semitter::position), rdf(e + semitter::position + 4), rdf(e + semitter::position + 8)}; }
};

TEST_F(SoundEmitterSwitchTest, LookupComparesKeysUnsignedAndFollowsParents) {
    ASSERT_NE(find(KEY_B), 0u);
    // The lookup answers an address 4 bytes into the node, so 4 is taken off before comparing with
    // the link at byte 128 of the root node.
    EXPECT_EQ(find(KEY_B) - 4, rd32(get(SET, ktree::root) + 128)) << "0x80000000 to the right of the first key, 21";
    EXPECT_NE(find(1u), 0u);
    // The same address must come back from both searches: the child set hands on the parent's own
    // emitter.
    EXPECT_EQ(find(KEY_PARENT, 1), find(KEY_PARENT, 1, PARENT_SET));
    EXPECT_EQ(find(KEY_PARENT, 0), 0u);
    EXPECT_EQ(find(KEY_MISSING), 0u);
    EXPECT_EQ(find(KEY_A, 1, 0u), 0u) << "no tree";
}

TEST_F(SoundEmitterSwitchTest, RecordsOfEachVersion) {
    const u32 fx = bits(1.5f), fy = bits(2.5f), fz = bits(3.5f);
    struct Case {
        const char* what;
        std::vector<u32> words;
        u8 on;
        std::vector<float> pos;
    };
    const std::vector<float> moved = {1.5f, 2.5f, 3.5f}, kept = {-1.0f, -1.0f, -1.0f};
    // Words in order: the saved object's version, its flag (absent in version 1), the switch's own
    // version, the key, then a position if that version is above 0. In the first row 2, 2, 1 reads
    // as version 2, flag 2, own version 1, so three floats follow. The flag counts as a whole
    // word: 0x100 means on.
    const Case cases[] = {
        {"v2 flag 2, placed", {2, 2, 1, KEY_A, fx, fy, fz}, 1, moved},
        {"v2 flag 0, no position", {2, 0, 0, KEY_A}, 0, kept},
        {"v2 flag 0x100, negative version", {2, 0x100, 0xFFFFFFFFu, KEY_A}, 1, kept},
        {"v1: no flag, starts on", {1, 3, KEY_A, fx, fy, fz}, 1, moved},
        {"v0 flag 0", {0, 0, 0, KEY_A}, 0, kept},
    };
    for (const Case& c : cases) {
        const u32 e = find(KEY_A);
        // Position and enabled state are first set to what the case must not leave behind: enabled
        // starts as the opposite of c.on, so the load itself has to write it.
        for (u32 k = 0; k < 3; ++k) wrf(e + semitter::position + 4 * k, -1.0f);
        set(e, semitter::enabled, static_cast<u8>(c.on ^ 1));
        u32 at = path_test::BUF;
        for (const u32 w : c.words) wr32(at, w), at += 4;
        stream_test::make_memstream(path_test::STREAM, path_test::BUF, at - path_test::BUF, true);
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
        guest_fill(obj, 0, SIZE);
        gcall<entry::placed_object_create_39>(ctx, obj, path_test::STREAM, 180000u);
        EXPECT_EQ(stream_position(), at - path_test::BUF) << c.what;
        EXPECT_EQ(get(e, semitter::enabled), c.on) << c.what;
        EXPECT_EQ(position(e), c.pos) << c.what;
        EXPECT_EQ(rd32(obj + 8), KEY_A) << c.what;
        EXPECT_EQ(rd16(obj + ROOT_AT + 8), 14u) << c.what;
        // The id must lead to the switch while it lives and to nothing after its destructor. Every
        // case reuses 180000, so an entry left behind would spoil the next one.
        EXPECT_EQ(id_table_find(entry::sound_emitter_switch_table, 180000u, false, Flavour::shared), obj) << c.what;
        gcall<entry::sound_emitter_switch_dtor_delete>(ctx, obj);
        EXPECT_EQ(id_table_find(entry::sound_emitter_switch_table, 180000u, false, Flavour::shared), 0u) << c.what;
    }
    // A key that no set holds: everything is skipped.
    const u32 obj = create(180001u, {2, 1, 1, KEY_MISSING, fx, fy, fz});
    EXPECT_EQ(rd32(obj + 8), KEY_MISSING);
    // With no emitter behind the key, switching on and moving must simply return; the calls pass
    // by completing.
    gcall<entry::sound_emitter_switch_on>(ctx, obj);
    gcall<entry::sound_emitter_switch_set_position>(ctx, obj, POINT);
    gcall<entry::sound_emitter_switch_dtor_delete>(ctx, obj);
}

TEST_F(SoundEmitterSwitchTest, MessagesAndCallsSwitchTheEmitter) {
    const u32 obj = create(180002u, {2, 0, 0, KEY_A});
    const u32 e = find(KEY_A);
    const u32 state = get(obj + ROOT_AT, oroot::flags);
    struct Case {
        u32 kind;
        u32 answer;
        u8 enabled, start;
        std::vector<std::string> log;
    };
    // The rows run in order on one emitter, so state carries over: 5 raises the start request, and
    // the following 4 clears enabled but leaves the request at 1, which the last two rows still
    // see.
    const Case cases[] = {
        {3, 1, 1, 0, {}}, {4, 1, 0, 0, {}}, {5, 1, 1, 1, {}}, {4, 1, 0, 1, {}}, {6, 0, 0, 1, {}}, {14, 0, 0, 1, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gcall<entry::sound_emitter_switch_handle_message>(ctx, obj, message(c.kind)), c.answer) << c.kind;
        EXPECT_EQ(get(e, semitter::enabled), c.enabled) << c.kind;
        EXPECT_EQ(get(e, semitter::start_request), c.start) << c.kind;
        EXPECT_EQ(log_take(), c.log) << c.kind;
    }
    EXPECT_EQ(get(obj + ROOT_AT, oroot::flags), state) << "the base never sees 3 and 4";
    // The other kinds went on to the root's gate, which lets them through while open and
    // swallows them once closed; the emitter is left alone.
    gcall<entry::object_gate_set_closed>(ctx, obj + ROOT_AT + robj::GATE_AT);
    // Message 6 answered 0 in the table above; with the gate closed the same message answers 1.
    EXPECT_EQ(gcall<entry::sound_emitter_switch_handle_message>(ctx, obj, message(6)), 1u);
    EXPECT_EQ(get(e, semitter::enabled), 0);
    EXPECT_EQ(get(e, semitter::start_request), 1);
    // Unlike the record's flag word, where 0x100 means on, this call looks at the low byte only.
    gcall<entry::sound_emitter_switch_set>(ctx, obj, 0x100u);  // the low byte is 0: off
    EXPECT_EQ(get(e, semitter::enabled), 0u);
    gcall<entry::sound_emitter_switch_set>(ctx, obj, 1u);
    EXPECT_EQ(get(e, semitter::enabled), 1u);
    gcall<entry::sound_emitter_switch_off>(ctx, obj);
    EXPECT_EQ(get(e, semitter::enabled), 0u);
    set(e, semitter::start_request, u8{0});
    // Starts from off with no request pending, so both values seen afterwards come from this one
    // call.
    gcall<entry::sound_emitter_switch_retrigger>(ctx, obj);
    EXPECT_EQ(get(e, semitter::enabled), 1u);
    EXPECT_EQ(get(e, semitter::start_request), 1u);
    put_words(POINT, {bits(4.0f), bits(5.0f), bits(6.0f)});
    gcall<entry::sound_emitter_switch_set_position>(ctx, obj, POINT);
    EXPECT_EQ(position(e), (std::vector<float>{4.0f, 5.0f, 6.0f}));
    // Without a current set nothing is reached, and 5 is still taken.
    entry::sound_emitter_set_current.set(0);
    EXPECT_EQ(gcall<entry::sound_emitter_switch_handle_message>(ctx, obj, message(5)), 1u);
    gcall<entry::sound_emitter_switch_dtor_delete>(ctx, obj);
}

}  // namespace
}  // namespace gameobjects_saved_sound_emitter_switch_unit_test
