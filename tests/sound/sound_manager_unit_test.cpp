// The sound manager over the arena heap: start-up and shutdown, the mute command, voice handles,
// contexts and their registries, keys, names and aliases of sample slots, definitions with their
// play modes and variation, banks, players and the voice operations on them, the play path and
// the handle operations, the per-frame service and the emitters. The sound module's own start-up
// and shutdown routines are not built yet: recorded doubles stand at their entries. Samples load
// through the real device from files served from memory; only a device free that fails (which
// the real device never reports) is a double at its unload.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/math/game_rng.h"
#include "game/sound/containers/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cues/entries.h"
#include "game/sound/device/device.h"
#include "game/sound/device/entries.h"
#include "game/sound/emitter.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/manager/players.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/music/entries.h"
#include "game/render/render_context.h"
#include "game/flow/flow/entries.h"
#include "game/sound/service/entries.h"
#include "game/flow/save/entries.h"
#include "runtime/core/hle.h"
#include "runtime/media/sas.h"
#include "tests/engine/format_tables.h"
#include "tests/platform/memory_file.h"
#include "tests/platform/services_fixture.h"
#include "tests/sound/sound_image.h"
#include "tests/support/stub_table.h"

namespace sound_manager_test {
using services_test::hex;
using services_test::note;
constexpr u32 S = 0x09000000u;
constexpr u32 HANDLE = S, POS = S + 0x10, NAMES = S + 0x100, EMITTER = S + 0x400, BLOCK = S + 0x500;
constexpr u32 RING = S + 0x10000;  // the console's ring of lines
constexpr u32 FAKE_CODE = 0x08BB0F40u;  // where the image's element methods would sit
constexpr float DEFAULT_LEVEL = 0.75f;

void put_wide(u32 at, const std::string& s) {
    for (size_t i = 0; i <= s.size(); ++i) wr16(at + 2 * (u32)i, i < s.size() ? (u8)s[i] : 0);
}
std::string wide_text(u32 a) {
    std::string s;
    for (; rd16(a) != 0 && s.size() < 64; a += 2) s.push_back((char)rd16(a));
    return s;
}
std::string text(u32 a) {
    std::string s;
    for (; rd8(a) != 0 && s.size() < 64; ++a) s.push_back((char)rd8(a));
    return s;
}
std::vector<u32> g_unloaded;
bool g_unload_fails = false;

u32 pool_take_all(u32 pool, std::vector<i32>& out) {
    for (i32 i; (i = index_pool_take(pool)) != -1;) out.push_back(i);
    return (u32)out.size();
}

// The system functions the real sound device starts and stops on. The SAS core is the runtime's
// own; the heap's semaphores and event flags are the kernel's (use_real_heap). This program has
// no threads: a thread is made and started without running, and its end is seen at once; the
// audio channel is reserved and released without a sound card. What the device does on a
// booted kernel shows in sound_manager_device_test.cpp.
std::function<void()> g_on_output_stop;  // run where the device waits for its output thread to end
void device_system_put() {
    sas_reset();
    g_on_output_stop = nullptr;
    const std::pair<const char*, HleHandler> system[] = {
        {"__sceSasInit", sceSasInit},
        {"__sceSasGetOutputmode", sceSasGetOutputmode},
        {"__sceSasSetADSR", sas_ignored},
        {"__sceSasRevVON", sas_ignored},
        {"sceAudioOutput2Reserve", [](CpuContext& c) { c.v0() = 0; }},
        {"sceAudioOutput2Release", [](CpuContext& c) { c.v0() = 0; }},
        {"sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 0x101; }},
        {"sceKernelGetThreadCurrentPriority", [](CpuContext& c) { c.v0() = 32; }},
        {"sceKernelCreateThread", [](CpuContext& c) { c.v0() = 0x201; }},
        {"sceKernelStartThread", [](CpuContext& c) { c.v0() = 0; }},
        {"sceKernelRotateThreadReadyQueue", [](CpuContext& c) { c.v0() = 0; }},
        {"sceKernelWaitThreadEnd",
         [](CpuContext& c) {
             if (g_on_output_stop) g_on_output_stop();
             c.v0() = 0;
         }},
        {"sceKernelDeleteThread", [](CpuContext& c) { c.v0() = 0; }},
        // A loaded sample is written back from the data cache, which this program does not have.
        {"sceKernelDcacheWritebackInvalidateAll", [](CpuContext& c) { c.v0() = 0; }},
    };
    // The kernel's own, imported here too: the stream readers' locks and events.
    const char* kernel[] = {"sceKernelCreateSema",      "sceKernelDeleteSema",      "sceKernelWaitSema",
                            "sceKernelSignalSema",      "sceKernelCreateEventFlag", "sceKernelDeleteEventFlag",
                            "sceKernelSetEventFlag",    "sceKernelClearEventFlag"};
    std::vector<StubEntry> rows;
    for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
    for (const auto& [n, h] : system)
        if (hle_stub_index_by_nid(psp_nid(n)) < 0) add_stub(rows, "SoundManagerTest", n);
    for (const char* n : kernel)
        if (hle_stub_index_by_nid(psp_nid(n)) < 0) add_stub(rows, "SoundManagerTest", n);
    install_stubs(rows);
    for (const auto& [n, h] : system) hle_register_name(n, h);
    hle_resolve_stubs();
}

class SoundManagerTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        log_capture_clear();
        g_unloaded.clear();
        g_unload_fails = false;
        index_stack_give_back_put();
        entry::sound_slot_start_factor.set(1.0f);
        entry::sound_slot_start_extra.set(2.0f);
        entry::sound_slot_sample_factor.set(3.0f);
        entry::sound_slot_sample_extra.set(4.0f);
        entry::sound_slot_stream_factor.set(5.0f);
        entry::sound_slot_stream_extra.set(6.0f);
        entry::sound_slot_alias_factor.set(7.0f);
        entry::sound_slot_alias_extra.set(8.0f);
        entry::sound_voice_unit.set(1.0f);
        entry::snd_default_level.set(DEFAULT_LEVEL);
        entry::music_switch_point_init.set(9.0f);
        entry::sound_ambience_start_level.set(1.0f);
        entry::sound_def_unit.set(1.0f);
        entry::sound_def_pan_start.set(0.0f);
        entry::sound_def_near_start.set(1.0f);
        entry::sound_def_far_start.set(50.0f);
        entry::sound_def_audible_start.set(100.0f);
        entry::sound_def_draw_scale.set(1.0f / 2147483648.0f);
        entry::sound_def_pan_blend.set(0.5f);
        entry::sound_def_modulation_start.set(1.0f);
        entry::sound_sample_unit.set(1.0f);
        put_words(entry::shuffle_modulus_table, {2, 3, 5, 7, 11, 13, 17});
        // The mute command's texts as the image holds them: UTF-16, as the console takes them.
        put_wide(entry::sound_mute_cmd_name, "soundmute");
        put_wide(entry::sound_mute_cmd_help, "help");
        put_wide(entry::sound_mute_cmd_format, "mute %s");
        put_wide(entry::sound_mute_text_on, "on");
        put_wide(entry::sound_mute_text_off, "off");
        gcall<entry::sound_manager_statics>(ctx, 1u, 0xFFFFu);
        gcall<entry::sound_bank_registry_static>(ctx, 1u, 0xFFFFu);
        game_rng_seed_all();
        put_words(entry::sound_def_vtable, {FAKE_CODE, FAKE_CODE + 4, FAKE_CODE + 8});
        put_words(entry::sound_sample_vtable, {FAKE_CODE + 12, FAKE_CODE + 16, FAKE_CODE + 20});
        game_image_slots_bind();
        // The region class's delete, where the image's class table holds it (emitters own regions).
        wr32(entry::renderdata_holder_vtable + 4, guest_entry_address(entry::renderdata_holder_delete));

        // Samples load for real from files the game's file layer serves from memory; the
        // device's pitch factor for a sample file, where the image holds it.
        memory_file::install(ctx, [&](u32 at, GuestFn fn) { register_double(at, fn); });
        wrf(entry::snd_file_pitch.addr, 0.25f);
        // The device's unload always frees its sample: it passes through to it, noting the
        // slot, except where a test asks for a free that fails (the device never reports one).
        stand_in(entry::snd_bank_unload, [](CpuContext& c, u32 e) {
            g_unloaded.push_back(c.a0());
            if (g_unload_fails) return void(c.v0() = 0u);
            snd_bank_unload(c, e);
        });
        device_system_put();
        // The real console: its ring of lines outside the heap, the UTF-16 formatter's tables as
        // the image holds them.
        format_tables::put_wide();
        for (u32 i = 0; i < CONSOLE_RING_LINES; ++i) wr32(RING + 4 * i, RING + 0x100 + 2 * CONSOLE_RING_UNITS * i);
        entry::console_line_table.set(RING);
    }

    void TearDown() override {
        sas_reset();
        if (player_pool_made) gcall<entry::sound_player_pool_static>(ctx, 0u, 0xFFFFu);
        ServicesFixture::TearDown();
    }
    void start() {
        gcall<entry::sound_init>(ctx);
        services_test::g_calls.clear();
    }
    bool player_pool_made = false;
    void make_player_pool() {
        gcall<entry::sound_player_pool_static>(ctx, 1u, 0xFFFFu);
        player_pool_made = true;
    }
    static i32 players_in_use() { return (i32)rd32(entry::sound_player_pool + 16); }
    // The count the instance table holds for `key` (0 when it has no node).
    static i32 instance_count(u32 key) {
        u32 n = rd32(entry::sound_instance_table.get() + 4u * (key & 31u));
        for (int guard = 0; n != 0 && guard < 64; ++guard, n = rd32(n + 8))
            if (rd32(n) == key) return (i32)rd32(n + 4);
        return 0;
    }
    // The lines printed to the console since the last call.
    static std::vector<std::string> printed() {
        std::vector<std::string> out;
        const i32 n = entry::console_line_count.get();
        for (i32 i = 0; i < n; ++i)
            out.push_back(wide_text(rd32(RING + 4 * ((u32)(entry::console_line_oldest.get() + i) % CONSOLE_RING_LINES))));
        entry::console_line_count.set(0);
        return out;
    }
    // The handler of the console command registered under the name (0 when none is).
    static u32 command_handler(const std::string& name) {
        LoopBound bound("test command list", 64);
        for (u32 c = entry::console_commands.get(); c != 0; c = get(c, ccmd::next)) {
            bound.step();
            if (wide_text(get(c, ccmd::name)) == name) return get(c, ccmd::handler);
        }
        return 0;
    }
    bool logged(const std::string& line) const {
        for (const auto& c : calls())
            if (c == line) return true;
        return false;
    }
    size_t position(const std::string& prefix) const {
        for (size_t i = 0; i < calls().size(); ++i)
            if (calls()[i].rfind(prefix, 0) == 0) return i;
        return calls().size();
    }

    i32 alloc_voice() {
        wr32(EMITTER + 4, 0x1234u);  // the emitter has a definition
        return (i32)call(sound_voice_alloc, 0, {EMITTER});
    }
    void stop(i32 h, float fade) {
        wr32(HANDLE, (u32)h);
        ctx.setf(12, fade);
        call(sound_stop, 0, {HANDLE});
    }
    u32 voice(i32 h) const { return entry::sound_voice_table.get() + svoice::size * (u32)h; }
    u32 slot(i32 s) const { return entry::sound_group_table.get() + sslot::size * (u32)s; }

    void open_context(u32 key, u32 parent) { call(sound_scope_open, 0, {key, parent}); }
    u32 registry_of(u32 key) { return gcall<entry::sound_registry_tree_find>(ctx, entry::sound_registry_by_context, key, 0u); }

    // A sample file of 64 bytes: the 48-byte header (its big-endian rate at +16), then 16 bytes
    // of data, each `DATA_BYTE`; `file_bytes` below 64 serves a file cut short.
    static constexpr u8 DATA_BYTE = 0x3C;
    static constexpr u32 SAMPLE_FILE_SIZE = 64, SAMPLE_RATE = 22050;
    static std::vector<u8> sample_file(u32 file_bytes) {
        std::vector<u8> f(SAMPLE_FILE_SIZE, DATA_BYTE);
        std::fill(f.begin(), f.begin() + 48, u8{0});
        for (u32 i = 0; i < 4; ++i) f[16 + i] = (u8)(SAMPLE_RATE >> (24 - 8 * i));
        f.resize(file_bytes);
        return f;
    }
    // A sample registered under `key` with `name`, loaded by the device from an open file that
    // holds `file_bytes` of the 64 bytes the registration is told; the result of the registration.
    u32 sample(u32 key, const std::string& name, u32 file_bytes = SAMPLE_FILE_SIZE) {
        const u32 file = memory_file::open(ctx, "SAMPLE.VAG", sample_file(file_bytes));
        put_string(NAMES, name);
        const u32 r = call(sound_sample_load, 0, {file, SAMPLE_FILE_SIZE, key, NAMES});
        memory_file::close(ctx, file);
        return r;
    }
    i32 slot_of(u32 key) {
        const u32 rec = call(sound_sample_record_find, 0, {key});
        return rec == 0 ? -1 : (i32)((rec - entry::sound_group_table.get()) / sslot::size);
    }

    u32 new_def(const std::string& name, std::vector<u32> elements = {}) {
        const u32 d = gcall<entry::cxx_operator_new>(ctx, sdef::size);
        put_string(NAMES, name);
        call(sound_def_construct, 0, {d, NAMES});
        // The option byte the loader writes from the file (the constructor leaves it): a one-shot.
        set(d, sdef::looping, u8{0});
        if (!elements.empty()) {
            const u32 list = gcall<entry::cxx_operator_new_array>(ctx, 4u * (u32)elements.size());
            for (size_t i = 0; i < elements.size(); ++i) wr32(list + 4 * (u32)i, elements[i]);
            set(d, sdef::elements, list);
            set(d, sdef::count, (u32)elements.size());
        }
        return d;
    }
    u32 hash(const std::string& name) {
        put_string(NAMES, name);
        return gcall<entry::hash_path>(ctx, NAMES);
    }
    u32 find_def(u32 bank, u32 key) { return call(sound_bank_find, 0, {bank, key}); }
};

