// The host window on Windows (Win32 GDI) that presents the emulated PC-98 screen and types its
// keys. It shows the picture the presenter makes of what the machine shows (host/presenter.h),
// as an 8-bit DIB drawn with StretchDIBits at the largest whole factor that fits, centred on
// black. It appears with the first picture, and closing it is [ESC]. F11 and Alt+Enter, the
// zoom keys and Ctrl with the wheel are its own (host/presenter.h) and never reach the program.
#include "host/window.h"

// Win32's own OpenFile function would hide the file services' OpenFile type.
#define OpenFile WindowsOpenFile
#include <windows.h>
#undef OpenFile

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/win/host_keys_win.h"
#include "host/win/host_text_win.h"
#include "pc98/machine.h"
#include "host/presenter.h"

namespace {

constexpr DWORD refresh_ms = 16;  // each picture stays at least this long (a 60 Hz refresh)
const wchar_t* const class_name = L"kelpview";

// The DIB: its header with the 256 colours, and the picture's indexes, top row first.
struct Dib {
  BITMAPINFOHEADER header;
  RGBQUAD colours[256];
};

struct Presenter {
  bool connected = false;  // a desktop to open the window on; the window comes with a picture
  HWND window = nullptr;
  bool full_screen = false;  // a frameless window over the whole monitor (F11, Alt+Enter)
  RECT windowed{};           // where the framed window was before
  Dib dib{};
  uint8_t indexes[screen_width * screen_height] = {};
  WindowState state;       // the title in the console's code page
  DWORD last_present_ms = 0;
};

Presenter win;

void paint(const Machine& m, ScreenShown source) {
  const ScreenPicture picture = screen_picture(m, source);
  for (int i = 0; i < 256; ++i)
    win.dib.colours[i] = RGBQUAD{picture.colours[i][2], picture.colours[i][1], picture.colours[i][0], 0};
  if (picture.indexes) std::memcpy(win.indexes, picture.indexes, sizeof win.indexes);
  else std::memset(win.indexes, 0, sizeof win.indexes);
}

// The picture at its place in the client area, on black.
void draw(HDC dc, const RECT& client) {
  const int width = client.right - client.left, height = client.bottom - client.top;
  const ScreenPlace at = screen_place(width, height);
  const HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  const RECT bands[] = {{0, 0, width, at.y}, {0, at.y + at.height, width, height},
                        {0, at.y, at.x, at.y + at.height},
                        {at.x + at.width, at.y, width, at.y + at.height}};
  for (const RECT& band : bands)
    if (band.right > band.left && band.bottom > band.top) FillRect(dc, &band, black);
  StretchDIBits(dc, at.x, at.y, at.width, at.height, 0, 0, screen_width, screen_height, win.indexes,
                reinterpret_cast<const BITMAPINFO*>(&win.dib), DIB_RGB_COLORS, SRCCOPY);
}

void push_key(int code) { machine().keyboard.queue.push_back(code); }

void close_requested() {
  if (win.state.close(machine().keyboard) && win.window) ShowWindow(win.window, SW_HIDE);
}

constexpr DWORD framed_style = WS_OVERLAPPEDWINDOW;

// The frame Windows draws around the client area of a framed window.
WindowFrame window_frame() {
  RECT border{0, 0, 0, 0};
  AdjustWindowRect(&border, framed_style, FALSE);
  return WindowFrame{int(-border.left), int(-border.top), int(border.right), int(border.bottom)};
}

void toggle_full_screen(HWND window) {
  win.full_screen = !win.full_screen;
  if (win.full_screen) {
    GetWindowRect(window, &win.windowed);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& all = monitor.rcMonitor;
    SetWindowLongPtrW(window, GWL_STYLE, LONG_PTR(WS_POPUP | WS_VISIBLE));
    SetWindowPos(window, HWND_TOP, all.left, all.top, all.right - all.left, all.bottom - all.top,
                 SWP_FRAMECHANGED | SWP_SHOWWINDOW);
  } else {
    const RECT& was = win.windowed;
    SetWindowLongPtrW(window, GWL_STYLE, LONG_PTR(framed_style | WS_VISIBLE));
    SetWindowPos(window, nullptr, was.left, was.top, was.right - was.left, was.bottom - was.top,
                 SWP_FRAMECHANGED | SWP_NOZORDER | SWP_SHOWWINDOW);
  }
  InvalidateRect(window, nullptr, FALSE);
}

void zoom(HWND window, WindowAction action) {
  if (win.full_screen) return;  // the whole monitor already: the factor is its largest
  RECT client;
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  const DesktopArea now{int(origin.x), int(origin.y), int(client.right), int(client.bottom)};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  const DesktopArea usable{int(work.left), int(work.top), int(work.right - work.left), int(work.bottom - work.top)};
  const WindowFrame frame = window_frame();
  const int scale = zoomed_scale(action, whole_scale(now.width, now.height), largest_scale(usable, frame));
  const DesktopArea to = zoomed_area(now, scale, usable, frame);
  if (to == now) return;
  SetWindowPos(window, nullptr, to.x - frame.left, to.y - frame.top, to.width + frame.left + frame.right,
               to.height + frame.top + frame.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window's own keys: full screen and zoom. False for a key that is the program's.
bool window_key(HWND window, const WindowKey& key) {
  const WindowAction action = window_action(key);
  if (action == WindowAction::none) return false;
  if (action == WindowAction::full_screen) toggle_full_screen(window);
  else zoom(window, action);
  return true;
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint_info;
      HDC dc = BeginPaint(window, &paint_info);
      RECT client;
      GetClientRect(window, &client);
      draw(dc, client);
      EndPaint(window, &paint_info);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    case WM_SIZE:
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      const bool alt = message == WM_SYSKEYDOWN && (l & (LPARAM(1) << 29));
      if (window_key(window, WindowKey{0, w == VK_F11, w == VK_RETURN, alt})) return 0;
      const int special = host_special_key(unsigned(w));
      if (special >= 0) {
        push_key(special);
        return 0;
      }
      if (message == WM_SYSKEYDOWN && w == VK_F4) break;  // Alt+F4 closes, as everywhere
      return DefWindowProcW(window, message, w, l);
    }
    case WM_CHAR:
    case WM_SYSCHAR:
      if (message == WM_CHAR && window_key(window, WindowKey{int(w), false, false, false})) return 0;
      // Printable ASCII; the keys with a code of their own came as WM_KEYDOWN.
      if (w >= 0x20 && w < 0x7F) push_key(message == WM_SYSCHAR ? key_alt(int(w)) : int(w));
      return 0;
    case WM_MOUSEWHEEL: {
      const int clicks = GET_WHEEL_DELTA_WPARAM(w) / WHEEL_DELTA;
      const WindowAction action = wheel_action(clicks, (GET_KEYSTATE_WPARAM(w) & MK_CONTROL) != 0);
      if (action != WindowAction::none) zoom(window, action);
      return 0;
    }
    case WM_CLOSE:
      close_requested();
      return 0;
    case WM_DESTROY:
      if (win.window == window) {
        win.window = nullptr;
        close_requested();
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, w, l);
}

std::wstring title() {
  const std::string bytes = win.state.wanted.text();
  std::wstring wide;
  if (!host_wide(bytes, wide))
    for (unsigned char c : bytes) wide += c < 0x80 ? wchar_t(c) : wchar_t(0xFFFD);
  return wide;
}

// The window at the largest whole multiple of 640 x 480 that fits the work area with its frame,
// centred there.
bool make_window() {
  RECT work;
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) work = RECT{0, 0, 1024, 768};
  const DWORD style = WS_OVERLAPPEDWINDOW;
  // The frame adds the same border at any size.
  RECT border{0, 0, screen_width, screen_height};
  AdjustWindowRect(&border, style, FALSE);
  const int border_width = border.right - border.left - screen_width;
  const int border_height = border.bottom - border.top - screen_height;
  const int factor = std::min(15, whole_scale(work.right - work.left - border_width,
                                              work.bottom - work.top - border_height));
  RECT frame{0, 0, screen_width * factor, screen_height * factor};
  AdjustWindowRect(&frame, style, FALSE);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  const int x = work.left + std::max(0L, (work.right - work.left - width) / 2);
  const int y = work.top + std::max(0L, (work.bottom - work.top - height) / 2);
  win.window = CreateWindowExW(0, class_name, title().c_str(), style, x, y, width, height, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!win.window) return false;
  win.state.wanted.changed = false;
  win.state.wanted.reached(GetTickCount64());
  ShowWindow(win.window, SW_SHOWNORMAL);
  SetForegroundWindow(win.window);
  return true;
}

void set_title() {
  SetWindowTextW(win.window, title().c_str());
  win.state.wanted.changed = false;
  win.state.wanted.reached(GetTickCount64());
}

void present() {
  InvalidateRect(win.window, nullptr, FALSE);
  UpdateWindow(win.window);
  GdiFlush();
  win.last_present_ms = GetTickCount();
}

// A picture that reached the window stays for a refresh before the next replaces it.
void wait_for_refresh() {
  const DWORD since = GetTickCount() - win.last_present_ms;
  const uint64_t wait = refresh_wait_ms(since, refresh_ms);
  if (wait) Sleep(DWORD(wait));
}

void show(const Machine& m) {
  const Shown now = shown_by(m);
  if (!win.window) {
    if (!win.state.opens_for(now)) return;
    paint(m, now.source);
    win.state.painted(now);
    if (!make_window()) {
      win.connected = false;  // no window after all: the key wait goes on with the console
      return;
    }
    present();
    return;
  }
  if (win.state.paint_needed(now)) {
    if (win.state.drawn) wait_for_refresh();
    paint(m, now.source);
    win.state.painted(now);
    if (win.state.wanted.changed) set_title();
    present();
  }
  if (win.state.wanted.changed) set_title();
}

}  // namespace

