// The text-input window: request state shared with the guest side, and the window itself,
// drawn and served on the window thread.
#include "runtime/shell/text_input.h"
#include <SDL.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include "runtime/core/log.h"
#include "runtime/core/text.h"
#include "runtime/shell/window.h"

namespace {
// ---- request record (guest threads and the window thread) ---------------------------------
std::atomic<i32> g_state{OSK_IDLE};
// Held just for the copies in and out. g_prompt, g_initial and g_limit travel from the requester
// to the window, g_result travels back, and g_state tells each side when the other has finished
// writing.
std::mutex g_text_mutex;  // guards the three texts and the limit
char g_prompt[128];
char g_initial[512];
i32 g_limit = 500;
char g_result[512];
// SDL's id of the open text window, 0 while there is none. It mirrors g_tw.id so that other
// threads need not touch g_tw.
std::atomic<u32> g_window_id{0};

// ---- the window (window thread only) --------------------------------------------------------
constexpr int WIN_W = 460, WIN_H = 150;
constexpr int GLYPH_SCALE = 2, GLYPH_W = 5, GLYPH_H = 7;
constexpr int ADVANCE = (GLYPH_W + 1) * GLYPH_SCALE;  // 12 pixels per character
constexpr int TEXT_H = GLYPH_H * GLYPH_SCALE;         // 14 pixels
const SDL_Rect LABEL_RECT{12, 10, 424, 20};
const SDL_Rect EDIT_RECT{12, 34, 424, 24};
const SDL_Rect OK_RECT{260, 72, 80, 26};
const SDL_Rect CANCEL_RECT{350, 72, 80, 26};
constexpr int EDIT_PAD = 4;
// 416 usable pixels at 12 each give 34 whole characters.
constexpr int EDIT_VISIBLE = (424 - 2 * EDIT_PAD) / ADVANCE;  // characters shown at once

// The values 0 to 2 are also the Tab order, which on_key steps through modulo 3. C_NONE has to
// stay outside that range, since the focus is never on nothing.
enum Control { C_EDIT = 0, C_OK = 1, C_CANCEL = 2, C_NONE = 3 };

// State of the one text window; a null win means that none is open. The text is Latin-1, one byte
// per character, so len, caret, anchor and scroll are plain byte indexes. Editing keeps caret and
// anchor within 0 .. len and a terminating zero at text[len]. Assigning a fresh TextWindow{}
// resets everything at once.
struct TextWindow {
    SDL_Window* win = nullptr;
    SDL_Window* owner = nullptr;
    u32 id = 0;
    char label[128] = {};
    char text[512] = {};
    int len = 0;
    int caret = 0;   // insertion point
    int anchor = 0;  // other end of the selection (== caret: nothing selected)
    int scroll = 0;  // first character shown
    int limit = 500;
    int focus = C_EDIT;
    int pressed = C_NONE;  // button under a mouse press
};
TextWindow g_tw;

// A 5 x 7 font for the printable ASCII characters 32..126; bit 4 of each row byte is the
// leftmost pixel.
const u8 FONT[95][7] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  //  
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04},  // !
    {0x0A, 0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00},  // "
    {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A},  // #
    {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04},  // $
    {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03},  // %
    {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D},  // &
    {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00},  // '
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02},  // (
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},  // )
    {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00},  // *
    {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},  // +
    {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08},  // ,
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},  // -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C},  // .
    {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00},  // /
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00},  // :
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08},  // ;
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02},  // <
    {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00},  // =
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08},  // >
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},  // ?
    {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E},  // @
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},  // B
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},  // C
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C},  // D
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},  // F
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},  // G
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // H
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // I
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},  // J
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},  // L
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},  // M
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},  // N
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // O
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},  // P
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},  // Q
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},  // R
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},  // S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},  // V
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},  // W
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},  // X
    {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04},  // Y
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},  // Z
    {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E},  // [
    {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00},  // backslash
    {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E},  // ]
    {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00},  // ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},  // _
    {0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00},  // `
    {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F},  // a
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E},  // b
    {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E},  // c
    {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F},  // d
    {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E},  // e
    {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08},  // f
    {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E},  // g
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11},  // h
    {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E},  // i
    {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C},  // j
    {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12},  // k
    {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // l
    {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11},  // m
    {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11},  // n
    {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E},  // o
    {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10},  // p
    {0x00, 0x00, 0x0D, 0x13, 0x0F, 0x01, 0x01},  // q
    {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10},  // r
    {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E},  // s
    {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06},  // t
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D},  // u
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04},  // v
    {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A},  // w
    {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11},  // x
    {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E},  // y
    {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F},  // z
    {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02},  // {
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // |
    {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08},  // }
    {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00},  // ~
};

