// thermo-x11-tool: what the real-window tests and the screenshot script need
// from an X display beyond xdotool and xprop.
//
//   thermo-x11-tool close WINDOW        the desktop's close request: a
//                                       WM_DELETE_WINDOW client message, as a
//                                       window manager's close box sends it
//   thermo-x11-tool title WINDOW        the window's _NET_WM_NAME (what the
//                                       taskbar shows) as its UTF-8 bytes and a
//                                       newline, whatever the locale; xprop
//                                       would escape every non-ASCII byte
//                                       under LANG=C
//   thermo-x11-tool grab WINDOW FILE [SCALE]
//                                       the window's contents as a PNG, optionally
//                                       enlarged SCALE times (pixels kept sharp)
//   thermo-x11-tool grab-area WINDOW FILE X Y WIDTH HEIGHT
//                                       a part of it; of the root window, a part
//                                       of the screen with whatever is on top
//                                       (a tooltip, a menu)
//
// WINDOW is a window id in decimal or 0x hex, as xdotool prints it.

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage() {
    std::fputs(
        "Usage: thermo-x11-tool close WINDOW | title WINDOW | grab WINDOW FILE.png [SCALE] |\n"
        "       grab-area WINDOW FILE.png X Y WIDTH HEIGHT\n",
        stderr);
    return 2;
}

bool parseWindow(const char* text, xcb_window_t* window) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (!*text || *end || value == 0 || value > 0xFFFFFFFFul) return false;
    *window = static_cast<xcb_window_t>(value);
    return true;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
}

xcb_connection_t* connectToDisplay() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fputs("thermo-x11-tool: cannot connect to the display\n", stderr);
        xcb_disconnect(connection);
        return nullptr;
    }
    return connection;
}

int sendCloseRequest(xcb_window_t window) {
    xcb_connection_t* connection = connectToDisplay();
    if (!connection) return 1;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t cookie = xcb_send_event_checked(
        connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    const int status = error ? 1 : 0;
    if (error) std::fprintf(stderr, "thermo-x11-tool: no window 0x%x\n", window);
    std::free(error);
    xcb_disconnect(connection);
    return status;
}

// Exit status 1 when the window does not exist, 3 when it has no
// _NET_WM_NAME of type UTF8_STRING (yet): a caller waiting for a title can
// tell the two apart.
int printTitle(xcb_window_t window) {
    xcb_connection_t* connection = connectToDisplay();
    if (!connection) return 1;
    const xcb_atom_t name = atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    // Up to 4096 32-bit units: far more than any title.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, name, utf8, 0, 4096);
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, &error);
    int status = 0;
    if (error || !reply) {
        std::fprintf(stderr, "thermo-x11-tool: no window 0x%x\n", window);
        status = 1;
    } else if (reply->type != utf8 || reply->format != 8) {
        std::fprintf(stderr, "thermo-x11-tool: window 0x%x has no UTF-8 _NET_WM_NAME\n", window);
        status = 3;
    } else {
        const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply));
        std::fwrite(xcb_get_property_value(reply), 1, length, stdout);
        std::fputc('\n', stdout);
    }
    std::free(error);
    std::free(reply);
    xcb_disconnect(connection);
    return status;
}

// `area` empty: all of it.
int grab(int argc, char** argv, xcb_window_t window, const char* file, int scale,
         const QRect& area = QRect()) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    QPixmap pixmap;
    if (screen)
        pixmap = area.isEmpty()
                     ? screen->grabWindow(window)
                     : screen->grabWindow(window, area.x(), area.y(), area.width(), area.height());
    if (!pixmap.isNull() && scale > 1) pixmap = pixmap.scaled(pixmap.size() * scale);
    if (pixmap.isNull()) {
        std::fprintf(stderr, "thermo-x11-tool: cannot grab window 0x%x\n", window);
        return 1;
    }
    if (!pixmap.save(QString::fromLocal8Bit(file), "PNG")) {
        std::fprintf(stderr, "thermo-x11-tool: cannot write %s\n", file);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    xcb_window_t window = 0;
    if (!parseWindow(argv[2], &window)) return usage();
    if (command == "close" && argc == 3) return sendCloseRequest(window);
    if (command == "title" && argc == 3) return printTitle(window);
    if (command == "grab" && (argc == 4 || argc == 5)) {
        const int scale = argc == 5 ? std::atoi(argv[4]) : 1;
        if (scale < 1 || scale > 8) return usage();
        return grab(argc, argv, window, argv[3], scale);
    }
    if (command == "grab-area" && argc == 8) {
        const QRect area(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                         std::atoi(argv[7]));
        if (area.isEmpty()) return usage();
        return grab(argc, argv, window, argv[3], 1, area);
    }
    return usage();
}
