/*
 * Loads ondrel.ini into one settings record and one key table, which the rest of the runtime reads
 * through small accessors. settings_load_from reads the file, or writes the template when it is
 * missing; settings_parse splits the text into sections and hands each key and value to that
 * section's set_ function. Parsing starts from settings_defaults, so an absent setting keeps its
 * default. load_settings runs this first, because the log limit, the server console and the window
 * it sets up next depend on the stored values.
 */
#include "runtime/shell/settings.h"
#include <atomic>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include "runtime/core/text.h"
#include "runtime/core/float_math.h"
#include "runtime/core/host.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"
#include "runtime/core/startup.h"
#include "runtime/shell/keycodes.h"
#include "runtime/shell/server_console.h"
#include "runtime/shell/window.h"

// Serves both as the file written on a first start and as the text parsed when no file could be
// read. Its values count separately from settings_defaults: fps_unlock is 60 here but 0 there, so
// a file that lacks the key gives 0. With a CR added to each line it has to stay below the
// 8192-byte buffer of write_template, which cuts the rest.
const char* const SETTINGS_TEMPLATE = R"TPL(; Brassfall (recompiled) - settings
; Edit and restart the game. Lines starting with ; are comments.

[video]
renderer = gpu        ; gpu = OpenGL renderer, software = CPU renderer
resolution_scale = 3  ; GPU internal resolution: 1 = 480x272 (original), 2 = 960x544, 3 = 1440x816, 4 = 1920x1088 ...
fullscreen = 0        ; 1 = start in borderless fullscreen (F11 toggles)
smooth = 1            ; 1 = smooth scaling, 0 = sharp pixels
fps_unlock = 60       ; frame-rate cap: 0 = original (20-30 FPS), 60 = raise the game's cap to 60 FPS (experimental)

[mouse]
; Click inside the window to capture the mouse, Esc to release it.
mode = aim            ; aim = true mouse aim on foot; in vehicles and starfighters the mouse steers like the stick
;                       buttons = mouse presses the look buttons, analog = mouse drives the stick, off
aim_speed = 15        ; aim mode: degrees turned per 100 counts of mouse movement (higher = faster)
invert_y = 0          ; aim mode: 1 = moving the mouse forward looks down
vehicle_sensitivity = 1 ; aim mode: how hard the mouse steers vehicles and starfighters (higher = turns harder)
vehicle_invert_y = 0  ; aim mode: 1 = flip vertical mouse steering in tanks, walkers and turrets
aim_fallback = buttons ; aim mode: what the mouse does where it isn't aiming (menus, map, death cam): buttons, analog or off
sensitivity = 8       ; buttons/analog modes: pixels of mouse movement per look step (lower = faster)
look_up = TRIANGLE
look_down = CROSS
look_left = SQUARE
look_right = CIRCLE

[keys]
; KEY = PSP button. Buttons: CROSS CIRCLE SQUARE TRIANGLE L R START SELECT UP DOWN LEFT RIGHT
;                           ANALOG_UP ANALOG_DOWN ANALOG_LEFT ANALOG_RIGHT
; Keys: A-Z 0-9 UP DOWN LEFT RIGHT SPACE ENTER BACKSPACE TAB SHIFT CTRL ALT F1-F12 NUM0-NUM9 MOUSE1 MOUSE2 MOUSE3
W = ANALOG_UP
S = ANALOG_DOWN
A = ANALOG_LEFT
D = ANALOG_RIGHT
UP = UP
DOWN = DOWN
LEFT = LEFT
RIGHT = RIGHT
I = TRIANGLE
K = CROSS
J = SQUARE
L = CIRCLE
SPACE = CROSS
Z = CROSS
X = CIRCLE
C = SQUARE
V = TRIANGLE
Q = L
E = R
SHIFT = L
ENTER = START
BACKSPACE = SELECT
TAB = SELECT
MOUSE1 = R
MOUSE2 = L

