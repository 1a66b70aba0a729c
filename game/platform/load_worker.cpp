// Background level loading: a dedicated thread sleeps on an event flag and performs one load
// step per wake-up, leaving the requesting thread free to keep the loading screen animated.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/zones/entries.h"
#include "game/libcxx/entries.h"
#include "game/platform/platform.h"

namespace {
constexpr u32 FLAG_ATTR_MULTI_WAIT = 0x200;

void set_load_pending(u8 v) {
    wr8(entry::objlist_lock + FLOW_LOAD_PENDING_OFFSET, v);
    entry::heap_threads_active.set(v);
}
}  // namespace

GUEST_STATIC_INIT(loading_statics) {
    if (construct) service_colours_make(entry::colours_loading, entry::colour_scale_loading.get());
}

GUEST_FUNCTION(loading_worker_start, 0x08B5AC20) {
    const u32 block = gcall<entry::cxx_operator_new>(ctx, loading_worker_rec::size);
    const u32 id = gsyscall<sys::sceKernelCreateEventFlag>(ctx, entry::loading_flag_name, FLAG_ATTR_MULTI_WAIT, 0u, 0u);
    set(block, loading_worker_rec::flag_id, id);
    set(block, loading_worker_rec::signalled, u8{0});
    entry::loading_block.set(block);
    entry::loading_running.set(1);
    gcall<entry::thread_spawn>(ctx, entry::loading_thread_name, entry::loading_worker.addr, 0u);
}

// The thread's body: sleep until woken, run one load, mark it done; ends once stopped.
GUEST_FUNCTION(loading_worker, 0x08B5AB74) {
    if (entry::loading_running.get() == 0) return;
    for (;;) {
        gcall<entry::event_wait>(ctx, loading_worker_rec::flag_id.at(entry::loading_block.get()));
        if (entry::loading_running.get() == 0) return;
        const u32 block = entry::loading_block.get();
        if (get(block, loading_worker_rec::signalled) != 0) {
            gcall<entry::event_clear>(ctx, loading_worker_rec::flag_id.at(block));
            set(block, loading_worker_rec::signalled, u8{0});
        }
        gcall<entry::zone_files_load>(ctx);
        set_load_pending(0);
        if (entry::loading_running.get() == 0) return;
    }
}

GUEST_FUNCTION(loading_begin, 0x08B5AD04) {
    if (entry::flow_display_gate.get() == 0) {
        entry::render_display_touch.set(1);
        gcall<entry::display_sync_flag>(ctx, 1u);
        entry::loading_display_taken.set(1);
    }
    set_load_pending(1);
    const u32 block = entry::loading_block.get();
    set(block, loading_worker_rec::signalled, u8{1});
    gcall<entry::event_set>(ctx, loading_worker_rec::flag_id.at(block));
}

GUEST_FUNCTION(loading_end, 0x08B5AD74) {
    if (entry::loading_display_taken.get() == 0) return;
    entry::render_display_touch.set(1);
    gcall<entry::display_sync_flag>(ctx, 0u);
    entry::loading_display_taken.set(0);
}

// The flag is raised before it is deleted, so the sleeping thread returns through the normal
// path, notices that loading is switched off and ends.
GUEST_FUNCTION(loading_worker_stop, 0x08B5AC98) {
    const u32 block = entry::loading_block.get();
    entry::loading_running.set(0);
    set(block, loading_worker_rec::signalled, u8{1});
    gcall<entry::event_set>(ctx, loading_worker_rec::flag_id.at(block));
    if (block == 0) return;
    gsyscall<sys::sceKernelDeleteEventFlag>(ctx, get(block, loading_worker_rec::flag_id));
    gcall<entry::cxx_operator_delete>(ctx, block);
    entry::loading_block.set(0);
}

// Empty hooks of the game flow's load step and of another game-flow routine.
GUEST_FUNCTION(level_load_hook, 0x08B5ADB8) {}
GUEST_FUNCTION(game_flow_hook, 0x08B5ADC0) {}
