#!/usr/bin/python3
"""Separates every song of a set made by generate.py with tarvello-stems and reports SDR per stem.

  evaluate.py SET --program build/bin/tarvello-stems --model build/share/tarvello/stems-model.bin
              [--threads 2] [--json out.json]

SDR here is 10 log10(sum s^2 / sum (s - estimate)^2) over the whole song, both channels (no
projection, no filtering: the plain signal-to-distortion ratio). Songs where a stem is silent are
left out of that stem's figures. Also checks that the four stem files add up to the mixture.
"""

import argparse
import glob
import json
import os
import shutil
import subprocess
import tempfile

import numpy as np
from scipy.io import wavfile

STEMS = ("drums", "bass", "other", "vocals")


def sdr(ref, est):
    ref, est = ref.astype(np.float64), est.astype(np.float64)
    return 10 * np.log10(np.sum(ref ** 2) / max(np.sum((ref - est) ** 2), 1e-9))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("set")
    ap.add_argument("--program", required=True)
    ap.add_argument("--model", required=True)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--json")
    args = ap.parse_args()
    folders = sorted(f for f in glob.glob(os.path.join(args.set, "*")) if os.path.exists(os.path.join(f, "song.json")))
    scores = {s: [] for s in STEMS}
    worst_sum = 0
    seconds = 0.0
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(args.model, os.path.join(work, "model.bin"))
        os.makedirs(os.path.join(work, "jobs", "e", "out"))
        for folder in folders:
            shutil.copy(os.path.join(folder, "mixture.wav"), os.path.join(work, "jobs", "e", "in.wav"))
            subprocess.run([os.path.abspath(args.program), "model.bin", "jobs/e/in.wav", "jobs/e/out", "--frames",
                            "168", "--threads", str(args.threads), "--four-stems"], cwd=work, check=True,
                           stdout=subprocess.DEVNULL)
            _, mix = wavfile.read(os.path.join(folder, "mixture.wav"))
            seconds += len(mix) / 44100
            total = np.zeros(mix.shape, dtype=np.int64)
            for s in STEMS:
                _, ref = wavfile.read(os.path.join(folder, f"{s}.wav"))
                _, est = wavfile.read(os.path.join(work, "jobs", "e", "out", f"{s}.wav"))
                total += est
                if np.sum(ref.astype(np.float64) ** 2) > len(ref) * 4.0:  # more than a couple of LSB
                    scores[s].append(sdr(ref, est))
            worst_sum = max(worst_sum, int(np.max(np.abs(total - mix))))
    summary = {s: dict(songs=len(v), mean=round(float(np.mean(v)), 2), median=round(float(np.median(v)), 2))
               for s, v in scores.items()}
    summary["songs"] = len(folders)
    summary["seconds"] = round(seconds, 1)
    summary["sum_back_max_lsb"] = worst_sum
    print(json.dumps(summary, indent=1))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(dict(summary=summary, per_song={s: [round(x, 2) for x in v] for s, v in scores.items()}), f,
                      indent=1)


if __name__ == "__main__":
    main()
