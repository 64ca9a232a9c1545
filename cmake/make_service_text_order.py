#!/usr/bin/env python3
"""Writes cmake/service_text_order.ld: the functions a service process runs, placed together at the
front of the executable's code.

The kernel maps the code of an executable around every page a process touches (64 kB at a time), so a
service that runs a few hundred functions spread over the whole code ends up with nearly all of it
resident. Placing the functions it runs side by side keeps the rest unmapped.

What the script does: it runs <build>/dovrel as a machine-wide service on the modem simulator (the
set-up of bench/footprint) under valgrind's callgrind, dumps the functions it ran from its start to idle,
then while it receives a few messages and sends one, and maps each function of the executable and of
the service module to the input section that holds it (their link maps, <image>.map beside each). The linker script lists the start and idle
sections first, then those of the receiving and sending, each group sorted by name;
cmake/DovrelServiceLink.cmake puts them at the front of the code.

Run it again after larger changes of the service's start-up (names it no longer finds only cost
the pages they would have saved; the link never fails on them), on the everyday build and then on
the benchmarks' optimised one, whose inlining leaves other functions:
    cmake/make_service_text_order.py build
    cmake/make_service_text_order.py build-bench --add
Needs valgrind (not part of scripts/setup: CI never runs this).
"""
import argparse
import bisect
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TOP, "bench", "footprint"))
import footprint_bench as fb  # noqa: E402  (the service's set-up on the simulator)

def callgrind_functions(path, binary_name):
    """Function names (mangled) with cost in the object binary_name, from one callgrind dump."""
    objects, functions, found = {}, {}, []
    current = None

    def resolve(table, value):
        m = re.match(r"\((\d+)\)(?: (.*))?", value)
        if not m:
            return value
        if m.group(2) is not None:
            table[m.group(1)] = m.group(2)
        return table.get(m.group(1))

    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("ob="):
                current = resolve(objects, line[3:])
            elif line.startswith("cob="):
                resolve(objects, line[4:])
            elif line.startswith("fn="):
                name = resolve(functions, line[3:])
                if current and os.path.basename(current) == binary_name:
                    found.append(re.sub(r"'\d+$", "", name))
            elif line.startswith("cfn="):
                resolve(functions, line[4:])
    return found


def text_sections(map_path):
    """(address, size, input section pattern) of every code section kept in the link. A section of
    its own is named by itself; the plain .text of an object (start-up files, code built without a
    section per function) by its file."""
    sections, pending = [], None
    with open(map_path) as f:
        for line in f:
            m = re.match(r"^ (\.text\S*)\s*$", line)
            if m:
                pending = m.group(1)
                continue
            m = re.match(r"^ (\.text\S*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)", line)
            if m:
                name, address, size, source = m.group(1), int(m.group(2), 16), int(m.group(3), 16), m.group(4)
            else:
                m = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)", line)
                if not (pending and m):
                    pending = None
                    continue
                name, address, size, source = pending, int(m.group(1), 16), int(m.group(2), 16), m.group(3)
            pending = None
            if not (address and size):
                continue
            if name == ".text":
                # libfoo.a(member.o) is written libfoo.a:member.o in a linker script.
                m = re.match(r"(.*)\((.*)\)$", source)
                where = os.path.basename(m.group(1)) + ":" + m.group(2) if m else os.path.basename(source)
                sections.append((address, size, "*%s(.text)" % where))
            else:
                sections.append((address, size, "*(%s)" % name))
    return sorted(sections)


def symbol_addresses(binary):
    out = subprocess.run(["nm", binary], check=True, capture_output=True, text=True).stdout
    return {p[2]: int(p[0], 16) for p in (line.split() for line in out.splitlines())
            if len(p) == 3 and p[1] in "tTwW"}


def sections_of(names, sections, addresses):
    starts = [s[0] for s in sections]
    found = set()
    for name in names:
        # valgrind names the entry point "(below main)" and a function without a symbol by its address.
        if name == "(below main)":
            name = "_start"
        address = int(name, 16) if name.startswith("0x") else addresses.get(name)
        if address is None:
            continue
        i = bisect.bisect_right(starts, address) - 1
        if i >= 0 and sections[i][0] <= address < sections[i][0] + sections[i][1]:
            found.add(sections[i][2])
    return found


