// Cue definitions and sound elements: construction and destruction of the objects the loaders
// fill, the element choice of a definition, its event lists, an element's sound lookup and the
// category of an element's parameter record.
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libc/libc.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/sound/containers/entries.h"
#include "game/sound/cueplay/cue_records.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/mixer/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
u32 current_registry() { return entry::cue_registry_current.get(); }

void free_array(CpuContext& ctx, u32 rec, u32 count_off, u32 data_off) {
    if (const u32 data = rd32(rec + data_off)) gcall<entry::cxx_operator_delete_array>(ctx, data);
    wr32(rec + data_off, 0u);
    wr32(rec + count_off, 0u);
}

// The pick's first draw: restart a spent cycle, then take its next value.
i32 shuffle_draw(CpuContext& ctx, u32 it) {
    if (get(it, shuffle_iter::steps) == (i32)rd32(get(it, shuffle_iter::modulus))) gcall<entry::shuffle_restart>(ctx, it);
    return (i32)gcall<entry::shuffle_next>(ctx, it);
}

i32 pick(CpuContext& ctx, u32 d) {
    const u32 n = get(d, cuedef::element_count);
    const i32 last = get(d, cuedef::last_element);
    if (n == 0) return last;
    switch (get(d, cuedef::mode)) {
    case cuedef::MODE_SEQUENTIAL: return (i32)guest_remu((u32)last + 1u, n);
    case cuedef::MODE_WEIGHTED: {
        const u32 weights = get(d, cuedef::weights);
        u32 sum = 0;
        for (u32 j = 0; j < n; ++j) sum += rd8(weights + j);
        const u32 r = game_rng_draw(entry::rng_main);
        if (sum == 0) return (i32)guest_remu(r, n);
        i32 t = (i32)(r % sum);
        for (u32 j = 0; j < n; ++j) {
            t -= (i32)rd8(weights + j);
            if (t < 0) return (i32)j;
        }
        return last;  // not reached: t starts below the sum
    }
    case cuedef::MODE_SHUFFLE: {
        if (n == 1) return 0;
        const u32 it = get(d, cuedef::shuffle);
        // The loader gives every shuffled definition with elements its state; one without
        // plays its first element rather than reading a cycle at address 0.
        if (it == 0) return 0;
        i32 drawn = shuffle_draw(ctx, it);
        // The repeat is drawn from the same cycle, never a fresh one: when the first draw took
        // the cycle's last value this answers -1, the pick plays nothing and the next pick
        // restarts the cycle (so the generator is not stepped here).
        if (drawn == last) drawn = (i32)gcall<entry::shuffle_next>(ctx, it);
        return drawn;
    }
    default: return 0;
    }
}

u32 find_event_list(u32 d, u32 word) {
    if (word == 0) return 0;
    const u32 n = get(d, cuedef::event_list_count), lists = get(d, cuedef::event_lists);
    for (u32 i = 0; i < n; ++i) {
        const u32 e = rd32(lists + 4 * i);
        if (e != 0 && get(e, cue_evlist::event) == word) return e;
    }
    return 0;
}

void forget_subtitle(CpuContext& ctx, u32 element) {
    if (entry::subtitle_element_shown.get() != element) return;
    entry::subtitle_speaking_object.set(CUE_NO_OBJECT);
    entry::subtitle_element_shown.set(0);
    if (const u32 hook = entry::subtitle_hidden_hook.get()) gcall_addr(ctx, hook);
}

void destroy_def(CpuContext& ctx, u32 d) {
    set(d, cueobject::vtable, entry::cue_def_vtable);
    gcall<entry::cue_def_detach_streams>(ctx, d);
    for (u32 i = 0; i < get(d, cuedef::event_list_count); ++i) {
        const u32 e = rd32(get(d, cuedef::event_lists) + 4 * i);
        if (e == 0) continue;
        gcall<entry::event_handler_list_destroy>(ctx, e + cue_evlist::handlers);
        gcall<entry::cxx_operator_delete>(ctx, e);
    }
    if (const u32 it = get(d, cuedef::shuffle)) gcall<entry::cxx_operator_delete>(ctx, it);
    gcall<entry::cue_registry_remove_def>(ctx, current_registry(), d);
    free_array(ctx, d, cuedef::event_list_count.offset, cuedef::event_lists.offset);
    for (u32 a = cuedef::ARRAY_COUNT; a-- > 0;) free_array(ctx, d, cuedef::array_count(a), cuedef::array_data(a));
    set(d, cueobject::vtable, entry::cue_object_vtable);
}

