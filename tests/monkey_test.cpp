// A monkey at the keyboard: the whole program in virtual time under long random key streams,
// typing keys, cursor and function keys, Esc, Enter and F10 in every section. Every run must end
// by the program's own exit sequence, and every application file it saves must have the exact
// shape of its role.
//
//   ZEM_MONKEY_SEEDS=N   N seeds from the first (default 3)
//   ZEM_MONKEY_SEED=S    the one seed S, to replay a failure
//   ZEM_MONKEY_KEYS=K    keys a run (default 3000)
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frontends/host/run.h"
#include "frontends/host/script.h"
#include "pc/cp437.h"
#include "pc/machine.h"
#include "program/application/forms.h"
#include "program/shell/main_program.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kFirstSeed = 1997;
constexpr int kDefaultSeeds = 3;
constexpr int kDefaultKeys = 3000;

// The run's end: Esc, one at a time and far enough apart for every closing flash, until the
// program has left (on the main menu by its last item, for half the seeds); from the deepest
// place (a card, a form field) four are enough.
constexpr int kLeavingEscs = 12;
constexpr int kLeavingGapFrames = 90;
constexpr int kStuckFrames = 3000;  // keys waiting this long and none taken: the program hangs
constexpr int kFramesPerKeyBudget = 600;
constexpr int kStatusStuck = 97, kStatusOverBudget = 98;

constexpr int kRoles = 6;
constexpr int kMenuTop = 8, kMenuItems = 6, kBarColumn = 17, kLabelColumn = 18;
constexpr int kRecentKeys = 40;

// ---- the application file's shape --------------------------------------------------------------

// Line numbers (from 1) of the file: a blank line, the 23 banner lines, a blank line, the rule
// and the general section's title and rule, its fields, two closing lines, then the role's title
// and rule and its fields; the stamp is the sixth line after them and fifteen lines of addresses
// end the file.
constexpr std::size_t kGeneralFieldLine = 29;
constexpr std::size_t kRoleTitleLine = 40;
constexpr std::size_t kRoleFieldLine = 42;
constexpr std::size_t kStampAfterFields = 6;
constexpr std::size_t kLinesBesideRoleFields = 62;
constexpr std::size_t kLabelStart = 13;  // labels stand from column 14
constexpr std::string_view kStampStart = "       \xDD       Date: ";

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    std::size_t end = bytes.find("\r\n", start);
    lines.push_back(bytes.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return lines;
    start = end + 2;
  }
}

const std::vector<std::string>& Fixture(int role) {
  static const std::array<std::vector<std::string>, kRoles> fixtures = [] {
    std::array<std::vector<std::string>, kRoles> all;
    for (int r = 1; r <= kRoles; ++r)
      all[r - 1] = SplitLines(ReadBytes(std::string(ZEM_SOURCE_DIR) + "/tests/fixtures/zem_role" +
                                        std::to_string(r) + ".apl"));
    return all;
  }();
  return fixtures[role - 1];
}

// Bytes the field editor never stores: they would move the console's cursor, or break the line.
bool StorableInField(unsigned char ch) {
  return ch != 0 && ch != 7 && ch != 8 && ch != 10 && ch != 13;
}

std::string CheckFieldLine(const std::string& saved, const std::string& model, int width) {
  const std::size_t cells = model.find('[', kLabelStart) + 1;
  const std::size_t after = cells + static_cast<std::size_t>(width);
  if (saved.size() != model.size())
    return "is " + std::to_string(saved.size()) + " bytes long, not " +
           std::to_string(model.size());
  if (saved.compare(0, cells, model, 0, cells) != 0) return "has another frame or label";
  if (saved.compare(after, std::string::npos, model, after, std::string::npos) != 0)
    return "has another field end or right frame";
  for (std::size_t i = cells; i < after; ++i)
    if (!StorableInField(static_cast<unsigned char>(saved[i])))
      return "holds byte " + std::to_string(static_cast<unsigned char>(saved[i])) + " in a field";
  return {};
}

int SecondOfDay(int hour, int minute, int second) {
  return (hour * 60 + minute) * 60 + second;
}

