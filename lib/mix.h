// What the device is to play, frame by frame: the sound from a cursor on, through its
// loop (or once to its end), under a volume that ramps to each new setting and a fade
// that silences it for a pause or a stop and brings it back on a resume. Takes the
// sound and a state; renders frames and moves the state on, or only moves it, so that a
// state kept where a change was made tells the frame at any later point.
#pragma once

#include "platform/platform.h"

struct MixSound {
    const uint8_t* data; // the sample data
    const WaveFormat* format;
    uint32_t frames;      // its length in sample frames
    uint32_t loop_start;  // frames loop_start to loop_end - 1 repeat once loop_end is
    uint32_t loop_end;    // reached (0 and `frames` for the whole sound)
    bool once;            // plays 0 to `frames` once, then falls silent for good
    bool scalable;        // fade_supported(format); else volume and fades are not applied
    uint32_t ramp_length; // frames over which a new volume is reached
    uint32_t fade_length; // frames of a fade out or in
};

enum MixFade : uint32_t {
    mix_steady,
    mix_fading_out,
    mix_fading_in,
    mix_silent, // faded out: the cursor stands where the fade began
    mix_ended,  // played once to the end: the cursor stands at `frames`
};

struct MixState {
    uint32_t cursor; // the frame of the sound that plays next
    uint32_t held;   // where the fade out began
    MixFade fade;
    uint32_t fade_done; // frames of the fade played
    double volume_from; // the volume ramps from here
    double volume_to;   // to here
    uint32_t ramp_done; // over ramp_length frames, of which these are played
};

// The state at the sound's first frame at `volume`, steady.
MixState mix_start(double volume);
// Writes the next `count` frames to `dst` and moves the state past them.
void mix_render(const MixSound& sound, MixState* state, uint8_t* dst, uint32_t count);
// Moves the state past `count` frames as mix_render would, without writing them.
void mix_advance(const MixSound& sound, MixState* state, uint32_t count);
// Ramps from the volume at this frame to `volume`.
void mix_set_volume(const MixSound& sound, MixState* state, double volume);
// Fades out from this frame (a pause or a stop); nothing once silent or fading out.
void mix_fade_out(const MixSound& sound, MixState* state);
// Fades in from where the fade out began, or turns a fade out back where it stands;
// nothing while audible or after the end.
void mix_fade_in(const MixSound& sound, MixState* state);