// ---- Start-up and shutdown ---------------------------------------------------------------------
TEST_F(SoundManagerTest, StartUpMakesIdleChannelsFreshSlotsAndReleasedVoices) {
    entry::sound_voice_unit.set(0.625f);
    gcall<entry::sound_init>(ctx);
    std::vector<i32> low, high;
    EXPECT_EQ(pool_take_all(entry::sound_device_pool_low.get(), low), 0u);
    EXPECT_EQ(pool_take_all(entry::sound_device_pool_high.get(), high), 16u);
    for (i32 i = 0; i < 16; ++i) EXPECT_EQ(high[(size_t)i], i);
    for (u32 c = 0; c < (u32)schan::COUNT; ++c)
        ASSERT_EQ(get(entry::sound_channel_table.get() + schan::size * c, schan::device), -1) << c;
    for (i32 s = 0; s < sslot::COUNT; ++s) {
        ASSERT_EQ(get(slot(s), sslot::alias), -1) << s;
        ASSERT_EQ(get(slot(s), sslot::name), 0u) << s;
    }
    EXPECT_EQ(get(slot(3649), sslot::fourth), 2.0f);
    for (i32 h = 0; h < svoice::COUNT; ++h) {
        const u32 v = voice(h);
        ASSERT_EQ(get(v, svoice::released), 1) << h;
        ASSERT_EQ(get(v, svoice::volume), 0.625f) << h;
        ASSERT_EQ(get(v, svoice::pitch), 0.625f) << h;
        ASSERT_EQ(get(v, svoice::distance_scale), 0.625f) << h;
        ASSERT_EQ(get(v, svoice::channel_count), 0u) << h;
    }
    EXPECT_EQ(rdf(entry::sound_master_levels), DEFAULT_LEVEL);
    EXPECT_EQ(rdf(entry::sound_master_levels + 4), DEFAULT_LEVEL);
    EXPECT_EQ(rd32(entry::sound_ray_masks + 12), 999u);
    EXPECT_EQ(entry::music_requested_set.get(), -1);
    EXPECT_EQ(entry::music_switch_point.get(), 9.0f);
    EXPECT_EQ(command_handler("soundmute"), guest_entry_address(entry::sound_cmd_mute_toggle));
    // The stream table and its handle pool, then the music decks, are made after the voice table:
    // the heap hands out rising addresses, so the blocks lie in the order they were made.
    const u32 voices = entry::sound_voice_table.get(), streams = entry::sound_stream_table.get();
    ASSERT_NE(voices, 0u);
    ASSERT_NE(streams, 0u);
    ASSERT_NE(entry::sound_stream_handles.get(), 0u);
    ASSERT_NE(entry::music_decks.get(), 0u);
    ASSERT_NE(entry::music_preload_slot.get(), 0u);
    EXPECT_LT(voices, streams);
    EXPECT_LT(streams, entry::music_decks.get());
}

TEST_F(SoundManagerTest, ShutdownStopsEmittersBeforeVoicesAndAutoChannelsBeforeTheTable) {
    make_player_pool();
    start();
    const i32 loose = alloc_voice(), held = alloc_voice(), still_held = alloc_voice();
    // Root players in four voices. An emitter's voice and the voice nobody holds are stopped
    // before the table is reset, so their players are freed first; the reset then frees the rest
    // from the last voice down, which leaves the player of the voice still held at the head of
    // the free list.
    for (const i32 h : {loose, held, still_held, 127})
        ASSERT_EQ(gcall<entry::sound_player_alloc>(ctx, voice(h) + svoice::roots.offset), 1u);
    set(voice(loose), svoice::released, u8{1});
    const u32 emitter_set = call(sound_emitter_set_get, 0, {5u, 0u});
    const u32 e = call(sound_emitter_acquire, 0, {emitter_set, 1u});
    ASSERT_NE(e, 0u);
    set(e, semitter::voice, held);
    const u32 head = rd32(voice(still_held) + svoice::roots.offset);
    const u32 pool = entry::sound_channel_pool.get();
    // Two plain channels first: the heap's links take the freed table's first words.
    index_pool_take(pool);
    index_pool_take(pool);
    const i32 autoc = index_pool_take(pool), kept = index_pool_take(pool);
    const u32 table = entry::sound_channel_table.get();
    for (const i32 c : {autoc, kept}) set(table + schan::size * (u32)c, schan::key, 0x77u);
    set(table + schan::size * (u32)autoc, schan::flags, 0x1000u);
    set(table + schan::size * (u32)kept, schan::flags, 0x4u);
    // What stood when the device began to stop: the manager's tables were gone by then.
    std::vector<u32> at_stop;
    g_on_output_stop = [&] {
        if (at_stop.empty())
            at_stop = {entry::sound_group_table.get(), entry::sound_channel_table.get(),
                   get(table + schan::size * (u32)autoc, schan::key), get(table + schan::size * (u32)kept, schan::key)};
    };
    gcall<entry::sound_shutdown>(ctx);
    // The stream table, its handle pool and the music decks are gone with the rest.
    for (const u32 word : {entry::sound_stream_table.get(), entry::sound_stream_handles.get(), entry::music_decks.get(),
                           entry::music_preload_slot.get()})
        EXPECT_EQ(word, 0u);
    EXPECT_EQ(get(entry::sound_emitter_trees, ktree::root), 0u);
    EXPECT_EQ(entry::sound_emitter_next_id_low.get(), 100000u);
    EXPECT_EQ(entry::sound_emitter_next_id_high.get(), 200000u);
    EXPECT_EQ(players_in_use(), 0);
    EXPECT_EQ(rd32(entry::sound_player_pool + 4), head);
    // The device is stopped with the rest: its output no longer runs, its readers and the SAS
    // core are gone.
    EXPECT_EQ(entry::snd_output_running.get(), 0);
    EXPECT_EQ(entry::snd_output_thread_id.get(), -1);
    EXPECT_EQ(entry::sas_ready.get(), 0u);
    for (u32 s = 0; s < 2; ++s) EXPECT_EQ(rd32(entry::snd_stream_readers + 4 * s), 0u) << s;
    // The device was stopped after the tables were given back. The auto channel was reset while
    // the table stood, the other was not (read when the device began to stop: the heap keeps a
    // freed block's bytes until it hands them out again).
    EXPECT_EQ(at_stop, (std::vector<u32>{0u, 0u, 0u, 0x77u}));
    for (const u32 word : {entry::sound_voice_table.get(), entry::sound_voice_pool.get(), entry::sound_instance_table.get(),
                           entry::sound_group_table.get(), entry::sound_channel_table.get(), entry::sound_stream_id_pool.get()})
        EXPECT_EQ(word, 0u);
    EXPECT_EQ(entry::sound_current_registry.get(), 0u);
}

TEST_F(SoundManagerTest, MuteCommandTurnsBothOnUnlessBothWereOn) {
    struct Case {
        u8 a, b, help;
        u8 want;
        const char* line;
    };
    const Case cases[] = {{0, 0, 0, 1, "mute on"}, {1, 0, 0, 1, "mute on"}, {0, 1, 0, 1, "mute on"},
                          {1, 1, 0, 0, "mute off"}, {1, 0, 1, 1, "help"}};
    for (const Case& k : cases) {
        services_test::g_calls.clear();
        wr8(entry::sound_mute_bytes, k.a);
        wr8(entry::sound_mute_bytes + 1, k.b);
        printed();
        EXPECT_EQ(call(sound_cmd_mute_toggle, 0, {k.help}), 1u);
        EXPECT_EQ(printed(), std::vector<std::string>{k.line});
        if (k.help) {
            EXPECT_EQ(rd8(entry::sound_mute_bytes), k.a);
            EXPECT_EQ(rd8(entry::sound_mute_bytes + 1), k.b);
        } else {
            EXPECT_EQ(rd8(entry::sound_mute_bytes), k.want);
            EXPECT_EQ(rd8(entry::sound_mute_bytes + 1), k.want);
        }
    }
}

// ---- Voice handles -----------------------------------------------------------------------------
TEST_F(SoundManagerTest, HandleOperationsBeforeStartUpDoNothing) {
    EXPECT_EQ(call(sound_voice_status, 0, {0u}), 0u);
    call(sound_voice_set_position, 0, {0u, POS});
    stop(5, 0.0f);
    EXPECT_EQ(rd32(HANDLE), 0xFFFFFFFFu);
    EXPECT_EQ(alloc_voice(), -1);
    EXPECT_TRUE(calls().empty());
}

TEST_F(SoundManagerTest, StopWithAndWithoutFade) {
    start();
    // -1 touches nothing.
    stop(-1, 0.0f);
    EXPECT_EQ(rd32(HANDLE), 0xFFFFFFFFu);
    EXPECT_TRUE(calls().empty());

    struct Case {
        float fade;
        bool stops_now;
    };
    const Case cases[] = {{0.0f, true}, {-1.0f, true}, {NAN, true}, {2.0f, false}};
    u32 key = 0x4320;
    for (const Case& k : cases) {
        services_test::g_calls.clear();
        const i32 h = alloc_voice();
        ASSERT_NE(h, -1);
        set(voice(h), svoice::active, 1);
        set(voice(h), svoice::instance_key, ++key);
        gcall<entry::sound_instance_add>(ctx, key);
        EXPECT_EQ(call(sound_voice_status, 0, {(u32)h}), 1u);
        stop(h, k.fade);
        EXPECT_EQ(rd32(HANDLE), 0xFFFFFFFFu);
        EXPECT_EQ(get(voice(h), svoice::released), 1);
        // Stopped at once: the voice is reset and its instance no longer counts.
        EXPECT_EQ(get(voice(h), svoice::active), k.stops_now ? 0 : 1) << k.fade;
        EXPECT_EQ(instance_count(key), k.stops_now ? 0 : 1) << k.fade;
        if (k.stops_now) {
            EXPECT_EQ(alloc_voice(), h) << "the index is handed out next";
            stop(h, 0.0f);
        } else {
            EXPECT_EQ(get(voice(h), svoice::fading), 1);
            EXPECT_EQ(get(voice(h), svoice::fade_rate), 0.5f);
            EXPECT_NE(alloc_voice(), h);
        }
    }
}

TEST_F(SoundManagerTest, AllocRunsOutAfter128AndNeedsADefinition) {
    start();
    wr32(EMITTER + 4, 0);
    EXPECT_EQ((i32)call(sound_voice_alloc, 0, {EMITTER}), -1);
    for (i32 i = 0; i < svoice::COUNT; ++i) ASSERT_NE(alloc_voice(), -1);
    EXPECT_EQ(alloc_voice(), -1);
    for (u32 i = 0; i < 3; ++i) wrf(POS + 4 * i, 1.5f + (float)i);
    call(sound_voice_set_position, 0, {3u, POS});
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(svoice::pos_x.at(voice(3)) + 4 * i), 1.5f + (float)i) << i;
}

// ---- Contexts ----------------------------------------------------------------------------------
TEST_F(SoundManagerTest, ContextsCreateLinkAndSelect) {
    open_context(1, 0);
    const u32 r1 = registry_of(1);
    ASSERT_NE(r1, 0u);
    EXPECT_EQ(entry::sound_current_registry.get(), r1);
    const u32 set1 = call(sound_emitter_sets_find, 0, {entry::sound_emitter_trees, 1u, 0u});
    ASSERT_NE(set1, 0u);
    EXPECT_EQ(entry::sound_emitter_set_current.get(), set1);
    const u32 bank1 = entry::sound_default_bank.get();
    ASSERT_NE(bank1, 0u);
    EXPECT_NE(entry::cue_registry_current.get(), 0u);

    // A second create keeps the first.
    open_context(1, 0);
    EXPECT_EQ(registry_of(1), r1);
    EXPECT_EQ(get(entry::sound_registry_by_context, ktree::count), 1);

    // The parent is not known yet: nothing links until it is.
    open_context(2, 3);
    const u32 r2 = registry_of(2);
    EXPECT_EQ(get(r2 + sreg::KEYS, ktree::parent), 0u);
    open_context(3, 0);
    call(sound_scope_slot2, 0, {2u, 3u});
    EXPECT_EQ(get(r2 + sreg::KEYS, ktree::parent), registry_of(3) + sreg::KEYS);
    EXPECT_EQ(get(r2 + sreg::NAMES, ktree::parent), registry_of(3) + sreg::NAMES);
    const u32 set2 = call(sound_emitter_sets_find, 0, {entry::sound_emitter_trees, 2u, 0u});
    EXPECT_EQ(get(set2, ktree::parent), call(sound_emitter_sets_find, 0, {entry::sound_emitter_trees, 3u, 0u}));

    // A create while the tree is walked makes nothing.
    set(entry::sound_registry_by_context, ktree::busy_flag, 1);
    open_context(4, 0);
    set(entry::sound_registry_by_context, ktree::busy_flag, 0);
    EXPECT_EQ(registry_of(4), 0u);

    call(sound_scope_select, 0, {1u});
    EXPECT_EQ(entry::sound_current_registry.get(), r1);
    EXPECT_EQ(entry::sound_default_bank.get(), bank1);
}

