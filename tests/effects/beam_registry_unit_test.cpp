// The beam registry: adding with serials, the full registry, swap-with-last removal, the frame
// update (ageing, movement, retirement in the same pass, held entries, pending steps), the entry
// queries, bank indices and the checks on beams that arrive from the network.
#include <bit>
#include <cmath>
#include <limits>
#include <vector>
#include "game/effects/render/beam_registry.h"
#include "game/engine/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/resources/entries.h"
#include "game/resources/resources.h"
#include "tests/engine/stream_fixture.h"
#include "tests/platform/memory_file.h"
#include "tests/platform/services_fixture.h"
#include "tests/sound/sound_image.h"
#include "tests/support/stub_table.h"
#include "tests/resources/idle_loader.h"

namespace effects_beam_registry_unit_test {
namespace {

namespace {
constexpr u32 DEF = 0x09200000u, P0 = 0x09200100u, P1 = 0x09200110u, OUT = 0x09200200u;
constexpr u32 MSG = 0x09201000u, PAYLOAD = 0x09201100u, DEFS = 0x09202000u;

void put_vec(u32 a, float x, float y, float z) {
    wrf(a, x);
    wrf(a + 4, y);
    wrf(a + 8, z);
}
Vec3 vec(u32 a) { return Vec3{rdf(a), rdf(a + 4), rdf(a + 8)}; }

// A definition: widths 4 (life 1) and 2 (life 0), speeds back 1 and front 3, fade 0.5, a
// resolved bank index, colours live (1, 0.5, 0.25, 1) / (0, 1, 0, 0.5) and dead all zero.
void put_def(u32 d) {
    for (u32 off = 0; off < fxdef::size; off += 4) wr32(d + off, 0);
    set(d, fxdef::width_live, 4.0f);
    set(d, fxdef::width_dead, 2.0f);
    set(d, fxdef::back_speed, 1.0f);
    set(d, fxdef::front_speed, 3.0f);
    set(d, fxdef::fade_rate, 0.5f);
    set(d, fxdef::texture_key, 0xABCDu);
    set(d, fxdef::bank_index, 3);
    const float live_a[4] = {1.0f, 0.5f, 0.25f, 1.0f}, live_b[4] = {0.0f, 1.0f, 0.0f, 0.5f};
    for (u32 c = 0; c < 4; ++c) {
        wrf(d + fxdef::COLOUR_A_LIVE + 4 * c, live_a[c]);
        wrf(d + fxdef::COLOUR_B_LIVE + 4 * c, live_b[c]);
    }
}
}  // namespace

class BeamRegistryTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        entry::fxreg_min_length_sq.set(0.25f);
        entry::fxreg_initial_factor.set(1.0f);
        entry::fxreg_initial_step.set(-1.0f);  // most tests: the frame step from the first update
        entry::fxreg_used_step.set(-1.0f);
        entry::game_delta.set(0.5f);
        entry::view_current.set(render_ctx_record(0));
        set(render_ctx_record(0), rctx::view_tag, (u8)0xFF);
        put_def(DEF);
        put_vec(P0, 0.0f, 0.0f, 0.0f);
        put_vec(P1, 0.0f, 0.0f, 2.0f);
        gcall<entry::fxreg_reset>(ctx);
    }
    u32 add() { return gcall<entry::fxreg_add_segment>(ctx, P0, P1, DEF); }
    u32 count() { return entry::fxreg_count.get(); }
    u32 slot(u32 i) { return rd32(entry::fxreg_slots + 4 * i); }
    void update() { gcall<entry::fxreg_update>(ctx); }
};

TEST_F(BeamRegistryTest, AddFillsTheEntryAndHandsOutSerialsFromOne) {
    set(fxreg_pool_entry(0), fxent::flags, 0xFFFF0000u | fxent::HIDDEN);
    const u32 e = add();
    ASSERT_EQ(e, fxreg_pool_entry(0));
    EXPECT_EQ(get(e, fxent::serial), 1u);
    EXPECT_EQ(get(e, fxent::def), DEF);
    EXPECT_EQ(get(e, fxent::flags), (0xFFFF0000u & ~fxent::LOW_BITS & ~fxent::VIEW_MASK) | 0x3FFCu);
    EXPECT_EQ(get(e, fxent::draw_mode), 5u);
    EXPECT_FLOAT_EQ(get(e, fxent::fade_rate), 0.5f);
    EXPECT_FLOAT_EQ(get(e, fxent::pending_step), -1.0f);
    EXPECT_FLOAT_EQ(get(e, fxent::life), 1.0f);
    EXPECT_FLOAT_EQ(get(e, fxent::length), 2.0f);
    EXPECT_FLOAT_EQ(vec(e + fxent::DIRECTION).z, 1.0f);
    EXPECT_EQ(get(add(), fxent::serial), 2u);
    EXPECT_EQ(entry::fxreg_next_serial.get(), 3u);

    gcall<entry::fxreg_reset>(ctx);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(get(add(), fxent::serial), 1u);
}