// The stamp must name the day and second of the save, which happened at most a frame before the
// file was seen.
std::string CheckStamp(const std::string& saved, const pc::DosDateTime& seen) {
  if (saved.compare(0, kStampStart.size(), kStampStart) != 0) return "does not start the stamp";
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (std::sscanf(saved.c_str() + kStampStart.size(), "%d-%d-%d      Time: %d:%d:%d", &day, &month,
                  &year, &hour, &minute, &second) != 6)
    return "is not a date and a time";
  const std::string expected = std::string(kStampStart) + std::to_string(day) + "-" +
                               std::to_string(month) + "-" + std::to_string(year) +
                               "      Time: " + std::to_string(hour) + ":" +
                               std::to_string(minute) + ":" + std::to_string(second);
  if (saved != expected) return "is not written as the stamp is";
  if (day != seen.day || month != seen.month || year != seen.year) return "names another day";
  const int late_s =
      SecondOfDay(seen.hour, seen.minute, seen.second) - SecondOfDay(hour, minute, second);
  if (late_s < 0 || late_s > 1) return "names another time";
  return {};
}

// Empty when the file has the exact shape of the role whose title it carries.
std::string CheckApplicationShape(const std::string& bytes, const pc::DosDateTime& seen) {
  const std::vector<std::string> saved = SplitLines(bytes);
  int role = 0;
  for (int r = 1; r <= kRoles; ++r)
    if (saved.size() == Fixture(r).size() && saved.size() >= kRoleTitleLine &&
        saved[kRoleTitleLine - 1] == Fixture(r)[kRoleTitleLine - 1])
      role = r;
  if (role == 0)
    return "the file of " + std::to_string(saved.size()) + " lines has no role's shape";
  const std::vector<std::string>& model = Fixture(role);
  const auto general = application::GeneralFields();
  const auto fields = application::RoleFields(role);
  if (model.size() != kLinesBesideRoleFields + fields.size())
    return "the fixture of role " + std::to_string(role) + " is not laid out as expected";
  const std::size_t stamp_line = kRoleFieldLine + fields.size() - 1 + kStampAfterFields;
  for (std::size_t n = 1; n <= model.size(); ++n) {
    const std::string& line = saved[n - 1];
    std::string fault;
    if (n >= kGeneralFieldLine && n < kGeneralFieldLine + general.size())
      fault = CheckFieldLine(line, model[n - 1], general[n - kGeneralFieldLine].width);
    else if (n >= kRoleFieldLine && n < kRoleFieldLine + fields.size())
      fault = CheckFieldLine(line, model[n - 1], fields[n - kRoleFieldLine].width);
    else if (n == stamp_line)
      fault = CheckStamp(line, seen);
    else if (line != model[n - 1])
      fault = "differs from the role's file";
    if (!fault.empty())
      return "role " + std::to_string(role) + ", line " + std::to_string(n) + " " + fault;
  }
  return {};
}

// ---- what the monkey sees -----------------------------------------------------------------------

bool MainMenuShown(const pc::Machine& machine) {
  return test::Row(machine, kMenuTop).compare(kLabelColumn - 1, 13, "Group History") == 0 &&
         test::Row(machine, kMenuTop + kMenuItems - 1)
                 .compare(kLabelColumn - 1, 15, "Back to Reality") == 0;
}

// The menu item under the bar (1-6), or 0 while no bar is drawn.
int BarItem(const pc::Machine& machine) {
  for (int item = 1; item <= kMenuItems; ++item)
    if ((test::AttrAt(machine, kBarColumn, kMenuTop + item - 1) & 0x70) == 0x30) return item;
  return 0;
}

// ---- the monkey ---------------------------------------------------------------------------------

struct Tally {
  long runs = 0;
  long keys = 0;
  long saves = 0;
  long long frames = 0;
  std::array<long, kMenuItems> sections{};  // Enter on each main menu item, the last one's ends
};

struct Stroke {
  pc::KeyEntry key{};
  std::string name;
  int gap_frames = 0;  // after the stroke before it
  // Esc and Enter wait until the program has taken every key before them, so that the monkey
  // sees the screen they land on.
  bool alone = false;
  bool leaving = false;  // one of the Esc presses that end the run
};

enum class Kind { Printable, HighChar, Ctrl, Alt, Named, OtherNamed, Alone, Held };

struct Choice {
  int weight = 0;
  Kind kind = Kind::Printable;
  const char* name = "";
};

// How often each kind of stroke comes: mostly typing and moving, now and then the keys that
// open, save and close.
constexpr Choice kChoices[] = {
    {30, Kind::Printable},
    {3, Kind::HighChar},
    {2, Kind::Ctrl},
    {2, Kind::Alt},
    {8, Kind::Named, "up"},
    {10, Kind::Named, "down"},
    {4, Kind::Named, "left"},
    {4, Kind::Named, "right"},
    {3, Kind::Named, "home"},
    {3, Kind::Named, "end"},
    {5, Kind::Named, "backspace"},
    {2, Kind::Named, "tab"},
    {5, Kind::Named, "f10"},
    {4, Kind::OtherNamed},
    {10, Kind::Alone, "enter"},
    {5, Kind::Alone, "esc"},
    {3, Kind::Held},
};

