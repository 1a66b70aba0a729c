/*
 * Fills the constant state-area tables in one call, the digest's before the NAT traversal's.
 */
#include "game/platform/state_tables.h"

void game_state_tables_fill() {
    net_md5_tables_fill();
    punch_config_fill();
}
