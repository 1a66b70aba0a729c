// The display copy of type 19: creation through the object manager's create path from a create
// message, the state machine that plays a transition sound through the image's action table,
// the looping sounds of states 4 and 5, short and foreign messages, and destruction. The sounds
// run on the real sound channels over the real sound device.
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/sound/cues/channel_place.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/sound/sound_channel_table.h"

namespace objects_a_sound_state_replica_unit_test {
namespace {
constexpr u32 S = 0x09600000u;
constexpr u32 FN = S + 0x100, MSG = S + 0x300, PAYLOAD = S + 0x400;
constexpr u32 CHANNELS = 0x09700000u, SOUND_KEYS = 0x09708000u, SOUND_SLOTS = 0x09709000u;
constexpr u32 MODEL_AT = 48, ROOT_AT = 316;
constexpr u32 KEY0 = 0x41;  // sound i has the key KEY0 + i
constexpr u32 OTHER_ACTION = FN + 0x40;  // a table word that is none of the class's actions

std::vector<std::string> g_other;

class SoundStateReplicaTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_other.clear();
        const u32 pt = entry::sound_state_replica_vtable, mt = entry::sound_state_replica_model_vtable,
                  rt = entry::sound_state_replica_replicated_vtable;
        // The image's tables of the class, as its layout has them.
        put_word(pt - 12, MODEL_AT);
        put_word(pt - 16, ROOT_AT);
        put_word(mt - 12, ROOT_AT - MODEL_AT);
        put_word(pt + 0x00, guest_entry_address(entry::sound_state_replica_handle_message));
        put_words(entry::sound_state_replica_model_vtt, {mt, mt, mt, rt, rt, rt});
        put_word(mt + mobj::vslot::position.bytes, guest_entry_address(entry::placed_object_position_ptr));
        for (VOff slot : {mobj::vslot::level_changed, mobj::vslot::level_dropped, mobj::vslot::set_transform})
            put_word(mt + slot.bytes, FN + 4);
        register_double(FN + 4, [](CpuContext&, u32) {});
        // The replicated base's update question (its class is not built yet): yes.
        put_word(rt + 0x38, FN);
        register_double(FN, [](CpuContext& c, u32) { c.v0() = 1; });
        // The image's action table: one action per state 0 to 6, the last state's a routine
        // the class does not own.
        put_words(entry::sound_state_transitions, {0x08878554u, 0x08878544u, 0x0887856Cu, 0x0887856Cu, 0x088785A0u,
                                                   0x088785C4u, 0x088785D4u});
        register_double(OTHER_ACTION, [](CpuContext& c, u32) {
            g_other.push_back(std::to_string(c.a1()) + " from " + std::to_string(rd32(c.a0() + 40)));
        });
        entry::sound_state_play_distance.set(5.0f);
        // Sound channels: the real ones over the real device, taken from a sound-key tree that
        // holds the nine keys (all of the device's resident sample), one listener near by.
        sound_image::lock_calls_install();
        sound_channels::keys_put(ctx, SOUND_KEYS, {});
        for (u32 i = 0; i < 9; ++i) {
            GuestFrame word(ctx, 4);
            wr32(word.at(0), sound_channels::SAMPLE_ID);
            gcall<entry::sound_word_tree_insert>(ctx, SOUND_KEYS, KEY0 + i, word.at(0));
        }
        sound_channels::put(ctx, CHANNELS, 0);
        sound_channels::slots_put(SOUND_SLOTS);
        for (u32 v = 0; v < snd::VOICES; ++v) set(snd::voice_at(v), snd::voice::flags, 0u);
        const std::pair<const GuestVar<float>*, float> place[] = {
            {&entry::place_unit, 1.0f}, {&entry::place_centre, 0.5f}, {&entry::place_near_limit, 1.0e6f},
            {&entry::falloff_unit, 1.0f}, {&entry::sound_global_level_scale, 1.0f},
        };
        for (const auto& [var, v] : place) var->set(v);
        entry::sound_listener_count.set(1);
        guest_fill(sound_listener_position(0), 0, 12);
        gcall<entry::sound_state_replica_file_statics_ctor>(ctx);
    }
    void TearDown() override {
        gcall<entry::sound_state_replica_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    // A state or create message: the common record (no transform, not attached) with a level,
    // the state and the nine sounds.
    void message(u32 kind, i32 state, u32 size, float level = 0.0f) {
        guest_fill(PAYLOAD, 0, 108);
        wr32(PAYLOAD + 56, OBJECT_ID_NONE);
        put_float(PAYLOAD + 28, level);
        wr32(PAYLOAD + 68, (u32)state);
        for (u32 i = 0; i < 9; ++i) wr32(PAYLOAD + 72 + 4 * i, KEY0 + i);
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, (u16)kind);
        set(MSG, netmsg::time, f2u(1.0f));
        set(MSG, netmsg::payload, PAYLOAD);
        set(MSG, netmsg::size, size);
    }
    // The copy the object manager's create path makes from a create message of type 19, found
    // again in the table of live copies.
    u32 create(i32 state) {
        message(109, state, 108);
        set(MSG, netmsg::flags, (u16)19);
        EXPECT_EQ(gcall<entry::object_create_from_message>(ctx, MSG), 1u);
        IdIter it{entry::sound_state_replica_table, 0, 0};
        id_table_iter_step(it, false, Flavour::id_vbase);
        return it.node != 0 ? get(it.node, idnode::item) : 0u;
    }
    u32 handle(u32 o) { return gcall<entry::sound_state_replica_handle_message>(ctx, o, MSG); }
    static i32 state(u32 o) { return (i32)rd32(o + 40); }
    static i32 channel(u32 o) { return (i32)rd32(o + 44); }
    // The key the copy's channel plays, 0 when it holds none.
    static u32 playing_key(u32 o) { return channel(o) == -1 ? 0u : get(sound_channels::record(channel(o)), schan::key); }
    static bool channel_3d(u32 o) { return (get(sound_channels::record(channel(o)), schan::flags) & schan::F_3D) != 0; }
    // The device voice under the copy's channel finishes its sound.
    static void sound_ends(u32 o) {
        set(snd::voice_at((u32)get(sound_channels::record(channel(o)), schan::device)), snd::voice::flags, 0u);
    }
};

