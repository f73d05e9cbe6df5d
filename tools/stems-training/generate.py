#!/usr/bin/python3
"""Writes random multitrack songs as MIDI and renders each part to its own stem with fluidsynth.

  generate.py OUT --songs N [--seed S] [--first I] [--seconds T] [--banks train|wide|heldout] [--jobs J]

Song I of seed S is always the same song (its own random generator), so a set can be made in pieces
and made again. Each song folder holds drums.wav, bass.wav, other.wav, vocals.wav and mixture.wav
(16-bit stereo, 44,100 Hz; the mixture is the exact sum of the stems) and song.json (what was drawn).
The training banks never include FluidR3 or banks made from it: those are kept for measuring.
"""

import argparse
import warnings
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor

import mido
import numpy as np
from scipy import signal
from scipy.io import wavfile

RATE = 44100
warnings.simplefilter("ignore", wavfile.WavFileWarning)
SF2 = "/usr/share/sounds/sf2"
# (file, weight); drum kits are (file, bank, programs, channel)
TRAIN_MELODIC = [("TimGM6mb.sf2", 4), ("sf_GMbank.sf2", 4), ("OPL-3_FM_128M.sf2", 1)]
TRAIN_DRUMS = [("TimGM6mb.sf2", 128, [0, 8, 16, 24, 25, 32, 40], 9),
               ("sf_GMbank.sf2", 128, [0, 8, 16, 24, 25, 32, 40], 9),
               ("Black_Pearl_4_LV2.sf2", 0, [0], 0),
               ("Red_Zeppelin_4_LV2.sf2", 0, [0], 0)]
# --banks wide also plays drum parts on these sampled kits (hydrogen-drumkits), through the sampler below
HYDROGEN = "/usr/share/hydrogen/data/drumkits"
HYDROGEN_KITS = ["Audiophob", "BJA_Pacific", "ColomboAcousticDrumkit", "ElectricEmpireKit", "ForzeeStereo",
                 "HardElectro1", "Millo-Drums_v.1", "Millo_MultiLayered2", "Millo_MultiLayered3", "VariBreaks",
                 "rumpf_kit_z01_h2"]
# the drum notes the songs use, and the words that name such a drum in a kit, best first
KICK_WORDS = [["kick"], ["bass drum"], ["bassdrum"]]
DRUM_WORDS = {
    35: KICK_WORDS, 36: KICK_WORDS, 38: [["snare"]], 37: [["stick"], ["rim"], ["snare"]],
    39: [["clap"], ["snare"]],
    42: [["hat", "clos"], ["hh", "clos"], ["hat", "cl"], ["closed"], ["hat"], ["hh"]],
    46: [["hat", "op"], ["hh", "op"], ["open"], ["hat"], ["hh"]],
    49: [["crash"], ["cymbal"], ["splash"], ["ride"]], 51: [["ride"], ["crash"], ["cymbal"]],
    48: [["tom", "hi"], ["tom", "high"], ["tom", "1"], ["tom"]],
    43: [["tom", "lo"], ["floor"], ["tom", "2"], ["tom"]],
}
HELDOUT_MELODIC = [("FluidR3_GM.sf2", 1)]
HELDOUT_DRUMS = [("FluidR3_GM.sf2", 128, [0, 8, 16, 24, 25, 32, 40], 9)]
HELD_OUT_NAMES = ("fluidr3", "musescore", "generaluser")

SCALES = {"major": [0, 2, 4, 5, 7, 9, 11], "minor": [0, 2, 3, 5, 7, 8, 10],
          "dorian": [0, 2, 3, 5, 7, 9, 10], "mixolydian": [0, 2, 4, 5, 7, 9, 10]}
