// "ondrel.ini" next to the game: parsed once while starting (and created from our template if it
// does not exist yet); nothing changes the values after that.
#pragma once
#include "runtime/core/types.h"

// What the mouse does.
enum MouseMode : i32 { MOUSE_OFF = 0, MOUSE_BUTTONS = 1, MOUSE_ANALOG = 2, MOUSE_AIM = 3 };

// PSP controller button bits; the four ANALOG_ bits are pseudo-buttons of the key bindings
// that the input poll turns into stick positions.
enum PspButton : u32 {
    PSP_SELECT = 0x0001,
    PSP_START = 0x0008,
    PSP_UP = 0x0010,
    PSP_RIGHT = 0x0020,
    PSP_DOWN = 0x0040,
    PSP_LEFT = 0x0080,
    PSP_L = 0x0100,
    PSP_R = 0x0200,
    PSP_TRIANGLE = 0x1000,
    PSP_CIRCLE = 0x2000,
    PSP_CROSS = 0x4000,
    PSP_SQUARE = 0x8000,
    PSP_ANALOG_UP = 0x10000,
    PSP_ANALOG_DOWN = 0x20000,
    PSP_ANALOG_LEFT = 0x40000,
    PSP_ANALOG_RIGHT = 0x80000,
};

// Upper limits of two integer settings (larger values are cut to these).
constexpr i32 SETTINGS_MAX_RESOLUTION_SCALE = 16;
constexpr i32 SETTINGS_MAX_EXEC_DELAY = 216000;  // one hour of pad polls at 60 per second
// Higher values are cut to these. The frame-rate cap is written into the game's clock; past a
// few hundred frames per second it only breaks the game's timing.
constexpr i32 SETTINGS_MAX_FPS_UNLOCK = 240;
// Degrees per 100 counts: 1000 already turns 10 degrees per count of mouse movement.
constexpr f32 SETTINGS_MAX_AIM_SPEED = 1000.0f;
// The log file's size limit in megabytes: larger values are cut to this.
constexpr i32 SETTINGS_MAX_LOG_SIZE_MB = 4096;

struct RuntimeSettings {
    // [video]
    bool renderer;         // true: OpenGL renderer, false: software renderer
    i32 resolution_scale;  // 1 .. SETTINGS_MAX_RESOLUTION_SCALE
    i32 fullscreen;
    i32 smooth;
    i32 fps_unlock;  // 0: the game's own frame-rate cap
    // [mouse]
    MouseMode mode;
    f32 aim_speed;  // degrees per 100 counts, > 0
    bool invert_y;
    f32 vehicle_sensitivity;  // > 0
    bool vehicle_invert_y;
    bool aim_debug;
    MouseMode aim_fallback;  // never MOUSE_AIM
    i32 sensitivity;         // >= 1
    u32 look_up;             // button bits, 0: none
    u32 look_down;
    u32 look_left;
    u32 look_right;
    // [network]
    char nickname[64];
    char adhoc_peers[512];
    i32 adhoc_port;  // 1 .. 65535
    bool net_debug;
    char trusted_roots[1024];  // certificate files of the secure channel's roots, comma-separated
    char service_key[7];       // the online service's six-letter key for the game ("" until set); never logged
    // [server]
    bool dedicated;
    bool console;
    i32 max_players;
    char dedicated_exec[2048];
    char exec[2048];
    i32 exec_delay;  // 0 .. SETTINGS_MAX_EXEC_DELAY
    // [log]
    i32 log_max_size_mb;  // 1 .. SETTINGS_MAX_LOG_SIZE_MB: the log file stops growing there
    // [image]
    bool run_image_code;  // the image's own code runs where nothing is registered (0: the fatal)
};

// PSP button bits bound to each virtual-key code (runtime/shell/keycodes.h).
struct KeyBindingTable {
    u32 bits[256];
};

// The values of this run (the compiled-in defaults until the file is loaded).
const RuntimeSettings& settings();
const KeyBindingTable& key_bindings();

// Accessors for the modules that take single values.
i32 settings_gpu_renderer();
i32 settings_resolution_scale();
const char* settings_nickname();
const char* settings_adhoc_peers();
const char* settings_service_key();  // six letters, or "" when none is set
i32 settings_adhoc_port();
i32 settings_exec_delay();
// settings_fps_unlock() is declared in runtime/core/modules.h.

// Defaults used for every key missing from the file, and the template (LF line ends) that a
// fresh ondrel.ini is made from.
RuntimeSettings settings_defaults();
extern const char* const SETTINGS_TEMPLATE;

// Parses settings text into `s` and `keys` (which keep their values for keys the text does not
// set). At most 16383 bytes of the text are read, as from the file.
void settings_parse(const char* text, RuntimeSettings& s, KeyBindingTable& keys);

// Reads "ondrel.ini" in `base_dir` (writing it from the template when missing) into the run's
// settings, logs the summary and applies dedicated-server mode. This is the file part of
// load_settings(); tests call it with a temporary folder.
void settings_load_from(const char* base_dir);
// Test hook: replaces the run's settings while the answer lives; when it ends, the settings and
// bindings in place before the call are back. Assigned over a restore that still holds older
// values, the older ones are kept, so a fixture member that takes several of these puts back
// what was there before the first.
class [[nodiscard]] SettingsRestore {
public:
    SettingsRestore() = default;
    SettingsRestore(SettingsRestore&& other) noexcept;
    SettingsRestore& operator=(SettingsRestore&& other) noexcept;
    SettingsRestore(const SettingsRestore&) = delete;
    SettingsRestore& operator=(const SettingsRestore&) = delete;
    ~SettingsRestore();

private:
    friend SettingsRestore settings_set_for_test(const RuntimeSettings& s, const KeyBindingTable& keys);
    struct Saved;
    Saved* saved_ = nullptr;  // null: nothing to put back
};
SettingsRestore settings_set_for_test(const RuntimeSettings& s, const KeyBindingTable& keys);

// Parser helpers.
int str_equal_nocase(const char* a, const char* b);  // 1 when equal with a-z folded to A-Z
u32 button_name_bits(const char* name);              // 0 for an unknown name
MouseMode mouse_mode_from_name(const char* name);
f32 settings_parse_float(const char* text);
int key_name_code(const char* name);  // virtual-key code, 0 when the name is not a key


// The software frame buffer (480 x 272 pixels, 32 bits each, zero-filled) allocated by
// load_settings for the whole run; null before that.
u32* sw_frame_buffer();
