#!/usr/bin/env python3
"""Footprint and per-message cost of our service beside Debian's gammu-smsd, on the same simulated modem.

Both daemons run at the same time, each on its own modem simulator (tools/modemsim). The work that
is one span per daemon runs side by side (idle); the work in batches runs in turns, one daemon's
batch and then the other's, the one that goes first alternating from round to round, and its ratio
is the median of the rounds' ratios with their lowest and highest: the halves of a round meet the
machine within seconds of each other, where batches that only roughly overlapped in time met a load
that hands out cores unevenly. The work:
  - idle RSS a few seconds after start (modem initialised), and its CPU over an idle period long
    enough to hold several of gammu-smsd's 15-second looks at the modem (where its cycle stands
    decides one look more or less);
  - receive N messages in batches that fit the SIM (the simulator has 30 slots for both): each batch
    is stored, then announced with +CMTI. The work time runs from the daemon's first read of a batch
    to the batch's last handler call; the time before that first read is the daemon's polling and
    is shown on a row of its own, without a ratio (gammu-smsd's figure is where its polling cycle
    stands, 0 to 15 s). The daemon's own CPU over the same spans (children excluded for both: ours
    starts its handlers detached, where they cannot be counted) and its peak RSS meanwhile (VmHWM,
    reset before the phase);
  - send M messages in batches, each message queued by one call of the send utility (ours: dovrel
    -MODE=SEND, gammu: gammu-smsd-inject), queueing once the daemon has left the modem quiet: the
    time from the daemon's first send of a batch to the modem taking its last; the pick-up before it
    (gammu-smsd looks at its outbox every 30 s) on a row of its own, again without a ratio; the wall
    and CPU time of one call. Each call is followed by one start of the floor program (a program
    that only loads our send utility's libraries), so the floor's CPU and gammu-smsd-inject's calls
    meet the same minutes.
The handler is the same shell script for both: it appends one line per argument to a file. Ours runs it
from a rule "run a program" (detached, as a rule without a result variable does); gammu-smsd from
RunOnReceive (files backend).

Usage: footprint_bench.py <build dir> [--messages N] [--sends M] [--idle SECONDS] [--only ours|gammu]
                          [--breakdown] [--dovrel <executable>]
Prints one line per figure: "<what>: ours <x>; gammu-smsd <y>; ours/gammu-smsd <ratio>", where the
daemons took turns "ours/gammu-smsd <median> (<lowest>-<highest> over N rounds)".
A daemon's CPU figures (idle, receive) come from its threads' run time in
/proc/<pid>/task/*/schedstat (nanoseconds: /proc/<pid>/stat counts ten-millisecond ticks, a large
part of a batch's 10 to 30 ms); a send-utility call's from wait4's rusage. CPU depends on the
machine's load less than wall time does.
"""
import argparse
import concurrent.futures
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
PORT = "COM1"
PORT_KEY = "HKEY_LOCAL_MACHINE\\Software\\Brannick\\Dovrel\\" + PORT
RECIPIENT = "+4798765432"
kBatch = 25  # received messages stored at once: fits the simulator's SIM (30 slots) for both daemons
kSendBatch = 5  # sends queued at once; gammu-smsd looks at its outbox every 30 s, so each batch waits for that

sys.path.insert(0, os.path.join(TOP, "samples"))


def deliver_pdu(sender, text):
    """The hex PDU (empty SMSC in front) of an SMS-DELIVER, made by the quick start's PDU maker."""
    out = subprocess.run([sys.executable, os.path.join(TOP, "samples", "sms_pdu.py"), sender, text],
                         check=True, capture_output=True, text=True).stdout.strip()
    return out.split("|", 1)[1]


def wait_for(predicate, timeout, what, poll=0.02):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(poll)
    raise RuntimeError("timed out waiting for " + what)