METERS = [(4, 4)] * 6 + [(3, 4), (3, 4), (6, 8), (2, 4), (5, 4)]
BASS_PROGRAMS = list(range(32, 40))
# families for "other": (programs, roles)
OTHER_FAMILIES = [
    (list(range(0, 8)), ["chords", "comp", "arpeggio"]),
    (list(range(8, 16)), ["arpeggio", "melody"]),
    (list(range(16, 21)), ["pad", "chords"]),
    (list(range(24, 32)), ["strum", "arpeggio", "comp", "melody"]),
    (list(range(40, 52)), ["pad", "melody"]),
    (list(range(56, 64)), ["stabs", "melody"]),
    (list(range(64, 80)), ["melody", "pad"]),
    (list(range(80, 85)) + [86, 87], ["melody", "arpeggio"]),
    (list(range(88, 96)), ["pad"]),
    (list(range(104, 112)), ["arpeggio", "melody"]),
]
VOICE_PROGRAMS = [52, 52, 53, 53, 54]
TPB = 480


def pick_weighted(rng, items):
    total = sum(w for _, w in items)
    x = rng.uniform(0, total)
    for item, w in items:
        x -= w
        if x <= 0:
            return item
    return items[-1][0]


class Part:
    def __init__(self, name, stem, channel, program, bank=0):
        self.name, self.stem, self.channel, self.program, self.bank = name, stem, channel, program, bank
        self.notes = []  # (start sec, end sec, pitch, velocity)
        self.controls = []  # (sec, controller, value)
        self.pan = 64
        self.volume = 100


