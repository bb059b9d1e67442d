// The program as it is installed: its version line, and the manual page, shell completions,
// desktop entry, metainfo and icons that go with it, in step with the program and each other.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/child_process.h"

namespace {

namespace fs = std::filesystem;

// The macros ZEM_SOURCE_DIR, ZEM_BINARY and ZEM_VERSION come from the build, so the tests read the
// packaging files in the source tree but run the binary that was built.
const fs::path kSource = ZEM_SOURCE_DIR;
const fs::path kPackaging = kSource / "packaging";

// The status stays -1 when the command could not be started or did not exit by itself, so it can't
// be mistaken for an exit code.
struct Output {
  int status = -1;
  std::string text;  // standard output and error together
};

// The redirection is appended to the end of the command, so in a list or a pipeline it covers only
// the last part.
Output Shell(const std::string& command) {
  Output output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  // Reads to the end of the output before pclose, so that a talkative command is not cut off with
  // its pipe closed.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.text.append(buffer, n);
  // pclose gives a wait status, not the exit code: an exit with 2 has to be unpacked by
  // WEXITSTATUS.
  const int raw = pclose(pipe);
  output.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

// The arguments go to the shell unquoted, which splits and expands them.
std::string Zem(const std::string& arguments) {
  return std::string(ZEM_BINARY) + " " + arguments;
}

// Gives the first capture group of the first match, so the pattern needs a group. No match and an
// empty group both give "", which callers have to tell apart themselves.
std::string First(const std::string& text, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
}

// Collects group 1 of every match; the set drops repeats, so an option the help mentions twice
// counts once.
std::set<std::string> All(const std::string& text, const std::string& pattern) {
  std::set<std::string> found;
  // The iterator keeps a pointer to the regex, which therefore has to be a named object that
  // outlives the loop.
  const std::regex regex(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), regex);
       it != std::sregex_iterator(); ++it)
    found.insert((*it)[1].str());
  return found;
}

// The result begins with the opening marker itself and stops before the closing one. Without a
// closing marker it runs to the end of the text; without an opening one it is empty.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t start = text.find(from);
  if (start == std::string::npos) return "";
  const std::size_t end = text.find(to, start + from.size());
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string Listed(const std::set<std::string>& options) {
  std::string list;
  for (const std::string& option : options) list += " " + option;
  return list.empty() ? " (none)" : list;
}

TEST(Version, IsOneLineOfTheReleaseAndTheCommitItWasBuiltFrom) {
  const Output version = Shell(Zem("--version"));
  EXPECT_EQ(version.status, 0);
  // regex_match has to cover the whole text, so a second line or anything on standard error fails
  // here. The part in parentheses may be absent.
  ASSERT_TRUE(std::regex_match(
      version.text,
      std::regex("zem " ZEM_VERSION "( \\([0-9a-f]{7,}(-dirty)? \\d{4}-\\d\\d-\\d\\d\\))?\n")))
      << version.text;
  // Built from a checkout of its own, the line names a commit of it (the one checked out when
  // it was built, which a commit made since has left behind).
  const Output top = Shell("git -C '" + kSource.string() + "' rev-parse --show-toplevel");
  // A source tree unpacked inside some other repository makes git answer for that one, hence the
  // comparison of the top directory, less git's newline.
  if (top.status == 0 && fs::equivalent(top.text.substr(0, top.text.find('\n')), kSource)) {
    // The group ends at the first character that is no hex digit: "(0a1b2c3-dirty" gives 0a1b2c3.
    const std::string commit = First(version.text, "\\(([0-9a-f]+)");
    ASSERT_FALSE(commit.empty()) << "built from a checkout, yet no commit: " << version.text;
    // The ^{commit} suffix makes git refuse a hash that names a tree or a blob.
    EXPECT_EQ(Shell("git -C '" + kSource.string() + "' cat-file -e " + commit + "^{commit}").status,
              0)
        << commit << " is no commit of the checkout";
  }

  const Output with_value = Shell(Zem("--version=1"));
  EXPECT_EQ(with_value.status, 2);
  EXPECT_NE(with_value.text.find("malformed value in '--version=1'"), std::string::npos)
      << with_value.text;
}