[network]
nickname = Player     ; name shown to other players (PSP system nickname)
; Ad Hoc: copies of the game on the same LAN find each other automatically (UDP port below must be open).
; To play with PCs that are not on your LAN (e.g. over a VPN), list their IP addresses, separated by commas.
adhoc_peers =
adhoc_port = 27313
; Secure (https) requests only go to servers whose certificate chain ends at one of these root
; certificates: files in DER or PEM form, separated by commas. None are trusted by default.
trusted_roots =
; The online service's key for this game: six letters (A-Z, a-z). Anything else is ignored.
service_key =

[server]
; True dedicated server: the game's own (unused on PSP) dedicated-server mode. The machine hosts with no
; local player and runs COMBINED maps (ground, space and interior in one battle, players move between
; them); the server is listed under Dedicated servers. Clients join from Multiplayer as usual.
; Can also be switched on for one run with the -dedicated command-line option.
dedicated = 0         ; 1 = run as a dedicated server
console = 1           ; dedicated: open a server console window (type developer-console commands, see output)
max_players = 16      ; player limit when this PC hosts (dedicated or not), 2..16 (the PSP release capped it at 6)
; Developer-console commands run when a dedicated server starts, separated by |
; NetLink.Connect 0 = internet, 1 = LAN / Ad Hoc.
; AddMap <map> CQST <classic|prequel>       = combined map (all zones; Conquest only)
; AddMap <map> <CQST|CTF|...> <era> <Gr|Sp|In> = single zone. wait <frames> pauses (60 = 1 second).
; Maps: vrak mell quon brel sorv tarn fesk wubo pirn glav zoit dask
dedicated_exec = NetLink.Connect 1 | wait 240 | AddMap fesk CQST classic | AddMap wubo CQST classic | AddMap dask CQST classic | TRQ.FE.HostGame
exec =                ; commands run at every start (dedicated or not)
exec_delay = 600      ; frames to wait after start-up before running them

[log]
max_size_mb = 64      ; ondrel_log.txt stops growing at this size (1..4096 MB); its last line then says so

[image]
; Where no translated routine stands, the game's own machine code from EBOOT.BIN runs in its place.
run_image_code = 1    ; 0 = stop instead with "Jump to unknown address" (for diagnosis)
)TPL";

