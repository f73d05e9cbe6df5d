#!/usr/bin/python3
"""Trains the separation network on songs made by generate.py and writes it as network.bin.

  train.py DATA --out network.bin [--minutes M] [--seed S] [--hidden H] [--threads T] [--init NET] [--keep]
           [--grow] [--dilations 1,2,4,8] [--loss energy|sdr] [--eq DB]

The network reads the song's short-time spectrum (4096-point windows, hop 1024, square-root Hann,
as tarvello-stems analyses) as log magnitudes in bands, left and right, and answers one soft mask
per stem and band; the four masks of a band sum to one (a softmax), so the stems sum to the song.
Training minimises the squared distance between masked and true stem magnitudes at every bin,
relative to the excerpt's energy, or (--loss sdr) that distance per stem in decibels against the
stem's own energy, the signal-to-distortion ratio of the magnitudes.
"""

import argparse
import ctypes
import glob
import json
import math
import os
import random
import struct
import time

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F
import scipy.fft
from scipy.io import wavfile

N_FFT, HOP = 4096, 1024
BINS = N_FFT // 2 + 1
FLOOR = 1e-3
STEMS = ("drums", "bass", "other", "vocals")
IN_KERNEL = 5
DILATIONS = (1, 2, 4, 8)  # of the residual convolutions, unless --dilations says otherwise


def band_edges():
    # single bins up to about 1.4 kHz, then 128 bands spaced evenly in log frequency
    edges = list(range(129))
    for i in range(1, 129):
        edges.append(int(round(128 * (BINS / 128) ** (i / 128))))
    edges[-1] = BINS
    assert all(a < b for a, b in zip(edges, edges[1:]))
    return edges


class Net(nn.Module):
    def __init__(self, bands, hidden, dilations=DILATIONS):
        super().__init__()
        self.bands = bands
        self.dilations = tuple(dilations)
        self.radius = IN_KERNEL // 2 + sum(self.dilations)  # frames of context either side
        self.inp = nn.Conv1d(2 * bands, hidden, IN_KERNEL)
        self.res = nn.ModuleList(nn.Conv1d(hidden, hidden, 3, dilation=d) for d in self.dilations)
        self.out = nn.Conv1d(hidden, 4 * bands, 1)
        self.register_buffer("mean", torch.zeros(2 * bands))
        self.register_buffer("inv_std", torch.ones(2 * bands))

    def forward(self, feats):  # (N, 2B, T + 2R) -> (N, 4, B, T) masks
        x = (feats - self.mean[None, :, None]) * self.inv_std[None, :, None]
        h = F.relu(self.inp(x))
        for conv, d in zip(self.res, self.dilations):
            h = h[..., d:-d] + F.relu(conv(h))
        logits = self.out(h)
        n, _, t = logits.shape
        return torch.softmax(logits.view(n, 4, self.bands, t), dim=1)


