// The web page's keys, case by case: the names the browser gives its keys, and the characters it
// types, as the BIOS entries the program reads.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "frontends/web/web_keys.h"
#include "pc/keys.h"

namespace {

using pc::KeyEntry;

void ExpectKey(const std::string& name, std::optional<KeyEntry> want) {
  std::optional<KeyEntry> got = web::WebKey(name);
  ASSERT_EQ(got.has_value(), want.has_value()) << "key " << name;
  if (!want) return;
  EXPECT_EQ(got->character, want->character) << "key " << name;
  EXPECT_EQ(got->scan, want->scan) << "key " << name;
}

TEST(WebKeys, NamedKeysAreTheWindowsKeys) {
  const std::pair<const char*, KeyEntry> cases[] = {
      {"Escape", pc::kKeyEsc},
      {"Enter", pc::kKeyEnter},
      {"Backspace", pc::kKeyBackspace},
      {"Tab", pc::kKeyTab},
      {"ArrowUp", pc::kKeyUp},
      {"ArrowDown", pc::kKeyDown},
      {"ArrowLeft", pc::kKeyLeft},
      {"ArrowRight", pc::kKeyRight},
      {"Home", pc::kKeyHome},
      {"End", pc::kKeyEnd},
      {"PageUp", pc::kKeyPgUp},
      {"PageDown", pc::kKeyPgDn},
      {"Insert", pc::kKeyIns},
      {"Delete", pc::kKeyDel},
      {"F1", pc::kKeyF1},
      {"F5", pc::kKeyF5},
      {"F10", pc::kKeyF10},
      {"F11", pc::kKeyF11},
      {"F12", pc::kKeyF12},
      // older browsers' spellings
      {"Esc", pc::kKeyEsc},
      {"Up", pc::kKeyUp},
      {"Del", pc::kKeyDel},
  };
  for (const auto& [name, entry] : cases) ExpectKey(name, entry);
}

// A character is its code page 437 code with the US main block's scan code, whatever the layout
// typed it; the keypad's digits (NumLock on) are the digit row's, never a cursor key.
TEST(WebKeys, TypedCharactersHaveTheirCodeAndTheUsScanCode) {
  const std::pair<const char*, KeyEntry> cases[] = {
      {"a", {0x61, 30}},
      {"A", {0x41, 30}},
      {"1", {0x31, 2}},
      {"!", {0x21, 2}},
      {"8", {0x38, 9}},
      {"/", {0x2F, 53}},
      {"~", {0x7E, 41}},
      {" ", {0x20, 57}},
      {"\xC3\xA9", {0x82, 0}},      // é
      {"\xC2\xA3", {0x9C, 0}},      // £
      {"\xE2\x96\x91", {0xB0, 0}},  // ░
  };
  for (const auto& [name, entry] : cases) ExpectKey(name, entry);
}

TEST(WebKeys, KeysThePcHasNotGiveNothing) {
  for (const char* name : {"Shift", "Control", "CapsLock", "Dead", "Unidentified", "F13", "ab", "",
                           "\xE2\x82\xAC" /* € */, "\xF0\x9F\x98\x80" /* an emoji */,
                           "\x80" /* a stray continuation byte */})
    ExpectKey(name, std::nullopt);
}

}  // namespace
