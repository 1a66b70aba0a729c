// The request side of the HTTP client: the state handlers that split the URL, find the host,
// connect without blocking, compose and send the request text and wait for the answer, and the
// response reading that parses the status line, the header block (interim answers, redirects,
// content length, chunked coding) and collects the body.
#include <algorithm>
#include <string>
#include <string_view>
#include "game/netlib/http.h"
#include "game/netlib/netlib.h"
#include "game/libc/entries.h"
#include "runtime/core/log.h"

namespace {
namespace hc = http_conn;
namespace nb = net_buffer;
namespace sc = secure_channel;

// The chunk decoder's words of the connection record.
constexpr Field<i32, hc::transfer_word0.offset> chunk_line_length;
constexpr Field<i32, hc::transfer_word1.offset> chunk_remaining;
constexpr Field<i32, hc::transfer_word2.offset> chunk_state;
constexpr u32 CHUNK_LINE_MAX = 10;

// The client's own texts.
constexpr std::string_view PLAIN_PREFIX = "http://", SECURE_PREFIX = "https://", HOST_END = ":/", DEFAULT_PATH = "/";
constexpr std::string_view GET_METHOD = "GET ", POST_METHOD = "POST ", VERSION_LINE = " HTTP/1.1\r\n";
constexpr std::string_view HOST_NAME = "Host", HOST_PREFIX = "Host: ", LINE_END = "\r\n";
constexpr std::string_view DEFAULT_HEADER = "User-Agent", DEFAULT_VALUE = "Ondrel";
constexpr std::string_view CONNECTION_HEADER = "Connection", CONNECTION_VALUE = "close";
constexpr std::string_view LENGTH_HEADER = "Content-Length", TYPE_HEADER = "Content-Type";
constexpr std::string_view BLOCK_END = "\r\n\r\n", ALT_END = "\n\n";
// The header texts sought in the block, in lower case: the block is searched in a lower-cased
// copy, since header names (and the coding's name) are not case-sensitive.
constexpr std::string_view LOCATION_TEXT = "location:";           // 9 characters with its separator
constexpr std::string_view LENGTH_TEXT = "content-length:";       // the value follows 16 characters on
constexpr std::string_view CHUNKED_TEXT = "transfer-encoding: chunked";
// A target on the same host keeps the scheme of the request it came from. Beside the host and the
// target, the longer format needs 15 bytes: its scheme and colon, a port of five digits, the zero.
constexpr std::string_view REDIRECT_FORMAT = "http://%s:%d%s", SECURE_REDIRECT_FORMAT = "https://%s:%d%s";
constexpr std::string_view CHUNK_FORMAT = "%x";
constexpr u32 REDIRECT_EXTRA = 15;
constexpr u32 LENGTH_VALUE_AT = 16;

// Our own limits: the largest body (the content-length limit text holds the same number, a
// chunk may not be larger, and a body without a fixed buffer may not grow past it) and the
// largest header block.
constexpr i32 BODY_LIMIT = 16777216;
constexpr std::string_view BODY_LIMIT_TEXT = "16777216";
constexpr i32 HEADER_LIMIT = 65536;
// The library's own: a redirect answer fails once the request's count (raised each time a
// redirect is followed) has reached this, so eleven are followed and the twelfth fails.
constexpr i32 REDIRECT_REFUSED_AT = 11;

constexpr u32 HEADER_RECV = 4096, BODY_RECV = 8192;
constexpr i32 STATUS_RESULT_URL = 3, RESULT_NO_HOST = 4, RESULT_CONNECT = 6, RESULT_SHORT_BODY = 15,
              RESULT_LENGTH_TOO_LARGE = 16;

void fail(u32 c, i32 result) {
    set(c, hc::completed, 1u);
    set(c, hc::result, result);
}
// The chunk decoder's state once the last (empty) chunk has been read.
constexpr i32 CHUNK_LAST_READ = 3;

// The request has seen its peer close: it is complete, and cut (unless it already has a result)
// when the body stopped short of its announced length or a chunked body before its last chunk.
// A body without either ends at the close.
void end_at_close(u32 c) {
    set(c, hc::completed, 1u);
    const i32 total = get(c, hc::total_size);
    const bool cut = get(c, hc::transfer_flag) != 0 ? get(c, chunk_state) != CHUNK_LAST_READ
                                                     : total > 0 && get(c, hc::bytes_received) < total;
    if (cut && get(c, hc::result) == hc::RESULT_NONE) set(c, hc::result, RESULT_SHORT_BODY);
}

void fail_with_errno(CpuContext& ctx, u32 c, i32 result) {
    fail(c, result);
    set(c, hc::socket_errno, (i32)gsyscall<sys::sceNetInetGetErrno>(ctx));
}
void report(CpuContext& ctx, u32 c) { gcall<entry::http_conn_call_progress>(ctx, c, 0u, 0u); }
void move_to(CpuContext& ctx, u32 c, i32 state) {
    set(c, hc::state, state);
    report(ctx, c);
}

// Texts of our own laid out on the guest stack for the callees that read them there.
class FrameTexts {
public:
    FrameTexts(CpuContext& ctx, u32 bytes) : frame_(ctx, bytes), room_(bytes) {}
    u32 operator()(std::string_view s) {
        const u32 n = (u32)s.size() + 1u;
        if (used_ + n > room_) return 0;
        const u32 at = frame_.at(used_);
        guest_write_bytes(at, s.data(), (u32)s.size());
        wr8(at + (u32)s.size(), 0);
        used_ += (n + 3u) & ~3u;
        return at;
    }

private:
    GuestFrame frame_;
    u32 room_, used_ = 0;
};

std::string guest_string(u32 at, u32 n) {
    std::string s(n, '\0');
    if (n != 0) guest_read_bytes(at, s.data(), n);
    return s;
}
std::string guest_cstr(u32 at) {
    std::string s;
    if (at != 0)
        for (u8 b; (b = rd8(at + (u32)s.size())) != 0;) s.push_back((char)b);
    return s;
}

bool secure_data(u32 c) {
    const u32 ch = c + hc::channel;
    return get(ch, sc::engine) != 0 && get(ch, sc::encrypt_traffic) == 1;
}
bool form_pending(u32 c) { return get(c, hc::post) != 0 && get(c, hc::post_done) == 0; }

// Appends our own text to a buffer; false when the append failed (it has ended the request).
bool append(CpuContext& ctx, u32 buf, std::string_view s) {
    FrameTexts t(ctx, (u32)s.size() + 8u);
    return gcall<entry::net_buffer_append>(ctx, buf, t(s), (u32)s.size()) != 0 || s.empty();
}
bool append_header(CpuContext& ctx, u32 buf, std::string_view name, std::string_view value) {
    FrameTexts t(ctx, (u32)(name.size() + value.size()) + 16u);
    const u32 n = t(name), v = t(value);
    return gcall<entry::net_buffer_append_header>(ctx, buf, n, v) != 0;
}
}  // namespace

