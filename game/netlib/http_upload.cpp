// The upload side of the HTTP client: a request that carries a form sends its fields after the
// request text, as URL-encoded pairs, as a multipart body or as DIME records (12-byte record heads,
// everything padded to 4 bytes). Here are the preparation at start, the size the request
// announces, the content type, and state 6, which sends the body a little at a time without
// ever waiting on the socket.
#include <algorithm>
#include <string>
#include <string_view>
#include "game/netlib/http.h"
#include "game/netlib/netlib.h"
#include "game/libc/entries.h"

namespace {
namespace hc = http_conn;
namespace nb = net_buffer;
namespace hf = http_form;
namespace ff = http_form_field;
namespace fs = http_field_state;

// The client's own texts. The multipart separator is sized so that a text part's head is 84
// bytes besides the field name, a file part's head 113 bytes besides its three texts, and the
// closing text 43 bytes. Every part is counted with the separator's longer form (line end
// first), which only the first part lacks; the closing text is counted two bytes short, so the
// body sent is exactly as long as the length announced.
constexpr std::string_view BOUNDARY = "OndrelFormBoundary7d93b1a2f04c58e61";
constexpr std::string_view FIRST_DASHES = "--", NEXT_DASHES = "\r\n--";
constexpr std::string_view PART_NAME = "\r\nContent-Disposition: form-data; name=\"";
constexpr std::string_view PART_FILE = "\"; filename=\"", PART_TYPE = "\"\r\nContent-Type: ";
constexpr std::string_view PART_TEXT_END = "\"\r\n\r\n", PART_HEAD_END = "\r\n\r\n";
constexpr std::string_view CLOSING_END = "--\r\n";
constexpr std::string_view FIRST_PAIR = "", NEXT_PAIR = "&", PAIR_EQUALS = "=";
constexpr std::string_view CONTINUE_TEXT = "\r\n";
constexpr std::string_view SAFE_CHARS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.*";
constexpr char PERCENT = '%';
constexpr std::string_view HEX_DIGITS = "0123456789ABCDEF";
constexpr std::string_view TYPE_DEFAULT = "application/x-www-form-urlencoded", TYPE_DIME = "application/dime",
                           TYPE_MULTIPART = "multipart/form-data; boundary=", TYPE_RAW = "application/octet-stream",
                           TYPE_URLENCODED = "application/x-www-form-urlencoded";

// What each part adds to the announced size besides its own texts and value.
constexpr i32 MULTIPART_TEXT_PART = 84, MULTIPART_FILE_PART = 113, MULTIPART_END = 41;
constexpr i32 DIME_PART = 12, DIME_END = 0;
static_assert(NEXT_DASHES.size() + BOUNDARY.size() + PART_NAME.size() + PART_TEXT_END.size() == MULTIPART_TEXT_PART);
static_assert(NEXT_DASHES.size() + BOUNDARY.size() + PART_NAME.size() + PART_FILE.size() + PART_TYPE.size() +
                  PART_HEAD_END.size() == MULTIPART_FILE_PART);
static_assert(NEXT_DASHES.size() + BOUNDARY.size() + CLOSING_END.size() == MULTIPART_END + 2);

constexpr u32 PART_HEAD_ROOM = 2048, FILE_BLOCK = 4096, ENCODE_ROOM = 512;
constexpr u8 DIME_FLAGS = 0x08, DIME_FIRST = 0x04, DIME_LAST = 0x02, DIME_TYPE_FORMAT = 0x10;

i32 pad4(i32 n) { return (n & 3) != 0 ? 4 - (n & 3) : 0; }

u32 text_length(CpuContext& ctx, u32 text) { return text != 0 ? gcall<entry::libc_strlen>(ctx, text) : 0u; }
std::string text_of(u32 at) {
    if (at == 0) return {};
    std::string s(guest_strnlen(at, PART_HEAD_ROOM), '\0');
    if (!s.empty()) guest_read_bytes(at, s.data(), (u32)s.size());
    return s;
}

bool secure_data(u32 c) {
    const u32 ch = c + hc::channel;
    return get(ch, secure_channel::engine) != 0 && get(ch, secure_channel::encrypt_traffic) == 1;
}
bool multipart(u32 form) { return get(form, hf::multipart) == 1; }
bool raw(u32 form) { return get(form, hf::raw) == 1; }
bool dime(u32 form) { return get(form, hf::dime) == 1; }

u32 states_count(CpuContext& ctx, u32 c) {
    const u32 states = get(c, hc::post_items);
    return states != 0 ? gcall<entry::net_array_count>(ctx, states) : 0u;
}
u32 state_at(CpuContext& ctx, u32 c, u32 i) { return gcall<entry::net_array_get>(ctx, get(c, hc::post_items), i); }

// Writes bytes through the upload path; v0 of the write (0 failed, 1 sent, 2 some wait).
u32 write(CpuContext& ctx, u32 c, u32 bytes, u32 count) { return gcall<entry::http_conn_send>(ctx, c, bytes, count); }

// The zero bytes that bring a DIME record's value to a multiple of 4; the write's result.
u32 write_padding(CpuContext& ctx, u32 c, i32 length) {
    const i32 pad = pad4(length);
    if (pad == 0) return 1;
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    return write(ctx, c, frame.at(0), (u32)pad);
}

// The head of a field's part, as the form's encoding wants it.
std::string part_head(u32 form, u32 state, bool first, bool last) {
    const u32 field = get(state, fs::field);
    const i32 kind = get(field, ff::kind);
    const std::string name = text_of(get(field, ff::name));
    if (!multipart(form) && !raw(form)) return std::string(first ? FIRST_PAIR : NEXT_PAIR) + name + std::string(PAIR_EQUALS);
    const std::string separator = std::string(first ? FIRST_DASHES : NEXT_DASHES) + std::string(BOUNDARY);
    if (kind == ff::KIND_TEXT) return separator + std::string(PART_NAME) + name + std::string(PART_TEXT_END);
    const bool file = kind == ff::KIND_FILE;
    const std::string type = text_of((file ? get(field, ff::file_type) : get(field, ff::data_type)));
    if (!dime(form)) {
        const std::string file_name = text_of((file ? get(field, ff::file_name) : get(field, ff::data_file_name)));
        return separator + std::string(PART_NAME) + name + std::string(PART_FILE) + file_name + std::string(PART_TYPE) +
               type + std::string(PART_HEAD_END);
    }
    const u32 value = file ? (u32)get(state, fs::file_size) : (u32)get(field, ff::data_length);
    std::string head(12, '\0');
    head[0] = (char)(DIME_FLAGS | (first ? DIME_FIRST : 0) | (last ? DIME_LAST : 0));
    head[1] = (char)DIME_TYPE_FORMAT;
    head[4] = (char)(name.size() >> 8), head[5] = (char)name.size();
    head[6] = (char)(type.size() >> 8), head[7] = (char)type.size();
    for (int k = 0; k < 4; ++k) head[8 + k] = (char)(value >> (24 - 8 * k));
    head += name + std::string((size_t)pad4((i32)name.size()), '\0');
    head += type + std::string((size_t)pad4((i32)type.size()), '\0');
    return head;
}
}  // namespace