TEST_F(SoundManagerTest, AParentsKeyIsRefusedAndTakesNoSlot) {
    open_context(1, 0);
    const u32 parent = registry_of(1);
    EXPECT_EQ(sample(0x100, "a"), 1u);
    open_context(2, 1);
    const u32 child = registry_of(2);
    const i32 taken = get(entry::sound_slot_pool, ipool::taken);
    wr32(HANDLE, 0x77u);
    EXPECT_EQ(call(sound_registry_add_key, 0, {child, 0x100u, HANDLE}), 0u);
    EXPECT_EQ(rd32(HANDLE), 0x77u);
    EXPECT_EQ(get(entry::sound_slot_pool, ipool::taken), taken);
    EXPECT_NE(parent, child);
}

TEST_F(SoundManagerTest, DestroyingTheSelectedContextClearsTheCurrentPointers) {
    start();
    open_context(1, 0);
    ASSERT_EQ(sample(0x100, "a"), 1u);
    const i32 s = slot_of(0x100);
    const u32 data = get(snd::sample_at((u32)s), snd::sample::data);
    ASSERT_TRUE(services_test::heap_holds(data));
    EXPECT_EQ(call(sound_scope_close, 0, {1u}), 1u);
    EXPECT_EQ(entry::sound_current_registry.get(), 0u);
    EXPECT_EQ(entry::sound_default_bank.get(), 0u);
    EXPECT_EQ(entry::cue_registry_current.get(), 0u);
    EXPECT_EQ(entry::sound_emitter_set_current.get(), 0u);
    EXPECT_EQ(call(sound_emitter_sets_find, 0, {entry::sound_emitter_trees, 1u, 0u}), 0u);
    EXPECT_EQ(g_unloaded, std::vector<u32>{(u32)s});
    // The device let the sample go: its entry is empty, and with its output thread started the
    // block waits on the retired list for that thread to free it (the voices told to stop may
    // still read it until then).
    EXPECT_EQ(get(snd::sample_at((u32)s), snd::sample::kind), 0);
    ASSERT_NE(entry::snd_output_running.get(), 0u);
    EXPECT_EQ(entry::snd_retired_count.get(), 1u);
    EXPECT_EQ(rd32(entry::snd_retired_list), data);
    EXPECT_EQ(registry_of(1), 0u);
    EXPECT_EQ(call(sound_scope_close, 0, {1u}), 0u);
}

// ---- Keys, names and aliases -------------------------------------------------------------------
TEST_F(SoundManagerTest, GeneratedKeysAreBitReversedAndSkipLiveOnes) {
    open_context(1, 0);
    const u32 want[] = {0x10000000u, 0x10008000u, 0x10004000u, 0x1000C000u};
    for (const u32 k : want) EXPECT_EQ(call(sound_key_generate, 0, {}), k);
    // Past 0xFFFF the counter starts again, skipping keys that are still registered.
    EXPECT_EQ(sample(0x7FFFFFFFu, ""), 1u);  // takes a generated key: 0x10002000
    entry::sound_key_counter.set(0x10000);
    wr32(HANDLE, 0);
    EXPECT_EQ(call(sound_registry_add_key, 0, {registry_of(1), 0x10000000u, HANDLE}), 1u);
    EXPECT_EQ(call(sound_key_generate, 0, {}), 0x10008000u);
    EXPECT_EQ(entry::sound_key_counter.get(), 2u);
}

TEST_F(SoundManagerTest, SamplesRegisterByKeyAndName) {
    start();
    EXPECT_EQ(sample(0x100, "snd"), 0u) << "no registry yet";
    open_context(1, 0);
    EXPECT_EQ(sample(0x100, "\\/snd"), 1u);
    const i32 s = slot_of(0x100);
    ASSERT_GE(s, 0);
    // The device holds the file's data as the slot's resident sample, in a block of its own.
    const u32 e = snd::sample_at((u32)s);
    EXPECT_EQ(get(e, snd::sample::kind), (i32)snd::KIND_RESIDENT);
    EXPECT_EQ(get(e, snd::sample::size_owned), (16u << 1) | 1u);
    EXPECT_EQ(get(e, snd::sample::base_pitch), 22050.0f * 0.25f);
    ASSERT_TRUE(services_test::heap_holds(get(e, snd::sample::data)));
    EXPECT_EQ(rd8(get(e, snd::sample::data)), DATA_BYTE);
    EXPECT_EQ(rd8(get(e, snd::sample::data) + 15), DATA_BYTE);
    EXPECT_EQ(get(slot(s), sslot::name), hash("snd"));
    EXPECT_EQ(get(slot(s), sslot::pitch), 3.0f);
    EXPECT_EQ(call(sound_registry_lookup, 0, {hash("snd")}), 0x100u);
    EXPECT_EQ(call(sound_key_is_registered, 0, {0x100u}), 1u);
    // A name that is known already: nothing is generated or loaded.
    const u32 counter = entry::sound_key_counter.get();
    EXPECT_EQ(sample(0x7FFFFFFFu, "snd"), 0u);
    EXPECT_EQ(entry::sound_key_counter.get(), counter);
    // A load the device refuses (its file ends 8 bytes short of the size it is told) leaves no
    // key, counts its bytes and keeps no block; the slot it took goes back to the pool.
    const size_t blocks = live_blocks();
    const i32 taken = get(entry::sound_slot_pool, ipool::taken);
    EXPECT_EQ(sample(0x200, "other", SAMPLE_FILE_SIZE - 8), 0u);
    EXPECT_EQ(call(sound_key_is_registered, 0, {0x200u}), 0u);
    EXPECT_EQ(call(sound_registry_lookup, 0, {hash("other")}), 0u);
    EXPECT_EQ(entry::sound_failed_bytes.get(), 64u);
    EXPECT_EQ(live_blocks(), blocks);
    EXPECT_EQ(get(entry::sound_slot_pool, ipool::taken), taken);
    // A stream slot for the device.
    const i32 st = (i32)call(sound_slot_register, 0, {0x300u, 0x4444u});
    ASSERT_GE(st, 0);
    EXPECT_EQ(get(slot(st), sslot::fourth), 6.0f);
    EXPECT_EQ(call(sound_registry_lookup, 0, {0x4444u}), 0x300u);
    entry::sound_current_registry.set(0);
    EXPECT_EQ(call(sound_registry_lookup, 0, {0x4444u}), 0u);
}

TEST_F(SoundManagerTest, AliasesPlayTheEndOfTheChainAndUnloadWithoutTheDevice) {
    start();
    open_context(1, 0);
    ASSERT_EQ(sample(0x100, "base"), 1u);
    const i32 base = slot_of(0x100);
    call(sound_sample_link, 0, {0x200u, 0x100u, 0u});
    call(sound_sample_link, 0, {0x300u, 0u, hash("base")});  // by name
    call(sound_sample_link, 0, {0x400u, 0x200u, 0u});          // an alias of an alias
    for (const u32 k : {0x200u, 0x300u, 0x400u}) EXPECT_EQ(get(slot(slot_of(k)), sslot::alias), base) << hex(k);
    EXPECT_EQ(get(slot(slot_of(0x400)), sslot::fourth), 8.0f);
    call(sound_sample_link, 0, {0x500u, 0x999u, 0u});  // unknown target
    EXPECT_EQ(call(sound_key_is_registered, 0, {0x500u}), 0u);

    // Unloading an alias leaves the device alone; a sample whose free fails stays registered.
    wr32(HANDLE, (u32)slot_of(0x200));
    call(sound_key_unload, 0, {0x200u, HANDLE});
    EXPECT_TRUE(g_unloaded.empty());
    EXPECT_EQ(call(sound_key_is_registered, 0, {0x200u}), 0u);
    g_unload_fails = true;
    wr32(HANDLE, (u32)base);
    call(sound_key_unload, 0, {0x100u, HANDLE});
    EXPECT_EQ(g_unloaded, std::vector<u32>{(u32)base});
    EXPECT_EQ(get(snd::sample_at((u32)base), snd::sample::kind), (i32)snd::KIND_RESIDENT);
    EXPECT_EQ(call(sound_key_is_registered, 0, {0x100u}), 1u);
    EXPECT_EQ(call(sound_registry_lookup, 0, {hash("base")}), 0x100u);
}

TEST_F(SoundManagerTest, AnAliasThatWouldNameItsOwnSlotIsRefused) {
    start();
    open_context(1, 0);
    ASSERT_EQ(sample(0x100, "base"), 1u);
    const i32 base = slot_of(0x100);
    call(sound_sample_link, 0, {0x200u, 0x100u, 0u});
    // The sample goes while the alias still names its slot; that slot is the next one handed out.
    wr32(HANDLE, (u32)base);
    call(sound_key_unload, 0, {0x100u, HANDLE});
    call(sound_sample_link, 0, {0x300u, 0x200u, 0u});
    EXPECT_EQ(call(sound_key_is_registered, 0, {0x300u}), 0u);
    EXPECT_EQ(get(slot(base), sslot::alias), -1);
    EXPECT_TRUE(log_contains("would name its own slot"));
    // The slot went back to the pool: a new sample takes it.
    EXPECT_EQ(sample(0x600, "next"), 1u);
    EXPECT_EQ(slot_of(0x600), base);
}

TEST_F(SoundManagerTest, TheEmitterWalkRunsEachEmitterUnderTheGivenRegistry) {
    start();
    // A context's emitter set holding two emitters, each with a voice that no listener hears:
    // the update stops both; the registry in force before the walk is back afterwards.
    const u32 emitter_set = call(sound_emitter_set_get, 0, {5u, 0u});
    std::vector<u32> emitters;
    for (const u32 id : {7u, 3u}) {
        emitters.push_back(call(sound_emitter_acquire, 0, {emitter_set, id}));
        set(emitters.back(), semitter::voice, alloc_voice());
    }
    entry::sound_listener_count.set(0);
    entry::sound_current_registry.set(0x1111u);
    call(sound_registry_emitters_update, 0, {5u, 0x2222u});
    for (const u32 e : emitters) EXPECT_EQ(get(e, semitter::voice), -1);
    EXPECT_EQ(entry::sound_current_registry.get(), 0x1111u);
    EXPECT_EQ(get(emitter_set, ktree::busy_flag), 0);
    call(sound_registry_emitters_update, 0, {6u, 0x2222u});  // no set for that context
    EXPECT_EQ(entry::sound_current_registry.get(), 0x1111u);
}

TEST_F(SoundManagerTest, VariationDrawsThreeTimesAndBlendsNestedPans) {
    open_context(1, 0);
    const u32 d = new_def("d");
    set(d, sdef::volume_min, 0.5f);
    set(d, sdef::volume_max, 0.5f);
    set(d, sdef::flags, sdef::F_PAN | 0x2u);
    set(d, sdef::pan, 0.4f);
    set(d, sdef::front, 0.2f);
    set(d, sdef::group, 0x4242u);
    for (u32 i = 0; i < svary::size; i += 4) wr32(BLOCK + i, 0);
    set(BLOCK, svary::volume, 1.0f);
    set(BLOCK, svary::pitch, 1.0f);
    for (u32 i = 0; i < 4; ++i) wr8(svary::switch1.at(BLOCK) + i, 1);
    const u32 copy = S + 0x800;
    put_words(copy, {get(entry::rng_main, game_rng::a), get(entry::rng_main, game_rng::b)});
    for (int i = 0; i < 3; ++i) game_rng_step(copy);
    call(sound_def_apply_variation, 0, {d, BLOCK});
    EXPECT_EQ(get(entry::rng_main, game_rng::a), get(copy, game_rng::a)) << "three draws";
    EXPECT_EQ(get(BLOCK, svary::volume), 0.5f);
    EXPECT_EQ(get(BLOCK, svary::pan_set), 1);
    EXPECT_EQ(get(BLOCK, svary::pan), 0.4f);
    EXPECT_EQ(rd8(svary::switch1.at(BLOCK)), 1);
    EXPECT_EQ(rd8(svary::switch1.at(BLOCK) + 1), 0);
    EXPECT_EQ(get(BLOCK, svary::group), 0x4242u);
    // An inner definition with its own pair: each value becomes (outer + inner) x blend.
    const u32 inner = new_def("inner");
    set(inner, sdef::flags, sdef::F_PAN);
    set(inner, sdef::pan, 0.2f);
    set(inner, sdef::front, 0.6f);
    call(sound_def_apply_variation, 0, {inner, BLOCK});
    EXPECT_FLOAT_EQ(get(BLOCK, svary::pan), 0.3f);
    EXPECT_FLOAT_EQ(get(BLOCK, svary::front), 0.4f);
}

TEST_F(SoundManagerTest, PickModes) {
    open_context(1, 0);
    const u32 d = new_def("cycle", {0xA0, 0xA1, 0xA2});
    call(sound_def_set_kind, 0, {d, sdef::MODE_CYCLE});
    std::vector<u32> got;
    for (int i = 0; i < 4; ++i) got.push_back(call(sound_def_pick, 0, {d}));
    EXPECT_EQ(got, (std::vector<u32>{0xA1, 0xA2, 0xA0, 0xA1}));

    // Shuffled: never the same element twice in a row, across many cycles.
    const u32 s = new_def("shuffle", {0xB0, 0xB1, 0xB2, 0xB3});
    call(sound_def_set_kind, 0, {s, sdef::MODE_CYCLE});
    call(sound_def_set_kind, 0, {s, sdef::MODE_SHUFFLE});
    ASSERT_NE(get(s, sdef::shuffle), 0u);
    u32 last = 0;
    std::vector<int> seen(4, 0);
    for (int i = 0; i < 60; ++i) {
        const u32 e = call(sound_def_pick, 0, {s});
        ASSERT_NE(e, last) << i;
        ASSERT_GE(e, 0xB0u);
        ASSERT_LE(e, 0xB3u);
        ++seen[e - 0xB0];
        last = e;
    }
    for (int n : seen) EXPECT_GE(n, 10);

    // Constructed in the shuffle mode with an empty list, then filled: the first pick makes the
    // shuffle for the current count.
    const u32 grown = new_def("grown", {0xC0, 0xC1, 0xC2});
    EXPECT_EQ(get(grown, sdef::shuffle), 0u);
    last = call(sound_def_pick, 0, {grown});
    EXPECT_NE(get(grown, sdef::shuffle), 0u);
    for (int i = 0; i < 20; ++i) {
        const u32 e = call(sound_def_pick, 0, {grown});
        ASSERT_NE(e, last);
        last = e;
    }

    // Mode 5 twice keeps its block; 5 after 4 frees the shuffle.
    call(sound_def_set_kind, 0, {s, sdef::MODE_MODULATED});
    const u32 block = get(s, sdef::modulation);
    EXPECT_EQ(get(s, sdef::shuffle), 0u);
    call(sound_def_set_kind, 0, {s, sdef::MODE_MODULATED});
    EXPECT_EQ(get(s, sdef::modulation), block);
    EXPECT_EQ(call(sound_def_pick, 0, {new_def("empty")}), 0u);
}

