// Ad hoc mode over UDP. Each copy of the program announces itself with 56-byte beacon
// datagrams ("ONDA") and carries the game's PDP traffic in data datagrams ("ONDD", 24-byte
// header). A kernel thread named "SceNetCallbacks" reads the sockets, completes scans and calls
// the game's handlers with the queued ad hoc and access-point events.
//
// Nothing received is trusted beyond what it can prove: beacons are taken only from loopback,
// the local subnets and the configured peers, and only from the port they advertise; only a
// beacon sets where a peer is reached, and a known peer cannot be moved to another address;
// data datagrams are taken only from the address recorded for their sender.
#include <cstdlib>
#include <cstring>
#include "runtime/core/guest_memory.h"
#include "runtime/core/host.h"
#include "runtime/core/log.h"
#include "runtime/kernel/kernel.h"
#include "runtime/net/host_socket.h"
#include "runtime/net/net.h"
#include "runtime/net/net_internal.h"
#include "runtime/shell/settings.h"

namespace {

constexpr u32 PEER_MAX = 32;
constexpr u32 PDP_MAX = 16;
constexpr u32 PDP_QUEUE_MAX = 64;
constexpr u32 SCAN_MAX = 16;
constexpr u32 ADHOCCTL_HANDLER_MAX = 4;
constexpr u32 CONFIG_PEER_MAX = 16;
constexpr u32 BEACON_SIZE = 56;
constexpr u32 DATA_HEADER_SIZE = 24;
// With the 24-byte header the largest datagram is 65024 bytes, which fits both the 65536-byte
// receive buffer and the 65507 bytes UDP can carry over IPv4.
constexpr u32 PDP_PAYLOAD_MAX = 65000;
constexpr u32 RECV_BUFFER_SIZE = 65536;
constexpr u32 RECV_PER_PASS = 256;
constexpr u32 SCAN_RECORD_SIZE = 26;
// With the >= test in adhoc_poll, a row goes once it has been silent for more than 6 seconds,
// about 20 beacons at the default interval of 300000.
constexpr u64 PEER_EXPIRY_US = 6000001;
// Four default beacon intervals, so a peer in range has several chances to be heard before the
// scan completes.
constexpr u64 SCAN_TIME_US = 1200000;
constexpr u64 CALLBACK_STEP_US = 2000;
constexpr u64 SUBNET_REFRESH_US = 5000000;
// Addresses are kept as the network-order bytes read into a little-endian word, so the first
// dotted number is the low byte. The tests on address & 0xFF rely on this.
constexpr u32 LOOPBACK_ADDRESS = 0x0100007Fu;  // 127.0.0.1
constexpr int SUBNET_MAX = 16;

const u8 kBeaconMagic[4] = {'O', 'N', 'D', 'A'};
const u8 kDataMagic[4] = {'O', 'N', 'D', 'D'};
const u8 kBroadcastMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// sceNetAdhocctlGetState hands these numbers to the game unchanged, so they cannot be renumbered
// freely.
enum AdhocctlState : u32 { CTL_IDLE = 0, CTL_CONNECTED = 1, CTL_SCANNING = 2 };
enum AdhocctlEvent : u32 { EVENT_CONNECTED = 1, EVENT_DISCONNECTED = 2, EVENT_SCAN_DONE = 3 };

// One remote copy of the program, keyed by MAC. The address and port are fixed when the row is
// taken; group, role and nickname follow each accepted beacon. A row ends by in_use becoming 0 in
// adhoc_poll.
struct AdhocPeer {
    u32 in_use;
    u8 mac[6];
    u32 address;    // network byte order
    u32 data_port;  // where data datagrams to this peer go
    u8 group[8];
    u32 in_group;
    u32 role;
    char nickname[32];
    // Kernel clock time of the last accepted beacon or data datagram; compare it with
    // kernel_clock_us, not with the host clock the subnet cache uses.
    u64 last_seen;
};

struct PdpQueueEntry {
    u8 mac[6];
    u32 port;
    u32 length;
    // Owned storage of `capacity` bytes, kept when the datagram is taken so the next one that
    // lands in this slot reuses it; freed when the socket is deleted.
    u8* payload;
    u32 capacity;
};

// A ring of received datagrams: head is the oldest and (head + count) % PDP_QUEUE_MAX the next
// slot to fill. The id the game sees is the table index plus 1, so 0 is not a valid id.
struct PdpSocket {
    u32 in_use;
    u32 port;
    PdpQueueEntry queue[PDP_QUEUE_MAX];
    u32 head;
    u32 count;
    // Which creation of the slot this is: ids are reused lowest-free first, so a receive that
    // waited checks this to tell its socket from one created in the same slot meanwhile.
    u32 generation;
};

// Kept outside g_link so that adhoc_reset does not restart it: a socket created after a reset
// still gets a number different from those before.
u32 g_pdp_generation = 0;

struct HandlerSlot {
    u32 function;
    u32 argument;
    u32 in_use;
};

// For ad hoc events w[0] is an AdhocctlEvent; access-point handlers receive all four words.
struct NetEvent {
    u32 kind;
    u32 w[4];
};

struct ScanResult {
    u8 group[8];
    u8 bssid[6];
};

// All the state adhoc_reset replaces in one assignment. The sockets default to -1, which
// receive_from and adhoc_send_beacon take as "not open"; the other members start at zero.
struct AdhocLink {
    bool started;
    u8 mac[6];
    bool mac_made;
    int data_socket = -1;
    int beacon_socket = -1;
    u16 data_port;
    bool ctl_initialised;
    u32 adhocctl_state;  // AdhocctlState
    u8 group[8];
    u32 role;
    // Read from the settings once per start; beacons go to these addresses directly and are
    // accepted from them.
    u32 config_peers[CONFIG_PEER_MAX];
    u32 config_peer_count;
    u64 last_beacon;
    u64 scan_deadline;
    ScanResult scan[SCAN_MAX];
    u32 scan_count;
    AdhocPeer peers[PEER_MAX];
    PdpSocket pdp[PDP_MAX];
    HandlerSlot ctl_handlers[ADHOCCTL_HANDLER_MAX];
    HandlerSlot ap_handlers[APCTL_HANDLER_MAX];
    NetEvent events[NET_EVENT_MAX];
    u32 event_count;
    bool callback_started;
    u32 shutdowns;  // how many times the library was shut down: a wait that sees it change ends
};

AdhocLink g_link;
u8 g_recv_buffer[RECV_BUFFER_SIZE];
u8 g_send_buffer[DATA_HEADER_SIZE + PDP_PAYLOAD_MAX];

// Test hooks.
u32 g_broadcast_address = 0xFFFFFFFFu;
u32 g_broadcast_port = 0;  // 0: the beacon port
bool (*g_pdp_drop)(const u8*, u32) = nullptr;  // test facility: PDP datagrams lost on the way
u64 g_beacon_interval_us = 300000;

// The local interfaces' subnets, refreshed at most every few seconds when a beacon comes from
// an address outside all of them.
struct SubnetCache {
    u32 address[SUBNET_MAX];
    u32 mask[SUBNET_MAX];
    int count;
    u64 taken_us;
    bool valid;
} g_subnets;

u16 get16(const u8* p) { return (u16)(p[0] | p[1] << 8); }
void put16(u8* p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}

bool net_debug() { return settings().net_debug; }

// A zero mask is skipped because it would match every address.
bool in_local_subnet(u32 address) {
    for (int i = 0; i < g_subnets.count; ++i)
        if (g_subnets.mask[i] != 0 && (address & g_subnets.mask[i]) == (g_subnets.address[i] & g_subnets.mask[i]))
            return true;
    return false;
}

// Uses the host clock, as beacon_source_allowed does when it measures the age of the cache.
void refresh_subnets(u64 now) {
    g_subnets.count = host_ipv4_subnets(g_subnets.address, g_subnets.mask, SUBNET_MAX);
    g_subnets.taken_us = now;
    g_subnets.valid = true;
}

// May a beacon from this address announce a peer?
bool beacon_source_allowed(u32 address) {
    if ((address & 0xFF) == 127) return true;  // 127.0.0.0/8
    for (u32 i = 0; i < g_link.config_peer_count; ++i)
        if (g_link.config_peers[i] == address) return true;
    if (in_local_subnet(address)) return true;
    const u64 now = host_clock_us();
    if (g_subnets.valid && now - g_subnets.taken_us < SUBNET_REFRESH_US) return false;
    refresh_subnets(now);
    return in_local_subnet(address);
}

// May a new row be taken for this source? One MAC per address and data port, and a bounded
// number of rows per address, so a single sender cannot fill the table or make a broadcast send
// reach it many times over.
bool source_has_room(u32 address, u32 data_port) {
    u32 same_address = 0;
    for (const auto& r : g_link.peers) {
        if (!r.in_use || r.address != address) continue;
        if (r.data_port == data_port) return false;
        ++same_address;
    }
    return same_address < ADHOC_PEERS_PER_ADDRESS;
}

// Linear search over the rows in use. on_beacon looks here before it takes a row, which keeps each
// MAC in one row at most.
AdhocPeer* find_peer(const u8* mac) {
    for (auto& p : g_link.peers)
        if (p.in_use && std::memcmp(p.mac, mac, 6) == 0) return &p;
    return nullptr;
}

// Turns a game-side id into its slot: 1 to 16 map to indexes 0 to 15, and an id out of range or a
// deleted socket gives null.
PdpSocket* pdp_of(u32 id) {
    if (id < 1 || id > PDP_MAX || !g_link.pdp[id - 1].in_use) return nullptr;
    return &g_link.pdp[id - 1];
}

// Takes in one beacon: magic at 0, MAC at 4, data port at 10, group at 12, in-group flag at 20,
// role at 21 and nickname at 24, with numbers low byte first. A new sender must pass further tests
// before it gets a row; a known one just has its row brought up to date.
void on_beacon(const u8* p, u32 length, u32 address, u32 port) {
    if (length != BEACON_SIZE) return;
    if (std::memcmp(p + 4, g_link.mac, 6) == 0) return;  // our own, come back
    if (!beacon_source_allowed(address)) return;
    const u32 data_port = get16(p + 10);
    // Beacons leave from the sender's data socket: one that advertises another port would
    // point our data at a third party.
    if (data_port != port) return;
    AdhocPeer* row = find_peer(p + 4);
    if (row) {
        // A known peer is reached where it was first seen; another address claiming its MAC
        // is an impostor (a peer that really moved reappears once its row has expired).
        if (row->address != address || row->data_port != data_port) return;
    } else {
        // Loopback and configured sources are allowed without looking at the subnets, so the cache
        // may still be unfilled here, and the test below needs it to recognise broadcast
        // addresses.
        if (!g_subnets.valid) refresh_subnets(host_clock_us());
        if (!adhoc_peer_address_usable(address, g_subnets.address, g_subnets.mask, g_subnets.count)) return;
        if (!source_has_room(address, data_port)) return;
        for (auto& r : g_link.peers) {
            if (!r.in_use) {
                row = &r;
                break;
            }
        }
        // The table is full: the newcomer is ignored until a row expires, and its later beacons
        // try again.
        if (!row) return;
        std::memset(row, 0, sizeof *row);
        row->in_use = 1;
        std::memcpy(row->mac, p + 4, 6);
        log_printf("adhoc: new peer %02x:%02x:%02x:%02x:%02x:%02x '%s'", row->mac[0], row->mac[1], row->mac[2],
                   row->mac[3], row->mac[4], row->mac[5], LogText(reinterpret_cast<const char*>(p + 24), 32).c_str());
    }
    // For a known peer these two store the values already there, since a difference has returned
    // above; they matter for a new row.
    row->address = address;
    row->data_port = data_port;
    // Copied from every beacon, so a peer that leaves its group stops being counted in it as soon
    // as its next beacon arrives.
    std::memcpy(row->group, p + 12, 8);
    row->in_group = p[20];
    row->role = p[21];
    // The 32nd byte is replaced by a terminator, whatever the sender put there.
    std::memcpy(row->nickname, p + 24, 31);
    row->nickname[31] = 0;
    row->last_seen = kernel_clock_us();
}

// Drops the oldest queued datagram; its slot keeps the storage.
void pdp_pop(PdpSocket& s) {
    s.head = (s.head + 1) % PDP_QUEUE_MAX;
    --s.count;
}

// Empties the queue and frees the storage of every slot.
void pdp_release(PdpSocket& s) {
    for (PdpQueueEntry& e : s.queue) {
        std::free(e.payload);
        e.payload = nullptr;
        e.capacity = 0;
    }
    s.head = s.count = 0;
}

// The slot's storage grows in steps of PDP_STORAGE_STEP bytes, so datagrams of similar sizes
// share one allocation.
constexpr u32 PDP_STORAGE_STEP = 2048;

// Appends a copy of the datagram. A full queue gives up its oldest entry: with head 5 and count
// 64, the pop makes them 6 and 63, and (6 + 63) % 64 is slot 5, the one just vacated.
void pdp_enqueue(PdpSocket& s, const u8* mac, u32 port, const u8* payload, u32 length) {
    if (s.count == PDP_QUEUE_MAX) pdp_pop(s);
    PdpQueueEntry& e = s.queue[(s.head + s.count) % PDP_QUEUE_MAX];
    if (e.capacity < length || !e.payload) {
        // At least one byte more than needed, rounded to a step: 100 gives 2048 and 2048 gives
        // 4096. Length 0 also gets 2048, so a queued entry has a non-null payload.
        const u32 room = (length / PDP_STORAGE_STEP + 1) * PDP_STORAGE_STEP;
        u8* grown = static_cast<u8*>(std::malloc(room));
        // Without memory the datagram is dropped like one lost on the way; the slot keeps its old
        // storage because that is freed only after the new block exists.
        if (!grown) return;
        std::free(e.payload);
        e.payload = grown;
        e.capacity = room;
    }
    if (length) std::memcpy(e.payload, payload, length);
    std::memcpy(e.mac, mac, 6);
    e.port = port;
    e.length = length;
    ++s.count;
}

// Header: magic at 0, sender MAC at 4, destination MAC at 10, source port at 16, destination port
// at 18, then four zero bytes. A datagram that is just the header is valid and is queued with
// length 0.
void on_data(const u8* p, u32 length, u32 address, u32 port) {
    if (length < DATA_HEADER_SIZE || length > DATA_HEADER_SIZE + PDP_PAYLOAD_MAX) return;
    if (std::memcmp(p + 10, g_link.mac, 6) != 0 && std::memcmp(p + 10, kBroadcastMac, 6) != 0) return;
    AdhocPeer* row = find_peer(p + 4);
    if (!row || row->address != address || row->data_port != port) return;
    // Traffic keeps a peer alive as a beacon does, so a busy peer survives lost beacons.
    row->last_seen = kernel_clock_us();
    const u32 src_port = get16(p + 16), dst_port = get16(p + 18);
    for (auto& s : g_link.pdp)
        if (s.in_use && s.port == dst_port) pdp_enqueue(s, p + 4, src_port, p + DATA_HEADER_SIZE, length - DATA_HEADER_SIZE);
}

// Reads what has arrived on one socket, at most 256 datagrams, so that a steady flood cannot hold
// the calling thread here. The magic, not the socket, decides what a datagram is, and anything
// else is dropped.
void receive_from(int socket) {
    if (socket < 0) return;
    for (u32 i = 0; i < RECV_PER_PASS; ++i) {
        u32 address = 0, port = 0;
        const int n = host_socket_recvfrom(socket, g_recv_buffer, RECV_BUFFER_SIZE, &address, &port, false);
        if (n < 0) return;
        const u32 len = (u32)n;
        if (len < 4) continue;
        if (std::memcmp(g_recv_buffer, kBeaconMagic, 4) == 0)
            on_beacon(g_recv_buffer, len, address, port);
        else if (std::memcmp(g_recv_buffer, kDataMagic, 4) == 0)
            on_data(g_recv_buffer, len, address, port);
    }
}

// Announces this copy to the broadcast target, to loopback for other copies on this machine, and
// to each configured peer. It is sent from the data socket because receivers demand that the
// source port equal the advertised one.
void adhoc_send_beacon() {
    if (g_link.data_socket < 0) return;
    u8 b[BEACON_SIZE];
    std::memset(b, 0, sizeof b);
    std::memcpy(b, kBeaconMagic, 4);
    std::memcpy(b + 4, g_link.mac, 6);
    put16(b + 10, g_link.data_port);
    // Outside a group the zeroes from the memset stay, which tells receivers that this peer is in
    // none.
    if (g_link.adhocctl_state == CTL_CONNECTED) {
        std::memcpy(b + 12, g_link.group, 8);
        b[20] = 1;
        b[21] = (u8)g_link.role;
    }
    const char* nick = settings_nickname();
    std::size_t n = std::strlen(nick);
    // At most 31 bytes, so the 32-byte field keeps a terminating zero.
    std::memcpy(b + 24, nick, n > 31 ? 31 : n);
    const u32 port = (u32)settings_adhoc_port();
    // The port override applies to the broadcast alone; loopback and configured peers use the
    // beacon port from the settings.
    host_socket_sendto(g_link.data_socket, b, BEACON_SIZE, g_broadcast_address, g_broadcast_port ? g_broadcast_port : port);
    host_socket_sendto(g_link.data_socket, b, BEACON_SIZE, LOOPBACK_ADDRESS, port);
    for (u32 i = 0; i < g_link.config_peer_count; ++i)
        host_socket_sendto(g_link.data_socket, b, BEACON_SIZE, g_link.config_peers[i], port);
}

// Splits the setting at spaces and commas, skips tokens that do not parse as an address, and stops
// at CONFIG_PEER_MAX entries.
void read_config_peers() {
    g_link.config_peer_count = 0;
    const char* p = settings_adhoc_peers();
    while (*p && g_link.config_peer_count < CONFIG_PEER_MAX) {
        if (*p == ' ' || *p == ',') {
            ++p;
            continue;
        }
        char token[32];
        u32 n = 0;
        while (*p && *p != ' ' && *p != ',' && n < 31) token[n++] = *p++;
        token[n] = 0;
        u32 address;
        if (parse_ipv4(token, &address)) g_link.config_peers[g_link.config_peer_count++] = address;
    }
}

void log_group(const char* what) {
    // Group names are 8 bytes with no terminator when all are used, hence the ninth byte here.
    char name[9];
    std::memcpy(name, g_link.group, 8);
    name[8] = 0;
    log_printf("adhoc: %s group '%s'", what, LogText(name, 8).c_str());
}

// Builds the result list from the peer table once the deadline has passed, one entry per group
// name. Creating or joining a group, or disconnecting, before then changes the state, and the scan
// ends without a result or a done event.
void finish_scan_if_due() {
    if (g_link.adhocctl_state != CTL_SCANNING || kernel_clock_us() < g_link.scan_deadline) return;
    g_link.scan_count = 0;
    for (u32 r = 0; r < PEER_MAX && g_link.scan_count < SCAN_MAX; ++r) {
        const AdhocPeer& row = g_link.peers[r];
        if (!row.in_use || !row.in_group) continue;
        ScanResult* found = nullptr;
        for (u32 k = 0; k < g_link.scan_count; ++k)
            if (std::memcmp(g_link.scan[k].group, row.group, 8) == 0) found = &g_link.scan[k];
        if (found) {
            // The first member found lends its MAC until a row with a non-zero role, the group's
            // creator, replaces it. With members A (role 0) and B (role 1) in that order, the
            // entry ends up with B's MAC.
            if (row.role) std::memcpy(found->bssid, row.mac, 6);
        } else {
            ScanResult& res = g_link.scan[g_link.scan_count++];
            std::memcpy(res.group, row.group, 8);
            std::memcpy(res.bssid, row.mac, 6);
        }
    }
    // Idle before the event is queued, so a handler that asks for the state or starts another scan
    // finds the scan over.
    g_link.adhocctl_state = CTL_IDLE;
    log_printf("adhoc: scan found %d group(s)", (int)g_link.scan_count);
    net_event_push(NET_EVENT_ADHOCCTL, EVENT_SCAN_DONE, 0, 0, 0);
}

// Body of "SceNetCallbacks".
void net_callback_thread(CpuContext& ctx) {
    for (;;) {
        // Polling first lets beacons that have already arrived count for a scan ending in this
        // pass, and the done event it queues is delivered by the loop right below.
        adhoc_poll();
        finish_scan_if_due();
        while (g_link.event_count) {
            // Copied and removed before any handler runs: handlers are guest code and may cause
            // new events to be queued, which this loop then picks up too.
            const NetEvent e = g_link.events[0];
            std::memmove(g_link.events, g_link.events + 1, sizeof(NetEvent) * (g_link.event_count - 1));
            --g_link.event_count;
            if (e.kind == NET_EVENT_APCTL) {
                for (u32 i = 0; i < APCTL_HANDLER_MAX; ++i) {
                    // A copy again, so the call uses one consistent slot even if the handler
                    // deletes or replaces itself.
                    const HandlerSlot h = g_link.ap_handlers[i];
                    if (h.in_use) guest_invoke(ctx, h.function, e.w[0], e.w[1], e.w[2], e.w[3], h.argument);
                }
            } else {
                for (u32 i = 0; i < ADHOCCTL_HANDLER_MAX; ++i) {
                    const HandlerSlot h = g_link.ctl_handlers[i];
                    if (h.in_use) guest_invoke3(ctx, h.function, e.w[0], e.w[1], h.argument);
                }
            }
        }
        // Gives up the processor for 2 ms. Without this wait the endless loop would not let other
        // threads run on its own account.
        thread_wait(WAIT_DELAY, 0, kernel_deadline_after(CALLBACK_STEP_US), 0);
    }
}

// The error of a group request (create, connect, scan) while not initialised or already in a
// group; 0 when it may go ahead.
u32 group_request_error() {
    if (!g_link.ctl_initialised) return ADHOCCTL_ERR_NOT_INIT;
    if (g_link.adhocctl_state == CTL_CONNECTED) return ADHOCCTL_ERR_BUSY;
    return 0;
}

// The caller sets g_link.group and g_link.role first, because the beacon sent here carries both.
// Sending at once spares the other peers a wait of up to one beacon interval.
void group_connected(const char* what) {
    g_link.adhocctl_state = CTL_CONNECTED;
    log_group(what);
    adhoc_send_beacon();
    net_event_push(NET_EVENT_ADHOCCTL, EVENT_CONNECTED, 0, 0, 0);
}

}  // namespace

