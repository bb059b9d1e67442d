// The layers as ARCHITECTURE.md draws them, checked against every #include of the tree: a folder
// includes only the folders its line names, no two modules include each other round a cycle, and
// the libraries of the host (SDL, AdPlug, libpng, a terminal or a browser) are the front ends'
// alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/child_process.h"

namespace {

namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;  // path from the root -> the file's text
using Layers = std::map<std::string, std::set<std::string>>;  // folder -> folders it may include

// The folder a path belongs to: its first component, or the layer's own folder under program/ or
// frontends/.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find('/');
  if (slash == std::string::npos) return "";
  std::string first = path.substr(0, slash);
  if (first != "frontends" && first != "program") return first;
  std::size_t second = path.find('/', slash + 1);
  return second == std::string::npos ? first : path.substr(0, second);
}

std::string ModuleOf(const std::string& path) {
  return path.substr(0, path.rfind('.'));
}

// The table of the ```layers block: "folder: folder folder ...".
Layers ReadLayers(const std::string& architecture) {
  Layers layers;
  std::istringstream in(architecture);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) {
      if (inside) break;
      inside = line == "```layers";
      continue;
    }
    if (!inside) continue;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::set<std::string>& below = layers[line.substr(0, colon)];
    std::istringstream names(line.substr(colon + 1));
    for (std::string name; names >> name;) below.insert(name);
  }
  return layers;
}

// Library headers a front end alone may include.
bool IsHostLibrary(const std::string& header) {
  static const std::regex kLibraries(
      R"(^(SDL.*|adplug/.*|binio.*|binstr\.h|binfile\.h|png\.h|pngconf\.h|zlib\.h|vterm.*|emscripten.*|X11/.*)$)");
  return std::regex_match(header, kLibraries);
}

// What the machine must not know: the host's time and its signals.
bool IsHostTime(const std::string& header) {
  static const std::set<std::string> kHostTime = {"chrono", "thread", "csignal",   "signal.h",
                                                  "ctime",  "time.h", "sys/time.h"};
  return kHostTime.count(header) != 0;
}

// Every way the tree breaks the table, one line each.
std::vector<std::string> Violations(const Tree& tree, const Layers& layers) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<std::string> found;
  std::map<std::string, std::set<std::string>> uses;  // module -> modules of the tree it includes
  for (const auto& [path, text] : tree) {
    const std::string folder = FolderOf(path);
    const bool checked = layers.count(folder) != 0;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      std::smatch match;
      if (!std::regex_search(line, match, kInclude)) continue;
      const std::string header = match[2];
      const std::string where = path + ":" + std::to_string(number) + ": ";
      if (match[1] == "<") {
        if (IsHostLibrary(header) && checked && folder.rfind("frontends/", 0) != 0)
          found.push_back(where + "<" + header + "> is a front end's library");
        if (folder == "pc" && path != "pc/files.cpp" && IsHostTime(header))
          found.push_back(where + "<" + header + "> is the host's time or signals");
        continue;
      }
      const std::string to = FolderOf(header);
      if (to == "tests" || to == "tools") continue;
      if (tree.count(header) != 0 && ModuleOf(header) != ModuleOf(path))
        uses[ModuleOf(path)].insert(ModuleOf(header));
      if (!checked || to == folder) continue;
      if (layers.at(folder).count(to) == 0)
        found.push_back(where + folder + " includes " + header + ", which it may not");
    }
  }
  // A cycle between modules, found by walking the includes depth first.
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& module) {
    state[module] = 1;
    path.push_back(module);
    for (const std::string& next : uses[module]) {
      if (state[next] == 1) {
        std::string cycle;
        for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at)
          cycle += *at + " -> ";
        found.push_back("a cycle: " + cycle + next);
      } else if (state[next] == 0) {
        visit(next);
      }
    }
    path.pop_back();
    state[module] = 2;
  };
  for (const auto& [module, ignored] : uses)
    if (state[module] == 0) visit(module);
  return found;
}

