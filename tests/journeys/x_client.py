"""The journeys' own X client: one connection to the display for a whole
journey, through libX11 and the XTest extension (libXtst) by ctypes, for the
input events a person makes (pointer moves, buttons, keys and typed text)
the few questions about windows a journey asks (which window the program
opened, where it is, which has the keyboard focus), and the screen's pixels.

It sends what xdotool sent for the same commands, in the same order: the
pointer moved to a place in root window coordinates, a button or key pressed
and released through XTest, a key's modifiers pressed before it and released
after it, and for a key press the modifiers and buttons held at that moment
released around it and held again (xdotool's --clearmodifiers). Each call
ends with a round trip, so the server has taken the events before the script
reads the program's next frame, as it had once an xdotool process ended.
An xdotool process costs about 28 ms of processor time; these calls cost
a fraction of a millisecond.

The screen is read over the same connection into a shared memory segment
(the MIT-SHM extension, set up once), or with a plain GetImage request where
the server has no such extension: no xwd process, no pipe, no picture file.

Only the standard library: run with /usr/bin/python3.
"""

import ctypes
import ctypes.util
import time

_ulong = ctypes.c_ulong
_int = ctypes.c_int
_uint = ctypes.c_uint
_ptr = ctypes.c_void_p

# Names xdotool takes for modifiers besides the keysyms' own.
_MODIFIER_NAMES = {"alt": "Alt_L", "ctrl": "Control_L", "control": "Control_L", "meta": "Meta_L",
                   "super": "Super_L", "shift": "Shift_L"}
# Characters typed whose keysym is not their code.
_CHARACTER_KEYSYMS = {"\n": "Return", "\t": "Tab", "\b": "BackSpace"}
# Delays between the events of a key and of a typed character, seconds (as
# xdotool's defaults: a key's down and up half its 12 ms apart; typed text
# with the journeys' --delay 30, each event half of it).
KEY_DELAY = 0.006
_BUTTON_MASKS = {1: 1 << 8, 2: 1 << 9, 3: 1 << 10, 4: 1 << 11, 5: 1 << 12}
_IS_VIEWABLE = 2
_XA_CARDINAL = 6


class XError(Exception):
    pass