// Decides whether an address names a single host, since a row with a broadcast or multicast
// address would send one peer's data to many. An address outside all the given subnets passes if
// its first number is 1 to 223.
bool adhoc_peer_address_usable(u32 address, const u32* subnet_addresses, const u32* subnet_masks, int subnet_count) {
    const u32 first = address & 0xFF;  // the first dotted number
    if (first == 0 || first >= 224) return false;
    for (int i = 0; i < subnet_count; ++i) {
        const u32 mask = subnet_masks[i];
        if (mask == 0 || (address & mask) != (subnet_addresses[i] & mask)) continue;
        const u32 host_bits = ~mask;
        // Subnets of one or two addresses have no network or broadcast address of their own.
        if ((host_bits & (host_bits - 1)) == 0) continue;
        const u32 host = address & host_bits;
        if (host == 0 || host == host_bits) return false;
    }
    return true;
}

// ---- Shared with the access-point emulation ------------------------------------------------
const u8* derive_local_mac() {
    if (!g_link.mac_made) {
        const u64 w = host_wall_us();
        const u64 p = host_clock_us();
        const u32 a = host_local_ipv4();
        const u64 e = w ^ (p << 17);
        // The locally administered bit set and the multicast bit clear: a made-up address for a
        // single station.
        g_link.mac[0] = 0x02;
        g_link.mac[1] = (u8)(w >> 8);
        g_link.mac[2] = (u8)(e >> 16);
        g_link.mac[3] = (u8)((a ^ (u32)e) >> 24);
        g_link.mac[4] = (u8)((e >> 32) ^ (a & 0xFF));
        g_link.mac[5] = (u8)((e >> 40) ^ ((a >> 8) & 0xFF));
        g_link.mac_made = true;
    }
    return g_link.mac;
}

