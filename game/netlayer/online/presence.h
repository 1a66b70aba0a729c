// The presence client's records: the lists the front end reads by address and index, and the
// answer records the profile client hands to its callbacks.
#pragma once
#include <algorithm>
#include "game/toolkit/toolkit.h"

namespace presence {
constexpr u32 CONTACTS_MAX = 50, REQUESTS_MAX = 8, MESSAGES_MAX = 4, HISTORY_MAX = 16, SUGGESTIONS_MAX = 10;
constexpr u32 NOT_A_CONTACT = 50;
constexpr u32 NAME_UNITS = 31;       // UTF-16 units of a name buffer, with its terminator
constexpr u32 NAME_BYTES = 62;
constexpr u32 TEXT_BYTES = 256;      // a status or location text
// The three account texts that the sign-in screen and the console commands set: the longest
// name, e-mail text and password in characters. Each buffer holds that many units and the
// terminator after them, so a text of full length stays inside its buffer.
constexpr u32 CONSOLE_NAME_CHARS = 31, CONSOLE_EMAIL_CHARS = 51, CONSOLE_PASSWORD_CHARS = 31;
constexpr u32 console_text_bytes(u32 chars) { return 2 * (chars + 1); }
constexpr u32 MESSAGE_TEXT_BYTES = 1024;
constexpr i32 NO_PROFILE = -1;
constexpr i32 NO_REQUEST = -1;

// Bits of presence_busy.
constexpr u32 BUSY_LOGIN = 1u << 0, BUSY_REGISTER = 1u << 1, BUSY_SUGGEST = 1u << 3, BUSY_PROFILE = 1u << 4,
              BUSY_PLAYER_LIST = 1u << 5;

// Error codes of presence_error.
constexpr u32 ERR_NO_NAME = 0x102, ERR_EMAIL = 0x103, ERR_NO_PASSWORD = 0x104, ERR_NAME_REJECTED = 0x109,
              ERR_BAD_NAME = 0x203, ERR_SIGNED_OUT = 5;
// Results of the operations.
constexpr u32 OK = 0, REFUSED = 2, INVALID = 4, BUSY = 5;

namespace contact {  // also a player-list entry
constexpr Field<u16, 0> name;  // UTF-16, NAME_UNITS units
constexpr Field<u8, 62> status_text;
constexpr Field<u32, 320> profile_id;
constexpr Field<i32, 324> status;
constexpr Field<i32, 328> previous_status;
constexpr Field<u32, 332> address;
constexpr Field<u16, 336> port;
constexpr u32 size = 340;
static_assert(fields_fit(size, name, status_text, profile_id, status, previous_status, address, port));
}  // namespace contact

namespace request {
constexpr Field<u32, 0> profile_id;
constexpr Field<u16, 4> text;  // UTF-16, NAME_UNITS units
constexpr u32 size = 68;
static_assert(fields_fit(size, profile_id, text));
}  // namespace request

namespace message {
constexpr Field<u32, 0> time;
constexpr Field<u32, 4> sender;
constexpr Field<u16, 8> name;   // UTF-16, NAME_UNITS units
constexpr Field<u8, 70> text;   // MESSAGE_TEXT_BYTES bytes, always terminated
constexpr u32 size = 1096;
static_assert(fields_fit(size, time, sender, name, text));
}  // namespace message

// The cached status the profile client fills for a list index.
namespace cached_status {
constexpr Field<u32, 0> profile_id;
constexpr Field<i32, 4> status;
constexpr Field<u8, 8> status_text;
constexpr Field<u8, 264> location_text;
constexpr u32 size = 528;
static_assert(fields_fit(size, profile_id, status, status_text, location_text));
}  // namespace cached_status

// Answer records of the service's events and requests.
namespace ans_request { constexpr Field<u32, 0> profile_id; constexpr u32 text = 8; }
namespace ans_status { constexpr Field<u32, 8> list_index; }
namespace ans_message { constexpr Field<u32, 0> sender; constexpr Field<u32, 4> time; constexpr Field<u32, 8> text; }
namespace ans_error { constexpr Field<u32, 4> code; constexpr Field<u32, 12> fatal; }
namespace ans_list { constexpr Field<u32, 0> result; constexpr Field<u32, 4> count; constexpr Field<u32, 8> entries; }
namespace ans_search { constexpr Field<u32, 4> count; constexpr Field<u32, 12> entries; }
namespace ans_profile { constexpr Field<u32, 0> result; constexpr Field<u32, 4> profile_id; constexpr u32 name = 8; }
namespace ans_login { constexpr Field<u32, 0> result; constexpr Field<u32, 4> profile_id; constexpr Field<u32, 8> unique_name; }
namespace ans_suggest { constexpr Field<u32, 0> result; constexpr Field<u32, 4> count; constexpr Field<u32, 8> texts; }

// A profile entry of a player list or a search: the id, then five 8-bit texts.
namespace profile_entry {
constexpr Field<u32, 0> profile_id;
constexpr u32 text_offsets[5] = {4, 35, 56, 87, 118};
constexpr u32 size = 172;
}  // namespace profile_entry

constexpr u32 OWN_PROFILE_BYTES = 516;
}  // namespace presence