// The release and its date, where each file says them.
TEST(Version, EveryFileThatNamesTheReleaseNamesThisOne) {
  const std::string manual = test::Slurp(kPackaging / "zem.1");
  const std::string metainfo = test::Slurp(kPackaging / "org.example.zem.metainfo.xml");
  const std::string changelog = test::Slurp(kSource / "CHANGELOG.md");
  const std::string debian = test::Slurp(kSource / "debian" / "changelog");

  EXPECT_EQ(First(manual, "\\.TH ZEM 1 \\S+ \"zem ([^\"]+)\""), ZEM_VERSION);
  EXPECT_EQ(First(metainfo, "<release version=\"([^\"]+)\""), ZEM_VERSION);
  // The digit after the bracket passes over a heading such as [Unreleased]; the first numbered one
  // counts, so the newest release must stand on top.
  EXPECT_EQ(First(changelog, "\n## \\[(\\d[^\\]]*)\\]"), ZEM_VERSION);
  // Takes all that is in the parentheses, so a Debian revision such as 1.0-1 would not equal a
  // release 1.0.
  EXPECT_EQ(First(debian, "^zem \\(([^)]+)\\)"), ZEM_VERSION);

  const std::string date = First(changelog, "\n## \\[\\d[^\\]]*\\] - (\\S+)");
  // Checked first because two missing dates, both "", would compare equal below.
  EXPECT_FALSE(date.empty()) << "CHANGELOG.md gives the release no date";
  EXPECT_EQ(First(manual, "\\.TH ZEM 1 (\\S+)"), date);
  EXPECT_EQ(First(metainfo, "<release version=\"[^\"]+\" date=\"([^\"]+)\""), date);
}

// A new option goes into `zem --help`, the manual page's OPTIONS and both completions at once.
TEST(Options, TheManualPageAndTheCompletionsTakeEveryOptionOfHelpAndNoOther) {
  const Output help = Shell(Zem("--help"));
  ASSERT_EQ(help.status, 0) << help.text;
  const std::set<std::string> options = All(help.text, "(--[a-z][a-z0-9-]*)");
  ASSERT_GE(options.size(), 10u) << help.text;

  // The manual's options are the tags of its OPTIONS section (.TP, then the tag's line).
  std::string manual_options = Between(test::Slurp(kPackaging / "zem.1"), ".SH OPTIONS", "\n.SH ");
  std::set<std::string> manual;
  // The manual writes its hyphens as \-, so the tag \-\-video\-fps is found in that form and
  // turned into --video-fps. Only the first option on a tag's line is taken.
  for (std::string option : All(manual_options, "\\.TP\n\\.[BIR]+ (\\\\-\\\\-[a-z][a-z0-9\\\\-]*)"))
    manual.insert(std::regex_replace(option, std::regex("\\\\-"), "-"));
  const std::set<std::string> bash =
      All(Between(test::Slurp(kPackaging / "zem.bash-completion"), "for option in", "; do"),
          "(--[a-z][a-z0-9-]*)");
  // A spec may open with a list of options it excludes: '(-h --help)--help gives only the --help
  // after the parentheses.
  const std::set<std::string> zsh =
      All(test::Slurp(kPackaging / "_zem"), "\n  '(?:\\([^)]*\\))?(--[a-z][a-z0-9-]*)");

  struct Place {
    std::string name;
    // Only a reference: the three sets are locals of the test and outlive the loop.
    const std::set<std::string>& found;
  };
  for (const Place& place :
       {Place{"packaging/zem.1 (OPTIONS)", manual}, Place{"packaging/zem.bash-completion", bash},
        Place{"packaging/_zem", zsh}}) {
    // Differences are taken both ways, so an option added to one place or left behind in another
    // is named in the message.
    std::set<std::string> missing, extra;
    for (const std::string& option : options)
      if (place.found.count(option) == 0) missing.insert(option);
    for (const std::string& option : place.found)
      if (options.count(option) == 0) extra.insert(option);
    EXPECT_TRUE(missing.empty()) << place.name << " lacks" << Listed(missing)
                                 << ", which zem --help lists";
    EXPECT_TRUE(extra.empty()) << place.name << " has" << Listed(extra)
                               << ", which zem --help does not list";
  }
}

