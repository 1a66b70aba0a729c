// The chunks that build a cutscene in file order: "CUTS" makes the cutscene and makes it current,
// "CTAC" adds an actor to it and makes that actor current, "CTTR" adds a track to the current
// actor and "CTAT" an attachment. The loading state lives in plain globals (one loading thread).
//
// Every array these chunks fill was sized by an earlier chunk; an object that would land past
// the end of its array, or that has no array or no current owner to go to, is refused before
// anything is created or read.
#include <algorithm>
#include "game/engine/entries.h"
#include "game/engine/handler_records.h"
#include "game/flow/flow/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/entries.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 CUTSCENE_CONTEXT = 4, TEMP_CONTEXT = 25;

// The place for the next element of a {capacity, array} pair counted by `count`, or 0 when the
// array is missing or full.
u32 next_place(u32 array, u32 capacity, i32 count) {
    if (array == 0 || count < 0 || (u32)count >= capacity) return 0;
    return array + 4u * (u32)count;
}

// Resets the actor cursor: tracks of a new cutscene never go to an actor of the one before.
void forget_actor() {
    entry::current_cutscene_actor.set(0);
    entry::cutscene_track_count.set(0);
}
}  // namespace

// Slot providers: v0 = where the next list entry goes, with the list's count
// moved on. A full or missing list gives 0 and keeps its count.
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_next_actor_slot) {
    const u32 cs = entry::current_cutscene.get();
    const i32 n = entry::cutscene_actor_count.get();
    const u32 at = cs != 0 ? next_place(get(cs, cutscene::actors), get(cs, cutscene::actor_capacity), n) : 0u;
    if (at != 0) entry::cutscene_actor_count.set(n + 1);
    ctx.v0() = at;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_next_event_slot) {
    const u32 cs = entry::current_cutscene.get();
    const i32 n = entry::cutscene_event_count.get();
    const u32 at = cs != 0 ? next_place(get(cs, cutscene::events), get(cs, cutscene::event_capacity), n) : 0u;
    if (at != 0) entry::cutscene_event_count.set(n + 1);
    ctx.v0() = at;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_next_track_slot) {
    const u32 actor = entry::current_cutscene_actor.get();
    const i32 n = entry::cutscene_track_count.get();
    const u32 at = actor != 0 ? next_place(get(actor, cut_actor::tracks), get(actor, cut_actor::track_capacity), n) : 0u;
    if (at != 0) entry::cutscene_track_count.set(n + 1);
    ctx.v0() = at;
}
// The first empty attachment slot of the current actor, else its first slot; 0 when the current
// actor is not of the kind with slots or has none.
// The attachment handler's third and last call, after the creation and the read through its table.
GUEST_ENTRY_RULE(cutscene_free_attachment_slot, call cutscene_attachment_chunk_handler 3, call cutscene_attachment_chunk_handler -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_free_attachment_slot) {
    const u32 actor = entry::current_cutscene_actor.get();
    ctx.v0() = 0;
    if (actor == 0 || get(actor, cut_actor::kind) != cut_actor::KIND_WITH_ATTACHMENTS) return;
    const u32 slots = get(actor, attach_actor::attachments);
    const i32 n = (i32)get(actor, attach_actor::attachment_count);
    if (slots == 0 || n <= 0) return;
    u32 at = slots;
    for (u32 i = 0; i < (u32)n; ++i) {
        if (rd32(slots + 4 * i) == 0) {
            at = slots + 4 * i;
            break;
        }
    }
    ctx.v0() = at;
}

