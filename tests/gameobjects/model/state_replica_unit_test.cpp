// The display copies: the copy base's state messages, the sound-cue copy of type 23 (creation
// from a create message, its two cues, destruction) and the transform-mode part.
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "tests/gameobjects/model/model_object_fixture.h"

namespace gameobjects_model_state_replica_unit_test {
namespace {
constexpr u32 S = 0x09600000u;
constexpr u32 FN = S + 0x100, POS = S + 0x200, MSG = S + 0x300, PAYLOAD = S + 0x400, VTT = S + 0x600;
constexpr u32 OBJ_SIZE = 320, PART_TO_MODEL = 16, PART_TO_ROOT = 284;

std::vector<std::string> g_seen;
std::string num(float f) { return std::to_string((int)(f * 10.0f)); }

class StateReplicaTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_seen.clear();
        const u32 part = entry::sound_cue_replica_vtable, model = entry::sound_cue_replica_model_vtable,
                  rep = entry::sound_cue_replica_replicated_vtable;
        // The image's tables of the class, as its own layout has them.
        put_word(part - 12, PART_TO_MODEL);
        put_word(part - 16, PART_TO_ROOT);
        put_word(model - 12, PART_TO_ROOT - PART_TO_MODEL);
        put_word(part + 0x08, guest_entry_address(entry::sound_cue_replica_handle_message));
        put_word(part + 0x10, guest_entry_address(entry::sound_cue_replica_apply_create));
        const u32 vtt = entry::sound_cue_replica_vtt;
        put_words(vtt + 16, {part, model, rep, model, model, model, rep, rep, rep});
        put_word(model + mobj::vslot::position.bytes, FN);
        register_double(FN, [](CpuContext& c, u32) { c.v0() = POS; });
        for (VOff slot : {mobj::vslot::level_changed, mobj::vslot::level_dropped, mobj::vslot::set_transform})
            put_word(model + slot.bytes, FN + 4);
        register_double(FN + 4, [](CpuContext&, u32) {});
        put_float(POS, 4.0f);
        entry::sound_cue_initial_level.set(100.0f);
        entry::sound_cue_param_a.set(1.0f);
        entry::sound_cue_param_b.set(2.0f);
        // A real run: sound_play_at runs the image's code here where its rule finds the routine (else logs once and
        // goes on with 0).
        stand_in_placeholder("sound_play_at", [](CpuContext& c, u32) {
            g_seen.push_back("play " + std::to_string(c.a0()) + " x" + num(rdf(c.a1())) + " " + num(c.getf(12)) +
                             num(c.getf(13)) + num(c.getf(14)) + num(c.getf(15)));
        });
    }
    // A state or create message with the common record (no transform, not attached), a level,
    // the flag word and the two cues.
    void message(u32 kind, float time, float level, u32 flags, u32 cue0 = 0, u32 cue1 = 0, u32 size = 84) {
        guest_fill(PAYLOAD, 0, 84);
        wr32(PAYLOAD + 56, OBJECT_ID_NONE);
        put_float(PAYLOAD + 68, level);
        wr32(PAYLOAD + 72, flags);
        wr32(PAYLOAD + 76, cue0);
        wr32(PAYLOAD + 80, cue1);
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, (u16)kind);
        set(MSG, netmsg::time, f2u(time));
        set(MSG, netmsg::payload, PAYLOAD);
        set(MSG, netmsg::size, size);
    }
    // The copy the factory makes, found again as the newest model object.
    u32 create(float level, u32 cue0, u32 cue1) {
        message(109, 1.0f, level, 0, cue0, cue1);
        const auto before = heap_live_blocks();
        gcall<entry::sound_cue_replica_create>(ctx, MSG);
        for (u32 b : heap_live_blocks())
            if (std::find(before.begin(), before.end(), b) == before.end() && rd32(b) == entry::sound_cue_replica_vtable) return b;
        return 0;
    }
    u32 handle(u32 o) { return gcall<entry::sound_cue_replica_handle_message>(ctx, o, MSG); }
};