std::discrete_distribution<int> ChoiceDistribution() {
  std::vector<int> weights;
  for (const Choice& c : kChoices) weights.push_back(c.weight);
  return std::discrete_distribution<int>(weights.begin(), weights.end());
}

pc::KeyEntry Named(const char* name) {
  return pc::KeyByName(name).value();
}

class Monkey : public host::FrontEnd {
 public:
  // Odd seeds leave by the menu's last item, even ones by Esc.
  Monkey(std::uint64_t seed, int keys, Tally& tally)
      : rng_(seed),
        choose_(ChoiceDistribution()),
        keys_(keys),
        tally_(tally),
        leave_by_last_item_(seed % 2 == 1) {}

  void Frame(pc::Machine& machine) override {
    const std::int64_t frame = machine.FrameCount();
    CheckForSave(machine);
    if (machine.KeysBuffered() < buffered_) last_take_frame_ = frame;
    if (machine.KeysBuffered() > 0 && frame - last_take_frame_ > kStuckFrames)
      machine.RequestQuit(kStatusStuck, "no key taken for " + std::to_string(kStuckFrames) +
                                            " frames at frame " + std::to_string(frame));
    if (frame > static_cast<std::int64_t>(keys_ + kLeavingEscs) * kFramesPerKeyBudget)
      machine.RequestQuit(kStatusOverBudget, "still running at frame " + std::to_string(frame));
    if (plan_.empty()) Plan();
    while (!plan_.empty() && frame >= next_frame_) {
      Stroke& stroke = plan_.front();
      if (stroke.alone && machine.KeysBuffered() > 0) break;
      if (stroke.leaving && stroke.name == "esc" && leave_by_last_item_ && MainMenuShown(machine)) {
        ToLastItemAndEnter();
        continue;
      }
      if (Allowed(machine, stroke)) Send(machine, stroke);
      plan_.pop_front();
      if (plan_.empty()) Plan();
      if (!plan_.empty()) next_frame_ = frame + plan_.front().gap_frames;
    }
    buffered_ = machine.KeysBuffered();
  }

  bool InputEnded() const override { return leaving_sent_ >= kLeavingEscs && plan_.empty(); }

  bool Leaving() const { return sent_ >= keys_; }
  std::string RecentKeys() const {
    std::string text;
    for (const std::string& key : recent_) text += key + " ";
    return text;
  }

 private:
  // The next stroke, or a held key's run of strokes.
  void Plan() {
    if (Leaving()) {
      if (leaving_sent_ < kLeavingEscs)
        plan_.push_back({Named("esc"), "esc", kLeavingGapFrames, true, true});
      return;
    }
    const int gap = Gap();
    const Choice& choice = kChoices[choose_(rng_)];
    switch (choice.kind) {
      case Kind::Printable:
        Type(Uniform(32, 126), gap);
        break;
      case Kind::HighChar:
        Type(Uniform(128, 255), gap);
        break;
      case Kind::Ctrl: {
        const int letter = Uniform('a', 'z');
        const pc::KeyEntry key{static_cast<std::uint8_t>(letter - 'a' + 1),
                               pc::TypedKey(static_cast<std::uint8_t>(letter)).scan};
        plan_.push_back({key, "ctrl+" + std::string(1, static_cast<char>(letter)), gap});
        break;
      }
      case Kind::Alt: {  // no character, the letter's scan code
        const int letter = Uniform('a', 'z');
        const pc::KeyEntry key{0, pc::TypedKey(static_cast<std::uint8_t>(letter)).scan};
        plan_.push_back({key, "alt+" + std::string(1, static_cast<char>(letter)), gap});
        break;
      }
      case Kind::Named:
        Press(choice.name, gap);
        break;
      case Kind::OtherNamed:
        Press(OneOf({"pgup", "pgdn", "ins", "del", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8",
                     "f9", "f11", "f12"}),
              gap);
        break;
      case Kind::Alone:
        plan_.push_back({Named(choice.name), choice.name, gap, true});
        break;
      case Kind::Held:
        Hold(gap);
        break;
    }
  }

  // In place of the leaving Esc due now: the bar down to the last item, and Enter on it.
  void ToLastItemAndEnter() {
    const Stroke enter{Named("enter"), "enter", 3, true, true};
    plan_.pop_front();
    plan_.push_front(enter);
    for (int i = 0; i < kMenuItems; ++i) plan_.push_front({Named("down"), "down", 0});
  }