// a0 the 36-byte fixed part, a1 file handle: v0 = 1 when a new cutscene was made current. A
// name that is registered already, or a cutscene the factory does not make, leaves no cutscene
// current, so that the chunks of that cutscene are refused.
GUEST_ENTRY_RULE(cutscene_chunk_handler, when chunk_dispatch 0x53545543 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_chunk_handler) {
    const u32 header = ctx.a0(), handle = ctx.a1();
    ctx.v0() = [&]() -> u32 {
        const u32 version = get(header, chunk_head::version);
        forget_actor();
        const u32 text = gcall<entry::file_read_string_padded>(ctx, handle, 0u, 0u);
        const u32 key = gcall<entry::hash_path>(ctx, text);
        // Nodes are filed by name into the named tree of the current sequence scope; with no
        // scope current there is nowhere to keep one, so none is made.
        const u32 scope = entry::handler_registry.get();
        if (scope == 0) {
            static LogLimit no_scope("cutscene: no current sequence scope");
            no_scope.printf("cutscene: a cutscene chunk came while no sequence scope is current; skipped");
            entry::current_cutscene.set(0);
            return 0u;
        }
        const u32 named = scope + hctx::named;
        if (gcall<entry::keyed_tree_find_d>(ctx, named, key) != 0) {
            entry::current_cutscene.set(0);
            return 0u;
        }
        const u32 class_word = version >= 5 ? file_read_word(ctx, handle) : 0u;
        if (version >= 6) file_read_word(ctx, handle);  // the flag byte the writer stores; the cutscene reads its own

        // The name's text sits in the file layer's string buffer, which the next read reuses: the
        // factory gets a copy of its own.
        GuestFrame frame(ctx, heap_string::record_size);
        const u32 name = frame.at(0);
        guest_fill(name, 0, heap_string::record_size);
        heap_string_set(ctx, name, text);
        const u32 cs = gcall<entry::cutscene_create>(ctx, class_word, name);
        if (cs == 0) {
            entry::current_cutscene.set(0);
            heap_string_release(ctx, name);
            return 0u;
        }
        gcall_virtual(ctx, cs, cutscene_slot::read_file, header, handle);
        gcall<entry::cutscene_register>(ctx, named, cs);
        entry::current_cutscene.set(cs);
        entry::cutscene_actor_count.set(0);
        entry::cutscene_event_count.set(0);
        heap_string_release(ctx, name);
        return 1u;
    }();
}

// a0 the 24-byte fixed part (kind at +16, track capacity at +20), a1 file handle.
GUEST_ENTRY_RULE(cutscene_actor_chunk_handler, calls context_id_push * context_id_pop * context_id_pop)
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_actor_chunk_handler) {
    const u32 header = ctx.a0(), handle = ctx.a1();
    ctx.v0() = [&]() -> u32 {
        const u32 cs = entry::current_cutscene.get();
        if (cs == 0) return 0u;
        const i32 n = entry::cutscene_actor_count.get();
        const u32 place = next_place(get(cs, cutscene::actors), get(cs, cutscene::actor_capacity), n);
        if (place == 0) return 0u;  // more actors than the cutscene declared
        gcall<entry::context_id_push>(ctx, CUTSCENE_CONTEXT);
        const u32 actor = gcall<entry::cutscene_actor_create>(ctx, get(header, cut_chunk_head::value), (u32)get(cs, cutscene::target_mode), cs);
        if (actor == 0) {  // a kind the factory does not make: nothing to read into
            gcall<entry::context_id_pop>(ctx);
            return 0u;
        }
        gcall_virtual(ctx, actor, cut_actor_slot::read_file, header, handle);
        // A track count no chunk run could fill gets no array; its "CTTR" chunks are then refused.
        const u32 tracks = get(header, cut_chunk_head::track_count);
        set(actor, cut_actor::track_capacity, tracks <= cut_actor::max_tracks ? tracks : 0u);
        if (get(actor, cut_actor::track_capacity) != 0) {
            const u32 bytes = 4u * get(actor, cut_actor::track_capacity);
            const u32 array = gcall<entry::cxx_operator_new_array>(ctx, bytes);
            guest_fill(array, 0, bytes);
            set(actor, cut_actor::tracks, array);
        }
        wr32(place, actor);
        entry::cutscene_actor_count.set(n + 1);
        entry::cutscene_track_count.set(0);
        entry::current_cutscene_actor.set(actor);
        gcall<entry::context_id_pop>(ctx);
        return 1u;
    }();
}

