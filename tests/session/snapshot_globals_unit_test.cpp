// The snapshot's session switches, its region's size and presence, and the kept sound state.
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/session/snapshot/entries.h"
#include "game/session/snapshot/snapshot.h"
#include "tests/support/guest_fixture.h"

namespace session_snapshot_globals_unit_test {
namespace {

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
    EXPECT_EQ(gcall<entry::session_request_allowed>(ctx), 1u);
    set(area(), save_buffer::flag, u8{0});
    EXPECT_EQ(gcall<entry::session_request_allowed>(ctx), 0u);
}

TEST_F(SnapshotGlobals, TheKeptSoundStateWaitsForAPresentSnapshot) {
    const u32 kept = owned::at();
    const u32 bytes = 0x09200000u;
    guest_fill(bytes, 0x5A, 16);
    owned_buffer_assign(ctx, kept, 16, bytes);
    ASSERT_NE(get(kept, owned::data), 0u);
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

}  // namespace
}  // namespace session_snapshot_globals_unit_test
