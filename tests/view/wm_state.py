#!/usr/bin/env python3
"""The one duty of a window manager that Wine waits for, on the tests' X server (Xvfb has none).

Wine's X11 driver, hiding a window that a window manager would manage, waits up to 2 s for that
manager to have taken the window over (its WM_STATE property: Normal once mapped, Withdrawn once
withdrawn). Without a manager every window closed cost those 2 s. This stand-in keeps WM_STATE as
a manager does, and does nothing else: it places, decorates and focuses nothing.

    wm_state.py    (DISPLAY set; prints "ready" once it watches, and runs until the X server ends)

It speaks to libX11 through ctypes: no Python module beyond the standard library.
"""
import ctypes
import ctypes.util
import sys

CREATE_NOTIFY, UNMAP_NOTIFY, MAP_NOTIFY = 16, 18, 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
PROP_MODE_REPLACE = 0
WITHDRAWN_STATE, NORMAL_STATE = 0, 1


class MapOrUnmapEvent(ctypes.Structure):
    """XMapEvent and XUnmapEvent (the last field: override_redirect, from_configure)."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("flag", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("map", MapOrUnmapEvent), ("pad", ctypes.c_long * 24)]


def main():
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                  ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x.XFlush.argtypes = [ctypes.c_void_p]
    # A window gone before its property is set is no error of ours: every X error is passed over
    # (the default handler would end this program). The X server's end still ends it (XNextEvent).
    handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    ignore = handler_type(lambda display, error: 0)
    x.XSetErrorHandler(ignore)

    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("wm_state.py: cannot open the display")
    root = x.XDefaultRootWindow(display)
    wm_state = x.XInternAtom(display, b"WM_STATE", 0)
    x.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY_MASK)
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XSync(display, 0)
    print("ready", flush=True)  # every window mapped from now on is seen

    def set_state(window, state):
        value = (ctypes.c_long * 2)(state, 0)  # state, icon window
        x.XChangeProperty(display, window, wm_state, wm_state, 32, PROP_MODE_REPLACE, value, 2)
        x.XFlush(display)

    event = XEvent()
    while True:
        x.XNextEvent(display, ctypes.byref(event))
        e = event.map
        if e.type == MAP_NOTIFY and not e.flag:  # a top-level window shown (no override-redirect)
            set_state(e.window, NORMAL_STATE)
        elif e.type == UNMAP_NOTIFY:  # hidden, or withdrawn (the synthetic one of XWithdrawWindow)
            set_state(e.window, WITHDRAWN_STATE)


if __name__ == "__main__":
    main()
