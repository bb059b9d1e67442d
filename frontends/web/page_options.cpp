/*
 * Goes through the query of the page's address pair by pair and words the refusal, which ends with
 * the list of valid forms. Each pair is cut out of the raw query, then decoded, then tested for a
 * known name, a repeat and its value, in that order, and the first fault found is the one
 * returned. The tie between options is tested after the loop, because they may come in any order.
 * No parsed value is kept: the caller gets only a text.
 */
#include "frontends/web/page_options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <vector>

#include "frontends/host/machine_options.h"
#include "frontends/host/message_text.h"

namespace web {

std::string PageUsage() {
  return "valid options: clock=YYYY-MM-DDTHH:MM:SS, "
         "adapter=vga|vga-mono|mcga|ega|ega-mono|cga|mda, "
         "aspect=4:3, save=picker|download, sound=at_once, audio_ms=" +
         std::to_string(kLeastAudioMs) + ".." + std::to_string(kMostAudioMs) +
         ", script=URL, capture_audio=1 (script), frame_hashes=1 (script), start=no";
}

namespace {

// The whole value must be a number: "80" passes, "80ms" leaves ptr short of end, and an empty or
// overflowing value sets ec.
bool TakesAudioMs(std::string_view value) {
  int ms = 0;
  const char* end = value.data() + value.size();
  auto [ptr, ec] = std::from_chars(value.data(), end, ms);
  return ec == std::errc() && ptr == end && ms >= kLeastAudioMs && ms <= kMostAudioMs;
}

// The page's options; Takes says which values each takes. (A plain chain, not a table of
// functions: ASYNCIFY takes a call through a pointer for one that may wait, and rewrites its
// caller.)
constexpr std::string_view kPageOptions[] = {"clock",        "adapter", "aspect",   "save",
                                             "sound",        "script",  "audio_ms", "capture_audio",
                                             "frame_hashes", "start"};

bool Takes(std::string_view name, std::string_view value) {
  if (name == "clock") return host::ParseDosClock(value).has_value();
  if (name == "adapter") return host::AdapterByName(value).has_value();
  if (name == "aspect") return value == "4:3";
  if (name == "save") return value == "picker" || value == "download";
  if (name == "sound") return value == "at_once";
  if (name == "audio_ms") return TakesAudioMs(value);
  if (name == "script") return !value.empty();
  if (name == "capture_audio" || name == "frame_hashes") return value == "1";
  // A name added to kPageOptions without a line above ends here and is refused whatever its value.
  return name == "start" && value == "no";
}

bool Known(std::string_view name) {
  return std::find(std::begin(kPageOptions), std::end(kPageOptions), name) !=
         std::end(kPageOptions);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// As the browser's URLSearchParams reads a name or a value: + is a space, %XX a byte, and a % that
// starts no such pair stands for itself.
std::string Decoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      decoded += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      // "%3A" gives 3 * 16 + 10 = 58, the colon of a clock time.
      decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

std::string Refused(const std::string& what) {
  return what + "; " + PageUsage();
}

}  // namespace

std::string CheckPageAddress(std::string_view query) {
  if (!query.empty() && query.front() == '?') query.remove_prefix(1);
  std::vector<std::string> given;
  auto is_given = [&](std::string_view name) {
    return std::find(given.begin(), given.end(), name) != given.end();
  };
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // Without the npos case, amp + 1 would wrap to 0 and the loop would read the same pair
    // forever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    // Splitting comes before decoding, so an encoded & or = stays inside its value.
    const std::string name = Decoded(pair.substr(0, equals));
    const std::string shown =
        equals == std::string_view::npos ? name : name + "=" + Decoded(pair.substr(equals + 1));
    if (!Known(name)) return Refused(host::UnknownOption(shown));
    if (is_given(name)) return Refused(host::GivenTwice(name));
    given.push_back(name);
    // The missing = is tested first: shown is then the name alone, and substr one past its end
    // would throw.
    if (equals == std::string_view::npos || !Takes(name, shown.substr(name.size() + 1)))
      return Refused(host::MalformedValue(shown));
  }
  if (!is_given("script") && (is_given("capture_audio") || is_given("frame_hashes")))
    return Refused("capture_audio and frame_hashes go with script=URL");
  return {};
}

}  // namespace web