// ---- Preparation and size -------------------------------------------------------------------------------
// a0 = request with its form: a field state for every field, each opened, and the total the
// request announces. v0 = 1, or 0 when a field cannot be opened or the states cannot be had
// (nothing is left behind then).
GUEST_FUNCTION_DIRECT(http_upload_prepare) {
    const u32 c = ctx.a0(), form = get(c, hc::post);
    set(c, hc::post_item, 0);
    set(c, hc::posted, 0);
    set(c, hc::post_total, 0);
    set(c, hc::post_done, 0u);
    set(c, hc::post_cb, get(form, hf::progress_cb));
    set(c, hc::post_param, get(form, hf::progress_param));
    const u32 fields = get(form, hf::items);
    const u32 n = fields != 0 ? gcall<entry::net_array_count>(ctx, fields) : 0u;
    const u32 states = gcall<entry::net_array_new>(ctx, fs::size, n, 0u);
    if (states == 0) return void(ctx.v0() = 0);
    set(c, hc::post_items, states);
    GuestFrame frame(ctx, fs::size);
    const u32 state = frame.at(0);
    for (u32 i = 0; i < n; ++i) {
        guest_fill(state, 0, fs::size);
        set(state, fs::field, gcall<entry::net_array_get>(ctx, fields, i));
        if (gcall<entry::http_field_open>(ctx, state) == 0) {
            for (u32 k = gcall<entry::net_array_count>(ctx, states); k-- > 0;)
                gcall<entry::http_field_close>(ctx, gcall<entry::net_array_get>(ctx, states, k));
            gcall<entry::net_array_free>(ctx, states);
            set(c, hc::post_items, 0u);
            return void(ctx.v0() = 0);
        }
        gcall<entry::net_array_append>(ctx, states, state);
    }
    set(c, hc::post_total, (i32)gcall<entry::http_upload_total_size>(ctx, c));
    set(c, hc::continue_wait, raw(form) ? 1u : 0u);
    ctx.v0() = 1;
}