TEST_F(StateReplicaTest, CreateMessageSetsTheCuesAndStateMessagesPlayThem) {
    const u32 o = create(5.0f, 11, 0);
    ASSERT_NE(o, 0u);
    EXPECT_EQ(rd32(o + 4), 11u);
    EXPECT_EQ(rdf(o + 12), 5.0f);
    EXPECT_EQ(get(o + PART_TO_ROOT, oroot::flags) & oroot::TYPE_MASK, 23u);
    EXPECT_EQ(get(o + PART_TO_MODEL, mobj::level), 0.0f);  // the common record's level
    struct Step {
        float level;
        u32 flags;
        std::vector<std::string> plays;
    };
    const Step steps[] = {
        {5.0f, 0, {}},                   // the same level plays nothing
        {3.0f, 0, {"play 11 x40 10102020"}},
        {3.0f, 0, {}},                   // and not twice
        {9.0f, 2, {}},                   // cue 1 is 0: skipped
    };
    for (const Step& s : steps) {
        g_seen.clear();
        message(108, 2.0f, s.level, s.flags);
        EXPECT_EQ(handle(o), 1u);
        EXPECT_EQ(g_seen, s.plays) << s.level;
    }
    wr32(o + 8, 12);
    wr32(o + 4, 0);
    g_seen.clear();
    message(108, 3.0f, 1.0f, 2);
    handle(o);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"play 12 x40 10102020"}));
    // Other kinds are not taken (and not passed on); a short state payload is dropped.
    message(107, 3.0f, 0.0f, 2);
    EXPECT_EQ(handle(o), 0u);
    g_seen.clear();
    message(108, 3.0f, 0.0f, 2, 0, 0, 75);
    EXPECT_EQ(handle(o), 1u);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(rdf(o + 12), 1.0f);
    const auto live = heap_live_blocks().size();
    gcall<entry::sound_cue_replica_delete>(ctx, o);
    EXPECT_LT(heap_live_blocks().size(), live);
    EXPECT_EQ(id_table_find(entry::fx_model_objects, OBJECT_ID_NONE, false, Flavour::shared), 0u);
}

TEST_F(StateReplicaTest, CopyBaseTakesOnlyStateMessages) {
    const u32 o = create(0.0f, 0, 0);
    ASSERT_NE(o, 0u);
    const u32 model = o + PART_TO_MODEL;
    // A bare copy base names type 7.
    gcall<entry::state_replica_base_ctor>(ctx, o, entry::sound_cue_replica_vtt + 16);
    EXPECT_EQ(get(o + PART_TO_ROOT, oroot::flags) & oroot::TYPE_MASK, 7u);
    message(108, 4.0f, 0.0f, 0);
    put_float(PAYLOAD + 28, 6.0f);
    EXPECT_EQ(gcall<entry::state_replica_handle_message>(ctx, o, MSG), 1u);
    EXPECT_EQ(get(model, mobj::level), 6.0f);
    message(26, 5.0f, 0.0f, 0);
    put_float(PAYLOAD + 28, 8.0f);
    EXPECT_EQ(gcall<entry::state_replica_handle_message>(ctx, o, MSG), 0u);
    EXPECT_EQ(gcall<entry::state_replica_handle_message>(ctx, o, 0u), 0u);
    EXPECT_EQ(get(model, mobj::level), 6.0f);
    message(108, 5.0f, 0.0f, 0, 0, 0, 10);  // short: handled, nothing applied
    EXPECT_EQ(gcall<entry::state_replica_handle_message>(ctx, o, MSG), 1u);
    EXPECT_EQ(get(model, mobj::level), 6.0f);
    // The transform-mode part sets the model's node to mode 2 and takes no message.
    put_words(VTT, {entry::sound_cue_replica_vtable, entry::sound_cue_replica_model_vtable,
                    entry::sound_cue_replica_replicated_vtable});
    gcall<entry::transform_mode_mixin_base_ctor>(ctx, o, VTT);
    if (const u32 node = get(model, placed::node)) { EXPECT_EQ(get(node, tnode::mode), 2); }
    EXPECT_EQ(gcall<entry::transform_mode_mixin_handle_message>(ctx, o, 0u), 0u);
    gcall<entry::sound_cue_replica_delete>(ctx, o);
}
}  // namespace
}  // namespace gameobjects_model_state_replica_unit_test