bool window_open() {
  if (win.connected) return true;
  // A desktop answers: the window class registers and a window can be made on it (under wine
  // without a display there is none).
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  window_class.lpszClassName = class_name;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  HWND probe = CreateWindowExW(0, class_name, L"", WS_OVERLAPPEDWINDOW, 0, 0, 1, 1, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!probe) return false;
  DestroyWindow(probe);
  win = Presenter{};
  win.connected = true;
  win.dib.header.biSize = sizeof win.dib.header;
  win.dib.header.biWidth = screen_width;
  win.dib.header.biHeight = -screen_height;  // top row first
  win.dib.header.biPlanes = 1;
  win.dib.header.biBitCount = 8;
  win.dib.header.biCompression = BI_RGB;
  win.dib.header.biClrUsed = 256;
  return true;
}

void window_pump() {
  if (!win.connected) return;
  Machine& m = machine();
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  win.state.wanted.follow(m.title, [](const std::string& text) { return text; }, GetTickCount64());
  if (!win.state.closed) show(m);
  win.state.pump_closed(m.keyboard);
}

void window_close() {
  if (!win.connected) return;
  if (win.state.drawn && win.window && !win.state.closed) wait_for_refresh();
  HWND window = win.window;
  win.window = nullptr;
  if (window) DestroyWindow(window);
  win.connected = false;
  win.state.closed = false;
}

