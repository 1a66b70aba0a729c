// The mixer over the arena heap, with chosen values in place of the image's constants: solo and
// mute fades, the effective levels of a group tree, the inherited switches, presets applied at
// once and over a fade, locked groups, the preset slots' due pushes, the mixer's life and its
// console commands, and the event relay object's messages and saved form. The preset-slot push
// and switch, the console's registry and output ring and the saved form's streams run for real;
// the network layer's message calls and the object manager's calls of the placed-object loader,
// whose own state these tests do not set up, are recorded doubles.
#include <string>
#include <vector>
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/sound/cues/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sound/containers/entries.h"
#include "game/sound/entries.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/objects/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/platform/services_fixture.h"
#include "tests/sound/sound_image.h"
#include "tests/support/assumed_b_image_data.h"

namespace sound_mixer_test {
using services_test::note;
constexpr u32 S = 0x09000000u;
constexpr u32 NAMES = S, ENTRY = S + 0x400, MSG = S + 0x500, PAYLOAD = S + 0x540, RELAY = S + 0x600,
              EVENT = S + 0x700, STREAM_WORDS = S + 0x800, BASE_STREAM = S + 0x880, BASE_BYTES = S + 0x900,
              RING = S + 0x10000;
constexpr float K1 = 1.0f, K2 = 2.0f;

std::string text(u32 a) {
    std::string s;
    for (; rd8(a) != 0 && s.size() < 64; ++a) s.push_back((char)rd8(a));
    return s;
}
void put_wide(u32 at, const std::string& s) {
    for (size_t i = 0; i <= s.size(); ++i) wr16(at + 2 * (u32)i, i < s.size() ? (u8)s[i] : 0);
}

class SoundMixerTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        entry::mix_master_start.set(1.0f);
        entry::mix_solo_min_start.set(K1);
        entry::mix_level_start.set(1.0f);
        entry::mix_param_start.set(0.5f);
        entry::mix_fade_start.set(K1);
        entry::mix_fade_top.set(K1);
        entry::mix_solo_constant.set(K2);
        entry::mix_instant_value.set(K1);
        entry::mix_solo_off_value.set(K1);
        entry::mix_preset_value_start.set(3.0f);
        entry::mix_due_push_fade.set(0.25f);
        entry::mix_cmd_switch_fade.set(0.5f);
        entry::mix_cmd_push_fade.set(0.75f);
        // The console takes UTF-16 command names; the help line prints the name with %S.
        put_wide(entry::mix_cmd_switch_name, "mixswitch");
        put_wide(entry::mix_cmd_push_name, "mixpush");
        put_string(entry::mix_cmd_help_format, "usage %S");
        put_string(entry::mix_cmd_switch_help, "switch help");
        put_string(entry::mix_cmd_push_help, "push help");
        put_string(entry::mix_cmd_switch_failed, "no such preset (switch)");
        put_string(entry::mix_cmd_push_failed, "no such preset (push)");
        gcall<entry::sound_mixer_statics>(ctx, 1u, 0xFFFFu);
        sound_image::format_tables_put();
        // The console's ring of lines, outside the heap so that it counts as no live block.
        for (u32 i = 0; i < CONSOLE_RING_LINES; ++i)
            wr32(RING + 4 * i, RING + 0x100 + 2 * CONSOLE_RING_UNITS * i);
        entry::console_line_table.set(RING);
        gcall<entry::sound_mixer_create>(ctx);
        entry::frame_time.set(1.0f);
    }
    u32 mixer() { return entry::sound_mixer.get(); }
    u32 hash(const std::string& s) {
        put_string(NAMES, s);
        return gcall<entry::hash_path>(ctx, NAMES);
    }
    // A group named `name` under `parent` (none when empty), added to the mixer's array.
    u32 group(const std::string& name, const std::string& parent = "") {
        const u32 g = gcall<entry::cxx_operator_new>(ctx, mix_group::size);
        put_string(NAMES, name);
        gcall<entry::sound_group_construct>(ctx, g, NAMES);
        if (!parent.empty()) {
            put_string(NAMES + 0x100, parent);
            gcall<entry::sound_group_set_parent>(ctx, g, NAMES + 0x100);
        }
        const u32 m = mixer();
        const i32 n = get(m, mix_mixer::count);
        const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, 4u * (u32)(n + 1));
        for (i32 i = 0; i < n; ++i) wr32(arr + 4 * (u32)i, rd32(get(m, mix_mixer::groups) + 4 * (u32)i));
        wr32(arr + 4 * (u32)n, g);
        gcall<entry::cxx_operator_delete_array>(ctx, get(m, mix_mixer::groups));
        set(m, mix_mixer::groups, arr);
        set(m, mix_mixer::count, n + 1);
        return g;
    }
    // An entry for the group `name` with the given level, mute and solo requests.
    u32 entry_for(const std::string& name, float level, u8 mute, u8 solo) {
        const u32 e = gcall<entry::cxx_operator_new>(ctx, mix_entry::size);
        gcall<entry::sound_group_settings_init>(ctx, e);
        set(e, mix_entry::level, level);
        set(e, mix_entry::mute, mute);
        set(e, mix_entry::solo, solo);
        set(e, mix_entry::group_hash, hash(name));
        return e;
    }
    u32 preset(const std::string& name, std::vector<u32> entries) {
        const u32 p = gcall<entry::cxx_operator_new>(ctx, mix_preset::size);
        put_string(NAMES, name);
        gcall<entry::sound_snapshot_construct>(ctx, p, NAMES);
        const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, 4u * (u32)entries.size());
        for (size_t i = 0; i < entries.size(); ++i) wr32(arr + 4 * (u32)i, entries[i]);
        set(p, mix_preset::count, (i32)entries.size());
        set(p, mix_preset::entries, arr);
        return p;
    }
    u32 update() { return gcall<entry::sound_mixer_update>(ctx, mixer()); }
    // The console's registered commands (name and handler), in its list's order.
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        LoopBound bound("test command list", 64);
        for (u32 c = entry::console_commands.get(); c != 0; c = get(c, ccmd::next)) {
            bound.step();
            std::string name;
            for (u32 p = get(c, ccmd::name); rd16(p) != 0; p += 2) name.push_back((char)rd16(p));
            const u32 h = get(c, ccmd::handler);
            out.push_back(name + (h == guest_entry_address(entry::sound_cmd_preset_switch) ? " switch"
                                  : h == guest_entry_address(entry::sound_cmd_preset_push) ? " push"
                                                                                            : " other") +
                          (get(c, ccmd::kind) == ARG_TEXT8 ? "" : " (wrong kind)"));
        }
        return out;
    }
    // The lines printed to the console since the last call.
    std::vector<std::string> printed() {
        std::vector<std::string> out;
        const i32 n = entry::console_line_count.get();
        for (i32 i = 0; i < n; ++i) {
            const u32 slot = (u32)(entry::console_line_oldest.get() + i) % CONSOLE_RING_LINES;
            std::string line;
            for (u32 p = rd32(RING + 4 * slot); rd16(p) != 0; p += 2) line.push_back((char)rd16(p));
            out.push_back(line);
        }
        entry::console_line_count.set(0);
        return out;
    }
    float eff(u32 g) { return get(g, mix_group::effective); }
};