// ---- Starting a request -----------------------------------------------------------------------------
// a0 = request: splits its URL into the secure word, host, port and path (copies the request
// owns, spaces of the path turned into '+'). v0 = 1, or 0 for a URL that cannot be split.
GUEST_FUNCTION_DIRECT(http_url_parse) {
    const u32 c = ctx.a0(), url = get(c, hc::url);
    if (url == 0) return void(ctx.v0() = 0);
    const std::string text = guest_cstr(url);
    u32 rest;
    if (text.compare(0, PLAIN_PREFIX.size(), PLAIN_PREFIX) == 0) {
        set(c, hc::url_secure, 0u);
        rest = (u32)PLAIN_PREFIX.size();
    } else if (text.compare(0, SECURE_PREFIX.size(), SECURE_PREFIX) == 0) {
        set(c, hc::url_secure, 1u);
        rest = (u32)SECURE_PREFIX.size();
    } else {
        return void(ctx.v0() = 0);
    }
    const size_t host_end = std::min(text.find_first_of(HOST_END, rest), text.size());
    gcall<entry::net_free_through_hook>(ctx, get(c, hc::host));
    gcall<entry::net_free_through_hook>(ctx, get(c, hc::path));
    set(c, hc::path, 0u);
    const u32 host = gcall<entry::net_strdup>(ctx, url + rest);
    set(c, hc::host, host);
    if (host == 0) return void(ctx.v0() = 0);
    wr8(host + (u32)(host_end - rest), 0);
    size_t path_at = host_end;
    if (host_end < text.size() && text[host_end] == ':') {
        const u16 port = (u16)gcall<entry::libc_atoi>(ctx, url + (u32)host_end + 1u);
        if (port == 0) return void(ctx.v0() = 0);
        set(c, hc::port, port);
        path_at = std::min(text.find('/', host_end + 1), text.size());
    } else {
        set(c, hc::port, (u16)(get(c, hc::url_secure) != 0 ? 443 : 80));
    }
    // Built in one step (an assignment over an empty string here trips a false overlap warning
    // of GCC 12's optimiser).
    std::string path = path_at < text.size() ? text.substr(path_at) : std::string(DEFAULT_PATH);
    std::replace(path.begin(), path.end(), ' ', '+');
    FrameTexts t(ctx, (u32)path.size() + 8u);
    const u32 copy = gcall<entry::net_strdup>(ctx, t(path));
    set(c, hc::path, copy);
    ctx.v0() = copy != 0 ? 1u : 0u;
}

