// A client of the X server the window tests run under: Xlib loaded at run time, so that the tests
// need nothing at link time that SDL does not.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test {

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// An X server of the test's own (Xvfb) on a display number it picks itself, stopped at the end.
class XServer {
 public:
  // Nothing when Xvfb cannot be started or does not say which display it took.
  static std::unique_ptr<XServer> Start(const std::string& screen = "1920x1200x24");
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  // ":N".
  const std::string& Display() const { return display_; }

 private:
  XServer() = default;
  int pid_ = -1;
  std::string display_;
};

class XClient {
 public:
  // Nothing when libX11 or the display cannot be reached.
  static std::unique_ptr<XClient> Connect(const std::string& display_name);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  // The top-level window with the title, once it is shown.
  std::optional<Window> FindWindow(const std::string& title, int timeout_ms);
  std::pair<int, int> Size(Window window);
  // Moves the window to the top left as well, so that all of it stays on the screen.
  void Resize(Window window, int width, int height);
  Image Capture(Window window);
  // Presses and releases a key, as the window would get it from the keyboard.
  void Type(Window window, const char* key_name);
  // The same with a modifier key (Shift_L, say) held around it.
  void TypeWith(Window window, const char* modifier_name, const char* key_name);
  // The window's title as it stands.
  std::string Title(Window window);
  // What a window manager sends when the user closes the window.
  void Close(Window window);

 private:
  XClient() = default;
  bool LoadFunctions();
  std::optional<Window> FindShownWindow(const std::string& title);
  void SendKey(Window window, int type, const char* key_name);

  void* library_ = nullptr;
  Display* display_ = nullptr;
  decltype(&XOpenDisplay) open_display_ = nullptr;
  decltype(&XCloseDisplay) close_display_ = nullptr;
  decltype(&XDefaultRootWindow) default_root_window_ = nullptr;
  decltype(&XQueryTree) query_tree_ = nullptr;
  decltype(&XFetchName) fetch_name_ = nullptr;
  decltype(&XFree) free_ = nullptr;
  decltype(&XGetWindowAttributes) get_window_attributes_ = nullptr;
  decltype(&XGetImage) get_image_ = nullptr;
  decltype(&XMoveResizeWindow) move_resize_window_ = nullptr;
  decltype(&XInternAtom) intern_atom_ = nullptr;
  decltype(&XSendEvent) send_event_ = nullptr;
  decltype(&XSync) sync_ = nullptr;
  decltype(&XStringToKeysym) string_to_keysym_ = nullptr;
  decltype(&XKeysymToKeycode) keysym_to_keycode_ = nullptr;
  decltype(&XSetErrorHandler) set_error_handler_ = nullptr;
};

}  // namespace test
