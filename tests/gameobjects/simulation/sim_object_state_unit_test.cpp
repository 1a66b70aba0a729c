// The simulation object's stream state (version 17): what the writer puts out and its size, the
// reader bringing an object back (references unblocked, links refreshed), a version-16 stream
// without maximum health, and the buffer writer through a cursor stream.
#include <vector>

#include "game/animation/skeletal/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/paths/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/image_table.h"

namespace gameobjects_simulation_sim_object_state_unit_test {
namespace {

// Guest methods of the simulation object save and load its state here, and the tests compare
// bytes, fields and logged calls. The fixture builds objects in guest memory whose method table
// leads to host doubles: the getters return a fixed transform, the setters only log. State goes
// out of one object and into another, either through a memory stream or through a cursor word that
// holds the next address. Both ways must give the same bytes, also when called through the virtual
// base's table.
constexpr u32 S = 0x09AA0000u;
constexpr u32 VT = S + 0x1000, RVT = S + 0x1400, CTAB = S + 0x1800, FN = S + 0x2000;
constexpr u32 M_REFRESH = FN, M_POSITION = FN + 0x10, M_ROTATION = FN + 0x20, M_SET_POSITION = FN + 0x30, M_SET_ROTATION = FN + 0x40;
constexpr u32 POS = S + 0x2800, ROT = S + 0x2840, BUF = S + 0x4000, BUF2 = S + 0x5000, MS = S + 0x3000, CURSOR = S + 0x3100;
constexpr u32 A = S + 0x100, B = S + 0x400, ROOT_AT = simo::size;
constexpr u32 FLAG1 = 1u << 1;  // flag bit 1 (a derived class's)

std::vector<std::string> g_log;

class SimStateTest : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        use_real_heap();
        g_log.clear();
        entry::sim_object_colour_scale.set(1.0f);
        // The constructors that make runs enter each object in the id table, which these statics
        // build, so this call has to come before both make calls.
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        entry::stream_pad_byte.set(0xAB);
        // The word 12 bytes before the table is the distance from the object to its virtual base;
        // methods add it to reach the game object.
        put_word(VT - 12, ROOT_AT);
        put_word(VT + 0x10, M_REFRESH);
        put_word(VT + 0x14, M_POSITION);
        put_word(VT + 0x18, M_ROTATION);
        put_word(VT + 0x2C, M_SET_POSITION);
        put_word(VT + 0x30, M_SET_ROTATION);
        // The constructor takes its tables from this pair: the first word for the object, the
        // second for its virtual base.
        put_words(CTAB, {VT, RVT});
        register_double(M_REFRESH, [](CpuContext& c, u32) { g_log.push_back("refresh " + std::to_string(c.a1())); });
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = ROT; });
        register_double(M_SET_POSITION, [](CpuContext& c, u32) { g_log.push_back("position " + std::to_string(rdf(c.a1()))); });
        register_double(M_SET_ROTATION, [](CpuContext& c, u32) { g_log.push_back("rotation " + std::to_string(rdf(c.a1()))); });
        for (u32 i = 0; i < 3; ++i) put_float(POS + 4 * i, 1.0f + static_cast<float>(i));
        const float rot[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};  // a half turn about z
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, rot[i]);
        make(A, 730);
        make(B, 731);
    }
    void TearDown() override {
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        StreamFixture::TearDown();
    }
    void make(u32 at, u32 id) {
        guest_fill(at, 0, ROOT_AT + 0x40);
        // The base is constructed first and gets its id before the second constructor runs,
        // because that one registers the object under the id.
        gcall<entry::object_root_ctor>(ctx, at + ROOT_AT);
        set(at + ROOT_AT, oroot::id, id);
        gcall<entry::sim_object_ctor>(ctx, at, CTAB, 0xFFFFFFFFu);
    }
};

