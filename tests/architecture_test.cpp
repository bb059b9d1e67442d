// The layers as ARCHITECTURE.md draws them, checked against every #include and every forward
// declaration of the tree, the sources the build generates included: a folder uses only the folders
// its line names, no two modules include each other round a cycle, the libraries of the host (SDL,
// AdPlug, libpng, a terminal or a browser) are the front ends' alone, and the PC asks its host for
// time, signals and files.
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

// What the machine must not know: the host's time, its signals and its files.
bool IsHostService(const std::string& header) {
  static const std::set<std::string> kHostServices = {
      "chrono",     "thread",  "csignal",  "signal.h",  "ctime",      "time.h",
      "sys/time.h", "fcntl.h", "unistd.h", "dirent.h",  "sys/file.h", "sys/stat.h",
      "cstdio",     "stdio.h", "fstream",  "filesystem"};
  return kHostServices.count(header) != 0;
}

// The namespaces a folder's headers define (not those they only forward-declare into), so that a
// forward declaration can be traced to the folder it names.
const std::regex kNamespace(R"(namespace\s+(\w+)\s*\{)");
const std::regex kForwardOnly(
    R"(^\s*(((class|struct)\s+\w+|enum\s+class\s+\w+\s*:\s*[\w:]+)\s*;\s*)+\})");

std::map<std::string, std::string> NamespaceFolders(const Tree& tree) {
  std::map<std::string, std::string> folders;
  for (const auto& [path, text] : tree) {
    if (path.size() < 2 || path.compare(path.size() - 2, 2, ".h") != 0) continue;
    for (auto at = std::sregex_iterator(text.begin(), text.end(), kNamespace);
         at != std::sregex_iterator(); ++at) {
      const std::string rest = text.substr(static_cast<std::size_t>(at->position() + at->length()));
      if (!std::regex_search(rest, kForwardOnly, std::regex_constants::match_continuous))
        folders.emplace((*at)[1], FolderOf(path));
    }
  }
  return folders;
}

// The folders a file's forward declarations name, with the line of each.
std::vector<std::pair<int, std::string>> ForwardDeclared(
    const std::string& text, const std::map<std::string, std::string>& folders) {
  std::vector<std::pair<int, std::string>> named;
  for (auto at = std::sregex_iterator(text.begin(), text.end(), kNamespace);
       at != std::sregex_iterator(); ++at) {
    const std::string rest = text.substr(static_cast<std::size_t>(at->position() + at->length()));
    const auto home = folders.find((*at)[1]);
    if (home == folders.end() ||
        !std::regex_search(rest, kForwardOnly, std::regex_constants::match_continuous))
      continue;
    const int line =
        1 + static_cast<int>(std::count(text.begin(), text.begin() + at->position(), '\n'));
    named.emplace_back(line, home->second);
  }
  return named;
}

// Every way the tree breaks the table, one line each.
std::vector<std::string> Violations(const Tree& tree, const Layers& layers) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<std::string> found;
  std::map<std::string, std::set<std::string>> uses;  // module -> modules of the tree it includes
  const std::map<std::string, std::string> namespace_folders = NamespaceFolders(tree);
  for (const auto& [path, text] : tree) {
    const std::string folder = FolderOf(path);
    const bool checked = layers.count(folder) != 0;
    for (const auto& [line, to] : ForwardDeclared(text, namespace_folders))
      if (checked && to != folder && layers.at(folder).count(to) == 0)
        found.push_back(path + ":" + std::to_string(line) + ": " + folder +
                        " forward-declares a type of " + to + ", which it may not use");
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
        if (folder == "pc" && IsHostService(header))
          found.push_back(where + "<" + header + "> is the host's time, signals or files");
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

bool IsSource(const fs::path& path) {
  return path.extension() == ".h" || path.extension() == ".cpp";
}

// Where a generated source stands in the tree: a header where its includes name it
// (generated/assets/main_art.h is assets/main_art.h), a definition beside the header it defines,
// the one it includes first (generated/song_data.cpp defines program/console/song.h).
std::string GeneratedPath(const fs::path& relative, const std::string& text) {
  if (relative.extension() == ".h" || relative.has_parent_path()) return relative.string();
  static const std::regex kFirstInclude(R"(#\s*include\s*"([^"]+)/[^/"]+")");
  std::smatch match;
  if (!std::regex_search(text, match, kFirstInclude)) return relative.string();
  return match[1].str() + "/" + relative.string();
}

Tree SourceTree() {
  Tree tree;
  const fs::path root = ZEM_SOURCE_DIR;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path relative = fs::relative(entry.path(), root);
    const std::string top = relative.begin()->string();
    if (top == "build" || top.rfind("build-", 0) == 0 || top.rfind('.', 0) == 0) continue;
    if (entry.is_regular_file() && IsSource(entry.path()))
      tree[relative.string()] = test::Slurp(entry.path());
  }
  const fs::path generated = test::BuildFile("generated");
  for (const auto& entry : fs::recursive_directory_iterator(generated)) {
    if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
    std::string text = test::Slurp(entry.path());
    tree[GeneratedPath(fs::relative(entry.path(), generated), text)] = std::move(text);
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
  EXPECT_EQ(tree.count("assets/main_art.h"), 1u) << "the generated headers were not read";
  EXPECT_EQ(tree.count("program/console/song_data.cpp"), 1u)
      << "a generated definition does not stand beside its header";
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

// The map of ARCHITECTURE.md has a line for every module of the program, the PC and the front ends
// (the build's own sources aside), so that a newcomer finds each file there.
TEST(Architecture, TheMapNamesEveryModule) {
  const std::string architecture = test::Slurp(fs::path(ZEM_SOURCE_DIR) / "ARCHITECTURE.md");
  const std::size_t at = architecture.find("\n## The map\n");
  ASSERT_NE(at, std::string::npos) << "ARCHITECTURE.md has no map";
  const std::string map = architecture.substr(at);
  for (const auto& [path, text] : SourceTree()) {
    const std::string top = path.substr(0, path.find('/'));
    const bool generated = !fs::exists(fs::path(ZEM_SOURCE_DIR) / path);
    if ((top == "program" || top == "pc" || top == "frontends") && !generated &&
        map.find(ModuleOf(path) + ".") == std::string::npos)
      ADD_FAILURE() << path << " has no line in the map of ARCHITECTURE.md";
  }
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
       "<thread> is the host's time, signals or files"},
      {"host files in the machine",
       {{"pc/machine.cpp", "#include <fcntl.h>\n"}},
       "<fcntl.h> is the host's time, signals or files"},
      {"a forward declaration up",
       {{"program/screens/list.h", "namespace screens {\nstruct ListOf {};\n}\n"},
        {"program/console/console.h", "namespace screens {\nstruct ListOf;\n}  // namespace\n"}},
       "program/console/console.h:1: program/console forward-declares a type of program/screens"},
      {"a generated header's include",
       {{"assets/main_art.h", "#include \"program/screens/list.h\"\n"}},
       "assets includes program/screens/list.h"},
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
