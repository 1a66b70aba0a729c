// Records of the game's constant data that have no image address: they live in the state area,
// and the start-up step writes what the image would hold there, once the start values are in.
#pragma once

void net_md5_tables_fill();  // the digest's padding block and its hex digits
void punch_config_fill();    // the NAT traversal's server names and NAT type

// All of them, in the order above.
void game_state_tables_fill();