// Queues an event for the callback thread, in order; w1 to w4 become w[0] to w[3]. When the queue
// is full the new event is dropped and the older ones stay.
void net_event_push(u32 kind, u32 w1, u32 w2, u32 w3, u32 w4) {
    if (g_link.event_count >= NET_EVENT_MAX) return;
    g_link.events[g_link.event_count++] = NetEvent{kind, {w1, w2, w3, w4}};
}

// Called by more than one library's start, so the first caller's gp and priority hold. Terminating
// adhocctl does not clear the flag, and the thread runs on.
void net_start_callback_thread(u32 gp, u32 priority) {
    if (g_link.callback_started) return;
    g_link.callback_started = true;
    kernel_thread_create("SceNetCallbacks", net_callback_thread, priority, gp);
}

// Priorities outside 8 to 127 become 32; a request of 0, for example, gives 32.
u32 net_thread_priority(u32 requested) { return requested >= 8 && requested <= 127 ? requested : 32; }

// Registering a function again returns its existing index and leaves the stored argument as it
// was. Returns -1 when the table is full.
int apctl_handler_add(u32 function, u32 argument) {
    for (u32 i = 0; i < APCTL_HANDLER_MAX; ++i)
        if (g_link.ap_handlers[i].in_use && g_link.ap_handlers[i].function == function) return (int)i;
    for (u32 i = 0; i < APCTL_HANDLER_MAX; ++i) {
        if (!g_link.ap_handlers[i].in_use) {
            g_link.ap_handlers[i] = HandlerSlot{function, argument, 1};
            return (int)i;
        }
    }
    return -1;
}

