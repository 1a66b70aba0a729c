// Test support: what the image holds that the files' static initialisers read and that our code
// does not know yet, put in place as a stand-in for the image before the start-up runs them.
#pragma once

// The scale factors the initialisers multiply their colours by (1 here), and the one point a
// camera file's initialiser copies: constants whose values are not known yet. Each is written
// only while it still holds the start-up's mark of an unknown value.
void static_init_image_values_put();