TEST_F(SoundStateReplicaTest, CreateMessageSetsTheSoundsAndTheFirstStatePlaysNothing) {
    const u32 o = create(3);
    ASSERT_NE(o, 0u);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rd32(o + 4 + 4 * i), KEY0 + i);
    EXPECT_EQ(state(o), 3);
    EXPECT_EQ(channel(o), -1);
    EXPECT_EQ(get(o + ROOT_AT, oroot::flags) & oroot::TYPE_MASK, 19u);
    EXPECT_EQ(rd32(o), entry::sound_state_replica_vtable);
    EXPECT_EQ(rd32(o + MODEL_AT), entry::sound_state_replica_model_vtable);
    EXPECT_EQ(get(entry::sound_state_replica_table, idtab::count), 1u);
    // A null create message makes nothing.
    gcall<entry::type19_create_from_message>(ctx, 0u);
    EXPECT_EQ(get(entry::sound_state_replica_table, idtab::count), 1u);
    gcall<entry::sound_state_replica_delete>(ctx, o);
    EXPECT_EQ(get(entry::sound_state_replica_table, idtab::count), 0u);
}

TEST_F(SoundStateReplicaTest, StateChangesPlayWhatTheActionTableNames) {
    const u32 o = create(3);
    ASSERT_NE(o, 0u);
    struct Step {
        i32 to;
        i32 stored;
        u32 key;  // what the channel plays afterwards, 0 = nothing
    };
    const Step steps[] = {
        {3, 3, 0},              // the same state: nothing
        {2, 2, KEY0 + 7},       // from 3 to 2: sound 7
        {3, 3, KEY0 + 6},       // from 2 to 3: sound 6
        {1, 1, KEY0 + 2},       // sound 2
        {2, 2, KEY0 + 5},       // from 1: sound 5
        {6, 2, KEY0 + 8},       // sound 8, the state stays
        {0, 0, KEY0 + 8},       // to 0: only stored
        {4, 4, KEY0 + 8},       // from 0: only stored
        {7, 7, KEY0 + 8},       // above 6: only stored
        {-1, -1, KEY0 + 8},     // negative: only stored
        {2, 2, KEY0 + 5},       // from -1: neither 2 nor 3, sound 5
    };
    for (const Step& s : steps) {
        gcall<entry::sound_state_replica_set_state>(ctx, o, (u32)s.to);
        EXPECT_EQ(state(o), s.stored) << s.to;
        EXPECT_EQ(playing_key(o), s.key) << s.to;
        if (s.key != 0) { EXPECT_FALSE(channel_3d(o)) << "transition sounds are not positioned"; }
    }
    // The same change asked again plays sound 8 again, each time on a fresh channel taken
    // after the last one went back.
    gcall<entry::sound_state_replica_set_state>(ctx, o, 6u);
    gcall<entry::sound_state_replica_set_state>(ctx, o, 6u);
    EXPECT_EQ(playing_key(o), KEY0 + 8);
    EXPECT_EQ(state(o), 2);
    EXPECT_EQ(get(entry::sound_channel_pool.get(), ipool::taken), 1);
    // A sound whose id is 0 leaves the current one playing.
    wr32(o + 4 + 4 * 8, 0);
    const i32 kept = channel(o);
    gcall<entry::sound_state_replica_set_state>(ctx, o, 6u);
    EXPECT_EQ(channel(o), kept);
    // A table word that is none of the class's actions is called with the object and the state.
    wr32(entry::sound_state_transitions + 4 * 6, OTHER_ACTION);
    gcall<entry::sound_state_replica_set_state>(ctx, o, 6u);
    EXPECT_EQ(g_other, (std::vector<std::string>{"6 from 2"}));
    gcall<entry::sound_state_replica_delete>(ctx, o);
    EXPECT_TRUE(sound_channels::idle(kept)) << "destruction gives the channel back";
}