// a0 = field state: ready to send its field. A file field needs the file its state holds (its
// size is found by seeking to the end); the kinds without a file always are; any other kind is
// refused.
GUEST_FUNCTION_DIRECT(http_field_open) {
    const u32 state = ctx.a0();
    set(state, fs::sent, -1);
    const i32 kind = get(get(state, fs::field), ff::kind);
    if (kind < 0 || kind > 3) return void(ctx.v0() = 0);
    if (kind != ff::KIND_FILE) return void(ctx.v0() = 1);
    const i32 file = get(state, fs::file);
    if (file == 0) return void(ctx.v0() = 0);
    const i32 size = (i32)gsyscall<sys::sceIoLseek32>(ctx, (u32)file, 0u, 2u);
    if (size < 0) return void(ctx.v0() = 0);
    set(state, fs::file_size, size);
    gsyscall<sys::sceIoLseek32>(ctx, (u32)file, 0u, 0u);
    ctx.v0() = 1;
}

// a0 = field state: a file field gives its file back.
GUEST_FUNCTION_DIRECT(http_field_close) {
    const u32 state = ctx.a0();
    const i32 file = get(state, fs::file);
    if (get(get(state, fs::field), ff::kind) != ff::KIND_FILE || file == 0) return;
    gsyscall<sys::sceIoClose>(ctx, (u32)file);
    set(state, fs::file, 0);
}

// a0 = request; v0 = the body's length as the request announces it.
GUEST_FUNCTION_DIRECT(http_upload_total_size) {
    const u32 c = ctx.a0();
    ctx.v0() = multipart(get(c, hc::post)) ? gcall<entry::http_upload_size_multipart>(ctx, c)
                                           : gcall<entry::http_upload_size_urlencoded>(ctx, c);
}

// a0 = request: the pairs "name=value" of the text fields, joined by '&', each encoded character
// three bytes long. A form without fields has an empty body (not a length of -1).
GUEST_FUNCTION_DIRECT(http_upload_size_urlencoded) {
    const u32 c = ctx.a0(), n = states_count(ctx, c);
    i32 total = n > 0 ? (i32)n - 1 : 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 field = get(state_at(ctx, c, i), fs::field);
        if (get(field, ff::kind) != ff::KIND_TEXT) continue;
        const i32 name_length = (i32)text_length(ctx, get(field, ff::name));
        const i32 part = name_length + get(field, ff::text_length) + 2 * get(field, ff::encoded_chars) + 1;
        total = guest_add_i32(total, part);
    }
    ctx.v0() = (u32)total;
}

// a0 = request: every part's head, texts and value, and the end of the body, for the multipart
// and the DIME encodings. A field of a kind neither knows makes the size 0.
GUEST_FUNCTION_DIRECT(http_upload_size_multipart) {
    const u32 c = ctx.a0(), n = states_count(ctx, c);
    const bool records = dime(get(c, hc::post));
    i32 total = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 state = state_at(ctx, c, i), field = get(state, fs::field);
        const i32 kind = get(field, ff::kind), name = (i32)text_length(ctx, get(field, ff::name));
        i32 part;
        if (kind == ff::KIND_TEXT) {
            part = (records ? DIME_PART : MULTIPART_TEXT_PART) + name + get(field, ff::text_length);
        } else if (kind == ff::KIND_FILE || kind == ff::KIND_DATA) {
            const bool file = kind == ff::KIND_FILE;
            const i32 type = (i32)text_length(ctx, (file ? get(field, ff::file_type) : get(field, ff::data_type)));
            const i32 value = file ? get(state, fs::file_size) : get(field, ff::data_length);
            part = (records ? DIME_PART : MULTIPART_FILE_PART) + name + type + value;
            if (records) part += pad4(name) + pad4(type) + pad4(value);
            else part += (i32)text_length(ctx, (file ? get(field, ff::file_name) : get(field, ff::data_file_name)));
        } else {
            return void(ctx.v0() = 0);
        }
        total = guest_add_i32(total, part);
    }
    ctx.v0() = (u32)guest_add_i32(total, records ? DIME_END : MULTIPART_END);
}

