// The snapshot's session switches, its region's size and presence, and the kept sound state.
#include <cstring>
#include <vector>
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/session/snapshot/entries.h"
#include "game/session/snapshot/snapshot.h"
#include "tests/support/guest_fixture.h"

namespace session_snapshot_globals_unit_test {
namespace {

// Drives the session snapshot calls on a real heap and checks what they leave in guest memory. The
// tests share two pieces of state: the snapshot globals behind g() and the save record's buffer
// behind area(), whose flag byte marks a snapshot as present. Session start and clear are checked
// through the globals, resume through the kept copy's data pointer and size, and the entity search
// through a region written by hand. Each test sets the words it depends on before the call that
// reads them.
class SnapshotGlobals : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
    }
    static u32 g() { return snapglob::at(); }
    static u32 area() { return entry::save_record + save_rec::buffer; }
    u32 reported(u32 i) { return rd32(snapglob::reported.at(g()) + 4 * i); }
};

TEST_F(SnapshotGlobals, OnlyGameTypeFiveSessionsKeepASnapshot) {
    set(g(), snapglob::active, u8{1});
    set(g(), snapglob::written, u8{1});
    set(g(), snapglob::mode_word, 7u);
    // The three words were set to non-zero values first, so a reset can be told from a word left
    // alone. Type 4 clears only the active switch, while type 5 resets the other two as well.
    entry::session_game_type.set(4);
    gcall<entry::server_state_start>(ctx, 1u);
    EXPECT_EQ(get(g(), snapglob::active), 0);
    EXPECT_EQ(get(g(), snapglob::written), 1) << "the other words keep their values";
    EXPECT_EQ(get(g(), snapglob::mode_word), 7u);
    entry::session_game_type.set(5);
    gcall<entry::server_state_start>(ctx, 1u);
    EXPECT_EQ(get(g(), snapglob::active), 1);
    EXPECT_EQ(get(g(), snapglob::written), 0);
    EXPECT_EQ(get(g(), snapglob::mode_word), 0u);
    EXPECT_EQ(reported(0), 999u);
    EXPECT_EQ(reported(1), 999u);
    EXPECT_EQ(reported(3), 0u);
    gcall<entry::server_state_clear>(ctx);
    EXPECT_EQ(get(g(), snapglob::active), 0);
    EXPECT_EQ(gcall<entry::admin_block_size>(ctx), 100000u);
    set(area(), save_buffer::flag, u8{1});
    // The clear above left the active switch at 0, so the answer here follows the buffer's flag
    // alone.
    EXPECT_EQ(gcall<entry::session_request_allowed>(ctx), 1u);
    set(area(), save_buffer::flag, u8{0});
    EXPECT_EQ(gcall<entry::session_request_allowed>(ctx), 0u);
}

TEST_F(SnapshotGlobals, TheKeptSoundStateWaitsForAPresentSnapshot) {
    const u32 kept = owned::at();
    const u32 bytes = 0x09200000u;
    guest_fill(bytes, 0x5A, 16);
    owned_copy_assign(ctx, kept, 16, bytes);
    ASSERT_NE(get(kept, owned::data), 0u);
    // Offset 15 is the last of the 16 bytes, so this shows that the copy reached its full length.
    EXPECT_EQ(rd8(get(kept, owned::data) + 15), 0x5A);
    EXPECT_EQ(get(kept, owned::owned), 1);
    // No snapshot present: nothing is read or released.
    set(g(), snapglob::active, u8{1});
    set(area(), save_buffer::flag, u8{0});
    gcall<entry::session_match_resume>(ctx, 1u);
    EXPECT_NE(get(kept, owned::data), 0u);
    // A copy that is not owned is not read, but still released when asked.
    set(area(), save_buffer::flag, u8{1});
    set(kept, owned::owned, u8{0});
    gcall<entry::session_match_resume>(ctx, 1u);
    EXPECT_EQ(get(kept, owned::data), 0u);
    EXPECT_EQ(get(kept, owned::size), 0u);
    set(area(), save_buffer::flag, u8{0});
    set(g(), snapglob::active, u8{0});
}

struct Saved {
    // 0 stands for an absent entry, written as a lone zero presence byte.
    u16 type;
    u32 player;
    float x;
};

