// Test support of the profile client's tests: the fixed texts the client reads from the image
// (there is no image here, so the tests supply their own): the error texts handed to the game,
// the contexts, and the peer links' texts. The profile service's own tags and keys, the integer
// format, the month rules and the query service's host are ours, written by the start-up or held
// by the code.
#pragma once
#include <string>
#include "game/netlib/containers.h"
#include "game/netlib/profile.h"
#include "runtime/core/guest_memory.h"
#include "tests/support/image_table.h"

namespace profile_support {

struct Text {
    u32 at;
    const char* text;
};

inline void put_text(u32 at, const std::string& s) { guest_write_bytes(at, s.c_str(), (u32)s.size() + 1u); }

// Writes every such text.
inline void install_texts() {
    const Text texts[] = {
        {image_data_stand_in(entry::pc_text_send_failure), "send"}, {image_data_stand_in(entry::pc_text_parse_error), "parse"}, {image_data_stand_in(entry::pc_text_invalid_date), "date"}, {image_data_stand_in(entry::pc_text_invalid_option), "option"}, {image_data_stand_in(entry::pc_disconnect_context), "bye"}, {image_data_stand_in(entry::pc_link_write_context), "PRlink"}, {image_data_stand_in(entry::FRAME_HEADER_END), "|end|\n"},
        {image_data_stand_in(entry::FRAME_TYPE_KEY), "|t|"}, {image_data_stand_in(entry::FRAME_LENGTH_KEY), "|n|"}, {image_data_stand_in(entry::pc_text_socket_error), "socket"}, {image_data_stand_in(entry::pc_text_unexpected_reply), "unexpected"},
        {image_data_stand_in(entry::pc_transfer_numbers_key), "|tn|"}, {image_data_stand_in(entry::pc_transfer_numbers_format), "%d,%d,%d"},
        {image_data_stand_in(entry::pc_transfer_status_format), "|st|%d|%d|"}, {image_data_stand_in(entry::pc_transfer_reply_text), "declined"},
        // Login
        {entry::net_game_name, "brassfall"},
        // Profile look-ups
        {image_data_stand_in(entry::pc_text_bad_reply), "bad reply"},
        // Peer links
        {image_data_stand_in(entry::LINK_HELLO_TAG), "\\hello\\"}, {image_data_stand_in(entry::LINK_ID_KEY), "\\from\\"}, {image_data_stand_in(entry::LINK_NAME_KEY), "\\nick\\"},
        {image_data_stand_in(entry::LINK_SIG_KEY), "\\lsig\\"}, {image_data_stand_in(entry::LINK_END_MARK), "\\end\\"}, {image_data_stand_in(entry::LINK_ACCEPT_TAG), "\\okay\\"},
        {image_data_stand_in(entry::LINK_REJECT_TAG), "\\nokay\\"}, {image_data_stand_in(entry::pc_link_flush_context), "link"}, {image_data_stand_in(entry::LINK_PING_REPLY_TEXT), "pong"},
        {image_data_stand_in(entry::pc_transfer_header_format), "|t|210|n|%d|end|\n"}, {image_data_stand_in(entry::pc_triple_format), "|t|%d|n|0|%d.%d.%d|"},
        {image_data_stand_in(entry::pc_text_unreachable_peer), "unreachable"}, {image_data_stand_in(entry::pc_text_retries_exhausted), "retries"},
        {image_data_stand_in(entry::pc_text_unexpected_handshake), "handshake"}, {image_data_stand_in(entry::pc_text_nonblocking_failure), "nonblocking"},
        // Requests about other players
        {image_data_stand_in(entry::pc_text_unknown_profile), "unknown"},
        // Queries
        {image_data_stand_in(entry::pc_query_context), "query"}, {image_data_stand_in(entry::pc_text_no_criterion), "no criterion"}, {image_data_stand_in(entry::pc_text_query_timeout), "timed out"},
        // Field updates and one-value replies
        {image_data_stand_in(entry::pc_text_unknown_field), "unknown field"},
        {image_data_stand_in(entry::pc_text_bad_value), "bad value"},
        // The interface
        {image_data_stand_in(entry::PC_ERR_SLOT), "slot"}, {image_data_stand_in(entry::PC_ERR_ARGUMENT), "argument"}, {image_data_stand_in(entry::PC_ERR_NAME_LENGTH), "name length"},
        {image_data_stand_in(entry::PC_ERR_DISCONNECTED), "disconnected"}, {image_data_stand_in(entry::PC_ERR_NO_TEXT), "no text"}, {image_data_stand_in(entry::PC_ERR_NO_RECORD), "no record"},
        {image_data_stand_in(entry::PC_ERR_INDEX), "index"}, {image_data_stand_in(entry::PC_ERR_NO_STATUS_TEXT), "no status"}, {image_data_stand_in(entry::PC_ERR_NO_LOCATION), "no location"},
        {image_data_stand_in(entry::PC_ERR_NO_MESSAGE), "no message"},
    };
    for (const Text& t : texts) put_text(t.at, t.text);
    // The C library's upper-case class bits.
    for (u32 c = 'A'; c <= 'Z'; ++c) wr8(entry::libc_char_class_table + c, 1);
}

}  // namespace profile_support