void destroy_element(CpuContext& ctx, u32 e) {
    set(e, cueobject::vtable, entry::sound_element_vtable);
    gcall<entry::sound_element_forget_subtitle>(ctx, e);
    gcall<entry::cue_registry_remove_element>(ctx, current_registry(), e);
    if (const u32 text = get(e, cueelem::subtitle)) gcall<entry::cxx_operator_delete_array>(ctx, text);
    set(e, cueobject::vtable, entry::cue_object_vtable);
}
}  // namespace

// ---- Cue definitions -------------------------------------------------------------------------

// a0 = object, a1 = name.
GUEST_FUNCTION(cue_object_construct, 0x089085D8) {
    const u32 o = ctx.a0();
    set(o, cueobject::vtable, entry::cue_object_vtable);
    set(o, cueobject::base_byte, 0);
    set(o, cueobject::name, gcall<entry::hash_path>(ctx, ctx.a1()));
}

// a0 = 92 bytes of storage, a1 = name: an empty shuffled definition that always plays, entered
// in the current registry when there is one.
GUEST_FUNCTION(cue_def_construct, 0x08908614) {
    const u32 d = ctx.a0();
    gcall<entry::cue_object_construct>(ctx, d, ctx.a1());
    set(d, cueobject::vtable, entry::cue_def_vtable);
    guest_fill(d + cuedef::ARRAYS, 0, cuedef::size - cuedef::ARRAYS);
    set(d, cuedef::second_byte, 100);
    set(d, cuedef::play_chance, 100);
    set(d, cuedef::mode, cuedef::MODE_SHUFFLE);
    set(d, cuedef::last_element, -1);
    gcall<entry::cue_registry_add_def>(ctx, current_registry(), d);
}

GUEST_FUNCTION(cue_def_destroy, 0x089086B8) {
    const u32 d = ctx.a0();
    destroy_def(ctx, d);
    ctx.v0() = d;
}
GUEST_FUNCTION(cue_def_delete, 0x08908850) {
    const u32 d = ctx.a0();
    destroy_def(ctx, d);
    gcall<entry::cxx_operator_delete>(ctx, d);
    ctx.v0() = d;
}

// a0 = definition: every instance of a taken stream that plays it stops, newest handle first.
GUEST_FUNCTION(cue_def_detach_streams, 0x0890B22C) {
    const u32 d = ctx.a0();
    entry::cue_detach_definition.set(d);
    const u32 pool = entry::sound_stream_handles.get();
    if (pool != 0) {
        const u32 ids = get(pool, ipool::array);
        for (i32 i = get(pool, ipool::taken); i-- > 0;) {
            const u32 rec = entry::sound_stream_table.get() + sstream::size * rd32(ids + 4 * (u32)i);
            if (const u32 inst = get(rec, sstream::instance)) gcall<entry::cue_instance_stop_definition>(ctx, inst, d);
        }
    }
    entry::cue_detach_definition.set(0);
}

// a0 = definition; v0 = the element index chosen (also kept as the last one).
GUEST_FUNCTION(cue_def_pick_element, 0x089089F0) {
    const u32 d = ctx.a0();
    const i32 i = pick(ctx, d);
    set(d, cuedef::last_element, i);
    ctx.v0() = (u32)i;
}

// a0 = definition, a1 = index; v0 = the element or 0 past the end.
GUEST_FUNCTION(cue_def_element_at, 0x08908BA4) {
    const u32 d = ctx.a0(), i = ctx.a1();
    ctx.v0() = i < get(d, cuedef::element_count) ? rd32(get(d, cuedef::elements) + 4 * i) : 0u;
}

// a0 = definition, a1 = event word; v0 = its event list or 0.
GUEST_FUNCTION(cue_def_find_event_list, 0x08908BD0) { ctx.v0() = find_event_list(ctx.a0(), ctx.a1()); }