void apctl_handler_del(u32 index) {
    if (index < APCTL_HANDLER_MAX) g_link.ap_handlers[index].in_use = 0;
}

void adhoc_set_broadcast_target(u32 address, u32 port) {
    g_broadcast_address = address;
    g_broadcast_port = port;
}

void adhoc_set_beacon_interval(u64 us) { g_beacon_interval_us = us; }

void adhoc_set_datagram_drop(bool (*drop)(const u8*, u32)) { g_pdp_drop = drop; }

// Takes effect at the next derive_local_mac; until then the old bytes stay in use.
void adhoc_forget_local_mac() { g_link.mac_made = false; }

// Back to the state before adhoc_start, except that the MAC survives.
void adhoc_reset() {
    // Must precede the assignment to g_link, which would overwrite the payload pointers and leak
    // their storage.
    for (PdpSocket& s : g_link.pdp) pdp_release(s);
    host_socket_close(g_link.data_socket);
    host_socket_close(g_link.beacon_socket);
    u8 mac[6];
    std::memcpy(mac, g_link.mac, 6);
    const bool mac_made = g_link.mac_made;
    g_link = AdhocLink{};
    std::memcpy(g_link.mac, mac, 6);
    g_link.mac_made = mac_made;
    g_subnets = SubnetCache{};
    g_broadcast_address = 0xFFFFFFFFu;
    g_broadcast_port = 0;
    g_beacon_interval_us = 300000;
    g_pdp_drop = nullptr;
}

