// Key codes of the runtime: Windows virtual-key numbers (0..255) are the one key-code space of
// the settings file, the key bindings, the window's key latches and the input poll. SDL key and
// mouse-button numbers are translated into it at the window.
#pragma once

// Mouse buttons
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_CANCEL = 0x03;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_XBUTTON1 = 0x05;
constexpr int VK_XBUTTON2 = 0x06;

// Editing and control keys
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;  // ALT
constexpr int VK_PAUSE = 0x13;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;  // page up
constexpr int VK_NEXT = 0x22;   // page down
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_SNAPSHOT = 0x2C;  // print screen
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;

// Digits and letters are their upper-case ASCII codes.
constexpr int VK_0 = 0x30;  // .. VK_0 + 9
constexpr int VK_A = 0x41;  // .. VK_A + 25

constexpr int VK_LWIN = 0x5B;
constexpr int VK_RWIN = 0x5C;
constexpr int VK_APPS = 0x5D;

// Numeric keypad
constexpr int VK_NUMPAD0 = 0x60;  // .. VK_NUMPAD0 + 9
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;

// Function keys F1..F24 are VK_F1 + (n - 1).
constexpr int VK_F1 = 0x70;
constexpr int VK_F8 = 0x77;
constexpr int VK_F11 = 0x7A;
constexpr int VK_F12 = 0x7B;
constexpr int VK_F24 = 0x87;

constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;

// Punctuation keys (US layout positions)
constexpr int VK_OEM_1 = 0xBA;       // ;:
constexpr int VK_OEM_PLUS = 0xBB;    // =+
constexpr int VK_OEM_COMMA = 0xBC;   // ,<
constexpr int VK_OEM_MINUS = 0xBD;   // -_
constexpr int VK_OEM_PERIOD = 0xBE;  // .>
constexpr int VK_OEM_2 = 0xBF;       // /?
constexpr int VK_OEM_3 = 0xC0;       // `~
constexpr int VK_OEM_4 = 0xDB;       // [{
constexpr int VK_OEM_5 = 0xDC;       // \|
constexpr int VK_OEM_6 = 0xDD;       // ]}
constexpr int VK_OEM_7 = 0xDE;       // '"
constexpr int VK_OEM_102 = 0xE2;     // the extra key beside left shift on ISO keyboards

// The virtual key of an SDL scancode (SDL_Scancode value); 0 when the key has none. Left and
// right SHIFT, CTRL and ALT all give the one code of their kind, and the keypad ENTER gives
// VK_RETURN, as the keyboard messages of the original platform do.
int vk_from_sdl_scancode(int scancode);

// The virtual key of an SDL mouse button (SDL_BUTTON_LEFT ..); 0 when the button has none.
int vk_from_sdl_mouse_button(int button);