TEST_F(BeamRegistryTest, RefusedAddsChangeNothing) {
    for (u32 i = 0; i < fxent::CAPACITY; ++i) ASSERT_NE(add(), 0u);
    EXPECT_EQ(add(), 0u);  // the 513th
    EXPECT_EQ(count(), fxent::CAPACITY);
    EXPECT_EQ(entry::fxreg_next_serial.get(), fxent::CAPACITY + 1);

    gcall<entry::fxreg_reset>(ctx);
    set(DEF, fxdef::bank_index, fxdef::UNRESOLVED);
    EXPECT_EQ(add(), 0u);
    set(DEF, fxdef::bank_index, 0);
    EXPECT_EQ(gcall<entry::fxreg_add_segment>(ctx, P0, P0, DEF), 0u);  // identical points
    put_vec(P1, 0.0f, 0.5f, 0.0f);                                     // exactly the minimum
    EXPECT_NE(add(), 0u);
    EXPECT_EQ(entry::fxreg_next_serial.get(), 2u);

    // The segment set-up alone accepts identical points: no direction, no length.
    gcall<entry::fxreg_entry_init_segment>(ctx, fxreg_pool_entry(5), P0, P0);
    EXPECT_FLOAT_EQ(get(fxreg_pool_entry(5), fxent::length), 0.0f);
    EXPECT_FLOAT_EQ(dot3(vec(fxreg_pool_entry(5) + fxent::DIRECTION), vec(fxreg_pool_entry(5) + fxent::DIRECTION)), 0.0f);
}

TEST_F(BeamRegistryTest, RemovalSwapsTheLastLiveEntryIn) {
    const u32 a = add(), b = add(), c = add();
    (void)b;
    EXPECT_EQ(gcall<entry::fxreg_find_index>(ctx, 3u), c);
    EXPECT_EQ(gcall<entry::fxreg_find_index>(ctx, 0u), 0u);
    EXPECT_EQ((i32)gcall<entry::fxreg_index_of_serial>(ctx, 0u), -1);
    gcall<entry::fxreg_remove>(ctx, 0u);
    gcall<entry::fxreg_remove>(ctx, 99u);
    EXPECT_EQ(count(), 3u);

    gcall<entry::fxreg_remove>(ctx, 1u);
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(slot(0), c);
    EXPECT_EQ(slot(2), a);  // the first free slot: its next add reuses it
    EXPECT_EQ(gcall<entry::fxreg_index_of_serial>(ctx, 3u), 0u);
    EXPECT_EQ(gcall<entry::fxreg_find_index>(ctx, 1u), 0u);
    EXPECT_EQ(add(), a);

    // A slot index past the live entries removes nothing.
    gcall<entry::fxreg_remove_at>(ctx, 3u);
    gcall<entry::fxreg_remove_at>(ctx, 0xFFFFFFFFu);
    EXPECT_EQ(count(), 3u);
    gcall<entry::fxreg_remove_at>(ctx, 1u);
    EXPECT_EQ(count(), 2u);
}

TEST_F(BeamRegistryTest, UpdateAgesMovesAndRetires) {
    const u32 dying = add();
    const u32 lasting = add();
    set(dying, fxent::fade_rate, 2.0f);  // life 1 - 2 * 0.5 = exactly 0
    set(lasting, fxent::speed_factor, 2.0f);
    update();
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(slot(0), lasting);
    // The entry that moved into the freed slot was still updated in that pass.
    EXPECT_FLOAT_EQ(get(lasting, fxent::life), 0.75f);
    EXPECT_FLOAT_EQ(vec(lasting + fxent::ORIGIN).z, 1.0f);  // back: 1 * 0.5 * 2
    EXPECT_FLOAT_EQ(get(lasting, fxent::length), 4.0f);     // 2 + 3 * 0.5 * 2 - 1

    // A faster back end shortens the beam past zero; nothing clamps it.
    set(DEF, fxdef::back_speed, 10.0f);
    update();
    EXPECT_FLOAT_EQ(get(lasting, fxent::length), 4.0f + 3.0f - 10.0f);
}