// Opens both sockets once; every later call returns at once, so the library calls can run it
// without checking whether the game initialised anything.
void adhoc_start() {
    if (g_link.started) return;
    host_net_startup();
    derive_local_mac();
    g_link.data_socket = host_socket_open(2);
    if (g_link.data_socket >= 0) {
        host_socket_setopt(g_link.data_socket, HOST_OPT_BROADCAST, 1);
        // Port 0 lets the system choose, so several copies on one machine each get their own; the
        // choice is read back below because beacons must advertise it.
        host_socket_bind(g_link.data_socket, 0, 0);
        u32 port = 0;
        if (host_socket_name(g_link.data_socket, nullptr, &port) == 0) g_link.data_port = (u16)port;
    }
    const int beacon_port = settings_adhoc_port();
    g_link.beacon_socket = host_socket_open(2);
    if (g_link.beacon_socket >= 0) {
        // Has to be set before the bind: it lets several copies on one machine share the beacon
        // port.
        host_socket_setopt(g_link.beacon_socket, HOST_OPT_REUSEADDR, 1);
        host_socket_setopt(g_link.beacon_socket, HOST_OPT_BROADCAST, 1);
        const int r = host_socket_bind(g_link.beacon_socket, 0, (u32)beacon_port);
        // Not fatal: beacons still leave from the data socket, and data can still arrive on it.
        if (r < 0) log_printf("adhoc: cannot bind beacon port %d (%d)", beacon_port, r);
    }
    read_config_peers();
    g_link.started = true;
    const u8* m = g_link.mac;
    log_printf("adhoc: mac %02x:%02x:%02x:%02x:%02x:%02x data port %d beacon port %d, %d configured peers", m[0], m[1],
               m[2], m[3], m[4], m[5], (int)g_link.data_port, beacon_port, (int)g_link.config_peer_count);
}