class Sim:
    """The modem simulator program and its control socket."""

    def __init__(self, build, work):
        self.ctl = os.path.join(work, "sim.ctl")
        self.proc = subprocess.Popen([os.path.join(build, "tools", "modemsim", "modemsim"), "--control", self.ctl],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.device = self.proc.stdout.readline().strip()
        if not self.device.startswith("/dev/"):
            raise RuntimeError("modemsim did not start")
        wait_for(lambda: os.path.exists(self.ctl), 10, "the simulator's control socket")

    def command(self, line):
        s = socket.socket(socket.AF_UNIX)
        s.connect(self.ctl)
        s.sendall(line.encode() + b"\n")
        reply = b""
        while not (reply.endswith(b"OK\n") or b"ERROR" in reply):
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
        s.close()
        text = reply.decode()
        if "ERROR" in text:
            return None
        return text.splitlines()[:-1]

    def store(self, pdu):
        """Stores a received message on the SIM; its index."""
        stored = self.command("store SM " + pdu)
        if not stored:
            raise RuntimeError("the SIM is full")
        return stored[0].split()[1]

    def announce(self, index):
        self.command('inject +CMTI: "SM",%s' % index)

    def commands(self):
        """The modem commands received since the last "clear"."""
        return self.command("dump") or []

    def stop(self):
        try:
            self.command("quit")
            self.proc.wait(5)
        except Exception:
            self.proc.kill()
            self.proc.wait()


def proc_status(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])  # kB
    return 0


def run_ns(pid):
    """The run time of the process's live threads, in nanoseconds."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass  # the thread ended meanwhile
    return total


class FirstCommand(threading.Thread):
    """Watches the simulator's command log for the first command that starts with one of the given
    prefixes; .at is the monotonic time it was first seen (within a few milliseconds), .cpu the
    run time of the daemon's threads then, in nanoseconds (given its pid)."""

    def __init__(self, sim, prefixes, pid=None):
        super().__init__(daemon=True)
        self.sim, self.prefixes, self.pid, self.at, self.cpu = sim, prefixes, pid, None, None
        self.halt = threading.Event()
        self.start()

    def run(self):
        while not self.halt.is_set():
            if any(line.startswith(self.prefixes) and not line.endswith("=?") for line in self.sim.commands()):
                self.at = time.monotonic()
                if self.pid:
                    self.cpu = run_ns(self.pid)
                return
            time.sleep(0.005)

    def wait(self, timeout, what):
        self.join(timeout)
        self.halt.set()
        if self.at is None:
            raise RuntimeError("timed out waiting for " + what)
        return self.at


def wait_quiet(sim, quiet=1.0, timeout=30):
    """Waits until the daemon has sent the modem nothing for `quiet` seconds (at most `timeout`)."""
    end = time.monotonic() + timeout
    seen, since = len(sim.commands()), time.monotonic()
    while time.monotonic() < end and time.monotonic() - since < quiet:
        time.sleep(0.1)
        now = len(sim.commands())
        if now != seen:
            seen, since = now, time.monotonic()


def reset_peak_rss(pid):
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")


def smaps_breakdown(pid):
    """RSS per mapping group: each library (its code apart from its data), the heap, anonymous memory,
    stacks."""
    groups = {}
    name = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if "-" in parts[0] and len(parts) >= 5 and not parts[0].endswith(":"):
                name = parts[5] if len(parts) >= 6 else "[anon]"
                if name.startswith("/"):
                    name = os.path.basename(name) + (" [code]" if "x" in parts[1] else "")
                groups.setdefault(name, [0, 0])
            elif parts[0] == "Rss:":
                groups[name][0] += int(parts[1])
            elif parts[0] in ("Private_Dirty:",):
                groups[name][1] += int(parts[1])
    return sorted(groups.items(), key=lambda kv: -kv[1][0])


