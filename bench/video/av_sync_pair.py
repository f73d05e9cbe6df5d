#!/usr/bin/python3
"""A picture and a sound known to be in step, to calibrate the av-sync reading in the same grab as
the program: a window drawing the clip's 16-cell bar code of frame n at the moment the sound server
says sample n * 1920 of its stream is heard, the stream clicking 12 ms of 3 kHz at each frame 25k:
another pitch than the clip's, so the two are told apart on one monitor.
The moment a sample is heard is the server's own word: the time of a write plus the stream's latency
then, less what the write held after that sample; the program's player goes by the same word.
Usage: av_sync_pair.py SECONDS X Y W H [SINK [LOG]]: LOG gets when each second's picture was drawn."""
import ctypes
import math
import struct
import sys
import threading
import time

secs, x, y, w, h = float(sys.argv[1]), *map(int, sys.argv[2:6])
sink = (sys.argv[6] if len(sys.argv) > 6 else "tqnull").encode()
RATE, CHUNK = 48000, 480  # 10 ms a write
TONE_HZ = 3000

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XCreateGC.restype = ctypes.c_void_p
x11.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
x11.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
x11.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

pulse = ctypes.CDLL("libpulse-simple.so.0")


class SampleSpec(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]


class BufferAttr(ctypes.Structure):
    _fields_ = [(n, ctypes.c_uint32) for n in ("maxlength", "tlength", "prebuf", "minreq", "fragsize")]


pulse.pa_simple_new.restype = ctypes.c_void_p
pulse.pa_simple_write.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int)]
pulse.pa_simple_get_latency.restype = ctypes.c_uint64
pulse.pa_simple_get_latency.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]

display = x11.XOpenDisplay(None)
window = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), x, y, w, h, 0, 0, 0)
x11.XMapWindow(display, window)
gc = x11.XCreateGC(display, window, 0, None)
x11.XSync(display, 0)


def draw(n):
    x11.XRaiseWindow(display, window)  # above a player mapped after it
    for k in range(16):
        x11.XSetForeground(display, gc, 0xFFFFFF if (n >> k) & 1 else 0)
        x0, x1 = k * w // 16, (k + 1) * w // 16
        x11.XFillRectangle(display, window, gc, x0, 0, x1 - x0, h)
    x11.XSync(display, 0)


err = ctypes.c_int(0)
spec = SampleSpec(3, RATE, 1)  # PA_SAMPLE_S16LE
none = 0xFFFFFFFF
attr = BufferAttr(none, CHUNK * 2 * 3, none, CHUNK * 2, none)
stream = pulse.pa_simple_new(None, b"avpair", 1, sink, b"pair", ctypes.byref(spec), None, ctypes.byref(attr), ctypes.byref(err))
if not stream:
    sys.exit(f"no stream: {err.value}")

# When sample `at_sample` is heard: the latest write's end and the latency then.
heard_lock = threading.Lock()
heard = {"end": 0, "wall": None}


def heard_at(sample):
    with heard_lock:
        return None if heard["wall"] is None else heard["wall"] - (heard["end"] - sample) / RATE


def pictures():
    n = 0
    draw(0)
    while True:
        t = heard_at(n * RATE // 25)
        if t is None:
            time.sleep(0.005)
            continue
        while (d := t - time.time()) > 0:
            time.sleep(min(d, 0.005))
            t = heard_at(n * RATE // 25)
        draw(n)
        if log and n % 25 == 0:
            print(f"picture {n} drawn {time.time():.4f} for {t:.4f}", file=log, flush=True)
        n += 1


log = open(sys.argv[7], "w") if len(sys.argv) > 7 else None
threading.Thread(target=pictures, daemon=True).start()
# Sample 0 is frame 0's; the stream begins half a second before it.
written = -RATE // 2
start = time.time()
while time.time() - start < secs:
    samples = []
    for i in range(written, written + CHUNK):
        s = (i % RATE) / RATE
        click = i >= 0 and s < 0.012
        samples.append(int(0.8 * 32767 * math.sin(2 * math.pi * TONE_HZ * s)) if click else 0)
    data = struct.pack(f"<{CHUNK}h", *samples)
    pulse.pa_simple_write(stream, data, len(data), ctypes.byref(err))
    written += CHUNK
    latency = pulse.pa_simple_get_latency(stream, ctypes.byref(err)) / 1e6
    with heard_lock:
        heard["end"], heard["wall"] = written, time.time() + latency