// a0 = request; v0 = the content type of its body, a text that stays where it is.
GUEST_FUNCTION_DIRECT(http_form_content_type) {
    const u32 form = get(ctx.a0(), hc::post);
    std::string type;
    if (form == 0) type = TYPE_DEFAULT;
    else if (dime(form)) type = TYPE_DIME;
    else if (multipart(form)) type = std::string(TYPE_MULTIPART) + std::string(BOUNDARY);
    else if (raw(form)) type = TYPE_RAW;
    else type = TYPE_URLENCODED;
    guest_write_bytes(entry::http_form_type_text, type.c_str(), (u32)type.size() + 1u);
    ctx.v0() = entry::http_form_type_text;
}

// ---- Sending ------------------------------------------------------------------------------------------------
// a0 = field state, a1 = request, a2 = first field, a3 = last field: the part's head (once), then
// the value. v0 = 0 failed, 1 sent, 2 bytes wait (the same field goes on next time).
GUEST_FUNCTION_DIRECT(http_field_send) {
    const u32 state = ctx.a0(), c = ctx.a1(), send = c + hc::send_buf;
    const bool first = ctx.a2() != 0, last = ctx.a3() != 0;
    if (get(state, fs::sent) == -1) {
        std::string head = part_head(get(c, hc::post), state, first, last);
        head.resize(std::min<size_t>(head.size(), PART_HEAD_ROOM));
        set(state, fs::sent, 0);
        GuestFrame frame(ctx, PART_HEAD_ROOM);
        guest_write_bytes(frame.at(0), head.data(), (u32)head.size());
        if (secure_data(c)) {
            if (gcall<entry::net_buffer_append_encrypted>(ctx, send, frame.at(0), (u32)head.size()) == 0 ||
                gcall<entry::http_conn_flush>(ctx, c) == 0)
                return void(ctx.v0() = 0);
            if (get(send, nb::pos) < get(send, nb::len)) return void(ctx.v0() = 2);
        } else {
            const u32 r = head.empty() ? 1u : write(ctx, c, frame.at(0), (u32)head.size());
            if (r != 1) return void(ctx.v0() = r);
        }
        gcall<entry::net_buffer_reset>(ctx, send);
    }
    switch (get(get(state, fs::field), ff::kind)) {
    case ff::KIND_TEXT: ctx.v0() = gcall<entry::http_field_send_text>(ctx, state, c); break;
    case ff::KIND_FILE: ctx.v0() = gcall<entry::http_field_send_file>(ctx, state, c); break;
    default: ctx.v0() = gcall<entry::http_field_send_data>(ctx, state, c); break;
    }
}