// a0 = request in state 0: splits the URL and sets the secure channel up to match it.
GUEST_FUNCTION_DIRECT(http_step_start) {
    const u32 c = ctx.a0(), ch = c + hc::channel;
    report(ctx, c);
    if (gcall<entry::http_url_parse>(ctx, c) == 0) return fail(c, STATUS_RESULT_URL);
    const bool secure = get(c, hc::url_secure) != 0;
    const u32 id = (u32)get(c, hc::request_id);
    if (secure && get(ch, sc::engine) == 0) gcall<entry::http_set_encryption>(ctx, id, 4u);
    else if (!secure && get(ch, sc::engine) != 0) gcall<entry::http_set_encryption>(ctx, id, 0u);
    if (secure && get(ch, sc::created) == 0) {
        const u32 op = get(ch, sc::create_op);
        if (op != 0 && gcall_addr(ctx, op, c, ch) == 3) return fail(c, hc::RESULT_ENCRYPTION);
    }
    move_to(ctx, c, hc::STATE_LOOKUP);
}

// a0 = request in state 1: the host's address, as a dotted address or through the host cache.
// An address of 255.255.255.255 cannot be connected to and ends the request as an unknown host
// rather than leaving it in the waiting state, which has no work.
GUEST_FUNCTION_DIRECT(http_step_resolve) {
    const u32 c = ctx.a0(), host = get(c, hc::host);
    u32 addr = gsyscall<sys::sceNetInetInetAddr>(ctx, host);
    if (addr == 0xFFFFFFFFu) {
        const u32 found = gcall<entry::net_resolve_cached>(ctx, host);
        if (found == 0) return fail(c, RESULT_NO_HOST);
        addr = rd32(rd32(get(found, host_entry::addr_list)));
    }
    if (addr == 0xFFFFFFFFu) return fail(c, RESULT_NO_HOST);
    set(c, hc::host_addr, addr);
    move_to(ctx, c, hc::STATE_CONNECT);
}