class Spectra:
    """Band statistics of a batch, computed per slice so the arrays stay in cache."""

    def __init__(self, edges, radius):
        self.window = np.sqrt(0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N_FFT) / N_FFT)).astype(np.float32)
        self.starts = np.array(edges[:-1])
        self.widths = np.diff(edges).astype(np.float32)
        self.radius = radius
        # where each bin sits between 20 Hz (0) and the top (1), in log frequency, for the random EQ
        hz = np.maximum(np.arange(BINS) * 44100 / N_FFT, 20.0)
        self.place = (np.log(hz / 20) / np.log(22050 / 20)).astype(np.float32)

    def sums(self, a):  # (frames, BINS) -> (frames, B)
        return np.add.reduceat(a, self.starts, axis=-1)

    def spectrum(self, x):  # (samples,) -> (frames, BINS) complex
        frames = (x.shape[-1] - N_FFT) // HOP + 1
        view = np.lib.stride_tricks.sliding_window_view(x, N_FFT)[::HOP][:frames]
        return scipy.fft.rfft(view * self.window, axis=-1)

    def equaliser(self, rng, db):
        """A smooth random gain over frequency, up to about `db` either way: three cosines in log frequency."""
        curve = np.zeros(BINS, dtype=np.float32)
        for k in (1, 2, 3):
            curve += rng.uniform(-db, db) / k * np.cos(np.pi * k * self.place + rng.uniform(0, 2 * np.pi))
        return (10 ** (curve / 20)).astype(np.float32)

    def batch(self, stems, rng=None, eq_db=0.0):
        """stems (N, 4, 2, samples) -> features (N, 2B, T+2R) and, for the centre T frames, the band
        sums P = sum |X|^2, C_s = sum |X||S_s|, Q_s = sum |S_s|^2 that the masked-magnitude error needs.
        With eq_db, each stem of each excerpt is first coloured by its own random equaliser."""
        n = stems.shape[0]
        feats, P, C, Q = [], [], [], []
        for i in range(n):
            gains = [self.equaliser(rng, eq_db) if eq_db > 0 else None for _ in range(4)]
            f_i, p_i, c_i, q_i = [], [], [], []
            for c in range(2):
                specs = [self.spectrum(stems[i, s, c]) for s in range(4)]
                specs = [sp if g is None else sp * g for sp, g in zip(specs, gains)]
                mix = np.abs(sum(specs))
                mags = [np.abs(sp) for sp in specs]
                f_i.append(np.log(self.sums(mix) / self.widths + FLOOR).T)
                centre = slice(self.radius, -self.radius)
                m = mix[centre]
                p_i.append(self.sums(m * m))
                c_i.append(np.stack([self.sums(m * g[centre]) for g in mags]))
                q_i.append(np.stack([self.sums(g[centre] * g[centre]) for g in mags]))
            feats.append(np.concatenate(f_i))
            P.append(np.stack(p_i))
            C.append(np.stack(c_i, axis=1))
            Q.append(np.stack(q_i, axis=1))
        to = lambda a: torch.from_numpy(np.ascontiguousarray(np.stack(a), dtype=np.float32))
        # P (N, 2, T, B), C and Q (N, 4, 2, T, B)
        return to(feats), to(P), to(C), to(Q)


def load_songs(folders):
    songs = []
    for folder in folders:
        stems = []
        for s in STEMS:
            rate, pcm = wavfile.read(os.path.join(folder, f"{s}.wav"))
            assert rate == 44100 and pcm.dtype == np.int16
            stems.append(pcm.T)
        songs.append(np.stack(stems))  # (4, 2, n) int16
    return songs


def make_batch(rng, songs, batch, frames, radius):
    samples = (frames + 2 * radius - 1) * HOP + N_FFT
    out = np.zeros((batch, 4, 2, samples), dtype=np.float32)
    for i in range(batch):
        same = rng.random() < 0.5
        base = rng.randrange(len(songs))
        for s in range(4):
            song = songs[base if same else rng.randrange(len(songs))]
            start = rng.randrange(0, song.shape[2] - samples)
            x = song[s, :, start:start + samples].astype(np.float32) / 32768
            if rng.random() < 0.5:
                x = x[::-1]  # left and right swapped
            gain = 10 ** (rng.uniform(-9, 3) / 20) if rng.random() > 0.05 else 0.0
            out[i, s] = x * gain
    # keep the mix inside full scale, as a song would be
    peak = np.abs(out.sum(axis=1)).max(axis=(1, 2)) + 1e-6
    out *= np.minimum(1.0, 0.99 / peak)[:, None, None, None]
    return out


def step_loss(net, batch, kind="energy"):
    feats, P, C, Q = batch
    masks = net(feats).transpose(2, 3)[:, :, None]  # (N, 4, 1, T, B)
    err = masks * masks * P[:, None] - 2 * masks * C + Q  # squared magnitude error per band
    if kind == "sdr":
        # each stem's error against that stem's own energy, in decibels, as the SDR counts it; the
        # floor (1/1000 of the mixture) keeps a silent stem from asking for infinite precision
        floor = 1e-3 * P.sum(dim=(1, 2, 3))[:, None] + 1e-6
        e, q = err.sum(dim=(2, 3, 4)).clamp(min=0), Q.sum(dim=(2, 3, 4))
        return (10 * torch.log10((e + floor) / (q + floor))).mean(dim=0)  # per stem, minus the SDR
    # relative to each excerpt's energy, so quiet and loud excerpts count alike, as in an SDR
    energy = Q.sum(dim=(1, 2, 3, 4)) + 1e-3
    return (err.sum(dim=(2, 3, 4)) / energy[:, None]).mean(dim=0)  # per stem