// Bounded copy that always terminates.

// ---- drawing --------------------------------------------------------------------------------
Uint32 rgb(SDL_Surface* s, u32 c) { return SDL_MapRGB(s->format, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

// Colours are 0xRRGGBB here and in the functions built on this one; rgb() turns them into the
// pixel format of the surface.
void fill(SDL_Surface* s, int x, int y, int w, int h, u32 c) {
    SDL_Rect r{x, y, w, h};
    SDL_FillRect(s, &r, rgb(s, c));
}

// The border grows inward from the edges of the rectangle, so a thicker one does not paint outside
// r.
void frame(SDL_Surface* s, const SDL_Rect& r, u32 c, int thickness) {
    fill(s, r.x, r.y, r.w, thickness, c);
    fill(s, r.x, r.y + r.h - thickness, r.w, thickness, c);
    fill(s, r.x, r.y, thickness, r.h, c);
    fill(s, r.x + r.w - thickness, r.y, thickness, r.h, c);
}

// Each font pixel becomes a 2 x 2 block, so a glyph covers 10 x 14 pixels. For '!' (33) the glyph
// is FONT[1]; its row byte 0x04 matches 0x10 >> 2, which puts a block at x + 4. Background pixels
// are left alone, so the caller has to paint the background first.
void draw_char(SDL_Surface* s, int x, int y, u8 ch, u32 c) {
    // Latin-1 letters above 126 are accepted by the editor but have no glyph, so they show as
    // boxes while the stored text keeps their real value. The test also keeps the FONT index
    // within 0 .. 94.
    if (ch < 32 || ch > 126) {  // no glyph: an empty box
        frame(s, SDL_Rect{x, y, GLYPH_W * GLYPH_SCALE, TEXT_H}, c, 1);
        return;
    }
    const u8* g = FONT[ch - 32];
    for (int row = 0; row < GLYPH_H; ++row)
        for (int col = 0; col < GLYPH_W; ++col)
            if (g[row] & (0x10 >> col))
                fill(s, x + col * GLYPH_SCALE, y + row * GLYPH_SCALE, GLYPH_SCALE, GLYPH_SCALE, c);
}

void draw_text(SDL_Surface* s, int x, int y, const char* t, int n, u32 c) {
    for (int i = 0; i < n; ++i) draw_char(s, x + i * ADVANCE, y, (u8)t[i], c);
}

void draw_button(SDL_Surface* s, const SDL_Rect& r, const char* caption, bool is_default, bool focused,
                 bool pressed) {
    fill(s, r.x, r.y, r.w, r.h, pressed ? 0xCCE4F7 : 0xE1E1E1);
    frame(s, r, (is_default || focused) ? 0x0078D7 : 0xADADAD, is_default ? 2 : 1);
    const int n = (int)std::strlen(caption);
    // The last character's advance ends in a gap of GLYPH_SCALE pixels, which is added back so
    // that the visible glyphs are centred. "OK" takes 24 - 2 = 22 of the 80 pixels and starts (80
    // - 24 + 2) / 2 = 29 pixels in.
    draw_text(s, r.x + (r.w - n * ADVANCE + GLYPH_SCALE) / 2, r.y + (r.h - TEXT_H) / 2, caption, n, 0x000000);
    if (focused) {  // focus mark inside the border
        SDL_Rect in{r.x + 4, r.y + 4, r.w - 8, r.h - 8};
        frame(s, in, 0x505050, 1);
    }
}

// The selected characters are [selection_lo(), selection_hi()).
int selection_lo() { return g_tw.caret < g_tw.anchor ? g_tw.caret : g_tw.anchor; }
// The caret can lie on either side of the anchor, depending on the direction of the selection.
// Both functions return the caret when nothing is selected.
int selection_hi() { return g_tw.caret < g_tw.anchor ? g_tw.anchor : g_tw.caret; }

// Scrolls by the least amount that brings the caret back into view. The caret may stand right
// after the last of the 34 visible characters: with scroll 0, caret 34 changes nothing and caret
// 40 moves scroll to 6.
void keep_caret_visible() {
    if (g_tw.caret < g_tw.scroll) g_tw.scroll = g_tw.caret;
    if (g_tw.caret > g_tw.scroll + EDIT_VISIBLE) g_tw.scroll = g_tw.caret - EDIT_VISIBLE;
    if (g_tw.scroll < 0) g_tw.scroll = 0;
}

// Repaints the whole window from g_tw; there is no partial update, so a change to g_tw shows up
// after the next call. Without a window it does nothing.
void redraw() {
    if (!g_tw.win) return;
    // Fetched anew for each repaint because SDL invalidates a window's surface when the window is
    // resized.
    SDL_Surface* s = SDL_GetWindowSurface(g_tw.win);
    if (!s) return;
    fill(s, 0, 0, s->w, s->h, 0xF0F0F0);
    draw_text(s, LABEL_RECT.x, LABEL_RECT.y + (LABEL_RECT.h - TEXT_H) / 2, g_tw.label, (int)std::strlen(g_tw.label),
              0x000000);

    fill(s, EDIT_RECT.x, EDIT_RECT.y, EDIT_RECT.w, EDIT_RECT.h, 0xFFFFFF);
    frame(s, EDIT_RECT, g_tw.focus == C_EDIT ? 0x0078D7 : 0x7A7A7A, 1);
    // Adjusting the scroll here spares the editing functions from doing it; they just move the
    // caret. It has to come before the loop and the caret drawing, which both subtract scroll.
    keep_caret_visible();
    SDL_Rect inner{EDIT_RECT.x + 1, EDIT_RECT.y + 1, EDIT_RECT.w - 2, EDIT_RECT.h - 2};
    // Keeps characters and selection bars off the border of the edit line. The clip rectangle
    // belongs to the surface and stays in force until it is reset, so the buttons could not be
    // drawn without the reset below.
    SDL_SetClipRect(s, &inner);
    const int tx = EDIT_RECT.x + EDIT_PAD, ty = EDIT_RECT.y + (EDIT_RECT.h - TEXT_H) / 2;
    const int lo = selection_lo();
    const int hi = selection_hi();
    // The <= draws one character more than EDIT_VISIBLE, filling the remainder at the right end.
    // That 35th character starts at x = 16 + 34 * 12 = 424 and still ends inside the clip
    // rectangle.
    for (int i = g_tw.scroll; i < g_tw.len && i <= g_tw.scroll + EDIT_VISIBLE; ++i) {
        const int x = tx + (i - g_tw.scroll) * ADVANCE;
        const bool selected = i >= lo && i < hi;
        // The bar is exactly one advance wide, so the bars of neighbouring selected characters
        // join without stripes between them.
        if (selected) fill(s, x - 1, ty - 2, ADVANCE, TEXT_H + 4, 0x0078D7);
        draw_char(s, x, ty, (u8)g_tw.text[i], selected ? 0xFFFFFF : 0x000000);
    }
    // Two pixels to the left of the character's cell is the gap after the previous glyph, so the
    // caret line covers neither of them.
    if (g_tw.focus == C_EDIT) fill(s, tx + (g_tw.caret - g_tw.scroll) * ADVANCE - 2, ty - 2, 1, TEXT_H + 4, 0x000000);
    SDL_SetClipRect(s, nullptr);

    // OK is the default button unless Cancel has the focus.
    draw_button(s, OK_RECT, "OK", g_tw.focus != C_CANCEL, g_tw.focus == C_OK, g_tw.pressed == C_OK);
    draw_button(s, CANCEL_RECT, "Cancel", g_tw.focus == C_CANCEL, g_tw.focus == C_CANCEL, g_tw.pressed == C_CANCEL);
    SDL_UpdateWindowSurface(g_tw.win);
}

// ---- editing ----------------------------------------------------------------------------------
void select_all() {
    g_tw.anchor = 0;
    g_tw.caret = g_tw.len;
}

bool has_selection() { return g_tw.caret != g_tw.anchor; }

// The + 1 moves the terminating zero along with the tail. With "abcdef" and characters 1 and 2
// selected, the 4 bytes "def" plus zero move to index 1, leaving "adef" and len 4. With nothing
// selected the text stays as it is.
void delete_selection() {
    const int lo = selection_lo();
    const int hi = selection_hi();
    std::memmove(g_tw.text + lo, g_tw.text + hi, (std::size_t)(g_tw.len - hi + 1));
    g_tw.len -= hi - lo;
    g_tw.caret = g_tw.anchor = lo;
}

// An index outside the text is ignored, which makes Delete at the end of the line harmless. The
// caret and anchor are not touched; a caller that removes a character before them has to move them
// itself.
void delete_at(int i) {
    if (i < 0 || i >= g_tw.len) return;
    std::memmove(g_tw.text + i, g_tw.text + i + 1, (std::size_t)(g_tw.len - i));
    --g_tw.len;
}

// Inserts 8-bit characters at the caret, replacing the selection; characters beyond the limit
// are refused.
void insert_text(const char* t, int n) {
    if (has_selection()) delete_selection();
    // The length is tested again for each character, so text that is too long is inserted up to
    // the limit and the rest is dropped. The second bound keeps the last byte of the array free
    // for the terminating zero.
    for (int i = 0; i < n && g_tw.len < g_tw.limit && g_tw.len < (int)sizeof g_tw.text - 1; ++i) {
        // Opens a gap of one byte at the caret by moving the tail and its terminating zero, so the
        // text is a valid string after each round.
        std::memmove(g_tw.text + g_tw.caret + 1, g_tw.text + g_tw.caret, (std::size_t)(g_tw.len - g_tw.caret + 1));
        g_tw.text[g_tw.caret++] = t[i];
        ++g_tw.len;
    }
    g_tw.anchor = g_tw.caret;
}

// UTF-8 (SDL's text) to 8-bit Latin-1: characters outside it become '?', control characters are
// dropped, and the conversion stops at a line break. Returns the number of bytes written.
int utf8_to_latin1(const char* in, char* out, int cap) {
    int n = 0;
    const std::size_t len = std::strlen(in);
    for (std::size_t i = 0; i < len && n < cap;) {
        u32 cp;
        const std::size_t used = utf8_decode(in + i, len - i, &cp);
        // Without this exit the loop would never end, as i would stop advancing.
        if (used == 0) break;  // a sequence cut off at the end
        i += used;
        if (cp == '\r' || cp == '\n') break;
        if (is_control_char(cp)) continue;
        out[n++] = latin1_char(cp);
    }
    return n;
}

void copy_selection_to_clipboard() {
    if (!has_selection()) return;
    // A Latin-1 character takes at most two bytes in UTF-8, so even 511 selected characters need
    // 1022 bytes and fit together with the zero.
    char utf8[1024];
    const int lo = selection_lo();
    const std::size_t n = latin1_to_utf8(g_tw.text + lo, (std::size_t)(selection_hi() - lo), utf8, sizeof utf8 - 1);
    utf8[n] = 0;
    SDL_SetClipboardText(utf8);
}

void paste_from_clipboard() {
    char* clip = SDL_GetClipboardText();
    if (!clip) return;
    // A longer clipboard text is cut to 512 characters here, which loses nothing the edit line
    // could take, since the limit is at most 500.
    char buf[512];
    const int n = utf8_to_latin1(clip, buf, (int)sizeof buf);
    SDL_free(clip);
    insert_text(buf, n);
}

// ---- outcome ------------------------------------------------------------------------------------
void close_window(i32 outcome) {
    if (outcome == OSK_CONFIRMED) {
        std::lock_guard<std::mutex> lock(g_text_mutex);
        copy_cut(g_result, sizeof g_result, g_tw.text);
    }
    SDL_StopTextInput();
    SDL_DestroyWindow(g_tw.win);
    // Saved because the reset on the next line clears it, and it is still needed to raise the main
    // window.
    SDL_Window* owner = g_tw.owner;
    g_tw = TextWindow{};
    g_window_id.store(0, std::memory_order_relaxed);
    g_state.store(outcome, std::memory_order_release);
    if (owner) SDL_RaiseWindow(owner);
}

// C_EDIT and C_NONE do nothing. For the two buttons g_tw is already reset on return, so callers
// must not go on using its old contents.
void press(int control) {
    if (control == C_OK) close_window(OSK_CONFIRMED);
    else if (control == C_CANCEL) close_window(OSK_CANCELLED);
}

bool inside(const SDL_Rect& r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// The edges are half-open and the three rectangles do not overlap, so the order of the tests does
// not matter.
int control_at(int x, int y) {
    if (inside(EDIT_RECT, x, y)) return C_EDIT;
    if (inside(OK_RECT, x, y)) return C_OK;
    if (inside(CANCEL_RECT, x, y)) return C_CANCEL;
    return C_NONE;
}

// The first switch serves keys that work whatever has the focus; the second serves the edit line
// alone. Letters are not inserted here: they arrive separately as SDL_TEXTINPUT events.
void on_key(const SDL_KeyboardEvent& k) {
    if (k.type != SDL_KEYDOWN) return;
    const SDL_Keycode key = k.keysym.sym;
    const bool shift = (k.keysym.mod & KMOD_SHIFT) != 0;
    const bool ctrl = (k.keysym.mod & KMOD_CTRL) != 0;
    switch (key) {
        case SDLK_RETURN:
        // Enter activates the button that redraw() marks as the default: Cancel when it has the
        // focus, otherwise OK, also from the edit line.
        case SDLK_KP_ENTER: press(g_tw.focus == C_CANCEL ? C_CANCEL : C_OK); return;
        case SDLK_ESCAPE: press(C_CANCEL); return;
        case SDLK_TAB:
            // Adding 2 modulo 3 is one step back: from the edit line (0) Shift+Tab goes to Cancel
            // (2), and from OK (1) to the edit line (0).
            g_tw.focus = (g_tw.focus + (shift ? 2 : 1)) % 3;
            if (g_tw.focus == C_EDIT) select_all();
            redraw();
            return;
        case SDLK_SPACE:
            if (g_tw.focus != C_EDIT) press(g_tw.focus);  // in the edit line space is text
            return;
        default: break;
    }
    if (g_tw.focus != C_EDIT) return;
    const int lo = selection_lo();
    const int hi = selection_hi();
    switch (key) {
        case SDLK_BACKSPACE:
            if (has_selection()) {
                delete_selection();
            } else if (g_tw.caret > 0) {
                // The caret steps back first, so the character before it is removed: in "abcd"
                // with caret 3, index 2 goes and "abd" is left. The anchor has to follow, or the
                // difference would count as a selection.
                delete_at(--g_tw.caret);
                g_tw.anchor = g_tw.caret;
            }
            break;
        case SDLK_DELETE:
            if (has_selection()) delete_selection();
            else delete_at(g_tw.caret);
            break;
        case SDLK_LEFT:
            // With Shift the anchor stays put and the selection grows or shrinks. Without it, an
            // existing selection collapses to its left end instead of moving by one: caret 5 and
            // anchor 2 both become 2. The Right key mirrors this with the right end.
            if (shift) g_tw.caret = g_tw.caret > 0 ? g_tw.caret - 1 : 0;
            else g_tw.caret = g_tw.anchor = has_selection() ? lo : (g_tw.caret > 0 ? g_tw.caret - 1 : 0);
            break;
        case SDLK_RIGHT:
            if (shift) g_tw.caret = g_tw.caret < g_tw.len ? g_tw.caret + 1 : g_tw.len;
            else g_tw.caret = g_tw.anchor = has_selection() ? hi : (g_tw.caret < g_tw.len ? g_tw.caret + 1 : g_tw.len);
            break;
        case SDLK_HOME:
            g_tw.caret = 0;
            if (!shift) g_tw.anchor = 0;
            break;
        case SDLK_END:
            g_tw.caret = g_tw.len;
            if (!shift) g_tw.anchor = g_tw.len;
            break;
        case SDLK_c:
            if (ctrl) copy_selection_to_clipboard();
            break;
        case SDLK_x:
            if (ctrl && has_selection()) {
                copy_selection_to_clipboard();
                delete_selection();
            }
            break;
        case SDLK_v:
            if (ctrl) paste_from_clipboard();
            break;
        // Keys that change nothing skip the repaint.
        default: return;
    }
    redraw();
}

void on_mouse_button(const SDL_MouseButtonEvent& b) {
    if (b.button != SDL_BUTTON_LEFT) return;
    const int c = control_at(b.x, b.y);
    if (b.type == SDL_MOUSEBUTTONDOWN) {
        if (c == C_EDIT) {
            // Adding half an advance picks the nearer gap between characters. With scroll 0 the
            // third character starts at x = 40: a click at 45 gives (45 - 16 + 6) / 12 = 2, before
            // it, and one at 46 gives 3, after it.
            int pos = g_tw.scroll + (b.x - (EDIT_RECT.x + EDIT_PAD) + ADVANCE / 2) / ADVANCE;
            if (pos < 0) pos = 0;
            if (pos > g_tw.len) pos = g_tw.len;
            g_tw.caret = g_tw.anchor = pos;
            g_tw.focus = C_EDIT;
        } else if (c == C_OK || c == C_CANCEL) {
            g_tw.focus = c;
            g_tw.pressed = c;
        }
        redraw();
        return;
    }
    // A button acts when the press is released over it.
    const int was = g_tw.pressed;
    // Cleared before acting, so a press released elsewhere is forgotten and the repaint shows the
    // button raised again.
    g_tw.pressed = C_NONE;
    if (was != C_NONE && was == c) press(c);
    else redraw();
}

// Window that an event belongs to, 0 for types not listed. Motion and wheel events are listed
// although the window has no use for them, so that osk_handle_event still claims them.
u32 event_window_id(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT: return e.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP: return e.key.windowID;
        case SDL_TEXTINPUT: return e.text.windowID;
        case SDL_TEXTEDITING: return e.edit.windowID;
        case SDL_MOUSEMOTION: return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return e.button.windowID;
        case SDL_MOUSEWHEEL: return e.wheel.windowID;
        default: return 0;
    }
}
}  // namespace

// ---- guest side -----------------------------------------------------------------------------
i32 osk_request(const char* prompt, const char* initial_text, i32 limit) {
    {
        std::lock_guard<std::mutex> lock(g_text_mutex);
        copy_cut(g_prompt, sizeof g_prompt, prompt);
        copy_cut(g_initial, sizeof g_initial, initial_text);
        // A limit outside 1 .. 500 becomes 500: 16 stays 16, while 0 and 600 both give 500.
        g_limit = (limit >= 1 && limit <= 500) ? limit : 500;
    }
    // Stored before the window thread is notified, because that thread may open the window at
    // once; storing it afterwards could overwrite OSK_OPEN.
    g_state.store(OSK_REQUESTED, std::memory_order_release);
    if (!window_post_text_input_open()) {
        // No window thread serves requests (no display): answer at once instead of never.
        log_printf("osk: no window for text input, cancelled");
        g_state.store(OSK_CANCELLED, std::memory_order_release);
    }
    return 1;
}

// Returns 1 for confirmed, -1 for cancelled and 0 while there is no outcome. An outcome is
// reported once: reading it sets the state back to OSK_IDLE, so the next call returns 0. This also
// happens when dst is null, and the text is then not delivered.
i32 osk_poll(char* dst, u32 dst_len) {
    const i32 s = g_state.load(std::memory_order_acquire);
    if (s == OSK_CONFIRMED) {
        if (dst && dst_len > 0) {
            std::lock_guard<std::mutex> lock(g_text_mutex);
            copy_cut(dst, dst_len, g_result);
        }
        g_state.store(OSK_IDLE, std::memory_order_release);
        return 1;
    }
    if (s == OSK_CANCELLED) {
        g_state.store(OSK_IDLE, std::memory_order_release);
        return -1;
    }
    return 0;
}

// Looks at the state without consuming an outcome, unlike osk_poll.
i32 osk_state() { return g_state.load(std::memory_order_acquire); }
u32 osk_window_id() { return g_window_id.load(std::memory_order_acquire); }
i32 osk_limit() {
    std::lock_guard<std::mutex> lock(g_text_mutex);
    return g_limit;
}

// ---- window thread --------------------------------------------------------------------------
void osk_open_window(SDL_Window* owner) {
    if (g_tw.win) return;
    // Prepared in a local copy, so a failed window creation leaves g_tw untouched and still
    // without a window.
    TextWindow tw;
    {
        std::lock_guard<std::mutex> lock(g_text_mutex);
        copy_cut(tw.label, sizeof tw.label, g_prompt[0] ? g_prompt : "Text:");
        copy_cut(tw.text, sizeof tw.text, g_initial);
        tw.limit = g_limit;
    }
    tw.len = (int)std::strlen(tw.text);
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (owner) {  // centred on the main window
        int ox, oy, ow, oh;
        SDL_GetWindowPosition(owner, &ox, &oy);
        SDL_GetWindowSize(owner, &ow, &oh);
        // The middle of the owner minus half of this window: an owner at x = 100 and 960 wide has
        // its middle at 580, so the window starts at 350.
        x = (ox + ox + ow) / 2 - WIN_W / 2;
        y = (oy + oy + oh) / 2 - WIN_H / 2;
    }
    tw.win = SDL_CreateWindow("Enter text", x, y, WIN_W, WIN_H, SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP);
    if (!tw.win) {
        log_printf("osk: cannot open the text window (%s), cancelled", SDL_GetError());
        // The requester still gets an answer through osk_poll instead of waiting for a window that
        // will not appear.
        g_state.store(OSK_CANCELLED, std::memory_order_release);
        return;
    }
    if (owner) SDL_SetWindowModalFor(tw.win, owner);
    tw.owner = owner;
    tw.id = SDL_GetWindowID(tw.win);
    g_tw = tw;
    // Works on g_tw, so it has to follow the assignment. With everything selected, the first typed
    // character replaces the initial text.
    select_all();
    g_tw.focus = C_EDIT;
    SDL_StartTextInput();
    SDL_RaiseWindow(g_tw.win);
    SDL_SetWindowInputFocus(g_tw.win);
    redraw();
    // The id is published before the state, so a thread that sees OSK_OPEN with acquire order also
    // finds the id of the window.
    g_window_id.store(g_tw.id, std::memory_order_release);
    g_state.store(OSK_OPEN, std::memory_order_release);
}

// Drops the window and any request without an outcome: osk_poll returns 0 afterwards, not -1. It
// changes g_tw without a lock and therefore belongs on the window thread.
void osk_shutdown() {
    if (g_tw.win) {
        SDL_StopTextInput();
        SDL_DestroyWindow(g_tw.win);
    }
    g_tw = TextWindow{};
    g_window_id.store(0, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(g_text_mutex);
        g_prompt[0] = g_initial[0] = g_result[0] = 0;
        g_limit = 500;
    }
    g_state.store(OSK_IDLE, std::memory_order_release);
}

// True means that the event was addressed to the text window, even if nothing was done with it;
// false leaves it to the caller. An event may close the window, so g_tw is not used after the
// switch.
bool osk_handle_event(const SDL_Event& e) {
    if (!g_tw.win || event_window_id(e) != g_tw.id) return false;
    switch (e.type) {
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) press(C_CANCEL);
            else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                redraw();
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: on_key(e.key); break;
        case SDL_TEXTINPUT:
            if (g_tw.focus == C_EDIT) {
                // SDL delivers typed text in an array of 32 bytes, so one event always fits.
                char buf[64];
                const int n = utf8_to_latin1(e.text.text, buf, (int)sizeof buf);
                insert_text(buf, n);
                redraw();
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: on_mouse_button(e.button); break;
        default: break;
    }
    return true;
}
