/*
 * Makes Ctrl+Alt+R work across the desktop by grabbing it on the X server's root window. Register
 * finds the key code, takes the grabs and installs the native event filter, which compares
 * incoming key presses with the stored Root and KeyCode and emits Pressed. Unregister, also run by
 * the destructor, undoes both steps. On platforms other than xcb there is no connection and
 * nothing is grabbed.
 */
#include "platform/HotKey.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

namespace platform {

namespace {
constexpr uint16_t LockMask = XCB_MOD_MASK_LOCK;
constexpr uint16_t NumLockMask = XCB_MOD_MASK_2;
constexpr uint16_t Chord = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1; // Ctrl+Alt
// A grab matches the exact modifier state, so Ctrl+Alt alone would stop working while Caps Lock or
// Num Lock is on. Each lock combination needs a grab of its own.
const uint16_t Variants[] = {0, LockMask, NumLockMask, LockMask | NumLockMask};

xcb_connection_t *Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Key code of the letter R from the server's keyboard mapping.
xcb_keycode_t KeyCodeForR(xcb_connection_t *c)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    const xcb_keycode_t first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto cookie = xcb_get_keyboard_mapping(c, first, count);
    xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(c, cookie, nullptr);
    if (!reply)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    // 0 stands for "not found"; X key codes start at 8.
    xcb_keycode_t found = 0;
    for (int i = 0; i < count && !found; ++i)
        for (int k = 0; k < per; ++k)
            if (syms[i * per + k] == 'r' || syms[i * per + k] == 'R') {
                found = xcb_keycode_t(first + i);
                break;
            }
    free(reply);
    return found;
}
} // namespace

HotKey::HotKey(QObject *parent)
    : QObject(parent)
{
}

HotKey::~HotKey()
{
    Unregister();
}

bool HotKey::Register()
{
    xcb_connection_t *c = Connection();
    // A second call answers true without grabbing again.
    if (!c || Registered)
        return Registered;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return false;
    Root = screen->root;
    KeyCode = KeyCodeForR(c);
    if (!KeyCode)
        return false;
    bool denied = false;
    for (uint16_t extra : Variants) {
        auto cookie = xcb_grab_key_checked(c, 1, Root, Chord | extra, xcb_keycode_t(KeyCode),
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // The check waits for the server's answer, so a refusal is known before the filter is
        // installed.
        if (xcb_generic_error_t *err = xcb_request_check(c, cookie)) {
            denied = true; // BadAccess: another program holds the chord
            free(err);
        }
    }
    if (denied) {
        // All four are released because some may have been granted before or after the refused
        // one; releasing a grab this client does not hold has no effect.
        for (uint16_t extra : Variants)
            xcb_ungrab_key(c, xcb_keycode_t(KeyCode), Root, Chord | extra);
        xcb_flush(c);
        return false;
    }
    xcb_flush(c);
    QCoreApplication::instance()->installNativeEventFilter(this);
    Registered = true;
    return true;
}

void HotKey::Unregister()
{
    if (!Registered)
        return;
    Registered = false;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    if (xcb_connection_t *c = Connection()) {
        for (uint16_t extra : Variants)
            xcb_ungrab_key(c, xcb_keycode_t(KeyCode), Root, Chord | extra);
        xcb_flush(c);
    }
}

bool HotKey::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *ev = static_cast<xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client; the type is in the rest.
    if ((ev->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(ev);
    if (key->event != Root || key->detail != KeyCode)
        return false;
    // Lock bits are ignored, since any of the four grabs may have delivered the press.
    if ((key->state & Chord) != Chord)
        return false;
    emit Pressed();
    // True ends the handling here, so Qt does not also deliver the press to a widget.
    return true;
}

} // namespace platform