namespace {

constexpr std::size_t TEXT_CAP = 16384;  // file text: at most TEXT_CAP - 1 bytes are read
// One 480x272 frame at 4 bytes a pixel, 522240 bytes.
constexpr std::size_t SW_FRAME_BYTES = 480 * 272 * 4;
// Applies when the file has no dedicated_exec key. It repeats the template's line, so a change to
// one needs the same change in the other.
constexpr char DEFAULT_DEDICATED_EXEC[] =
    "NetLink.Connect 1 | wait 240 | AddMap fesk CQST classic | AddMap wubo CQST classic | "
    "AddMap dask CQST classic | TRQ.FE.HostGame";

// The static is built on the first call, so code that asks before the file is loaded gets the
// defaults and does not depend on the order of static initialisation.
RuntimeSettings& settings_store() {
    static RuntimeSettings s = settings_defaults();
    return s;
}

// Starts with all bits zero: no key is bound until a settings text has been parsed and stored.
KeyBindingTable& bindings_store() {
    static KeyBindingTable k{};
    return k;
}

std::atomic<u32*> g_sw_frame{nullptr};  // set once, before the window thread starts

// The size is deduced from the array, so the limit always matches the destination and a plain
// pointer does not compile.
template <std::size_t N>
void copy_text(char (&dst)[N], const char* src) {
    copy_cut(dst, N, src);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

char* skip_blanks(char* s) {
    while (is_blank(*s)) ++s;
    return s;
}

// Lines are split at LF, so a file with CR LF ends leaves a CR here, which would otherwise become
// part of the value. A string of blanks becomes empty.
void trim_end(char* s) {
    std::size_t n = std::strlen(s);
    while (n > 0 && (is_blank(s[n - 1]) || s[n - 1] == '\r')) s[--n] = 0;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the leading decimal digits (a sign is not accepted); the value stops at INT32_MAX.
i32 parse_int(const char* v) {
    // n is at most INT32_MAX before each step, so n * 10 + 9 fits in 64 bits and can be capped
    // afterwards. "12abc" gives 12; "-5", "on" and an empty value give 0.
    i64 n = 0;
    for (; is_digit(*v); ++v) {
        n = n * 10 + (*v - '0');
        if (n > INT32_MAX) n = INT32_MAX;
    }
    return (i32)n;
}

enum class Section { None, Video, Mouse, Keys, Network, Server, Log, Image };

// An unknown heading gives None, which makes settings_parse skip the lines below it.
Section section_from_name(const char* name) {
    if (str_equal_nocase(name, "video")) return Section::Video;
    if (str_equal_nocase(name, "mouse")) return Section::Mouse;
    if (str_equal_nocase(name, "keys")) return Section::Keys;
    if (str_equal_nocase(name, "network")) return Section::Network;
    if (str_equal_nocase(name, "server")) return Section::Server;
    if (str_equal_nocase(name, "log")) return Section::Log;
    if (str_equal_nocase(name, "image")) return Section::Image;
    return Section::None;
}

void set_video(RuntimeSettings& s, const char* key, const char* v) {
    if (str_equal_nocase(key, "renderer")) {
        // Any value other than "software", a misspelt one included, selects the GPU renderer.
        s.renderer = !str_equal_nocase(v, "software");
    } else if (str_equal_nocase(key, "resolution_scale")) {
        i32 n = parse_int(v);
        // 0 and text without leading digits become 1, so the scale stays within 1 and the maximum.
        s.resolution_scale = n < 2 ? 1 : (n > SETTINGS_MAX_RESOLUTION_SCALE ? SETTINGS_MAX_RESOLUTION_SCALE : n);
    } else if (str_equal_nocase(key, "fullscreen")) {
        s.fullscreen = parse_int(v);
    } else if (str_equal_nocase(key, "smooth")) {
        s.smooth = parse_int(v);
    } else if (str_equal_nocase(key, "fps_unlock")) {
        i32 n = parse_int(v);
        // 1 is read as a plain "on" and becomes 60, while 0 stays 0 and leaves the cap alone.
        // Other values pass through up to the maximum.
        s.fps_unlock = n == 1 ? 60 : (n > SETTINGS_MAX_FPS_UNLOCK ? SETTINGS_MAX_FPS_UNLOCK : n);
    }
}

void set_mouse(RuntimeSettings& s, const char* key, const char* v) {
    if (str_equal_nocase(key, "mode")) {
        s.mode = mouse_mode_from_name(v);
    } else if (str_equal_nocase(key, "aim_speed")) {
        f32 f = settings_parse_float(v);
        // Zero, a negative number or text that is no number leaves the earlier value in place; too
        // large a number is cut to the maximum.
        if (f > 0) s.aim_speed = f < SETTINGS_MAX_AIM_SPEED ? f : SETTINGS_MAX_AIM_SPEED;
    } else if (str_equal_nocase(key, "invert_y")) {
        s.invert_y = parse_int(v) != 0;
    } else if (str_equal_nocase(key, "vehicle_sensitivity")) {
        f32 f = settings_parse_float(v);
        if (f > 0) s.vehicle_sensitivity = f;
    } else if (str_equal_nocase(key, "vehicle_invert_y")) {
        s.vehicle_invert_y = parse_int(v) != 0;
    } else if (str_equal_nocase(key, "aim_debug")) {
        s.aim_debug = parse_int(v) != 0;
    } else if (str_equal_nocase(key, "aim_fallback")) {
        MouseMode m = mouse_mode_from_name(v);
        // The fallback says what the mouse does where it is not aiming, so "aim" makes no sense
        // here and is replaced by buttons.
        s.aim_fallback = m == MOUSE_AIM ? MOUSE_BUTTONS : m;
    } else if (str_equal_nocase(key, "sensitivity")) {
        i32 n = parse_int(v);
        // The value counts pixels per look step, so the smallest one accepted is 1.
        s.sensitivity = n < 2 ? 1 : n;
    } else if (str_equal_nocase(key, "look_up")) {
        // An unknown button name gives 0, and that 0 replaces the default button. The other three
        // look keys behave the same way.
        s.look_up = button_name_bits(v);
    } else if (str_equal_nocase(key, "look_down")) {
        s.look_down = button_name_bits(v);
    } else if (str_equal_nocase(key, "look_left")) {
        s.look_left = button_name_bits(v);
    } else if (str_equal_nocase(key, "look_right")) {
        s.look_right = button_name_bits(v);
    }
}

// Exactly six ASCII letters.
bool is_service_key(const char* v) {
    // The terminator is not a letter, so a shorter string fails at its end and nothing behind it
    // is read; v[6] is looked at only after six letters have matched.
    for (int i = 0; i < 6; ++i)
        if (!((v[i] >= 'A' && v[i] <= 'Z') || (v[i] >= 'a' && v[i] <= 'z'))) return false;
    return v[6] == 0;
}

void set_network(RuntimeSettings& s, const char* key, const char* v) {
    if (str_equal_nocase(key, "nickname")) {
        // An empty nickname keeps the earlier name, whereas an empty adhoc_peers or trusted_roots
        // is stored and means an empty list.
        if (*v) copy_text(s.nickname, v);
    } else if (str_equal_nocase(key, "adhoc_peers")) {
        copy_text(s.adhoc_peers, v);
    } else if (str_equal_nocase(key, "adhoc_port")) {
        i32 n = parse_int(v);
        // A port out of range is ignored rather than clamped: 70000 leaves 27313 in place.
        if (n >= 1 && n <= 65535) s.adhoc_port = n;
    } else if (str_equal_nocase(key, "net_debug")) {
        s.net_debug = parse_int(v) != 0;
    } else if (str_equal_nocase(key, "trusted_roots")) {
        copy_text(s.trusted_roots, v);
    } else if (str_equal_nocase(key, "service_key")) {
        if (is_service_key(v)) copy_text(s.service_key, v);
    }
}

void set_server(RuntimeSettings& s, const char* key, const char* v) {
    if (str_equal_nocase(key, "dedicated")) {
        s.dedicated = parse_int(v) != 0;
    } else if (str_equal_nocase(key, "console")) {
        s.console = parse_int(v) != 0;
    } else if (str_equal_nocase(key, "max_players")) {
        // Stored as typed; session_start_hook brings it into 2..16 when a session is hosted.
        s.max_players = parse_int(v);
    } else if (str_equal_nocase(key, "dedicated_exec")) {
        // settings_parse has already cut the line at the first semicolon, so commands in the file
        // can be separated only by |, although command_queue_push_list splits at both characters.
        copy_text(s.dedicated_exec, v);
    } else if (str_equal_nocase(key, "exec")) {
        copy_text(s.exec, v);
    } else if (str_equal_nocase(key, "exec_delay")) {
        i32 n = parse_int(v);
        // parse_int never returns a negative number, so an upper bound is enough.
        s.exec_delay = n > SETTINGS_MAX_EXEC_DELAY ? SETTINGS_MAX_EXEC_DELAY : n;
    }
}

void set_image(RuntimeSettings& s, const char* key, const char* v) {
    if (str_equal_nocase(key, "run_image_code")) s.run_image_code = parse_int(v) != 0;
}

void set_log(RuntimeSettings& s, const char* key, const char* v) {
    if (str_equal_nocase(key, "max_size_mb")) {
        const i32 n = parse_int(v);
        // 0 or a value without digits keeps the default limit.
        if (n >= 1) s.log_max_size_mb = n > SETTINGS_MAX_LOG_SIZE_MB ? SETTINGS_MAX_LOG_SIZE_MB : n;
    }
}

void set_binding(KeyBindingTable& keys, const char* key, const char* v) {
    int code = key_name_code(key);
    u32 bits = button_name_bits(v);
    if (code > 0 && code < 256 && bits != 0) {
        // Bits are added, so two lines for one key make it press both buttons: SPACE = CROSS and
        // SPACE = START leave both bits set. Several keys may share a button as well. The range
        // test above protects the table index, and code 0 stands for an unknown key name.
        keys.bits[code] |= bits;
    } else {
        log_printf("config: ignored binding '%s = %s'", LogText(key).c_str(), LogText(v).c_str());
    }
}

// Writes the template with CR LF line ends. A file that could not be written whole is removed.
bool write_template(const char* path) {
    // The whole text is built in memory first, so one write call and one length comparison decide
    // success. The loop keeps two bytes free because a line end takes both CR and LF.
    char text[8192];
    std::size_t n = 0;
    for (const char* p = SETTINGS_TEMPLATE; *p && n + 2 < sizeof text; ++p) {
        if (*p == '\n') text[n++] = '\r';
        text[n++] = *p;
    }
    HostFile h = host_file_open(path, HOST_WRITE | HOST_CREATE | HOST_TRUNC);
    if (h < 0) return false;
    i64 w = host_file_write(h, text, n);
    host_file_close(h);
    // Were a partial file left behind, the next start would find it and read it as the user's
    // settings instead of writing a new template.
    if (w != (i64)n) {
        host_remove(path);
        return false;
    }
    return true;
}

}  // namespace

RuntimeSettings settings_defaults() {
    // Value initialisation zeroes the record first, so a field not named below starts as 0, false
    // or an empty string.
    RuntimeSettings s{};
    s.renderer = true;
    s.resolution_scale = 3;
    s.fullscreen = 0;
    s.smooth = 1;
    s.fps_unlock = 0;
    s.mode = MOUSE_AIM;
    s.aim_speed = 15.0f;
    s.invert_y = false;
    s.vehicle_sensitivity = 1.0f;
    s.vehicle_invert_y = false;
    s.aim_debug = false;
    s.aim_fallback = MOUSE_BUTTONS;
    s.sensitivity = 8;
    s.look_up = PSP_TRIANGLE;
    s.look_down = PSP_CROSS;
    s.look_left = PSP_SQUARE;
    s.look_right = PSP_CIRCLE;
    copy_text(s.nickname, "Player");
    s.adhoc_peers[0] = 0;
    s.adhoc_port = 27313;
    s.net_debug = false;
    s.trusted_roots[0] = 0;
    s.service_key[0] = 0;
    s.dedicated = false;
    s.console = true;
    s.max_players = 16;
    copy_text(s.dedicated_exec, DEFAULT_DEDICATED_EXEC);
    s.exec[0] = 0;
    s.exec_delay = 600;
    // Turns the log's default limit from bytes into whole megabytes; load_settings shifts it back.
    s.log_max_size_mb = (i32)(HOST_LOG_LIMIT_DEFAULT >> 20);
    s.run_image_code = true;
    return s;
}

// Returns the live record, not a copy: a reference held across a reload or a SettingsRestore sees
// the new values.
const RuntimeSettings& settings() { return settings_store(); }
const KeyBindingTable& key_bindings() { return bindings_store(); }

i32 settings_gpu_renderer() { return settings().renderer ? 1 : 0; }
i32 settings_resolution_scale() { return settings().resolution_scale; }
const char* settings_nickname() { return settings().nickname; }
const char* settings_adhoc_peers() { return settings().adhoc_peers; }
const char* settings_service_key() { return settings().service_key; }
i32 settings_adhoc_port() { return settings().adhoc_port; }
i32 settings_exec_delay() { return settings().exec_delay; }
int settings_fps_unlock() { return settings().fps_unlock; }
bool settings_run_image_code() { return settings().run_image_code; }

// Null until load_settings has allocated the frame. The acquire pairs with the release store
// there, so a thread that sees the pointer also sees what was written before it was published.
u32* sw_frame_buffer() { return g_sw_frame.load(std::memory_order_acquire); }

// Returns 1 for equal strings, the opposite sense of strcmp. The end test comes after the
// comparison, so both strings must end together: "UP" matches "up" but not "UPPER". Only ASCII
// letters are folded.
int str_equal_nocase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (upper(*a) != upper(*b)) return 0;
        if (!*a) return 1;
    }
}