def timed_call(argv, env=None):
    """Runs argv; its wall time and its CPU (user+system of the child) in seconds."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read()
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (argv[0], proc.returncode, err[:300]))
    return wall, usage.ru_utime + usage.ru_stime


def count_lines(path):
    try:
        with open(path) as f:
            return sum(1 for _ in f)
    except FileNotFoundError:
        return 0


def write_handler(work):
    path = os.path.join(work, "handler.sh")
    calls = os.path.join(work, "calls")
    with open(path, "w") as f:
        f.write("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '%s'\n" % calls)
    os.chmod(path, 0o755)
    return path, calls


class Daemon:
    """A daemon under measurement: its process, the simulator's command that shows its set-up done."""
    ready_command = None

    def ready(self, sim):
        return any(line.startswith(self.ready_command) for line in (sim.command("dump") or []))

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Ours(Daemon):
    name = "ours"
    executable = None
    # The port loop's set-up ends with the new-message indications switched on.
    ready_command = "AT+CNMI"

    def __init__(self, build, work, sim, handler):
        self.build = build
        self.work = work
        self.env = dict(os.environ, DOVREL_ROOT=os.path.join(work, "root"))
        os.makedirs(os.path.join(work, "root", "spool"))
        tool = os.path.join(build, "tools", "rulefile", "dovrel-rulefile")
        records = os.path.join(work, "bench.records")
        with open(records, "w") as f:
            f.write("exec {description {Run the handler} cmdline {%s [%%Sender%%]}}\n" % handler)
        dvr = os.path.join(work, "bench.dvr")
        db = os.path.join(work, "messages.sqlite")
        subprocess.run(["sqlite3", db], input=open(os.path.join(TOP, "samples", "quickstart.sql")).read(),
                       text=True, check=True)
        subprocess.run([tool, "write", dvr, "file:messages.sqlite", records], check=True, env=self.env,
                       stdout=subprocess.DEVNULL)
        shutil.copy(dvr, os.path.join(work, "root", "spool", "session%s.dvr" % PORT))
        for name, value in (("Device", sim.device), ("LastFileName", dvr)):
            subprocess.run([tool, "regset", PORT_KEY, name, value], check=True, env=self.env,
                           stdout=subprocess.DEVNULL)
        self.proc = subprocess.Popen([self.executable, "-MODE=NTSVC", PORT], env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid

    def send_call(self, text):
        return timed_call([self.executable, "-MODE=SEND", "-via", PORT, RECIPIENT, text],
                          env=self.env)


class Gammu(Daemon):
    name = "gammu-smsd"
    # Its set-up ends with the storages' status, after the network checks.
    ready_command = "AT+CPMS"

    def __init__(self, build, work, sim, handler):
        self.rc = os.path.join(work, "smsdrc")
        folders = {}
        for folder in ("inbox", "outbox", "sent", "error"):
            folders[folder] = os.path.join(work, folder) + "/"
            os.makedirs(folders[folder])
        with open(self.rc, "w") as f:
            f.write("[gammu]\nconnection = at\ndevice = %s\n\n"
                    "[smsd]\nservice = files\ninboxpath = %s\noutboxpath = %s\nsentsmspath = %s\n"
                    "errorsmspath = %s\nlogfile = %s\ndebuglevel = 0\nRunOnReceive = %s\n" % (
                        sim.device, folders["inbox"], folders["outbox"], folders["sent"], folders["error"],
                        os.path.join(work, "smsd.log"), handler))
        self.proc = subprocess.Popen(["gammu-smsd", "-c", self.rc], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid

    def send_call(self, text):
        return timed_call(["gammu-smsd-inject", "-c", self.rc, "TEXT", RECIPIENT, "-text", text])


def needed_libraries(image):
    return [line.split("[", 1)[1].split("]", 1)[0]
            for line in subprocess.run(["readelf", "-d", image], check=True, capture_output=True,
                                       text=True).stdout.splitlines() if "(NEEDED)" in line]


def floor_program(work, name, libraries):
    """A program that does nothing but load the given libraries, built here with the C compiler;
    with an argument it waits."""
    source = os.path.join(work, "floor.c")
    with open(source, "w") as f:
        f.write("#include <unistd.h>\nint main(int argc, char** argv) { (void)argv; if (argc > 1) pause(); "
                "return 0; }\n")
    program = os.path.join(work, name)
    subprocess.run(["cc", "-O2", source, "-o", program, "-Wl,--no-as-needed"] + ["-l:" + n for n in libraries],
                   check=True)
    loaded = len(subprocess.run(["ldd", program], capture_output=True, text=True).stdout.splitlines())
    return program, loaded


class Side:
    """One daemon under measurement on its own simulator, with its handler's output file."""

    def __init__(self, kind, build, breakdown):
        self.kind, self.name = kind, kind.name
        self.work = tempfile.mkdtemp(prefix="footprint-%s-" % kind.name)
        self.sim = Sim(build, self.work)
        self.handler, self.calls = write_handler(self.work)
        self.daemon = kind(build, self.work, self.sim, self.handler)
        self.pid = self.daemon.pid
        self.received = 0
        self.fig = {}
        wait_for(lambda: self.daemon.ready(self.sim), 60, kind.name + " to set up the modem", poll=0.1)
        time.sleep(3)  # let the start-up settle before reading its memory
        self.fig["idle_rss"] = proc_status(self.pid, "VmRSS")
        if breakdown:
            self.fig["breakdown"] = smaps_breakdown(self.pid)

    def receive_batch(self, pdus):
        """Stores and announces one batch; (work seconds, own CPU seconds, pick-up seconds)."""
        wait_quiet(self.sim)
        self.sim.command("clear")
        indexes = [self.sim.store(pdu) for pdu in pdus]
        reads = FirstCommand(self.sim, ("AT+CMGR=", "AT+CMGL="), self.pid)
        announced = time.monotonic()
        for index in indexes:
            self.sim.announce(index)
        read = reads.wait(120, self.name + " to read the SIM")
        self.received += len(pdus)
        wait_for(lambda: count_lines(self.calls) >= self.received, 300, "%d handler calls" % self.received,
                 poll=0.005)
        work = time.monotonic() - read
        return work, (run_ns(self.pid) - reads.cpu) / 1e9, max(0.0, read - announced)

    def send_batch(self, texts):
        """Queues one batch, one send-utility call per message; (seconds from the first send to the
        modem taking the last, pick-up seconds)."""
        wait_quiet(self.sim)
        self.sim.command("clear")
        sent_before = len(self.sim.command("sent") or [])
        sends = FirstCommand(self.sim, ("AT+CMGS=",))
        start = time.monotonic()
        for text in texts:
            self.daemon.send_call(text)
        first_send = sends.wait(120, self.name + " to send")
        self.wait_sent(sent_before + len(texts))
        return time.monotonic() - first_send, first_send - start

    def wait_sent(self, count):
        wait_for(lambda: len(self.sim.command("sent") or []) >= count, 600, "%d sent messages" % count, poll=0.02)

    def stop(self):
        self.daemon.stop()
        self.sim.stop()
        if os.environ.get("FOOTPRINT_KEEP"):
            print("kept %s" % self.work, file=sys.stderr)
        else:
            shutil.rmtree(self.work, ignore_errors=True)


def build_floor(executable, work):
    """Programs that do nothing but load shared libraries, the floor that no work inside our code can
    go below: one with a service process's libraries (the executable's and the service module's),
    one with only the executable's (all that a send-utility call loads)."""
    tools = needed_libraries(executable)
    module = os.path.join(os.path.dirname(executable), "dovrel-service.so")
    service = tools + [n for n in needed_libraries(module) if n not in tools]
    floor = {"libraries": len(service), "tool_libraries": len(tools)}
    floor["service_program"], floor["loaded"] = floor_program(work, "floor-service", service)
    floor["tool_program"], floor["tool_loaded"] = floor_program(work, "floor-tools", tools)
    return floor


def measure_floor_rss(floor, breakdown):
    waiting = subprocess.Popen([floor["service_program"], "wait"])
    time.sleep(1)
    floor["rss"] = proc_status(waiting.pid, "VmRSS")
    if breakdown:
        floor["breakdown"] = smaps_breakdown(waiting.pid)
    waiting.kill()
    waiting.wait()


def in_turns(sides, rounds, work):
    """Runs work(side, round) for every side and round, the sides taking turns and the one that goes
    first alternating, so each round's halves meet the machine within seconds of each other."""
    for r in range(rounds):
        for side in (sides if r % 2 == 0 else sides[::-1]):
            work(side, r)


def measure(build, args):
    """The figures of each side by name, and per ratio row the list of per-round ratios."""
    sides = []
    floor_work = tempfile.mkdtemp(prefix="footprint-floor-")
    try:
        floor = build_floor(Ours.executable, floor_work) if args.only != "gammu" else None
        kinds = {"ours": [Ours], "gammu": [Gammu]}.get(args.only, [Ours, Gammu])
        with concurrent.futures.ThreadPoolExecutor(len(kinds)) as pool:
            starting = [pool.submit(Side, kind, build, args.breakdown) for kind in kinds]
            for future in starting:
                try:
                    sides.append(future.result())
                except Exception:
                    for other in starting:
                        if other.done() and not other.exception():
                            other.result().stop()
                    raise
        # Idle at the same time: both meet the same minute of the machine.
        before = [run_ns(side.pid) for side in sides]
        time.sleep(args.idle)
        for side, ns in zip(sides, before):
            side.fig["idle_cpu"] = (run_ns(side.pid) - ns) / 1e9

        pdus = [deliver_pdu("+4712345%03d" % i, "Footprint message %d" % i) for i in range(kBatch)]
        rounds = -(-args.messages // kBatch)
        per_round = {side.name: [] for side in sides}  # (work, cpu, pickup) per round
        for side in sides:
            reset_peak_rss(side.pid)
        in_turns(sides, rounds, lambda side, r: per_round[side.name].append(side.receive_batch(pdus)))
        for side in sides:
            batches = per_round[side.name]
            side.fig["receive_s"] = sum(b[0] for b in batches)
            side.fig["receive_cpu"] = sum(b[1] for b in batches)
            side.fig["receive_pickup"] = statistics.median(b[2] for b in batches)
            side.fig["peak_rss"] = proc_status(side.pid, "VmHWM")
        rounds_of = {"receive_s": [], "receive_cpu": []}
        if len(sides) == 2:
            ours, peer = per_round["ours"], per_round["gammu-smsd"]
            rounds_of["receive_s"] = [o[0] / p[0] for o, p in zip(ours, peer)]
            rounds_of["receive_cpu"] = [o[1] / p[1] if p[1] else float("inf") for o, p in zip(ours, peer)]

        send_rounds = -(-args.sends // kSendBatch)
        sent = {side.name: [] for side in sides}

        def send(side, r):
            texts = ["Footprint send %d" % i for i in range(r * kSendBatch, min(args.sends, (r + 1) * kSendBatch))]
            sent[side.name].append(side.send_batch(texts))

        in_turns(sides, send_rounds, send)
        for side in sides:
            side.fig["send_s"] = sum(b[0] for b in sent[side.name])
            side.fig["send_pickup"] = statistics.median(b[1] for b in sent[side.name])
        rounds_of["send_s"] = []
        if len(sides) == 2:
            rounds_of["send_s"] = [o[0] / p[0] for o, p in zip(sent["ours"], sent["gammu-smsd"])]

        # The send-utility calls one at a time, each daemon's in turn, each followed by one start of
        # the floor program: a process start's CPU follows the load of the moment (page faults, cold
        # caches), so the calls and the floor's starts meet the same seconds.
        calls = {side.name: [] for side in sides}
        floor_starts = []
        before = {side.name: len(side.sim.command("sent") or []) for side in sides}

        def call(side, i):
            calls[side.name].append(side.daemon.send_call("Footprint call %d" % i))
            if floor:
                floor_starts.append(timed_call([floor["tool_program"]])[1])

        in_turns(sides, args.sends, call)
        for side in sides:
            side.fig["call_wall"] = statistics.median(c[0] for c in calls[side.name])
            side.fig["call_cpu"] = statistics.median(c[1] for c in calls[side.name])
            side.wait_sent(before[side.name] + args.sends)  # no daemon stops with work queued
        if floor:
            floor["start_cpu"] = statistics.median(floor_starts)
        if floor:
            measure_floor_rss(floor, args.breakdown)
    finally:
        for side in sides:
            side.stop()
        shutil.rmtree(floor_work, ignore_errors=True)
    return {side.name: side.fig for side in sides}, floor, rounds_of


# Rows whose peer figure is where its polling cycle stood when the work came, not a cost: no ratio.
kPhaseRows = ("receive_pickup", "send_pickup")
# Rows too small for a ratio that a second run reproduces: a few tens of milliseconds, of which the
# peer's share follows how many of its looks at the modem the span happened to hold.
kNoRatioRows = {"idle_cpu": "ours/gammu-smsd none (tens of ms each, the peer's share following its count of looks at the modem)"}

kRows = (  # key, what, figure text from the value
    ("idle_rss", "idle RSS (3 s after the modem set-up)", lambda v: "%.1f MB" % (v / 1024)),
    ("idle_cpu", "idle CPU over {idle} s", lambda v: "%.0f ms" % (v * 1000)),
    ("receive_s", "receive {messages} in batches of %d, the daemons taking turns (first read of a batch to its "
     "last handler call, summed)" % kBatch, lambda v: "%.2f s" % v),
    ("receive_pickup", "receive pick-up (announcement of a batch to its first read, median)",
     lambda v: "%.2f s" % v),
    ("receive_cpu", "CPU for the {messages} received (own, over the same spans; handlers excluded for both)",
     lambda v: "%.0f ms" % (v * 1000)),
    ("peak_rss", "peak RSS while receiving", lambda v: "%.1f MB" % (v / 1024)),
    ("send_s", "send {sends} in batches of %d, the daemons taking turns (a batch's first send to the modem "
     "taking its last, summed)" % kSendBatch, lambda v: "%.1f s" % v),
    ("send_pickup", "send pick-up (a batch's first queueing call to the daemon's first send, median)",
     lambda v: "%.2f s" % v),
    ("call_wall", "one send-utility call, wall (median of {sends}, the two utilities in turn)", lambda v: "%.1f ms" % (v * 1000)),
    ("call_cpu", "one send-utility call, CPU (median of {sends}, the two utilities in turn)", lambda v: "%.1f ms" % (v * 1000)),
)


def ratio_text(ours, peer):
    """Two decimals, or two significant figures below 0.1 (where two decimals would read "0.00")."""
    if not peer:
        return "-"
    ratio = ours / peer
    return "%.2f" % ratio if ratio >= 0.1 else "%.2g" % ratio


def rounds_text(ratios):
    """The median of the per-round ratios and their spread."""
    return "ours/gammu-smsd %s (%s-%s over %d rounds)" % (
        ratio_text(statistics.median(ratios), 1), ratio_text(min(ratios), 1), ratio_text(max(ratios), 1),
        len(ratios))


def report(figures, floor, rounds_of, args):
    """One line per figure: "<what>: ours <x>; gammu-smsd <y>; ours/gammu-smsd <ratio>"; where the
    daemons took turns, the ratio is the median of the rounds' ratios, with the lowest and highest."""
    for key, what, text in kRows:
        parts = ["%s %s" % (name, text(fig[key])) for name, fig in figures.items()]
        if len(figures) == 2 and key in kPhaseRows:
            parts.append("ours/gammu-smsd none (gammu-smsd's figure is its polling phase)")
        elif len(figures) == 2 and key in kNoRatioRows:
            parts.append(kNoRatioRows[key])
        elif len(figures) == 2 and rounds_of.get(key):
            parts.append(rounds_text(rounds_of[key]))
        elif len(figures) == 2:
            parts.append("ours/gammu-smsd " + ratio_text(figures["ours"][key], figures["gammu-smsd"][key]))
        print("%s: %s" % (what.format(**vars(args)), "; ".join(parts)))
    peer = figures.get("gammu-smsd")
    if floor:
        rss_ratio = "; ours/gammu-smsd " + ratio_text(floor["rss"], peer["idle_rss"]) if peer else ""
        cpu_ratio = "; ours/gammu-smsd " + ratio_text(floor["start_cpu"], peer["call_cpu"]) if peer else ""
        print("floor, RSS of a program that only loads a service's %d libraries (%d with theirs): ours %.1f MB%s" % (
            floor["libraries"], floor["loaded"], floor["rss"] / 1024, rss_ratio))
        print("floor, CPU of one start of a program that only loads the send utility's %d libraries (%d with theirs), "
              "started after each send-utility call, median: ours %.1f ms%s" % (
                  floor["tool_libraries"], floor["tool_loaded"], floor["start_cpu"] * 1000, cpu_ratio))
    for name, fig in figures.items():
        groups = fig.get("breakdown", [])
        kinds = {}
        for group, (rss, dirty) in groups:
            if group.startswith("dovrel"):
                kind = "our executable and service module (code, data and the archive)"
            elif ".so" in group:
                kind = "other shared libraries"
            elif group in ("[heap]", "[anon]", "[stack]"):
                kind = "heap, malloc arenas, thread stacks"
            elif group.startswith("[") or group.startswith(("LC_", "SYS_LC_", "gconv")):
                kind = "locale files and kernel pages"
            else:
                kind = group.replace(" [code]", "") + " (code, data and its archive)"
            total = kinds.setdefault(kind, [0, 0])
            total[0] += rss
            total[1] += dirty
        for kind, (rss, dirty) in sorted(kinds.items(), key=lambda kv: -kv[1][0]):
            print("%s breakdown by kind: %s RSS %d kB, private dirty %d kB" % (name, kind, rss, dirty))
        for group, (rss, dirty) in groups[:30]:
            print("%s breakdown: %-40s RSS %6d kB, private dirty %6d kB" % (name, group, rss, dirty))
    if floor and "breakdown" in floor and "ours" in figures:
        report_above_floor(figures["ours"]["breakdown"], floor["breakdown"])


def report_above_floor(ours, floor):
    """Where our idle process is above the floor program, per mapping: what our own work touches."""
    base = dict(floor)
    rows = [(group, rss, rss - base.get(group, [0, 0])[0]) for group, (rss, _) in ours]
    total = sum(rss for _, (rss, _) in ours) - sum(rss for _, (rss, _) in floor)
    print("ours above the floor: %d kB in all" % total)
    for group, rss, above in sorted(rows, key=lambda row: -row[2])[:20]:
        print("ours above the floor: %-40s RSS %6d kB, floor %6d kB, above %6d kB" % (group, rss, rss - above, above))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--messages", type=int, default=150)
    parser.add_argument("--sends", type=int, default=30)
    parser.add_argument("--idle", type=int, default=180)
    parser.add_argument("--only", choices=("ours", "gammu"))
    parser.add_argument("--breakdown", action="store_true", help="RSS per mapping (library, heap, stacks)")
    parser.add_argument("--dovrel", help="the dovrel executable to measure (default: <build dir>/dovrel)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    Ours.executable = os.path.abspath(args.dovrel) if args.dovrel else os.path.join(build, "dovrel")
    if args.only != "ours" and not shutil.which("gammu-smsd"):
        sys.exit("gammu-smsd is not installed (bench/setup installs it)")
    figures, floor, rounds_of = measure(build, args)
    report(figures, floor, rounds_of, args)

if __name__ == "__main__":
    main()