// a0 = request in state 3: a non-blocking socket and its connect on the first call, then a poll
// each call until the socket is writable (state 4 for a secure channel, else 5) or failed.
GUEST_FUNCTION_DIRECT(http_step_connect) {
    const u32 c = ctx.a0();
    if (get(c, hc::socket) == -1) {
        const i32 sock = (i32)gsyscall<sys::sceNetInetSocket>(ctx, 2u, 1u, 6u);
        set(c, hc::socket, sock);
        if (sock == -1) return fail_with_errno(ctx, c, hc::RESULT_SOCKET);
        GuestFrame frame(ctx, 4 + net_sockaddr::size);
        wr32(frame.at(0), 1);
        if (gsyscall<sys::sceNetInetSetsockopt>(ctx, (u32)sock, NET_SOL_SOCKET, NET_SO_NONBLOCK, frame.at(0), 4u) != 0)
            return fail_with_errno(ctx, c, hc::RESULT_SOCKET);
        if (get(c, hc::throttle) != 0)
            gcall<entry::net_socket_set_recv_buffer>(ctx, (u32)sock, (u32)entry::http_throttle_bytes.get());
        const u32 sa = frame.at(4);
        guest_fill(sa, 0, net_sockaddr::size);
        set(sa, net_sockaddr::family, (u8)2);
        const u16 port = get(c, hc::port);
        set(sa, net_sockaddr::port, (u16)((port >> 8) | (port << 8)));
        wr32(sa + net_sockaddr::addr_low.offset, get(c, hc::host_addr));
        if ((i32)gcall<entry::net_connect>(ctx, (u32)sock, sa, net_sockaddr::size) < 0) {
            const i32 e = (i32)gsyscall<sys::sceNetInetGetErrno>(ctx);
            if (e != NET_EAGAIN && e != NET_EINPROGRESS && e != NET_ETIMEDOUT) {
                fail(c, RESULT_CONNECT);
                return set(c, hc::socket_errno, e);
            }
        }
    }
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), 0);
    wr32(frame.at(4), 0);
    const i32 n = (i32)gcall<entry::net_select_poll>(ctx, (u32)get(c, hc::socket), 0u, frame.at(0), frame.at(4));
    if (n < 0) return fail_with_errno(ctx, c, RESULT_CONNECT);
    if (n == 1 && rd32(frame.at(4)) != 0) {
        fail(c, RESULT_CONNECT);
        return set(c, hc::socket_errno, 0);
    }
    if (n == 1 && rd32(frame.at(0)) != 0)
        move_to(ctx, c, get(c + hc::channel, sc::engine) != 0 ? hc::STATE_SECURE : hc::STATE_SEND_REQUEST);
}

// a0 = request in state 5: composes the request text (through the secure channel when it
// carries the traffic) and sends it; state 6 when a form's body follows, else 7.
GUEST_FUNCTION_DIRECT(http_step_send_request) {
    const u32 c = ctx.a0(), send = c + hc::send_buf, plain = c + hc::plain_buf;
    if (get(send, nb::len) == 0) {
        const bool through_channel = secure_data(c);
        const u32 out = through_channel ? plain : send;
        const std::string host = guest_cstr(get(c, hc::host)), extra = guest_cstr(get(c, hc::extra_headers));
        const u16 port = get(c, hc::port);
        bool ok = append(ctx, out, form_pending(c) ? POST_METHOD : GET_METHOD) &&
                  append(ctx, out, guest_cstr(get(c, hc::path))) && append(ctx, out, VERSION_LINE);
        if (ok && port == 80) ok = append_header(ctx, out, HOST_NAME, host);
        else if (ok) ok = append(ctx, out, std::string(HOST_PREFIX) + host + ":" + std::to_string(port) + std::string(LINE_END));
        if (ok && (get(c, hc::extra_headers) == 0 || extra.find(DEFAULT_HEADER) == std::string::npos))
            ok = append_header(ctx, out, DEFAULT_HEADER, DEFAULT_VALUE);
        if (ok) ok = append_header(ctx, out, CONNECTION_HEADER, CONNECTION_VALUE);
        if (ok && form_pending(c)) {
            ok = append_header(ctx, out, LENGTH_HEADER, std::to_string(get(c, hc::post_total)));
            if (ok) ok = append_header(ctx, out, TYPE_HEADER, guest_cstr(gcall<entry::http_form_content_type>(ctx, c)));
        }
        if (ok && !extra.empty()) ok = append(ctx, out, extra);
        if (ok) ok = append(ctx, out, LINE_END);
        if (!ok) return;
        if (through_channel) {
            if (gcall<entry::net_buffer_append_encrypted>(ctx, send, get(plain, nb::data), (u32)get(plain, nb::len)) == 0)
                return fail(c, hc::RESULT_ENCRYPTION);
            gcall<entry::net_buffer_reset>(ctx, plain);
        }
    }
    if (gcall<entry::http_conn_flush>(ctx, c) == 0 || get(send, nb::pos) < get(send, nb::len)) return;
    gcall<entry::net_buffer_reset>(ctx, send);
    move_to(ctx, c, form_pending(c) ? hc::STATE_POST : hc::STATE_WAIT);
}