  // A key held down: the keyboard's repeat, faster than the program may take it.
  void Hold(int gap) {
    const char* name = OneOf({"down", "up", "right", "left", "backspace", "x"});
    const int repeats = Uniform(5, 25);
    for (int i = 0; i < repeats; ++i) Press(name, i == 0 ? gap : Uniform(1, 2));
  }

  void Type(int ch, int gap) {
    plan_.push_back(
        {pc::TypedKey(static_cast<std::uint8_t>(ch)), "char" + std::to_string(ch), gap});
  }

  void Press(const char* name, int gap) { plan_.push_back({Named(name), name, gap}); }

  // Mostly a typist's pace, sometimes keys typed ahead of the program.
  int Gap() {
    const int kind = Pick({15, 60, 20, 5});
    if (kind == 0) return 0;
    if (kind == 1) return Uniform(1, 10);
    if (kind == 2) return Uniform(11, 60);
    return Uniform(61, 300);
  }

  // On the main menu Esc, and Enter on its last item, would end the program before its time;
  // so would an Esc typed ahead while the opening fades run, before the menu is first shown.
  bool Allowed(const pc::Machine& machine, const Stroke& stroke) {
    if (MainMenuShown(machine)) menu_seen_ = true;
    if (Leaving() || (menu_seen_ && !MainMenuShown(machine))) return true;
    if (stroke.name == "esc") return false;
    if (stroke.name == "enter") return BarItem(machine) >= 1 && BarItem(machine) < kMenuItems;
    return true;
  }

  void Send(pc::Machine& machine, const Stroke& stroke) {
    if (stroke.name == "enter" && MainMenuShown(machine) && BarItem(machine) > 0)
      ++tally_.sections[BarItem(machine) - 1];
    if (machine.KeysBuffered() == 0) last_take_frame_ = machine.FrameCount();
    machine.PushKey(stroke.key);
    recent_.push_back(std::to_string(machine.FrameCount()) + ":" + stroke.name);
    if (recent_.size() > kRecentKeys) recent_.pop_front();
    if (stroke.leaving)
      ++leaving_sent_;
    else
      ++sent_;
    ++tally_.keys;
  }

  // A save happens inside one frame (the file is written beside and renamed into place), so at
  // a frame boundary the file is either whole or not there.
  void CheckForSave(pc::Machine& machine) {
    if (access("zem.apl.new", F_OK) == 0) ADD_FAILURE() << "zem.apl.new stands between frames";
    if (access("zem.apl", F_OK) != 0) return;
    const std::string bytes = ReadBytes("zem.apl");
    const std::string fault = CheckApplicationShape(bytes, machine.DosClock());
    if (!fault.empty()) {
      const std::string kept = testing::TempDir() + "monkey_bad.apl";
      std::ofstream(kept, std::ios::binary) << bytes;
      ADD_FAILURE() << "save at frame " << machine.FrameCount() << ": " << fault << " (kept as "
                    << kept << "); last keys: " << RecentKeys();
    }
    ++tally_.saves;
    fs::remove("zem.apl");
  }

  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  int Pick(std::initializer_list<double> weights) {
    return std::discrete_distribution<int>(weights)(rng_);
  }
  const char* OneOf(std::initializer_list<const char*> names) {
    return names.begin()[Uniform(0, static_cast<int>(names.size()) - 1)];
  }

  std::mt19937_64 rng_;
  std::discrete_distribution<int> choose_;
  int keys_ = 0;
  Tally& tally_;
  std::deque<Stroke> plan_;
  std::deque<std::string> recent_;
  std::int64_t next_frame_ = 0;
  std::int64_t last_take_frame_ = 0;
  int buffered_ = 0;
  int sent_ = 0;
  int leaving_sent_ = 0;
  bool menu_seen_ = false;
  bool leave_by_last_item_ = false;
};

