// The snapshot of a game type 5 session: the whole persistent session state written into the save
// buffer's 100000-byte region, and read back from it. The region's layout, in order: a 16-byte
// header (mode flags, configuration key and index, the object id counter), the players' entities,
// the unit records, the store's player stream, timed events and deferred message log, its mode
// streams, its blob map and removed ids, and the sound state.
//
// Writing: every value must fit the region whole. The region's stream drops a write that does not
// fit, so the first dropped write marks the snapshot as not kept (present byte and size 0, the
// written byte left 0) instead of calling a cut snapshot complete. The entity and unit record
// counts are those of the entries actually written.
//
// Reading: the region is save data and every count and size in it is checked before it is used:
// each against the bytes left in the region, stream contents also against the room of the stream
// they go to, the mode stream count against the store's; a blob the pool cannot give stops the
// restore. The restore stops (logged) at the first check that fails, keeping what came before.
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/match_events/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/session_player.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/session/online/entries.h"
#include "game/session/snapshot/snapshot.h"
#include "game/session/store/store.h"
#include "game/sound/entries.h"
#include "game/sound/music/entries.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 CFG_KEY = 32;  // of the current configuration record
constexpr u32 SOUND_BUFFER_BYTES = 256;
constexpr u32 MODE_STREAMS_MAX = 5;  // a count from here up is not a snapshot's
constexpr u16 TYPE_ON_FOOT = 0x8005;

namespace entity {
constexpr Field<float, 40> health;  // of the second base
}  // namespace entity
namespace flyer {
constexpr Field<u32, 1168> flags;
constexpr u32 HOLD = 1u << 3;  // its pilot counts as on foot
}  // namespace flyer
constexpr VOff VT_POSITION = 0x14_vb;     // of the entity's second base: the address of 3 floats
constexpr VOff VT_ORIENTATION = 0x18_vb;  // of the entity's second base: the address of 9 floats
constexpr VOff VT_SOLDIER_SAVED = 0x284_vb;  // of a soldier: whether its entity is saved

// A present entity entry after its present byte: type, player id, position, orientation.
constexpr u32 POSITION_BYTES = 12, ORIENTATION_BYTES = 36;
constexpr u32 ENTITY_BYTES = 2 + 4 + POSITION_BYTES + ORIENTATION_BYTES;
constexpr u32 UNIT_RECORD_BYTES = 84;

u32 save_area() { return entry::save_record + save_rec::buffer; }
u32 region_of(CpuContext& ctx) { return gcall<entry::save_buffer_admin_area>(ctx, save_area()); }

// ---- Writing ---------------------------------------------------------------------------------------

// The region's stream with a 4-byte scratch word; remembers whether any write was dropped.
class RegionWriter {
public:
    RegionWriter(CpuContext& ctx, u32 stream, u32 word) : ctx_(ctx), s_(stream), word_(word) {}
    void bytes(u32 src, u32 n) {
        if (dropped_ || n == 0) return;
        if (gcall_virtual(ctx_, s_, stream_slot::write, n, src) != n) drop();
    }
    void u8v(u32 v) { scalar(v, 1); }
    void u16v(u32 v) { scalar(v, 2); }
    void u32v(u32 v) { scalar(v, 4); }
    // A count written now and set once the entries after it are known.
    u32 count_slot() {
        const u32 at = position();
        u32v(0);
        return at;
    }
    void count_set(u32 at, u32 n) {
        if (dropped_) return;
        wr32(word_, n);
        if (gcall_virtual(ctx_, s_, stream_slot::write_at, 4u, word_, at) != 4) drop();
    }
    u32 position() const { return get(s_, memstream::position); }
    u32 stream() const { return s_; }
    bool dropped() const { return dropped_; }
    void drop() {
        if (!dropped_) log_printf("session snapshot: the snapshot does not fit its %u bytes; it is not kept", SNAPSHOT_REGION_BYTES);
        dropped_ = true;
    }

private:
    void scalar(u32 v, u32 n) {
        wr32(word_, v);
        bytes(word_, n);
    }
    CpuContext& ctx_;
    u32 s_, word_;
    bool dropped_ = false;
};

