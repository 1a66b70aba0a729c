// Test support: what the image holds that the files' static initialisers read and that our code
// does not know yet, put in place as a stand-in for the image before the start-up runs them.
#pragma once

// The one point a camera file's initialiser copies (its two non-zero parts): constants whose
// values are not known yet. Each is written only while it still holds the start-up's mark of an
// unknown value.
void static_init_image_values_put();