// a0 = request in state 7: state 8 once the answer can be read.
GUEST_FUNCTION_DIRECT(http_step_wait_response) {
    const u32 c = ctx.a0();
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), 0);
    wr32(frame.at(4), 0);
    const i32 n = (i32)gcall<entry::net_select_poll>(ctx, (u32)get(c, hc::socket), frame.at(0), 0u, frame.at(4));
    if (n < 0) return fail_with_errno(ctx, c, hc::RESULT_SOCKET);
    if (n == 1 && rd32(frame.at(4)) != 0) {
        fail(c, hc::RESULT_SOCKET);
        return set(c, hc::socket_errno, 0);
    }
    if (n == 1 && rd32(frame.at(0)) != 0) move_to(ctx, c, hc::STATE_STATUS);
}

// ---- Reading the response ---------------------------------------------------------------------------
// a0 = request whose header buffer starts with the status line, cut at its end: stores the
// versions, the status and the reason's offset. v0 = 1, or 0 for a malformed line.
GUEST_FUNCTION_DIRECT(http_parse_status_line) {
    const u32 c = ctx.a0(), line = get(c + hc::header_buf, nb::data);
    GuestFrame frame(ctx, 16);
    for (u32 k = 0; k < 4; ++k) wr32(frame.at(4 * k), 0);
    const i32 n = (i32)gcall<entry::libc_sscanf>(ctx, line, entry::http_status_line_format, frame.at(0), frame.at(4),
                                                  frame.at(8), frame.at(12));
    const i32 major = (i32)rd32(frame.at(0)), status = (i32)rd32(frame.at(8));
    if (n != 3 || major <= 0 || status < 100 || status > 599) {
        fail(c, hc::RESULT_BAD_RESPONSE);
        return void(ctx.v0() = 0);
    }
    const i32 len = get(c + hc::header_buf, nb::len);
    i32 at = std::clamp((i32)rd32(frame.at(12)), 0, std::max(len, 0));
    for (u8 b; at < len && ((b = rd8(line + (u32)at)) == ' ' || (b >= '\t' && b <= '\r'));) ++at;
    set(c, hc::reason_start, at);
    set(c, hc::version_major, major);
    set(c, hc::version_minor, (i32)rd32(frame.at(4)));
    set(c, hc::status, status);
    ctx.v0() = 1;
}

