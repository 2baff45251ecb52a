// Measures how late a window's UI thread answers: sends _NET_WM_PING (the
// window manager's "are you alive" message, which Qt answers from its event
// loop on the UI thread) every few milliseconds and times each answer. The
// longest answer is the longest stretch the UI thread was kept busy, within
// the ping interval's resolution.
//
//   bench_xping WINDOW-ID SECONDS [INTERVAL-MS]
// prints: pings median_ms p99_ms max_ms

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_xping WINDOW-ID SECONDS [INTERVAL-MS]\n");
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const double seconds = std::atof(argv[2]);
    const int intervalMs = argc > 3 ? std::atoi(argv[3]) : 10;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(c, "_NET_WM_PING");

    using Clock = std::chrono::steady_clock;
    std::vector<double> ms;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    uint32_t serial = 1;
    while (Clock::now() < end) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = protocols;
        ev.data.data32[0] = ping;
        ev.data.data32[1] = ++serial;
        ev.data.data32[2] = window;
        const auto sent = Clock::now();
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(c);
        bool answered = false;
        while (!answered) {
            xcb_generic_event_t* e = xcb_wait_for_event(c);
            if (!e) return 1;
            if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                answered = m->data.data32[0] == ping && m->data.data32[1] == serial;
            }
            std::free(e);
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
    if (ms.empty()) return 1;
    std::sort(ms.begin(), ms.end());
    std::printf("%zu %.3f %.3f %.3f\n", ms.size(), ms[ms.size() / 2], ms[ms.size() * 99 / 100],
                ms.back());
    xcb_disconnect(c);
    return 0;
}
