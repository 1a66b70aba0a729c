// The session snapshot's global block: its switches and the words a restore brings back, which the
// host's session handler reports to the peers.
#pragma once
#include "game/session/snapshot/entries.h"
#include "game/toolkit/toolkit.h"

namespace snapglob {
constexpr Field<u8, 0> active;         // snapshots are written and read in this session
constexpr Field<u8, 1> written;        // 1 after a complete write, 0 while one runs
constexpr Field<u32, 4> mode_word;     // the mode flags at writing time, as restored
constexpr Field<u32, 8> config_index;  // as restored
constexpr Field<u32, 12> config_key;   // as restored
constexpr Field<u32, 16> id_counter;   // the object id counter at writing time, as restored
constexpr Field<u32, 20> reported;     // four words the restore announcement carries
constexpr u32 REPORTED = 4;
constexpr u32 kept_sound = 36;       // OwnedBuffer of the restored sound state
constexpr Field<u8, 48> overlay_a;     // the usage overlay's switches
constexpr Field<u8, 49> overlay_b;
constexpr Field<u8, 50> overlay_c;
constexpr Field<u32, 52> blob_bytes;   // the blob section's size in the last snapshot written
constexpr u32 size = 56;
static_assert(fields_fit(size, active, written, mode_word, config_index, config_key, id_counter, reported, blob_bytes));
inline u32 at() { return entry::snapshot_globals; }
}  // namespace snapglob

// Game type of the sessions that keep a snapshot.
constexpr i32 SNAPSHOT_GAME_TYPE = 5;
// The snapshot's region of the save buffer.
constexpr u32 SNAPSHOT_REGION_BYTES = 100000;

// ---- OwnedBuffer (12 bytes): a copy that frees its own bytes ------------------------------------
namespace owned {
constexpr Field<u32, 0> data;  // operator new[] memory, or 0
constexpr Field<u32, 4> size;
constexpr Field<u8, 8> owned;
constexpr u32 size_bytes = 12;
static_assert(fields_fit(size_bytes, data, size, owned));
// The saved sound state a restore keeps.
inline u32 at() { return snapglob::at() + snapglob::kept_sound; }
}  // namespace owned

// Frees the copy (whatever its owned byte says) and leaves the buffer empty.
void owned_copy_release(CpuContext& ctx, u32 buffer);
// Replaces the copy with `size` bytes from `from`.
void owned_copy_assign(CpuContext& ctx, u32 buffer, u32 size, u32 from);