// ---- Banks ---------------------------------------------------------------------------------------
TEST_F(SoundManagerTest, BanksFallBackToTheParentAndTheFirstRegistrationWins) {
    open_context(1, 0);
    const u32 parent = entry::sound_default_bank.get();
    const u32 pd = new_def("shared");
    open_context(2, 1);
    const u32 child = entry::sound_default_bank.get();
    EXPECT_EQ(find_def(child, hash("shared")), pd);
    const u32 again = new_def("shared");  // known in the parent: it stays unregistered
    EXPECT_EQ(get(again, sdef::registrations), 0u);
    EXPECT_EQ(find_def(child, hash("shared")), pd);
    // A key of the child hides the parent's.
    call(sound_bank_add_alias, 0, {parent, 0x1111u, hash("shared")});
    const u32 own = new_def("own");
    call(sound_bank_add_alias, 0, {child, 0x1111u, hash("own")});
    EXPECT_EQ(find_def(child, 0x1111u), pd) << "an alias already known changes nothing";
    EXPECT_EQ(get(own, sdef::registrations), 1u);
    call(sound_bank_add_alias, 0, {child, 0x2222u, 0x9999u});
    EXPECT_EQ(find_def(child, 0x2222u), 0u);
    // A key the child registered before its parent did hides the parent's entry.
    const u32 first = new_def("later");  // the child is the default bank
    entry::sound_default_bank.set(parent);
    const u32 second = new_def("later");
    EXPECT_EQ(find_def(parent, hash("later")), second);
    EXPECT_EQ(find_def(child, hash("later")), first);
    entry::sound_default_bank.set(child);

    // Samples likewise.
    const u32 smp = gcall<entry::cxx_operator_new>(ctx, ssample::size);
    put_string(NAMES, "wave");
    call(sound_sample_def_construct, 0, {smp, NAMES});
    EXPECT_EQ(call(sound_bank_find_sample, 0, {child, hash("wave")}), smp);
    EXPECT_EQ(call(sound_bank_find_sample, 0, {parent, hash("wave")}), 0u);
    EXPECT_EQ(get(smp, ssample::registry), entry::sound_current_registry.get());
}

TEST_F(SoundManagerTest, ClearingDeletesAnAliasedDefinitionOnceAndEverySample) {
    make_player_pool();
    start();
    open_context(1, 0);
    const u32 bank = entry::sound_default_bank.get();
    const u32 d = new_def("twice");
    call(sound_bank_add_alias, 0, {bank, 0x1234u, hash("twice")});
    EXPECT_EQ(get(d, sdef::registrations), 2u);
    // A voice plays d: going away, d stops the voice's player first.
    const i32 h = alloc_voice();
    const u32 root = voice(h) + svoice::roots.offset;
    ASSERT_EQ(gcall<entry::sound_player_alloc>(ctx, root), 1u);
    set(rd32(root), splayer::owner, d);
    set(rd32(root), splayer::flags, splayer::F_ACTIVE);
    const u32 smp = gcall<entry::cxx_operator_new>(ctx, ssample::size);
    put_string(NAMES, "wave");
    call(sound_sample_def_construct, 0, {smp, NAMES});
    const size_t before = live_blocks();
    call(sound_bank_clear, 0, {bank});
    EXPECT_EQ(get(rd32(root), splayer::flags) & splayer::F_ACTIVE, 0u);
    EXPECT_EQ(entry::sound_forget_def_arg.get(), 0u);
    EXPECT_FALSE(services_test::heap_holds(d));
    EXPECT_FALSE(services_test::heap_holds(smp));
    EXPECT_LT(live_blocks(), before);
    {
        // Deleted once: a block given back twice would come out of the heap for two new blocks of
        // its size.
        const u32 x = gcall<entry::mem_alloc>(ctx, sdef::size), y = gcall<entry::mem_alloc>(ctx, sdef::size);
        EXPECT_NE(x, y);
        gcall<entry::mem_free>(ctx, y);
        gcall<entry::mem_free>(ctx, x);
    }
    EXPECT_EQ(get(bank + sbank::DEFS, ktree::root), 0u);
    EXPECT_EQ(get(bank + sbank::SAMPLES, ktree::count), 0);
    EXPECT_EQ(find_def(bank, hash("twice")), 0u);
    EXPECT_EQ(entry::sound_bank_releasing.get(), 0);
    // A definition made while the map is walked belongs to no bank; that is logged.
    set(bank + sbank::DEFS, ktree::busy_flag, 1);
    new_def("late");
    set(bank + sbank::DEFS, ktree::busy_flag, 0);
    EXPECT_EQ(find_def(bank, hash("late")), 0u);
    EXPECT_TRUE(log_contains("not registered"));
}

// ---- Players and their channels ----------------------------------------------------------------
// Samples are registered under a key in the context's registry, so the players take real
// channels, and the channel setters run as built. The
// element classes' kind word is a double at the image word where the class table holds it.
constexpr u32 VOICE = S + 0x800;
constexpr u32 SLOT = S + 0x900;
constexpr u32 MIXER = S + 0xA00;

class SoundPlayerTest : public SoundManagerTest {
protected:
    void SetUp() override {
        SoundManagerTest::SetUp();
        entry::player_unit.set(1.0f);
        entry::player_draw_scale.set(1.0f / 2147483648.0f);
        entry::player_modulation_scale.set(1.0f / 2147483648.0f);
        entry::player_pan_offset.set(1.0f);
        entry::player_pan_turn.set(6.2831853f);
        entry::player_pan_draw_scale.set(1.0f / 2147483648.0f);
        entry::player_pan_span.set(0.5f);
        wr32(entry::sound_def_vtable + 16, FAKE_CODE + 0x40);
        wr32(entry::sound_sample_vtable + 16, FAKE_CODE + 0x44);
        register_double(FAKE_CODE + 0x40, [](CpuContext& c, u32) { c.v0() = 2; });
        register_double(FAKE_CODE + 0x44, [](CpuContext& c, u32) { c.v0() = 1; });
        make_player_pool();
        start();
        open_context(1, 0);
        guest_fill(VOICE, 0, svoice::size);
        set(VOICE, svoice::volume, 1.0f);
        set(VOICE, svoice::pitch, 1.0f);
        guest_fill(MIXER, 0, 0x40);
        set(MIXER, mix_mixer::master, 1.0f);
        entry::sound_mixer.set(MIXER);
    }
    u32 next_key = 0x100;
    u32 new_sample(const std::string& name, float volume, u8 loop) {
        const u32 key = next_key++;
        sample(key, name + "_file");
        const u32 smp = gcall<entry::cxx_operator_new>(ctx, ssample::size);
        put_string(NAMES, name);
        call(sound_sample_def_construct, 0, {smp, NAMES});
        set(smp, ssample::volume, volume);
        set(smp, ssample::loop, loop);
        set(smp, ssample::wave_key, key);
        return smp;
    }
    u32 player() {
        EXPECT_EQ(gcall<entry::sound_player_alloc>(ctx, SLOT), 1u);
        return rd32(SLOT);
    }
    void play(u32 p, u32 element, u32 def) { gcall<entry::sound_player_start>(ctx, p, element, 1u, def, VOICE); }
    static u32 channel_of(u32 p) {
        return entry::sound_channel_table.get() + schan::size * (u32)get(p, splayer::channel);
    }
};

TEST_F(SoundPlayerTest, NullElementLeavesThePlayerAsItWas) {
    const u32 p = player(), def = new_def("d");
    play(p, 0, def);
    EXPECT_EQ(get(p, splayer::owner), 0u);
    EXPECT_EQ(get(p, splayer::flags) & splayer::F_ACTIVE, 0u);
}

// A sample scales the level its channel gets, not the player's own block.
TEST_F(SoundPlayerTest, SampleVolumeReachesTheChannelOnly) {
    const u32 half = new_sample("half", 0.5f, 0), full = new_sample("full", 1.0f, 0);
    const u32 def = new_def("d", {half, full});
    const u32 a = player();
    play(a, half, def);
    const u32 b = player();
    play(b, full, def);
    ASSERT_NE(get(a, splayer::channel), -1);
    ASSERT_NE(get(b, splayer::channel), -1);
    EXPECT_FLOAT_EQ(get(channel_of(a), schan::base_volume) / get(channel_of(b), schan::base_volume),
                    0.5f * get(a + splayer::PARAMS, svary::volume) / get(b + splayer::PARAMS, svary::volume));
    EXPECT_FLOAT_EQ(get(a, splayer::volume), 0.5f * get(a + splayer::PARAMS, svary::volume));
    EXPECT_NE(get(a, splayer::flags) & splayer::F_ACTIVE, 0u);
    EXPECT_EQ(get(VOICE, svoice::channel_count), 2u);
    EXPECT_EQ(rd32(VOICE + svoice::channels.offset), a);
}

// Chance 100 plays without a draw; 0 never plays; 50 plays when the draw's low part is below 50.
TEST_F(SoundPlayerTest, PlayChanceDrawsOnlyBelowAHundred) {
    const u32 smp = new_sample("w", 1.0f, 0);
    for (const u8 chance : {u8{100}, u8{0}, u8{50}, u8{50}, u8{50}}) {
        SCOPED_TRACE(chance);
        const u32 inner = new_def("inner", {smp}), outer = new_def("outer", {inner});
        set(inner, sdef::chance, chance);
        const u32 probe[2] = {rd32(entry::rng_main), rd32(entry::rng_main + 4)};
        const u32 draw = game_rng_draw(entry::rng_main);
        wr32(entry::rng_main, probe[0]);
        wr32(entry::rng_main + 4, probe[1]);
        const u32 p = player();
        // No restart: the chance is the first draw.
        gcall<entry::sound_player_start>(ctx, p, inner, 0u, outer, VOICE);
        const bool played = rd32(p + splayer::CHILDREN) != 0;
        if (chance == 100) {
            EXPECT_TRUE(played);
        } else if (chance == 0) {
            EXPECT_FALSE(played);
            EXPECT_NE(rd32(entry::rng_main), probe[0]) << "a chance of 0 still draws";
        } else {
            EXPECT_EQ(played, draw % 100 < 50);
        }
        EXPECT_NE(get(p, splayer::flags) & splayer::F_ACTIVE, 0u) << "active even without children";
        gcall<entry::sound_player_free>(ctx, SLOT);
    }
}

// Mode 0 starts the first four of six elements; freeing the parent returns all five records and
// gives their channels back.
TEST_F(SoundPlayerTest, ModeZeroStartsFourChildrenAndFreeingReturnsTheSubtree) {
    std::vector<u32> elements;
    for (int i = 0; i < 6; ++i) elements.push_back(new_sample("w" + std::to_string(i), 1.0f, 0));
    const u32 inner = new_def("inner", elements), outer = new_def("outer", {inner});
    set(inner, sdef::chance, u8{100});
    call(sound_def_set_kind, 0, {inner, 0u});
    const i32 before = players_in_use();
    const i32 channels_before = get(entry::sound_channel_pool.get(), ipool::taken);
    const u32 p = player();
    play(p, inner, outer);
    EXPECT_EQ(players_in_use(), before + 5);
    EXPECT_EQ(get(entry::sound_channel_pool.get(), ipool::taken), channels_before + 4);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(get(rd32(p + splayer::CHILDREN + 4 * i), splayer::cursor), (i32)i);
    gcall<entry::sound_player_free>(ctx, SLOT);
    EXPECT_EQ(players_in_use(), before);
    EXPECT_EQ(rd32(SLOT), 0u);
    EXPECT_EQ(get(entry::sound_channel_pool.get(), ipool::taken), channels_before);
}

// A play time of 2 s ends even a looping sample after 2 s of frames.
TEST_F(SoundPlayerTest, PlayTimeStopsALoopingSample) {
    const u32 smp = new_sample("w", 1.0f, 1), def = new_def("d", {smp});
    set(def, sdef::time_min, 2.0f);
    set(def, sdef::time_max, 2.0f);
    entry::frame_time.set(0.5f);
    const u32 p = player();
    play(p, smp, def);
    EXPECT_NE(get(p, splayer::flags) & splayer::F_LOOP, 0u);
    for (int frame = 1; frame <= 3; ++frame) EXPECT_EQ(gcall<entry::sound_player_update>(ctx, p, 0u), 1u) << frame;
    EXPECT_EQ(gcall<entry::sound_player_update>(ctx, p, 0u), 0u);
    EXPECT_EQ(get(p, splayer::channel), -1);
    EXPECT_EQ(get(VOICE, svoice::channel_count), 0u) << "off the voice's list";
}