void write_header(CpuContext& ctx, RegionWriter& w) {
    w.u32v(gcall<entry::mode_flags_get>(ctx));
    const u32 cfg = entry::cfg_record_current.get();
    const u32 key = cfg != 0 ? rd32(cfg + CFG_KEY) : 0u;
    w.u32v(key);
    w.u32v(gcall<entry::level_index_of_key>(ctx, key));
    w.u32v(gcall<entry::object_id_next>(ctx));
}

// The entity a player controls, when it is to be saved: alive, and not a soldier that says no.
u32 saved_entity(CpuContext& ctx, u32 p) {
    const u32 e = get(p, prb::controlled);
    if (e == OBJECT_ID_NONE) return 0;
    const u32 obj = id_table_find(entry::entity_id_table, e, true, Flavour::id_vbase);
    if (obj == 0 || !(get(object_root_of(obj, Flavour::shared), entity::health) > 0.0f)) return 0;
    if (const u32 soldier = lod_entity_find(e))
        if (gcall_virtual(ctx, soldier, VT_SOLDIER_SAVED) == 0) return 0;
    return obj;
}

void write_entities(CpuContext& ctx, RegionWriter& w) {
    const u32 count_at = w.count_slot();
    u32 written = 0;
    store_table_walk(ctx, entry::player_table_e, Flavour::game, [&](u32 p) {
        const u32 obj = saved_entity(ctx, p);
        ++written;
        w.u8v(obj != 0 ? 1u : 0u);
        if (obj == 0) return;
        const u32 e = get(p, prb::controlled);
        u32 type = get(object_root_of(obj, Flavour::id_vbase), oroot::flags) & oroot::TYPE_MASK;
        if (const u32 f = id_table_find(entry::flyer_table, e, true, Flavour::id_vbase); f != 0 && (get(f, flyer::flags) & flyer::HOLD) != 0)
            type = TYPE_ON_FOOT;
        w.u16v(type);
        w.u32v(get(p, oroot::id));
        const u32 second = object_root_of(obj, Flavour::shared);
        w.bytes(gcall_virtual(ctx, second, VT_POSITION), POSITION_BYTES);
        w.bytes(gcall_virtual(ctx, second, VT_ORIENTATION), ORIENTATION_BYTES);
    });
    w.count_set(count_at, written);
}

void write_unit_records(CpuContext& ctx, RegionWriter& w) {
    store_table_walk(ctx, entry::global_id_table, Flavour::shared, [&](u32 obj) { gcall<entry::status_record_refresh>(ctx, obj, 0u); });
    const u32 count_at = w.count_slot();
    u32 written = 0;
    store_nodes_walk(ctx, entry::scene_object_table, false, Flavour::game, [&](u32 record) {
        if (w.dropped()) return;
        const u32 before = w.position();
        gcall<entry::status_record_write>(ctx, record, w.stream());
        // A record that the stream did not take whole is a dropped write.
        if (w.position() - before != UNIT_RECORD_BYTES) return w.drop();
        ++written;
    });
    w.count_set(count_at, written);
}

// A stream's saved contents: n, then n bytes from its buffer (n = 0 for a stream that is missing).
void write_contents(CpuContext& ctx, RegionWriter& w, u32 mw) {
    const u32 n = mw != 0 ? gcall_virtual(ctx, mw, mw_slot::saved_bytes) : 0u;
    w.u32v(n);
    if (n != 0) w.bytes(get(mw, memwriter::base), n);
}

void write_tree(CpuContext& ctx, RegionWriter& w, u32 tree, u32 cursor, bool with_blobs) {
    const u32 count_at = w.count_slot();
    u32 written = 0;
    key_cursor_begin(ctx, cursor, tree);
    LoopBound bound("snapshot tree entries", 0x400000);
    while (const u32 node = key_cursor_next(ctx, cursor)) {
        bound.step();
        ++written;
        w.u32v(rd32(node));
        if (!with_blobs) continue;
        const u32 blob = rd32(node + KNODE_VALUE);
        const u32 n = get(blob, sblob::size);
        // A blob larger than the whole region cannot be kept (and n + 4 cannot wrap below it).
        if (n > SNAPSHOT_REGION_BYTES) w.drop();
        else w.bytes(blob, n + sblob::bytes);
    }
    w.count_set(count_at, written);
}