// No two fields share a value, so a swap in the writer or the reader would show.
TEST_F(SimStateTest, StreamRoundTripAndSize) {
    set(A, simo::health, 30.0f);
    set(A, simo::health_max, 50.0f);
    set(A, simo::def_key, 11u);
    set(A, simo::timer_mode, 3u);
    set(A, simo::shape_key, 0x1234u);
    set(A, simo::state, simo::LINKS_BLOCKED | simo::STATE_MESSAGE);
    set(A, simo::flags, 0x2200u);
    set(A, simo::timer_elapsed, 1.5f);
    set(A, simo::timer_length, 9.0f);
    set(A, simo::level, u16{77});
    set(A, simo::level_byte, u8{5});
    const u32 refs = gcall<entry::cxx_operator_new_array>(ctx, 8u);
    put_words(refs, {0x00020001u, 0x00040003u});
    set(A, simo::links, refs);
    set(A, simo::link_count, u8{2});

    const u32 ref_bytes = gcall<entry::object_base_saved_size>(ctx, A + ROOT_AT);
    stream_test::make_memstream(MS, BUF, 0x400);
    gcall<entry::sim_object_write_state>(ctx, A, MS);
    // A 4-byte version, the base's record and an 80-byte block, then padding to a multiple of 4,
    // then 4 bytes per link (8 here). The outer % 4 serves the aligned case: fixed = 101 gives 4 -
    // 1 = 3 pad bytes, but 100 gives 4 - 0 = 4, which must become 0.
    const u32 fixed = 4 + ref_bytes + 80, pad = (4 - fixed % 4) % 4;
    EXPECT_EQ(get(MS, memstream::position), fixed + pad + 8);
    EXPECT_EQ(gcall<entry::sim_object_state_size>(ctx, A), fixed + pad + 8);
    EXPECT_EQ(rd32(BUF), 17u);
    for (u32 i = 0; i < pad; ++i) EXPECT_EQ(rd8(BUF + fixed + i), 0xABu);
    // The quaternion of the half turn, unit length: (0, 0, 1, 0).
    const u32 q = BUF + 4 + ref_bytes + 12;
    // The diagonal -1, -1, 1 makes the trace plus one 0, so w is 0 and cannot serve as a divisor;
    // z squared is (1 + 1 + 1 + 1) / 4 = 1. The quaternion follows the 12-byte position, with w
    // last.
    EXPECT_EQ(rdf(q + 8), 1.0f);
    EXPECT_EQ(rdf(q + 12), 0.0f);

    stream_test::make_memstream(MS, BUF, fixed + pad + 8, true);
    gcall<entry::sim_object_read_state>(ctx, B, MS);
    EXPECT_EQ(get(MS, memstream::position), fixed + pad + 8);
    EXPECT_EQ(get(B, simo::health), 30.0f);
    EXPECT_EQ(get(B, simo::health_max), 50.0f);
    EXPECT_EQ(get(B, simo::def_key), 11u);
    EXPECT_EQ(get(B, simo::timer_mode), 3u);
    EXPECT_EQ(get(B, simo::shape_key), 0x1234u);
    EXPECT_EQ(get(B, simo::state), simo::STATE_MESSAGE) << "the references come back unblocked";
    EXPECT_EQ(get(B, simo::flags), 0x2200u);
    EXPECT_EQ(get(B, simo::timer_elapsed), 1.5f);
    EXPECT_EQ(get(B, simo::timer_length), 9.0f);
    EXPECT_EQ(get(B, simo::level), 77u);
    EXPECT_EQ(get(B, simo::level_byte), 5u);
    ASSERT_EQ(get(B, simo::link_count), 2u);
    EXPECT_EQ(rd32(get(B, simo::links)), 0x00020001u);
    EXPECT_EQ(rd32(get(B, simo::links) + 4), 0x00040003u);
    // The getters the writer uses do not log, so these are the reader's calls alone. The first
    // rotation element is rebuilt from the quaternion: 1 - 2 * (0 + 1) = -1.
    EXPECT_EQ(g_log, (std::vector<std::string>{"position 1.000000", "rotation -1.000000", "refresh 0"}));

    // Version 16: no maximum health, which then equals the health.
    const u32 health_max_at = 4 + ref_bytes + 32;
    // Maximum health is the word at block offset 32. Cutting it out shortens the stream by 4
    // bytes, which leaves the alignment and so the number of pad bytes as they were.
    std::vector<u8> v16 = stream_test::bytes_at(BUF, health_max_at);
    const std::vector<u8> rest = stream_test::bytes_at(BUF + health_max_at + 4, fixed + pad + 8 - health_max_at - 4);
    v16.insert(v16.end(), rest.begin(), rest.end());
    v16[0] = 16;
    put_bytes(BUF2, v16.data(), static_cast<u32>(v16.size()));
    stream_test::make_memstream(MS, BUF2, static_cast<u32>(v16.size()), true);
    set(B, simo::health_max, 0.0f);
    gcall<entry::sim_object_read_state>(ctx, B, MS);
    EXPECT_EQ(get(MS, memstream::position), static_cast<u32>(v16.size()));
    // The first read had left 50 here, so the field was zeroed before this one; the 30 must come
    // from the health.
    EXPECT_EQ(get(B, simo::health_max), 30.0f);
    EXPECT_EQ(get(B, simo::timer_length), 9.0f);

    // Through a cursor: the same bytes, the cursor word left behind them.
    put_word(CURSOR, BUF2);
    gcall<entry::sim_object_write_state_buffer>(ctx, A, CURSOR);
    EXPECT_EQ(rd32(CURSOR), BUF2 + fixed + pad + 8);
    EXPECT_EQ(stream_test::bytes_at(BUF2, fixed + pad + 8), stream_test::bytes_at(BUF, fixed + pad + 8));
}