// Without a delay the channel starts at once; a delay from the definition runs on game time (it
// waits while the game clock stands) and the channel starts in the frame it runs out.
TEST_F(SoundPlayerTest, StartDelayRunsOnGameTime) {
    const u32 smp = new_sample("w", 1.0f, 1), def = new_def("d", {smp});
    const u32 now = player();
    play(now, smp, def);
    EXPECT_NE(get(channel_of(now), schan::flags) & schan::F_LOOPING, 0u) << "started with its loop bit";
    set(def, sdef::delay_min, 0.5f);
    set(def, sdef::delay_max, 0.5f);
    const u32 p = player();
    play(p, smp, def);
    EXPECT_FLOAT_EQ(get(p, splayer::delay_left), 0.5f);
    EXPECT_EQ(get(channel_of(p), schan::flags) & schan::F_LOOPING, 0u);
    entry::frame_time.set(0.5f);
    entry::game_delta.set(0.0f);
    gcall<entry::sound_player_update>(ctx, p, 0u);
    EXPECT_FLOAT_EQ(get(p, splayer::delay_left), 0.5f);
    entry::game_delta.set(0.3f);
    gcall<entry::sound_player_update>(ctx, p, 0u);
    EXPECT_EQ(get(channel_of(p), schan::flags) & schan::F_LOOPING, 0u);
    gcall<entry::sound_player_update>(ctx, p, 0u);
    EXPECT_EQ(get(p, splayer::delay_left), 0.0f);
    EXPECT_NE(get(channel_of(p), schan::flags) & schan::F_LOOPING, 0u);
}

// Mode 3 leaves the channel unplaced; mode 2 places it at the voice with the definition's
// distances and switches panning off; mode 4 draws a pan only when no pan pair came down.
TEST_F(SoundPlayerTest, PositioningModes) {
    const u32 smp = new_sample("w", 1.0f, 0), def = new_def("d", {smp});
    set(VOICE, svoice::positioned, u8{1});
    set(def, sdef::near_distance, 3.0f);
    set(def, sdef::far_distance, 30.0f);
    set(def, sdef::placement, 3u);
    const u32 fixed = player();
    play(fixed, smp, def);
    EXPECT_EQ(get(channel_of(fixed), schan::flags) & schan::F_POSITIONED, 0u);
    EXPECT_NE(get(channel_of(fixed), schan::flags) & schan::F_PAN, 0u) << "the pan switch keeps its idle state";
    set(def, sdef::placement, 2u);
    const u32 placed = player();
    play(placed, smp, def);
    EXPECT_NE(get(channel_of(placed), schan::flags) & schan::F_POSITIONED, 0u);
    EXPECT_NE(get(placed, splayer::flags) & splayer::F_POSITIONED, 0u);
    EXPECT_EQ(get(channel_of(placed), schan::near_distance), 3.0f);
    EXPECT_EQ(get(channel_of(placed), schan::far_distance), 30.0f);
    EXPECT_EQ(get(channel_of(placed), schan::flags) & schan::F_PAN, 0u);

    set(def, sdef::placement, 4u);
    const u32 random = player();
    const u32 before = rd32(entry::rng_main);
    gcall<entry::sound_player_start>(ctx, random, smp, 0u, def, VOICE);
    EXPECT_NE(get(channel_of(random), schan::flags) & schan::F_FIXED_PAN, 0u);
    EXPECT_NE(rd32(entry::rng_main), before);
    const u32 paired = player();
    set(paired + splayer::PARAMS, svary::pan_set, u8{1});
    set(paired + splayer::PARAMS, svary::pan, 0.25f);
    const u32 rng = rd32(entry::rng_main);
    gcall<entry::sound_player_start>(ctx, paired, smp, 0u, def, VOICE);
    EXPECT_NE(get(channel_of(paired), schan::flags) & schan::F_FIXED_PAN, 0u);
    EXPECT_EQ(get(channel_of(paired), schan::fixed_pan), 0.25f) << "no pan drawn over the given one";
    EXPECT_EQ(rd32(entry::rng_main), rng);
}

// Modulated definitions: holding 2 s and gliding over half of that, the drifting volume arrives
// one second after the draw; without glide it jumps, and the channel hears of it only then.
TEST_F(SoundPlayerTest, ModulationGlidesOrJumpsToItsTargets) {
    struct Case {
        float glide;
        int frames_to_target;
    };
    for (const Case k : {Case{0.5f, 3}, Case{0.0f, 1}}) {
        SCOPED_TRACE(k.glide);
        const u32 smp = new_sample("w", 1.0f, 1), def = new_def("d", {smp});
        call(sound_def_set_kind, 0, {def, 5u});
        const u32 block = get(def, sdef::modulation);
        const float b[6] = {2, 2, k.glide, k.glide, k.glide, k.glide};
        for (u32 i = 0; i < 6; ++i) wrf(block + 4 * i, b[i]);
        set(def, sdef::volume_min, 0.5f);
        set(def, sdef::volume_max, 0.5f);
        entry::game_delta.set(0.5f);
        entry::frame_time.set(0.5f);
        const u32 p = player();
        play(p, smp, def);
        ASSERT_NE(get(p, splayer::modulation), 0u);
        // The start varied the volume by 0.5; the drift's targets come from the range set now.
        set(def, sdef::volume_min, 0.25f);
        set(def, sdef::volume_max, 0.25f);
        const float target = 1.0f * get(p + splayer::SAVED, svary::volume) * 0.25f;
        for (int frame = 1; frame <= k.frames_to_target; ++frame) {
            gcall<entry::sound_player_update>(ctx, p, 0u);
            EXPECT_EQ(get(p, splayer::volume) == target, frame == k.frames_to_target) << frame;
        }
        const u32 c = channel_of(p);
        EXPECT_FLOAT_EQ(get(c, schan::base_volume) / target, get(c, schan::base_volume) / get(p, splayer::volume));
        set(c, schan::base_volume, -5.0f);
        gcall<entry::sound_player_update>(ctx, p, 0u);
        EXPECT_EQ(get(c, schan::base_volume), -5.0f) << "nothing sent while the value holds";
        gcall<entry::sound_player_free>(ctx, SLOT);
    }
}

// ---- Voice operations ---------------------------------------------------------------------------
// 64 nodes count 64 keys; a 65th key stays uncounted (logged) and its removal changes nothing.
TEST_F(SoundPlayerTest, InstanceCountsOutlastNoNodePool) {
    const u32 pool = entry::sound_instance_nodes.get();
    for (u32 k = 1; k <= 65; ++k) gcall<entry::sound_instance_add>(ctx, k);
    gcall<entry::sound_instance_add>(ctx, 1u);
    EXPECT_EQ(rd32(pool + 16), 64u);
    EXPECT_TRUE(log_contains("not counted"));
    EXPECT_EQ(rd32(0), 0u) << "nothing written at address 0";
    gcall<entry::sound_key_release>(ctx, 65u);
    EXPECT_EQ(rd32(pool + 16), 64u);
    gcall<entry::sound_key_release>(ctx, 1u);
    EXPECT_EQ(rd32(pool + 16), 64u) << "key 1 still counts once";
    gcall<entry::sound_key_release>(ctx, 1u);
    EXPECT_EQ(rd32(pool + 16), 63u);
    gcall<entry::sound_instance_add>(ctx, 65u);
    EXPECT_EQ(rd32(pool + 16), 64u) << "the freed node holds the new key";
}

TEST_F(SoundPlayerTest, ChannelPlayerListAndVoiceQueries) {
    for (u32 p : {0x100u, 0x200u, 0x300u, 0x400u, 0x500u}) gcall<entry::sound_voice_add_channel_player>(ctx, VOICE, p);
    EXPECT_EQ(get(VOICE, svoice::channel_count), 4u);
    gcall<entry::sound_voice_remove_channel_player>(ctx, VOICE, 0x200u);
    EXPECT_EQ(get(VOICE, svoice::channel_count), 3u);
    EXPECT_EQ(rd32(VOICE + svoice::channels.offset + 4), 0x400u);
    EXPECT_EQ(rd32(VOICE + svoice::channels.offset + 12), 0u);

    // Far distances 10 and 30 at distance scale 2.
    const u32 near_def = new_def("near"), far_def = new_def("far");
    set(near_def, sdef::far_distance, 10.0f);
    set(far_def, sdef::far_distance, 30.0f);
    set(near_def, sdef::looping, u8{0});
    set(far_def, sdef::looping, u8{1});
    guest_fill(VOICE, 0, svoice::size);
    const u32 a = player(), b = S + 0xC00;
    set(a, splayer::owner, near_def);
    wr32(VOICE + svoice::roots.offset, a);
    set(VOICE, svoice::distance_scale, 2.0f);
    EXPECT_EQ(gcall<entry::sound_voice_is_looping>(ctx, VOICE), 0u);
    ASSERT_EQ(gcall<entry::sound_player_alloc>(ctx, b), 1u);
    set(rd32(b), splayer::owner, far_def);
    wr32(VOICE + svoice::roots.offset + 4, rd32(b));
    EXPECT_FLOAT_EQ(gcall_f<entry::sound_voice_max_distance>(ctx, VOICE), 60.0f);
    EXPECT_EQ(gcall<entry::sound_voice_is_looping>(ctx, VOICE), 1u);

    // A fade of 0 or less changes nothing; 2 s from volume 1 runs at 0.5 per second.
    set(VOICE, svoice::volume, 1.0f);
    for (const float t : {0.0f, -1.0f}) {
        gcall<entry::sound_voice_fade_out>(ctx, VOICE, t);
        EXPECT_EQ(get(VOICE, svoice::fading), 0u);
    }
    gcall<entry::sound_voice_fade_out>(ctx, VOICE, 2.0f);
    EXPECT_EQ(get(VOICE, svoice::fading), 1u);
    EXPECT_FLOAT_EQ(get(VOICE, svoice::fade_rate), 0.5f);
}

u32 root_of(u32 v, u32 i) { return rd32(v + svoice::roots.offset + 4 * i); }

// Mode 0 puts each element on a root player of its own, other modes one picked element. The key
// is the definition's own or else its name; each start counts it once more and an immediate stop
// takes one count off, frees the players and resets the voice. An emitter's voice follows it and
// plays its definition where it stands, at the image's level and distance scale.
TEST_F(SoundPlayerTest, VoiceStartFillsItsRootsAndCountsItsKey) {
    const u32 a = new_sample("a", 1.0f, 1), b = new_sample("b", 1.0f, 1);
    const u32 both = new_def("both", {a, b}), one = new_def("one", {a, b});
    call(sound_def_set_kind, 0, {both, 0u});
    call(sound_def_set_kind, 0, {one, sdef::MODE_CYCLE});
    set(one, sdef::instance_key, 0x5151u);
    for (u32 i = 0; i < 3; ++i) wrf(POS + 4 * i, 2.0f + (float)i);
    struct Case {
        u32 def, position, roots, key;
    };
    const Case cases[] = {{both, POS, 2, hash("both")}, {one, 0, 1, 0x5151u}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.roots);
        const u32 v = voice(alloc_voice());
        set(v, svoice::pitch, 0.75f);
        gcall<entry::sound_voice_start>(ctx, v, k.def, k.position, 0.5f, 3.0f);
        for (u32 i = 0; i < 4; ++i) {
            const u32 p = root_of(v, i);
            ASSERT_EQ(p != 0, i < k.roots) << i;
            if (p == 0) continue;
            EXPECT_EQ(get(p, splayer::owner), k.def);
            EXPECT_NE(get(p, splayer::channel), -1);
            if (k.def == both) {
                EXPECT_EQ(get(p, splayer::cursor), (i32)i);
            }
        }
        EXPECT_EQ(get(v, svoice::channel_count), k.roots);
        EXPECT_EQ(get(v, svoice::active), 1);
        EXPECT_EQ(get(v, svoice::positioned), k.position != 0 ? 1 : 0);
        if (k.position != 0) {
            EXPECT_EQ(rdf(svoice::pos_x.at(v) + 8), 4.0f);
        }
        EXPECT_EQ(get(v, svoice::volume), 0.5f);
        EXPECT_EQ(get(v, svoice::distance_scale), 3.0f);
        EXPECT_EQ(get(v, svoice::pitch), 0.75f) << "the pitch stays";
        EXPECT_EQ(get(v, svoice::instance_key), k.key);
        EXPECT_EQ(instance_count(k.key), 1);
    }

    const u32 second = voice(alloc_voice());
    gcall<entry::sound_voice_start>(ctx, second, both, 0u, 1.0f, 1.0f);
    EXPECT_EQ(instance_count(hash("both")), 2);
    const i32 players = players_in_use();
    gcall<entry::sound_voice_stop_now>(ctx, second);
    EXPECT_EQ(instance_count(hash("both")), 1);
    EXPECT_EQ(players_in_use(), players - 2);
    EXPECT_EQ(root_of(second, 0), 0u);
    EXPECT_EQ(get(second, svoice::channel_count), 0u);
    EXPECT_EQ(get(second, svoice::instance_key), 0u);
    EXPECT_EQ(get(second, svoice::active), 0);

    const u32 follows = voice(alloc_voice());
    entry::sound_voice_emitter_level.set(0.8f);
    guest_fill(EMITTER, 0, 132);
    wr32(EMITTER + 4, one);
    for (u32 i = 0; i < 3; ++i) wrf(EMITTER + 8 + 4 * i, 7.0f + (float)i);
    gcall<entry::sound_voice_start_emitter>(ctx, follows, EMITTER);
    EXPECT_EQ(get(follows, svoice::emitter), EMITTER);
    EXPECT_EQ(get(follows, svoice::positioned), 1);
    EXPECT_EQ(rdf(svoice::pos_x.at(follows) + 4), 8.0f);
    EXPECT_EQ(get(follows, svoice::volume), 0.8f);
    EXPECT_EQ(get(follows, svoice::distance_scale), 0.8f);
    EXPECT_EQ(get(root_of(follows, 0), splayer::owner), one);
    EXPECT_EQ(instance_count(0x5151u), 2);
}

