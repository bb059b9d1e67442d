// The door as a service: the command line of zem-door@.service serves two callers side by side on
// the loopback address, one program for each connection with the socket as its standard input and
// output, each caller's application a file of its own in the service's state directory.
//
// Where systemd runs this system and the test is root, the callers go through the units
// themselves (under a name of the test's own, with the port and the program changed). Elsewhere
// the unit's command line is served by systemd-socket-activate --accept --inetd, systemd's own
// tool for what a socket unit with Accept=yes does, or without it by an accept loop of the test's
// own. The test says which.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_process.h"
#include "tests/terminal_support.h"

namespace {

namespace fs = std::filesystem;

using test::Caller;
using test::RecordedFrame;
using test::Slurp;
using test::TestDirectory;

const fs::path kPackaging = fs::path(ZEM_SOURCE_DIR) / "packaging";

// A unit file's settings: every value of each key, in order, sections not told apart (the two
// units have no key in two sections).
std::multimap<std::string, std::string> ReadUnit(const fs::path& path) {
  std::multimap<std::string, std::string> unit;
  std::istringstream in(Slurp(path));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line[0] == '[') continue;
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) unit.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return unit;
}

std::string Value(const std::multimap<std::string, std::string>& unit, const std::string& key) {
  auto it = unit.find(key);
  return it == unit.end() ? "" : it->second;
}