// Takes exactly one name, so "L R" matches nothing and gives 0. Callers treat 0 as unknown or
// unset.
u32 button_name_bits(const char* name) {
    static const struct {
        const char* name;
        u32 bits;
    } table[] = {
        {"CROSS", PSP_CROSS},         {"CIRCLE", PSP_CIRCLE},
        {"SQUARE", PSP_SQUARE},       {"TRIANGLE", PSP_TRIANGLE},
        {"L", PSP_L},                 {"R", PSP_R},
        {"START", PSP_START},         {"SELECT", PSP_SELECT},
        {"UP", PSP_UP},               {"RIGHT", PSP_RIGHT},
        {"DOWN", PSP_DOWN},           {"LEFT", PSP_LEFT},
        {"ANALOG_UP", PSP_ANALOG_UP}, {"ANALOG_DOWN", PSP_ANALOG_DOWN},
        {"ANALOG_LEFT", PSP_ANALOG_LEFT}, {"ANALOG_RIGHT", PSP_ANALOG_RIGHT},
    };
    for (const auto& e : table)
        if (str_equal_nocase(name, e.name)) return e.bits;
    return 0;
}

// Unknown names fall through to buttons, so a misspelt mode does not give the default, which is
// aim.
MouseMode mouse_mode_from_name(const char* name) {
    if (str_equal_nocase(name, "off")) return MOUSE_OFF;
    if (str_equal_nocase(name, "analog")) return MOUSE_ANALOG;
    if (str_equal_nocase(name, "aim")) return MOUSE_AIM;
    return MOUSE_BUTTONS;
}

