#include "platform/windows.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace platform
{
namespace
{

constexpr std::size_t maxTitleCodePoints = 255;

// Copies at most maxCodePoints whole UTF-8 sequences; a malformed byte becomes U+FFFD, so
// the title is valid UTF-8 and never ends inside a sequence.
std::string cutUtf8(const std::string &in, std::size_t maxCodePoints)
{
    std::string out;
    std::size_t count = 0, i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
    while (i < in.size() && count < maxCodePoints) {
        const unsigned char c = byte(i);
        std::size_t len = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 0;
        bool good = len != 0 && i + len <= in.size();
        for (std::size_t k = 1; good && k < len; ++k)
            good = (byte(i + k) & 0xC0) == 0x80;
        if (good && len > 1) { // reject overlong forms, surrogates and values past U+10FFFF
            unsigned cp = c & (0x7F >> len);
            for (std::size_t k = 1; k < len; ++k)
                cp = (cp << 6) | (byte(i + k) & 0x3F);
            static const unsigned minimum[] = {0, 0, 0x80, 0x800, 0x10000};
            good = cp >= minimum[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (good) {
            out.append(in, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
        ++count;
    }
    return out;
}

std::string latin1ToUtf8(const std::string &in)
{
    std::string out;
    for (unsigned char c : in) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// One connection to the X server for one call; empty when there is no display.
class XConnection final
{
  public:
    XConnection()
    {
        const char *display = std::getenv("DISPLAY");
        if (!display || !*display)
            return;
        int screenNo = 0;
        xcb_connection_t *c = xcb_connect(nullptr, &screenNo);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNo && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem) {
            xcb_disconnect(c);
            return;
        }
        m_connection = c;
        m_root = it.data->root;
    }
    ~XConnection()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;

    xcb_connection_t *get() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    xcb_atom_t atom(const char *name) const
    {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 1, uint16_t(std::strlen(name)), name),
            nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

  private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
};

struct Atoms {
    xcb_atom_t clientList, wmName, utf8, wmState, hidden, protocols, deleteWindow;
};

Atoms atomsOf(const XConnection &x)
{
    return {x.atom("_NET_CLIENT_LIST"), x.atom("_NET_WM_NAME"),         x.atom("UTF8_STRING"),
            x.atom("_NET_WM_STATE"),    x.atom("_NET_WM_STATE_HIDDEN"), x.atom("WM_PROTOCOLS"),
            x.atom("WM_DELETE_WINDOW")};
}

Reply<xcb_get_property_reply_t> property(const XConnection &x, xcb_window_t w, xcb_atom_t prop,
                                         xcb_atom_t type)
{
    if (prop == XCB_ATOM_NONE)
        return nullptr;
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
        x.get(), xcb_get_property(x.get(), 0, w, prop, type, 0, 1 << 20), nullptr));
}

std::vector<xcb_window_t> clients(const XConnection &x, const Atoms &a)
{
    auto r = property(x, x.root(), a.clientList, XCB_ATOM_WINDOW);
    if (!r || r->format != 32)
        return {};
    const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(r.get()));
    return std::vector<xcb_window_t>(ids, ids + xcb_get_property_value_length(r.get()) / 4);
}

// The full title: _NET_WM_NAME in UTF-8, else WM_NAME (Latin-1 unless it says UTF-8).
std::string fullTitle(const XConnection &x, const Atoms &a, xcb_window_t w)
{
    if (auto r = property(x, w, a.wmName, a.utf8); r && r->type == a.utf8 && r->format == 8)
        return std::string(static_cast<const char *>(xcb_get_property_value(r.get())),
                           std::size_t(xcb_get_property_value_length(r.get())));
    auto r = property(x, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
    if (!r || r->format != 8)
        return {};
    std::string raw(static_cast<const char *>(xcb_get_property_value(r.get())),
                    std::size_t(xcb_get_property_value_length(r.get())));
    return r->type == a.utf8 ? raw : latin1ToUtf8(raw);
}

bool isVisible(const XConnection &x, const Atoms &a, xcb_window_t w)
{
    Reply<xcb_get_window_attributes_reply_t> attr(
        xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), w), nullptr));
    if (!attr || attr->map_state != XCB_MAP_STATE_VIEWABLE)
        return false;
    auto state = property(x, w, a.wmState, XCB_ATOM_ATOM);
    if (state && state->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(state.get()));
        const int n = xcb_get_property_value_length(state.get()) / 4;
        for (int i = 0; i < n; ++i)
            if (atoms[i] == a.hidden)
                return false;
    }
    return true;
}

} // namespace

std::vector<TopLevelWindow> topLevelWindows()
{
    const XConnection x;
    if (!x.get())
        return {};
    const Atoms a = atomsOf(x);
    std::vector<TopLevelWindow> result;
    for (xcb_window_t w : clients(x, a))
        result.push_back(
            {WindowHandle(w), isVisible(x, a, w), cutUtf8(fullTitle(x, a, w), maxTitleCodePoints)});
    return result;
}

WindowHandle findWindow(const std::string &title)
{
    const XConnection x;
    if (!x.get())
        return 0;
    const Atoms a = atomsOf(x);
    for (xcb_window_t w : clients(x, a))
        if (fullTitle(x, a, w) == title)
            return WindowHandle(w);
    return 0;
}

std::vector<WindowHandle> childWindows(WindowHandle)
{
    return {};
}
std::string windowClassName(WindowHandle)
{
    return {};
}
std::string windowText(WindowHandle)
{
    return {};
}
bool setWindowText(WindowHandle, const std::string &)
{
    return false;
}
bool setCheck(WindowHandle, bool)
{
    return false;
}
bool clickButton(WindowHandle)
{
    return false;
}
bool restoreWindow(WindowHandle)
{
    return false;
}

bool closeWindow(WindowHandle window)
{
    const XConnection x;
    if (!x.get() || window <= 0)
        return false;
    const Atoms a = atomsOf(x);
    const auto w = xcb_window_t(window);
    auto protocols = property(x, w, a.protocols, XCB_ATOM_ATOM);
    bool supported = false;
    if (protocols && protocols->format == 32) {
        const auto *atoms =
            static_cast<const xcb_atom_t *>(xcb_get_property_value(protocols.get()));
        const int n = xcb_get_property_value_length(protocols.get()) / 4;
        for (int i = 0; i < n; ++i)
            supported = supported || atoms[i] == a.deleteWindow;
    }
    if (!supported)
        return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = a.protocols;
    event.data.data32[0] = a.deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x.get(), 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // A round trip, so the server has handled the request before we disconnect.
    Reply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
    return sync != nullptr;
}

} // namespace platform
