/*
 * Turns the game's session code into a dedicated host by editing the calling routine's registers
 * and guest words at fixed addresses, and raises the player cap in either mode. When a networked
 * session is hosted, its clamped player limit is stored; dedicated mode also zeroes the local
 * player count and rearms the announcement flag that server_console_tick sets. The slot, result
 * and zone hooks then wait until the server byte is non-zero.
 */
#include "runtime/shell/server_hooks.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/log.h"
#include "runtime/core/startup.h"
#include "runtime/kernel/kernel.h"
#include "runtime/shell/settings.h"

bool server_up_announced = false;

namespace {

// Extra zone paths, one 1024-byte guest block per zone kind, made on first use and kept.
constexpr u32 ZONE_KINDS[3] = {0x2u, 0x4u, 0x8u};
// Entry i belongs to ZONE_KINDS[i], and 0 means not allocated yet. The guest path table stores
// these addresses, so a block must outlive the call that fills it.
u32 g_zone_blocks[3] = {0, 0, 0};

bool dedicated() { return settings().dedicated; }

// This machine's slot exists and is in play.
bool local_slot_active() {
    u32 count = rd32(SESSION_SLOT_COUNT);
    u32 index = rd32(SESSION_LOCAL_SLOT);
    // The index is checked against the guest's count and against the 16 records, so an odd count
    // cannot lead the reads past the table. Index 3 reads at SESSION_SLOTS + 48.
    if (count == 0 || index >= count || index >= SESSION_SLOTS_MAX) return false;
    u32 slot = SESSION_SLOTS + index * SESSION_SLOT_SIZE;
    return rd32(slot + SLOT_USED) != 0 && rd32(slot + SLOT_LEAVING) == 0;
}

}  // namespace

void server_hooks_reset_for_test() {
    for (u32& b : g_zone_blocks) b = 0;
    server_up_announced = false;
}

void player_limit_hook(CpuContext& ctx) { ctx.a3() = PLAYER_LIMIT_MAX; }

void session_start_hook(CpuContext& ctx) {
    u32 host = ctx.r[R_S0];
    u32 networked = ctx.r[R_S1];
    if (host != 0 && networked != 0) {
        // The settings file's number arrives unclamped: 0 becomes 2 and 40 becomes 16.
        i32 limit = settings().max_players;
        if (limit < 2) limit = 2;
        if (limit > (i32)PLAYER_LIMIT_MAX) limit = (i32)PLAYER_LIMIT_MAX;
        wr32(SESSION_PLAYER_LIMIT, (u32)limit);
        log_printf("session: hosting, player limit %d", limit);
        if (dedicated()) {
            log_printf("dedicated: hosting with %u local player(s) -> 0 (dedicated server)", ctx.r[R_S2]);
            ctx.r[R_S2] = 0;
            wr32(SESSION_LOCAL_PLAYERS, 0);
            server_up_announced = false;
        }
        return;
    }
    if (dedicated())
        log_printf("dedicated: session start (networked=%u server=%u) - not hosting, left alone", networked, host);
}

void dedicated_force_flag_hook(CpuContext& ctx) {
    if (dedicated() && ctx.r[R_S1] == 0) ctx.r[R_S1] = 1;
}

void dedicated_slot_flag_hook(CpuContext& ctx) {
    if (dedicated() && rd8(SESSION_SERVER_BYTE) != 0 && local_slot_active()) ctx.v0() |= SESSION_OPTION_LOCAL_SLOT;
}

void dedicated_force_result_hook(CpuContext& ctx) {
    if (dedicated() && rd8(SESSION_SERVER_BYTE) != 0 && ctx.v0() == 0) ctx.v0() = 1;
}

void zone_files_hook(CpuContext& ctx) {
    u32 config = rd32(CURRENT_CONFIG_RECORD);
    if (!dedicated() || rd8(SESSION_SERVER_BYTE) == 0 || rd32(GAME_MODE_FLAGS) != 0 || !local_slot_active() ||
        config == 0)
        return;
    u32 n = ctx.v0();
    for (u32 i = 0; i < 3 && n < ZONE_PATH_TABLE_MAX; ++i) {
        if (g_zone_blocks[i] == 0) {
            g_zone_blocks[i] = partition_alloc(ZONE_PATH_BLOCK_SIZE, PLACE_HIGH, 0, "zone level path");
            if (g_zone_blocks[i] == 0) break;
        }
        u32 block = g_zone_blocks[i];
        // The loader runs with the mode word naming one zone kind; afterwards the word returns to
        // 0, the value the entry test required.
        wr32(GAME_MODE_FLAGS, ZONE_KINDS[i]);
        u32 requested = guest_invoke(ctx, runtime_game_entries().zone_load_file, config, block, ZONE_PATH_BLOCK_SIZE, 0, 0);
        wr32(GAME_MODE_FLAGS, 0);
        // A kind that yields no path leaves n alone, so the table gets no gaps: from n = 1,
        // success for the first and third kinds fills entries 1 and 2 and ends with n = 3.
        if (requested != 0 && rd8(block) != 0) {
            wr32(ZONE_PATH_TABLE + 4 * n, block);
            ++n;
            char path[128];
            guest_read_cstr(block, path, sizeof path);
            log_printf("dedicated: also loading zone file %s", LogText(path).c_str());
        }
    }
    wr32(ZONE_PATH_COUNT, n);
    ctx.v0() = n;
}