// With one player left in the pool a two-element start fills only the first root slot; with none
// left the voice still counts as active until its first step finds nothing playing.
TEST_F(SoundPlayerTest, VoiceStartWithThePoolRunningOut) {
    const u32 a = new_sample("a", 1.0f, 1), b = new_sample("b", 1.0f, 1);
    const u32 def = new_def("d", {a, b});
    call(sound_def_set_kind, 0, {def, 0u});
    const u32 hoard = S + 0x1000;
    u32 held = 0;
    while (players_in_use() < 127) ASSERT_EQ(gcall<entry::sound_player_alloc>(ctx, hoard + 4 * held++), 1u);
    const u32 v = voice(alloc_voice());
    gcall<entry::sound_voice_start>(ctx, v, def, 0u, 1.0f, 1.0f);
    EXPECT_NE(root_of(v, 0), 0u);
    EXPECT_EQ(root_of(v, 1), 0u);
    const u32 empty = voice(alloc_voice());
    gcall<entry::sound_voice_start>(ctx, empty, def, 0u, 1.0f, 1.0f);
    EXPECT_EQ(root_of(empty, 0), 0u);
    EXPECT_EQ(get(empty, svoice::active), 1);
    gcall<entry::sound_voice_update>(ctx, empty, 0u);
    EXPECT_EQ(get(empty, svoice::active), 0);
    gcall<entry::sound_voice_stop_now>(ctx, v);
    while (held > 0) gcall<entry::sound_player_free>(ctx, hoard + 4 * --held);
}

// A 2 s fade from volume 1 lowers the voice and its channel frame by frame; at 0 the voice stops
// and lets go of its instance once (another voice of the key keeps its count).
TEST_F(SoundPlayerTest, VoiceFadeOutLowersItsChannelsAndStopsAtZero) {
    const u32 smp = new_sample("w", 1.0f, 1), def = new_def("d", {smp});
    call(sound_def_set_kind, 0, {def, 0u});
    const u32 v = voice(alloc_voice()), other = voice(alloc_voice());
    for (const u32 x : {v, other}) gcall<entry::sound_voice_start>(ctx, x, def, 0u, 1.0f, 1.0f);
    const u32 c = channel_of(root_of(v, 0));
    const float full = get(c, schan::base_volume);
    const i32 channels = get(entry::sound_channel_pool.get(), ipool::taken);
    gcall<entry::sound_voice_fade_out>(ctx, v, 2.0f);
    entry::frame_time.set(0.5f);
    for (const float want : {0.75f, 0.5f, 0.25f}) {
        gcall<entry::sound_voice_update>(ctx, v, 0u);
        EXPECT_FLOAT_EQ(get(v, svoice::volume), want);
        EXPECT_FLOAT_EQ(get(c, schan::base_volume), full * want);
        EXPECT_EQ(get(v, svoice::active), 1);
    }
    gcall<entry::sound_voice_update>(ctx, v, 0u);
    EXPECT_EQ(root_of(v, 0), 0u);
    EXPECT_EQ(get(v, svoice::active), 0);
    EXPECT_EQ(get(v, svoice::fading), 0);
    EXPECT_EQ(get(v, svoice::volume), 1.0f) << "reset to the start level";
    EXPECT_EQ(get(entry::sound_channel_pool.get(), ipool::taken), channels - 1);
    EXPECT_EQ(instance_count(hash("d")), 1);
    gcall<entry::sound_voice_update>(ctx, v, 0u);
    EXPECT_EQ(instance_count(hash("d")), 1) << "released once";
    EXPECT_EQ(get(other, svoice::active), 1);
    gcall<entry::sound_voice_update>(ctx, other, 0u);
    EXPECT_EQ(get(other, svoice::active), 1);
}

// A definition that goes away stops the players of its elements in every voice handed out; the
// rest of the tree plays on. Its own voice's definition going away stops the whole tree, and the
// voice answers inactive at its next step.
TEST_F(SoundPlayerTest, ForgettingANestedDefinitionStopsOnlyItsSubtree) {
    const u32 a = new_sample("a", 1.0f, 1), b = new_sample("b", 1.0f, 1);
    const u32 inner = new_def("inner", {a}), outer = new_def("outer", {inner, b});
    set(inner, sdef::chance, u8{100});
    call(sound_def_set_kind, 0, {inner, 0u});
    call(sound_def_set_kind, 0, {outer, 0u});
    const u32 v = voice(alloc_voice());
    gcall<entry::sound_voice_start>(ctx, v, outer, 0u, 1.0f, 1.0f);
    const u32 nested = root_of(v, 0), plain = root_of(v, 1);
    const u32 leaf = rd32(nested + splayer::CHILDREN);
    ASSERT_NE(leaf, 0u);
    ASSERT_NE(get(leaf, splayer::channel), -1);
    ASSERT_EQ(get(v, svoice::channel_count), 2u);

    call(sound_def_destroy, 0, {inner});
    EXPECT_EQ(get(leaf, splayer::channel), -1);
    EXPECT_EQ(get(leaf, splayer::flags) & splayer::F_ACTIVE, 0u);
    EXPECT_NE(get(nested, splayer::flags) & splayer::F_ACTIVE, 0u) << "its owner is the outer definition";
    EXPECT_NE(get(plain, splayer::channel), -1);
    EXPECT_EQ(get(v, svoice::channel_count), 1u);
    EXPECT_EQ(rd32(v + svoice::channels.offset), plain);
    EXPECT_EQ(entry::sound_forget_def_arg.get(), 0u);

    const i32 players = players_in_use();
    gcall<entry::sound_voices_forget_def>(ctx, outer);
    EXPECT_EQ(rd32(nested + splayer::CHILDREN), 0u);
    EXPECT_EQ(players_in_use(), players - 1) << "the nested player's child went back";
    EXPECT_EQ(get(plain, splayer::channel), -1);
    EXPECT_EQ(get(v, svoice::channel_count), 0u);
    gcall<entry::sound_voice_update>(ctx, v, 0u);
    EXPECT_EQ(get(v, svoice::active), 0);
}

// A new voice position reaches the channels placed at the voice, not one of a fixed placement.
TEST_F(SoundPlayerTest, VoicePositionMovesOnlyPlacedChannels) {
    const u32 smp = new_sample("w", 1.0f, 1);
    const u32 placed = new_def("placed", {smp}), fixed = new_def("fixed", {smp});
    set(placed, sdef::placement, 2u);
    set(fixed, sdef::placement, 3u);
    const u32 outer = new_def("outer", {placed, fixed});
    for (const u32 d : {placed, fixed}) set(d, sdef::chance, u8{100});
    call(sound_def_set_kind, 0, {outer, 0u});
    for (u32 i = 0; i < 3; ++i) wrf(POS + 4 * i, 1.0f);
    const u32 v = voice(alloc_voice());
    gcall<entry::sound_voice_start>(ctx, v, outer, POS, 1.0f, 1.0f);
    const u32 moving = channel_of(rd32(root_of(v, 0) + splayer::CHILDREN));
    const u32 still = channel_of(rd32(root_of(v, 1) + splayer::CHILDREN));
    ASSERT_EQ(get(v, svoice::channel_count), 2u);
    const float before = get(still, schan::pos_x);
    for (u32 i = 0; i < 3; ++i) wrf(POS + 0x40 + 4 * i, 5.0f + (float)i);
    gcall<entry::sound_voice_apply_position>(ctx, v, POS + 0x40);
    EXPECT_EQ(get(moving, schan::pos_x), 5.0f);
    EXPECT_EQ(get(moving, schan::pos_z), 7.0f);
    EXPECT_EQ(get(still, schan::pos_x), before);
    EXPECT_EQ(rdf(svoice::pos_x.at(v) + 8), 7.0f);
}

// ---- Playing a sound and its handle ------------------------------------------------------------
// The definitions play a looping sample from the context's registry, so voices start for real.
class SoundPlayTest : public SoundPlayerTest {
protected:
    void SetUp() override {
        SoundPlayerTest::SetUp();
        entry::sound_channel_reserve.set(2);
        entry::sound_play_audible_min.set(150.0f);
        entry::sound_voice_volume_default.set(0.625f);
        entry::sound_voice_pitch_default.set(0.375f);
        smp = new_sample("w", 1.0f, 1);
    }
    u32 smp = 0;
    u32 def(const std::string& name) {
        const u32 d = new_def(name, {smp});
        call(sound_def_set_kind, 0, {d, 0u});
        return d;
    }
    // v0 of a play with the handle word (or none), the position (or none) and the two floats.
    u32 play(u32 d, u32 handle_word, u32 position, float volume = 1.0f, float scale = 1.0f) {
        ctx.setf(12, volume);
        ctx.setf(13, scale);
        return call(sound_play_def, 0, {d, handle_word, position});
    }
    static i32 voices_taken() { return get(entry::sound_voice_pool.get(), ipool::taken); }
    static std::vector<u32> rng() { return {rd32(entry::rng_main), rd32(entry::rng_main + 4)}; }
};