// One step of the network, run by the callback thread and also by waiting receives, so incoming
// data does not depend on that thread having been started.
void adhoc_poll() {
    if (!g_link.started) return;
    receive_from(g_link.data_socket);
    receive_from(g_link.beacon_socket);
    // Read after the receives, which set last_seen. An earlier reading could be smaller than
    // last_seen, and the unsigned difference below would wrap and expire a peer just heard from.
    const u64 now = kernel_clock_us();
    if (now - g_link.last_beacon > g_beacon_interval_us) {
        g_link.last_beacon = now;
        adhoc_send_beacon();
    }
    for (auto& p : g_link.peers)
        if (p.in_use && now - p.last_seen >= PEER_EXPIRY_US) p.in_use = 0;
}

// ---- sceNetAdhoc -----------------------------------------------------------------------------
void sceNetAdhocInit(CpuContext& ctx) {
    adhoc_start();
    ctx.v0() = 0;
}

// Waiting receives compare this counter with the value they started from and end when it differs.
void adhoc_end_waits() { ++g_link.shutdowns; }

// Nothing is closed; only the receives waiting now end.
void sceNetAdhocTerm(CpuContext& ctx) {
    adhoc_end_waits();
    ctx.v0() = 0;
}

// Creates a socket in the lowest free slot and returns index + 1. It only enters the port in the
// table; all PDP sockets share one host data socket, and on_data sorts datagrams by port.
void sceNetAdhocPdpCreate(CpuContext& ctx) {
    u32 port = ctx.a1();
    adhoc_start();
    auto port_taken = [](u32 p) {
        for (const auto& s : g_link.pdp)
            if (s.in_use && s.port == p) return true;
        return false;
    };
    if (port != 0 && port_taken(port)) {
        ctx.v0() = ADHOC_ERR_PORT_IN_USE;
        return;
    }
    u32 i = 0;
    while (i < PDP_MAX && g_link.pdp[i].in_use) ++i;
    if (i == PDP_MAX) {
        ctx.v0() = ADHOC_ERR_NO_SOCKET;
        return;
    }
    PdpSocket& s = g_link.pdp[i];
    // Before the memset, which would otherwise wipe any payload pointers still held.
    pdp_release(s);
    std::memset(&s, 0, sizeof s);
    s.in_use = 1;
    s.generation = ++g_pdp_generation;
    if (port == 0) {
        // The first free port from 4096 up. The search ends soon, as at most 15 other sockets can
        // hold ports; this slot still has port 0 and does not get in the way.
        port = 4096;
        while (port_taken(port)) ++port;
    }
    s.port = port;
    log_printf("adhoc: pdp socket %d on port %d", (int)(i + 1), (int)port);
    ctx.v0() = i + 1;
}

void sceNetAdhocPdpDelete(CpuContext& ctx) {
    PdpSocket* s = pdp_of(ctx.a0());
    if (!s) {
        ctx.v0() = ADHOC_ERR_BAD_ID;
        return;
    }
    // A receive waiting on this socket in another thread notices in_use, or a changed generation,
    // after its next wait step and ends with a bad-id error.
    pdp_release(*s);
    s->in_use = 0;
    ctx.v0() = 0;
}

