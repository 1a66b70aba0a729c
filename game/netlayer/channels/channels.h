// The records of the layer's channels: one NetChannel per remote machine with its resend queue
// and the sequence-number index of that queue, the session's per-link record that a channel
// counts its traffic into, and the request the channel hands to its transport for each datagram.
#pragma once
#include <cstring>
#include "game/toolkit/toolkit.h"

// Copies `len` guest bytes between two guest ranges (they may overlap), clipped at the block's end.
inline void guest_move(u32 dst, u32 src, u32 len) {
    const u32 n = guest_clip_len(src, guest_clip_len(dst, len));
    if (n != 0) std::memmove(gptr_first(dst), gptr_first(src), n);
}

// True for the numbers a sender never hands out (the image's three reserved sequence numbers).
bool netchan_seq_reserved(u32 s);

// The joining machine's own handshake: its channel sends the probe, takes the challenge, sends its
// request and then takes the accept or a refusal. Which channel stands at which of these steps,
// and the address the request went to, is kept on the host side (the image's channel record has
// no room for it), so that an answer never asked for is dropped and counted: a challenge on a
// channel that sent no probe, an accept before the request went out or on another channel or
// address, a refusal once the join has ended. netchan_init reports every channel it sets up
// (`probe_sent`: it opens a connection and its probe went out).
void netchan_join_opened(u32 ch, bool probe_sent);
// Handshake answers dropped so far.
u32 netchan_handshake_dropped();

// ---- SeqIndex (24 bytes): sequence number -> resend-queue position -------------------------------
namespace seqindex {
constexpr Field<u32, 0> root;
constexpr Field<u32, 4> pool;       // never made by the channel code: always 0 here
constexpr Field<u32, 8> count;      // nodes in the tree
constexpr Field<u32, 12> reserved;  // 0x7FFFFFFF from creation on
constexpr Field<u32, 16> alloc_hook;
constexpr Field<u32, 20> free_hook;
constexpr u32 record_size = 24;
static_assert(fields_fit(record_size, root, pool, count, reserved, alloc_hook, free_hook));
constexpr u32 RESERVED_VALUE = 0x7FFFFFFFu;
}  // namespace seqindex

namespace seqnode {
constexpr Field<u32, 0> key;
constexpr Field<u32, 4> value;
constexpr Field<u32, 8> left;  // the right link follows it
constexpr Field<u32, 12> right;
constexpr u32 record_size = 16;
static_assert(fields_fit(record_size, key, value, left, right));
}  // namespace seqnode

// ---- ResendEntry (12 bytes) and NetResendQueue (1556 bytes) --------------------------------------
namespace resendentry {
constexpr Field<u32, 0> time;    // clock when queued; a resend leaves it alone
constexpr Field<u32, 4> packet;  // the whole datagram, channel header included
constexpr Field<u32, 8> length;
constexpr u32 record_size = 12;
static_assert(fields_fit(record_size, time, packet, length));
}  // namespace resendentry

namespace resendq {
constexpr Field<u32, 0> index;  // the SeqIndex, 0 when it could not be made
constexpr u32 entries = 4;      // ResendEntry x ENTRIES, the first `count` in use
constexpr Field<u32, 1540> count;
constexpr Field<u32, 1544> bytes;
constexpr Field<u32, 1548> alloc_hook;
constexpr Field<u32, 1552> free_hook;
constexpr u32 record_size = 1556;
static_assert(fields_fit(record_size, index, count, bytes, alloc_hook, free_hook));
constexpr u32 ENTRIES = 128;
constexpr u32 BYTES_MAX = 16384;
static_assert(entries + ENTRIES * resendentry::record_size == count.offset);
inline u32 entry_at(u32 queue, u32 i) { return queue + entries + resendentry::record_size * i; }
}  // namespace resendq

