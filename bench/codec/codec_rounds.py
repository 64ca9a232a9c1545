#!/usr/bin/env python3
"""Our codec against libgammu's, as a ratio that a second run reproduces.

A single Google Benchmark run measures ours and the peer minutes apart; on a shared machine the load
in between decides the ratio. Here each pair (the same work for both) runs back to back, one process
each, for several rounds; odd rounds start with the peer. The ratio of each round is the peer's CPU
time over ours (CPU rather than wall: a busy machine takes the CPU away from either half at random);
the line gives the median over the rounds and its spread (lowest and highest round).

Usage: codec_rounds.py <codec_bench executable> [--rounds N] [--min-time SECONDS] [--only OP]
Prints one line per pair:
  "<op>: ours <t>; libgammu <t>; libgammu/ours <median> (<lowest>-<highest> over N rounds)"
"""
import argparse
import json
import statistics
import subprocess

# The same work for both: (what, ours, the peer's).
PAIRS = (
    ("decode", "decode_ours", "decode_gammu"),
    ("encode/0", "encode_ours/0", "encode_gammu/0"),
    ("encode/1", "encode_ours/1", "encode_gammu/1"),
    ("encode/2", "encode_ours/2", "encode_gammu/2"),
    ("assemble/1000", "assemble_ours/1000", "assemble_gammu/1000"),
)
SCALE = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def cpu_ns(binary, name, min_time):
    """CPU time per iteration of one benchmark, run alone in its own process."""
    out = subprocess.run([binary, "--benchmark_filter=^%s$" % name, "--benchmark_min_time=%g" % min_time,
                          "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out[out.index("{"):])["benchmarks"] if b.get("run_type") != "aggregate"]
    if len(runs) != 1:
        raise RuntimeError("%s: expected one run, got %d" % (name, len(runs)))
    return runs[0]["cpu_time"] * SCALE[runs[0]["time_unit"]]


def time_text(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns


def ratio_text(value):
    return "%.3g" % value


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=0.2)
    parser.add_argument("--only", help="one pair by its name (decode, encode/1, assemble/1000, ...)")
    args = parser.parse_args()
    pairs = [p for p in PAIRS if args.only in (None, p[0])]
    if not pairs:
        parser.error("no pair named %s" % args.only)
    times = {name: [] for _, ours, peer in pairs for name in (ours, peer)}
    for round_ in range(args.rounds):
        for _, ours, peer in pairs:
            for name in ((ours, peer) if round_ % 2 == 0 else (peer, ours)):
                times[name].append(cpu_ns(args.binary, name, args.min_time))
    for what, ours, peer in pairs:
        ratios = [p / o for o, p in zip(times[ours], times[peer])]
        print("%s: ours %s; libgammu %s; libgammu/ours %s (%s-%s over %d rounds)" % (
            what, time_text(statistics.median(times[ours])), time_text(statistics.median(times[peer])),
            ratio_text(statistics.median(ratios)), ratio_text(min(ratios)), ratio_text(max(ratios)),
            args.rounds))


if __name__ == "__main__":
    main()