// The raw-buffer reader over the versions it meets: 17 (as the buffer writer writes it), 14 to 16
// (76-byte block, 14 without the base record), and the others, which only bring flag fixes.
TEST_F(SimStateTest, BufferReaderVersions) {
    set(A, simo::health, 30.0f);
    set(A, simo::health_max, 50.0f);
    set(A, simo::shape_key, 0x99u);
    set(A, simo::flags, FLAG1);
    set(A, simo::timer_length, 4.0f);
    const u32 ref_bytes = gcall<entry::object_base_saved_size>(ctx, A + ROOT_AT);
    put_word(CURSOR, BUF);
    gcall<entry::sim_object_write_state_buffer>(ctx, A, CURSOR);
    // Without pad bytes or links, the stream of A is just version, record and block, so it can be
    // cut at fixed offsets and put together again for older versions.
    ASSERT_EQ((4 + ref_bytes + 80) % 4, 0u) << "no pad bytes in this layout";
    const std::vector<u8> v17 = stream_test::bytes_at(BUF, 4 + ref_bytes + 80);
    const std::vector<u8> ref(v17.begin() + 4, v17.begin() + 4 + ref_bytes);
    std::vector<u8> block_old(v17.begin() + 4 + ref_bytes, v17.end());
    block_old.erase(block_old.begin() + 32, block_old.begin() + 36);  // no maximum health
    auto buffer = [&](u32 version, bool with_ref, bool with_block) {
        std::vector<u8> b = {static_cast<u8>(version), 0, 0, 0};
        if (with_ref) b.insert(b.end(), ref.begin(), ref.end());
        if (with_block) b.insert(b.end(), block_old.begin(), block_old.end());
        return b;
    };
    // Version 15 adds bit 13 to the flags of its block, 14 and 16 do not. Version 9 keeps the low
    // byte, moves bits 8 to 23 up by 8 and clears bits 8 to 15: 0x00FF12AB becomes 0xFF1200AB.
    // Version 6 does the same and also turns the low byte 0xAC into 0xA9, bit 2 going off and bit
    // 0 on. An expected maximum health of 0 marks the cases without a block.
    struct Case {
        u32 version;
        std::vector<u8> bytes;
        u32 flags_before, flags_after;
        float health_max;
    } cases[] = {
        {17, v17, 0, FLAG1, 50.0f},
        {16, buffer(16, true, true), 0, FLAG1, 30.0f},
        {15, buffer(15, true, true), 0, FLAG1 | simo::BIT13, 30.0f},
        {14, buffer(14, false, true), 0, FLAG1, 30.0f},
        {13, buffer(13, false, false), 0x00FF12ABu, 0x00FF12ABu, 0.0f},
        {18, buffer(18, true, false), 0x10u, 0x10u, 0.0f},
        {9, buffer(9, false, false), 0x00FF12ABu, 0xFF1200ABu, 0.0f},
        {6, buffer(6, false, false), 0x00FF12ACu, 0xFF1200A9u, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        put_bytes(BUF2, c.bytes.data(), static_cast<u32>(c.bytes.size()));
        put_word(CURSOR, BUF2);
        set(B, simo::flags, c.flags_before);
        set(B, simo::health_max, 0.0f);
        set(B, simo::state, 0xFFu);
        g_log.clear();
        gcall<entry::sim_object_read_state_buffer>(ctx, B, CURSOR);
        EXPECT_EQ(rd32(CURSOR), BUF2 + c.bytes.size());
        EXPECT_EQ(get(B, simo::flags), c.flags_after);
        EXPECT_EQ(get(B, simo::health_max), c.health_max);
        const bool block = c.health_max != 0.0f;
        EXPECT_EQ(get(B, simo::state), block ? 0u : 7u) << "bits 0 to 2 kept; a block brings its own word, bit 1 cleared";
        EXPECT_EQ(get(B, simo::shape_key), block ? 0x99u : 0xFFFFFFFFu);
        // The refresh is the last call in each case, even where the buffer holds nothing but a
        // version word.
        EXPECT_EQ(g_log.back(), "refresh 0");
        if (block) {
            EXPECT_EQ(g_log.front(), "position 1.000000");
        }
        set(B, simo::shape_key, 0xFFFFFFFFu);
    }
}

// The virtual base's table of a stand-alone object reaches the state operations on the object,
// 80 bytes before its virtual base.
TEST_F(SimStateTest, VirtualBaseTableReachesTheStateOperations) {
    const u32 t = entry::sim_object_vbase_vtable;
    // These words bring a call on the virtual base back to the object: with ROOT_AT = 80, 0u - 80
    // is 0xFFFFFFB0, and adding that wraps round to an address 80 lower.
    for (const u32 n : {12u, 20u, 24u, 36u, 40u, 52u, 56u, 88u, 92u, 96u}) put_word(t - n, 0u - ROOT_AT);
    std::vector<u32> words(23, 0u);
    const std::pair<u32, const GuestEntry*> slots[] = {
        {0, &entry::sim_object_dtor_complete_vb},    {1, &entry::sim_object_dtor_delete_vb},
        {3, &entry::sim_object_handle_message_vb},   {4, &entry::sim_object_update_vb},
        {7, &entry::sim_object_sets_restore_vb},     {8, &entry::sim_object_sets_save_and_leave_vb},
        {11, &entry::sim_object_read_state_vb},      {12, &entry::sim_object_write_state_vb},
        {20, &entry::sim_object_state_size_vb},      {21, &entry::sim_object_write_state_buffer_vb},
        {22, &entry::sim_object_read_state_buffer_vb},
    };
    for (const auto& [slot, e] : slots) words[slot] = guest_entry_address(*e);
    image_table_put(t, words.data(), (u32)words.size());
    const u32 c = S + 0x700, root = c + ROOT_AT;
    guest_fill(c, 0, ROOT_AT + 0x40);
    gcall<entry::object_root_ctor>(ctx, root);
    set(root, oroot::id, 733u);
    // The object's own methods stay on the doubles, while its virtual base gets the table under
    // test.
    put_words(CTAB + 0x40, {VT, t});
    gcall<entry::sim_object_ctor>(ctx, c, CTAB + 0x40, 0xFFFFFFFFu);
    set(c, simo::health, 12.0f);
    const u32 size = gcall<entry::sim_object_state_size>(ctx, c);
    // Offsets 0x50, 0x54 and 0x30 are slots 20, 21 and 12 at 4 bytes each. The calls pass root,
    // not c, so agreement with the direct call shows that the entry moved the pointer back.
    EXPECT_EQ(gcall_addr(ctx, rd32(t + 0x50), root), size);
    wr32(CURSOR, BUF);
    gcall_addr(ctx, rd32(t + 0x54), root, u32{CURSOR});
    EXPECT_EQ(rd32(CURSOR), BUF + size);
    stream_test::make_memstream(MS, BUF2, 0x400);
    gcall_addr(ctx, rd32(t + 0x30), root, u32{MS});
    EXPECT_EQ(get(MS, memstream::position), size);
    EXPECT_EQ(stream_test::bytes_at(BUF2, size), stream_test::bytes_at(BUF, size));
}

}  // namespace
}  // namespace gameobjects_simulation_sim_object_state_unit_test