// Each refusal writes -1 over the handle (even a valid one) and answers -1, and only a chance
// below 100 draws a number; the looping sound
// without a handle word touches nothing, not even the generator; an exhausted pool answers 0.
TEST_F(SoundPlayTest, PlayPathRefusalsAndWhatTheyLeaveBehind) {
    const u32 far_away = POS + 0x40;
    for (u32 i = 0; i < 3; ++i) wrf(far_away + 4 * i, 1000.0f);
    entry::sound_listener_count.set(1);
    guest_fill(entry::sound_listener_positions, 0, 12);
    const u32 other_key = 0x40u, same_bucket = other_key + 32u;
    enum Want { PLAYS, REFUSED, NO_VOICE, UNTOUCHED };
    struct Case {
        const char* what;
        u8 chance, looping;
        bool handle;
        u32 position;
        float scale;
        i32 busy_channels, limit, same_key_voices, bucket_voices;
        bool pool_empty;
        Want want;
        bool draws;
    };
    const Case cases[] = {
        {"chance 100 plays", 100, 0, true, 0, 1.0f, 0, 0, 0, 0, false, PLAYS, false},
        {"chance 0 draws once", 0, 0, true, 0, 1.0f, 0, 0, 0, 0, false, REFUSED, true},
        {"looping without a handle", 0, 1, false, 0, 1.0f, 0, 0, 0, 0, false, UNTOUCHED, false},
        {"15 of 16 channels busy, reserve 2 (chance 100 draws nothing)", 100, 0, true, 0, 1.0f, 15, 0, 0, 0, false, REFUSED, false},
        {"14 of 16 busy leaves the reserve", 100, 0, true, 0, 1.0f, 14, 0, 0, 0, false, PLAYS, false},
        {"out of every listener's reach", 100, 0, true, far_away, 1.0f, 0, 0, 0, 0, false, REFUSED, false},
        {"reach at the threshold needs no test", 100, 0, true, far_away, 1.5f, 0, 0, 0, 0, false, PLAYS, false},
        {"a looping sound is never range tested", 100, 1, true, far_away, 1.0f, 0, 0, 0, 0, false, PLAYS, false},
        {"limit 3 with 3 of its key", 100, 0, true, 0, 1.0f, 0, 3, 3, 0, false, REFUSED, false},
        {"limit 3, another key in its bucket", 100, 0, true, 0, 1.0f, 0, 3, 2, 5, false, PLAYS, false},
        {"every voice out", 100, 0, true, 0, 1.0f, 0, 0, 0, 0, true, NO_VOICE, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const u32 d = def(k.what);
        set(d, sdef::chance, k.chance);
        set(d, sdef::looping, k.looping);
        set(d, sdef::audible, 100.0f);  // times 1.5 reaches the threshold of 150
        set(d, sdef::instance_limit, (u32)k.limit);
        set(d, sdef::instance_key, other_key);
        std::vector<u32> keys;
        for (i32 i = 0; i < k.same_key_voices; ++i) keys.push_back(other_key);
        for (i32 i = 0; i < k.bucket_voices; ++i) keys.push_back(same_bucket);
        for (const u32 key : keys) call(sound_instance_add, 0, {key});
        std::vector<i32> busy, hoard;
        for (i32 i = 0; i < k.busy_channels; ++i) busy.push_back(index_pool_take(entry::sound_device_pool_high.get()));
        while (k.pool_empty && voices_taken() < svoice::COUNT) hoard.push_back(index_pool_take(entry::sound_voice_pool.get()));

        wr32(HANDLE, 7u);
        const auto before = rng();
        const i32 taken = voices_taken();
        const u32 r = play(d, k.handle ? HANDLE : 0u, k.position, 1.0f, k.scale);
        // A sound that plays draws for its variation; the play path itself only for the chance.
        if (k.want != PLAYS) {
            EXPECT_EQ(rng() != before, k.draws);
        }
        switch (k.want) {
        case PLAYS: {
            const i32 h = (i32)rd32(HANDLE);
            ASSERT_NE(h, -1);
            EXPECT_EQ(r, voice(h));
            EXPECT_EQ(get(voice(h), svoice::active), 1);
            EXPECT_EQ(voices_taken(), taken + 1);
            break;
        }
        case REFUSED:
            EXPECT_EQ(r, 0xFFFFFFFFu);
            EXPECT_EQ(rd32(HANDLE), 0xFFFFFFFFu);
            EXPECT_EQ(voices_taken(), taken);
            break;
        case NO_VOICE:
            EXPECT_EQ(r, 0u);
            EXPECT_EQ(rd32(HANDLE), 0xFFFFFFFFu);
            break;
        case UNTOUCHED:
            EXPECT_EQ(r, 0xFFFFFFFFu);
            EXPECT_EQ(rd32(HANDLE), 7u);
            EXPECT_EQ(voices_taken(), taken);
            break;
        }
        if (k.want == PLAYS) stop((i32)rd32(HANDLE), 0.0f);
        for (const i32 i : busy) sound_pool_give_back(ctx, entry::sound_device_pool_high.get(), i);
        for (const i32 i : hoard) sound_pool_give_back(ctx, entry::sound_voice_pool.get(), i);
        for (const u32 key : keys) call(sound_key_release, 0, {key});
    }
}

// Found by id in the default bank; a voice started without a handle word frees itself (release
// byte 1), one with a word belongs to its caller (0); the key counts the live voices.
TEST_F(SoundPlayTest, PlayByIdAndTheReleaseByte) {
    const u32 d = def("by id");
    set(d, sdef::instance_key, 0x77u);
    EXPECT_EQ(call(sound_play_id, 0, {hash("by id"), 1u}), d);
    EXPECT_EQ(call(sound_play_id, 0, {0x1234567u, 1u}), 0u);
    EXPECT_EQ(play(0, HANDLE, 0), 0xFFFFFFFFu);
    const u32 loose = play(d, 0, 0);
    ASSERT_NE(loose, 0u);
    EXPECT_EQ(get(loose, svoice::released), 1);
    const u32 held = play(d, HANDLE, POS, 0.5f, 2.0f);
    EXPECT_EQ(held, voice((i32)rd32(HANDLE)));
    EXPECT_EQ(get(held, svoice::released), 0);
    EXPECT_EQ(get(held, svoice::volume), 0.5f);
    EXPECT_EQ(get(held, svoice::distance_scale), 2.0f);
    EXPECT_EQ(call(sound_instance_count, 0, {0x77u}), 2u);
    EXPECT_EQ(call(sound_instance_count, 0, {0x77u + 32u}), 0u);
}

// Releasing: -1 stays -1; a one-shot plays on, a loop is silenced; either way the voice is left
// to the service, which gives the index back once the voice has stopped, and not before.
TEST_F(SoundPlayTest, ReleasedVoicesGoBackOnlyOnceStopped) {
    wr32(HANDLE, 0xFFFFFFFFu);
    EXPECT_EQ(call(sound_release_handle, 0, {HANDLE}), 0xFFFFFFFFu);
    EXPECT_EQ(rd32(HANDLE), 0xFFFFFFFFu);

    const u32 oneshot = def("oneshot"), loop = def("loop");
    set(loop, sdef::looping, 1);
    play(oneshot, HANDLE, 0);
    const i32 a = (i32)rd32(HANDLE);
    play(loop, HANDLE + 4, 0);
    const i32 b = (i32)rd32(HANDLE + 4);
    EXPECT_EQ(call(sound_voice_flagged, 0, {(u32)a}), 0u);
    EXPECT_EQ(call(sound_voice_flagged, 0, {(u32)b}), 1u);
    EXPECT_EQ(call(sound_release_handle, 0, {HANDLE}), 0xFFFFFFFFu);
    EXPECT_EQ(call(sound_release_handle, 0, {HANDLE + 4}), 0xFFFFFFFFu);
    EXPECT_EQ(rd32(HANDLE), 0xFFFFFFFFu);
    EXPECT_NE(root_of(voice(a), 0), 0u) << "the one-shot sounds on";
    EXPECT_EQ(root_of(voice(b), 0), 0u) << "the loop is silenced";
    for (const i32 h : {a, b}) EXPECT_EQ(get(voice(h), svoice::released), 1);

    const i32 taken = voices_taken();
    call(sound_voice_service, 0, {(u32)a});
    EXPECT_EQ(voices_taken(), taken) << "still sounding";
    call(sound_voice_service, 0, {(u32)b});
    EXPECT_EQ(voices_taken(), taken - 1);
    // A voice that stopped while its caller holds the handle stays taken.
    play(oneshot, HANDLE, 0);
    const i32 c = (i32)rd32(HANDLE);
    gcall<entry::sound_voice_stop_now>(ctx, voice(c));
    call(sound_voice_service, 0, {(u32)c});
    EXPECT_TRUE(index_pool_holds(entry::sound_voice_pool.get(), c));
    call(sound_release_handle, 0, {HANDLE});
    call(sound_voice_service, 0, {(u32)c});
    EXPECT_FALSE(index_pool_holds(entry::sound_voice_pool.get(), c));
    // At shutdown only voices nobody holds are stopped.
    play(loop, HANDLE, 0);
    const i32 held = (i32)rd32(HANDLE);
    call(sound_voice_stop_if_auto, 0, {(u32)held});
    EXPECT_NE(root_of(voice(held), 0), 0u);
    set(voice(held), svoice::released, u8{1});
    call(sound_voice_stop_if_auto, 0, {(u32)held});
    EXPECT_EQ(root_of(voice(held), 0), 0u);
    EXPECT_FALSE(index_pool_holds(entry::sound_voice_pool.get(), held));
}

// The setters reach the voice and its channels; -1 gets the image's defaults; the audible radius
// is the far distance times the distance scale.
TEST_F(SoundPlayTest, HandleSettersGettersAndTheAudibleRadius) {
    const u32 d = def("levels");
    set(d, sdef::far_distance, 40.0f);
    play(d, HANDLE, 0, 1.0f, 0.5f);
    const u32 h = rd32(HANDLE), v = voice((i32)h);
    ctx.setf(12, 0.25f);
    call(sound_voice_set_volume, 0, {h});
    ctx.setf(12, 1.5f);
    call(sound_voice_set_pitch_factor, 0, {h});
    call(sound_voice_get_volume, 0, {h});
    EXPECT_EQ(ctx.getf(0), 0.25f);
    call(sound_voice_get_f20, 0, {h});
    EXPECT_EQ(ctx.getf(0), 1.5f);
    call(sound_voice_audible_radius, 0, {h});
    EXPECT_EQ(ctx.getf(0), 20.0f);
    ctx.setf(12, 2.0f);
    call(sound_voice_set_distance_scale, 0, {h});
    call(sound_voice_audible_radius, 0, {h});
    EXPECT_EQ(ctx.getf(0), 80.0f);
    const u32 c = channel_of(rd32(v + svoice::channels.offset));
    EXPECT_EQ(get(c, schan::far_distance), 80.0f);

    call(sound_voice_get_volume, 0, {0xFFFFFFFFu});
    EXPECT_EQ(ctx.getf(0), 0.625f);
    call(sound_voice_get_f20, 0, {0xFFFFFFFFu});
    EXPECT_EQ(ctx.getf(0), 0.375f);
    call(sound_voice_audible_radius, 0, {0xFFFFFFFFu});
    EXPECT_EQ(ctx.getf(0), 0.0f);
    EXPECT_EQ(call(sound_voice_flagged, 0, {0xFFFFFFFFu}), 0u);
}

// The voice's root players are read up to the first empty slot: a loop behind a gap is not seen,
// nor is its far distance.
TEST_F(SoundPlayTest, RootPlayersBehindAnEmptySlotAreNotVisited) {
    const u32 near = def("near"), far_loop = def("far loop");
    set(near, sdef::far_distance, 10.0f);
    set(far_loop, sdef::far_distance, 90.0f);
    set(far_loop, sdef::looping, u8{1});
    const i32 h = alloc_voice();
    const u32 v = voice(h), roots = v + svoice::roots.offset;
    set(v, svoice::distance_scale, 1.0f);
    const u32 first = BLOCK, behind = BLOCK + 0x40;  // only word 0, the definition, is read
    set(first, splayer::owner, near);
    set(behind, splayer::owner, far_loop);
    wr32(roots, first);
    wr32(roots + 4, 0);
    wr32(roots + 8, behind);
    EXPECT_EQ(call(sound_voice_flagged, 0, {(u32)h}), 0u);
    call(sound_voice_audible_radius, 0, {(u32)h});
    EXPECT_EQ(ctx.getf(0), 10.0f);
    wr32(roots + 4, behind);
    EXPECT_EQ(call(sound_voice_flagged, 0, {(u32)h}), 1u);
    call(sound_voice_audible_radius, 0, {(u32)h});
    EXPECT_EQ(ctx.getf(0), 90.0f);
    guest_fill(roots, 0, 16);
}

// ---- The per-frame service ---------------------------------------------------------------------
class SoundServiceTest : public SoundPlayTest {
protected:
    void SetUp() override {
        SoundPlayTest::SetUp();
        options(1.0f, 0.8f, 0.6f);
        entry::sound_listener_velocity_factor.set(1.0f);
        entry::sound_keyed_value_epsilon.set(0.125f);
    }
    // The options' master volume and the two levels the service makes of it.
    static void options(float master, float level0, float level1) {
        wrf(entry::save_record + 100, master);
        wrf(entry::save_record + 104, level1);
        wrf(entry::save_record + 108, level0);
    }
    void frame() { call(sound_service, 0); }
    static float level(u32 i) { return rdf(entry::sound_master_levels + 4 * i); }
    static float saved(u32 i) { return rdf(entry::sound_saved_levels + 4 * (1 - i)); }
    // View i as active (or not) at p.
    static void view(u32 i, bool active, float x, float y, float z) {
        const u32 v = render_ctx_record(i);
        wrf(v, x);
        wrf(v + 4, y);
        wrf(v + 8, z);
        for (u32 k = 0; k < 9; ++k) wrf(v + rctx::ROTATION + 4 * k, (float)(10 * i + k));
        set(v, rctx::draw_world, (u8)(active ? 1 : 0));
    }
};

// A muted level is put aside and forced to 0 every frame, whatever the options say; unmuted, the
// options' level stands. An unmuted level of 0 takes the saved one back once and then stays 0.
// An index other than 0 or 1 names no level.
TEST_F(SoundServiceTest, MuteForcesItsLevelToZeroAndUnmuteGivesItBackOnce) {
    wr8(entry::sound_mute_bytes + 1, 1);
    frame();
    EXPECT_EQ(level(0), 0.8f);
    EXPECT_EQ(level(1), 0.0f);
    EXPECT_EQ(saved(1), 0.6f);
    options(1.0f, 0.8f, 0.5f);
    frame();
    EXPECT_EQ(level(1), 0.0f);
    EXPECT_EQ(saved(1), 0.5f);
    wr8(entry::sound_mute_bytes + 1, 0);
    frame();
    EXPECT_EQ(level(1), 0.5f);
    options(1.0f, 0.8f, 0.0f);
    frame();
    EXPECT_EQ(level(1), 0.5f) << "the level the mute put aside";
    EXPECT_EQ(saved(1), 0.0f);
    frame();
    EXPECT_EQ(level(1), 0.0f);

    log_capture_clear();
    ctx.setf(12, 0.25f);
    call(sound_master_level_set, 0, {2u});
    EXPECT_TRUE(log_contains("sound: master level 2 does not exist; ignored"));
    EXPECT_EQ(rdf(entry::sound_master_levels + 8), 0.0f);
    call(sound_master_level_get, 0, {1u});
    EXPECT_EQ(ctx.getf(0), 0.0f);
}

// Listeners come from the active views only; a first use and a standing clock give no velocity,
// a move gives (new - old) times the image's factor over the step. The switch and the game's draw
// override both keep the table as it is.
TEST_F(SoundServiceTest, ListenersFollowTheActiveViews) {
    entry::sound_listeners_enabled.set(1);
    entry::view_count.set(2);
    entry::game_delta.set(0.5f);
    view(0, false, 9.0f, 9.0f, 9.0f);
    view(1, true, 1.0f, 2.0f, 3.0f);
    frame();
    ASSERT_EQ(entry::sound_listener_count.get(), 1);
    EXPECT_EQ(rdf(entry::sound_listener_positions + 8), 3.0f);
    EXPECT_EQ(rdf(entry::sound_listener_orientations + 32), 18.0f);
    EXPECT_EQ(rdf(entry::sound_listener_velocities), 0.0f) << "first use";
    EXPECT_EQ(entry::view_current.get(), render_ctx_record(1));
    view(1, true, 2.0f, 2.0f, 3.0f);
    frame();
    EXPECT_EQ(rdf(entry::sound_listener_velocities), 2.0f);
    EXPECT_EQ(rdf(entry::sound_listener_velocities + 4), 0.0f);
    entry::game_delta.set(0.0f);
    view(1, true, 4.0f, 2.0f, 3.0f);
    frame();
    EXPECT_EQ(rdf(entry::sound_listener_velocities), 0.0f) << "no game time passed";

    entry::draw_override.set(1);
    view(1, false, 4.0f, 2.0f, 3.0f);
    frame();
    EXPECT_EQ(entry::sound_listener_count.get(), 1);
    entry::draw_override.set(0);
    frame();
    EXPECT_EQ(entry::sound_listener_count.get(), 0) << "no active view";
}

// The network's pair changes only for a new key or a value beyond the tolerance; the occlusion
// pass moves on after a frame without tests, never with no budget; the time scale is applied
// once per change.
TEST_F(SoundServiceTest, KeyedValueOcclusionPassAndTimeScale) {
    const auto keyed = [&](u32 key, float value) {
        ctx.setf(12, value);
        call(sound_key_value_set, 0, {key});
    };
    keyed(5, 1.0f);
    keyed(5, 1.125f);
    EXPECT_EQ(entry::sound_keyed_value_level.get(), 1.0f);
    keyed(5, 1.25f);
    EXPECT_EQ(entry::sound_keyed_value_level.get(), 1.25f);
    keyed(6, 1.25f);
    EXPECT_EQ(entry::sound_keyed_value.get(), 6);

    entry::sound_occlusion_budget.set(0);
    const i32 pass = entry::sound_occlusion_pass.get();
    frame();
    EXPECT_EQ(entry::sound_occlusion_pass.get(), pass);
    entry::sound_occlusion_budget.set(500);
    frame();
    EXPECT_EQ(entry::sound_occlusion_pass.get(), pass + 1);

    entry::sound_scale_enabled.set(1);
    entry::time_scale.set(0.5f);
    frame();
    EXPECT_EQ(entry::sound_global_level_scale.get(), 0.5f);
    entry::paused.set(1);
    frame();
    EXPECT_EQ(entry::sound_global_level_scale.get(), 0.0f) << "a stopped clock pitches to 0";
}

// One frame services the voices: a finished voice nobody holds goes back to the pool.
TEST_F(SoundServiceTest, TheFrameRecyclesFinishedLooseVoices) {
    const u32 d = def("loose");
    const u32 v = play(d, 0, 0);
    ASSERT_NE(v, 0u);
    const i32 h = (i32)((v - entry::sound_voice_table.get()) / svoice::size);
    frame();
    EXPECT_TRUE(index_pool_holds(entry::sound_voice_pool.get(), h)) << "still sounding";
    gcall<entry::sound_voice_stop_now>(ctx, v);
    frame();
    EXPECT_FALSE(index_pool_holds(entry::sound_voice_pool.get(), h));
    EXPECT_EQ(entry::sound_mix_changed.get(), 0);
}

// A new time scale reaches, on the device, the channels that follow it and play, not a paused
// one and not one that does not follow; a frame with the scale unchanged reaches none.
TEST_F(SoundServiceTest, ANewTimeScaleRepitchesOnlyFollowingUnpausedChannels) {
    constexpr u32 SAMPLE = 7;
    sound_image::lock_calls_install();
    sound_image::playing_channels_put(SAMPLE, 1000.0f);
    const u32 following = schan::F_FOLLOW_TIME_SCALE;
    const struct { u32 flags, device; } channels[] = {{following, 3}, {following | schan::F_PAUSED, 4}, {0, 5}};
    for (const auto& k : channels) {
        const i32 h = index_pool_take(entry::sound_channel_pool.get());
        ASSERT_NE(h, -1);
        const u32 c = entry::sound_channel_table.get() + schan::size * (u32)h;
        set(c, schan::device, (i32)k.device);
        set(c, schan::flags, k.flags);
        set(c, schan::base_volume, 1.0f);
        set(c, schan::pitch, 1.0f);
        set(c, schan::voice_pitch, 2.0f);
    }
    const auto pitch = [](u32 device) { return get(snd::voice_at(device), snd::voice::pitch); };
    entry::sound_scale_enabled.set(1);
    entry::time_scale.set(0.25f);
    frame();
    EXPECT_EQ(pitch(3), 500);
    EXPECT_EQ(pitch(4), sound_image::VOICE_UNSET) << "paused";
    EXPECT_EQ(pitch(5), sound_image::VOICE_UNSET) << "does not follow the scale";
    set(snd::voice_at(3), snd::voice::pitch, sound_image::VOICE_UNSET);
    frame();
    EXPECT_EQ(pitch(3), sound_image::VOICE_UNSET) << "the scale did not change";
}

// ---- Emitters ----------------------------------------------------------------------------------
// A sphere emitter of radius 10 at the origin, with one listener: out at exactly 10, in closer;
// disabled, with no listener or with every emitter switched off its voice stops.
TEST_F(SoundPlayTest, EmittersHoldAVoiceWhileAListenerIsInside) {
    const u32 emitter_set = call(sound_emitter_set_get, 0, {9u, 0u});
    ASSERT_NE(emitter_set, 0u);
    EXPECT_EQ(call(sound_emitter_set_get, 0, {9u, 0u}), emitter_set) << "found, not made again";
    const u32 e = call(sound_emitter_acquire, 0, {emitter_set, 12u});
    ASSERT_NE(e, 0u);
    EXPECT_EQ(get(e, semitter::id), 12u);
    EXPECT_EQ(get(e, semitter::voice), -1);
    EXPECT_EQ(get(e, semitter::start_request), 1);
    EXPECT_EQ(get(e, semitter::enabled), 0);
    EXPECT_NE(get(e, semitter::region), 0u);
    set(e, semitter::def, def("placed"));
    set(e, semitter::outer_distance, 10.0f);
    call(sound_emitter_update_radius, 0, {e});
    set(e, semitter::enabled, u8{1});
    const auto listener_at = [](float x) {
        entry::sound_listener_count.set(1);
        wrf(entry::sound_listener_positions, x);
        wrf(entry::sound_listener_positions + 4, 0.0f);
        wrf(entry::sound_listener_positions + 8, 0.0f);
    };
    const auto update = [&] {
        entry::sound_emitters_active.set(0);
        call(sound_emitter_update, 0, {9u, e});
    };
    listener_at(10.0f);
    update();
    EXPECT_EQ(get(e, semitter::voice), -1) << "on the outer distance is out";
    listener_at(9.5f);
    update();
    const i32 h = get(e, semitter::voice);
    ASSERT_NE(h, -1);
    EXPECT_EQ(get(voice(h), svoice::emitter), e);
    EXPECT_EQ(get(voice(h), svoice::active), 1);
    EXPECT_EQ(get(e, semitter::start_request), 0);
    EXPECT_EQ(entry::sound_emitters_active.get(), 1u);
    update();
    EXPECT_EQ(get(e, semitter::voice), h) << "kept while the listener stays";
    set(e, semitter::enabled, u8{0});
    update();
    EXPECT_EQ(get(e, semitter::voice), -1) << "disabled with a listener inside";
    EXPECT_FALSE(index_pool_holds(entry::sound_voice_pool.get(), h));
    set(e, semitter::enabled, u8{1});
    update();
    ASSERT_NE(get(e, semitter::voice), -1);
    entry::sound_listener_count.set(0);
    update();
    EXPECT_EQ(get(e, semitter::voice), -1) << "no listeners";
    listener_at(0.0f);
    entry::sound_emitters_off.set(1);
    update();
    EXPECT_EQ(get(e, semitter::voice), -1) << "every emitter off";
    entry::sound_emitters_off.set(0);
}

// Ids keep the counters ahead; 999 takes the next free low id; a taken id or a set being walked
// refuses. Removing the selected set clears the selection; an unknown key answers 0.
TEST_F(SoundPlayTest, EmitterIdsAndSets) {
    entry::sound_emitter_next_id_low.set(100000);
    entry::sound_emitter_next_id_high.set(200000);
    const u32 emitter_set = call(sound_emitter_set_get, 0, {9u, 0u});
    ASSERT_NE(call(sound_emitter_acquire, 0, {emitter_set, 100005u}), 0u);
    EXPECT_EQ(entry::sound_emitter_next_id_low.get(), 100006u);
    ASSERT_NE(call(sound_emitter_acquire, 0, {emitter_set, 100007u}), 0u);
    const u32 a = call(sound_emitter_acquire, 0, {emitter_set, 999u});
    const u32 b = call(sound_emitter_acquire, 0, {emitter_set, 999u});
    EXPECT_EQ(get(a, semitter::id), 100008u);
    EXPECT_EQ(get(b, semitter::id), 100009u);
    ASSERT_NE(call(sound_emitter_acquire, 0, {emitter_set, 200010u}), 0u);
    EXPECT_EQ(entry::sound_emitter_next_id_high.get(), 200011u);
    EXPECT_EQ(entry::sound_emitter_next_id_low.get(), 100010u);
    EXPECT_EQ(call(sound_emitter_acquire, 0, {emitter_set, 100005u}), 0u) << "taken";
    set(emitter_set, ktree::busy_flag, u8{1});
    EXPECT_EQ(call(sound_emitter_acquire, 0, {emitter_set, 5u}), 0u) << "being walked";
    set(emitter_set, ktree::busy_flag, u8{0});
    // A child set skips the ids its parent uses.
    const u32 child = call(sound_emitter_set_get, 0, {10u, 9u});
    EXPECT_EQ(get(child, ktree::parent), emitter_set);
    entry::sound_emitter_next_id_low.set(100005);
    EXPECT_EQ(get(call(sound_emitter_acquire, 0, {child, 999u}), semitter::id), 100006u);

    entry::sound_emitter_set_current.set(emitter_set);
    EXPECT_EQ(call(sound_emitter_set_remove, 0, {9u}), 1u);
    EXPECT_EQ(entry::sound_emitter_set_current.get(), 0u);
    EXPECT_EQ(call(sound_emitter_sets_find, 0, {entry::sound_emitter_trees, 9u, 0u}), 0u);
    EXPECT_EQ(call(sound_emitter_set_remove, 0, {9u}), 0u);
}

// The methods the game's objects call: switching, a fresh start request, a move that takes the
// voice along, and taking, asking after and stopping the voice. A start with chance 100 leaves
// the generator alone; one that loses its draw starts nothing.
TEST_F(SoundPlayTest, EmitterMethodsAndItsStartChance) {
    const u32 e = call(sound_emitter_acquire, 0, {call(sound_emitter_set_get, 0, {9u, 0u}), 20u});
    ASSERT_NE(e, 0u);
    const u32 d = def("method");
    set(e, semitter::def, d);
    set(e, semitter::start_request, u8{0});
    call(sound_emitter_enable, 0, {e});
    EXPECT_EQ(get(e, semitter::enabled), 1);
    call(sound_emitter_disable, 0, {e});
    EXPECT_EQ(get(e, semitter::enabled), 0);
    call(sound_emitter_trigger, 0, {e});
    EXPECT_EQ(get(e, semitter::enabled), 1);
    EXPECT_EQ(get(e, semitter::start_request), 1);

    for (u32 i = 0; i < 3; ++i) wrf(POS + 4 * i, 2.0f + (float)i);
    call(sound_emitter_set_position, 0, {e, POS});
    EXPECT_EQ(rdf(e + semitter::position + 8), 4.0f);
    EXPECT_EQ(call(sound_emitter_has_voice, 0, {e}), 0u);
    EXPECT_EQ(call(sound_emitter_voice_status, 0, {e}), 0u);

    call(sound_emitter_take_voice, 0, {e});
    const i32 h = get(e, semitter::voice);
    ASSERT_NE(h, -1);
    EXPECT_EQ(call(sound_emitter_has_voice, 0, {e}), 1u);
    EXPECT_EQ(call(sound_emitter_voice_status, 0, {e}), 0u) << "taken, not started";

    set(d, sdef::chance, u8{100});
    // The emitter's start takes the mixer's solo constant as the voice's volume and distance
    // scale, not the float the voice's own emitter start reads.
    entry::mix_solo_constant.set(0.625f);
    entry::sound_voice_emitter_level.set(0.8f);
    auto before = rng();
    call(sound_emitter_start, 0, {(u32)h, e});
    EXPECT_EQ(call(sound_emitter_voice_status, 0, {e}), 1u);
    EXPECT_EQ(get(voice(h), svoice::emitter), e);
    EXPECT_EQ(get(voice(h), svoice::volume), 0.625f);
    EXPECT_EQ(get(voice(h), svoice::distance_scale), 0.625f);
    EXPECT_EQ(get(voice(h), svoice::positioned), 1);
    EXPECT_EQ(rdf(svoice::pos_x.at(voice(h)) + 4), 3.0f) << "where the emitter stands";
    set(d, sdef::chance, u8{0});
    gcall<entry::sound_voice_stop_now>(ctx, voice(h));
    before = rng();
    call(sound_emitter_start, 0, {(u32)h, e});
    EXPECT_NE(rng(), before) << "chance 0 draws";
    EXPECT_EQ(call(sound_emitter_voice_status, 0, {e}), 0u) << "and starts nothing";
    set(d, sdef::chance, u8{100});
    call(sound_emitter_start, 0, {(u32)h, e});
    ASSERT_EQ(call(sound_emitter_voice_status, 0, {e}), 1u);

    for (u32 i = 0; i < 3; ++i) wrf(POS + 4 * i, 7.0f);
    call(sound_emitter_set_position, 0, {e, POS});
    EXPECT_EQ(rdf(svoice::pos_x.at(voice(h)) + 8), 7.0f) << "the voice moved along";

    call(sound_emitter_stop, 0, {e});
    EXPECT_EQ(get(e, semitter::voice), -1);
    EXPECT_FALSE(index_pool_holds(entry::sound_voice_pool.get(), h));
    EXPECT_EQ(call(sound_emitter_has_voice, 0, {e}), 0u);
}

// The file's statics: the set tree starts empty, and at exit the sets left behind go with their
// emitters (whose regions are deleted).
TEST_F(SoundPlayTest, EmitterStaticsEmptyTheSetsAndFreeWhatIsLeft) {
    gcall<entry::sound_emitter_statics>(ctx, 1u, 0xFFFFu);
    EXPECT_EQ(get(entry::sound_emitter_trees, ktree::root), 0u);
    const u32 s = call(sound_emitter_set_get, 0, {4u, 0u});
    const u32 e = call(sound_emitter_acquire, 0, {s, 3u});
    ASSERT_NE(e, 0u);
    const u32 region = get(e, semitter::region);
    ASSERT_TRUE(services_test::heap_holds(region));
    gcall<entry::sound_emitter_statics>(ctx, 0u, 0xFFFFu);
    EXPECT_FALSE(services_test::heap_holds(region));
    EXPECT_FALSE(services_test::heap_holds(s - 4)) << "the set's node (its key comes first)";
    gcall<entry::sound_emitter_statics>(ctx, 1u, 0xFFFFu);
    EXPECT_EQ(get(entry::sound_emitter_trees, ktree::root), 0u);
    EXPECT_EQ(get(entry::sound_emitter_trees, ktree::count), 0);
}
}  // namespace sound_manager_test