// Solo of one of three groups over 2 s, checked after 1 s: its factor stays K2, the others fall
// to K2 - K1 + 0.5. A muted parent silences its child whatever the child's level.
TEST_F(SoundMixerTest, SoloFadeAndMutedParentGiveTheEffectiveLevels) {
    const u32 a = group("a"), b = group("b"), c = group("c");
    gcall<entry::sound_group_apply>(ctx, a, entry_for("a", 1.0f, 0, 1), 2.0f);
    entry::frame_time.set(1.0f);
    EXPECT_EQ(update(), 1u);
    EXPECT_FLOAT_EQ(get(a, mix_group::solo_value), 0.5f);
    EXPECT_FLOAT_EQ(eff(a), K2);
    EXPECT_FLOAT_EQ(eff(b), K2 - K1 + 0.5f);
    EXPECT_FLOAT_EQ(eff(c), K2 - K1 + 0.5f);
    EXPECT_EQ(update(), 1u) << "the fade is still running";
    EXPECT_EQ(get(a, mix_group::soloed), 1u);
    EXPECT_EQ(get(mixer(), mix_mixer::solo_count), 1);

    const u32 parent = group("parent"), child = group("child", "parent");
    EXPECT_EQ(get(child, mix_group::parent), parent);
    set(child, mix_group::level, 0.9f);
    gcall<entry::sound_group_apply>(ctx, parent, entry_for("parent", 1.0f, 1, 0), 0.0f);
    update();
    EXPECT_EQ(eff(parent), 0.0f);
    EXPECT_EQ(eff(child), 0.0f);
}