// a0 track, a1 file handle, a2 key count, a3 version, t0 header flags. Key counts are held to
// what the rest of the chunk can carry (each key takes 36 bytes, the optional words 4 each); a
// larger count reads as no keys. The track's queries read one pause per key, so a file's pause
// list fills a zero-filled array of that size: a shorter list leaves the rest 0, a longer one is
// read only as far as there are keys and the remainder is passed over.
GUEST_FUNCTION(cutscene_track_read, 0x08832FE4) {
    const u32 track = ctx.a0(), handle = ctx.a1(), header_flags = ctx.t0();
    u32 count = ctx.a2(), version = ctx.a3();
    gcall<entry::context_id_push>(ctx, CUTSCENE_CONTEXT);
    if ((i32)version >= 7) {
        version = file_read_word(ctx, handle);
        count = file_read_word(ctx, handle);
    }
    heap_string_set(ctx, track + spline_path::name, gcall<entry::file_read_string_padded>(ctx, handle, 0u, 0u));
    if (!chunk_room_for(ctx, handle, count, 12u + 4u + 4u + spline_path::ROTATION_SIZE)) count = 0;

    gcall<entry::context_id_push>(ctx, TEMP_CONTEXT);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::array_alloc_vec3>(ctx, frame.at(0), count);
    const u32 positions = rd32(frame.at(0));
    if (positions != 0) gcall<entry::file_read>(ctx, handle, positions, 12u * count);
    gcall_virtual(ctx, track, spline_path_slot::set_points, count, positions);
    if (positions != 0) gcall<entry::mem_free>(ctx, positions);
    wr32(frame.at(0), 0);
    gcall<entry::context_id_pop>(ctx);

    // The key arrays come from the track's own set-up; one it did not make is passed over.
    const auto read_into = [&](u32 array, u32 bytes) {
        if (bytes == 0) return;
        if (array != 0)
            gcall<entry::file_read>(ctx, handle, array, bytes);
        else
            gcall<entry::file_skip>(ctx, handle, bytes);
    };
    read_into(get(track, spline_path::times), 4u * count);
    read_into(get(track, spline_path::point_flags), 4u * count);
    u32 pauses = 0;
    if ((i32)version < 7) {
        pauses = (header_flags & 1u) != 0 ? count : 0u;
    } else {
        pauses = file_read_word(ctx, handle);
        if (!chunk_room_for(ctx, handle, pauses, 4)) pauses = 0;
    }
    if ((i32)pauses >= 1) {
        gcall<entry::array_alloc_u32_b>(ctx, spline_path::pauses.at(track), count);
        const u32 array = get(track, spline_path::pauses);
        if (array != 0) guest_fill(array, 0, 4u * count);
        const u32 kept = std::min(pauses, count);
        read_into(array, 4u * kept);
        if (pauses > kept) gcall<entry::file_skip>(ctx, handle, 4u * (pauses - kept));
    }
    gcall<entry::file_read>(ctx, handle, spline_path::flags.at(track), 4u);
    read_into(get(track, spline_path::rotations), spline_path::ROTATION_SIZE * count);
    gcall<entry::spline_path_build_tables>(ctx, track);
    gcall<entry::context_id_pop>(ctx);
}

// a0 the 20-byte fixed part (key count at +16), a1 file handle: v0 = 1 when the track was
// added to the current actor. Without a current actor, or with its track array full, the
// chunk is refused before a track is made.
GUEST_FUNCTION(cutscene_track_chunk_handler, 0x08833244) {
    const u32 header = ctx.a0(), handle = ctx.a1();
    ctx.v0() = [&]() -> u32 {
        if (entry::current_cutscene.get() == 0) return 0u;
        const u32 actor = entry::current_cutscene_actor.get();
        if (actor == 0) return 0u;
        const i32 n = entry::cutscene_track_count.get();
        const u32 place = next_place(get(actor, cut_actor::tracks), get(actor, cut_actor::track_capacity), n);
        if (place == 0) return 0u;
        const u32 version = get(header, chunk_head::version);
        const u32 track = gcall<entry::cxx_operator_new>(ctx, spline_path::size);
        gcall<entry::spline_path_ctor>(ctx, track);
        gcall<entry::cutscene_track_read>(ctx, track, handle, get(header, cut_chunk_head::value), version, get(header, chunk_head::flags));
        if ((i32)version <= 5) {
            // The actor's flags are asked for first, then merged into the track's.
            const u32 extra = gcall_virtual(ctx, actor, cut_actor_slot::default_track_flags);
            set(track, spline_path::flags, get(track, spline_path::flags) | extra);
        }
        wr32(place, track);
        entry::cutscene_track_count.set(n + 1);
        return 1u;
    }();
}

// a0 the 20-byte fixed part (kind at +16), a1 file handle: v0 = 1 when the attachment was
// filed with the current actor. An actor without attachment slots refuses the chunk, and so
// does a kind the factory does not make.
GUEST_ENTRY_RULE(cutscene_attachment_chunk_handler, when chunk_dispatch 0x54415443 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_attachment_chunk_handler) {
    const u32 header = ctx.a0(), handle = ctx.a1();
    ctx.v0() = [&]() -> u32 {
        if (entry::current_cutscene.get() == 0) return 0u;
        const u32 actor = entry::current_cutscene_actor.get();
        const u32 place = gcall<entry::cutscene_free_attachment_slot>(ctx);
        if (place == 0) return 0u;
        const u32 attachment = gcall<entry::cutscene_attachment_create>(ctx, actor, get(header, cut_chunk_head::value));
        if (attachment == 0) return 0u;
        gcall_virtual(ctx, attachment, cut_attach_slot::read_file, header, handle);
        wr32(place, attachment);
        return 1u;
    }();
}