TEST_F(BeamRegistryTest, HeldEntriesWaitAndPendingStepsReplaceOneFrame) {
    const u32 held = add(), timed = add();
    set(held, fxent::flags, get(held, fxent::flags) | fxent::HELD);
    gcall<entry::fxreg_entry_add_time>(ctx, 2u, 0.25f);  // a negative pending step counts as 0
    EXPECT_FLOAT_EQ(get(timed, fxent::pending_step), 0.25f);
    gcall<entry::fxreg_entry_add_time>(ctx, 2u, 0.25f);
    gcall<entry::fxreg_entry_add_time>(ctx, 77u, 1.0f);  // no such beam
    update();
    EXPECT_FLOAT_EQ(get(held, fxent::life), 1.0f);
    EXPECT_FLOAT_EQ(vec(held + fxent::ORIGIN).z, 0.0f);
    EXPECT_FLOAT_EQ(get(timed, fxent::life), 1.0f - 0.5f * 0.5f);
    EXPECT_FLOAT_EQ(get(timed, fxent::pending_step), -1.0f);
    update();  // back to the frame step
    EXPECT_FLOAT_EQ(get(timed, fxent::life), 0.75f - 0.25f);

    // With an initial pending step of 0 a new beam spends its first update standing still.
    entry::fxreg_initial_step.set(0.0f);
    const u32 fresh = add();
    update();
    EXPECT_FLOAT_EQ(get(fresh, fxent::life), 1.0f);
    EXPECT_FLOAT_EQ(vec(fresh + fxent::ORIGIN).z, 0.0f);
}