TEST_F(SoundMixerTest, SwitchesFollowTheParentChainAndLoopsAreRefused) {
    const u32 top = group("top"), mid = group("mid", "top"), leaf = group("leaf", "mid");
    struct Case {
        u32 group, off;
        u8 top, mid, leaf;
        u32 want;
    };
    const Case cases[] = {
        {leaf, 16, 0, 1, 1, 0},  // a grandparent's clear AND switch wins
        {leaf, 16, 1, 1, 1, 1},
        {leaf, 15, 0, 1, 0, 1},  // a parent's set OR switch wins
        {leaf, 15, 0, 0, 0, 0},
        {top, 19, 0, 1, 1, 0},   // a top group answers with its own byte
        {top, 15, 1, 0, 0, 1},
    };
    const GuestEntry* queries[] = {&entry::sound_group_flag15, &entry::sound_group_flag16, &entry::sound_group_flag17,
                                   &entry::sound_group_flag18, &entry::sound_group_flag19};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.off) + " " + std::to_string(c.want));
        wr8(top + c.off, c.top), wr8(mid + c.off, c.mid), wr8(leaf + c.off, c.leaf);
        const GuestEntry& q = *queries[c.off - 15];
        EXPECT_EQ(gcall_fn(ctx, q.fn, q.addr, mixer(), c.group), c.want);
    }
    EXPECT_EQ(gcall<entry::sound_group_flag15>(ctx, mixer(), 0u), 0u);
    EXPECT_EQ(gcall<entry::sound_group_flag17>(ctx, mixer(), 0u), 1u);
    EXPECT_EQ(gcall<entry::sound_category_switch_0>(ctx, leaf), gcall<entry::sound_group_flag15>(ctx, 0u, leaf));

    // "top" under its own grandchild would make the walks above endless.
    log_capture_start();
    put_string(NAMES, "leaf");
    gcall<entry::sound_group_set_parent>(ctx, top, NAMES);
    EXPECT_EQ(get(top, mix_group::parent), 0u);
    EXPECT_TRUE(log_contains("would close a loop"));
    gcall<entry::sound_group_set_parent>(ctx, mid, NAMES);
    EXPECT_EQ(get(mid, mix_group::parent), top) << "its own child is refused too";
    update();
}

TEST_F(SoundMixerTest, SoloTwiceAndACleanMixerChangeNothing) {
    const u32 g = group("g");
    gcall<entry::sound_group_set_solo>(ctx, g, 1u);
    EXPECT_EQ(get(mixer(), mix_mixer::solo_count), 1);
    set(g, mix_group::solo_request, 0);
    gcall<entry::sound_group_set_solo>(ctx, g, 1u);
    EXPECT_EQ(get(mixer(), mix_mixer::solo_count), 1);
    EXPECT_EQ(get(g, mix_group::solo_request), 0u);
    EXPECT_EQ(update(), 1u);
    const u32 generation = get(mixer(), mix_mixer::generation);
    EXPECT_EQ(update(), 0u) << "nothing changed";
    EXPECT_EQ(get(mixer(), mix_mixer::generation), generation);
}