void write_sound(CpuContext& ctx, RegionWriter& w, u32 s) {
    const u32 buffer = gcall<entry::cxx_operator_new_array>(ctx, SOUND_BUFFER_BYTES);
    store_memstream_open(s, buffer, SOUND_BUFFER_BYTES, false);
    set(s, memstream::growable, u8{1});
    gcall<entry::music_state_write>(ctx, entry::music_set_table, s);
    const u32 n = get(s, memstream::position);
    w.u32v(n);
    w.bytes(get(s, memstream::buffer), n);
    gcall<entry::cxx_operator_delete_array>(ctx, get(s, memstream::buffer));
}

// Whether snapshots are kept now; the region and the store when so.
bool snapshot_usable(CpuContext& ctx, u32& region, u32& store) {
    if (get(snapglob::at(), snapglob::active) == 0) return false;
    store = entry::session_msg_manager.get();
    if (store == 0) return false;
    region = region_of(ctx);
    return region != 0;
}

// ---- Reading ---------------------------------------------------------------------------------------

// The region's stream: reads that fail (or counts and sizes that do not hold) end the restore.
class RegionReader {
public:
    RegionReader(CpuContext& ctx, u32 stream, u32 word) : ctx_(ctx), s_(stream), word_(word) {}
    u32 left() const {
        const u32 cap = get(s_, memstream::capacity), pos = get(s_, memstream::position);
        return pos <= cap ? cap - pos : 0u;
    }
    u32 here() const { return get(s_, memstream::buffer) + get(s_, memstream::position); }
    u32 position() const { return get(s_, memstream::position); }
    u32 stream() const { return s_; }
    bool u32v(u32& v) {
        if (left() < 4) return fail("the region ends inside a count");
        wr32(word_, 0);
        gcall_virtual(ctx_, s_, stream_slot::read, 4u, word_);
        v = rd32(word_);
        return true;
    }
    bool u8v(u32& v) {
        if (left() < 1) return fail("the region ends inside an entry");
        wr32(word_, 0);
        gcall_virtual(ctx_, s_, stream_slot::read, 1u, word_);
        v = rd8(word_);
        return true;
    }
    bool read(u32 dst, u32 n) {
        if (n > left()) return fail("a size runs past the region");
        return n == 0 || gcall_virtual(ctx_, s_, stream_slot::read, n, dst) == n || fail("a read failed");
    }
    bool skip(u32 n) {
        if (n > left()) return fail("a size runs past the region");
        return n == 0 || gcall_virtual(ctx_, s_, stream_slot::skip, n) == n || fail("a skip failed");
    }
    // A count of entries that take at least `each` bytes must fit what is left.
    bool count(u32& v, u32 each, const char* what) {
        if (!u32v(v)) return false;
        if (v > left() / each) {
            log_printf("session snapshot: the region claims %u %s, more than its %u bytes left hold; the restore stops",
                       v, what, left());
            return false;
        }
        return true;
    }
    bool fail(const char* why) {
        log_printf("session snapshot: %s at byte %u; the restore stops", why, position());
        return false;
    }

private:
    CpuContext& ctx_;
    u32 s_, word_;
};

bool read_header(RegionReader& r) {
    const u32 g = snapglob::at();
    u32 v[4] = {};
    for (u32& w : v)
        if (!r.u32v(w)) return false;
    set(g, snapglob::mode_word, v[0]);
    set(g, snapglob::config_key, v[1]);
    set(g, snapglob::config_index, v[2]);
    set(g, snapglob::id_counter, v[3]);
    return true;
}

