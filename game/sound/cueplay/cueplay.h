// Start-up step of cue playback.
#pragma once

// The classes of sound elements and definitions are the image's own; the word of each that
// tells a sound element from a nested cue holds the image's address of a routine built here.
// The start-up binds whatever address those words hold to the built routines.
void cue_kind_queries_bind();
