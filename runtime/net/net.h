// The emulated network libraries: sceNet, sceNetInet, sceNetResolver, sceNetApctl,
// sceNetAdhoc and sceNetAdhocctl (registered by net_register, runtime/core/modules.h).
#pragma once
#include "runtime/core/types.h"

// apctl_connect (the network-configuration dialog's start) is declared in
// runtime/core/modules.h.

// The local MAC address, made once per process.
const u8* derive_local_mac();

// The network libraries back to their state before the game's first network call, as a reset
// leaves them: every socket closed (ad hoc, inet and any other host socket), groups, peers,
// handlers, queued events and resolvers forgotten, and the test hooks below at their defaults.
// The local MAC address stays, as a machine keeps its address. Called once no guest thread runs.
void net_reset();

// ---- Test hooks --------------------------------------------------------------------------
// The next derive_local_mac makes a new MAC, as a program started later would: a forked copy
// of a test process would otherwise keep its parent's.
void adhoc_forget_local_mac();
// Where beacons go besides the loopback address and the configured peers: by default the
// limited broadcast address 255.255.255.255 at the beacon port (port 0 = the beacon port).
void adhoc_set_broadcast_target(u32 address, u32 port);
// Time between beacons in microseconds (default 300000).
void adhoc_set_beacon_interval(u64 us);
// Every PDP datagram about to go out is first shown (its payload) to `drop` (nullptr: none); when
// it answers true the datagram is not sent, though the send reports it sent. adhoc_reset takes
// the filter away.
void adhoc_set_datagram_drop(bool (*drop)(const u8* data, u32 length));
// Where inet datagrams to 255.255.255.255 go instead (address 0: no redirect; port 0: the port
// asked for), so a LAN search can be run on loopback.
void inet_set_broadcast_target(u32 address, u32 port);
// How many datagrams went to the broadcast target so far, and the port the last one was sent to.
u32 inet_broadcasts_redirected(u32* last_port);
// Inet connects to `port` go to `to_port` instead (port 0: no redirect), so a service with a fixed
// port can be stood in for by one on a free port.
void inet_set_connect_redirect(u32 port, u32 to_port);
// Inet datagrams to `address`:`port` go to `address`:`to_port` instead, and datagrams from
// `address`:`to_port` read as coming from `address`:`port`, so a datagram service with a fixed
// port can be stood in for by one on a port the system picked. A rule for the same address and
// port replaces the earlier one; at most 8 rules (false when full); net_reset drops them all.
bool inet_redirect_datagrams(u32 address, u32 port, u32 to_port);
// Every inet datagram about to go out through sendto is first shown to `drop` (nullptr: none);
// when it answers true the datagram is not sent, though the send reports it sent, as a datagram
// lost on the way would be. net_reset takes the filter away.
void inet_set_datagram_drop(bool (*drop)(const u8* data, u32 length));
// How long a blocking inet connect waits for the connection (default 30 seconds).
void inet_set_connect_timeout(u64 us);