TEST_F(SnapshotGlobals, ASavedEntityIsFoundByTypeThenPlayerThenFirst) {
    const u32 out_type = 0x09300000u, pos = 0x09300010u, rot = 0x09300040u;
    struct Case {
        const char* what;
        std::vector<Saved> entries;
        u16 type;
        u32 player;
        // The expected return value, 1 or 0, not the index of the entry.
        u32 found;
        float x;
        // The type word goes in as the wanted type and comes back as the type of the chosen entry;
        // it stays as it was when nothing is found.
        u16 type_after;
    };
    const Case cases[] = {
        {"a type match wins over an id match", {{0x8001, 7, 1.0f}, {0x8005, 8, 2.0f}}, 0x8005, 7, 1, 2.0f, 0x8005},
        {"an id over the first", {{0x8001, 8, 1.0f}, {0x8004, 7, 2.0f}}, 0x8005, 7, 1, 2.0f, 0x8004},
        {"else the first", {{0, 0, 0.0f}, {0x8001, 8, 3.0f}, {0x8004, 9, 4.0f}}, 0x8005, 7, 1, 3.0f, 0x8001},
        {"three present entries, the third of the type", {{0x8001, 8, 1.0f}, {0x8004, 9, 2.0f}, {0x8005, 10, 5.0f}}, 0x8005, 7, 1, 5.0f, 0x8005},
        {"nothing present", {{0, 0, 0.0f}}, 0x8005, 7, 0, 0.0f, 0x8005},
    };
    for (const Case& c : cases) {
        const u32 r = gcall<entry::save_buffer_admin_area>(ctx, entry::save_record + save_rec::buffer);
        ASSERT_NE(r, 0u);
        // Clears what a longer earlier case left behind; the float loop below also relies on these
        // zeros.
        guest_fill(r, 0, 4096);
        wr32(r + 16, (u32)c.entries.size());
        u32 at = r + 20;
        for (const Saved& e : c.entries) {
            wr8(at++, e.type != 0 ? 1 : 0);
            if (e.type == 0) continue;
            // Written bytewise, low byte first, because entries are packed without alignment: the
            // first type starts at offset 21.
            wr8(at, (u8)e.type), wr8(at + 1, (u8)(e.type >> 8));
            for (u32 i = 0; i < 4; ++i) wr8(at + 2 + i, (u8)(e.player >> 8 * i));
            u32 bits;
            std::memcpy(&bits, &e.x, 4);
            for (u32 i = 0; i < 4; ++i) wr8(at + 6 + i, (u8)(bits >> 8 * i));
            // Only the low byte is written, so each of these floats holds the small integer f as
            // its raw bits.
            for (u32 f = 1; f < 12; ++f) wr8(at + 6 + 4 * f, (u8)f);
            // 2 type bytes, 4 player bytes and 12 floats of 4 bytes make 54; the presence byte was
            // already stepped over.
            at += 54;
        }
        wr16(out_type, c.type);
        // A marker that must survive a failed search.
        wrf(pos, -1.0f);
        EXPECT_EQ(gcall<entry::snapshot_find_entity>(ctx, c.player, out_type, pos, rot), c.found) << c.what;
        EXPECT_EQ(rdf(pos), c.found != 0 ? c.x : -1.0f) << c.what;
        EXPECT_EQ(rd16(out_type), c.type_after) << c.what;
        if (c.found != 0) {
            // Floats 0 to 2 are the position and 3 to 11 the orientation, so its ninth float
            // carries the raw value 11.
            EXPECT_EQ(rd32(rot + 4 * 8), 11u) << c.what << ": the orientation's last float";
        }
    }
    // A count far past what the region holds stops at its end.
    const u32 r = gcall<entry::save_buffer_admin_area>(ctx, entry::save_record + save_rec::buffer);
    guest_fill(r, 0, 4096);
    // The zeroed region reads as absent entries of one byte each, so the region's end has to stop
    // the search, not the count.
    wr32(r + 16, 0xFFFFFFFFu);
    EXPECT_EQ(gcall<entry::snapshot_find_entity>(ctx, 7u, out_type, pos, rot), 0u);
    // The header's configuration index.
    wr32(r + 8, 77);
    // A null output address yields 0 even though an index is stored.
    EXPECT_EQ(gcall<entry::snapshot_saved_config_index>(ctx, 0u), 0u);
    EXPECT_EQ(gcall<entry::snapshot_saved_config_index>(ctx, out_type + 4), 1u);
    EXPECT_EQ(rd32(out_type + 4), 77u);
    gcall<entry::save_buffer_free>(ctx, entry::save_record + save_rec::buffer);
}

}  // namespace
}  // namespace session_snapshot_globals_unit_test
