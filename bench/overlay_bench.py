#!/usr/bin/env python3
"""Times --overlay of a one-page letterhead (a font, a picture, vector drawing) on every
page of a document of N pages (1,000 by default), beside qpdf --overlay --repeat=1 on the
same files, and reports each run's wall time and peak memory (the child's maximum
resident set) with the number of form XObjects and pictures in the output.

Usage: overlay_bench.py --exe PATH [--pages N] [--runs N]"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stamp_bench import document  # noqa: E402  (A4 pages, a line of Helvetica each)


def letterhead():
    """One page of 595 x 842 points: a mark, a rule, a line of text and a 64 x 64 picture."""
    picture = bytes((x * 4 + y) % 256 for y in range(64) for x in range(64))
    content = (b"0 g 40 770 60 50 re f 0.2 0.2 0.8 RG 3 w 110 790 m 555 790 l S "
               b"BT /H 16 Tf 110 800 Td (Letterhead Ltd) Tj ET q 64 0 0 64 500 40 cm /Im Do Q")
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /H 5 0 R >> "
           b"/XObject << /Im 6 0 R >> >> /Contents 4 0 R >>",
        4: b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        6: b"<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /BitsPerComponent 8 /ColorSpace /DeviceGray "
           b"/Length %d >>\nstream\n" % len(picture) + picture + b"\nendstream",
    }
    out = bytearray(b"%PDF-1.4\n")
    offsets = {}
    for n in sorted(objects):
        offsets[n] = len(out)
        out += b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 7\n0000000000 65535 f \n"
    for n in range(1, 7):
        out += b"%010d 00000 n \n" % offsets[n]
    out += b"trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def run(command):
    """Wall seconds and the child's peak resident set in MiB (the maximum over children
    so far, so each command runs in a shell of its own)."""
    wrapped = ["/bin/sh", "-c", command + "; exit $?"]
    start = time.perf_counter()
    r = subprocess.run(["/usr/bin/env", "python3", "-c",
                        "import resource,subprocess,sys;"
                        "r=subprocess.run(sys.argv[1:]).returncode;"
                        "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss);sys.exit(r)"] + wrapped,
                       capture_output=True, text=True)
    wall = time.perf_counter() - start
    if r.returncode not in (0, 3):
        sys.exit(f"failed ({r.returncode}): {command}\n{r.stderr}")
    return wall, int(r.stdout.strip().splitlines()[-1]) / 1024


def count(pdf, pattern):
    text = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", pdf, "-"], capture_output=True).stdout
    return text.count(pattern)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--pages", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        source, letter = os.path.join(tmp, "in.pdf"), os.path.join(tmp, "letter.pdf")
        with open(source, "wb") as f:
            f.write(document(args.pages))
        with open(letter, "wb") as f:
            f.write(letterhead())
        ours, theirs = os.path.join(tmp, "ours.pdf"), os.path.join(tmp, "qpdf.pdf")
        commands = [
            ("pagewright --overlay", f"'{args.exe}' --overlay='{letter}' --repeat=1 -- '{source}' '{ours}'"),
            ("qpdf --overlay", f"qpdf '{source}' --overlay '{letter}' --repeat=1 -- '{theirs}'"),
        ]
        results = {name: [] for name, _ in commands}
        for _ in range(args.runs):
            for name, command in commands:
                results[name].append(run(command))
        print(f"{args.pages} pages, {args.runs} runs each: median wall time, largest peak memory")
        for name, samples in results.items():
            print(f"  {name:22s} {statistics.median(w for w, _ in samples):7.3f} s  "
                  f"{max(m for _, m in samples):7.1f} MiB")
        print(f"  forms in ours: {count(ours, b'/Subtype /Form')}, pictures: {count(ours, b'/Subtype /Image')}; "
              f"in qpdf's: {count(theirs, b'/Subtype /Form')}, {count(theirs, b'/Subtype /Image')}")


if __name__ == "__main__":
    main()