TEST_F(BeamRegistryTest, EntryQueries) {
    const u32 e = add();
    set(e, fxent::life, 0.5f);
    set(e, fxent::width_factor_b, 2.0f);
    set(e, fxent::alpha_factor_a, 0.5f);
    gcall<entry::fxreg_entry_widths>(ctx, e, OUT, OUT + 4);
    EXPECT_FLOAT_EQ(rdf(OUT), 3.0f);
    EXPECT_FLOAT_EQ(rdf(OUT + 4), 6.0f);
    gcall<entry::fxreg_entry_colours>(ctx, e, OUT, OUT + 16);
    const float want[8] = {0.5f, 0.25f, 0.125f, 0.25f, 0.0f, 0.5f, 0.0f, 0.25f};
    for (u32 i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(rdf(OUT + 4 * i), want[i]) << i;

    gcall<entry::fxreg_entry_set_points>(ctx, e, P1, P1, 1.5f);  // direction taken as given
    gcall<entry::fxreg_entry_end_point>(ctx, OUT, e);
    EXPECT_FLOAT_EQ(vec(OUT).z, 2.0f + 2.0f * 1.5f);

    EXPECT_FLOAT_EQ(gcall_f<entry::lerp_float>(ctx, 10.0f, 2.0f, 0.25f), 4.0f);
}

TEST_F(BeamRegistryTest, HiddenInView) {
    const u32 e = add();
    struct Case {
        u32 flags;
        u8 view_tag;
        u32 hidden;
    } cases[] = {
        {0x3FFCu, 0xFF, 0},
        {0x3FFCu | fxent::HIDDEN, 0xFF, 1},
        {(7u << fxent::VIEW_SHIFT) | 0x3Cu, 7, 0},
        {(7u << fxent::VIEW_SHIFT) | 0x3Cu, 6, 1},
    };
    for (const Case& c : cases) {
        set(e, fxent::flags, c.flags);
        set(render_ctx_record(0), rctx::view_tag, c.view_tag);
        EXPECT_EQ(gcall<entry::fxreg_entry_hidden_in_view>(ctx, e), c.hidden) << std::hex << c.flags;
    }
}

TEST_F(BeamRegistryTest, BankIndicesOfDefinitionArrays) {
    // The real bank table with ten entries: keys 0x100.. in the first nine, 0x22 in index 9.
    gcall<entry::banks_init>(ctx);
    constexpr u32 DESC = 0x09300000u;
    for (u32 i = 0; i < 10; ++i) {
        guest_fill(DESC, 0, 56);
        put_word(DESC + 40, i == 9 ? 0x22u : 0x100u + i);  // the entry's key
        ASSERT_EQ(gcall<entry::bank_register>(ctx, DESC), i);
    }
    for (u32 i = 0; i < 3; ++i) {
        put_def(DEFS + fxdef::size * i);
        set(DEFS + fxdef::size * i, fxdef::texture_key, 0x21u + i);
    }
    gcall<entry::fxrec_resolve_bank_indices>(ctx, DEFS, 2u);
    EXPECT_EQ(get(DEFS, fxdef::bank_index), -1);
    EXPECT_EQ(get(DEFS + fxdef::size, fxdef::bank_index), 9);
    EXPECT_EQ(get(DEFS + 2 * fxdef::size, fxdef::bank_index), 3);  // outside n
    gcall<entry::fxrec_clear_bank_indices>(ctx, DEFS + fxdef::size, 2u);
    EXPECT_EQ(get(DEFS + fxdef::size, fxdef::bank_index), -1);
    EXPECT_EQ(get(DEFS + 2 * fxdef::size, fxdef::bank_index), -1);
}

// The texture file is loaded by the real id-map load and resource loader, over a file served
// from memory under the real file layer: a resource file that loads makes the id map's last
// acquired slot the beams' texture; a file that does not load leaves them without one.
TEST_F(BeamRegistryTest, InitLoadsTheTextureAndEmpties) {
    constexpr u32 HANDLE_FN = 0x08920000u;  // the stream class's handle accessor, in slot 7
    sound_image::lock_calls_install();  // the id map's lock
    memory_file::install(ctx, [&](u32 at, GuestFn fn) { register_double(at, fn); });
    // The file device flips a debug light on its reads.
    install_more_stubs("Test", {"sceKernelSetGPO"});
    hle_register_name("sceKernelSetGPO", [](CpuContext& c) { c.v0() = 0; });
    hle_resolve_stubs();
    loader_test::idle_loader_put([&](u32 at, GuestFn fn) { register_double(at, fn); }, HANDLE_FN);
    put_string(entry::fxreg_texture_name, "beams.dat");  // stands in for the image's name
    entry::idmap_last_slot.set(12);
    const size_t base = live_blocks();  // the file layer's own blocks
    for (const bool loads : {true, false}) {
        // A resource file with no chunk (the end word at once); one whose signature is not a
        // resource file's does not load.
        const std::string sig = loads ? "BrassDat" : "NotBrass";
        std::vector<u8> file(sig.begin(), sig.end());
        file.insert(file.end(), 4, 0);
        memory_file::g_files[std::string(memory_file::PREFIX) + "BEAMS.DAT"] = file;
        add();
        gcall<entry::fxreg_init>(ctx);
        EXPECT_EQ(entry::fxreg_texture.get(), loads ? 12 : -1);
        EXPECT_EQ(count(), 0u);
        EXPECT_EQ(entry::fxreg_next_serial.get(), 1u);
        EXPECT_NE(entry::fxreg_owned_defs.get(), 0u);
    }
    gcall<entry::fxreg_shutdown>(ctx);
    EXPECT_EQ(entry::fxreg_owned_defs.get(), 0u);
    EXPECT_EQ(live_blocks(), base) << "everything the registry and the loads took is back";
}

// ---- Beams carried by network messages --------------------------------------------------------

class BeamMessageTest : public BeamRegistryTest {
protected:
    void SetUp() override {
        BeamRegistryTest::SetUp();
        // The real texture load finds no file here and fails, as a load of a missing file does.
        // The id map's lock calls are served as the kernel serves them.
        sound_image::lock_calls_install();
        gcall<entry::fxreg_init>(ctx);
        ASSERT_EQ(entry::fxreg_texture.get(), -1);
        prepare();
    }
    void TearDown() override {
        gcall<entry::fxreg_shutdown>(ctx);
        BeamRegistryTest::TearDown();
    }
    // An empty registry and a well-formed kind-127 message.
    void prepare() {
        gcall<entry::fxreg_reset>(ctx);
        wr16(MSG + 16, 127);
        wr32(MSG + 20, 120);
        wr32(MSG + 24, PAYLOAD);
        put_vec(PAYLOAD, 1.0f, 0.0f, 0.0f);
        put_vec(PAYLOAD + 12, 1.0f, 0.0f, 4.0f);
        put_def(PAYLOAD + 24);
        wrf(PAYLOAD + 116, 0.0f);
    }
    void send() { gcall<entry::fxreg_add_from_event>(ctx, MSG); }
};

TEST_F(BeamMessageTest, AcceptedBeamOwnsItsDefinition) {
    wrf(PAYLOAD + 116, 0.25f);
    send();
    ASSERT_EQ(count(), 1u);
    const u32 e = slot(0);
    EXPECT_FLOAT_EQ(get(e, fxent::fade_rate), 0.25f);
    EXPECT_FLOAT_EQ(get(e, fxent::length), 4.0f);
    const u32 def = get(e, fxent::def);
    EXPECT_NE(def, PAYLOAD + 24);
    // The payload buffer is reused after the message: the beam keeps what it was sent.
    for (u32 off = 0; off < 120; off += 4) wr32(PAYLOAD + off, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(get(def, fxdef::width_live), 4.0f);
    gcall<entry::fxreg_entry_widths>(ctx, e, OUT, OUT + 4);
    EXPECT_FLOAT_EQ(rdf(OUT), 4.0f);

    // Without a fade rate of its own the message uses the definition's.
    const u32 first_def = def;
    wrf(PAYLOAD + 116, -3.0f);
    put_vec(PAYLOAD, 1.0f, 0.0f, 0.0f);
    put_vec(PAYLOAD + 12, 1.0f, 0.0f, 4.0f);
    put_def(PAYLOAD + 24);
    send();
    ASSERT_EQ(count(), 2u);
    EXPECT_FLOAT_EQ(get(slot(1), fxent::fade_rate), 0.5f);
    EXPECT_NE(get(slot(1), fxent::def), first_def);
}

TEST_F(BeamMessageTest, HostileMessagesAreRefused) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        u32 at;     // the message or payload word (or half-word) to overwrite
        u32 bits;
        u32 bytes;
    } cases[] = {
        {"another kind", MSG + 16, 126, 2},
        {"payload too short", MSG + 20, 119, 4},
        {"start point NaN", PAYLOAD + 4, std::bit_cast<u32>(nan), 4},
        {"end point infinite", PAYLOAD + 20, std::bit_cast<u32>(inf), 4},
        {"message fade infinite", PAYLOAD + 116, std::bit_cast<u32>(inf), 4},
        {"definition fade NaN", PAYLOAD + 24 + 16, std::bit_cast<u32>(nan), 4},
        {"definition fade infinite", PAYLOAD + 24 + 16, std::bit_cast<u32>(inf), 4},
        {"definition not resolved", PAYLOAD + 24 + 24, 0xFFFFFFFFu, 4},
    };
    for (const Case& c : cases) {
        prepare();
        if (c.bytes == 2)
            wr16(c.at, (u16)c.bits);
        else
            wr32(c.at, c.bits);
        send();
        EXPECT_EQ(count(), 0u) << c.what;
        EXPECT_EQ(entry::fxreg_next_serial.get(), 1u) << c.what;
    }
    prepare();  // the unchanged message is taken
    send();
    EXPECT_EQ(count(), 1u);
}