// a0 = definition, a1 = event word, a2 = object id, a3 = tag, t0 = user word (unused). Handlers
// run only while the network layer has its host handler.
GUEST_FUNCTION(cue_def_run_event, 0x08908C14) {
    const u32 word = ctx.a1(), object = ctx.a2();
    const u16 tag = (u16)ctx.a3();
    if (word == 0 || entry::net_host_handler.get() == 0) return;
    const u32 e = find_event_list(ctx.a0(), word);
    if (e == 0) return;
    gcall<entry::event_handler_list_run>(ctx, e + cue_evlist::handlers, object, (u32)tag, entry::timed_event_dispatch);
}

// ---- Sound elements --------------------------------------------------------------------------

// a0 = 40 bytes of storage, a1 = name. The sound key starts as the hash of the name framed by
// the image's two texts; the loader puts the stored key in its place.
GUEST_FUNCTION(sound_element_construct, 0x08908C84) {
    const u32 e = ctx.a0(), name = ctx.a1();
    gcall<entry::cue_object_construct>(ctx, e, name);
    set(e, cueobject::vtable, entry::sound_element_vtable);
    guest_fill(e + cueelem::role.offset, 0, cueelem::sound_registry.offset - cueelem::role.offset);
    const u32 len = libc::strlen(entry::element_sound_prefix) + libc::strlen(name) + libc::strlen(entry::element_sound_suffix);
    const u32 text = gcall<entry::cxx_operator_new_array>(ctx, len + 1);
    libc::strcpy(text, entry::element_sound_prefix);
    libc::strcat(text, name);
    libc::strcat(text, entry::element_sound_suffix);
    set(e, cueelem::sound_key, gcall<entry::hash_path>(ctx, text));
    gcall<entry::cxx_operator_delete_array>(ctx, text);
    gcall<entry::cue_registry_add_element>(ctx, current_registry(), e);
    set(e, cueelem::sound_registry, entry::sound_current_registry.get());
}

GUEST_FUNCTION(sound_element_destroy, 0x08908EF4) {
    const u32 e = ctx.a0();
    destroy_element(ctx, e);
    ctx.v0() = e;
}
GUEST_FUNCTION(sound_element_delete, 0x08908F5C) {
    const u32 e = ctx.a0();
    destroy_element(ctx, e);
    gcall<entry::cxx_operator_delete>(ctx, e);
    ctx.v0() = e;
}

// a0 = element: when its subtitle is the one shown, the subtitle goes and the hook hears of it.
GUEST_FUNCTION(sound_element_forget_subtitle, 0x0890B5C8) { forget_subtitle(ctx, ctx.a0()); }

// a0 = element; v0 = the word stored for its sound key in its sound registry (parents included).
GUEST_FUNCTION(sound_element_sound_entry, 0x08908FCC) {
    const u32 e = ctx.a0(), reg = get(e, cueelem::sound_registry);
    u32 value = 0;
    if (reg != 0) value = gcall<entry::sound_keyed_tree_find>(ctx, reg + cueelem::SOUND_TREE, get(e, cueelem::sound_key), 1u);
    ctx.v0() = value != 0 ? rd32(value) : 0u;
}

// ---- Element parameters ----------------------------------------------------------------------

// a0 = 40 bytes of storage, a1 = name.
GUEST_FUNCTION(element_params_construct, 0x08909048) {
    const u32 p = ctx.a0();
    guest_fill(p, 0, elparams::size);
    set(p, elparams::volume, entry::element_default_volume.get());
    set(p, elparams::distance_a, entry::element_default_distance_a.get());
    set(p, elparams::distance_b, entry::element_default_distance_b.get());
    set(p, elparams::key, gcall<entry::hash_path>(ctx, ctx.a1()));
    gcall<entry::cue_registry_add_params>(ctx, current_registry(), p);
}

// a0 = parameter record; v0 = its category. The first lookup is kept; a failed one clears the
// name so that it is not tried again.
GUEST_FUNCTION(element_params_category, 0x089090F0) {
    const u32 p = ctx.a0();
    if (const u32 c = get(p, elparams::category)) return void(ctx.v0() = c);
    const u32 name = get(p, elparams::category_name);
    if (name == 0) return void(ctx.v0() = 0);
    const u32 c = gcall<entry::sound_group_find>(ctx, name);
    set(p, elparams::category, c);
    if (c == 0) set(p, elparams::category_name, 0u);
    ctx.v0() = c;
}
