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
// Whether the page asked the program to end: 0 not, 1 to end (the page is left, a new run starts,
// a test asked), 2 and 3 to stop a script, by a click on the picture or by Esc held.
int zem_quit_requested(void);

// ---- files
// Gives a file to the user. Returns 1 when the page knows the bytes were written (a file the user
// chose in a picker, a script's output), 2 when they were handed to the browser as a download,
// which does not report back, 0 when nothing was saved (the user cancelled, the browser refused).
int zem_save_file(const char* name, const uint8_t* data, int length);

// Fetches url (relative to the page's address) and keeps its first bytes, at most limit of them.
// Returns how many it kept, or -1 when the browser could not fetch it; returns only when the fetch
// is over.
int zem_fetch(const char* url, int limit);
// The bytes the last zem_fetch kept, copied into into (at most size of them); when it returned -1,
// why not instead (UTF-8, with the closing NUL).
void zem_fetched(char* into, int size);

// ---- options and automation
// Each text the page gives is UTF-8 allocated with malloc, with its length in bytes in *length
// (NUL bytes and all), or NULL when it has none.
// The query of the page's address ("?clock=...&audio_ms=80", percent-encoded as the browser has
// it).
char* zem_page_query(int* length);
// The value of one of this run's options (the address's clock=, adapter=, script=; a test's).
char* zem_option(const char* name, int* length);
// The script a test gave this run, or NULL (a person at the keyboard, or a script the address
// names, which the program fetches).
char* zem_script_text(int* length);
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