// Does not depend on the locale: the decimal point is always a dot. There is no exponent form, so
// "1e3" gives 1, and text without digits gives 0. For "-1.25", whole is 1, frac 25 and scale 100,
// which makes -1.25.
f32 settings_parse_float(const char* text) {
    const char* p = text;
    double sign = 1.0;
    if (*p == '+' || *p == '-') {
        if (*p == '-') sign = -1.0;
        ++p;
    }
    double whole = 0.0;
    for (; is_digit(*p); ++p) whole = whole * 10.0 + (*p - '0');
    double frac = 0.0, scale = 1.0;
    if (*p == '.') {
        ++p;
        // Digits beyond the 18th after the point cannot change a float.
        for (int k = 0; is_digit(*p); ++p, ++k) {
            if (k < 18) {
                frac = frac * 10.0 + (*p - '0');
                scale *= 10.0;
            }
        }
    }
    // The fraction is gathered as a whole number and divided once, which avoids a rounding error
    // for each digit.
    double v = whole + frac / scale;
    // A run of several hundred digits turns whole into infinity; this comparison catches that too,
    // so the result is always finite.
    if (v > FLT_MAX) v = FLT_MAX;  // very long digit runs saturate
    return (f32)(sign * v);
}

int key_name_code(const char* name) {
    // For letters and digits the upper-case ASCII code is the virtual-key number, so "w" gives
    // 0x57 and "7" gives 0x37. Thus "L" and "R" here are keys, while button_name_bits reads the
    // same letters as buttons.
    if (name[0] && !name[1]) {
        char c = upper(name[0]);
        if ((c >= 'A' && c <= 'Z') || is_digit(c)) return c;
    }
    static const struct {
        const char* name;
        int code;
    } named[] = {
        {"UP", VK_UP},         {"DOWN", VK_DOWN},       {"LEFT", VK_LEFT},   {"RIGHT", VK_RIGHT},
        {"SPACE", VK_SPACE},   {"ENTER", VK_RETURN},    {"RETURN", VK_RETURN}, {"BACKSPACE", VK_BACK},
        {"TAB", VK_TAB},       {"SHIFT", VK_SHIFT},     {"CTRL", VK_CONTROL}, {"CONTROL", VK_CONTROL},
        {"ALT", VK_MENU},      {"MOUSE1", VK_LBUTTON},  {"MOUSE2", VK_RBUTTON}, {"MOUSE3", VK_MBUTTON},
        {"LMB", VK_LBUTTON},   {"RMB", VK_RBUTTON},     {"MMB", VK_MBUTTON},
    };
    for (const auto& e : named)
        if (str_equal_nocase(name, e.name)) return e.code;
    // The tests run from left to right and stop at the first mismatch, so a short name is not read
    // past its terminator. NUM5 gives 0x60 + 5 = 0x65.
    if (upper(name[0]) == 'N' && upper(name[1]) == 'U' && upper(name[2]) == 'M' && is_digit(name[3]) && !name[4])
        return VK_NUMPAD0 + (name[3] - '0');
    if (upper(name[0]) == 'F' && name[1] >= '1' && name[1] <= '9') {
        int n = name[1] - '0';
        if (is_digit(name[2])) n = n * 10 + (name[2] - '0');
        // F12 gives 0x70 - 1 + 12 = 0x7B. F13 and above are refused and end up as 0.
        if (n <= 12) return VK_F1 - 1 + n;
    }
    return 0;
}