def chord_tones(key, scale, degree, octave_base):
    steps = SCALES[scale]
    return [octave_base + key + steps[(degree + i) % 7] + 12 * ((degree + i) // 7) for i in (0, 2, 4)]


def make_song(rng, seconds):
    tempo = rng.uniform(62, 172)
    beats, unit = rng.choice(METERS)
    beat_sec = 60.0 / tempo / (2 if unit == 8 else 1)  # 6/8 counts eighths
    bar_sec = beats * beat_sec
    key = rng.randrange(12)
    scale = rng.choice(list(SCALES))
    density = rng.uniform(0.2, 1.0)
    swing = rng.random() < 0.25
    style = rng.choice(["straight", "straight", "halftime", "four", "sparse", "latin", "busy"])
    prog_len = rng.choice([2, 4, 4, 4, 8])
    progression = [0] + [rng.choice([0, 1, 2, 3, 4, 5, 6, 3, 4, 5]) for _ in range(prog_len - 1)]
    chords_per_bar = rng.choice([1, 1, 1, 2]) if beats % 2 == 0 else 1
    bars = int(np.ceil(seconds / bar_sec)) + 1
    detune = rng.uniform(-40, 40) if rng.random() < 0.5 else 0.0
    info = dict(tempo=round(tempo, 2), meter=f"{beats}/{unit}", key=key, scale=scale, density=round(density, 2),
                style=style, swing=swing, detune_cents=round(detune, 1))

    def chord_at(t):
        idx = int(t / (bar_sec / chords_per_bar))
        return progression[idx % prog_len]

    def jitter():
        return rng.gauss(0, 0.006)

    def swung(t_in_beat_units):
        # t in beats; swing pushes off-beat eighths late
        b, frac = divmod(t_in_beat_units, 1.0)
        if swing and abs(frac - 0.5) < 1e-6:
            frac = 0.66
        return (b + frac) * beat_sec

    parts = []
    # drums
    drums = Part("drums", "drums", 9, 0, 128)
    drums.pan = 64 + rng.randint(-8, 8)
    kick, snare, hat, ohat, ride, crash, tom_hi, tom_lo, clap, rim = 36, 38, 42, 46, 51, 49, 48, 43, 39, 37
    if rng.random() < 0.3:
        kick = 35
    for bar in range(bars):
        base = bar * bar_sec
        sub = 4 if style == "busy" or (density > 0.7 and rng.random() < 0.5) else 2
        for i in range(beats * sub):
            tb = i / sub
            t = base + swung(tb)
            beat = int(tb)
            on_beat = abs(tb - beat) < 1e-6
            if style == "four":
                if on_beat:
                    drums.notes.append((t + jitter(), t + 0.1, kick, rng.randint(95, 120)))
            elif style == "latin":
                if i % (sub * 3 // 2 if sub == 2 else 3) == 0:
                    drums.notes.append((t + jitter(), t + 0.1, kick, rng.randint(85, 115)))
            elif on_beat and (beat == 0 or (style != "halftime" and beats >= 4 and beat == beats // 2) or
                              (rng.random() < density * 0.25)):
                drums.notes.append((t + jitter(), t + 0.1, kick, rng.randint(90, 122)))
            if style == "sparse" and rng.random() > density:
                continue
            snare_beats = {beats // 2} if style == "halftime" else ({1, 3} if beats == 4 else {beats - 1})
            if on_beat and beat in snare_beats:
                drums.notes.append((t + jitter(), t + 0.1, clap if rng.random() < 0.1 else snare, rng.randint(90, 125)))
            elif rng.random() < density * 0.08:
                drums.notes.append((t + jitter(), t + 0.08, snare, rng.randint(25, 55)))
            cym = ride if style in ("sparse",) and rng.random() < 0.5 else hat
            if rng.random() < 0.5 + 0.5 * density:
                drums.notes.append((t + jitter(), t + 0.08, ohat if rng.random() < 0.06 else cym,
                                    rng.randint(50, 100) if on_beat else rng.randint(30, 80)))
        if bar % 4 == 0 and rng.random() < 0.6:
            drums.notes.append((base, base + 1.0, crash, rng.randint(80, 115)))
        if bar % 4 == 3 and rng.random() < density * 0.6:
            for j, tom in enumerate([tom_hi, tom_hi, tom_lo, tom_lo]):
                t = base + bar_sec - (4 - j) * beat_sec / 2
                drums.notes.append((t, t + 0.1, tom, rng.randint(80, 115)))
    parts.append(drums)

    # bass
    bass = Part("bass", "bass", 0, rng.choice(BASS_PROGRAMS))
    bass.pan = 64 + rng.randint(-6, 6)
    bass_style = rng.choice(["whole", "half", "eighths", "walking", "syncopated", "octaves"])
    bass_oct = 24 if rng.random() < 0.5 else 36
    for bar in range(bars):
        base = bar * bar_sec
        for beat in range(beats):
            t = base + beat * beat_sec
            deg = chord_at(t - 0.0)
            root = bass_oct + key + SCALES[scale][deg]
            if root > 52:
                root -= 12
            if bass_style == "whole":
                if beat == 0:
                    bass.notes.append((t, t + bar_sec * 0.95, root, rng.randint(80, 110)))
            elif bass_style == "half":
                if beat % 2 == 0:
                    bass.notes.append((t, t + beat_sec * 1.9, root + (7 if beat and rng.random() < 0.4 else 0),
                                       rng.randint(80, 110)))
            elif bass_style == "eighths":
                for h in (0, 0.5):
                    tt = base + swung(beat + h)
                    bass.notes.append((tt, tt + beat_sec * 0.45, root, rng.randint(75, 110)))
            elif bass_style == "walking":
                step = rng.choice([0, 2, 4, 5, 7, 9, 12])
                bass.notes.append((t, t + beat_sec * 0.9, root + step, rng.randint(75, 105)))
            elif bass_style == "syncopated":
                for h in (0, 0.75) if rng.random() < 0.5 else (0,):
                    tt = t + h * beat_sec
                    bass.notes.append((tt, tt + beat_sec * 0.5, root, rng.randint(80, 115)))
            else:
                for h in (0, 0.5):
                    tt = base + swung(beat + h)
                    bass.notes.append((tt, tt + beat_sec * 0.4, root + (12 if h else 0), rng.randint(75, 110)))
    parts.append(bass)

    # other: one to three parts
    channels = iter([1, 2, 3, 4])
    for _ in range(rng.choice([1, 2, 2, 3])):
        programs, roles = rng.choice(OTHER_FAMILIES)
        part = Part("other", "other", next(channels), rng.choice(programs))
        role = rng.choice(roles)
        part.pan = rng.randint(8, 120)
        octave = rng.choice([48, 48, 60, 60, 72]) if role != "pad" else rng.choice([48, 60])
        for bar in range(bars):
            base = bar * bar_sec
            for half in range(chords_per_bar):
                t0 = base + half * bar_sec / chords_per_bar
                span = bar_sec / chords_per_bar
                tones = chord_tones(key, scale, chord_at(t0), octave)
                if role in ("pad", "chords"):
                    for p in tones:
                        part.notes.append((t0, t0 + span * 0.98, p, rng.randint(55, 95)))
                elif role in ("comp", "stabs", "strum"):
                    hits = max(1, int(round(span / beat_sec * (0.5 + density))))
                    for h in range(hits):
                        if rng.random() > 0.3 + 0.7 * density and h:
                            continue
                        t = t0 + h * span / hits
                        length = span / hits * (0.3 if role == "stabs" else 0.9)
                        for j, p in enumerate(tones + ([tones[0] + 12] if role == "strum" else [])):
                            off = j * 0.012 if role == "strum" else 0
                            part.notes.append((t + off, t + length, p, rng.randint(55, 100)))
                elif role == "arpeggio":
                    steps = max(2, int(span / beat_sec * 2))
                    seq = tones + [tones[0] + 12]
                    for h in range(steps):
                        t = t0 + h * span / steps
                        part.notes.append((t, t + span / steps * 0.95, seq[h % len(seq)], rng.randint(55, 100)))
                else:  # melody
                    t = t0
                    while t < t0 + span - 0.05:
                        length = beat_sec * rng.choice([0.5, 1, 1, 2])
                        if rng.random() < 0.25:
                            t += length
                            continue
                        p = octave + 12 + key + SCALES[scale][rng.randrange(7)]
                        part.notes.append((t, t + length * 0.95, p, rng.randint(60, 105)))
                        t += length
        parts.append(part)

    # vocals: a sung line in phrases, with rests
    if rng.random() < 0.9:
        voice = Part("vocals", "vocals", 5, rng.choice(VOICE_PROGRAMS))
        voice.pan = 64 + (rng.randint(-30, 30) if rng.random() < 0.1 else rng.randint(-5, 5))
        low = rng.choice([53, 55, 57, 60, 62])
        pitches = [p for p in range(low, low + 17) if (p - key) % 12 in SCALES[scale]]
        t = rng.uniform(0, bar_sec)
        idx = rng.randrange(len(pitches))
        while t < seconds:
            phrase_end = t + bar_sec * rng.choice([1, 2, 2, 3])
            while t < phrase_end:
                length = beat_sec * rng.choice([0.5, 1, 1, 1.5, 2, 3])
                idx = max(0, min(len(pitches) - 1, idx + rng.choice([-2, -1, -1, 0, 1, 1, 2])))
                voice.notes.append((t, t + length * 0.97, pitches[idx], rng.randint(70, 112)))
                if rng.random() < 0.5:
                    voice.controls.append((t + length * 0.4, 1, rng.randint(20, 70)))
                    voice.controls.append((t + length * 0.98, 1, 0))
                t += length
            t += bar_sec * rng.choice([0.5, 1, 1, 2])
        parts.append(voice)
    return parts, info, detune


def write_midi(part, path, detune_cents, seconds):
    mid = mido.MidiFile(ticks_per_beat=TPB)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    sec_per_tick = 0.5 / TPB  # tempo 120
    ch = part.channel
    events = [(0, mido.Message("program_change", channel=ch, program=part.program)),
              (0, mido.Message("control_change", channel=ch, control=7, value=part.volume)),
              (0, mido.Message("control_change", channel=ch, control=10, value=part.pan)),
              (0, mido.Message("pitchwheel", channel=ch, pitch=int(detune_cents / 200 * 8191)))]
    for start, end, pitch, vel in part.notes:
        if start >= seconds or pitch < 0 or pitch > 127:
            continue
        start = max(0.0, start)
        end = min(max(end, start + 0.02), seconds)
        events.append((int(start / sec_per_tick), mido.Message("note_on", channel=ch, note=pitch, velocity=vel)))
        events.append((int(end / sec_per_tick), mido.Message("note_off", channel=ch, note=pitch, velocity=0)))
    for at, control, value in part.controls:
        if at < seconds:
            events.append((int(at / sec_per_tick), mido.Message("control_change", channel=ch, control=control, value=value)))
    events.sort(key=lambda e: (e[0], 0 if e[1].type == "note_off" else 1))
    now = 0
    for tick, msg in events:
        track.append(msg.copy(time=tick - now))
        now = tick
    track.append(mido.MetaMessage("end_of_track", time=int(seconds / sec_per_tick) - now + 10))
    mid.save(path)


def render(sf2, midi_path, wav_path, reverb, chorus):
    cmd = ["fluidsynth", "-ni", "-q", "-r", str(RATE), "-g", "0.4", "-O", "float", "-T", "wav", "-F", wav_path,
           "-R", "1" if reverb else "0", "-C", "1" if chorus else "0"]
    if reverb:
        cmd += ["-o", f"synth.reverb.room-size={reverb[0]:.2f}", "-o", f"synth.reverb.level={reverb[1]:.2f}",
                "-o", f"synth.reverb.damp={reverb[2]:.2f}"]
    cmd += [os.path.join(SF2, sf2), midi_path]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rate, data = wavfile.read(wav_path)
    assert rate == RATE
    data = data.astype(np.float64)
    if data.ndim == 1:
        data = np.stack([data, data], axis=1)
    return data


_kits, _samples = {}, {}


def hydrogen_kit(name):
    """The instruments of a Hydrogen kit: name, volume, pan and velocity layers (low, high, gain, file)."""
    if name not in _kits:
        import xml.etree.ElementTree as ET
        folder = os.path.join(HYDROGEN, name)
        root = ET.parse(os.path.join(folder, "drumkit.xml")).getroot()
        ns = root.tag.split("}")[0] + "}" if root.tag.startswith("{") else ""
        value = lambda node, tag, default: float(node.findtext(ns + tag) or default)
        instruments = []
        for inst in root.iter(ns + "instrument"):
            layers = [(value(l, "min", 0), value(l, "max", 1), value(l, "gain", 1), os.path.join(folder, l.findtext(ns + "filename")))
                      for l in inst.iter(ns + "layer") if l.findtext(ns + "filename")]
            if not layers and inst.findtext(ns + "filename"):
                layers = [(0.0, 1.0, 1.0, os.path.join(folder, inst.findtext(ns + "filename")))]
            layers = [l for l in layers if os.path.exists(l[3]) and "empty" not in os.path.basename(l[3]).lower()]
            if layers:
                instruments.append(dict(name=(inst.findtext(ns + "name") or "").lower(), layers=layers,
                                        volume=value(inst, "volume", 1) * value(inst, "gain", 1),
                                        pan=(value(inst, "pan_L", 1), value(inst, "pan_R", 1))))
        _kits[name] = instruments
    return _kits[name]


def kit_sample(path, tmp):
    """A kit's sample as float stereo at RATE (sox reads FLAC, AIFF and WAV and resamples)."""
    if path not in _samples:
        wav = os.path.join(tmp, "sample.wav")
        subprocess.run(["sox", path, "-r", str(RATE), "-c", "2", "-e", "floating-point", "-b", "32", wav], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _samples[path] = wavfile.read(wav)[1].astype(np.float32)
    return _samples[path]


def pick_drum(rng, instruments, pitch):
    for words in DRUM_WORDS.get(pitch, []):
        found = [i for i in instruments if all(w in i["name"] for w in words) and
                 not any(w in i["name"] for w in ("roll", "choke", "swish", "kick") if w not in words)]
        if found:
            return rng.choice(found)
    return None


def render_kit(rng, kit, part, n, tmp):
    """Plays a drum part on a Hydrogen kit: each hit places the sample of its velocity layer, with a
    little random gain; one instrument of the kit stands for each drum note through the song."""
    instruments = hydrogen_kit(kit)
    chosen = {}
    out = np.zeros((n, 2))
    for start, _, pitch, velocity in part.notes:
        if pitch not in chosen:
            chosen[pitch] = pick_drum(rng, instruments, pitch)
        inst, at = chosen[pitch], int(max(0.0, start) * RATE)
        if inst is None or at >= n:
            continue
        v = velocity / 127
        low, high, gain, path = rng.choice([l for l in inst["layers"] if l[0] <= v <= l[1]] or inst["layers"])
        sample = kit_sample(path, tmp)
        m = min(len(sample), n - at)
        g = gain * inst["volume"] * v ** 1.3 * 10 ** (rng.gauss(0, 1) / 20)
        out[at:at + m] += sample[:m] * g * np.array(inst["pan"])
    if rng.random() < 0.6:  # a room: exponentially decaying noise
        t60 = rng.uniform(0.2, 1.5)
        length = int(t60 * RATE)
        decay = np.exp(-6.9 * np.arange(length) / length)
        ir = np.stack([np.random.default_rng(rng.randrange(1 << 30)).standard_normal(length) * decay for _ in range(2)], 1)
        wet = signal.fftconvolve(out, ir / np.sqrt(np.sum(ir ** 2, axis=0)), axes=0)[:n]
        out = out + rng.uniform(0.05, 0.4) * wet
    return out


def augment(rng, audio):
    """Gain is set by the caller; here EQ (two shelves and a peak) and stereo width."""
    out = audio
    for kind in ("low", "high", "peak"):
        if rng.random() < 0.6:
            gain_db = rng.uniform(-6, 6)
            freq = {"low": rng.uniform(80, 400), "high": rng.uniform(2000, 9000), "peak": rng.uniform(200, 5000)}[kind]
            out = biquad(out, kind, freq, gain_db, rng.uniform(0.5, 2.0))
    if rng.random() < 0.5:
        width = rng.uniform(0.2, 1.6)
        mid, side = (out[:, 0] + out[:, 1]) / 2, (out[:, 0] - out[:, 1]) / 2 * width
        out = np.stack([mid + side, mid - side], axis=1)
    return out


def biquad(x, kind, f0, gain_db, q):
    a = 10 ** (gain_db / 40)
    w0 = 2 * np.pi * f0 / RATE
    alpha = np.sin(w0) / (2 * q)
    cw = np.cos(w0)
    if kind == "peak":
        b = [1 + alpha * a, -2 * cw, 1 - alpha * a]
        den = [1 + alpha / a, -2 * cw, 1 - alpha / a]
    else:
        sa = 2 * np.sqrt(a) * alpha
        if kind == "low":
            b = [a * ((a + 1) - (a - 1) * cw + sa), 2 * a * ((a - 1) - (a + 1) * cw), a * ((a + 1) - (a - 1) * cw - sa)]
            den = [(a + 1) + (a - 1) * cw + sa, -2 * ((a - 1) + (a + 1) * cw), (a + 1) + (a - 1) * cw - sa]
        else:
            b = [a * ((a + 1) + (a - 1) * cw + sa), -2 * a * ((a - 1) + (a + 1) * cw), a * ((a + 1) + (a - 1) * cw - sa)]
            den = [(a + 1) - (a - 1) * cw + sa, 2 * ((a - 1) - (a + 1) * cw), (a + 1) - (a - 1) * cw - sa]
    return signal.lfilter(b, den, x, axis=0)


def check_bank(name, heldout):
    if not heldout and any(h in name.lower() for h in HELD_OUT_NAMES):
        sys.exit(f"generate.py: {name} is a held-out bank and never used for training data")


def make_one(job):
    out_dir, seed, index, seconds, banks = job
    heldout = banks == "heldout"
    rng = random.Random(seed * 1_000_003 + index)
    folder = os.path.join(out_dir, f"{index:05d}")
    if os.path.exists(os.path.join(folder, "song.json")):
        return folder
    parts, info, detune = make_song(rng, seconds)
    melodic = HELDOUT_MELODIC if heldout else TRAIN_MELODIC
    drum_kits = HELDOUT_DRUMS if heldout else TRAIN_DRUMS
    n = int(seconds * RATE)
    stems = {s: np.zeros((n, 2)) for s in ("drums", "bass", "other", "vocals")}
    info["parts"] = []
    reverb = (rng.uniform(0.1, 0.9), rng.uniform(0.1, 0.9), rng.uniform(0.1, 0.9)) if rng.random() < 0.7 else None
    with tempfile.TemporaryDirectory() as tmp:
        for k, part in enumerate(parts):
            kit = None
            if part.stem == "drums" and banks == "wide" and rng.random() < 0.6:
                kit = sf2 = rng.choice(HYDROGEN_KITS)
            elif part.stem == "drums":
                sf2, bank, programs, channel = rng.choice(drum_kits)
                part.bank, part.program, part.channel = bank, rng.choice(programs), channel
            else:
                sf2 = pick_weighted(rng, melodic)
            check_bank(sf2, heldout)
            part.volume = rng.randint(85, 120)
            midi_path, wav_path = os.path.join(tmp, f"{k}.mid"), os.path.join(tmp, f"{k}.wav")
            if kit:
                audio = render_kit(rng, kit, part, n, tmp)
            else:
                write_midi(part, midi_path, detune if part.stem != "drums" else 0.0, seconds)
                audio = render(sf2, midi_path, wav_path, reverb if rng.random() < 0.8 else None, rng.random() < 0.3)
            audio = audio[:n] if len(audio) >= n else np.pad(audio, ((0, n - len(audio)), (0, 0)))
            audio = augment(rng, audio)
            peak = np.sqrt(np.mean(audio ** 2)) + 1e-9
            level_db = rng.uniform(-8, 3) + (2 if part.stem == "vocals" else 0)
            audio *= 0.1 * 10 ** (level_db / 20) / peak
            stems[part.stem] += audio
            info["parts"].append(dict(stem=part.stem, bank=sf2, program=part.program, pan=part.pan,
                                      level_db=round(level_db, 1), notes=len(part.notes)))
    # a stem sometimes drops out entirely, so silence is learnt as well
    for s in ("bass", "other"):
        if rng.random() < 0.06:
            stems[s][:] = 0
            info[f"no_{s}"] = True
    mix = sum(stems.values())
    target_peak = 10 ** (rng.uniform(-6, -1) / 20)
    scale = target_peak / (np.max(np.abs(mix)) + 1e-9)
    os.makedirs(folder, exist_ok=True)
    total = np.zeros((n, 2), dtype=np.int32)
    for s, audio in stems.items():
        pcm = np.clip(np.round(audio * scale * 32767), -32768, 32767).astype(np.int16)
        total += pcm
        wavfile.write(os.path.join(folder, f"{s}.wav"), RATE, pcm)
    wavfile.write(os.path.join(folder, "mixture.wav"), RATE, np.clip(total, -32768, 32767).astype(np.int16))
    with open(os.path.join(folder, "song.json"), "w") as f:
        json.dump(info, f, indent=1)
    return folder


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--songs", type=int, required=True)
    ap.add_argument("--first", type=int, default=0)
    ap.add_argument("--seed", type=int, default=32)
    ap.add_argument("--seconds", type=float, default=12.0)
    ap.add_argument("--banks", choices=["train", "wide", "heldout"], default="train",
                    help="wide: the training banks and, for six drum parts in ten, the sampled kits of hydrogen-drumkits")
    ap.add_argument("--jobs", type=int, default=2)
    args = ap.parse_args()
    if shutil.which("fluidsynth") is None:
        sys.exit("generate.py: fluidsynth is not installed (apt-get install fluidsynth)")
    os.makedirs(args.out, exist_ok=True)
    if args.banks == "wide" and not os.path.isdir(HYDROGEN):
        sys.exit("generate.py: the sampled kits are not installed (apt-get install hydrogen-drumkits sox)")
    jobs = [(args.out, args.seed, i, args.seconds, args.banks)
            for i in range(args.first, args.first + args.songs)]
    with ProcessPoolExecutor(args.jobs) as pool:
        for k, folder in enumerate(pool.map(make_one, jobs)):
            if (k + 1) % 10 == 0 or k + 1 == len(jobs):
                print(f"{k + 1}/{len(jobs)} {folder}", flush=True)


if __name__ == "__main__":
    main()