// a0 = field state, a1 = request: a text value, percent-encoded unless the form sends values
// as they are. v0 = 0 failed, else 1 (bytes may wait in the send buffer). Over a secure channel
// the encoded value is encrypted and sent at once, so it cannot fall behind the heads of the
// parts that follow it.
GUEST_FUNCTION_DIRECT(http_field_send_text) {
    const u32 state = ctx.a0(), c = ctx.a1(), form = get(c, hc::post), field = get(state, fs::field);
    const u32 value = get(field, ff::text);
    const i32 length = get(field, ff::text_length);
    if (length <= 0) return void(ctx.v0() = 1);
    if (multipart(form) || raw(form) || get(field, ff::encode) == 0)
        return void(ctx.v0() = write(ctx, c, value, (u32)length) != 0 ? 1u : 0u);
    const bool secure = secure_data(c);
    const u32 out = c + (secure ? hc::plain_buf : hc::send_buf);
    // The value's given length bounds the text as it bounds the size the request announced, so
    // a longer text behind it cannot make the body outgrow its Content-Length.
    const u32 chars = guest_strnlen(value, (u32)length);
    GuestFrame frame(ctx, ENCODE_ROOM);
    u32 used = 0;
    const auto emit = [&]() {
        const bool ok = used == 0 || gcall<entry::net_buffer_append>(ctx, out, frame.at(0), used) != 0;
        used = 0;
        return ok;
    };
    for (u32 i = 0; i < chars; ++i) {
        if (used + 3 > ENCODE_ROOM && !emit()) return void(ctx.v0() = 0);
        const u8 b = rd8(value + i);
        if (SAFE_CHARS.find((char)b) != std::string_view::npos) {
            wr8(frame.at(used++), b);
        } else if (b == ' ') {
            wr8(frame.at(used++), '+');
        } else {
            wr8(frame.at(used++), (u8)PERCENT);
            wr8(frame.at(used++), (u8)HEX_DIGITS[b >> 4]);
            wr8(frame.at(used++), (u8)HEX_DIGITS[b & 15]);
        }
    }
    if (!emit()) return void(ctx.v0() = 0);
    if (secure) {
        const i32 n = get(out, nb::len);
        const u32 r = n > 0 ? write(ctx, c, get(out, nb::data), (u32)n) : 1u;
        gcall<entry::net_buffer_reset>(ctx, out);
        return void(ctx.v0() = r != 0 ? 1u : 0u);
    }
    if (gcall<entry::http_conn_flush>(ctx, c) == 0) return void(ctx.v0() = 0);
    if (get(out, nb::pos) >= get(out, nb::len)) gcall<entry::net_buffer_reset>(ctx, out);
    ctx.v0() = 1;
}

// a0 = field state, a1 = request: a file's bytes in blocks, until its size is out or the socket
// takes no more. v0 = 0 failed (a file that gives out before its size: result 14), 1 sent,
// 2 bytes wait.
GUEST_FUNCTION_DIRECT(http_field_send_file) {
    const u32 state = ctx.a0(), c = ctx.a1();
    const i32 size = get(state, fs::file_size);
    GuestFrame frame(ctx, FILE_BLOCK);
    while (get(state, fs::sent) < size) {
        const i32 n = (i32)gsyscall<sys::sceIoRead>(ctx, (u32)get(state, fs::file), frame.at(0), FILE_BLOCK);
        const i64 sent = (i64)get(state, fs::sent) + n;
        if (n <= 0 || sent > size) {
            set(c, hc::completed, 1u);
            set(c, hc::result, hc::RESULT_FILE_UPLOAD);
            return void(ctx.v0() = 0);
        }
        set(state, fs::sent, (i32)sent);
        const u32 r = write(ctx, c, frame.at(0), (u32)n);
        if (r == 0) return void(ctx.v0() = 0);
        if (sent == size) break;
        if (r == 2) return void(ctx.v0() = 2);
    }
    if (!dime(get(c, hc::post))) return void(ctx.v0() = 1);
    ctx.v0() = write_padding(ctx, c, size) != 0 ? 1u : 0u;
}

// a0 = field state, a1 = request: a data value from where it stopped. Over a secure channel it
// goes in encrypted blocks of the most one record carries; otherwise straight to the socket.
// v0 = 0 failed, 1 sent, 2 bytes wait.
GUEST_FUNCTION_DIRECT(http_field_send_data) {
    const u32 state = ctx.a0(), c = ctx.a1(), field = get(state, fs::field);
    const u32 data = get(field, ff::data);
    const i32 length = get(field, ff::data_length);
    if (length <= 0) return void(ctx.v0() = 1);
    const bool secure = secure_data(c);
    while (get(state, fs::sent) < length) {
        const i32 at = get(state, fs::sent);
        if (secure) {
            const i32 block = std::min(length - at, (i32)nb::encrypt_fragment);
            const u32 r = write(ctx, c, data + (u32)at, (u32)block);
            if (r == 0) return void(ctx.v0() = 0);
            set(state, fs::sent, at + block);
            if (r == 2) return void(ctx.v0() = 2);
        } else {
            const i32 n = (i32)gcall<entry::http_conn_send_raw>(ctx, c, data + (u32)at, (u32)(length - at));
            if (n < 0) return void(ctx.v0() = 0);
            if (n == 0) return void(ctx.v0() = 2);
            set(state, fs::sent, at + std::min(n, length - at));
        }
    }
    if (!dime(get(c, hc::post))) return void(ctx.v0() = 1);
    ctx.v0() = write_padding(ctx, c, length) != 0 ? 1u : 0u;
}

