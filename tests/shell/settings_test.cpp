/*
 * Checks how the text of the settings file becomes the running program's settings. The parser
 * tests hand text to a separate record and key table and look at the result; the load tests write
 * a file into a temporary directory, run the loader and inspect the global settings, key bindings,
 * dedicated flag and trusted roots. Since that state is shared by the whole process, the fixture
 * holds an object that puts settings and bindings back, and TearDown clears the rest. Two further
 * tests cover that restore object and the translation of SDL codes into the virtual-key codes that
 * index the key table.
 */
#include <SDL_mouse.h>
#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cfloat>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include "runtime/core/log.h"
#include "runtime/core/modules.h"
#include "runtime/core/startup.h"
#include "runtime/shell/keycodes.h"
#include "runtime/shell/settings.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

namespace shell_settings_test {
namespace {

namespace {

struct Parsed {
    RuntimeSettings s;
    KeyBindingTable keys;
};

// Parsing starts from the defaults and an empty key table, so a field the text does not set, or
// sets in a way that is ignored, still shows its default. The global settings are not touched.
Parsed parse(const std::string& text) {
    Parsed p{settings_defaults(), {}};
    settings_parse(text.c_str(), p.s, p.keys);
    return p;
}

class SettingsTest : public ::testing::Test {
protected:
    // The tests load settings files into the run's settings: the ones before are put back after.
    SettingsRestore settings_ = settings_set_for_test(settings(), key_bindings());
    void SetUp() override {
        // The loader reads this flag as well as setting it, so a value left by an earlier test
        // would turn the next load into a dedicated one.
        set_dedicated_mode(false);
        log_capture_start();
    }
    void TearDown() override {
        // Ends the capture that SetUp started.
        log_set_sink(nullptr);
        set_dedicated_mode(false);
        // The settings record holds the names of the root files, not the certificates read from
        // them, so restoring the settings does not remove these.
        trusted_roots_clear();
    }
};

// Every value of two settings records, field by field.
void expect_same(const RuntimeSettings& a, const RuntimeSettings& b) {
    // A field added to RuntimeSettings has to be added here too, or a difference in it goes
    // unnoticed.
    EXPECT_EQ(a.renderer, b.renderer);
    EXPECT_EQ(a.resolution_scale, b.resolution_scale);
    EXPECT_EQ(a.fullscreen, b.fullscreen);
    EXPECT_EQ(a.smooth, b.smooth);
    EXPECT_EQ(a.fps_unlock, b.fps_unlock);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.aim_speed, b.aim_speed);
    EXPECT_EQ(a.invert_y, b.invert_y);
    EXPECT_EQ(a.vehicle_sensitivity, b.vehicle_sensitivity);
    EXPECT_EQ(a.vehicle_invert_y, b.vehicle_invert_y);
    EXPECT_EQ(a.aim_debug, b.aim_debug);
    EXPECT_EQ(a.aim_fallback, b.aim_fallback);
    EXPECT_EQ(a.sensitivity, b.sensitivity);
    EXPECT_EQ(a.look_up, b.look_up);
    EXPECT_EQ(a.look_down, b.look_down);
    EXPECT_EQ(a.look_left, b.look_left);
    EXPECT_EQ(a.look_right, b.look_right);
    // Text fields are compared up to their terminating zero; bytes left behind it from a longer
    // earlier value do not count.
    EXPECT_STREQ(a.nickname, b.nickname);
    EXPECT_STREQ(a.adhoc_peers, b.adhoc_peers);
    EXPECT_STREQ(a.trusted_roots, b.trusted_roots);
    EXPECT_STREQ(a.service_key, b.service_key);
    EXPECT_EQ(a.adhoc_port, b.adhoc_port);
    EXPECT_EQ(a.net_debug, b.net_debug);
    EXPECT_EQ(a.dedicated, b.dedicated);
    EXPECT_EQ(a.console, b.console);
    EXPECT_EQ(a.max_players, b.max_players);
    EXPECT_STREQ(a.dedicated_exec, b.dedicated_exec);
    EXPECT_STREQ(a.exec, b.exec);
    EXPECT_EQ(a.exec_delay, b.exec_delay);
    EXPECT_EQ(a.log_max_size_mb, b.log_max_size_mb);
}

// SETTINGS_TEMPLATE ends its lines with \n, while the file on disk has \r\n. This builds the text
// expected on disk by putting a \r before each \n.
std::string template_crlf() {
    std::string out;
    for (const char* p = SETTINGS_TEMPLATE; *p; ++p) {
        if (*p == '\n') out += '\r';
        out += *p;
    }
    return out;
}

}  // namespace

TEST_F(SettingsTest, ParsingCases) {
    // Longer than the 63 characters a nickname keeps.
    const std::string nick100(100, 'n');
    struct Case {
        const char* name;
        std::string text;
        std::function<void(const RuntimeSettings&)> check;
    };
    // Lines take effect in order, so a case that gives the same key twice shows what the second
    // value does to the first: replace it, or be ignored and leave it. Where a case expects a
    // value its text never validly sets, that value is the default.
    const Case cases[] = {
        {"section and key ignore case", "[MOUSE]\nMODE = ANALOG\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.mode, MOUSE_ANALOG); }},
        {"section with inner spaces is unknown", "[ mouse ]\nmode = off\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.mode, MOUSE_AIM); }},
        {"lines before the first section are ignored", "mode = off\n[mouse]\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.mode, MOUSE_AIM); }},
        {"unclosed section bracket", "[video\nfullscreen = 1\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.fullscreen, 1); }},
        {"CRLF, tabs and trailing blanks", "[video]\r\n\t smooth =\t0 \t\r\nfullscreen=2\r\n",
         [](const RuntimeSettings& s) {
             // Blanks and tabs around key and value are dropped, and so is the \r before the line
             // end. Otherwise neither the key nor the section would be recognised in a file with
             // CRLF lines.
             EXPECT_EQ(s.smooth, 0);
             EXPECT_EQ(s.fullscreen, 2);
         }},
        {"comment anywhere in the line", "[server]\nexec = say a; say b\n",
         [](const RuntimeSettings& s) { EXPECT_STREQ(s.exec, "say a"); }},
        {"value may contain '='", "[server]\nexec = a=b | c = d\n",
         [](const RuntimeSettings& s) { EXPECT_STREQ(s.exec, "a=b | c = d"); }},
        {"line without '=' and unknown key", "[video]\nfullscreen 1\nbogus = 5\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.fullscreen, 0); }},
        {"renderer", "[video]\nrenderer = SoftWare\n",
         [](const RuntimeSettings& s) { EXPECT_FALSE(s.renderer); }},
        {"empty renderer is the GPU", "[video]\nrenderer = software\nrenderer =\n",
         [](const RuntimeSettings& s) { EXPECT_TRUE(s.renderer); }},
        {"fps_unlock 1 is 60", "[video]\nfps_unlock = 1\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.fps_unlock, 60); }},
        {"fps_unlock 0 and absent", "[video]\nfps_unlock = 0\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.fps_unlock, 0); }},
        {"fps_unlock is capped", "[video]\nfps_unlock = 99999999999\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.fps_unlock, SETTINGS_MAX_FPS_UNLOCK); }},
        {"fps_unlock at the cap", "[video]\nfps_unlock = 240\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.fps_unlock, 240); }},
        {"byte-order mark before the first section", "\xEF\xBB\xBF[video]\nfullscreen = 1\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.fullscreen, 1); }},
        {"resolution_scale 0", "[video]\nresolution_scale = 0\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.resolution_scale, 1); }},
        {"resolution_scale 1", "[video]\nresolution_scale = 1\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.resolution_scale, 1); }},
        {"resolution_scale is capped", "[video]\nresolution_scale = 99999999999999999999\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.resolution_scale, SETTINGS_MAX_RESOLUTION_SCALE); }},
        {"integers saturate", "[video]\nfullscreen = 99999999999999999999\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.fullscreen, INT_MAX); }},
        {"integer with sign or letters", "[video]\nsmooth = -1\nfullscreen = 7abc\n",
         [](const RuntimeSettings& s) {
             // An integer is read from its leading digits. "-1" starts with none and gives 0, and
             // "7abc" stops at the letter and gives 7.
             EXPECT_EQ(s.smooth, 0);
             EXPECT_EQ(s.fullscreen, 7);
         }},
        {"exec_delay is capped", "[server]\nexec_delay = 2147483647\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.exec_delay, SETTINGS_MAX_EXEC_DELAY); }},
        {"sensitivity 0", "[mouse]\nsensitivity = 0\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.sensitivity, 1); }},
        {"adhoc_port out of range", "[network]\nadhoc_port = 70000\nadhoc_port = -5\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.adhoc_port, 27313); }},
        {"adhoc_port", "[network]\nadhoc_port = 1\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.adhoc_port, 1); }},
        {"aim_speed negative or not a number", "[mouse]\naim_speed = -3\naim_speed = abc\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.aim_speed, 15.0f); }},
        {"aim_speed trailing letters", "[mouse]\naim_speed = 7.5x\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.aim_speed, 7.5f); }},
        {"aim_speed second point", "[mouse]\naim_speed = 1.2.3\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.aim_speed, 1.2f); }},
        {"aim_speed is capped", "[mouse]\naim_speed = 999999999999999999999999999999999999999\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.aim_speed, SETTINGS_MAX_AIM_SPEED); }},
        {"aim_speed at the cap", "[mouse]\naim_speed = 1000\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.aim_speed, 1000.0f); }},
        {"invalid later value keeps the earlier one",
         "[mouse]\nvehicle_sensitivity = +2.25\nvehicle_sensitivity = 0\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.vehicle_sensitivity, 2.25f); }},
        {"booleans", "[mouse]\ninvert_y = 5\nvehicle_invert_y = yes\naim_debug = 1\n",
         [](const RuntimeSettings& s) {
             // Booleans are read as numbers: 5 is nonzero and therefore true, while "yes" has no
             // digits, counts as 0 and is false.
             EXPECT_TRUE(s.invert_y);
             EXPECT_FALSE(s.vehicle_invert_y);
             EXPECT_TRUE(s.aim_debug);
         }},
        {"mouse mode names", "[mouse]\nmode = whatever\naim_fallback = AIM\n",
         [](const RuntimeSettings& s) {
             // An unknown name selects MOUSE_BUTTONS instead of keeping the default MOUSE_AIM. AIM
             // is not accepted as aim_fallback, since that mode cannot be its own fallback, and
             // ends as MOUSE_BUTTONS too.
             EXPECT_EQ(s.mode, MOUSE_BUTTONS);
             EXPECT_EQ(s.aim_fallback, MOUSE_BUTTONS);
         }},
        {"fallback analog and off", "[mouse]\naim_fallback = analog\nmode = Off\n",
         [](const RuntimeSettings& s) {
             EXPECT_EQ(s.aim_fallback, MOUSE_ANALOG);
             EXPECT_EQ(s.mode, MOUSE_OFF);
         }},
        {"look buttons", "[mouse]\nlook_up = circle\nlook_down = bogus\n",
         [](const RuntimeSettings& s) {
             // An unknown button name gives 0, which means no button.
             EXPECT_EQ(s.look_up, (u32)PSP_CIRCLE);
             EXPECT_EQ(s.look_down, 0u);
         }},
        {"empty nickname keeps the previous", "[network]\nnickname = Kes\nnickname =\n",
         [](const RuntimeSettings& s) { EXPECT_STREQ(s.nickname, "Kes"); }},
        {"long nickname is cut", "[network]\nnickname = " + nick100 + "\n",
         [&](const RuntimeSettings& s) { EXPECT_EQ(std::string(s.nickname), nick100.substr(0, 63)); }},
        {"empty peers", "[network]\nadhoc_peers = 10.0.0.2\nadhoc_peers =\n",
         [](const RuntimeSettings& s) { EXPECT_STREQ(s.adhoc_peers, ""); }},
        {"service key of six letters", "[network]\nservice_key = QwErTy\n",
         [](const RuntimeSettings& s) { EXPECT_STREQ(s.service_key, "QwErTy"); }},
        {"service key of another shape is ignored",
         "[network]\nservice_key = abcdef\nservice_key = abcde\nservice_key = abcdefg\nservice_key = abc1ef\nservice_key =\n",
         [](const RuntimeSettings& s) { EXPECT_STREQ(s.service_key, "abcdef"); }},
        {"log size limit", "[LOG]\nmax_size_mb = 3\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.log_max_size_mb, 3); }},
        {"log size limit 0 or no number keeps the default", "[log]\nmax_size_mb = 0\nmax_size_mb = none\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.log_max_size_mb, 64); }},
        {"log size limit is capped", "[log]\nmax_size_mb = 99999999999\n",
         [](const RuntimeSettings& s) { EXPECT_EQ(s.log_max_size_mb, SETTINGS_MAX_LOG_SIZE_MB); }},
        {"server values", "[server]\ndedicated = 2\nconsole = 0\nmax_players = 40\ndedicated_exec = x\n",
         [](const RuntimeSettings& s) {
             // max_players is stored as written, without a range check. The session start hook
             // brings the 40 down to 16 when a game is hosted.
             EXPECT_TRUE(s.dedicated);
             EXPECT_FALSE(s.console);
             EXPECT_EQ(s.max_players, 40);
             EXPECT_STREQ(s.dedicated_exec, "x");
         }},
    };
    for (const Case& c : cases) {
        // The check functions do not know which case they belong to; the trace adds its name to
        // their failure messages.
        SCOPED_TRACE(c.name);
        Parsed p = parse(c.text);
        c.check(p.s);
    }
    // Values that are out of range or malformed are corrected or dropped without a message, so the
    // whole table must leave the log empty.
    EXPECT_TRUE(log_lines().empty()) << "only bindings are logged";
}

TEST_F(SettingsTest, DecimalNumbers) {
    // Exact comparison works because these values have an exact float form. 0.1 has none, so there
    // the parser has to arrive at the same nearest float as the compiler.
    EXPECT_EQ(settings_parse_float("0.5"), 0.5f);
    EXPECT_EQ(settings_parse_float("-2.5"), -2.5f);
    EXPECT_EQ(settings_parse_float("+.25"), 0.25f);
    EXPECT_EQ(settings_parse_float("12"), 12.0f);
    // A point or a sign without digits is 0 and not an error. For settings such as aim_speed that
    // accept only positive numbers, this is what makes a malformed value get ignored.
    EXPECT_EQ(settings_parse_float("."), 0.0f);
    EXPECT_EQ(settings_parse_float("-"), 0.0f);
    // Unlike strtof, the function does not skip leading blanks, so the caller has to trim the
    // value first.
    EXPECT_EQ(settings_parse_float(" 1"), 0.0f);
    // Digits far beyond the precision of a float must neither overflow the calculation nor change
    // the result.
    EXPECT_EQ(settings_parse_float("0.1000000000000000000000009"), 0.1f);
    // 400 digits are far beyond the float range. The result stays at the largest finite value and
    // does not become infinity.
    EXPECT_EQ(settings_parse_float(std::string(400, '9').c_str()), FLT_MAX);
}

TEST_F(SettingsTest, KeyBindings) {
    struct Case {
        const char* line;
        int code;   // 0: ignored
        u32 bits;
    };
    // Codes are Windows virtual-key codes, which serve as the index into the key table. Function
    // keys count up from F1 at 0x70, so F10 is 0x70 + 9 = 0x79. Key and button names ignore case.
    const Case cases[] = {
        {"w = analog_up", 0x57, PSP_ANALOG_UP},
        {"5 = L", 0x35, PSP_L},
        {"f5 = start", 0x74, PSP_START},
        {"F10 = SELECT", 0x79, PSP_SELECT},
        {"F12 = R", 0x7B, PSP_R},
        {"F123 = R", 0x7B, PSP_R},  // the third character is not looked at
        {"num7 = UP", 0x67, PSP_UP},
        {"Enter = START", 0x0D, PSP_START},
        {"RETURN = START", 0x0D, PSP_START},
        {"control = L", 0x11, PSP_L},
        {"MOUSE3 = TRIANGLE", 0x04, PSP_TRIANGLE},
        {"rmb = L", 0x02, PSP_L},
        {"F13 = CROSS", 0, 0},
        {"F0 = CROSS", 0, 0},
        {"NUM10 = CROSS", 0, 0},
        {"W = JUMP", 0, 0},
        {"= CROSS", 0, 0},
        {"WW = CROSS", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        log_capture_clear();
        Parsed p = parse(std::string("[keys]\n") + c.line + "\n");
        int bound = 0;
        // Counting the whole table shows that a line binds one code and nothing else besides it.
        for (int k = 0; k < 256; ++k)
            if (p.keys.bits[k]) ++bound;
        if (c.code) {
            EXPECT_EQ(p.keys.bits[c.code], c.bits);
            EXPECT_EQ(bound, 1);
            EXPECT_TRUE(log_lines().empty());
        } else {
            EXPECT_EQ(bound, 0);
            // Each rejected line gives one message, whether the key or the button name was the
            // unknown part.
            ASSERT_EQ(log_lines().size(), 1u);
        }
    }
    log_capture_clear();
    // The message repeats the line as it was written, so the blank in front of "= CROSS" appears
    // inside the quotes.
    parse("[keys]\nF13 = CROSS\n = CROSS\nW = JUMP\n");
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"config: ignored binding 'F13 = CROSS'",
                                                     "config: ignored binding ' = CROSS'",
                                                     "config: ignored binding 'W = JUMP'"}));
}

TEST_F(SettingsTest, BindingsCombineAndClearOnce) {
    RuntimeSettings s = settings_defaults();
    KeyBindingTable keys{};
    keys.bits[0x41] = 0xFFFF;  // cleared before the first binding line
    // Binding a key twice combines the buttons: SPACE ends with the bits of CROSS and L together.
    // The table is emptied once per parse, at the first binding line, so Z survives the second
    // [keys] section.
    settings_parse("[keys]\nSPACE = CROSS\nSPACE = L\nZ = CROSS\n[video]\n[keys]\nX = CROSS\n", s, keys);
    EXPECT_EQ(keys.bits[0x20], (u32)(PSP_CROSS | PSP_L));
    EXPECT_EQ(keys.bits[0x5A], (u32)PSP_CROSS);
    EXPECT_EQ(keys.bits[0x58], (u32)PSP_CROSS);  // a second [keys] section adds, it does not clear
    EXPECT_EQ(keys.bits[0x41], 0u);

    // Without binding lines the table is left as it is.
    KeyBindingTable kept{};
    kept.bits[0x41] = 1;
    // A [keys] header followed by nothing but a comment is not a binding line, so nothing is
    // cleared.
    settings_parse("[keys]\n; nothing\n[video]\nsmooth = 0\n", s, kept);
    EXPECT_EQ(kept.bits[0x41], 1u);
}

TEST_F(SettingsTest, TemplateWrittenWhenMissing) {
    TempDir dir;
    // The loader puts the file name directly behind the given path, which is why the separator has
    // to be part of it.
    settings_load_from((dir.path + "/").c_str());

    EXPECT_EQ(dir.read_text("ondrel.ini"), template_crlf());
    const RuntimeSettings& s = settings();
    // The template's values are the defaults apart from fps_unlock.
    RuntimeSettings d = settings_defaults();
    // The built-in default leaves fps_unlock at 0, while the template turns it on and so gives 60.
    // Once that one field is adjusted, the full comparison proves that template and defaults agree
    // everywhere else; a change to one of them needs the same change in the other.
    EXPECT_EQ(d.fps_unlock, 0);
    EXPECT_EQ(s.fps_unlock, 60);
    d.fps_unlock = 60;
    expect_same(s, d);

    const KeyBindingTable& k = key_bindings();
    // The virtual-key codes of letters equal their upper-case ASCII codes, so the character can be
    // the index. The cast keeps the index unsigned.
    EXPECT_EQ(k.bits[(u8)'W'], (u32)PSP_ANALOG_UP);
    // K and SPACE are both bound to CROSS: several keys may press the same button.
    EXPECT_EQ(k.bits[(u8)'K'], (u32)PSP_CROSS);
    EXPECT_EQ(k.bits[VK_SPACE], (u32)PSP_CROSS);
    EXPECT_EQ(k.bits[VK_SHIFT], (u32)PSP_L);
    EXPECT_EQ(k.bits[VK_TAB], (u32)PSP_SELECT);
    EXPECT_EQ(k.bits[VK_LBUTTON], (u32)PSP_R);
    EXPECT_EQ(k.bits[VK_RBUTTON], (u32)PSP_L);
    EXPECT_EQ(settings_fps_unlock(), 60);
    EXPECT_EQ(trusted_root_count(), 0u) << "no root is trusted by default";

    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "config: mouse mode 3, sensitivity 8, aim speed 15.00 deg/100 counts, invert 0, "
                               "fallback 1, fullscreen 0, fps_unlock 60"}));
    EXPECT_FALSE(dedicated_mode());
}

TEST_F(SettingsTest, ExistingFileIsReadNotRewritten) {
    TempDir dir;
    const std::string text = "[mouse]\r\naim_speed = 7.5\r\ninvert_y = 1\r\n[video]\r\nfps_unlock = 30\r\n";
    dir.write_text("ondrel.ini", text);
    settings_load_from((dir.path + "/").c_str());
    // Compared byte for byte: a file that exists belongs to the user, and loading must not add
    // keys or change its line ends.
    EXPECT_EQ(dir.read_text("ondrel.ini"), text);
    EXPECT_EQ(settings().aim_speed, 7.5f);
    EXPECT_EQ(settings_fps_unlock(), 30);
    // Bindings come from the text that is read, and this file has no [keys] section. The template
    // is used as a whole in place of an absent or empty file; it does not fill the gaps of a
    // partial one.
    EXPECT_EQ(key_bindings().bits[(u8)'W'], 0u) << "no compiled-in bindings";
    EXPECT_TRUE(log_contains("aim speed 7.50 deg/100 counts, invert 1, fallback 1, fullscreen 0, fps_unlock 30"));
}

TEST_F(SettingsTest, EmptyFileReadsTheTemplate) {
    TempDir dir;
    // The file exists but holds nothing. The loader then parses the template from memory and
    // leaves the file empty on disk.
    dir.write_text("ondrel.ini", "");
    settings_load_from((dir.path + "/").c_str());
    EXPECT_EQ(dir.read_text("ondrel.ini"), "");
    EXPECT_EQ(settings_fps_unlock(), 60);
    EXPECT_EQ(key_bindings().bits[(u8)'W'], (u32)PSP_ANALOG_UP);
}

TEST_F(SettingsTest, UnreadableSettingsPathIsNotReplaced) {
    TempDir dir;
    dir.mkdirs("ondrel.ini");  // exists, but cannot be read as a file
    settings_load_from((dir.path + "/").c_str());
    struct stat st {};
    // The directory has to be there still: failing to read the path must not lead to it being
    // removed or written over.
    ASSERT_EQ(stat(dir.file("ondrel.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(settings_fps_unlock(), 60);  // the template's values
}

TEST_F(SettingsTest, FileIsCutAfter16383Bytes) {
    TempDir dir;
    std::string text = "[video]\n";
    const std::string tail = "fullscreen = 12345\n";
    while (text.size() < 16383 - 15) text += "; padding padding padding\n";
    // The loop ends at 8 + 630 * 26 = 16388 bytes. Cutting back to 16368 leaves "; padd" of the
    // last comment, and the newline added next brings the text to 16369, which places the start of
    // the last line exactly.
    text.resize(16383 - 15, ' ');  // blank padding on the last comment line
    text += "\n";
    text += tail;
    // 16369 + 19 bytes make 16388, so the file really is longer than what is read.
    ASSERT_GT(text.size(), 16383u);
    dir.write_text("ondrel.ini", text);
    settings_load_from((dir.path + "/").c_str());
    // 16383 - 14 bytes precede the tail line, so 14 of its bytes are read: "fullscreen = 1".
    EXPECT_EQ(settings().fullscreen, 1);
}

TEST_F(SettingsTest, TrustedRootsComeFromTheNamedFiles) {
    TempDir dir;
    // A .der file is taken as it is, one certificate per file. The five bytes are a sequence tag,
    // the length 3 and three content bytes.
    dir.write_file("a.der", {0x30, 3, 1, 2, 3});
    // Two certificates in one PEM file, between other text.
    dir.write_text("b.pem", "x\n-----BEGIN CERTIFICATE-----\nMAMBAgM=\n-----END CERTIFICATE-----\n"
                            "-----BEGIN CERTIFICATE-----\r\nMAIEBQ==\r\n-----END CERTIFICATE-----\r\n");
    dir.write_text("empty.pem", "no certificate here");
    // Names are separated by commas, and blanks around them are dropped. They are looked up in the
    // directory of the settings file.
    dir.write_text("ondrel.ini", "[network]\ntrusted_roots = a.der , b.pem,missing.der,empty.pem\n");
    settings_load_from((dir.path + "/").c_str());
    // One from a.der, two from b.pem and none from the other two names. An unusable file does not
    // stop the ones around it from being loaded.
    ASSERT_EQ(trusted_root_count(), 3u);
    // Roots keep the order of the names and, within a PEM file, the order of its blocks. The first
    // two are identical, so duplicates are not merged.
    const std::vector<std::vector<u8>> want = {{0x30, 3, 1, 2, 3}, {0x30, 3, 1, 2, 3}, {0x30, 2, 4, 5}};
    for (u32 i = 0; i < 3; ++i) {
        u32 length = 0;
        const u8* der = trusted_root(i, &length);
        EXPECT_EQ(std::vector<u8>(der, der + length), want[i]) << i;
    }
    // Valid indices run from 0 to 2. The index equal to the count gives null, and the length
    // pointer may be null for such a call.
    EXPECT_EQ(trusted_root(3, nullptr), nullptr);
    EXPECT_TRUE(log_contains("config: no certificate read from trusted root file missing.der"));
    EXPECT_TRUE(log_contains("config: no certificate read from trusted root file empty.pem"));
    // Loading again replaces the set.
    dir.write_text("ondrel.ini", "[network]\ntrusted_roots =\n");
    // An empty list leaves no roots at all; those from the first load do not stay behind.
    settings_load_from((dir.path + "/").c_str());
    EXPECT_EQ(trusted_root_count(), 0u);
}

TEST_F(SettingsTest, DedicatedFromFile) {
    TempDir dir;
    dir.write_text("ondrel.ini", "[server]\ndedicated = 1\n");
    settings_load_from((dir.path + "/").c_str());
    // The value from the file also reaches the process-wide flag, which other code asks without
    // going through the settings.
    EXPECT_TRUE(dedicated_mode());
    EXPECT_TRUE(settings().dedicated);
    EXPECT_TRUE(log_contains("config: dedicated server mode"));
    // The suffix marks a mode that came from the command line, so it must be absent when the file
    // alone asked for it.
    EXPECT_FALSE(log_contains("(-dedicated)"));
}

TEST_F(SettingsTest, DedicatedFromCommandLine) {
    TempDir dir;
    dir.write_text("ondrel.ini", "[server]\ndedicated = 0\n");
    // Set before loading, as the command-line switch would be. The file's 0 cannot turn it off
    // again, and the settings record is brought into line with the flag.
    set_dedicated_mode(true);
    settings_load_from((dir.path + "/").c_str());
    EXPECT_TRUE(settings().dedicated);
    EXPECT_TRUE(log_contains("config: dedicated server mode (-dedicated)"));
}

TEST_F(SettingsTest, NotDedicatedLogsNothing) {
    TempDir dir;
    dir.write_text("ondrel.ini", "[server]\ndedicated = 0\n");
    settings_load_from((dir.path + "/").c_str());
    EXPECT_FALSE(dedicated_mode());
    // Searches for the bare word, so a message in any wording that mentions dedicated mode would
    // fail here.
    EXPECT_FALSE(log_contains("dedicated"));
}

// A test's settings last as long as the restore it was given: then the settings and bindings
// from before the first change are back, however often the restore was assigned over.
TEST(SettingsForTest, RestorePutsBackWhatWasThereBeforeTheFirstChange) {
    // Copies and not references, because the global records behind settings() and key_bindings()
    // are about to change.
    const RuntimeSettings before = settings();
    const KeyBindingTable keys_before = key_bindings();
    {
        RuntimeSettings a = settings_defaults();
        // Derived from the present port, so the changed value differs from the original whatever
        // that is.
        a.adhoc_port = before.adhoc_port + 1;
        KeyBindingTable ka{};
        ka.bits[u8{'W'}] = PSP_UP | keys_before.bits[u8{'W'}];
        SettingsRestore held = settings_set_for_test(a, ka);
        EXPECT_EQ(settings().adhoc_port, before.adhoc_port + 1);
        EXPECT_EQ(key_bindings().bits[u8{'W'}], ka.bits[u8{'W'}]);
        RuntimeSettings b = a;
        b.adhoc_port = before.adhoc_port + 2;
        // The second call runs while the first restore is still held, and only then is that one
        // assigned over. The assignment must not put the old settings back, which would undo the
        // +2 just made, and the held object must still lead back to the state before the first
        // change.
        held = settings_set_for_test(b, ka);
        EXPECT_EQ(settings().adhoc_port, before.adhoc_port + 2);
        // The duty to restore moves with the object, leaving held with nothing to do. If both kept
        // it, the assignment below would already put the settings back.
        const SettingsRestore moved = std::move(held);
        held = SettingsRestore{};  // an empty restore puts nothing back
        EXPECT_EQ(settings().adhoc_port, before.adhoc_port + 2);
    }
    // At the end of the block moved is destroyed, which returns the port to its original value and
    // not to the +1 of the first change.
    expect_same(settings(), before);
    EXPECT_EQ(std::memcmp(&key_bindings(), &keys_before, sizeof keys_before), 0);
}

TEST(SettingsKeycodes, SdlTranslation) {
    // Left and right Shift, Ctrl and Alt each share one code, as do Return and the keypad's Enter,
    // so a binding works for both keys. F13 has a code even though the settings file accepts no
    // such name. Scancodes without a counterpart, and numbers outside SDL's range such as -1 and
    // 100000, give 0 for no key.
    const std::pair<int, int> keys[] = {
        {SDL_SCANCODE_A, 0x41},         {SDL_SCANCODE_Z, 0x5A},        {SDL_SCANCODE_1, 0x31},
        {SDL_SCANCODE_9, 0x39},         {SDL_SCANCODE_0, 0x30},        {SDL_SCANCODE_F1, 0x70},
        {SDL_SCANCODE_F8, 0x77},        {SDL_SCANCODE_F11, 0x7A},      {SDL_SCANCODE_F12, 0x7B},
        {SDL_SCANCODE_F13, 0x7C},       {SDL_SCANCODE_KP_0, 0x60},     {SDL_SCANCODE_KP_1, 0x61},
        {SDL_SCANCODE_KP_9, 0x69},      {SDL_SCANCODE_RETURN, 0x0D},   {SDL_SCANCODE_KP_ENTER, 0x0D},
        {SDL_SCANCODE_ESCAPE, 0x1B},    {SDL_SCANCODE_SPACE, 0x20},    {SDL_SCANCODE_BACKSPACE, 0x08},
        {SDL_SCANCODE_TAB, 0x09},       {SDL_SCANCODE_LSHIFT, 0x10},   {SDL_SCANCODE_RSHIFT, 0x10},
        {SDL_SCANCODE_LCTRL, 0x11},     {SDL_SCANCODE_RCTRL, 0x11},    {SDL_SCANCODE_LALT, 0x12},
        {SDL_SCANCODE_RALT, 0x12},      {SDL_SCANCODE_UP, 0x26},       {SDL_SCANCODE_DOWN, 0x28},
        {SDL_SCANCODE_LEFT, 0x25},      {SDL_SCANCODE_RIGHT, 0x27},    {SDL_SCANCODE_UNKNOWN, 0},
        {SDL_SCANCODE_AUDIOMUTE, 0},    {-1, 0},                       {100000, 0},
    };
    for (auto [sc, vk] : keys) EXPECT_EQ(vk_from_sdl_scancode(sc), vk) << "scancode " << sc;
    EXPECT_EQ(vk_from_sdl_mouse_button(SDL_BUTTON_LEFT), VK_LBUTTON);
    EXPECT_EQ(vk_from_sdl_mouse_button(SDL_BUTTON_RIGHT), VK_RBUTTON);
    EXPECT_EQ(vk_from_sdl_mouse_button(SDL_BUTTON_MIDDLE), VK_MBUTTON);
    // SDL numbers its mouse buttons from 1, so 0 is no button and has no code.
    EXPECT_EQ(vk_from_sdl_mouse_button(0), 0);
}

}  // namespace
}  // namespace shell_settings_test
