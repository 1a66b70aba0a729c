// Test support of the profile client's tests: every fixed text the client reads from the image
// (there is no image here, so the tests supply a service dialect of their own).
#pragma once
#include <string>
#include "game/netlib/containers.h"
#include "game/netlib/profile.h"
#include "runtime/core/guest_memory.h"

namespace profile_support {

struct Text {
    u32 at;
    const char* text;
};

inline void put_text(u32 at, const std::string& s) { guest_write_bytes(at, s.c_str(), (u32)s.size() + 1u); }

// Writes every text, the month rules and the 25 info keys ("\k01\" .. "\k25\").
inline void install_texts() {
    const Text texts[] = {
        {entry::pc_int_format, "%d"}, {entry::pc_text_out_of_memory, "no memory"}, {entry::pc_text_recv_failure, "recv"},
        {entry::pc_text_send_failure, "send"}, {entry::pc_text_parse_error, "parse"}, {entry::pc_text_closed, "closed"},
        {entry::pc_text_malformed, "bad"}, {entry::pc_text_invalid_option, "option"}, {entry::pc_input_context, "input"},
        {entry::pc_disconnect_context, "bye"}, {entry::pc_link_write_context, "PRlink"}, {entry::pc_logout_head, "\\lo\\"},
        {entry::PC_TERMINATOR, "\\final\\"}, {entry::OP_ID_KEY, "\\id\\"}, {entry::PEER_MESSAGE_TAG, "\\bm\\"},
        {entry::PEER_TYPE_KEY, "\\bm\\"}, {entry::PEER_FROM_KEY, "\\f\\"}, {entry::PEER_DATE_KEY, "\\date\\"},
        {entry::PEER_TEXT_KEY, "\\msg\\"}, {entry::REQUEST_SIG_MARK, "|signed|"}, {entry::STATUS_CODE_KEY, "|s|"},
        {entry::STATUS_TEXT_KEY, "|ss|"}, {entry::STATUS_LOCATION_KEY, "|ls|"}, {entry::STATUS_ADDRESS_KEY, "|ip|"},
        {entry::PEER_PORT_KEY, "|p|"}, {entry::pc_error_reply_tag, "\\error\\"}, {entry::pc_error_code_key, "\\err\\"},
        {entry::pc_error_message_key, "\\errmsg\\"}, {entry::pc_fatal_key, "\\fatal\\"}, {entry::FRAME_HEADER_END, "|end|\n"},
        {entry::FRAME_TYPE_KEY, "|t|"}, {entry::FRAME_LENGTH_KEY, "|n|"}, {entry::pc_ack_tag, "\\ka\\"},
        {entry::pc_text_socket_error, "socket"}, {entry::pc_text_unexpected_reply, "unexpected"},
        {entry::PEER_EXTRA_KEY, "|x|"}, {entry::RELAY_PING_REPLY_TEXT, "relay-pong"},
        {entry::pc_transfer_numbers_key, "|tn|"}, {entry::pc_transfer_numbers_format, "%d,%d,%d"},
        {entry::pc_transfer_status_format, "|st|%d|%d|"}, {entry::pc_transfer_reply_text, "declined"},
        // Login
        {entry::CHALLENGE_TAG, "\\ch1\\"}, {entry::CHALLENGE_KEY, "\\chal\\"}, {entry::ACCEPT_TAG, "\\ok1\\"},
        {entry::NEW_USER_TAG, "\\nu1\\"}, {entry::SESSION_KEY_KEY, "\\sk\\"}, {entry::USER_ID_KEY, "\\uid\\"},
        {entry::PROFILE_ID_KEY, "\\pid\\"}, {entry::UNIQUE_NAME_KEY, "\\un\\"}, {entry::TICKET_KEY, "\\tk\\"},
        {entry::PROOF_KEY, "\\proof\\"}, {entry::ERROR_PROFILE_KEY, "\\epid\\"}, {entry::LOGIN_COMMAND, "\\in\\"},
        {entry::NEW_USER_COMMAND, "\\new\\"}, {entry::IDENTITY_KEY, "\\idt\\"}, {entry::LOGIN_NAME_KEY, "\\user\\"},
        {entry::LOGIN_EMAIL_SEPARATOR, "@@"}, {entry::RESPONSE_KEY, "\\resp\\"}, {entry::NO_LISTEN_MARK, "\\nolisten\\1"},
        {entry::PORT_KEY, "\\port\\"}, {entry::SERVICE_ID1_KEY, "\\s1\\"}, {entry::SERVICE_ID2_KEY, "\\s2\\"},
        {entry::GAME_NAME_KEY, "\\game\\"}, {entry::LOGIN_CONSTANT_KEY, "\\rev\\"}, {entry::LOGIN_ID_TEXT, "\\id\\1"},
        {entry::EMAIL_KEY, "\\mail\\"}, {entry::NAME_KEY, "\\name\\"}, {entry::PASSWORD_KEY, "\\pwd\\"},
        {entry::EXTRA_KEY, "\\xtra\\"}, {entry::NAME_EMAIL_FORMAT, "%s@@%s"}, {entry::PROOF_FORMAT, "%s|%s|%s|%s|%s|%s"},
        {entry::PROOF_CONSTANT, "fixed-proof-text"},
        {entry::CHALLENGE_ALPHABET, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"},
        {entry::SERVICE_HOST, "127.0.0.1"}, {entry::net_game_name, "brassfall"},
        {entry::pc_text_already_connected, "already"}, {entry::pc_text_socket_failure, "no socket"},
        {entry::pc_text_option_failure, "option failed"}, {entry::pc_text_resolve_failure, "no host"},
        {entry::pc_text_connect_failure, "no connect"}, {entry::pc_text_wrong_tag, "wrong tag"},
        {entry::pc_text_missing_value, "missing"}, {entry::pc_text_proof_mismatch, "proof"},
        // Profile look-ups
        {entry::INFO_REQ_TAG, "\\getpi\\\\sk\\"}, {entry::INFO_OP_ID_KEY, "\\id\\"}, {entry::INFO_REPLY_TAG, "\\pi\\"},
        {entry::INFO_SIG_KEY, "\\sig\\"}, {entry::pc_text_bad_reply, "bad reply"},
        // Peer links
        {entry::LINK_HELLO_TAG, "\\hello\\"}, {entry::LINK_ID_KEY, "\\from\\"}, {entry::LINK_NAME_KEY, "\\nick\\"},
        {entry::LINK_SIG_KEY, "\\lsig\\"}, {entry::LINK_END_MARK, "\\end\\"}, {entry::LINK_ACCEPT_TAG, "\\okay\\"},
        {entry::LINK_REJECT_TAG, "\\nokay\\"}, {entry::pc_link_flush_context, "link"}, {entry::LINK_PING_REPLY_TEXT, "pong"},
        {entry::pc_transfer_header_format, "|t|210|n|%d|end|\n"}, {entry::pc_triple_format, "|t|%d|n|0|%d.%d.%d|"},
        {entry::pc_text_unreachable_peer, "unreachable"}, {entry::pc_text_retries_exhausted, "retries"},
        {entry::pc_text_unexpected_handshake, "handshake"}, {entry::pc_text_nonblocking_failure, "nonblocking"},
        // Requests about other players
        {entry::AUTH_REPLY_COMMAND, "\\grant\\"}, {entry::AUTH_PROFILE_KEY, "\\to\\"}, {entry::AUTH_SIG_KEY, "\\gsig\\"},
        {entry::REMOVE_COMMAND, "\\drop\\"}, {entry::REMOVE_PROFILE_KEY, "\\who\\"}, {entry::RELAY_TO_KEY, "\\t\\"},
        {entry::pc_text_unknown_profile, "unknown"},
        // Queries
        {entry::QUERY_SERVICE_HOST, "127.0.0.1"}, {entry::QUERY_TERMINATOR, "\\final\\"}, {entry::QUERY_TYPE1_TAG, "\\search\\"},
        {entry::QUERY_TYPE7_TAG, "\\others\\"}, {entry::QUERY_TYPE8_TAG, "\\uniq\\"}, {entry::QUERY_SESSION_KEY, "\\sk\\"},
        {entry::QUERY_PROFILE_KEY, "\\pid\\"}, {entry::QUERY_NUMBER_KEY, "\\ns\\"}, {entry::QUERY_TEXT1_KEY, "\\nick\\"},
        {entry::QUERY_TEXT2_KEY, "\\un\\"}, {entry::QUERY_TEXT3_KEY, "\\mail\\"}, {entry::QUERY_TEXT4_KEY, "\\first\\"},
        {entry::QUERY_TEXT5_KEY, "\\last\\"}, {entry::QUERY_NUMBER1_KEY, "\\n1\\"}, {entry::QUERY_NUMBER2_KEY, "\\skip\\"},
        {entry::QUERY_LIST_TEXT_KEY, "\\pre\\"}, {entry::QUERY_GAME_KEY, "\\game\\"}, {entry::QUERY_MATCH_KEY, "bsr"},
        {entry::QUERY_END_KEY, "bsrdone"}, {entry::QUERY_MORE_KEY, "more"}, {entry::QUERY_NO_MORE_VALUE, "0"},
        {entry::QUERY_FIELD_A_KEY, "nick"}, {entry::QUERY_FIELD_B_KEY, "uniq"}, {entry::QUERY_FIELD_C_KEY, "first"},
        {entry::QUERY_FIELD_D_KEY, "last"}, {entry::QUERY_FIELD_E_KEY, "email"}, {entry::QUERY7_REPLY_TAG, "otherslist"},
        {entry::QUERY7_ENTRY_KEY, "o"}, {entry::QUERY7_END_KEY, "oldone"}, {entry::QUERY7_FIELD_C_KEY, "fn"},
        {entry::QUERY7_FIELD_D_KEY, "ln"}, {entry::QUERY8_COUNT_KEY, "us"}, {entry::QUERY8_END_KEY, "usdone"},
        {entry::pc_query_context, "query"}, {entry::pc_text_no_criterion, "no criterion"}, {entry::pc_text_query_timeout, "timed out"},
        // Field updates and one-value replies
        {entry::UPDATE_TAG_A, "\\updpro\\\\sk\\"}, {entry::UPDATE_TAG_B, "\\updusr\\\\sk\\"},
        {entry::UPDATE_PASSWORD_KEY, "\\pwd\\"}, {entry::pc_text_unknown_field, "unknown field"},
        {entry::pc_text_bad_value, "bad value"}, {entry::VALUE_REPLY_TAG, "\\val\\"}, {entry::VALUE_REPLY_KEY, "\\v\\"},
        {entry::ACK_REPLY_TAG, "\\ack\\"},
        // The interface
        {entry::PC_ERR_SLOT, "slot"}, {entry::PC_ERR_ARGUMENT, "argument"}, {entry::PC_ERR_NAME_LENGTH, "name length"},
        {entry::PC_ERR_DISCONNECTED, "disconnected"}, {entry::PC_ERR_NO_TEXT, "no text"}, {entry::PC_ERR_NO_RECORD, "no record"},
        {entry::PC_ERR_INDEX, "index"}, {entry::PC_ERR_NO_STATUS_TEXT, "no status"}, {entry::PC_ERR_NO_LOCATION, "no location"},
        {entry::PC_ERR_NO_MESSAGE, "no message"}, {entry::ADD_REQUEST_COMMAND, "\\addbuddy\\"},
        {entry::ADD_REQUEST_PROFILE_KEY, "\\newprofileid\\"}, {entry::ADD_REQUEST_TEXT_KEY, "\\reason\\"},
        {entry::OWN_STATUS_COMMAND, "\\status\\"}, {entry::OWN_STATUS_TEXT_KEY, "\\statstring\\"},
        {entry::OWN_STATUS_LOCATION_KEY, "\\locstring\\"}, {entry::ID_MESSAGE_COMMAND, "\\pinvite\\"},
        {entry::ID_MESSAGE_PROFILE_KEY, "\\profileid\\"},
    };
    for (const Text& t : texts) put_text(t.at, t.text);
    // Months 0..12: day 0 only, then the Gregorian lengths.
    const u32 rules[13] = {1, 2, 4, 2, 3, 2, 3, 2, 2, 3, 2, 3, 2};
    for (u32 m = 0; m < 13; ++m) wr32(entry::pc_date_month_rules + 4u * m, rules[m]);
    for (u32 k = 1; k <= 25; ++k) put_text(entry::INFO_KEYS + (k - 1u) * 16u, "\\k" + std::string(k < 10 ? "0" : "") + std::to_string(k) + "\\");
    // The update-only keys u0 .. u10 (between backslashes) and the three choice texts.
    for (u32 k = 0; k < 11; ++k) put_text(entry::UPDATE_KEYS + k * 16u, "\\u" + std::to_string(k) + "\\");
    for (u32 k = 0; k < 3; ++k) put_text(entry::PROFILE_CHOICE_TEXTS + k * 16u, std::string(1, "MFN"[k]));
    // The C library's upper-case class bits.
    for (u32 c = 'A'; c <= 'Z'; ++c) wr8(entry::libc_char_class_table + c, 1);
}

}  // namespace profile_support