bool skip_entities(RegionReader& r) {
    u32 n = 0;
    if (!r.count(n, 1, "entity entries")) return false;
    for (u32 i = 0; i < n; ++i) {
        u32 present = 0;
        if (!r.u8v(present)) return false;
        if (present != 0 && !r.skip(ENTITY_BYTES)) return false;
    }
    return true;
}

bool read_unit_records(CpuContext& ctx, RegionReader& r) {
    u32 m = 0;
    if (!r.count(m, UNIT_RECORD_BYTES, "unit records")) return false;
    for (u32 i = 0; i < m; ++i) {
        const u32 before = r.position();
        gcall<entry::status_record_read>(ctx, r.stream());
        if (r.position() - before != UNIT_RECORD_BYTES) return r.fail("a unit record was not read whole");
    }
    return true;
}

// n saved bytes appended to `mw` (which must have room for them). A stream the store must have
// ends the restore when it is missing, whatever was saved for it.
bool read_contents(CpuContext& ctx, RegionReader& r, u32 mw, const char* what, bool required = false) {
    u32 n = 0;
    if (!r.u32v(n)) return false;
    if (mw == 0 && required) {
        log_printf("session snapshot: the store has no %s; the restore stops", what);
        return false;
    }
    if (n == 0) return true;
    if (mw == 0) {
        log_printf("session snapshot: the store has no %s for its %u saved bytes; the restore stops", what, n);
        return false;
    }
    if (n > r.left()) return r.fail("a stream's size runs past the region");
    if (n > get(mw, memwriter::bytes_free)) {
        log_printf("session snapshot: %u saved bytes of the %s exceed its room of %u; the restore stops", n, what,
                   get(mw, memwriter::bytes_free));
        return false;
    }
    gcall_virtual(ctx, mw, mw_slot::write, r.here(), n);
    return r.skip(n);
}

bool read_mode_streams(CpuContext& ctx, RegionReader& r, u32 store) {
    u32 k = 0;
    if (!r.u32v(k)) return false;
    if (k >= MODE_STREAMS_MAX || k > get(store, sstore::mode_count)) {
        log_printf("session snapshot: %u mode streams saved, the store has %u; the restore stops", k, get(store, sstore::mode_count));
        return false;
    }
    for (u32 i = 0; i < k; ++i) {
        const u32 mw = store_mode_stream(store, i);
        if (mw != 0) gcall_virtual(ctx, mw, mw_slot::reset, 0u);
        if (!read_contents(ctx, r, mw, "mode stream")) return false;
    }
    return true;
}

bool read_blobs(CpuContext& ctx, RegionReader& r, u32 store) {
    u32 p = 0;
    if (!r.count(p, 8, "blobs")) return false;
    const u32 pool = get(store, sstore::pool);
    for (u32 i = 0; i < p; ++i) {
        u32 key = 0, n = 0;
        if (!r.u32v(key) || !r.u32v(n)) return false;
        // n is below the region's size here, so n + 4 cannot wrap.
        if (n > r.left()) return r.fail("a blob's size runs past the region");
        const u32 blob = pool != 0 ? gcall<entry::locked_pool_alloc>(ctx, pool, n + sblob::bytes) : 0u;
        if (blob == 0) {
            log_printf("session snapshot: no room in the blob pool for %u bytes of object %u; the restore stops", n, key);
            return false;
        }
        set(blob, sblob::size, n);
        if (!r.read(blob + sblob::bytes, n)) return false;
        // A key the map holds already (or a map that takes no insertions now) keeps its blob out.
        key_tree_insert(ctx, store + sstore::blobs, key, blob);
    }
    return true;
}

bool read_removed(CpuContext& ctx, RegionReader& r, u32 store) {
    u32 q = 0;
    if (!r.count(q, 4, "removed ids")) return false;
    for (u32 i = 0; i < q; ++i) {
        u32 id = 0;
        if (!r.u32v(id)) return false;
        key_tree_insert(ctx, store + sstore::removed, id, 0u);
    }
    return true;
}