// Changes only what the text names; everything else in s keeps the caller's value, so the caller
// fills in defaults first. When a setting appears twice, the later valid line wins.
void settings_parse(const char* text, RuntimeSettings& s, KeyBindingTable& keys) {
    // Parsing puts terminators into the text, so it works on a copy and the caller's string stays
    // intact.
    char buf[TEXT_CAP];
    std::size_t len = strnlen(text, TEXT_CAP - 1);
    std::memcpy(buf, text, len);
    buf[len] = 0;

    Section section = Section::None;
    bool keys_cleared = false;
    char* p = buf;
    // Editors on Windows often save UTF-8 with a byte-order mark; it is not part of the first line.
    if (std::strncmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    while (*p) {
        char* line = p;
        char* nl = std::strchr(p, '\n');
        if (nl) {
            *nl = 0;
            p = nl + 1;
        } else {
            p = line + std::strlen(line);
        }
        // A semicolon starts a comment anywhere in the line, so no value can contain one. The cut
        // comes before trimming, so "smooth = 1   ; note" yields "1" without trailing blanks.
        if (char* semi = std::strchr(line, ';')) *semi = 0;
        line = skip_blanks(line);
        trim_end(line);
        if (!*line) continue;

        if (*line == '[') {
            char name[32];
            std::size_t n = 0;
            // The name ends at the bracket, at the end of the line or after 31 characters, so
            // "[video" without its bracket still counts.
            for (const char* c = line + 1; *c && *c != ']' && n < sizeof name - 1; ++c) name[n++] = *c;
            name[n] = 0;
            section = section_from_name(name);
            continue;
        }
        // Without a known heading a key cannot be assigned, so lines ahead of the first section
        // are dropped.
        if (section == Section::None) continue;
        // The first equals sign splits the line, so a value may contain more of them: "exec = a =
        // b" gives the value "a = b".
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        char* key = line;
        trim_end(key);
        char* value = skip_blanks(eq + 1);
        trim_end(value);

        switch (section) {
            case Section::Video: set_video(s, key, value); break;
            case Section::Mouse: set_mouse(s, key, value); break;
            case Section::Network: set_network(s, key, value); break;
            case Section::Server: set_server(s, key, value); break;
            case Section::Log: set_log(s, key, value); break;
            case Section::Image: set_image(s, key, value); break;
            case Section::Keys:
                // The first binding line replaces the caller's whole table, so a key the file
                // leaves out is unbound. The flag makes this happen once per text: a second [keys]
                // section adds to the first, and a heading with no bindings clears nothing.
                if (!keys_cleared) {
                    std::memset(keys.bits, 0, sizeof keys.bits);
                    keys_cleared = true;
                }
                set_binding(keys, key, value);
                break;
            case Section::None: break;
        }
    }
}

void settings_load_from(const char* base_dir) {
    char path[600];
    // The directory and the file name are joined as they are, so base_dir must end with its
    // separator; null gives a path relative to the current directory.
    std::snprintf(path, sizeof path, "%sondrel.ini", base_dir ? base_dir : "");

    HostFile h = host_file_open(path, HOST_READ);
    if (h < 0) {
        // Only a missing file is written; an existing one that cannot be opened is left as it is.
        if (host_stat(path, nullptr, nullptr) != 0 && write_template(path)) h = host_file_open(path, HOST_READ);
    }
    char text[TEXT_CAP];
    // Stays -1 when no file could be opened, so that case shares the fallback below with a failed
    // read and an empty file.
    i64 got = -1;
    if (h >= 0) {
        got = host_file_read(h, text, TEXT_CAP - 1);
        host_file_close(h);
    }
    if (got > 0) {
        text[got] = 0;
    } else {
        // Parsing the template instead of keeping bare defaults matters for the keyboard: the key
        // table starts empty, and the template is what supplies the bindings.
        copy_text(text, SETTINGS_TEMPLATE);
    }

    // Parsing fills local copies; the shared stores are replaced further down, after the dedicated
    // switch has been merged.
    RuntimeSettings s = settings_defaults();
    KeyBindingTable keys{};
    settings_parse(text, s, keys);

    // The aim speed is printed as two integers: 15.5 gives 15 and 1550 % 100 = 50, shown as 15.50.
    log_printf(
        "config: mouse mode %d, sensitivity %d, aim speed %d.%02d deg/100 counts, invert %d, fallback %d, "
        "fullscreen %d, fps_unlock %d",
        (int)s.mode, s.sensitivity, float_to_int_clamped(s.aim_speed), float_to_int_clamped(s.aim_speed * 100.0f) % 100,
        s.invert_y ? 1 : 0, (int)s.aim_fallback, s.fullscreen, s.fps_unlock);

    // Brings the process-wide switch and the setting into agreement, whichever was on. The command
    // line wins over dedicated = 0 in the file, and dedicated = 1 turns the process switch on.
    if (dedicated_mode()) {
        s.dedicated = true;
        log_printf("config: dedicated server mode%s", " (-dedicated)");
    } else if (s.dedicated) {
        set_dedicated_mode(true);
        log_printf("config: dedicated server mode%s", "");
    }

    settings_store() = s;
    bindings_store() = keys;
    trusted_roots_load(s.trusted_roots, base_dir ? base_dir : "");
}

// Holds the settings and bindings that were in force before a test replaced them. Exactly one
// SettingsRestore owns it, and a null pointer marks one with nothing to put back.
struct SettingsRestore::Saved {
    RuntimeSettings settings;
    KeyBindingTable keys;
};

// The source is emptied, so its destructor restores nothing and the saved record is deleted once.
SettingsRestore::SettingsRestore(SettingsRestore&& other) noexcept : saved_(other.saved_) { other.saved_ = nullptr; }

// Assignment leaves the active settings alone and only decides which saved values survive. If a
// guard saved A when B was set, and is then assigned the guard that saved B when C was set, it
// keeps A and drops B, so its end brings back A.
SettingsRestore& SettingsRestore::operator=(SettingsRestore&& other) noexcept {
    if (this == &other) return *this;
    if (!saved_) {
        saved_ = other.saved_;
    } else {
        delete other.saved_;  // this one's values are the older ones
    }
    other.saved_ = nullptr;
    return *this;
}

// Puts back the values as they were when saved, so overlapping guards have to end in reverse order
// of creation for the oldest values to come back.
SettingsRestore::~SettingsRestore() {
    if (!saved_) return;
    settings_store() = saved_->settings;
    bindings_store() = saved_->keys;
    delete saved_;
}

SettingsRestore settings_set_for_test(const RuntimeSettings& s, const KeyBindingTable& keys) {
    SettingsRestore restore;
    // The current values must be copied before the stores are overwritten, or the guard would
    // restore the test's own values.
    restore.saved_ = new SettingsRestore::Saved{settings_store(), bindings_store()};
    settings_store() = s;
    bindings_store() = keys;
    return restore;
}

// The order matters: the stored settings come first, then the log limit and console that depend on
// them, then the software frame, and the window last, because its thread expects the frame pointer
// to be set.
void load_settings() {
    settings_load_from(host_base_dir());
    // Megabytes to bytes: 64 becomes 67108864. The cast comes before the shift because 4096 MB is
    // 2^32, too large for 32 bits.
    host_log_set_limit((u64)settings().log_max_size_mb << 20);
    // Without a terminal the server runs without its console.
    if (settings().dedicated && settings().console) server_console_open();
    // A second call keeps the existing frame, so a pointer already handed out stays the current
    // one.
    if (!sw_frame_buffer()) g_sw_frame.store(static_cast<u32*>(host_alloc(SW_FRAME_BYTES)), std::memory_order_release);
    window_start_and_wait();
}