Tree SourceTree() {
  Tree tree;
  const fs::path root = ZEM_SOURCE_DIR;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path relative = fs::relative(entry.path(), root);
    const std::string top = relative.begin()->string();
    if (top == "build" || top.rfind("build-", 0) == 0 || top.rfind('.', 0) == 0) continue;
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp"))
      tree[relative.string()] = test::Slurp(entry.path());
  }
  return tree;
}

Layers TheLayers() {
  return ReadLayers(test::Slurp(fs::path(ZEM_SOURCE_DIR) / "ARCHITECTURE.md"));
}

TEST(Architecture, EveryIncludeFollowsTheLayers) {
  const Layers layers = TheLayers();
  ASSERT_GE(layers.size(), 10u) << "the layers block of ARCHITECTURE.md was not read";
  const Tree tree = SourceTree();
  // Every folder with code has its line.
  for (const auto& [path, text] : tree) {
    const std::string folder = FolderOf(path);
    if (folder.empty() || folder == "tests" || folder == "tools" || folder == "bench" ||
        folder == "fuzz")
      continue;
    EXPECT_EQ(layers.count(folder), 1u) << folder << " has no line in ARCHITECTURE.md";
  }
  const std::vector<std::string> violations = Violations(tree, layers);
  std::string all;
  for (const std::string& v : violations) all += v + "\n";
  EXPECT_TRUE(violations.empty()) << all;
}

// The check itself, on small trees that break the table in one way each.
TEST(Architecture, TheCheckCatchesEveryKindOfBreak) {
  const Layers layers = TheLayers();
  struct Case {
    const char* name;
    Tree tree;
    const char* finds;
  };
  const Case cases[] = {
      {"an arrow up",
       {{"program/console/palette.cpp", "#include \"program/screens/members.h\"\n"}},
       "program/console includes program/screens/members.h, which it may not"},
      {"the system past the console to the PC",
       {{"program/screens/list.cpp", "#include \"pc/machine.h\"\n"}},
       "program/screens includes pc/machine.h"},
      {"a front end into the system",
       {{"frontends/window/window.cpp", "#include \"program/console/console.h\"\n"}},
       "frontends/window includes program/console/console.h"},
      {"the PC into a front end",
       {{"pc/machine.cpp", "#include \"frontends/host/sound.h\"\n"}},
       "pc includes frontends/host/sound.h"},
      {"SDL in the console",
       {{"program/console/console.cpp", "#include <SDL.h>\n"}},
       "<SDL.h> is a front end's library"},
      {"AdPlug in the PC",
       {{"pc/machine.cpp", "  #include <adplug/hsc.h>\n"}},
       "<adplug/hsc.h> is a front end's library"},
      {"host time in the machine",
       {{"pc/machine.cpp", "#include <thread>\n"}},
       "<thread> is the host's time or signals"},
      {"a cycle inside a folder",
       {{"program/screens/a.h", "#include \"program/screens/b.h\"\n"},
        {"program/screens/b.h", "#include \"program/screens/a.h\"\n"}},
       "a cycle: program/screens/a -> program/screens/b -> program/screens/a"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> violations = Violations(c.tree, layers);
    bool seen = false;
    for (const std::string& v : violations) seen |= v.find(c.finds) != std::string::npos;
    EXPECT_TRUE(seen) << c.name << ": not found";
  }
  // And what the table allows passes.
  const Tree allowed = {
      {"program/screens/list.cpp", "#include \"program/console/console.h\"\n#include <vector>\n"},
      {"frontends/window/window.cpp", "#include <SDL.h>\n#include \"pc/render.h\"\n"},
      {"program/console/console.cpp", "#include \"pc/machine.h\"\n"}};
  EXPECT_TRUE(Violations(allowed, layers).empty());
}

}  // namespace
