#!/usr/bin/python3
"""Reads an av-sync grab: the clicks heard on the monitor and the bar code of the frame on screen at
each of them. Prints, per click, the frame shown and how far the picture is from the sound, in the
clip's time and on the wall clock (the clip's time over the speed read from the frames).
The grab's two clocks are not each other's: the monitor's stamps and the screen's drift apart by
tens of milliseconds from one run to the next. So the grab holds a second picture and sound known
to be in step (av_sync_pair.py, its bar code in the PAIR_H rows below the clip's, its clicks at
3 kHz where the clip's are at 1 kHz): what it reads is the measurement's own error in that run,
taken off the program's reading.
Usage: av_sync_read.py GRAB WIDTH BAR [PAIR_H]"""
import json
import subprocess
import sys

import numpy as np

grab, width, bar = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
pair_h = int(sys.argv[4]) if len(sys.argv) > 4 else 0
RATE = 48000


def probe(args):
    return subprocess.run(["ffprobe", "-v", "error", *args, grab], capture_output=True, text=True, check=True).stdout


streams = json.loads(probe(["-show_entries", "stream=codec_type,start_time", "-of", "json"]))["streams"]
audio_start = float(next(s for s in streams if s["codec_type"] == "audio")["start_time"])
pts = np.array([float(x) for x in probe(["-select_streams", "v", "-show_entries", "frame=pts_time", "-of", "csv=p=0"]).split()])
height = bar + pair_h
raw = subprocess.run(["ffmpeg", "-v", "error", "-i", grab, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                     capture_output=True, check=True).stdout
frames = np.frombuffer(raw, np.uint8).reshape(-1, height, width)[: len(pts)]
pcm = subprocess.run(["ffmpeg", "-v", "error", "-i", grab, "-map", "0:a", "-f", "s16le", "-ac", "1", "-ar", str(RATE), "-"],
                     capture_output=True, check=True).stdout
audio = np.frombuffer(pcm, np.int16).astype(np.float64)


def numbers_at(y):
    cells = np.array([int((k + 0.5) * width / 16) for k in range(16)])
    bits = frames[:, y, cells] > 128
    return (bits * (1 << np.arange(16))).sum(axis=1)


# The clicks of each pitch, each found on its own band (the two may fall within a few ms of each other).
def onsets(tone_hz):
    t = np.arange(len(audio)) / RATE
    band = np.abs(np.convolve(audio * np.exp(-2j * np.pi * tone_hz * t), np.ones(96) / 96, mode="same"))
    gate = max(band.max() * 0.3, 500)
    found, i = [], 0
    while i < len(band):
        if band[i] >= gate:
            found.append(audio_start + max(0, i - 48) / RATE)  # the window's half
            i += int(0.3 * RATE)
        else:
            i += 1
    return found


def read(numbers, onsets, name):
    # The speed the picture moved at: frames over wall time while it moved.
    moving = [(t, n) for t, n, m in zip(pts[1:], numbers[1:], np.diff(numbers)) if 0 < m < 5]
    rate = np.polyfit([t for t, _ in moving], [n / 25 for _, n in moving], 1)[0] if len(moving) > 10 else 1.0
    out = []
    for t in onsets:
        shown = np.nonzero(pts <= t)[0]
        if not len(shown):
            continue
        n = int(numbers[shown[-1]])
        k = round(n / 25)
        # A frame stands for the middle of its 40 ms.
        off = (n + 0.5) / 25 - k
        # Finer: when the click's own frame came on screen (half a grab before the first grab that
        # shows it), against the click; negative when the picture is late.
        came = np.nonzero((numbers >= 25 * k) & (pts > t - 1))[0]
        early = t - (pts[came[0]] - 0.01) if len(came) and k > 0 else float("nan")
        out.append((t, n, k, off, off / rate, early))
    return rate, out


app_clicks = onsets(1000)
app_rate, app = read(numbers_at(bar // 2), app_clicks, "program")
print(f"clicks heard: {len(app_clicks)}, frames grabbed: {len(pts)}, speed read from the frames: {app_rate:.3f}")
error = came_error = 0.0
if pair_h:
    _, pair = read(numbers_at(bar + pair_h // 2), onsets(3000), "pair")
    offs = [p[4] for p in pair if abs(p[4]) < 0.5]
    came = [p[5] for p in pair if abs(p[5]) < 0.5]
    if offs:
        error = float(np.median(offs))
        print(f"the measurement's own error (picture - sound of a pair in step, {len(offs)} clicks): median {error * 1000:+.0f} ms,"
              f" from {min(offs) * 1000:+.0f} to {max(offs) * 1000:+.0f}")
    if came:
        came_error = float(np.median(came))
        print(f"  and by when the click's frame came: median {came_error * 1000:+.0f} ms, from {min(came) * 1000:+.0f} to {max(came) * 1000:+.0f}")
print("click  heard at (s)  frame shown  picture - sound (clip ms)  (wall ms)  less the measurement's error  its frame came (ms before the click, less the error)")
worst = 0.0
first = app[0][0] if app else 0
for t, n, k, off, wall, early in app:
    worst = max(worst, abs(wall - error))
    print(f"{k:5d}  {t - first:13.3f}  {n:11d}  {off * 1000:+25.0f}  {wall * 1000:+9.0f}  {(wall - error) * 1000:+29.0f}"
          f"  {(early - came_error) * 1000:+51.0f}")
print(f"worst on the wall clock: {worst * 1000:.0f} ms (a frame lasts 40 ms of the clip, the grab 20 ms)")
