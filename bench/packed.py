#!/usr/bin/env python3
"""Output size and time of packed writing over the corpus files that use object streams,
beside qpdf.

Each unencrypted corpus file the manifest marks with object streams and as loading is
written by every writer below at its own version (1.5 at least); the table gives the
total output size against the sources' and against qpdf's packed output, and the total
wall time. Every packed output of ours is checked: `qpdf --check` finds no error where
the source has none, and its first three pages render (pdftoppm, 20 dpi) to the pixels of
the source's.

The set of real-world files the issue measured (183 files, 84 MB) is not available
offline; the corpus's files with object streams stand in for it (their list and origins
are in the corpus's MANIFEST.tsv).

Usage: packed.py EXE [--corpus DIR] [--inputs DIR]

--inputs DIR adds the benchmark's object-heavy inputs (objects-objstm.pdf,
objects-classic.pdf from bench/make_inputs.py, in $PW_BENCH_DIR) as a timing row of
`--object-streams=generate` against qpdf's with the same option: wall time and peak
memory (/usr/bin/time -v)."""
import argparse
import csv
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PACKED = ["--object-streams=generate", "--compress=flate", "--dedup"]


def corpus_files(corpus):
    with open(os.path.join(corpus, "MANIFEST.tsv"), newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row["object_streams"] == "yes" and row["encryption"] == "none" and row["correct_reader"].startswith("loads"):
                yield os.path.join(corpus, row["file"]), row["declared_version"][:3]


def writers(exe):
    """Name -> argv maker (source, output, version)."""
    ours = lambda extra: lambda s, o, v: [exe, "--quiet", "--pdf-version=" + v] + extra + [s, o]
    qpdf = lambda extra: lambda s, o, v: ["qpdf", "--min-version=" + v] + extra + [s, o]
    return {
        "ours default": ours([]),
        "ours --compress=flate": ours(["--compress=flate"]),
        "ours generate+flate": ours(["--object-streams=generate", "--compress=flate"]),
        "ours generate+flate+dedup": ours(PACKED),
        "ours generate+flate level 3 +dedup": ours(PACKED + ["--compression-level=3"]),
        "qpdf --object-streams=disable": qpdf(["--object-streams=disable"]),
        "qpdf generate, recompress level 9": qpdf(["--object-streams=generate", "--recompress-flate",
                                                   "--compression-level=9"]),
    }


def run(argv):
    start = time.perf_counter()
    r = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=600)
    return r.returncode, time.perf_counter() - start, r.stderr.decode(errors="replace")


def same_pages(source, output, tmp):
    """Whether the first three pages render alike (and how many pages were compared)."""
    for pdf, prefix in ((source, "s"), (output, "o")):
        for f in os.listdir(tmp):
            if f.startswith(prefix + "-"):
                os.unlink(os.path.join(tmp, f))
        subprocess.run(["pdftoppm", "-r", "20", "-f", "1", "-l", "3", pdf, os.path.join(tmp, prefix)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pages = sorted(f for f in os.listdir(tmp) if f.startswith("s-"))
    for p in pages:
        q = os.path.join(tmp, "o" + p[1:])
        if not os.path.exists(q) or open(os.path.join(tmp, p), "rb").read() != open(q, "rb").read():
            return False
    return bool(pages)


def check_status(path):
    return subprocess.run(["qpdf", "--check", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


def peak(argv):
    """Wall time and peak resident memory (MiB) of one run."""
    start = time.perf_counter()
    r = subprocess.run(["/usr/bin/time", "-v"] + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    m = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", r.stderr)
    return wall, (int(m.group(1)) / 1024 if m else float("nan")), r.returncode


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe")
    ap.add_argument("--corpus", default=os.path.join(HERE, "..", "..", "shared", "corpus"))
    ap.add_argument("--inputs", default=None)
    args = ap.parse_args()
    files = list(corpus_files(args.corpus))
    table = writers(args.exe)
    source_total = sum(os.path.getsize(s) for s, _ in files)
    sizes = {name: 0 for name in table}
    times = {name: 0.0 for name in table}
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for source, declared in files:
            version = max(declared, "1.5")
            for name, argv in table.items():
                out = os.path.join(tmp, "out.pdf")
                if os.path.exists(out):
                    os.unlink(out)
                code, wall, err = run(argv(source, out, version))
                if code not in (0, 3) or not os.path.exists(out):
                    failures.append(f"{os.path.basename(source)}: {name} exit {code} {err.strip()[:200]}")
                    sizes[name] += os.path.getsize(source)
                    continue
                sizes[name] += os.path.getsize(out)
                times[name] += wall
                if name == "ours generate+flate+dedup":
                    src_status, out_status = check_status(source), check_status(out)
                    if (src_status == 0 and out_status != 0) or (src_status != 2 and out_status == 2):
                        failures.append(f"{os.path.basename(source)}: qpdf --check exit {out_status}")
                    if not same_pages(source, out, tmp):
                        failures.append(f"{os.path.basename(source)}: pages render differently")
    qpdf_packed = sizes["qpdf generate, recompress level 9"]
    print(f"{len(files)} corpus files with object streams, {source_total / 1e6:.2f} MB together")
    print(f"{'writer':<38} {'size / source':>13} {'size / qpdf packed':>19} {'time':>8}")
    for name in table:
        print(f"{name:<38} {sizes[name] / source_total:13.3f} {sizes[name] / qpdf_packed:19.3f} {times[name]:7.2f}s")
    print("checks of ours generate+flate+dedup (qpdf --check, first pages rendered):",
          "all pass" if not failures else f"{len(failures)} failures")
    for f in failures:
        print("  " + f)

    if args.inputs:
        for name in ("objects-objstm.pdf", "objects-classic.pdf"):
            src = os.path.join(args.inputs, name)
            if not os.path.exists(src):
                print(f"{name}: not in {args.inputs} (bash bench/run.sh makes it)")
                continue
            with tempfile.TemporaryDirectory(dir=os.path.dirname(src)) as tmp:
                out = os.path.join(tmp, "out.pdf")
                ours = peak([args.exe, "--quiet", "--pdf-version=1.5", "--object-streams=generate", src, out])
                ours_size = os.path.getsize(out)
                theirs = peak(["qpdf", "--object-streams=generate", src, out])
                theirs_size = os.path.getsize(out)
            print(f"{name}: ours --object-streams=generate {ours[0]:.2f} s {ours[1]:.1f} MiB {ours_size / 1e6:.1f} MB; "
                  f"qpdf {theirs[0]:.2f} s {theirs[1]:.1f} MiB {theirs_size / 1e6:.1f} MB; "
                  f"time {ours[0] / theirs[0]:.2f}x")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
