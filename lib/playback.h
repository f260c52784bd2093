// One sound at a time looped through the default wave output device: takes an MP3
// stream or a WAVE file in memory, readies it and the device (playback_open), loops it
// on a thread of the caller's (playback_run) and ends it from another (playback_stop).
#pragma once

#include <stdint.h>

enum PlaybackStatus : int32_t {
    playback_ok,
    playback_no_frames,     // no run of frames, nor a WAVE file with sound in it
    playback_decoder_error, // the run could not be decoded
    playback_too_long,      // the image would not fit this target
    playback_out_of_memory,
    playback_no_device, // the default device could not be opened for the sound
    playback_stopped,   // a stop came before the device was opened
};

// Readies the state for a new sound: makes the events (once) and forgets a past
// stop. False when the events cannot be made.
bool playback_reset();
// Converts `data` with `convert_flags` unless it is a RIFF file (which is then copied,
// never written to), makes the play buffers and opens the default device. On
// playback_ok playback_run must follow; on any other status nothing is kept.
PlaybackStatus playback_open(const uint8_t* data, uint32_t size, uint32_t convert_flags);
// Loops the opened sound until playback_stop, fades it out, closes the device and
// frees what playback_open made; then the stop's wait ends.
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