// A fade rate of 0 or less, from the definition when the message gives none of its own: the beam
// is taken and outlives any number of updates (a negative rate only adds life); the registry's
// reset ends it.
TEST_F(BeamMessageTest, ABeamThatDoesNotFadeStaysUntilTheReset) {
    for (const float rate : {0.0f, -1.0f}) {
        SCOPED_TRACE(rate);
        prepare();
        set(PAYLOAD + 24, fxdef::fade_rate, rate);
        send();
        ASSERT_EQ(count(), 1u);
        const u32 e = slot(0);
        EXPECT_EQ(get(e, fxent::fade_rate), rate);
        for (int i = 0; i < 100; ++i) update();
        EXPECT_EQ(count(), 1u);
        EXPECT_GE(get(e, fxent::life), 1.0f);
        gcall<entry::fxreg_reset>(ctx);
        EXPECT_EQ(count(), 0u);
    }
}

TEST_F(BeamMessageTest, WithoutOwnedStorageMessagesAreRefused) {
    gcall<entry::fxreg_shutdown>(ctx);
    prepare();
    send();
    EXPECT_EQ(count(), 0u);
}

TEST_F(BeamRegistryTest, StaticInitialiserConstructsThePoolOnlyWhenAskedTo) {
    // The entries' constructor leaves an entry as it is, so every pair, the start-up's own
    // included, leaves the pool's words untouched (and stops nowhere on the way).
    const u32 first = fxreg_pool_entry(0), end = fxreg_pool_entry(fxent::CAPACITY);
    for (u32 a = first; a < end; a += 4) wr32(a, a ^ 0x5A5A5A5Au);
    gcall<entry::fxreg_construct_pool>(ctx, 0u, 0xFFFFu);
    gcall<entry::fxreg_construct_pool>(ctx, 1u, 0xFFFEu);
    gcall<entry::fxreg_construct_pool_entry>(ctx);
    for (u32 a = first; a < end; a += 4) ASSERT_EQ(rd32(a), a ^ 0x5A5A5A5Au) << std::hex << a;
}

}  // namespace
}  // namespace effects_beam_registry_unit_test