bool read_sound(CpuContext& ctx, RegionReader& r) {
    u32 s = 0;
    if (!r.u32v(s)) return false;
    if (s > r.left()) return r.fail("the sound state's size runs past the region");
    owned_copy_assign(ctx, owned::at(), s, r.here());
    return r.skip(s);
}
}  // namespace

// Writes the session's snapshot into the save buffer's region. The written byte reports the
// outcome: 1 only after a complete snapshot.
GUEST_FUNCTION_ENTRY_UNKNOWN(snapshot_write) {
    const u32 g = snapglob::at();
    set(g, snapglob::written, u8{0});
    u32 region = 0, store = 0;
    if (!snapshot_usable(ctx, region, store) || entry::level_variant_b.get() != 0) return;
    gcall<entry::store_refresh_player_streams>(ctx, store, 0u, 0u);
    gcall<entry::store_refresh_mode_stream>(ctx, store);
    GuestFrame frame(ctx, 2 * memstream::size + kcursor::size + 4);
    const u32 s = frame.at(0), sound = frame.at(memstream::size), cursor = frame.at(2 * memstream::size);
    const u32 word = frame.at(2 * memstream::size + kcursor::size);
    guest_fill(region, 0, SNAPSHOT_REGION_BYTES);
    store_memstream_open(s, region, SNAPSHOT_REGION_BYTES, false);
    RegionWriter w(ctx, s, word);
    write_header(ctx, w);
    write_entities(ctx, w);
    write_unit_records(ctx, w);
    const u32 players = get(store, sstore::player_streams);
    write_contents(ctx, w, players != 0 ? rd32(players) : 0u);
    write_contents(ctx, w, get(store, sstore::events));
    write_contents(ctx, w, get(store, sstore::log));
    const u32 k = get(store, sstore::mode_count);
    w.u32v(k);
    const u32 area = save_area();
    const auto not_kept = [&] {
        // The region no longer holds the last snapshot either.
        set(area, save_buffer::word, 0u);
        set(area, save_buffer::flag, u8{0});
    };
    if (k >= MODE_STREAMS_MAX) {
        log_printf("session snapshot: the store has %u mode streams; no snapshot is written", k);
        return not_kept();
    }
    for (u32 i = 0; i < k; ++i) write_contents(ctx, w, store_mode_stream(store, i));
    const u32 blobs_at = w.position();
    write_tree(ctx, w, store + sstore::blobs, cursor, true);
    set(g, snapglob::blob_bytes, w.position() - blobs_at);
    write_tree(ctx, w, store + sstore::removed, cursor, false);
    write_sound(ctx, w, sound);
    if (w.dropped()) return not_kept();
    const u32 total = w.position();
    set(area, save_buffer::word, total);
    set(area, save_buffer::flag, (u8)(total != 0 ? 1 : 0));
    set(g, snapglob::written, u8{1});
}

// Restores the session's state from the snapshot in the save buffer's region.
GUEST_FUNCTION_ENTRY_UNKNOWN(snapshot_read) {
    u32 region = 0, store = 0;
    if (get(save_area(), save_buffer::flag) == 0 || !snapshot_usable(ctx, region, store)) return;
    gcall<entry::session_msgs_reset>(ctx, store, 0u);
    GuestFrame frame(ctx, memstream::size + 4);
    const u32 s = frame.at(0);
    store_memstream_open(s, region, SNAPSHOT_REGION_BYTES, true);
    RegionReader r(ctx, s, frame.at(memstream::size));
    const u32 players = get(store, sstore::player_streams);
    // Each step runs only when every one before it held.
    (void)(read_header(r) && skip_entities(r) && read_unit_records(ctx, r) &&
           read_contents(ctx, r, players != 0 ? rd32(players) : 0u, "player stream") &&
           read_contents(ctx, r, get(store, sstore::events), "timed-event stream", true) &&
           read_contents(ctx, r, get(store, sstore::log), "deferred message log", true) && read_mode_streams(ctx, r, store) &&
           read_blobs(ctx, r, store) && read_removed(ctx, r, store) && read_sound(ctx, r));
}
