// A window manager that drops the first map request of every window, as one that is starting
// itself can, and maps every later one. It says "ready" once it manages the screen, then
// "mapped NAME WIDTHxHEIGHT" for each window it maps, on stdout.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace
{

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

std::string nameOf(xcb_connection_t *c, xcb_window_t w)
{
    const Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr));
    if (!name)
        return {};
    return {static_cast<const char *>(xcb_get_property_value(name.get())),
            size_t(xcb_get_property_value_length(name.get()))};
}

// The configure request as asked: the window's place and size stay the client's.
void configure(xcb_connection_t *c, const xcb_configure_request_event_t &e)
{
    uint32_t values[7];
    int n = 0;
    const uint16_t mask =
        e.value_mask & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                        XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_BORDER_WIDTH);
    if (mask & XCB_CONFIG_WINDOW_X)
        values[n++] = uint32_t(e.x);
    if (mask & XCB_CONFIG_WINDOW_Y)
        values[n++] = uint32_t(e.y);
    if (mask & XCB_CONFIG_WINDOW_WIDTH)
        values[n++] = e.width;
    if (mask & XCB_CONFIG_WINDOW_HEIGHT)
        values[n++] = e.height;
    if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH)
        values[n++] = e.border_width;
    xcb_configure_window(c, e.window, mask, values);
}

} // namespace

int main()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fputs("dropfirstmap: no X server\n", stderr);
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (const Reply<xcb_generic_error_t> error(xcb_request_check(
            c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask)));
        error) {
        std::fputs("dropfirstmap: another window manager runs\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    std::set<xcb_window_t> asked;
    while (const Reply<xcb_generic_event_t> event{xcb_wait_for_event(c)}) {
        switch (event->response_type & 0x7f) {
        case XCB_MAP_REQUEST: {
            const xcb_window_t w = reinterpret_cast<xcb_map_request_event_t *>(event.get())->window;
            if (asked.insert(w).second)
                break; // the first one is lost
            xcb_map_window(c, w);
            const Reply<xcb_get_geometry_reply_t> g(
                xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
            std::printf("mapped %s %dx%d\n", nameOf(c, w).c_str(), g ? g->width : 0,
                        g ? g->height : 0);
            std::fflush(stdout);
            break;
        }
        case XCB_CONFIGURE_REQUEST:
            configure(c, *reinterpret_cast<xcb_configure_request_event_t *>(event.get()));
            break;
        default:
            break;
        }
        xcb_flush(c);
    }
    return 0;
}
