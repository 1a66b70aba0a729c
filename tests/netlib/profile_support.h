// Test support of the profile client's tests: every fixed text the client reads from the image
// (there is no image here, so the tests supply a service dialect of their own).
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

// Writes every text, the month rules and the 25 info keys ("\k01\" .. "\k25\").
inline void install_texts() {
    const Text texts[] = {
        {image_data_stand_in(entry::pc_int_format), "%d"}, {image_data_stand_in(entry::pc_text_send_failure), "send"}, {image_data_stand_in(entry::pc_text_parse_error), "parse"}, {image_data_stand_in(entry::pc_text_invalid_date), "date"}, {image_data_stand_in(entry::pc_text_invalid_option), "option"}, {image_data_stand_in(entry::pc_disconnect_context), "bye"}, {image_data_stand_in(entry::pc_link_write_context), "PRlink"}, {image_data_stand_in(entry::pc_logout_head), "\\lo\\"},
        {image_data_stand_in(entry::pc_error_reply_tag), "\\error\\"}, {image_data_stand_in(entry::pc_error_code_key), "\\err\\"},
        {image_data_stand_in(entry::pc_error_message_key), "\\errmsg\\"}, {image_data_stand_in(entry::pc_fatal_key), "\\fatal\\"}, {image_data_stand_in(entry::FRAME_HEADER_END), "|end|\n"},
        {image_data_stand_in(entry::FRAME_TYPE_KEY), "|t|"}, {image_data_stand_in(entry::FRAME_LENGTH_KEY), "|n|"}, {image_data_stand_in(entry::pc_ack_tag), "\\ka\\"},
        {image_data_stand_in(entry::pc_text_socket_error), "socket"}, {image_data_stand_in(entry::pc_text_unexpected_reply), "unexpected"},
        {image_data_stand_in(entry::pc_transfer_numbers_key), "|tn|"}, {image_data_stand_in(entry::pc_transfer_numbers_format), "%d,%d,%d"},
        {image_data_stand_in(entry::pc_transfer_status_format), "|st|%d|%d|"}, {entry::pc_transfer_reply_text, "declined"},
        // Login
        {entry::net_game_name, "brassfall"},
        // Profile look-ups
        {image_data_stand_in(entry::INFO_REQ_TAG), "\\getpi\\\\sk\\"}, {image_data_stand_in(entry::INFO_OP_ID_KEY), "\\id\\"}, {image_data_stand_in(entry::INFO_REPLY_TAG), "\\pi\\"},
        {image_data_stand_in(entry::INFO_SIG_KEY), "\\sig\\"}, {image_data_stand_in(entry::pc_text_bad_reply), "bad reply"},
        // Peer links
        {image_data_stand_in(entry::LINK_HELLO_TAG), "\\hello\\"}, {image_data_stand_in(entry::LINK_ID_KEY), "\\from\\"}, {image_data_stand_in(entry::LINK_NAME_KEY), "\\nick\\"},
        {image_data_stand_in(entry::LINK_SIG_KEY), "\\lsig\\"}, {image_data_stand_in(entry::LINK_END_MARK), "\\end\\"}, {image_data_stand_in(entry::LINK_ACCEPT_TAG), "\\okay\\"},
        {image_data_stand_in(entry::LINK_REJECT_TAG), "\\nokay\\"}, {image_data_stand_in(entry::pc_link_flush_context), "link"}, {image_data_stand_in(entry::LINK_PING_REPLY_TEXT), "pong"},
        {image_data_stand_in(entry::pc_transfer_header_format), "|t|210|n|%d|end|\n"}, {image_data_stand_in(entry::pc_triple_format), "|t|%d|n|0|%d.%d.%d|"},
        {image_data_stand_in(entry::pc_text_unreachable_peer), "unreachable"}, {image_data_stand_in(entry::pc_text_retries_exhausted), "retries"},
        {image_data_stand_in(entry::pc_text_unexpected_handshake), "handshake"}, {image_data_stand_in(entry::pc_text_nonblocking_failure), "nonblocking"},
        // Requests about other players
        {image_data_stand_in(entry::AUTH_REPLY_COMMAND), "\\grant\\"}, {image_data_stand_in(entry::AUTH_PROFILE_KEY), "\\to\\"}, {image_data_stand_in(entry::AUTH_SIG_KEY), "\\gsig\\"},
        {image_data_stand_in(entry::REMOVE_COMMAND), "\\drop\\"}, {image_data_stand_in(entry::REMOVE_PROFILE_KEY), "\\who\\"}, {image_data_stand_in(entry::RELAY_TO_KEY), "\\t\\"},
        {image_data_stand_in(entry::pc_text_unknown_profile), "unknown"},
        // Queries
        {image_data_stand_in(entry::QUERY_SERVICE_HOST), "127.0.0.1"}, {image_data_stand_in(entry::pc_query_context), "query"}, {image_data_stand_in(entry::pc_text_no_criterion), "no criterion"}, {image_data_stand_in(entry::pc_text_query_timeout), "timed out"},
        // Field updates and one-value replies
        {image_data_stand_in(entry::UPDATE_TAG_A), "\\updpro\\\\sk\\"}, {image_data_stand_in(entry::UPDATE_TAG_B), "\\updusr\\\\sk\\"},
        {image_data_stand_in(entry::UPDATE_PASSWORD_KEY), "\\pwd\\"}, {image_data_stand_in(entry::pc_text_unknown_field), "unknown field"},
        {image_data_stand_in(entry::pc_text_bad_value), "bad value"}, {image_data_stand_in(entry::VALUE_REPLY_TAG), "\\val\\"}, {image_data_stand_in(entry::VALUE_REPLY_KEY), "\\v\\"},
        {image_data_stand_in(entry::ACK_REPLY_TAG), "\\ack\\"},
        // The interface
        {image_data_stand_in(entry::PC_ERR_SLOT), "slot"}, {image_data_stand_in(entry::PC_ERR_ARGUMENT), "argument"}, {image_data_stand_in(entry::PC_ERR_NAME_LENGTH), "name length"},
        {image_data_stand_in(entry::PC_ERR_DISCONNECTED), "disconnected"}, {image_data_stand_in(entry::PC_ERR_NO_TEXT), "no text"}, {image_data_stand_in(entry::PC_ERR_NO_RECORD), "no record"},
        {image_data_stand_in(entry::PC_ERR_INDEX), "index"}, {image_data_stand_in(entry::PC_ERR_NO_STATUS_TEXT), "no status"}, {image_data_stand_in(entry::PC_ERR_NO_LOCATION), "no location"},
        {image_data_stand_in(entry::PC_ERR_NO_MESSAGE), "no message"}, {image_data_stand_in(entry::ADD_REQUEST_COMMAND), "\\addbuddy\\"},
        {image_data_stand_in(entry::ADD_REQUEST_PROFILE_KEY), "\\newprofileid\\"}, {image_data_stand_in(entry::ADD_REQUEST_TEXT_KEY), "\\reason\\"},
        {image_data_stand_in(entry::OWN_STATUS_COMMAND), "\\status\\"}, {image_data_stand_in(entry::OWN_STATUS_TEXT_KEY), "\\statstring\\"},
        {image_data_stand_in(entry::OWN_STATUS_LOCATION_KEY), "\\locstring\\"}, {image_data_stand_in(entry::ID_MESSAGE_COMMAND), "\\pinvite\\"},
        {image_data_stand_in(entry::ID_MESSAGE_PROFILE_KEY), "\\profileid\\"},
    };
    for (const Text& t : texts) put_text(t.at, t.text);
    // Months 0..12: day 0 only, then the Gregorian lengths.
    const u32 rules[13] = {1, 2, 4, 2, 3, 2, 3, 2, 2, 3, 2, 3, 2};
    for (u32 m = 0; m < 13; ++m) wr32(image_data_stand_in(entry::pc_date_month_rules) + 4u * m, rules[m]);
    for (u32 k = 1; k <= 25; ++k) put_text(image_data_stand_in(entry::INFO_KEYS) + (k - 1u) * 16u, "\\k" + std::string(k < 10 ? "0" : "") + std::to_string(k) + "\\");
    // The update-only keys u0 .. u10 (between backslashes) and the three choice texts.
    for (u32 k = 0; k < 11; ++k) put_text(image_data_stand_in(entry::UPDATE_KEYS) + k * 16u, "\\u" + std::to_string(k) + "\\");
    for (u32 k = 0; k < 3; ++k) put_text(image_data_stand_in(entry::PROFILE_CHOICE_TEXTS) + k * 16u, std::string(1, "MFN"[k]));
    // The C library's upper-case class bits.
    for (u32 c = 'A'; c <= 'Z'; ++c) wr8(entry::libc_char_class_table + c, 1);
}

}  // namespace profile_support