// a0 = request in state 9: collects the header block, then handles an interim answer (back to
// the status line, or to the upload waiting for it), a redirect (the driver restarts the request
// at its target), or reads the length and coding and moves to the body (state 10) with the bytes
// that came behind the block. A block is sought in what the header buffer already holds also
// when nothing new arrived, so a block that came with the status line is not left waiting. An
// empty line right behind the status line is an empty block for every status, not only for an
// interim one. A block that has not ended within HEADER_LIMIT bytes is a bad response.
GUEST_FUNCTION_DIRECT(http_step_read_headers) {
    const u32 c = ctx.a0(), head = c + hc::header_buf;
    u32 r;
    {
        GuestFrame frame(ctx, HEADER_RECV + 4);
        const u32 scratch = frame.at(0), length = frame.at(HEADER_RECV);
        wr32(length, HEADER_RECV);
        r = gcall<entry::http_conn_recv_raw>(ctx, c, scratch, length);
        if (r == 3) return;
        if (r == 0) {
            if (secure_data(c)) {
                if (gcall<entry::net_buffer_append>(ctx, c + hc::raw_buf, scratch, rd32(length)) == 0) return;
                if (gcall<entry::http_conn_decrypt_received>(ctx, c) == 0) return fail(c, hc::RESULT_ENCRYPTION);
            } else if (gcall<entry::net_buffer_append>(ctx, head, scratch, rd32(length)) == 0) {
                return;
            }
        }
    }
    const u32 data = get(head, nb::data);
    const i32 len = get(head, nb::len), start = get(c, hc::header_start);
    if (start < 0 || start > len) return fail(c, hc::RESULT_BAD_RESPONSE);
    const std::string lines = guest_string(data + (u32)start, (u32)(len - start));
    const i32 status = get(c, hc::status);
    const bool interim = status >= 100 && status <= 199;
    size_t cut, body;
    if (lines.compare(0, LINE_END.size(), LINE_END) == 0 || (interim && lines.compare(0, ALT_END.size(), ALT_END) == 0)) {
        cut = 0, body = 2;
    } else if (const size_t p = lines.find(BLOCK_END); p != std::string::npos) {
        cut = p + 2, body = p + 4;
    } else if (const size_t q = lines.find(ALT_END); q != std::string::npos) {
        cut = q, body = q + 2;
    } else {
        if (r == 2) fail_with_errno(ctx, c, hc::RESULT_BAD_RESPONSE);
        else if (len - start > HEADER_LIMIT) fail(c, hc::RESULT_BAD_RESPONSE);
        return;
    }
    const std::string block = lines.substr(0, cut);
    std::string lowered = block;
    for (char& b : lowered) b = b >= 'A' && b <= 'Z' ? (char)(b - 'A' + 'a') : b;
    wr8(data + (u32)start + (u32)cut, 0);
    set(head, nb::len, start + (i32)cut + 1);
    set(head, nb::pos, start + (i32)cut + 1);
    const u32 rest = data + (u32)start + (u32)body;
    const i32 rest_count = len - start - (i32)body;

    if (interim) {
        if (rest_count > 0) gcall<entry::libc_memmove>(ctx, data, rest, (u32)rest_count);
        set(head, nb::len, std::max(rest_count, 0));
        set(head, nb::pos, 0);
        wr8(data + (u32)std::max(rest_count, 0), 0);
        if (get(c, hc::continue_wait) != 0) {
            set(c, hc::continue_wait, 0u);
            return move_to(ctx, c, hc::STATE_POST);
        }
        return move_to(ctx, c, hc::STATE_STATUS);
    }
    if (status >= 300 && status <= 399) {
        if (get(c, hc::redirects) >= REDIRECT_REFUSED_AT) return fail(c, hc::RESULT_NOT_FOUND);
        if (const size_t at = lowered.find(LOCATION_TEXT); at != std::string::npos) {
            size_t from = at + LOCATION_TEXT.size();
            const auto space = [](char b) { return b == ' ' || (b >= '\t' && b <= '\r'); };
            while (from < block.size() && space(block[from])) ++from;
            size_t to = from;
            while (to < block.size() && !space(block[to])) ++to;
            const u32 target = data + (u32)start + (u32)from;
            wr8(data + (u32)start + (u32)to, 0);
            const bool secure = get(c, hc::url_secure) != 0;
            u32 url;
            if (to > from && block[from] == '/') {
                const std::string host = guest_cstr(get(c, hc::host));
                const u32 size = (u32)(host.size() + (to - from)) + REDIRECT_EXTRA;
                url = gcall<entry::net_alloc_through_hook>(ctx, size);
                if (url != 0) {
                    FrameTexts t(ctx, 32);
                    gcall<entry::libc_snprintf>(ctx, url, size, t(secure ? SECURE_REDIRECT_FORMAT : REDIRECT_FORMAT),
                                                get(c, hc::host), (u32)get(c, hc::port), target);
                }
            } else {
                // A secure request never follows a target that is not secure: the redirect would
                // send the request, and take the answer, in the clear.
                if (secure && lowered.compare(from, SECURE_PREFIX.size(), SECURE_PREFIX) != 0) {
                    std::string shown;  // the server's text, printable characters only
                    for (const char b : block.substr(from, std::min<size_t>(to - from, 200)))
                        shown.push_back(b >= 0x20 && b < 0x7F ? b : '?');
                    log_printf("http: a redirect from a secure request to \"%s\" is refused: it is not secure", shown.c_str());
                    return fail(c, hc::RESULT_ENCRYPTION);
                }
                url = gcall<entry::net_strdup>(ctx, target);
            }
            if (url == 0) return fail(c, hc::RESULT_NO_MEMORY);
            set(c, hc::redirect_url, url);
            return;
        }
    }
    bool zero_length = false;
    if (const size_t at = lowered.find(LENGTH_TEXT); at != std::string::npos) {
        size_t from = std::min(at + LENGTH_VALUE_AT, block.size()), to = from;
        while (to < block.size() && block[to] != '\n' && block[to] != '\r' && block[to] != ' ') ++to;
        const std::string token = block.substr(from, to - from);
        if (token.size() > BODY_LIMIT_TEXT.size() || (token.size() == BODY_LIMIT_TEXT.size() && token >= BODY_LIMIT_TEXT))
            return fail(c, RESULT_LENGTH_TOO_LARGE);
        const i32 value = (i32)gcall<entry::libc_atoi>(ctx, data + (u32)start + (u32)from);
        set(c, hc::total_size, value);
        zero_length = value == 0;
    }
    const bool chunked = lowered.find(CHUNKED_TEXT) != std::string::npos;
    set(c, hc::transfer_flag, chunked ? 1u : 0u);
    if (chunked) {
        wr8(c + hc::transfer_text, 0);
        set(c, chunk_line_length, 0);
        set(c, chunk_remaining, 0);
        set(c, chunk_state, 0);
    }
    set(c, hc::state, hc::STATE_BODY);
    if (zero_length) return set(c, hc::completed, 1u);
    if (rest_count > 0) gcall<entry::http_body_decode>(ctx, c, rest, (u32)rest_count);
    // The peer closed with the block: what came behind it is the whole body. A body short of its
    // length is cut here as it is when the close comes in a later step, so the result of a cut
    // download does not depend on which receive brought the close.
    if (get(c, hc::socket_closed) != 0 && get(c, hc::completed) == 0) end_at_close(c);
}

