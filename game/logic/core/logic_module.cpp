// The logic system as one engine module: the hooks the engine and the game flow call, which pass
// each event on to the single module object; how the module's methods bring the sensing
// machinery up, run it each frame and take it down; and the file's global containers (the receiver list
// and the two timer queues of the logic system).
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/match_events/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/core/stimulus_board.h"
#include "game/logic/pool/entries.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/entries.h"

namespace {
// The module object's class-table slots (byte offsets); the class itself is the image's.
namespace logic_module {
constexpr VOff DELETE = 0x4_vb;
constexpr VOff SETUP = 0x8_vb;
constexpr VOff FRAME = 0xC_vb;
constexpr VOff TEARDOWN = 0x10_vb;
constexpr VOff WORLD_CREATED = 0x14_vb;
constexpr VOff LEVEL_START = 0x18_vb;
constexpr VOff BOARD_NEW = 0x1C_vb;
constexpr VOff BOARD_RELEASE = 0x20_vb;
}  // namespace logic_module

// Runs one slot of the module, when there is a module.
void module_call(CpuContext& ctx, VOff slot) {
    if (const u32 m = entry::g_logic_module.get()) gcall_virtual(ctx, m, slot);
}

// A client of a network session leaves the thinking to the machine that hosts it.
bool network_client() { return entry::level_variant_b.get() != 0 && entry::net_no_local_player.get() == 0; }
}  // namespace

// ---- Engine hooks --------------------------------------------------------------------------------

// The engine's init list: the console variable, the module (made once) and its set-up.
GUEST_FUNCTION(logic_core_init, 0x08965410) {
    gcall<entry::console_add_float>(ctx, u32{entry::logic_cvar_name}, entry::receiver_timer_period.addr, 0u, 0u,
                                    entry::logic_cvar_min.get(), entry::logic_cvar_max.get());
    if (entry::g_logic_module.get() == 0) entry::g_logic_module.set(gcall<entry::logic_module_new>(ctx));
    module_call(ctx, logic_module::SETUP);
}

// The game's per-frame update.
GUEST_FUNCTION(logic_frame_update, 0x0896548C) { module_call(ctx, logic_module::FRAME); }

// The engine's shutdown list: the module's teardown, then the module itself. The word is cleared
// once the object is gone, so a later hook finds no module instead of freed memory.
GUEST_FUNCTION(logic_core_shutdown, 0x089654C8) {
    if (entry::g_logic_module.get() == 0) return;
    module_call(ctx, logic_module::TEARDOWN);
    if (entry::g_logic_module.get() != 0) {
        module_call(ctx, logic_module::DELETE);
        entry::g_logic_module.set(0u);
    }
}

// The game flow, once the simulation world exists.
GUEST_FUNCTION(logic_root_reset, 0x08965528) { module_call(ctx, logic_module::WORLD_CREATED); }

// The level start.
GUEST_FUNCTION(logic_level_start, 0x08965564) { module_call(ctx, logic_module::LEVEL_START); }

// ---- Sensing machinery -----------------------------------------------------------------------------

// From the module's set-up: an empty sequence table and a started stimulus board.
GUEST_FUNCTION(sense_system_start, 0x089655A0) {
    gcall<entry::anim_registry_init>(ctx);
    const u32 board = gcall_virtual(ctx, entry::g_logic_module.get(), logic_module::BOARD_NEW);
    entry::g_stimulus_board.set(board);
    if (board != 0) gcall_virtual(ctx, board, stimulus_board::INIT);
}

// One sensing frame: the parity flips; where this machine owns the game state, every receiver
// steps with the frame time, both timer queues run and the stimuli age.
GUEST_FUNCTION(sense_system_frame, 0x08965600) {
    entry::g_sense_frame_parity.set(entry::g_sense_frame_parity.get() == 0 ? 1 : 0);
    if (network_client()) return;
    const float dt = entry::game_delta.get();
    LoopBound bound("receiver list", DLIST_WALK_LIMIT);
    for (u32 n = get(entry::receiver_list, dlist::head); n != 0;) {
        bound.step();
        gcall_virtual(ctx, get(n, dlist_node::value), msg_receiver::FRAME_STEP, dt);
        n = get(n, dlist_node::next);  // read after the step: the receiver may have linked others in
    }
    gcall<entry::update_scheduler_run>(ctx, u32{entry::logic_timer_queue});
    gcall<entry::update_scheduler_run>(ctx, u32{entry::logic_timer_queue_b});
    if (const u32 board = entry::g_stimulus_board.get()) gcall_virtual(ctx, board, stimulus_board::UPDATE);
}

// a0 module: the board shut down and released, then the sequence table destroyed.
GUEST_FUNCTION(sense_system_stop, 0x089656D4) {
    const u32 module = ctx.a0();
    if (const u32 board = entry::g_stimulus_board.get()) gcall_virtual(ctx, board, stimulus_board::SHUTDOWN);
    gcall_virtual(ctx, module, logic_module::BOARD_RELEASE, entry::g_stimulus_board.addr);
    gcall<entry::anim_registry_clear>(ctx);
}

// Every stimulus off the board, when there is a board.
GUEST_FUNCTION(stimulus_clear_all, 0x08965744) {
    if (const u32 board = entry::g_stimulus_board.get()) gcall<entry::stimulus_board_clear>(ctx, board);
}

// A module method's hook that has nothing to do.
GUEST_FUNCTION(sense_empty_hook, 0x08965778) {}

// a0 module (not used), a1 address of a word holding a board or 0: the board is deleted and the
// word cleared.
GUEST_FUNCTION(stimulus_board_release, 0x089657B4) {
    const u32 slot = ctx.a1();
    if (const u32 board = rd32(slot)) gcall_virtual(ctx, board, stimulus_board::DELETE);
    wr32(slot, 0);
}

// The receiver list and both timer queues: built at program start, torn down at exit (the
// receivers themselves belong to their owners).
GUEST_STATIC_INIT(sense_statics, 0x089657FC, 0x089658E8, 0x08965908) {
    if (construct) {
        dlist_init(entry::receiver_list, 0u, 0u);
        gcall<entry::update_scheduler_init>(ctx, u32{entry::logic_timer_queue});
        gcall<entry::update_scheduler_init>(ctx, u32{entry::logic_timer_queue_b});
    } else {
        gcall<entry::update_scheduler_destroy>(ctx, u32{entry::logic_timer_queue_b});
        gcall<entry::update_scheduler_destroy>(ctx, u32{entry::logic_timer_queue});
        gcall<entry::dlist_clear>(ctx, u32{entry::receiver_list});
    }
}
