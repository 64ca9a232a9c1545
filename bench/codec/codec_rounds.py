#!/usr/bin/env python3
"""Our codec against libgammu's, as a ratio that a second run reproduces.

Each round is one codec_pairs process per pair: it runs our function and the peer's on the same
work alternately in slices of a few milliseconds, in one thread, and gives each side's CPU time per
operation over its least disturbed slices (see codec_pairs.cpp). Slices that close together meet
the same machine, so a busy neighbour, a cold cache or a lower clock slows both alike; separate
runs of a second or more each did not (their ratios moved by half with the load). The ratio of a
round is the peer's time over ours; the line gives the median over the rounds and its spread
(lowest and highest round). The rounds of the pairs take turns, so each pair's rounds spread over
the whole run.

Usage: codec_rounds.py <codec_pairs executable> [--rounds N] [--seconds S] [--only OP]
Prints one line per pair:
  "<op>: ours <t>; libgammu <t>; libgammu/ours <median> (<lowest>-<highest> over N rounds)"
"""
import argparse
import statistics
import subprocess

# The same work for both (codec_work.cpp); libgammu's reassembly over 1000 parts takes seconds
# per call, so the ratio is taken on 300.
PAIRS = ("decode", "encode/0", "encode/1", "encode/2", "assemble/300")


def one_round(binary, pair, seconds):
    """(ours, peer) CPU nanoseconds per operation from one codec_pairs process."""
    words = subprocess.run([binary, pair, "--seconds", "%g" % seconds], check=True, capture_output=True,
                           text=True).stdout.split()
    fields = dict(zip(words[1::2], words[2::2]))
    return float(fields["ours_ns"]), float(fields["peer_ns"])


def time_text(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=1.0)
    parser.add_argument("--only", help="one pair by its name (decode, encode/1, assemble/300, ...)")
    args = parser.parse_args()
    pairs = [p for p in PAIRS if args.only in (None, p)]
    if not pairs:
        parser.error("no pair named %s" % args.only)
    times = {pair: [] for pair in pairs}
    for _ in range(args.rounds):
        for pair in pairs:
            times[pair].append(one_round(args.binary, pair, args.seconds))
    for pair in pairs:
        ours = [o for o, _ in times[pair]]
        peer = [p for _, p in times[pair]]
        ratios = [p / o for o, p in times[pair]]
        print("%s: ours %s; libgammu %s; libgammu/ours %.3g (%.3g-%.3g over %d rounds)" % (
            pair, time_text(statistics.median(ours)), time_text(statistics.median(peer)),
            statistics.median(ratios), min(ratios), max(ratios), args.rounds))


if __name__ == "__main__":
    main()