// a0 = request in state 10: receives body bytes until nothing more is there, the request is
// done, or the pass has taken its time budget.
GUEST_FUNCTION_DIRECT(http_step_read_body) {
    const u32 c = ctx.a0(), head = c + hc::header_buf;
    if (get(c, hc::completed) != 0 || get(c, hc::recv_budget_ms) == 0) return;
    const u32 began = gcall<entry::net_now_ms>(ctx);
    GuestFrame frame(ctx, BODY_RECV + 4);
    const u32 scratch = frame.at(0), length = frame.at(BODY_RECV);
    for (;;) {
        wr32(length, BODY_RECV);
        const u32 r = gcall<entry::http_conn_recv_raw>(ctx, c, scratch, length);
        if (r == 1 || r == 3) return;
        if (r == 2) return end_at_close(c);
        u32 decoded;
        if (secure_data(c)) {
            if (gcall<entry::net_buffer_append>(ctx, c + hc::raw_buf, scratch, rd32(length)) == 0) return;
            const i32 pos = get(head, nb::pos);
            set(head, nb::len, pos);
            if (gcall<entry::http_conn_decrypt_received>(ctx, c) == 0) return fail(c, hc::RESULT_ENCRYPTION);
            const i32 added = get(head, nb::len) - pos;
            decoded = added > 0 ? gcall<entry::http_body_decode>(ctx, c, get(head, nb::data) + (u32)pos, (u32)added) : 1u;
        } else {
            decoded = gcall<entry::http_body_decode>(ctx, c, scratch, rd32(length));
        }
        if (decoded == 0 || get(c, hc::completed) != 0) return;
        const u32 spent = gcall<entry::net_now_ms>(ctx) - began;
        if (spent >= (u32)get(c, hc::recv_budget_ms)) return;
    }
}