// Builds one datagram in the shared send buffer and sends a copy to each matching peer. Host send
// errors are not reported; the result depends on whether a peer was found.
void sceNetAdhocPdpSend(CpuContext& ctx) {
    const PdpSocket* s = pdp_of(ctx.a0());
    if (!s) {
        ctx.v0() = ADHOC_ERR_BAD_ID;
        return;
    }
    const u32 dest_mac_addr = ctx.a1(), dest_port = ctx.a2(), data = ctx.a3(), length = ctx.t0();
    if (length > PDP_PAYLOAD_MAX) {
        ctx.v0() = ADHOC_ERR_TOO_LONG;
        return;
    }
    u8* b = g_send_buffer;
    u8 dest[6];
    std::memset(dest, 0, sizeof dest);
    guest_read_bytes(dest_mac_addr, dest, 6);
    std::memcpy(b, kDataMagic, 4);
    std::memcpy(b + 4, g_link.mac, 6);
    std::memcpy(b + 10, dest, 6);
    put16(b + 16, s->port);
    put16(b + 18, dest_port);
    std::memset(b + 20, 0, 4);
    // What could be read from guest memory may be shorter than length; the datagram carries just
    // these bytes.
    const u32 copied = guest_read_bytes(data, b + DATA_HEADER_SIZE, length);
    const bool broadcast = std::memcmp(dest, kBroadcastMac, 6) == 0;
    // A datagram the test facility drops reports as sent, as one lost on the way would.
    if (g_pdp_drop != nullptr && g_pdp_drop(b + DATA_HEADER_SIZE, copied)) {
        ctx.v0() = 0;
        return;
    }
    int sent = 0;
    for (const auto& row : g_link.peers) {
        if (!row.in_use) continue;
        // A broadcast becomes one unicast per peer that announces our group. A send to a single
        // MAC does not look at groups.
        const bool use = broadcast ? (row.in_group && std::memcmp(row.group, g_link.group, 8) == 0)
                                   : std::memcmp(row.mac, dest, 6) == 0;
        if (!use) continue;
        host_socket_sendto(g_link.data_socket, b, DATA_HEADER_SIZE + copied, row.address, row.data_port);
        ++sent;
    }
    if (net_debug())
        log_printf("pdp send port %d -> %02x:%02x port %d len %d sent %d", (int)s->port, dest[4], dest[5], (int)dest_port,
                   (int)length, sent);
    // A broadcast with nobody listening succeeds, while a single destination with no peer row is
    // an error.
    ctx.v0() = (sent > 0 || broadcast) ? 0 : ADHOC_ERR_NO_PEER;
}

// Takes the oldest datagram of the socket, waiting if there is none. Flag bit 0 means do not wait,
// and a timeout of 0 means wait without limit.
void sceNetAdhocPdpRecv(CpuContext& ctx) {
    const u32 id = ctx.a0();
    PdpSocket* s = pdp_of(id);
    if (!s) {
        ctx.v0() = ADHOC_ERR_BAD_ID;
        return;
    }
    const u32 mac_out = ctx.a1(), port_out = ctx.a2(), buf = ctx.a3(), len_addr = ctx.t0(), timeout = ctx.t1(),
              flags = ctx.t2();
    const u64 deadline = timeout ? kernel_clock_us() + timeout : 0;
    // Fetches what the host has already received, so a call that may not wait still sees it.
    adhoc_poll();
    if (s->count == 0) {
        if (flags & 1) {
            ctx.v0() = ADHOC_ERR_WOULD_BLOCK;
            return;
        }
        // Remembered before the first wait: s points into a fixed table and stays a valid pointer,
        // but the slot may hold another socket afterwards.
        const u32 generation = s->generation, shutdowns = g_link.shutdowns;
        // The wait ends early when its thread is aborted or the library is shut down meanwhile.
        NetBlockingCall call;
        do {
            // Tested before each wait step, and so after the poll that ended the previous one: a
            // datagram that arrived by then still wins over the timeout.
            if (deadline && kernel_clock_us() >= deadline) {
                ctx.v0() = ADHOC_ERR_TIMEOUT;
                return;
            }
            const bool aborted = !call.wait_step();
            if (aborted || g_link.shutdowns != shutdowns) {
                ctx.v0() = ADHOC_ERR_THREAD_ABORTED;
                return;
            }
            if (!s->in_use || s->generation != generation) {  // deleted by another thread meanwhile
                ctx.v0() = ADHOC_ERR_BAD_ID;
                return;
            }
            adhoc_poll();
        } while (s->count == 0);
    }
    const u32 size = len_addr ? rd32(len_addr) : 0;
    PdpQueueEntry& e = s->queue[s->head];
    // The datagram stays queued and its length is reported, so the game can call again with a
    // larger buffer. With no length address the size counts as 0, and only an empty datagram gets
    // through.
    if (e.length > size) {
        if (net_debug()) log_printf("pdp recv port %d: packet %d > buffer %d", (int)s->port, (int)e.length, (int)size);
        if (len_addr) wr32(len_addr, e.length);
        ctx.v0() = ADHOC_ERR_NO_SPACE;
        return;
    }
    if (net_debug())
        log_printf("pdp recv port %d <- %02x:%02x len %d (queue %d)", (int)s->port, e.mac[4], e.mac[5], (int)e.length,
                   (int)s->count);
    if (buf) guest_write_bytes(buf, e.payload, e.length);
    if (len_addr) wr32(len_addr, e.length);
    if (mac_out) guest_write_bytes(mac_out, e.mac, 6);
    if (port_out) wr16(port_out, (u16)e.port);
    // Last, because e refers to the slot itself and a popped slot may be refilled.
    pdp_pop(*s);
    ctx.v0() = 0;
}

// ---- sceNetAdhocctl --------------------------------------------------------------------------
void sceNetAdhocctlInit(CpuContext& ctx) {
    adhoc_start();
    g_link.ctl_initialised = true;
    g_link.adhocctl_state = CTL_IDLE;
    net_start_callback_thread(ctx.gp(), net_thread_priority(ctx.a1()));
    ctx.v0() = 0;
}

// The sockets, the handlers and the callback thread stay; group requests are refused until the
// next init. Beacons from here on announce no group.
void sceNetAdhocctlTerm(CpuContext& ctx) {
    g_link.ctl_initialised = false;
    g_link.adhocctl_state = CTL_IDLE;
    ctx.v0() = 0;
}