// a0 = request: sends what waits, then the fields from the next one on, then the end of the
// body. v0 = 0 failed, 1 all sent, 2 bytes wait, 3 the body waits for the server's go-ahead.
GUEST_FUNCTION_DIRECT(http_upload_send) {
    const u32 c = ctx.a0(), send = c + hc::send_buf, form = get(c, hc::post);
    if (get(c, hc::post_items) == 0) return void(ctx.v0() = 0);
    const u32 n = states_count(ctx, c);
    if (get(send, nb::pos) < get(send, nb::len)) {
        if (gcall<entry::http_conn_flush>(ctx, c) == 0) return void(ctx.v0() = 0);
        if (get(send, nb::pos) < get(send, nb::len)) return void(ctx.v0() = 2);
        gcall<entry::net_buffer_reset>(ctx, send);
        if (get(c, hc::continue_wait) != 0) return void(ctx.v0() = 3);
        if ((u32)get(c, hc::post_item) >= n) return void(ctx.v0() = 1);
    } else if (get(c, hc::continue_wait) != 0) {
        if (multipart(form) || raw(form)) {
            GuestFrame frame(ctx, 4);
            guest_write_bytes(frame.at(0), CONTINUE_TEXT.data(), (u32)CONTINUE_TEXT.size());
            const u32 r = write(ctx, c, frame.at(0), (u32)CONTINUE_TEXT.size());
            if (r != 1) return void(ctx.v0() = r);
            return void(ctx.v0() = 3);
        }
        set(c, hc::continue_wait, 0u);
    }
    for (u32 i = (u32)std::max(get(c, hc::post_item), 0); i < n; ++i) {
        const u32 r = gcall<entry::http_field_send>(ctx, state_at(ctx, c, i), c, i == 0 ? 1u : 0u, i + 1 == n ? 1u : 0u);
        if (r != 1) return void(ctx.v0() = r);
        set(c, hc::post_item, (i32)i + 1);
    }
    const u32 plain = c + hc::plain_buf;
    if (get(c + hc::channel, secure_channel::engine) != 0 && get(plain, nb::len) > 0) {
        if (gcall<entry::net_buffer_append_encrypted>(ctx, send, get(plain, nb::data), (u32)get(plain, nb::len)) == 0)
            return void(ctx.v0() = 0);
        gcall<entry::net_buffer_reset>(ctx, plain);
    }
    if (multipart(form) && !dime(form)) {
        const std::string closing = std::string(NEXT_DASHES) + std::string(BOUNDARY) + std::string(CLOSING_END);
        GuestFrame frame(ctx, (u32)closing.size());
        guest_write_bytes(frame.at(0), closing.data(), (u32)closing.size());
        if (write(ctx, c, frame.at(0), (u32)closing.size()) == 0) return void(ctx.v0() = 0);
    }
    ctx.v0() = get(send, nb::pos) < get(send, nb::len) ? 2u : 1u;
}

// a0 = request in state 6: one round of the upload. All sent: the field states go, the body
// counts as sent (a redirect does not send it again) and the request waits for the answer
// (state 7). A failure with an answer already waiting reads that answer (state 8).
GUEST_FUNCTION_DIRECT(http_step_upload) {
    const u32 c = ctx.a0();
    const i32 before = get(c, hc::posted);
    const u32 r = gcall<entry::http_upload_send>(ctx, c);
    if (r == 0) {
        gcall<entry::http_conn_release_post>(ctx, c);
        GuestFrame frame(ctx, 4);
        wr32(frame.at(0), 0);
        const i32 n = (i32)gcall<entry::net_select_poll>(ctx, (u32)get(c, hc::socket), frame.at(0), 0u, 0u);
        if (n == 1 && rd32(frame.at(0)) != 0) {
            set(c, hc::state, hc::STATE_STATUS);
            gcall<entry::http_conn_call_progress>(ctx, c, 0u, 0u);
        }
        return;
    }
    if (r == 3) return set(c, hc::continue_wait, 0u);
    if (get(c, hc::posted) != before) gcall<entry::http_conn_call_post_progress>(ctx, c);
    if (r != 1) return;
    gcall<entry::http_conn_release_post>(ctx, c);
    set(c, hc::post_done, 1u);
    set(c, hc::state, hc::STATE_WAIT);
    gcall<entry::http_conn_call_progress>(ctx, c, 0u, 0u);
}