// a0 = request, a1 = bytes, a2 = count: undoes chunked coding when the body uses it and hands
// the data on. v0 = 1 to go on, 0 after a failure. A chunk size that reads as negative or above
// the body limit is a bad response.
GUEST_FUNCTION_DIRECT(http_body_decode) {
    const u32 c = ctx.a0();
    u32 data = ctx.a1();
    i32 count = (i32)ctx.a2();
    if (get(c, hc::transfer_flag) == 0) return void(ctx.v0() = gcall<entry::http_body_deliver>(ctx, c, data, (u32)count));
    const auto find_newline = [&]() {
        for (i32 i = 0; i < count; ++i)
            if (rd8(data + (u32)i) == '\n') return i;
        return -1;
    };
    while (count > 0) {
        switch (get(c, chunk_state)) {
        case 0: {
            const i32 i = find_newline();
            if (i < 0) {
                gcall<entry::http_chunk_line_append>(ctx, c, data, (u32)count);
                return void(ctx.v0() = 1);
            }
            gcall<entry::http_chunk_line_append>(ctx, c, data, (u32)i);
            data += (u32)i + 1u;
            count -= i + 1;
            const i32 size = (i32)gcall<entry::http_chunk_size_parse>(ctx, c);
            if (size < 0 || size > BODY_LIMIT) {
                fail(c, hc::RESULT_BAD_RESPONSE);
                return void(ctx.v0() = 0);
            }
            set(c, chunk_remaining, size);
            set(c, chunk_state, size == 0 ? 3 : 1);
            break;
        }
        case 1: {
            const i32 n = std::min(count, get(c, chunk_remaining));
            if (gcall<entry::http_body_deliver>(ctx, c, data, (u32)n) == 0) return void(ctx.v0() = 0);
            data += (u32)n;
            count -= n;
            set(c, chunk_remaining, get(c, chunk_remaining) - n);
            if (get(c, chunk_remaining) <= 0) set(c, chunk_state, 2);
            break;
        }
        case 2: {
            const i32 i = find_newline();
            if (i < 0) return void(ctx.v0() = 1);
            data += (u32)i + 1u;
            count -= i + 1;
            wr8(c + hc::transfer_text, 0);
            set(c, chunk_line_length, 0);
            set(c, chunk_remaining, 0);
            set(c, chunk_state, 0);
            break;
        }
        case 3: set(c, hc::completed, 1u); return void(ctx.v0() = 1);
        default: return void(ctx.v0() = 0);
        }
    }
    ctx.v0() = 1;
}

// a0 = request, a1 = bytes, a2 = count: adds to the chunk-size line, which keeps its first ten
// characters.
GUEST_FUNCTION_DIRECT(http_chunk_line_append) {
    const u32 c = ctx.a0(), bytes = ctx.a1(), count = ctx.a2();
    const i32 len = get(c, chunk_line_length);
    if (count == 0 || len < 0 || len >= (i32)CHUNK_LINE_MAX) return;
    const u32 n = std::min(count, CHUNK_LINE_MAX - (u32)len);
    gcall<entry::libc_memcpy>(ctx, c + hc::transfer_text + (u32)len, bytes, n);
    set(c, chunk_line_length, len + (i32)n);
    wr8(c + hc::transfer_text + (u32)len + n, 0);
}

// a0 = request; v0 = the chunk size its line gives, or -1 when the line holds no number.
GUEST_FUNCTION_DIRECT(http_chunk_size_parse) {
    const u32 c = ctx.a0();
    FrameTexts t(ctx, 16);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    const i32 n = (i32)gcall<entry::libc_sscanf>(ctx, c + hc::transfer_text, t(CHUNK_FORMAT), frame.at(0));
    ctx.v0() = n == 1 ? rd32(frame.at(0)) : 0xFFFFFFFFu;
}

// a0 = request, a1 = bytes, a2 = count: counts the body bytes, adds them to the body buffer and
// reports progress. v0 = 1, or 0 after a failure. A negative count is a bad response, and a
// body buffer the library grows stops at the body limit as a full buffer does.
GUEST_FUNCTION_DIRECT(http_body_deliver) {
    const u32 c = ctx.a0(), bytes = ctx.a1(), body = c + hc::body_buf;
    const i32 count = (i32)ctx.a2();
    if (count < 0) {
        fail(c, hc::RESULT_BAD_RESPONSE);
        return void(ctx.v0() = 0);
    }
    const i32 received = guest_add_i32(get(c, hc::bytes_received), count);
    set(c, hc::bytes_received, received);
    if (received == get(c, hc::total_size)) set(c, hc::completed, 1u);
    if (count > 0) {
        if (get(body, nb::fixed) == 0 && (i64)get(body, nb::len) + count > BODY_LIMIT) {
            fail(c, hc::RESULT_BUFFER_FULL);
            return void(ctx.v0() = 0);
        }
        if (gcall<entry::net_buffer_append>(ctx, body, bytes, (u32)count) == 0) return void(ctx.v0() = 0);
    }
    gcall<entry::http_conn_call_progress>(ctx, c, get(body, nb::data), (u32)get(body, nb::len));
    ctx.v0() = 1;
}
