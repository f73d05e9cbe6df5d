#!/usr/bin/python3
"""Reads an av-sync grab: the clicks heard on the monitor and the bar code of the frame on screen at
each of them. Prints, per click, the frame shown and how far the picture is from the sound, in the
clip's time and on the wall clock (the clip's time over the speed read from the frames)."""
import json
import subprocess
import sys

import numpy as np

grab, width, bar = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
# The sink's latency in microseconds, sampled while it played: what a device adds after the monitor.
samples = [float(x) for x in open(sys.argv[4]).read().split()] if len(sys.argv) > 4 else []
sink_sec = float(np.mean(samples)) / 1e6 if samples else 0.0


def probe(args):
    return subprocess.run(["ffprobe", "-v", "error", *args, grab], capture_output=True, text=True, check=True).stdout


streams = json.loads(probe(["-show_entries", "stream=codec_type,start_time", "-of", "json"]))["streams"]
audio_start = float(next(s for s in streams if s["codec_type"] == "audio")["start_time"])
pts = [float(x) for x in probe(["-select_streams", "v", "-show_entries", "frame=pts_time", "-of", "csv=p=0"]).split()]
raw = subprocess.run(["ffmpeg", "-v", "error", "-i", grab, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                     capture_output=True, check=True).stdout
frames = np.frombuffer(raw, np.uint8).reshape(-1, bar, width)[: len(pts)]
pcm = subprocess.run(["ffmpeg", "-v", "error", "-i", grab, "-map", "0:a", "-f", "s16le", "-ac", "1", "-ar", "48000", "-"],
                     capture_output=True, check=True).stdout
audio = np.abs(np.frombuffer(pcm, np.int16).astype(np.float64))

row = frames[:, bar // 2, :]
cells = np.array([int((k + 0.5) * width / 16) for k in range(16)])
bits = row[:, cells] > 128
numbers = (bits * (1 << np.arange(16))).sum(axis=1)

gate = max(audio.max() * 0.3, 1000)
onsets, i = [], 0
while i < len(audio):
    if audio[i] >= gate:
        onsets.append(audio_start + i / 48000 + sink_sec)
        i += int(0.3 * 48000)
    else:
        i += 1

# The speed the picture moved at: frames over wall time while it moved.
moving = [(t, n) for t, n, m in zip(pts[1:], numbers[1:], np.diff(numbers)) if 0 < m < 5]
rate = np.polyfit([t for t, _ in moving], [n / 25 for _, n in moving], 1)[0] if len(moving) > 10 else 1.0
print(f"clicks heard: {len(onsets)}, frames grabbed: {len(pts)}, speed read from the frames: {rate:.3f}")
if samples:
    print(f"sink latency added to the monitor: {sink_sec * 1000:.0f} ms (from {min(samples) / 1000:.0f} to {max(samples) / 1000:.0f})")
print("click  heard at (s)  frame shown  picture - sound (clip ms)  (wall ms)")
worst = 0.0
for t in onsets:
    shown = [j for j, p in enumerate(pts) if p <= t]
    if not shown:
        continue
    n = int(numbers[shown[-1]])
    k = round(n / 25)
    # A frame stands for the middle of its 40 ms.
    off = (n + 0.5) / 25 - k
    worst = max(worst, abs(off / rate))
    print(f"{k:5d}  {t - onsets[0]:13.3f}  {n:11d}  {off * 1000:+25.0f}  {off / rate * 1000:+9.0f}  {t:.3f}")
print(f"worst on the wall clock: {worst * 1000:.0f} ms (a frame lasts 40 ms of the clip, the grab 20 ms)")
