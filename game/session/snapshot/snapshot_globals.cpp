// The snapshot's switches for a session, the size and presence of its region in the save buffer,
// and the saved sound state a restore keeps until the game flow gives it back to the sound system.
#include "game/engine/engine.h"
#include "game/engine/streams.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/session/snapshot/snapshot.h"
#include "game/session/store/store.h"
#include "game/sound/entries.h"
#include "game/sound/music/entries.h"

namespace {
u32 save_area() { return entry::save_record + save_rec::buffer; }
u32 kept_sound() { return owned::at(); }
constexpr u32 REPORTED_RESET[snapglob::REPORTED] = {999, 999, 0, 0};
}  // namespace

void owned_copy_release(CpuContext& ctx, u32 b) {
    if (const u32 data = get(b, owned::data)) gcall<entry::cxx_operator_delete_array>(ctx, data);
    set(b, owned::data, 0u);
    set(b, owned::owned, u8{0});
    set(b, owned::size, 0u);
}

void owned_copy_assign(CpuContext& ctx, u32 b, u32 size, u32 from) {
    owned_copy_release(ctx, b);
    set(b, owned::size, size);
    const u32 data = gcall<entry::cxx_operator_new_array>(ctx, size);
    set(b, owned::data, data);
    if (size != 0) gcall<entry::vfpu_block_copy>(ctx, data, from, size);
    set(b, owned::owned, u8{1});
}

// A session of game type 5 keeps a snapshot; any other turns it off. Called as a session starts.
GUEST_FUNCTION(server_state_start, 0x08B37150) {
    const u32 g = snapglob::at();
    set(g, snapglob::active, u8{0});
    if (entry::session_game_type.get() != SNAPSHOT_GAME_TYPE) return;
    set(g, snapglob::active, u8{1});
    set(g, snapglob::written, u8{0});
    set(g, snapglob::mode_word, 0u);
    set(g, snapglob::id_counter, 0u);
    for (u32 i = 0; i < snapglob::REPORTED; ++i) wr32(snapglob::reported.at(g) + 4 * i, REPORTED_RESET[i]);
}

GUEST_FUNCTION(server_state_clear, 0x08B371C0) { set(snapglob::at(), snapglob::active, u8{0}); }

// v0 the bytes of the save buffer's snapshot region.
GUEST_FUNCTION(admin_block_size, 0x08B371CC) { ctx.v0() = SNAPSHOT_REGION_BYTES; }

// v0 the save buffer's snapshot-present byte.
GUEST_FUNCTION(session_request_allowed, 0x08B39024) { ctx.v0() = get(save_area(), save_buffer::flag); }

// a0 low byte: give the kept copy up afterwards. The sound state of the restored snapshot goes
// back to the sound system.
GUEST_FUNCTION(session_match_resume, 0x08B38FC8) {
    if (get(snapglob::at(), snapglob::active) == 0 || get(save_area(), save_buffer::flag) == 0) return;
    gcall<entry::sound_state_restore_from_buffer>(ctx, kept_sound(), ctx.a0() & 0xFFu);
}

// a0 OwnedBuffer, a1 low byte: release it afterwards.
GUEST_FUNCTION_DIRECT(sound_state_restore_from_buffer) {
    const u32 b = ctx.a0();
    const u32 data = get(b, owned::data);
    if (get(b, owned::owned) != 0 && data != 0) {
        GuestFrame frame(ctx, memstream::size);
        store_memstream_open(frame.at(0), data, get(b, owned::size), false);
        gcall<entry::music_state_read>(ctx, entry::music_set_table, frame.at(0));
    }
    if ((ctx.a1() & 0xFFu) != 0) owned_copy_release(ctx, b);
}

// The file's colour copies and the kept sound state (given back at exit).
GUEST_STATIC_INIT(snapshot_statics) {
    if (construct) {
        store_scaled_colours(entry::snapshot_colours, entry::snapshot_colour_scale);
        for (u32 off = 0; off < owned::size_bytes; off += 4) wr32(kept_sound() + off, 0);
        return;
    }
    owned_copy_release(ctx, kept_sound());
}
