// The options a web page's address gives (?clock=...&audio_ms=80), checked as the command line's
// are: a name the page does not know, a value it does not take, a name given twice or an option
// without the one it goes with ends the run before it starts, with one line in the command line's
// words and the valid forms.
#pragma once

#include <string>
#include <string_view>

namespace web {

// The sound queued ahead of what plays, in milliseconds. Less underruns at the page's frame pace (a
// frame is 14.3 ms, and the browser's timers and the audio thread's reports come late by as much:
// 43 underruns in 10 s at 20 ms, none at 25, in headless Chromium); more comes near the 330 ms the
// page's ring of 16,384 samples holds.
inline constexpr int kLeastAudioMs = 30;
inline constexpr int kMostAudioMs = 250;

// The valid forms, as the command line's usage lists its own.
std::string PageUsage();

// query: the address's query ("?a=b&c=d", the question mark optional), as the browser has it
// (percent-encoded). Returns why the page does not take it, or an empty text when it takes it all.
std::string CheckPageAddress(std::string_view query);

}  // namespace web
