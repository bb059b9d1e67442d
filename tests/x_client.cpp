#include "tests/x_client.h"

#include <X11/Xutil.h>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/child_process.h"

namespace test {

namespace {

using Clock = std::chrono::steady_clock;

template <typename Function>
bool Load(void* library, Function& function, const char* name) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

}  // namespace

std::unique_ptr<XServer> XServer::Start(const std::string& screen) {
  int fds[2] = {-1, -1};
  if (pipe(fds) != 0) return nullptr;
  std::unique_ptr<XServer> server(new XServer());
  server->pid_ = Spawn(
      {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp"},
      SpawnOptions{});
  close(fds[1]);
  std::string number;
  pollfd ready{fds[0], POLLIN, 0};
  char c = 0;
  while (server->pid_ > 0 && poll(&ready, 1, 10'000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  if (number.empty()) return nullptr;
  server->display_ = ":" + number;
  return server;
}

XServer::~XServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!WaitExit(pid_, 5000)) Stop(pid_);
}

std::unique_ptr<XClient> XClient::Connect(const std::string& display_name) {
  auto client = std::unique_ptr<XClient>(new XClient());
  client->library_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (client->library_ == nullptr || !client->LoadFunctions()) return nullptr;
  client->display_ = client->open_display_(display_name.c_str());
  if (client->display_ == nullptr) return nullptr;
  // A request that fails (a capture of a window going away) shows as an empty result, instead
  // of Xlib ending the test process.
  client->set_error_handler_([](Display*, XErrorEvent*) { return 0; });
  return client;
}

XClient::~XClient() {
  if (display_ != nullptr) close_display_(display_);
  if (library_ != nullptr) dlclose(library_);
}

std::optional<Window> XClient::FindWindow(const std::string& title, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < deadline) {
    if (std::optional<Window> found = FindShownWindow(title)) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

std::pair<int, int> XClient::Size(Window window) {
  XWindowAttributes attributes{};
  get_window_attributes_(display_, window, &attributes);
  return {attributes.width, attributes.height};
}

void XClient::Resize(Window window, int width, int height) {
  move_resize_window_(display_, window, 0, 0, width, height);
  sync_(display_, False);
}

Image XClient::Capture(Window window) {
  auto [width, height] = Size(window);
  Image image{width, height, {}};
  XImage* x_image = get_image_(display_, window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (x_image == nullptr) return {};
  image.pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(x_image, x, y)) & 0xFFFFFF);
  XDestroyImage(x_image);
  return image;
}

void XClient::Type(Window window, const char* key_name) {
  SendKey(window, KeyPress, key_name);
  SendKey(window, KeyRelease, key_name);
  sync_(display_, False);
}

void XClient::TypeWith(Window window, const char* modifier_name, const char* key_name) {
  SendKey(window, KeyPress, modifier_name);
  Type(window, key_name);
  SendKey(window, KeyRelease, modifier_name);
  sync_(display_, False);
}

std::string XClient::Title(Window window) {
  char* name = nullptr;
  std::string title;
  if (fetch_name_(display_, window, &name) != 0 && name != nullptr) {
    title = name;
    free_(name);
  }
  return title;
}

void XClient::Close(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = intern_atom_(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(intern_atom_(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  send_event_(display_, window, False, NoEventMask, &event);
  sync_(display_, False);
}

bool XClient::LoadFunctions() {
  return Load(library_, open_display_, "XOpenDisplay") &&
         Load(library_, close_display_, "XCloseDisplay") &&
         Load(library_, default_root_window_, "XDefaultRootWindow") &&
         Load(library_, query_tree_, "XQueryTree") && Load(library_, fetch_name_, "XFetchName") &&
         Load(library_, free_, "XFree") &&
         Load(library_, get_window_attributes_, "XGetWindowAttributes") &&
         Load(library_, get_image_, "XGetImage") &&
         Load(library_, move_resize_window_, "XMoveResizeWindow") &&
         Load(library_, intern_atom_, "XInternAtom") && Load(library_, send_event_, "XSendEvent") &&
         Load(library_, sync_, "XSync") && Load(library_, string_to_keysym_, "XStringToKeysym") &&
         Load(library_, keysym_to_keycode_, "XKeysymToKeycode") &&
         Load(library_, set_error_handler_, "XSetErrorHandler");
}

std::optional<Window> XClient::FindShownWindow(const std::string& title) {
  Window root = default_root_window_(display_), parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::optional<Window> found;
  if (query_tree_(display_, root, &root, &parent, &children, &count) == 0) return found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (fetch_name_(display_, children[i], &name) != 0 && name != nullptr) {
      XWindowAttributes attributes{};
      get_window_attributes_(display_, children[i], &attributes);
      if (title == name && attributes.map_state == IsViewable) found = children[i];
      free_(name);
    }
  }
  if (children != nullptr) free_(children);
  return found;
}

void XClient::SendKey(Window window, int type, const char* key_name) {
  XEvent event{};
  event.xkey.type = type;
  event.xkey.display = display_;
  event.xkey.window = window;
  event.xkey.root = default_root_window_(display_);
  event.xkey.time = CurrentTime;
  event.xkey.x = event.xkey.y = event.xkey.x_root = event.xkey.y_root = 1;
  event.xkey.keycode = keysym_to_keycode_(display_, string_to_keysym_(key_name));
  event.xkey.same_screen = True;
  send_event_(display_, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
}

}  // namespace test