// The service's ExecStart with the program and its state directory where the test has them.
std::vector<std::string> ServiceCommand(const std::string& exec_start, const std::string& program,
                                        const std::string& state_directory) {
  std::vector<std::string> argv;
  std::istringstream words(exec_start);
  for (std::string word; words >> word;) {
    word = std::regex_replace(word, std::regex("@ZEM_BINDIR@/zem"), program);
    word = std::regex_replace(word, std::regex("\\$\\{STATE_DIRECTORY\\}"), state_directory);
    argv.push_back(word);
  }
  return argv;
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// A caller's connection, tried until the server listens.
int Dial(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

int Shell(const std::string& command) {
  const int raw = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Serves the door on a port of the loopback address until it is destroyed.
class Server {
 public:
  virtual ~Server() = default;
  int port = 0;
  std::string how;          // said in the test's output
  fs::path applications;    // where the callers' files land
  std::string caller_name;  // the login name the programs run as
  std::string failure;      // why it could not serve, if it could not
};

// The units themselves, as systemd runs them, in /run (gone at the next boot), under names of the
// test's own; the program is copied where the service's user may run it.
class SystemdServer : public Server {
 public:
  explicit SystemdServer(const std::string& service_text) {
    name_ = "zem-door-test-" + std::to_string(getpid());
    port = FreePort();
    how = "the units, by systemd (" + name_ + ".socket)";
    caller_name = "zem";
    const fs::path program_dir = "/run/" + name_;
    fs::create_directories(program_dir);
    fs::copy_file(ZEM_BINARY, program_dir / "zem", fs::copy_options::overwrite_existing);
    std::string socket = Slurp(kPackaging / "zem-door.socket");
    socket = std::regex_replace(socket, std::regex("ListenStream=.*"),
                                "ListenStream=127.0.0.1:" + std::to_string(port));
    std::string service =
        std::regex_replace(service_text, std::regex("@ZEM_BINDIR@"), program_dir.string());
    service =
        std::regex_replace(service, std::regex("StateDirectory=zem"), "StateDirectory=" + name_);
    std::ofstream(Unit(".socket")) << socket;
    std::ofstream(Unit("@.service")) << service;
    applications = "/var/lib/" + name_;
    if (Shell("systemctl daemon-reload") != 0 || Shell("systemctl start " + name_ + ".socket") != 0)
      failure = "systemctl could not start " + name_ + ".socket";
  }
  ~SystemdServer() override {
    Shell("systemctl stop " + name_ + ".socket '" + name_ + "@*.service'");
    fs::remove(Unit(".socket"));
    fs::remove(Unit("@.service"));
    Shell("systemctl daemon-reload");
    std::error_code ignored;
    fs::remove_all("/run/" + name_, ignored);
    fs::remove_all("/var/lib/private/" + name_, ignored);
    fs::remove_all("/var/lib/" + name_, ignored);
  }

 private:
  fs::path Unit(const std::string& suffix) const { return "/run/systemd/system/" + name_ + suffix; }
  std::string name_;
};

// The service's command line for each connection on its standard input and output, as
// Accept=yes has it: by systemd-socket-activate, or by the test's own accept loop.
class CommandServer : public Server {
 public:
  CommandServer(const TestDirectory& directory, const std::string& exec_start) {
    applications = directory.Path() / "state";
    fs::create_directories(applications);
    // The name the programs take for their files: the test's own user's.
    if (const passwd* user = getpwuid(geteuid()); user != nullptr) caller_name = user->pw_name;
    const std::vector<std::string> command =
        ServiceCommand(exec_start, ZEM_BINARY, applications.string());
    test::SpawnOptions options;
    options.cwd = directory.Path();
    options.err_path = directory / "doors_err.txt";
    err_path_ = options.err_path;
    if (test::OnPath("systemd-socket-activate")) {
      port = FreePort();
      how = "systemd-socket-activate --accept --inetd (systemd does not run this system)";
      std::vector<std::string> argv = {"systemd-socket-activate",
                                       "--listen=127.0.0.1:" + std::to_string(port), "--accept",
                                       "--inetd", "--"};
      argv.insert(argv.end(), command.begin(), command.end());
      pid_ = test::Spawn(argv, options);
    } else {
      how = "an accept loop of the test's own (no systemd, no systemd-socket-activate)";
      pid_ = AcceptLoop(command, options.err_path);
    }
  }
  ~CommandServer() override { test::Stop(pid_); }
  std::string Errors() const { return Slurp(err_path_); }

 private:
  pid_t AcceptLoop(const std::vector<std::string>& command, const fs::path& err_path);
  pid_t pid_ = -1;
  fs::path err_path_;
};

pid_t CommandServer::AcceptLoop(const std::vector<std::string>& command, const fs::path& err_path) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    failure = "cannot listen on the loopback address";
    close(listener);
    return -1;
  }
  port = ntohs(address.sin_port);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    for (;;) {
      const int connection = accept(listener, nullptr, nullptr);
      if (connection < 0) continue;
      if (fork() == 0) {
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(connection, 0);
        dup2(connection, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
      }
      close(connection);
    }
  }
  close(listener);
  return pid;
}

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// An application file with its date and time left out.
std::string WithoutTheDate(const std::string& text) {
  return std::regex_replace(text, std::regex("Date: [0-9-]+ +Time: [0-9:]+"), "Date: Time:");
}

// To the application form, role 1, then a name, a save, and back out through every level.
const std::string kTour =
    "wait 300\ndump menu.txt\n"
    "key down\nwait 3\nkey down\nwait 3\nkey down\nwait 3\nkey enter\nwait 200\ndump roles.txt\n"
    "key enter\nwait 200\ndump form.txt\n"
    "type Vortex\nwait 2\nkey f10\nwait 400\ndump saved.txt\nkey esc\n"
    "wait 300\nkey esc\nwait 300\nkey esc\nwait 400\n";

TEST(DoorService, TheUnitsServeTwoCallersSideBySideEachWithAFileOfTheirOwn) {
  const auto socket_unit = ReadUnit(kPackaging / "zem-door.socket");
  const std::string service_text = Slurp(kPackaging / "zem-door@.service.in");
  const auto service = ReadUnit(kPackaging / "zem-door@.service.in");
  // What the test's stand-ins for systemd do too: a program for each connection, on it.
  ASSERT_EQ(Value(socket_unit, "Accept"), "yes");
  ASSERT_EQ(Value(service, "StandardInput"), "socket");
  ASSERT_EQ(Value(service, "StandardOutput"), "socket");
  ASSERT_FALSE(Value(service, "StateDirectory").empty());

  const TestDirectory directory;
  std::vector<std::string> closing_lines;
  std::map<std::string, RecordedFrame> dumps = test::HeadlessDumps(
      directory, kTour, {"menu.txt", "roles.txt", "form.txt", "saved.txt"}, &closing_lines);
  ASSERT_EQ(closing_lines.size(), 2u);

  std::unique_ptr<Server> server;
  if (geteuid() == 0 && fs::exists("/run/systemd/system") && test::OnPath("systemctl"))
    server = std::make_unique<SystemdServer>(service_text);
  else
    server = std::make_unique<CommandServer>(directory, Value(service, "ExecStart"));
  std::cout << "[ served by " << server->how << " ]\n";
  RecordProperty("served_by", server->how);
  ASSERT_EQ(server->failure, "");

  std::unique_ptr<Caller> callers[2];
  for (auto& caller : callers) {
    const int fd = Dial(server->port);
    ASSERT_GE(fd, 0) << "nobody answers on port " << server->port;
    caller = std::make_unique<Caller>(fd, false);
  }
  for (auto& caller : callers) ASSERT_EQ(caller->WaitForText(dumps["menu.txt"]), "");
  for (auto& caller : callers) caller->Send("\x1B[B\x1B[B\x1B[B\r");
  for (auto& caller : callers) ASSERT_EQ(caller->WaitForText(dumps["roles.txt"]), "");
  for (auto& caller : callers) caller->Send("\r");
  for (auto& caller : callers) ASSERT_EQ(caller->WaitForText(dumps["form.txt"]), "");
  for (auto& caller : callers) caller->Send("Vortex\x1B[21~");
  for (auto& caller : callers) ASSERT_EQ(caller->WaitForText(dumps["saved.txt"]), "");
  for (auto& caller : callers) caller->Settle(1000);
  for (auto& caller : callers) caller->Send("\x1B");
  for (auto& caller : callers) ASSERT_EQ(caller->WaitForText(dumps["roles.txt"]), "");
  for (auto& caller : callers) caller->Settle(1000);
  for (auto& caller : callers) caller->Send("\x1B");
  for (auto& caller : callers) ASSERT_EQ(caller->WaitForText(dumps["menu.txt"]), "");
  for (auto& caller : callers) caller->Settle(1000);
  for (auto& caller : callers) caller->Send("\x1B");
  // The program ends, and the service hangs up.
  for (auto& caller : callers) {
    EXPECT_TRUE(caller->WaitUntil([&] { return caller->Closed(); }, 20'000));
    for (int row = 0; row < 25; ++row)
      EXPECT_EQ(Trimmed(caller->Screen().RowText(row)), row < 2 ? closing_lines[row] : "") << row;
  }

  // zem-CALLER-YYYYMMDD-HHMMSS-pPID.apl, one for each caller, each the headless run's file but
  // for the date and time of the save.
  std::set<std::string> processes;
  for (const auto& entry : fs::directory_iterator(server->applications)) {
    const std::string name = entry.path().filename().string();
    std::smatch match;
    EXPECT_TRUE(
        std::regex_match(name, match, std::regex(R"(zem-(\w+)-[0-9]{8}-[0-9]{6}-p([0-9]+)\.apl)")))
        << name;
    if (match.empty()) continue;
    EXPECT_EQ(match[1], server->caller_name) << name;
    processes.insert(match[2]);
    EXPECT_EQ(WithoutTheDate(Slurp(entry.path())), WithoutTheDate(Slurp(directory / "zem.apl")))
        << name;
  }
  EXPECT_EQ(processes.size(), 2u) << "two callers, two files";
  // What the programs said (systemd-socket-activate's own lines go there too).
  if (auto* command = dynamic_cast<CommandServer*>(server.get())) {
    EXPECT_EQ(command->Errors().find("zem:"), std::string::npos) << command->Errors();
  }
}

}  // namespace
