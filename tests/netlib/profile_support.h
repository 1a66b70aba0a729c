// Test support of the profile client's tests: the fixed texts the client reads from the image's
// own data (the contexts, the peer links' messages, the field setters' and the interface's error
// texts). No rule can find them (only routines of ours without a guest entry read them), so a real
// run stops at the first one used; there is no image here either, so the tests stand in texts of
// their own, shaped as the image's (keys and tags in the peer dialect, short error texts). The
// profile service's own tags and keys, the error texts the client hands the game, the integer
// format, the month rules and the query service's host are ours, written by the start-up or held
// by the code.
#pragma once
#include <string>
#include <vector>
#include "game/netlib/containers.h"
#include "game/netlib/profile.h"
#include "runtime/core/guest_memory.h"
#include "tests/support/image_table.h"

namespace profile_support {

struct Text {
    const ImageData* row;
    const char* text;
};

inline void put_text(u32 at, const std::string& s) { guest_write_bytes(at, s.c_str(), (u32)s.size() + 1u); }

// The image's rows stood in for, with their texts.
inline const std::vector<Text>& image_texts() {
    static const std::vector<Text> texts = {
        // Contexts, peer frames and transfers
        {&entry::pc_disconnect_context, "bye"}, {&entry::pc_link_write_context, "PRlink"}, {&entry::FRAME_HEADER_END, "|end|\n"},
        {&entry::FRAME_TYPE_KEY, "|t|"}, {&entry::FRAME_LENGTH_KEY, "|n|"},
        {&entry::pc_transfer_numbers_key, "|tn|"}, {&entry::pc_transfer_numbers_format, "%d,%d,%d"},
        {&entry::pc_transfer_status_format, "|st|%d|%d|"}, {&entry::pc_transfer_reply_text, "declined"},
        // Peer links
        {&entry::LINK_HELLO_TAG, "\\hello\\"}, {&entry::LINK_ID_KEY, "\\from\\"}, {&entry::LINK_NAME_KEY, "\\nick\\"},
        {&entry::LINK_SIG_KEY, "\\lsig\\"}, {&entry::LINK_END_MARK, "\\end\\"}, {&entry::LINK_ACCEPT_TAG, "\\okay\\"},
        {&entry::LINK_REJECT_TAG, "\\nokay\\"}, {&entry::pc_link_flush_context, "link"}, {&entry::LINK_PING_REPLY_TEXT, "pong"},
        {&entry::pc_transfer_header_format, "|t|210|n|%d|end|\n"}, {&entry::pc_triple_format, "|t|%d|n|0|%d.%d.%d|"},
        // Queries
        {&entry::pc_query_context, "query"},
        // Field updates
        {&entry::pc_text_unknown_field, "unknown field"}, {&entry::pc_text_bad_value, "bad value"},
        // The interface
        {&entry::PC_ERR_SLOT, "slot"}, {&entry::PC_ERR_ARGUMENT, "argument"}, {&entry::PC_ERR_NAME_LENGTH, "name length"},
        {&entry::PC_ERR_DISCONNECTED, "disconnected"}, {&entry::PC_ERR_NO_TEXT, "no text"}, {&entry::PC_ERR_NO_RECORD, "no record"},
        {&entry::PC_ERR_INDEX, "index"}, {&entry::PC_ERR_NO_STATUS_TEXT, "no status"}, {&entry::PC_ERR_NO_LOCATION, "no location"},
        {&entry::PC_ERR_NO_MESSAGE, "no message"},
    };
    return texts;
}

// Writes every such text, and the client's own words the tests start from.
inline void install_texts() {
    for (const Text& t : image_texts()) image_text_put(*t.row, t.text);
    put_text(entry::net_game_name, "brassfall");  // the login's game name
    // The C library's upper-case class bits.
    for (u32 c = 'A'; c <= 'Z'; ++c) wr8(entry::libc_char_class_table + c, 1);
}

// Takes the stand-ins away again: each row back to no place, as on an image where no rule found
// it, so a test that needs none of them shows it (using one would stop).
inline void unplace_texts() {
    for (const Text& t : image_texts()) image_data_unplace(*t.row);
}

}  // namespace profile_support