// Presets: at once (final and idle), over a fade from the current level, never on a locked group.
TEST_F(SoundMixerTest, PresetsApplyAtOnceOrOverAFadeAndSkipLockedGroups) {
    EXPECT_EQ(hash("default"), mix_preset::NO_PRESET);
    const u32 g = group("music"), locked = group("voice");
    set(locked, mix_group::locked, 1);
    set(locked, mix_group::level, 0.4f);
    const u32 p = preset("quiet", {entry_for("music", 0.3f, 1, 1), entry_for("voice", 0.1f, 0, 0)});
    EXPECT_EQ(get(p, mix_preset::enabled), 1u);
    EXPECT_EQ(gcall<entry::sound_preset_find>(ctx, hash("quiet")), p);
    EXPECT_EQ(gcall<entry::sound_snapshot_select>(ctx, hash("quiet"), 0.0f), 1u);
    EXPECT_EQ(get(g, mix_group::fade_time), 0.0f);
    EXPECT_FLOAT_EQ(get(g, mix_group::level), 0.3f);
    EXPECT_EQ(get(g, mix_group::muted), 1u);
    EXPECT_EQ(get(g, mix_group::soloed), 1u);
    EXPECT_FLOAT_EQ(get(locked, mix_group::level), 0.4f);
    update();
    EXPECT_EQ(get(g, mix_group::fade_time), 0.0f) << "stays idle";

    set(g, mix_group::level, 0.25f);
    const u32 loud = preset("loud", {entry_for("music", 1.0f, 0, 0)});
    EXPECT_EQ(gcall<entry::sound_snapshot_select>(ctx, get(loud, mix_preset::key), 2.0f), 1u);
    EXPECT_FLOAT_EQ(get(g, mix_group::fade_from), 0.25f);
    entry::frame_time.set(1.0f);
    update();
    EXPECT_FLOAT_EQ(get(g, mix_group::level), 0.625f);
    EXPECT_EQ(gcall<entry::sound_snapshot_select>(ctx, hash("absent"), 0.0f), 0u);
}

// The frame step pushes a slot again on the first frame past its due time, never one whose due
// time is 0; before start-up and after teardown it does nothing. A push places the key in the
// next free slot and applies its preset (here over the due-push fade) as the new top.
TEST_F(SoundMixerTest, DueSlotsArePushedOnceTheirTimeHasPassed) {
    const u32 slots = entry::sound_mix_top.get();
    EXPECT_EQ(slots, u32{entry::sound_mix_slots});
    EXPECT_EQ(rd32(slots), mix_preset::NO_PRESET);
    EXPECT_EQ(entry::sound_preset_slots_mode.get(), 2u);
    const u32 due = group("due"), idle = group("idle");
    const u32 calm = hash("calm"), still = hash("still");
    preset("calm", {entry_for("due", 0.3f, 0, 0)});
    preset("still", {entry_for("idle", 0.6f, 0, 0)});
    put_words(slots + 8, {calm, 0x40A00000u});  // slot 1: due at 5
    put_words(slots + 16, {still, 0});          // slot 2: nothing due
    std::vector<float> fades;
    for (float now : {4.0f, 5.0f, 5.5f}) {
        entry::game_time.set(now);
        gcall<entry::sound_mixer_frame>(ctx);
        fades.push_back(get(due, mix_group::fade_time));
    }
    EXPECT_EQ(fades, (std::vector<float>{0.0f, 0.0f, 0.25f}));
    EXPECT_FLOAT_EQ(get(due, mix_group::fade_to), 0.3f);
    EXPECT_EQ(get(idle, mix_group::fade_time), 0.0f) << "never pushed";
    EXPECT_EQ(rd32(slots + 24), calm) << "pushed once, into the first free slot";
    EXPECT_EQ(rd32(slots + 32), 0u);
    EXPECT_EQ(entry::sound_mix_top.get(), slots + 24);
}

TEST_F(SoundMixerTest, TheMixerLivesOnceAndLeavesNothingBehind) {
    const std::vector<std::string> registered{"mixpush push", "mixswitch switch"};
    EXPECT_EQ(commands(), registered);
    const u32 first = mixer();
    gcall<entry::sound_mixer_create>(ctx);
    EXPECT_EQ(mixer(), first);
    EXPECT_EQ(commands(), registered) << "registered once";
    group("music");
    group("music");  // a second group of a taken name: in the array, not in the index
    preset("quiet", {entry_for("music", 0.3f, 0, 0)});
    gcall<entry::sound_mixer_destroy>(ctx);
    EXPECT_EQ(mixer(), 0u);
    EXPECT_EQ(commands(), std::vector<std::string>{}) << "both commands removed";
    EXPECT_EQ(live_blocks(), 0u) << "presets, entries, groups, index nodes and the mixer";
    EXPECT_EQ(gcall<entry::sound_mixer_frame>(ctx), 0u);
    // A new mixer starts from empty indexes.
    gcall<entry::sound_mixer_create>(ctx);
    EXPECT_EQ(gcall<entry::sound_group_find>(ctx, hash("music")), 0u);
    const u32 again = group("music");
    EXPECT_EQ(gcall<entry::sound_group_find>(ctx, hash("music")), again);
    gcall<entry::sound_mixer_destroy>(ctx);
    entry::sound_mixer.set(0);
    EXPECT_EQ(gcall<entry::sound_mixer_frame>(ctx), 0u) << "before start-up";
}

