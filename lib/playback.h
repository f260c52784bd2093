// One sound at a time played through the default wave output device: takes an MP3
// stream or a WAVE file in memory, readies it and the device (playback_open), plays it
// on a thread of the caller's (playback_run), looped whole or from its loop's end back
// to its start, or once, and ends it from another (playback_stop); meanwhile its volume,
// a pause and the frame being heard are the caller's to set and ask.
#pragma once

#include <stdint.h>

#include "convert/loop_points.h"

enum PlaybackStatus : int32_t {
    playback_ok,
    playback_no_frames,     // no run of frames, nor a WAVE file with sound in it
    playback_decoder_error, // the run could not be decoded
    playback_too_long,      // the image would not fit this target
    playback_out_of_memory,
    playback_no_device, // the default device could not be opened for the sound
    playback_stopped,   // a stop came before the device was opened
    playback_bad_loop,  // the loop given lies outside the sound or is empty
};

struct PlaybackRequest {
    uint32_t convert_flags; // for an MP3 stream; convert_loop_points also has a WAVE
                            // file's smpl chunk read for its loop
    bool once;              // play to the end, then end by itself (loops are not played)
    bool loop_given;        // play `loop`, whatever the tags say
    LoopPoints loop;
};

// Readies the state for a new sound: makes the events (once), forgets a past stop
// and pause. False when the events cannot be made.
bool playback_reset();
// Converts `data` as `request` asks unless it is a RIFF file (which is then copied),
// finds the loop and opens the default device. On playback_ok playback_run must
// follow; on any other status nothing is kept.
PlaybackStatus playback_open(const uint8_t* data, uint32_t size, const PlaybackRequest& request);
// Plays the opened sound until playback_stop (fading it out) or, played once, until
// its end is heard; closes the device and frees what playback_open made; then the
// stop's wait ends.
void playback_run();
// Closes what playback_open opened without playing it.
void playback_close();
// True from a successful playback_open until the device is let go.
bool playback_active();
// Has playback_run fade the sound out over 20 ms from where the device has yet to
// take it and release the device once the fade is heard, and waits until it has,
// for at most 800 ms (a device that stops answering is left to its thread); returns
// at once before playback_open has opened the device, which it then never opens.
void playback_stop();

// The volume, 0 to 1, of the sound playing (reached over a few ms from where the
// device has yet to take it) and of those that follow; 1 to begin with.
void playback_set_volume(double volume);
// Pauses (a fade out like a stop's, the device and the position kept) or resumes (a
// fade in from the frame where the fade out began); either again does nothing.
void playback_pause(bool paused);

struct PlaybackPosition {
    uint32_t frame;      // the frame of the sound being heard now
    uint32_t frames;     // the sound's length
    uint32_t loop_start; // the loop played (0 and `frames` for the whole sound)
    uint32_t loop_end;
    uint32_t sample_rate;
    bool paused; // a pause was asked for and no resume since
};
// Fills *position from the device's own position; false (a zeroed record) when no
// sound is open.
bool playback_position(PlaybackPosition* position);
