"""The Python package beside the pure-Python parsers on the same bytes, and
its memory over two file sizes. Run by scripts/bench with the package on
PYTHONPATH; prints one line per figure, or why a figure is missing.

    python3 bench/python_bench.py REFGEN MEGABYTES SCRATCH_DIR

Each comparison is taken in turns (the peer, then the package, several
rounds) and reported as medians of CPU time: both go from a file to a list
of records in Python, dicts for the package."""

import os
import statistics
import subprocess
import sys
import time

import refcore


def cpu(work):
    start = time.process_time()
    work()
    return time.process_time() - start


def in_turns(peer, ours, rounds):
    times = [(cpu(peer), cpu(ours)) for _ in range(rounds)]
    return (statistics.median(p for p, _ in times), statistics.median(o for _, o in times),
            statistics.median(p / o for p, o in times))


def medical(corpus, megabytes):
    try:
        from Bio import Medline
    except ImportError:
        print("Biopython (apt: python3-biopython) not installed: no medical comparison")
        return

    def biopython():
        with open(corpus, encoding="latin-1") as handle:
            list(Medline.parse(handle))

    theirs, ours, ratio = in_turns(biopython, lambda: list(refcore.read(corpus)), 5)
    print(f"medical {megabytes} MB to a list of records: refcore {ours:.2f} s, "
          f"Biopython Medline.parse {theirs:.2f} s CPU (medians, in turns): "
          f"refcore {ratio:.1f}x as fast (goal 5x)")


def bibtex(refgen, megabytes, scratch):
    readers = [f for f in refcore.formats() if f.extension.lower() == "bib"]
    if not readers:
        print("no BibTeX plug-in among refcore.formats(): no BibTeX comparison")
        return
    try:
        from pybtex.database import parse_file
    except ImportError:
        print("pybtex (apt: python3-pybtex) not installed: no BibTeX comparison")
        return
    # The library's BibTeX export of a medical corpus, sized after a small
    # trial so that the BibTeX file has about MEGABYTES.
    corpus = os.path.join(scratch, "peer.bib")
    trial = os.path.join(scratch, "trial.med")
    subprocess.run([refgen, "med", "4", trial], check=True, stdout=subprocess.DEVNULL)
    refcore.write(refcore.read(trial), corpus, "bibtex")
    growth = os.path.getsize(corpus) / os.path.getsize(trial)
    source = os.path.join(scratch, "bib-source.med")
    subprocess.run([refgen, "med", str(max(1, round(megabytes / growth))), source], check=True,
                   stdout=subprocess.DEVNULL)
    refcore.write(refcore.read(source), corpus, "bibtex")
    written = os.path.getsize(corpus)
    fmt = readers[0].name
    theirs, ours, ratio = in_turns(lambda: parse_file(corpus, "bibtex"),
                                   lambda: list(refcore.read(corpus, fmt)), 3)
    print(f"BibTeX {written / 2**20:.0f} MB to a list of records: refcore {ours:.2f} s, "
          f"pybtex parse_file {theirs:.2f} s CPU (medians, in turns): "
          f"refcore {ratio:.1f}x as fast (goal 20x)")


# The peak from /proc (VmHWM, kB): getrusage's would carry over the peak
# of the parent, the process forked from.
MEMORY_CHECK = "import refcore, sys\n" \
    "for record in refcore.read(sys.argv[1]): pass\n" \
    "print(next(l.split()[1] for l in open('/proc/self/status') if l.startswith('VmHWM:')))\n"


def memory(refgen, scratch):
    peaks = []
    for megabytes in (16, 256):
        corpus = os.path.join(scratch, f"memory-{megabytes}.med")
        subprocess.run([refgen, "med", str(megabytes), corpus], check=True,
                       stdout=subprocess.DEVNULL)
        done = subprocess.run([sys.executable, "-c", MEMORY_CHECK, corpus], check=True,
                              capture_output=True, text=True)
        peaks.append((megabytes, int(done.stdout) / 1024))
        os.remove(corpus)
    print("peak resident memory of `for r in refcore.read(path)`: " +
          ", ".join(f"{mb} MB file {peak:.1f} MB" for mb, peak in peaks))


def main():
    refgen, megabytes, scratch = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    corpus = os.path.join(scratch, "python.med")
    subprocess.run([refgen, "med", str(megabytes), corpus], check=True,
                   stdout=subprocess.DEVNULL)
    medical(corpus, megabytes)
    bibtex(refgen, megabytes, scratch)
    memory(refgen, scratch)


if __name__ == "__main__":
    main()