// The index is the id for deletion. Unlike apctl_handler_add, a function registered twice takes
// two slots and is called twice per event.
void sceNetAdhocctlAddHandler(CpuContext& ctx) {
    for (u32 i = 0; i < ADHOCCTL_HANDLER_MAX; ++i) {
        if (!g_link.ctl_handlers[i].in_use) {
            g_link.ctl_handlers[i] = HandlerSlot{ctx.a0(), ctx.a1(), 1};
            ctx.v0() = i;
            return;
        }
    }
    ctx.v0() = NET_ERR_HANDLERS_FULL;
}

void sceNetAdhocctlDelHandler(CpuContext& ctx) {
    if (ctx.a0() < ADHOCCTL_HANDLER_MAX) g_link.ctl_handlers[ctx.a0()].in_use = 0;
    ctx.v0() = 0;
}

void sceNetAdhocctlGetState(CpuContext& ctx) {
    if (ctx.a0()) wr32(ctx.a0(), g_link.adhocctl_state);
    ctx.v0() = 0;
}

void sceNetAdhocctlCreate(CpuContext& ctx) {
    if (const u32 err = group_request_error()) {
        ctx.v0() = err;
        return;
    }
    guest_read_bytes(ctx.a0(), g_link.group, 8);
    g_link.role = 1;
    group_connected("created");
    ctx.v0() = 0;
}

// Joins the named group if a known peer is in it and otherwise creates it: role 0 when one was
// found, 1 when not. Success does not depend on anyone answering.
void sceNetAdhocctlConnect(CpuContext& ctx) {
    if (const u32 err = group_request_error()) {
        ctx.v0() = err;
        return;
    }
    u8 name[8];
    std::memset(name, 0, sizeof name);
    guest_read_bytes(ctx.a0(), name, 8);
    bool known = false;
    for (const auto& row : g_link.peers)
        if (row.in_use && row.in_group && std::memcmp(row.group, name, 8) == 0) known = true;
    std::memcpy(g_link.group, name, 8);
    g_link.role = known ? 0 : 1;
    group_connected(known ? "joined" : "created");
    ctx.v0() = 0;
}

void sceNetAdhocctlJoin(CpuContext& ctx) {
    if (!g_link.ctl_initialised) {
        ctx.v0() = ADHOCCTL_ERR_NOT_INIT;
        return;
    }
    if (ctx.a0() == 0) {
        ctx.v0() = ADHOCCTL_ERR_BAD_ARG;
        return;
    }
    // The name sits at offset 8, where sceNetAdhocctlGetScanInfo puts it, so a scan record can be
    // passed as it is.
    guest_read_bytes(ctx.a0() + 8, g_link.group, 8);
    g_link.role = 0;
    group_connected("joined");
    ctx.v0() = 0;
}

// Starts the scan and returns; finish_scan_if_due completes it after SCAN_TIME_US and queues the
// event. Until then the previous results remain readable.
void sceNetAdhocctlScan(CpuContext& ctx) {
    if (const u32 err = group_request_error()) {
        ctx.v0() = err;
        return;
    }
    g_link.adhocctl_state = CTL_SCANNING;
    g_link.scan_deadline = kernel_clock_us() + SCAN_TIME_US;
    adhoc_send_beacon();
    ctx.v0() = 0;
}

void sceNetAdhocctlDisconnect(CpuContext& ctx) {
    const u32 old = g_link.adhocctl_state;
    // State and group are cleared before the beacon, which thereby tells the peers that we have
    // left.
    g_link.adhocctl_state = CTL_IDLE;
    std::memset(g_link.group, 0, sizeof g_link.group);
    adhoc_send_beacon();
    if (old != CTL_IDLE) net_event_push(NET_EVENT_ADHOCCTL, EVENT_DISCONNECTED, 0, 0, 0);
    ctx.v0() = 0;
}

// With no buffer it reports the size needed, 78 bytes for 3 groups. With one it writes as many
// whole records as fit: 60 bytes hold 2, and 52 is written back as the length used.
void sceNetAdhocctlGetScanInfo(CpuContext& ctx) {
    const u32 len_addr = ctx.a0(), buf = ctx.a1();
    if (len_addr == 0) {
        ctx.v0() = ADHOCCTL_ERR_BAD_ARG;
        return;
    }
    if (g_link.adhocctl_state == CTL_CONNECTED) {
        wr32(len_addr, 0);
    } else if (buf == 0) {
        wr32(len_addr, SCAN_RECORD_SIZE * g_link.scan_count);
    } else {
        // Clipped by guest_clip_len first, so the fill and the records below work with the same
        // bound.
        const u32 room = guest_clip_len(buf, rd32(len_addr));
        guest_fill(buf, 0, room);
        u32 records = room / SCAN_RECORD_SIZE;
        if (records > g_link.scan_count) records = g_link.scan_count;
        for (u32 k = 0; k < records; ++k) {
            u8 rec[SCAN_RECORD_SIZE];
            std::memset(rec, 0, sizeof rec);
            // The records form a linked list of guest addresses; the last one written ends it with
            // 0, even when further groups did not fit.
            const u32 next = k + 1 < records ? buf + SCAN_RECORD_SIZE * (k + 1) : 0;
            const u32 channel = 1;
            std::memcpy(rec, &next, 4);
            std::memcpy(rec + 4, &channel, 4);
            std::memcpy(rec + 8, g_link.scan[k].group, 8);
            std::memcpy(rec + 16, g_link.scan[k].bssid, 6);
            guest_write_bytes(buf + SCAN_RECORD_SIZE * k, rec, SCAN_RECORD_SIZE);
        }
        wr32(len_addr, SCAN_RECORD_SIZE * records);
    }
    ctx.v0() = 0;
}