// The test's own working directory, where the program saves; the old one is back afterwards.
class InFreshDirectory {
 public:
  InFreshDirectory()
      : old_(fs::current_path()), dir_(testing::TempDir() + "monkey_" + std::to_string(getpid())) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  ~InFreshDirectory() {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  InFreshDirectory(const InFreshDirectory&) = delete;
  InFreshDirectory& operator=(const InFreshDirectory&) = delete;
  const fs::path& Path() const { return dir_; }

 private:
  fs::path old_, dir_;
};

std::string ScreenText(const pc::Machine& machine) {
  std::string text;
  for (int row = 1; row <= pc::kRows; ++row) {
    for (char ch : test::Row(machine, row)) text += pc::Cp437ToUtf8(static_cast<std::uint8_t>(ch));
    text += '\n';
  }
  return text;
}

int EnvNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

void RunOneSeed(std::uint64_t seed, int keys, Tally& tally) {
  SCOPED_TRACE("monkey seed " + std::to_string(seed) +
               " (replay: ZEM_MONKEY_SEED=" + std::to_string(seed) + ")");
  InFreshDirectory directory;
  Monkey monkey(seed, keys, tally);
  pc::MachineConfig config = test::QuietConfig();
  config.record_speaker = false;
  const host::RunResult run = host::RunProgram(monkey, config, shell::RunZem);
  const pc::Machine& machine = *run.machine;
  const int status = run.status;
  const std::string& message = run.message;
  ++tally.runs;
  tally.frames += machine.FrameCount();
  EXPECT_EQ(status, 0) << message << "; last keys: " << monkey.RecentKeys() << "\nthe screen:\n"
                       << ScreenText(machine);
  EXPECT_TRUE(monkey.Leaving()) << "the program ended before the monkey's keys did, at frame "
                                << machine.FrameCount() << "; last keys: " << monkey.RecentKeys();
  if (status == 0) {
    // What the exit sequence leaves: text mode 3 again and the two closing lines.
    EXPECT_EQ(test::Row(machine, 1).substr(0, 40), test::kClosingLine1);
    EXPECT_EQ(test::Row(machine, 2).substr(0, 28), test::kClosingLine2);
    EXPECT_EQ(machine.Video().mode, 3);
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(directory.Path()))
    left.push_back(entry.path().filename().string());
  EXPECT_TRUE(left.empty()) << "left in the directory: " << left.front();
}

TEST(Monkey, RandomKeysInEverySectionEndByTheExitSequenceAndSaveWholeFiles) {
  const int keys = EnvNumber("ZEM_MONKEY_KEYS", kDefaultKeys);
  std::vector<std::uint64_t> seeds;
  if (const int one = EnvNumber("ZEM_MONKEY_SEED", 0); one > 0) {
    seeds.push_back(static_cast<std::uint64_t>(one));
  } else {
    for (int i = 0; i < EnvNumber("ZEM_MONKEY_SEEDS", kDefaultSeeds); ++i)
      seeds.push_back(kFirstSeed + static_cast<std::uint64_t>(i));
  }
  Tally tally;
  for (std::uint64_t seed : seeds) RunOneSeed(seed, keys, tally);

  std::ostringstream sections;
  for (int item = 1; item <= kMenuItems; ++item)
    sections << (item > 1 ? " " : "") << item << ":" << tally.sections[item - 1];
  std::printf(
      "monkey: %ld runs, %ld keys, %ld saves checked, menu items chosen %s, %lld frames "
      "(%.2f h of virtual time)\n",
      tally.runs, tally.keys, tally.saves, sections.str().c_str(), tally.frames,
      static_cast<double>(tally.frames) * pc::kDotsPerFrame / pc::kDotClockHz / 3600);
  // A monkey that never reached a section, a save or an end by the last item would prove
  // nothing about them; one replayed seed need not reach them all.
  if (seeds.size() < 2) return;
  for (int item = 1; item <= kMenuItems; ++item)
    EXPECT_GT(tally.sections[item - 1], 0) << "menu item " << item << " was never chosen";
  EXPECT_GT(tally.saves, 0) << "no application was saved";
}

// The shape check itself must catch what a broken writer would do.
TEST(Monkey, ShapeCheckRejectsWhatABrokenWriterWouldSave) {
  const pc::DosDateTime seen{1997, 7, 5, 9, 5, 8, 0};
  std::string good;
  {
    std::ifstream in(std::string(ZEM_SOURCE_DIR) + "/tests/fixtures/zem_role1.apl",
                     std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_EQ(CheckApplicationShape(good, seen), "");
  const std::size_t handle = good.find("Handle: [") + 9;
  const std::size_t stamp = good.find("Time: 9:5:7") + 6;
  struct Case {
    const char* name;
    std::string bytes;
  };
  auto changed = [&](std::size_t at, std::size_t count, const std::string& with) {
    std::string bytes = good;
    return bytes.replace(at, count, with);
  };
  const Case cases[] = {
      {"a field one cell longer", changed(handle, 0, "x")},
      {"a line end typed into a field", changed(handle, 1, "\n")},
      {"a frame character lost", changed(good.find("\xDB\xDD"), 1, " ")},
      {"a line left out", changed(good.find("\r\n"), 2, "")},
      {"the stamp an hour off", changed(stamp, 1, "8")},
      {"the stamp with leading zeros", changed(stamp, 5, "09:05:07")},
      {"a line end at the end", good + "\r\n"},
  };
  for (const Case& c : cases) EXPECT_NE(CheckApplicationShape(c.bytes, seen), "") << c.name;
}

}  // namespace
