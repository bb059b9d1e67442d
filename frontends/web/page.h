// What the web page offers the web front end: the functions of page_library.js, which hand over to
// the page's host for this run (page/zem_web.js). The program calls them; the page never calls into
// the program. What the page has for it (keys, a request to quit, how much sound it wants, a
// request for a dump) waits until the program asks, at its frame boundaries.
//
// Two of them return only when the page says so (ASYNCIFY imports): zem_wait_frame, which gives the
// browser its turn, and zem_save_file, which may wait on a file picker.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- picture
// The frame, 720x400 pixels row by row in the canvas's order (the bytes red, green, blue, alpha),
// and 400 flags, non-zero for each pixel row that changed since the last call. Only those rows are
// read, copied before the call returns, and put into the canvas at the next display refresh.
void zem_present(const uint32_t* pixels, const uint8_t* row_changed);

// ---- time
// At each frame boundary: returns when the next frame is due by the page's clock (70.087 frames a
// second), at once in a script's virtual time. Returns how many milliseconds of the page's time the
// machine did not run: a stall it does not make up, or the time the page was hidden.
int zem_wait_frame(void);

// ---- sound: mono, 16-bit, 49716 Hz
// How many samples the page wants now to keep its queue full (the real rate by its clock while it
// cannot play yet, 0 while hidden).
int zem_audio_wanted(void);
// The next samples of the stream; copied before the call returns.
void zem_audio(const int16_t* samples, int count);

// ---- keys
// The next key pressed, as the browser names it (KeyboardEvent.key: "ArrowUp", "F10", "a", "é"),
// written into name (at most size bytes with the closing NUL). Returns 0 when none waits.
int zem_take_key(char* name, int size);
// Non-zero once the page asked the program to end (the page is left, a test asked).
int zem_quit_requested(void);

// ---- files
// Gives a file to the user. Returns 1 when the page knows the bytes were written (a file the user
// chose in a picker, a script's output), 2 when they were handed to the browser as a download,
// which does not report back, 0 when nothing was saved (the user cancelled, the browser refused).
int zem_save_file(const char* name, const uint8_t* data, int length);

// ---- options and automation
// The value of one of the page's options (the address's ?clock=, ?adapter=; a test's), allocated
// with malloc, or NULL when it was not given.
char* zem_option(const char* name);
// The script of this run (UTF-8, allocated with malloc), or NULL when a person is at the keyboard.
char* zem_script_text(void);
// An output of the run, by name: a script's dump or screenshot (720x400 pixels, 0xAARRGGBB, which
// the page writes as a PNG), or a dump the page asked for (name "dump").
void zem_output(const char* name, const uint8_t* data, int length);
void zem_output_screenshot(const char* name, const uint32_t* pixels);
// Non-zero when the page wants a dump of the screen as it stands (once per asking).
int zem_dump_requested(void);
// With the option frame_hashes: the FNV-1a 64 hash of each frame's dump, 16 hex digits.
void zem_frame_hash(const char* hex);

// ---- end
// The run is over: its status and a message (empty when none). Called once, just before main
// returns; the last frame stays on the page.
void zem_exit(int status, const char* message);

#ifdef __cplusplus
}
#endif
