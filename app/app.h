// The player's shell: each target's entry (the single-instance toggle and the
// control loop) and the looping playback of the embedded stream that it starts
// when it becomes the running instance and stops on request.
#pragma once

#include <stdint.h>

// Identifier of the embedded stream, of type name "RC_RTDATA".
enum { APP_STREAM_ID = 1000 };

// The executable's own module handle, stored once by the entry before playback starts.
extern void* app_instance;

// Starts the playback thread for the embedded resource `resource_id`.
void start_playback(uint32_t resource_id);
// Has the playback thread fade the sound out over 20 ms from where the device has yet
// to take it and release the device once the fade is heard, and waits until it has,
// for at most 800 ms (a device that stops answering is left to the process's end);
// returns at once while the stream is still being converted, and the device is then
// never opened.
void stop_playback();