def dump(pid, label):
    """Has callgrind write what it counted so far and start counting anew."""
    subprocess.run(["callgrind_control", "--dump=" + label, str(pid)], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def profile(build, work, messages):
    """Runs the service under callgrind; returns the dumps (start to idle, then the work)."""
    binary = os.path.join(build, "dovrel")
    dumps = os.path.join(work, "callgrind")
    os.makedirs(dumps)
    wrapper = os.path.join(work, "dovrel-callgrind")
    with open(wrapper, "w") as f:
        # Names in full in every dump (callgrind otherwise names each one once per run).
        f.write("#!/bin/sh\nexec valgrind -q --tool=callgrind --callgrind-out-file=%s/cg.%%p --dump-instr=no "
                "--compress-strings=no --demangle=no %s \"$@\"\n" % (dumps, binary))
    os.chmod(wrapper, 0o755)
    fb.Ours.executable = wrapper
    sim = fb.Sim(build, work)
    handler, calls = fb.write_handler(work)
    service = fb.Ours(build, work, sim, handler)
    try:
        fb.wait_for(lambda: service.ready(sim), 300, "the service to set up the modem", poll=0.2)
        time.sleep(3)
        dump(service.pid, "idle")
        for i in range(messages):
            sim.deliver(fb.deliver_pdu("+4712345%03d" % i, "Text order message %d" % i))
        fb.wait_for(lambda: fb.count_lines(calls) >= messages, 300, "the handler calls")
        sent_before = len(sim.command("sent") or [])
        fb.Ours.executable = binary
        service.send_call("Text order send")
        fb.wait_for(lambda: len(sim.command("sent") or []) > sent_before, 300, "the message sent", poll=0.2)
        time.sleep(1)
        dump(service.pid, "work")
    finally:
        service.stop()
        sim.stop()
    files = sorted((f for f in os.listdir(dumps) if f.startswith("cg.%d." % service.pid)),
                   key=lambda f: int(f.rsplit(".", 1)[1]))
    return [os.path.join(dumps, f) for f in files]


# The images a service process runs: the executable and the service module it loads.
IMAGES = ("dovrel", "dovrel-service.so")
IDLE_HEADING = "/* from the start to idle */"
WORK_HEADING = "/* what receiving and sending add */"


def read_groups(path):
    """The two groups of an existing list (for --add)."""
    groups = {IDLE_HEADING: set(), WORK_HEADING: set()}
    current = None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line in groups:
                current = groups[line]
            elif current is not None and line.startswith("*"):
                current.add(line)
    return groups[IDLE_HEADING], groups[WORK_HEADING]


def write_groups(path, idle, later):
    with open(path, "w") as f:
        f.write("/* Generated by cmake/make_service_text_order.py: the code sections a service runs, placed at\n"
                "   the front of the executable's code by cmake/DovrelServiceLink.cmake. */\n")
        f.write(IDLE_HEADING + "\n")
        f.writelines(name + "\n" for name in sorted(idle))
        f.write(WORK_HEADING + "\n")
        f.writelines(name + "\n" for name in sorted(later - idle))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--messages", type=int, default=5)
    parser.add_argument("--output", default=os.path.join(HERE, "service_text_order.ld"))
    parser.add_argument("--add", action="store_true",
                        help="keep the sections already listed (a second build type's names beside the first's)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="text-order-")
    try:
        idle_dump, work_dump = profile(build, work, args.messages)[:2]
        idle, later, size = set(), set(), {}
        for image in IMAGES:
            path = os.path.join(build, image)
            sections = text_sections(path + ".map")
            addresses = symbol_addresses(path)
            idle |= sections_of(callgrind_functions(idle_dump, image), sections, addresses)
            later |= sections_of(callgrind_functions(work_dump, image), sections, addresses)
            size.update({s[2]: s[1] for s in sections})
        later -= idle
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%s: %d sections (%d kB) from start to idle, %d more (%d kB) receiving and sending" % (
        build, len(idle), sum(size[n] for n in idle) // 1024, len(later), sum(size[n] for n in later) // 1024))
    if args.add and os.path.exists(args.output):
        old_idle, old_later = read_groups(args.output)
        idle |= old_idle
        later |= old_later
    write_groups(args.output, idle, later)


if __name__ == "__main__":
    main()