// ---- NetChannel (1832 bytes) ---------------------------------------------------------------------
namespace netchan {
constexpr Field<u32, 0> address0;
constexpr Field<u32, 4> address1;
constexpr Field<u16, 8> port;
constexpr Field<u32, 12> transport;
constexpr Field<u32, 16> state;         // STATE_* below
constexpr Field<u32, 20> probe_result;  // 0 fine, 3 the probe could not be sent
constexpr Field<u32, 24> close_reason;
constexpr Field<u32, 28> link;          // NetLinkRecord or 0
constexpr u32 queue = 32;               // NetResendQueue
constexpr Field<u8, 1588> initiator;
constexpr Field<u8, 1589> active;
constexpr Field<u16, 1590> next_seq;    // the number handed out last
constexpr Field<u32, 1592> last_receive;
constexpr Field<u32, 1596> last_keepalive;
constexpr Field<u32, 1600> last_pong;
constexpr Field<u16, 1604> ack_kind;    // an acknowledgement message in wire form starts here
constexpr Field<u16, 1606> ack_version;
constexpr u32 ack_list = 1608;          // u16 x ACKS
constexpr Field<u32, 1672> ack_count;
constexpr Field<u32, 1676> last_ack_flush;
constexpr Field<u32, 1680> last_resend;
constexpr Field<u32, 1684> missing_count;
constexpr u32 missing_list = 1688;      // u16 x MISSING
constexpr Field<u16, 1816> highest;
constexpr Field<float, 1820> linger;
constexpr Field<u32, 1824> alloc_hook;
constexpr Field<u32, 1828> free_hook;
constexpr u32 record_size = 1832;
static_assert(fields_fit(record_size, address0, address1, port, transport, state, probe_result, close_reason, link,
                         initiator, active, next_seq, last_receive, last_keepalive, last_pong, ack_kind, ack_version,
                         ack_count, last_ack_flush, last_resend, missing_count, highest, linger, alloc_hook,
                         free_hook));
constexpr u32 ACKS = 32;
constexpr u32 MISSING = 64;
static_assert(queue + resendq::record_size == initiator.offset);
static_assert(ack_list + 2 * ACKS == ack_count.offset && missing_list + 2 * MISSING == highest.offset);

constexpr u32 STATE_NEW = 0, STATE_ACCEPTED = 1, STATE_LINGER = 2, STATE_CLOSED = 3;

// Close reasons (also the value a disconnect message carries).
constexpr u32 REASON_LOCAL = 0, REASON_PEER = 1, REASON_TIMEOUT = 2, REASON_SEND_ERROR = 3, REASON_NO_ROOM = 5,
              REASON_UNREACHABLE = 6, REASON_TOO_LONG = 7;

// Control kinds.
constexpr u16 KIND_CONTROL = 0xF000;
constexpr u16 KIND_LAN_QUERY = 0xF000, KIND_LAN_ANNOUNCE = 0xF001, KIND_REQUEST = 0xF002, KIND_ACCEPT = 0xF003,
              KIND_REFUSAL = 0xF004, KIND_DISCONNECT = 0xF005, KIND_KEEPALIVE = 0xF006, KIND_PING = 0xF007,
              KIND_PONG = 0xF008, KIND_ACKS = 0xF009, KIND_PROBE = 0xF00A, KIND_CHALLENGE = 0xF00B,
              KIND_UNSENT = 0xF00C;
constexpr u32 CONTROL_CODES = 13;

constexpr u32 HEADER = 4;        // sequence and checksum before the message
constexpr u32 GAME_HEADER = 20;  // the serialised NetMessage header
constexpr u32 UDP_OVERHEAD = 28;  // added to every datagram's length in the byte counts
constexpr u32 PAYLOAD_MAX = 252;  // of a control message
constexpr u32 REFUSE_STALE_PROBE = 15;
}  // namespace netchan

// A datagram as the channels and the transport write and read it: the sequence number, the
// checksum of everything after these two, then the message, whose first half-word is its kind.
// A control message outside a channel goes on with the protocol version and one value.
namespace netdgram {
constexpr Field<u16, 0> sequence;
constexpr Field<u16, 2> checksum;
constexpr Field<u16, 4> kind;
constexpr Field<u16, 6> version;
constexpr Field<u32, 8> value;   // an answer's value
constexpr Field<u16, 8> reason;  // a disconnect's reason
static_assert(kind.offset == netchan::HEADER);
}  // namespace netdgram

// A control message (what follows the datagram's head): its kind, then, with a payload, the
// protocol version and the payload.
namespace netctl {
constexpr Field<u16, 0> kind;
constexpr Field<u16, 2> version;
constexpr u32 payload = 4;
}  // namespace netctl

// ---- NetLinkRecord (48 bytes), one per peer slot -----------------------------------------------------
namespace netlink {
constexpr Field<u32, 0> channel;
constexpr Field<u32, 4> rtt;      // averaged, in ms; 999 unknown
constexpr u32 samples = 8;        // u32 x SAMPLES
constexpr Field<u32, 24> sample_index;
constexpr Field<u32, 28> last_ping;
constexpr Field<u32, 32> bytes_sent;
constexpr Field<u32, 36> bytes_received;
constexpr Field<u32, 40> resent;
constexpr Field<u32, 44> acks;
constexpr u32 record_size = 48;
static_assert(fields_fit(record_size, channel, rtt, sample_index, last_ping, bytes_sent, bytes_received, resent, acks));
constexpr u32 SAMPLES = 4;
constexpr u32 RTT_UNKNOWN = 999;
}  // namespace netlink

// ---- NetDatagramRequest (24 bytes): what the transport's send operation takes ------------------
namespace dgramreq {
constexpr Field<u32, 0> address0;
constexpr Field<u32, 4> address1;
constexpr Field<u16, 8> port;
constexpr Field<u32, 12> buffer;
constexpr Field<u32, 16> length;
constexpr Field<u8, 20> flag;
constexpr u32 record_size = 24;
static_assert(fields_fit(record_size, address0, address1, port, buffer, length, flag));
}  // namespace dgramreq

// The transport's operations that the channels call (byte offsets in its class table).
namespace nettransport_ops {
constexpr VOff last_error = 0x08_vb;
constexpr VOff send = 0x18_vb;
// PSP socket error numbers the channel reacts to.
constexpr u32 ERR_CONN_RESET = 104, ERR_NO_BUFFERS = 105, ERR_HOST_UNREACHABLE = 118, ERR_TOO_LONG = 122;
}  // namespace nettransport_ops