TEST_F(SoundStateReplicaTest, StatesFourAndFiveLoopTheirSoundWhileTheyLast) {
    const u32 o = create(0);
    ASSERT_NE(o, 0u);
    const auto update = [&] { gcall<entry::sound_state_replica_update_sound>(ctx, o); };
    gcall<entry::sound_state_replica_set_state>(ctx, o, 4u);  // from 0: stored only
    EXPECT_EQ(channel(o), -1);
    update();
    EXPECT_EQ(playing_key(o), KEY0 + 1);
    EXPECT_TRUE(channel_3d(o));
    const i32 looping = channel(o);
    update();  // still playing: kept and placed
    EXPECT_EQ(channel(o), looping);
    sound_ends(o);
    update();  // ended: started again
    EXPECT_EQ(playing_key(o), KEY0 + 1);
    EXPECT_TRUE(channel_3d(o));
    // Leaving 4 through the action that stops it; then 5 loops its own sound.
    gcall<entry::sound_state_replica_set_state>(ctx, o, 5u);
    EXPECT_EQ(channel(o), -1);
    update();
    EXPECT_EQ(playing_key(o), KEY0 + 4);
    gcall<entry::sound_state_replica_set_state>(ctx, o, 4u);
    EXPECT_EQ(channel(o), -1);
    // In any other state a finished sound is given back.
    gcall<entry::sound_state_replica_set_state>(ctx, o, 1u);
    EXPECT_EQ(playing_key(o), KEY0 + 2);
    const i32 once = channel(o);
    sound_ends(o);
    update();
    EXPECT_EQ(channel(o), -1);
    EXPECT_TRUE(sound_channels::idle(once));
    gcall<entry::sound_state_replica_delete>(ctx, o);
}

TEST_F(SoundStateReplicaTest, MessagesOfOtherKindsAndShortPayloadsChangeNothing) {
    const u32 o = create(1);
    ASSERT_NE(o, 0u);
    const u32 model = o + MODEL_AT;
    struct Case {
        u32 kind, size;
        u32 taken;
    };
    const Case cases[] = {
        {107, 108, 0},
        {108, 71, 1},   // a state payload one byte short
        {109, 107, 1},  // a create payload one byte short: no sound is copied either
    };
    for (const Case& c : cases) {
        message(c.kind, 2, c.size, 6.0f);
        for (u32 i = 0; i < 9; ++i) wr32(PAYLOAD + 72 + 4 * i, 0x99);
        EXPECT_EQ(handle(o), c.taken) << c.kind;
        EXPECT_EQ(state(o), 1) << c.kind;
        EXPECT_EQ(rd32(o + 4), KEY0) << c.kind;
        EXPECT_EQ(get(model, mobj::level), 0.0f) << c.kind;
        EXPECT_EQ(channel(o), -1) << c.kind;
    }
    EXPECT_EQ(gcall<entry::sound_state_replica_handle_message>(ctx, o, 0u), 0u);  // no message
    set(MSG, netmsg::payload, 0u);
    set(MSG, netmsg::kind, (u16)108);
    EXPECT_EQ(handle(o), 1u);  // no payload: taken, nothing changes
    EXPECT_EQ(state(o), 1);
    // A full state message moves the state and applies the snapshot.
    message(108, 2, 72, 6.0f);
    EXPECT_EQ(handle(o), 1u);
    EXPECT_EQ(state(o), 2);
    EXPECT_EQ(playing_key(o), KEY0 + 5);
    EXPECT_EQ(get(model, mobj::level), 6.0f);
    gcall<entry::sound_state_replica_delete>(ctx, o);
}
}  // namespace
}  // namespace objects_a_sound_state_replica_unit_test
