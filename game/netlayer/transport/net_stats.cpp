// Traffic figures of the session: bytes counted per link (and outside links) are folded into a
// send and a receive rate whenever a period of frame time has gathered, with the highest rates
// kept as peaks; and the resend ratio of the link to the host.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/transport/entries.h"

namespace {
// The quotient moved half a step away from zero (by the image's rounding constant), before it is
// cut to an integer.
float rounded(float bytes, float span, float rounding) {
    const float q = bytes / span;
    return q > 0.0f ? q + rounding : q - rounding;
}
u32 rate(float bytes, float span, float rounding) { return (u32)f32_to_i32(rounded(bytes, span, rounding)); }
}  // namespace

// Called each frame after the session service. f0 = the receive figure of a fold as rounded
// before it is cut to an integer (callers drop it), else the accumulated time.
GUEST_FUNCTION_DIRECT(net_stats_update) {
    const float span = entry::net_stat_accumulator.get() + entry::frame_time.get();
    entry::net_stat_accumulator.set(span);
    ctx.setf(0, span);
    if (!(span > entry::net_stat_period.get())) return;
    u32 sent = 0, received = 0;
    if (const u32 table = entry::net_link_records_word.get(); table != 0) {
        const u32 n = entry::net_link_count.get();
        LoopBound bound("net_stats_update links", 1u << 16);
        for (u32 i = 0; i < n; ++i) {
            bound.step();
            const u32 rec = table + i * netlink::record_size;
            if (get(rec, netlink::channel) == 0) continue;
            sent += get(rec, netlink::bytes_sent);
            received += get(rec, netlink::bytes_received);
            set(rec, netlink::bytes_sent, 0u);
            set(rec, netlink::bytes_received, 0u);
        }
    }
    const float sent_total = u32_to_f32(sent) + u32_to_f32(entry::net_loose_bytes_sent.get());
    const float received_total = u32_to_f32(received) + u32_to_f32(entry::net_loose_bytes_received.get());
    entry::net_loose_bytes_sent.set(0u);
    entry::net_loose_bytes_received.set(0u);
    const float rounding = entry::net_stat_rounding.get();
    const u32 send_rate = rate(sent_total, span, rounding), receive_rate = rate(received_total, span, rounding);
    entry::net_send_rate.set(send_rate);
    entry::net_receive_rate.set(receive_rate);
    if (send_rate > entry::net_peak_rate_a.get()) entry::net_peak_rate_a.set(send_rate);
    if (receive_rate > entry::net_peak_rate_b.get()) entry::net_peak_rate_b.set(receive_rate);
    entry::net_stat_accumulator.set(0.0f);
    ctx.setf(0, rounded(received_total, span, rounding));
}

// a0 where the send rate goes, a1 where the receive rate goes: the current rates.
GUEST_FUNCTION(net_stat_counters_get, 0x088DF3B8) {
    wr32(ctx.a0(), entry::net_send_rate.get());
    wr32(ctx.a1(), entry::net_receive_rate.get());
}

// a0, a1 as above: the peak rates.
GUEST_FUNCTION_DIRECT(net_peaks_get) {
    wr32(ctx.a0(), entry::net_peak_rate_a.get());
    wr32(ctx.a1(), entry::net_peak_rate_b.get());
}

// f0 = the share of resends against acknowledgements on the link to the host, at the image's
// scale; 0 without a link.
GUEST_FUNCTION(net_stat_ratio_get, 0x088DF140) {
    const u32 table = entry::net_link_records_word.get();
    float r = 0.0f;
    if (table != 0 && get(table, netlink::channel) != 0) {
        const u32 n = get(table, netlink::resent), a = get(table, netlink::acks);
        const float scale = entry::net_ratio_scale.get();
        if (a != 0) r = u32_to_f32(n) * scale / u32_to_f32(n + a);
        else if (n != 0) r = scale;
    }
    ctx.setf(0, r);
}