TEST_F(SoundMixerTest, ConsoleCommandsPrintHelpOrTryThePreset) {
    struct Case {
        const GuestEntry& cmd;
        u32 missing, query;
        std::vector<std::string> printed;
        u32 result;
        const char* name = "calm";
    };
    // "calm" names no preset; "loud" does, and moves the group "music".
    const u32 music = group("music");
    preset("loud", {entry_for("music", 0.3f, 0, 0)});
    printed();
    const Case cases[] = {
        {entry::sound_cmd_preset_switch, 1, 0, {"usage mixswitch", "switch help"}, 1},
        {entry::sound_cmd_preset_push, 0, 1, {"usage mixpush", "push help"}, 1},
        {entry::sound_cmd_preset_switch, 0, 0, {"no such preset (switch)"}, 0},
        {entry::sound_cmd_preset_push, 0, 0, {"no such preset (push)"}, 0},
        {entry::sound_cmd_preset_push, 0, 0, {}, 1, "loud"},
    };
    for (const Case& c : cases) {
        put_string(NAMES + 0x200, c.name);
        EXPECT_EQ(gcall_fn(ctx, c.cmd.fn, c.cmd.addr, NAMES + 0x200, c.missing, c.query), c.result) << c.name;
        EXPECT_EQ(printed(), c.printed) << c.name;
    }
    // Only the push of "loud" reached the mixer: by the name's hash, over the command's fade.
    EXPECT_EQ(get(music, mix_group::fade_time), 0.75f);
    EXPECT_FLOAT_EQ(get(music, mix_group::fade_to), 0.3f);
    EXPECT_EQ(rd32(entry::sound_mix_top.get()), hash("loud"));
    // The switch to "quiet" leaves it alone in the slots above the default key, over the switch
    // command's fade.
    preset("quiet", {entry_for("music", 0.1f, 0, 0)});
    put_string(NAMES + 0x200, "quiet");
    EXPECT_EQ(gcall_fn(ctx, entry::sound_cmd_preset_switch.fn, entry::sound_cmd_preset_switch.addr, NAMES + 0x200, 0u, 0u), 1u);
    EXPECT_TRUE(printed().empty());
    EXPECT_EQ(get(music, mix_group::fade_time), 0.5f);
    EXPECT_FLOAT_EQ(get(music, mix_group::fade_to), 0.1f);
    EXPECT_EQ(rd32(entry::sound_mix_slots + 8), hash("quiet"));
    EXPECT_EQ(rd32(entry::sound_mix_slots + 16), 0u);
}

// ---- The event relay object ------------------------------------------------------------------
constexpr u32 STREAM = S + 0x840;