class _WindowAttributes(ctypes.Structure):
    _fields_ = [("x", _int), ("y", _int), ("width", _int), ("height", _int), ("border_width", _int),
                ("depth", _int), ("visual", _ptr), ("root", _ulong), ("c_class", _int), ("bit_gravity", _int),
                ("win_gravity", _int), ("backing_store", _int), ("backing_planes", _ulong),
                ("backing_pixel", _ulong), ("save_under", _int), ("colormap", _ulong), ("map_installed", _int),
                ("map_state", _int), ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", _int), ("screen", _ptr)]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", _int), ("serial", _ulong), ("send_event", _int), ("display", _ptr), ("window", _ulong),
                ("message_type", _ulong), ("format", _int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


class _KeyboardState(ctypes.Structure):
    _fields_ = [("key_click_percent", _int), ("bell_percent", _int), ("bell_pitch", _uint),
                ("bell_duration", _uint), ("led_mask", _ulong), ("global_auto_repeat", _int),
                ("auto_repeats", ctypes.c_char * 32)]


class _Image(ctypes.Structure):
    """The leading fields of Xlib's XImage."""
    _fields_ = [("width", _int), ("height", _int), ("xoffset", _int), ("format", _int), ("data", _ptr),
                ("byte_order", _int), ("bitmap_unit", _int), ("bitmap_bit_order", _int), ("bitmap_pad", _int),
                ("depth", _int), ("bytes_per_line", _int), ("bits_per_pixel", _int), ("red_mask", _ulong),
                ("green_mask", _ulong), ("blue_mask", _ulong)]


class _ShmSegmentInfo(ctypes.Structure):
    _fields_ = [("shmseg", _ulong), ("shmid", _int), ("shmaddr", _ptr), ("readOnly", _int)]


class ScreenPixels:
    """The root window's pixels as the server holds them: width, height, the
    bytes of each row (bytes_per_line apart), bits_per_pixel, byte_order (0
    least significant byte first) and the colour masks; data is bytes."""

    def __init__(self, image, data):
        self.width, self.height = image.width, image.height
        self.bytes_per_line, self.bits_per_pixel = image.bytes_per_line, image.bits_per_pixel
        self.byte_order = image.byte_order
        self.masks = (image.red_mask, image.green_mask, image.blue_mask)
        self.data = data


class _ModifierKeymap(ctypes.Structure):
    _fields_ = [("max_keypermod", _int), ("modifiermap", ctypes.POINTER(ctypes.c_ubyte))]


_ERROR_HANDLER = ctypes.CFUNCTYPE(_int, _ptr, _ptr)


_ZPIXMAP = 2
_ALL_PLANES = 0xffffffffffffffff


def _library(name):
    return ctypes.CDLL(ctypes.util.find_library(name) or "lib%s.so.6" % name)


def _load():
    xlib = _library("X11")
    xtst = _library("Xtst")
    signatures = {
        "XOpenDisplay": (_ptr, [ctypes.c_char_p]),
        "XCloseDisplay": (_int, [_ptr]),
        "XDefaultRootWindow": (_ulong, [_ptr]),
        "XSync": (_int, [_ptr, _int]),
        "XFree": (_int, [_ptr]),
        "XInternAtom": (_ulong, [_ptr, ctypes.c_char_p, _int]),
        "XSetErrorHandler": (_ptr, [_ERROR_HANDLER]),
        "XTranslateCoordinates": (_int, [_ptr, _ulong, _ulong, _int, _int, ctypes.POINTER(_int),
                                         ctypes.POINTER(_int), ctypes.POINTER(_ulong)]),
        "XGetWindowAttributes": (_int, [_ptr, _ulong, ctypes.POINTER(_WindowAttributes)]),
        "XQueryTree": (_int, [_ptr, _ulong, ctypes.POINTER(_ulong), ctypes.POINTER(_ulong),
                              ctypes.POINTER(ctypes.POINTER(_ulong)), ctypes.POINTER(_uint)]),
        "XGetWindowProperty": (_int, [_ptr, _ulong, _ulong, ctypes.c_long, ctypes.c_long, _int, _ulong,
                                      ctypes.POINTER(_ulong), ctypes.POINTER(_int), ctypes.POINTER(_ulong),
                                      ctypes.POINTER(_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]),
        "XSetInputFocus": (_int, [_ptr, _ulong, _int, _ulong]),
        "XGetInputFocus": (_int, [_ptr, ctypes.POINTER(_ulong), ctypes.POINTER(_int)]),
        "XDisplayKeycodes": (_int, [_ptr, ctypes.POINTER(_int), ctypes.POINTER(_int)]),
        "XGetKeyboardMapping": (ctypes.POINTER(_ulong), [_ptr, ctypes.c_ubyte, _int, ctypes.POINTER(_int)]),
        "XStringToKeysym": (_ulong, [ctypes.c_char_p]),
        "XQueryPointer": (_int, [_ptr, _ulong, ctypes.POINTER(_ulong), ctypes.POINTER(_ulong), ctypes.POINTER(_int),
                                 ctypes.POINTER(_int), ctypes.POINTER(_int), ctypes.POINTER(_int),
                                 ctypes.POINTER(_uint)]),
        "XQueryKeymap": (_int, [_ptr, ctypes.c_char * 32]),
        "XGetModifierMapping": (ctypes.POINTER(_ModifierKeymap), [_ptr]),
        "XFreeModifiermap": (_int, [ctypes.POINTER(_ModifierKeymap)]),
        "XSendEvent": (_int, [_ptr, _ulong, _int, ctypes.c_long, ctypes.POINTER(_Event)]),
        "XGetKeyboardControl": (_int, [_ptr, ctypes.POINTER(_KeyboardState)]),
        "XAutoRepeatOff": (_int, [_ptr]),
        "XAutoRepeatOn": (_int, [_ptr]),
        "XGetImage": (ctypes.POINTER(_Image), [_ptr, _ulong, _int, _int, _uint, _uint, _ulong, _int]),
        "XDestroyImage": (_int, [ctypes.POINTER(_Image)]),
        "XDefaultVisual": (_ptr, [_ptr, _int]),
        "XDefaultDepth": (_int, [_ptr, _int]),
        "XDefaultScreen": (_int, [_ptr]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(xlib, name)
        function.restype = result
        function.argtypes = arguments
    for name, arguments in {"XTestQueryExtension": [_ptr] + [ctypes.POINTER(_int)] * 4,
                            "XTestFakeMotionEvent": [_ptr, _int, _int, _int, _ulong],
                            "XTestFakeButtonEvent": [_ptr, _uint, _int, _ulong],
                            "XTestFakeKeyEvent": [_ptr, _uint, _int, _ulong]}.items():
        function = getattr(xtst, name)
        function.restype = _int
        function.argtypes = arguments
    return xlib, xtst


class XClient:
    """One connection to an X display. X errors (a window gone while it was
    looked at) are counted, not fatal: Xlib's default handler would end the
    script."""

    _libraries = None
    _errors = [0]
    _handler = None

    def __init__(self, display_name):
        if XClient._libraries is None:
            XClient._libraries = _load()

            def on_error(display, event):
                XClient._errors[0] += 1
                return 0

            XClient._handler = _ERROR_HANDLER(on_error)
            XClient._libraries[0].XSetErrorHandler(XClient._handler)
        self.x, self.xtst = XClient._libraries
        self.display = self.x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise XError("cannot open the X display %s" % display_name)
        self._repeat = 0
        numbers = [_int() for _ in range(4)]
        if not self.xtst.XTestQueryExtension(self.display, *[ctypes.byref(n) for n in numbers]):
            self.close()
            raise XError("the X display %s has no XTest extension" % display_name)
        self.root = self.x.XDefaultRootWindow(self.display)
        # The server's key repeat is off while the connection is open: a
        # key pressed and released 15 ms later came out as "Renaaaaaamed"
        # when the loaded machine held the script or the server back for a
        # second between the two. The journeys' keys are presses, or holds
        # the program reads as held, never a repeat.
        state = _KeyboardState()
        self.x.XGetKeyboardControl(self.display, ctypes.byref(state))
        self._repeat = state.global_auto_repeat
        if self._repeat:
            self.x.XAutoRepeatOff(self.display)
            self._sync()
        self._keys = None
        self._shm = None
        self._pid_atom = self.x.XInternAtom(self.display, b"_NET_WM_PID", 0)

    def close(self):
        if self.display:
            self._drop_shm()
            if self._repeat:
                self.x.XAutoRepeatOn(self.display)
            self.x.XCloseDisplay(self.display)
            self.display = None

    def _sync(self):
        self.x.XSync(self.display, 0)

    def _checked(self, action):
        """Runs action() and a round trip; the count of X errors it caused."""
        before = XClient._errors[0]
        result = action()
        self._sync()
        return result, XClient._errors[0] - before

    # -- the pointer

    def move_pointer(self, window, x, y):
        """The pointer to pixel (x, y) of the window."""
        rx, ry, child = _int(), _int(), _ulong()
        (ok, errors) = self._checked(lambda: self.x.XTranslateCoordinates(
            self.display, window, self.root, x, y, ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(child)))
        if not ok or errors:
            raise XError("window 0x%x is gone" % window)
        self.xtst.XTestFakeMotionEvent(self.display, -1, rx.value, ry.value, 0)
        self._sync()

    def button(self, number, down):
        self.xtst.XTestFakeButtonEvent(self.display, number, 1 if down else 0, 0)
        self._sync()

    # -- keys

    def _key_map(self):
        """keysym -> (keycode, needs Shift), the lowest level wins, and the
        keycodes of the modifiers."""
        if self._keys is None:
            low, high = _int(), _int()
            self.x.XDisplayKeycodes(self.display, ctypes.byref(low), ctypes.byref(high))
            per = _int()
            count = high.value - low.value + 1
            syms = self.x.XGetKeyboardMapping(self.display, low.value, count, ctypes.byref(per))
            keys = {}
            for level in (0, 1):
                for n in range(count):
                    if level < per.value:
                        sym = syms[n * per.value + level]
                        if sym and sym not in keys:
                            keys[sym] = (low.value + n, level == 1)
            self.x.XFree(syms)
            modmap = self.x.XGetModifierMapping(self.display)
            entries = modmap.contents.max_keypermod * 8
            modifiers = {modmap.contents.modifiermap[n] for n in range(entries)} - {0}
            self.x.XFreeModifiermap(modmap)
            self._keys = (keys, modifiers)
        return self._keys

    def keycodes(self, sequence):
        """The keycodes of an xdotool key sequence ("shift+u", "Escape", "o"),
        modifiers first, or None when a keysym has no key of its own on the
        keyboard map (one needing a level above Shift)."""
        keys = self._key_map()[0]
        codes = []
        for name in sequence.split("+"):
            sym = self.x.XStringToKeysym(_MODIFIER_NAMES.get(name.lower(), name).encode())
            if not sym or sym not in keys:
                return None
            code, shifted = keys[sym]
            if shifted:
                codes.append(keys[self.x.XStringToKeysym(b"Shift_L")][0])
            codes.append(code)
        return codes

    def character_codes(self, character):
        """The keycodes that type one character (Shift first when it needs
        it), or None."""
        name = _CHARACTER_KEYSYMS.get(character)
        if name is None:
            if not " " <= character <= "\xff" or "\x7f" <= character < "\xa0":
                return None
            sym = ord(character)
            keys = self._key_map()[0]
            if sym not in keys:
                return None
            code, shifted = keys[sym]
            return ([keys[self.x.XStringToKeysym(b"Shift_L")][0]] if shifted else []) + [code]
        return self.keycodes(name)

    def key_event(self, code, down):
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)

    def keys(self, codes, down, delay=0.0):
        """Presses (down) the keycodes in order, or releases them in reverse
        order, `delay` seconds after each."""
        for code in (codes if down else reversed(codes)):
            self.key_event(code, down)
            self._sync()
            if delay:
                time.sleep(delay)

    def held_modifiers(self):
        """The modifier keys and pointer buttons held now: (keycodes,
        buttons)."""
        keymap = (ctypes.c_char * 32)()
        self.x.XQueryKeymap(self.display, keymap)
        bits = bytes(keymap)
        held = [code for code in sorted(self._key_map()[1]) if bits[code // 8] >> (code % 8) & 1]
        root, child = _ulong(), _ulong()
        numbers = [_int() for _ in range(4)]
        mask = _uint()
        self.x.XQueryPointer(self.display, self.root, ctypes.byref(root), ctypes.byref(child),
                             *[ctypes.byref(n) for n in numbers], ctypes.byref(mask))
        buttons = [number for number, bit in sorted(_BUTTON_MASKS.items()) if mask.value & bit]
        return held, buttons

    def press_clear(self, codes):
        """One key press as xdotool's "key --clearmodifiers" makes it: the
        modifiers and buttons held released, the key's codes pressed and
        released, what was held held again."""
        held, buttons = self.held_modifiers()
        self.keys(held, False)
        for number in buttons:
            self.button(number, False)
        self.keys(codes, True, KEY_DELAY)
        self.keys(codes, False, KEY_DELAY)
        self.keys(held, True)
        for number in buttons:
            self.button(number, True)

    # -- the screen

    def _open_shm(self, width, height):
        """A shared memory image of the root window's size, attached by the
        server, or None when the server has no MIT-SHM (or refuses it). The
        segment is marked for removal once both sides have it, so nothing is
        left behind however the script ends."""
        try:
            xext = _library("Xext")
        except OSError:
            return None
        libc = ctypes.CDLL(None, use_errno=True)
        xext.XShmQueryExtension.restype = _int
        xext.XShmQueryExtension.argtypes = [_ptr]
        if not xext.XShmQueryExtension(self.display):
            return None
        xext.XShmCreateImage.restype = ctypes.POINTER(_Image)
        xext.XShmCreateImage.argtypes = [_ptr, _ptr, _uint, _int, _ptr, ctypes.POINTER(_ShmSegmentInfo), _uint,
                                         _uint]
        xext.XShmAttach.argtypes = [_ptr, ctypes.POINTER(_ShmSegmentInfo)]
        xext.XShmDetach.argtypes = [_ptr, ctypes.POINTER(_ShmSegmentInfo)]
        xext.XShmGetImage.restype = _int
        xext.XShmGetImage.argtypes = [_ptr, _ulong, ctypes.POINTER(_Image), _int, _int, _ulong]
        libc.shmget.restype = _int
        libc.shmget.argtypes = [_int, ctypes.c_size_t, _int]
        libc.shmat.restype = _ptr
        libc.shmat.argtypes = [_int, _ptr, _int]
        libc.shmdt.argtypes = [_ptr]
        libc.shmctl.argtypes = [_int, _int, _ptr]
        screen = self.x.XDefaultScreen(self.display)
        info = _ShmSegmentInfo()
        image = xext.XShmCreateImage(self.display, self.x.XDefaultVisual(self.display, screen),
                                     self.x.XDefaultDepth(self.display, screen), _ZPIXMAP, None,
                                     ctypes.byref(info), width, height)
        if not image:
            return None
        size = image.contents.bytes_per_line * image.contents.height
        info.shmid = libc.shmget(0, size, 0o1600)  # IPC_PRIVATE, IPC_CREAT | 0600
        address = libc.shmat(info.shmid, None, 0) if info.shmid >= 0 else None
        if info.shmid < 0 or address in (None, ctypes.c_void_p(-1).value):
            if info.shmid >= 0:
                libc.shmctl(info.shmid, 0, None)  # IPC_RMID
            self.x.XDestroyImage(image)
            return None
        info.shmaddr = address
        info.readOnly = 0
        image.contents.data = address
        (attached, errors) = self._checked(lambda: xext.XShmAttach(self.display, ctypes.byref(info)))
        libc.shmctl(info.shmid, 0, None)  # IPC_RMID: gone once both sides detach
        shm = (xext, libc, info, image, size)
        if not attached or errors:
            self._shm = shm
            self._drop_shm(attached=False)
            return None
        return shm

    def _drop_shm(self, attached=True):
        if not self._shm:
            return
        xext, libc, info, image, size = self._shm
        if attached:
            xext.XShmDetach(self.display, ctypes.byref(info))
            self._sync()
        image.contents.data = None  # the segment is not Xlib's to free
        self.x.XDestroyImage(image)
        libc.shmdt(info.shmaddr)
        self._shm = None

    def screen_pixels(self):
        """The root window's pixels now (ScreenPixels)."""
        attributes = self._attributes(self.root)
        if attributes is None:
            raise XError("the root window cannot be read")
        width, height = attributes.width, attributes.height
        if self._shm is None:
            self._shm = self._open_shm(width, height) or False
        if self._shm and (self._shm[3].contents.width, self._shm[3].contents.height) == (width, height):
            xext, _, _, image, size = self._shm
            (ok, errors) = self._checked(lambda: xext.XShmGetImage(self.display, self.root, image, 0, 0,
                                                                   _ALL_PLANES))
            if ok and not errors:
                return ScreenPixels(image.contents, ctypes.string_at(image.contents.data, size))
        image = self.x.XGetImage(self.display, self.root, 0, 0, width, height, _ALL_PLANES, _ZPIXMAP)
        if not image:
            raise XError("GetImage of the root window failed")
        try:
            size = image.contents.bytes_per_line * image.contents.height
            return ScreenPixels(image.contents, ctypes.string_at(image.contents.data, size))
        finally:
            self.x.XDestroyImage(image)

    # -- windows

    def _children(self, window):
        root, parent, children, count = _ulong(), _ulong(), ctypes.POINTER(_ulong)(), _uint()
        if not self.x.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(count)):
            return parent.value, []
        found = [children[n] for n in range(count.value)]
        if children:
            self.x.XFree(children)
        return parent.value, found

    def _pid_of(self, window):
        kind, size, count, after = _ulong(), _int(), _ulong(), _ulong()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        status = self.x.XGetWindowProperty(self.display, window, self._pid_atom, 0, 1, 0, _XA_CARDINAL,
                                           ctypes.byref(kind), ctypes.byref(size), ctypes.byref(count),
                                           ctypes.byref(after), ctypes.byref(data))
        pid = None
        if status == 0 and count.value == 1 and size.value == 32:
            pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
        if data:
            self.x.XFree(data)
        return pid

    def _attributes(self, window):
        attributes = _WindowAttributes()
        ok, errors = self._checked(lambda: self.x.XGetWindowAttributes(self.display, window,
                                                                       ctypes.byref(attributes)))
        return attributes if ok and not errors else None

    def find_window(self, pid):
        """The first viewable window whose _NET_WM_PID is pid (as xdotool's
        "search --onlyvisible --pid"), or None."""
        waiting = [self.root]
        while waiting:
            window = waiting.pop(0)
            if window != self.root and self._pid_of(window) == pid:
                attributes = self._attributes(window)
                if attributes is not None and attributes.map_state == _IS_VIEWABLE:
                    return window
            waiting += self._children(window)[1]
        return None

    def focus(self, window, timeout):
        """Gives the window the keyboard focus and waits until it has it."""
        self.x.XSetInputFocus(self.display, window, 2, 0)  # RevertToParent, CurrentTime
        deadline = time.monotonic() + timeout
        while self.focused() != window:
            if time.monotonic() > deadline:
                raise XError("window 0x%x did not take the keyboard focus" % window)
            time.sleep(0.01)

    def focused(self):
        window, revert = _ulong(), _int()
        self.x.XGetInputFocus(self.display, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def geometry(self, window):
        """(x, y, width, height) of the window on the screen, as xdotool's
        "getwindowgeometry" tells them."""
        attributes = self._attributes(window)
        if attributes is None:
            raise XError("window 0x%x is gone" % window)
        x, y = attributes.x, attributes.y
        parent = self._children(window)[0]
        if parent != attributes.root:
            rx, ry, child = _int(), _int(), _ulong()
            self.x.XTranslateCoordinates(self.display, window, attributes.root, 0, 0, ctypes.byref(rx),
                                         ctypes.byref(ry), ctypes.byref(child))
            x, y = rx.value, ry.value
        return x, y, attributes.width, attributes.height

    def delete_window(self, window):
        """Sends the window the WM_DELETE_WINDOW message a window manager's
        close button sends."""
        event = _Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = self.x.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = self.x.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        if not self.x.XSendEvent(self.display, window, 0, 0, ctypes.byref(event)):
            raise XError("XSendEvent refused the WM_DELETE_WINDOW message")
        self._sync()
