// The player's shell: each target's entry (the single-instance toggle and the
// control loop) and the looping playback of the embedded stream that it starts
// when it becomes the running instance and stops on request.
#pragma once

// The executable's own module handle, stored once by the entry before playback starts.
extern void* app_instance;

// Starts the playback thread for the embedded stream (resources/stream_resource.h).
void start_playback();
// Stops it as playback_stop does (lib/playback.h): a fade, a wait of 800 ms at most,
// and at once while the stream is still being converted, the device then never opened.
void stop_playback();