def export(net, edges, path, hidden):
    d = net.dilations
    header = struct.pack("<8s6i", b"TQSNET01", len(edges) - 1, hidden, IN_KERNEL, len(d), N_FFT, HOP)
    header += struct.pack(f"<{len(d)}i", *d) + struct.pack("<f", FLOOR)
    header += struct.pack(f"<{len(edges)}i", *edges)
    body = [net.mean.numpy().astype("<f4").tobytes(), net.inv_std.numpy().astype("<f4").tobytes()]
    for layer in [net.inp, *net.res, net.out]:
        body.append(layer.weight.detach().numpy().astype("<f2").tobytes())
        body.append(layer.bias.detach().numpy().astype("<f2").tobytes())
    with open(path, "wb") as f:
        f.write(header + b"".join(body))


def load(net, path):
    """Weights from a network.bin this script wrote, to go on training from them. The network may
    have more residual convolutions than the file: the file's fill the first ones (same dilations in
    the same order) and the rest start so close to zero that the network first answers as the file's."""
    with open(path, "rb") as f:
        data = f.read()
    _, bands, hidden, kernel, count, _, _ = struct.unpack_from("<8s6i", data)
    dilations = struct.unpack_from(f"<{count}i", data, struct.calcsize("<8s6i"))
    assert (bands, hidden, kernel) == (net.bands, net.inp.out_channels, IN_KERNEL), "not a network.bin of this shape"
    assert net.dilations[:count] == dilations, f"the file's dilations {dilations} must begin {net.dilations}"
    at = struct.calcsize("<8s6i") + 4 * count + 4 + 4 * (bands + 1)
    for buffer in (net.mean, net.inv_std):
        n = buffer.numel()
        buffer.copy_(torch.from_numpy(np.frombuffer(data, "<f4", n, at).copy()))
        at += 4 * n
    for layer in [net.inp, *net.res[:count], net.out]:
        for p in (layer.weight, layer.bias):
            n = p.numel()
            p.data.copy_(torch.from_numpy(np.frombuffer(data, "<f2", n, at).astype(np.float32)).view_as(p))
            at += 2 * n
    assert at == len(data), "not a network.bin of this shape"
    for layer in net.res[count:]:
        layer.weight.data.normal_(0, 1e-3)
        layer.bias.data.zero_()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("data")
    ap.add_argument("--out", required=True)
    ap.add_argument("--minutes", type=float, default=45)
    ap.add_argument("--seed", type=int, default=32)
    ap.add_argument("--hidden", type=int, default=256)
    ap.add_argument("--batch", type=int, default=8)
    ap.add_argument("--frames", type=int, default=96)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--report", type=int, default=200)
    ap.add_argument("--warmup", type=int, default=100, help="steps of rising learning rate after --init")
    ap.add_argument("--init", help="a network.bin to go on training from")
    ap.add_argument("--keep", action="store_true", help="also keep the network of every report as OUT-STEP.bin")
    ap.add_argument("--grow", action="store_true", help="take in songs generate.py finishes while training runs")
    ap.add_argument("--dilations", default=",".join(map(str, DILATIONS)),
                    help="of the residual convolutions; with --init, the file's first and then new ones")
    ap.add_argument("--loss", choices=["energy", "sdr"], default="energy",
                    help="squared error relative to the excerpt's energy, or each stem's error in dB against itself")
    ap.add_argument("--eq", type=float, default=0.0, help="colour every stem by a random equaliser of about this many dB")
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    # keep large blocks in the heap: fresh pages for every big tensor cost more than the arithmetic
    libc = ctypes.CDLL("libc.so.6")
    libc.mallopt(-3, 32 << 20)  # M_MMAP_THRESHOLD
    libc.mallopt(-1, -1 & 0x7fffffff)  # M_TRIM_THRESHOLD
    torch.manual_seed(args.seed)
    rng = random.Random(args.seed)

    def song_folders():  # a song is whole once generate.py has written its song.json
        return sorted(f for f in glob.glob(os.path.join(args.data, "*")) if os.path.exists(os.path.join(f, "song.json")))

    folders = song_folders()
    val_count = max(1, len(folders) // 20)
    train_folders, val_folders = folders[:-val_count], folders[-val_count:]
    songs, val_songs = load_songs(train_folders), load_songs(val_folders)
    print(f"{len(songs)} training songs, {len(val_songs)} for validation", flush=True)

    edges = band_edges()
    net = Net(len(edges) - 1, args.hidden, [int(d) for d in args.dilations.split(",")])
    spectra = Spectra(edges, net.radius)
    if args.init:
        with torch.no_grad():
            load(net, args.init)
    else:
        with torch.no_grad():  # input statistics from a few batches
            feats = torch.cat([spectra.batch(make_batch(rng, songs, 8, 64, net.radius))[0] for _ in range(4)], dim=0)
            net.mean.copy_(feats.mean(dim=(0, 2)))
            net.inv_std.copy_(1.0 / (feats.std(dim=(0, 2)) + 1e-3))
    val_rng = random.Random(1)
    val_batches = [spectra.batch(make_batch(val_rng, val_songs, args.batch, args.frames, net.radius)) for _ in range(8)]

    def validation():
        net.eval()
        with torch.no_grad():
            return [round(v, 4) for v in (sum(step_loss(net, b, args.loss) for b in val_batches) / len(val_batches)).tolist()]

    if args.init:
        print(json.dumps(dict(step=0, val=validation())), flush=True)
    opt = torch.optim.AdamW(net.parameters(), lr=args.lr, weight_decay=1e-4)
    budget = args.minutes * 60
    start = time.time()
    log = []
    step = 0
    while True:
        elapsed = time.time() - start
        if elapsed > budget:
            break
        # cosine decay over the time budget; going on from a network, a short warm-up first, so the fresh
        # optimiser's first steps do not throw away what the network knows
        warm = min(1.0, (step + 1) / args.warmup) if args.init else 1.0
        for group in opt.param_groups:
            group["lr"] = warm * args.lr * (0.05 + 0.95 * 0.5 * (1 + math.cos(math.pi * min(1.0, elapsed / budget))))
        net.train()
        excerpts = make_batch(rng, songs, args.batch, args.frames, net.radius)
        losses = step_loss(net, spectra.batch(excerpts, rng, args.eq), args.loss)
        loss = losses.sum()
        opt.zero_grad()
        loss.backward()
        nn.utils.clip_grad_norm_(net.parameters(), 5.0)
        opt.step()
        step += 1
        if step % args.report == 0:
            if args.grow:
                fresh = sorted(set(song_folders()) - set(train_folders) - set(val_folders))
                songs += load_songs(fresh)
                train_folders += fresh
            entry = dict(step=step, minutes=round(elapsed / 60, 1), songs=len(songs), train=round(loss.item(), 4),
                         val=validation())
            log.append(entry)
            print(json.dumps(entry), flush=True)
            export(net.eval(), edges, args.out, args.hidden)
            if args.keep:
                export(net, edges, f"{os.path.splitext(args.out)[0]}-{step}.bin", args.hidden)
    net.eval()
    export(net, edges, args.out, args.hidden)
    frames_seen = step * args.batch * args.frames
    summary = dict(songs=len(songs), val_songs=len(val_songs), steps=step, batch=args.batch, frames=args.frames,
                   frames_seen=frames_seen, minutes=round((time.time() - start) / 60, 1), hidden=args.hidden,
                   dilations=list(net.dilations), loss=args.loss, eq=args.eq, seed=args.seed, lr=args.lr, init=args.init and os.path.basename(args.init), log=log[-5:])
    with open(os.path.splitext(args.out)[0] + ".json", "w") as f:
        json.dump(summary, f, indent=1)
    print(json.dumps({k: v for k, v in summary.items() if k != "log"}))


if __name__ == "__main__":
    main()