TEST_F(SoundMixerTest, RelayObjectSendsKindsThreeAndFourAndKeepsItsTargetWord) {
    // The real pool with one free record and the real dispatch: a message to every machine goes
    // to no peer here (none is open) and, with no game handler to take it, back to the pool.
    // What was sent stays readable in the record.
    const u32 msg = net_message_pool_open(1);
    ASSERT_NE(msg, 0u);
    const auto record = [&] { return stream_test::bytes_at(msg, netmsg::record_size); };
    guest_fill(RELAY, 0, 64);
    put_words(RELAY, {entry::relay_object_vtable, 41, 76});
    wr32(RELAY + 60, 0xBEEF);
    struct Case {
        u16 kind;
        u32 flags, event;
        i32 on;  // what the message says (-1: none sent)
        u32 result;
    };
    const Case cases[] = {
        {3, 76, EVENT, 1, 1},
        {4, 76, EVENT, 0, 1},
        {5, 76, EVENT, -1, 0},
        {2, 76, EVENT, -1, 0},
        {3, 76 | (1u << 16), EVENT, -1, 0},  // the first flag bit stops it
        {3, 76, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        set(RELAY, oroot::flags, c.flags);
        guest_fill(EVENT, 0, netmsg::record_size);
        set(EVENT, netmsg::kind, c.kind);
        const std::vector<u8> before = record();
        EXPECT_EQ(gcall<entry::relay_object_on_event>(ctx, RELAY, c.event), c.result);
        EXPECT_EQ(net_messages_out(), 0u) << "the message went back to the pool";
        if (c.on < 0) {
            EXPECT_EQ(record(), before) << "nothing taken";
            continue;
        }
        EXPECT_EQ(get(msg, netmsg::kind), 156u);
        EXPECT_EQ(get(msg, netmsg::id), 41u);
        // The zone's enabled bit, then on or off, then the zone.
        const u32 p = get(msg, netmsg::payload);
        EXPECT_EQ(rd32(p), 1u);
        EXPECT_EQ(rd32(p + 4), (u32)c.on);
        EXPECT_EQ(rd32(p + 8), 48879u);
    }

    // Saved form: version 0, the base record (the teamed base's block inside it), the target
    // word; a load ignores the version.
    stream_test::install_stream_tables();
    set(RELAY, oroot::flags, 76u | oroot::STATE_ON | oroot::GATE);
    stream_test::make_memstream(BASE_STREAM, BASE_BYTES, 0x80);
    gcall<entry::object_base_write>(ctx, RELAY, BASE_STREAM);
    const std::vector<u8> base = stream_test::bytes_at(BASE_BYTES, get(BASE_STREAM, memstream::position));
    std::vector<u8> saved = {0, 0, 0, 0};
    saved.insert(saved.end(), base.begin(), base.end());
    saved.insert(saved.end(), {0xEF, 0xBE, 0, 0});
    stream_test::make_memstream(STREAM, STREAM_WORDS, 0x80);
    gcall<entry::relay_object_save>(ctx, RELAY, STREAM);
    EXPECT_EQ(stream_test::bytes_at(STREAM_WORDS, get(STREAM, memstream::position)), saved);
    wr32(STREAM_WORDS, 9);  // any version reads the same
    wr32(RELAY + 60, 0);
    stream_test::make_memstream(STREAM, STREAM_WORDS, (u32)saved.size(), true);
    gcall<entry::relay_object_load>(ctx, RELAY, STREAM);
    EXPECT_EQ(rd32(RELAY + 60), 0xBEEFu);
    EXPECT_EQ(get(STREAM, memstream::position), (u32)saved.size()) << "the base record read in full";

    // The placed-object loader's creation routine: a 64-byte object of type 76, enabled, whose
    // fields come from the record through its class's stream reader (the image's table slot).
    // The object model as the start-up makes it (its entry pools, sets and manager); the
    // teamed base's constructor makes the root part, its share of the chain.
    gcall<entry::engine_pools_init>(ctx);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::objmgr_static_init_fini_ctor>(ctx);
    put_word(entry::relay_object_vtable + 0x2C, guest_entry_address(entry::relay_object_load));
    wr32(STREAM_WORDS + (u32)saved.size() - 4, 0x1234);
    stream_test::make_memstream(STREAM, STREAM_WORDS, (u32)saved.size(), true);
    services_test::g_calls.clear();
    const u32 o = gcall<entry::placed_object_create_36>(ctx, 52u, STREAM);
    EXPECT_TRUE(services_test::heap_block_made_for(o, 64u));
    EXPECT_TRUE(calls().empty());
    // The object model's base: the id, registered, enabled, and off the replication schedule.
    EXPECT_EQ(get(o, oroot::id), 52u);
    EXPECT_EQ(id_table_find(entry::game_objects_by_id, 52u, true, Flavour::game), o);
    EXPECT_EQ(gcall<entry::objmgr_is_disabled>(ctx, o), 0u);
    EXPECT_EQ(gcall<entry::idset32_find>(ctx, u32{entry::replication_schedule}, 52u), 0u);
    EXPECT_EQ(rd32(o), u32{entry::relay_object_vtable});
    // Type 76 below the flag bits; the root's active bits, which the record's state and gate
    // bytes (both 1) set again, and its read clears the init bit. (The bits above those the
    // root's constructor keeps as the heap handed them over.)
    constexpr u32 SET_BITS = oroot::TYPE_MASK | oroot::REMOVING | oroot::ACTIVE | oroot::STATE_INIT;
    EXPECT_EQ(get(o, oroot::flags) & SET_BITS, oroot::STATE_ON | oroot::GATE | 76u);
    EXPECT_EQ(rd32(o + 60), 0x1234u);
}
}  // namespace sound_mixer_test
