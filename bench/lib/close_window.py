#!/usr/bin/env python3
"""Closes an X11 window the way a window manager's close button does: a WM_DELETE_WINDOW
message to every top-level window whose WM_CLASS name is the first argument. Uses libX11
through ctypes, so nothing else needs installing. Exits 1 when no such window was found."""
import ctypes
import sys

x = ctypes.CDLL('libX11.so.6')
Display = ctypes.c_void_p
Window = ctypes.c_ulong
x.XOpenDisplay.restype = Display
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = Window
x.XDefaultRootWindow.argtypes = [Display]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [Display, ctypes.c_char_p, ctypes.c_int]
x.XQueryTree.argtypes = [Display, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                         ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x.XFree.argtypes = [ctypes.c_void_p]
x.XSendEvent.argtypes = [Display, Window, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [Display]
x.XCloseDisplay.argtypes = [Display]


class ClassHint(ctypes.Structure):
    _fields_ = [('res_name', ctypes.c_char_p), ('res_class', ctypes.c_char_p)]


x.XGetClassHint.argtypes = [Display, Window, ctypes.POINTER(ClassHint)]


class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', Display), ('window', Window), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('l', ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [('xclient', ClientMessage), ('pad', ctypes.c_long * 24)]


CLIENT_MESSAGE = 33

display = x.XOpenDisplay(None)
if not display:
    sys.exit('close_window: no display')
root, parent = Window(), Window()
children = ctypes.POINTER(Window)()
count = ctypes.c_uint()
x.XQueryTree(display, x.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(parent),
             ctypes.byref(children), ctypes.byref(count))
closed = 0
for i in range(count.value):
    hint = ClassHint()
    if not x.XGetClassHint(display, children[i], ctypes.byref(hint)):
        continue
    if hint.res_name == sys.argv[1].encode():
        event = Event()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = children[i]
        event.xclient.message_type = x.XInternAtom(display, b'WM_PROTOCOLS', 0)
        event.xclient.format = 32
        event.xclient.l[0] = x.XInternAtom(display, b'WM_DELETE_WINDOW', 0)
        x.XSendEvent(display, children[i], 0, 0, ctypes.byref(event))
        closed += 1
if children:
    x.XFree(children)
x.XFlush(display)
x.XCloseDisplay(display)
sys.exit(0 if closed else 1)