TEST(ManualPage, IsShownWithoutAWarning) {
  if (!test::OnPath("groff")) GTEST_SKIP() << "groff is not installed (Debian's groff-base)";
  const std::string page = (kPackaging / "zem.1").string();
  // -z suppresses the formatted page, so any text left is a warning.
  const Output groff = Shell("groff -ww -z -man '" + page + "'");
  EXPECT_EQ(groff.status, 0);
  EXPECT_EQ(groff.text, "");
  if (test::OnPath("man")) {
    const Output man =
        Shell("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l '" + page + "' >/dev/null");
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.text, "");
  }
}

TEST(DesktopEntry, TheEntryAndTheMetainfoPassTheirValidators) {
  int validated = 0;
  if (test::OnPath("desktop-file-validate")) {
    const Output entry =
        Shell("desktop-file-validate '" + (kPackaging / "zem.desktop").string() + "'");
    EXPECT_EQ(entry.status, 0) << entry.text;
    // The validator can print hints and still exit with 0, so its silence is required too.
    EXPECT_EQ(entry.text, "");
    ++validated;
  }
  if (test::OnPath("appstreamcli")) {
    const Output metainfo = Shell("appstreamcli validate --no-net --pedantic '" +
                                  (kPackaging / "org.example.zem.metainfo.xml").string() + "'");
    EXPECT_EQ(metainfo.status, 0) << metainfo.text;
    ++validated;
  }
  // Comes last so that whichever validator is installed has already been run; a failure above
  // still fails the test.
  if (validated < 2)
    GTEST_SKIP() << "desktop-file-validate or appstreamcli is missing (Debian's "
                    "desktop-file-utils and appstream)";
}

// Every size of the hicolor theme's apps: the logo on an opaque tile with round corners.
TEST(Icon, EverySizeOfTheIconThemeIsDrawn) {
  for (int size : {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512}) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const std::string path = test::BuildFile("icons/" + name + "/apps/zem.png");
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&png, path.c_str()), 0) << path;
    // Set between the two reads: the first fills in the file's own format, and both PNG_IMAGE_SIZE
    // and the second go by this one, four bytes a pixel.
    png.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> rgba(PNG_IMAGE_SIZE(png));
    ASSERT_NE(png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr), 0) << path;
    // The size is settled before any pixel is looked up, since at() computes its offsets from
    // size, not from the image.
    ASSERT_EQ(png.width, static_cast<unsigned>(size)) << path;
    ASSERT_EQ(png.height, static_cast<unsigned>(size)) << path;
    // Rows are packed without padding (the row stride of 0 above): at size 16, at(8, 15) is byte
    // (15 * 16 + 8) * 4 = 992.
    auto at = [&](int x, int y) { return &rgba[(static_cast<std::size_t>(y) * size + x) * 4]; };
    // The corner pixel is at most grazed by the tile's rounded corner.
    EXPECT_LT(at(0, 0)[3], 64) << name << ": the corner is not clear";
    EXPECT_EQ(at(size / 2, size - 1)[3], 255) << name << ": the tile's edge is not opaque";
    // The art is lit on the black tile (the logo fills some 8% of it, its first letter 20%).
    int lit = 0;
    // A pixel counts by its brightest channel, so art in a single pure colour is lit too.
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) lit += std::max({at(x, y)[0], at(x, y)[1], at(x, y)[2]}) > 96;
    // A 25th is 4%, half of what the logo fills; at size 16 that is 256 / 25, or 10 pixels.
    EXPECT_GE(lit, size * size / 25) << name << ": hardly any art on the tile";
  }
}

}  // namespace
