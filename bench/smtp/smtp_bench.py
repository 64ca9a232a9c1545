#!/usr/bin/python3
"""Mails per second through the mail-to-SMS server, driven by Python's smtplib.

smtp_bench.py SERVER_BINARY [--mails N] [--clients C] [--per-session M] [--recipients R] [--drain-ms D]
Starts SERVER_BINARY (smtp_bench_server), sends N mails from C client processes, each SMTP
session carrying M mails to R recipients, and reports mails/s, SMS requests/s and the server's RSS.
The clients behave as a mail relay would within the server's limits: a session the server closes
(421 after its mails per session) is opened again, and a mail it defers (452: too many messages
waiting) is offered again after a short pause; both counts are reported.
"""
import argparse
import multiprocessing
import os
import smtplib
import subprocess
import time
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText


def make_mail(recipients):
    message = MIMEMultipart("alternative")
    message.attach(MIMEText("Pump 3 stopped at 04:12, pressure 0.2 bar. Straße Süd.", "plain", "iso-8859-1"))
    message.attach(MIMEText("<p>Pump 3 stopped at 04:12</p>", "html", "utf-8"))
    message["Subject"] = "alarm"
    message["From"] = "plant@example.com"
    message["To"] = ", ".join(recipients)
    return message.as_bytes()


RETRY_PAUSE_S = 0.05


def client(job):
    """Sends its share; returns (sent, sessions opened, offers deferred with 452)."""
    port, mails, per_session, recipients = job
    to = ["49151%07d@gw.example" % i for i in range(recipients)]
    data = make_mail(to)
    sent = sessions = deferred = 0
    pending = list(to)  # the current mail's recipients not yet accepted
    while sent < mails:
        sessions += 1
        with smtplib.SMTP("127.0.0.1", port, timeout=30) as session:
            in_session = 0
            while sent < mails and in_session < per_session:
                try:
                    refused = session.sendmail("plant@example.com", pending, data)
                except smtplib.SMTPRecipientsRefused as error:
                    refused = error.recipients
                except (smtplib.SMTPSenderRefused, smtplib.SMTPDataError) as error:
                    if error.smtp_code == 421:
                        break  # the server's limit per session: a new session goes on
                    if error.smtp_code != 452:
                        raise
                    refused = {address: (452, b"") for address in pending}
                except smtplib.SMTPServerDisconnected:
                    break
                if any(code == 421 for code, _ in refused.values()):
                    break
                if any(code != 452 for code, _ in refused.values()):
                    raise RuntimeError("recipients refused: %r" % refused)
                in_session += 1
                if refused:
                    # Too many messages wait to be sent: offer the rest again a little later.
                    deferred += 1
                    pending = list(refused)
                    time.sleep(RETRY_PAUSE_S)
                    continue
                sent += 1
                pending = list(to)
    return sent, sessions, deferred


def cpu_seconds(pid):
    """The process's user and system time so far (load changes it less than wall time)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kib(pid):
    values = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0])
    return values


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("--mails", type=int, default=10000)
    parser.add_argument("--clients", type=int, default=2)
    parser.add_argument("--per-session", type=int, default=10)
    parser.add_argument("--recipients", type=int, default=1)
    parser.add_argument("--drain-ms", type=int, default=0,
                        help="the sink confirms the queued requests every so many ms (0: each at once)")
    args = parser.parse_args()

    drain = ["--drain-ms", str(args.drain_ms)] if args.drain_ms else []
    server = subprocess.Popen([args.server] + drain, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline().split()[1])
    idle = rss_kib(server.pid)

    share = [args.mails // args.clients + (1 if i < args.mails % args.clients else 0) for i in range(args.clients)]
    jobs = [(port, n, args.per_session, args.recipients) for n in share]
    cpu_before = cpu_seconds(server.pid)
    start = time.monotonic()
    with multiprocessing.Pool(args.clients) as pool:
        results = pool.map(client, jobs)
    sent = sum(r[0] for r in results)
    sessions = sum(r[1] for r in results)
    deferred = sum(r[2] for r in results)
    elapsed = time.monotonic() - start
    loaded = rss_kib(server.pid)
    server_cpu = cpu_seconds(server.pid) - cpu_before

    server.stdin.close()
    pushed = int(server.stdout.readline().split()[1])
    server.wait(timeout=30)

    print("mails sent          %d in %.2f s (%d clients, %d mails per session, %d recipients each)"
          % (sent, elapsed, args.clients, args.per_session, args.recipients))
    print("sessions            %d opened, %d offers deferred (452) and made again" % (sessions, deferred))
    print("mails per second    %.0f" % (sent / elapsed))
    print("SMS requests/s      %.0f (pushed %d, expected %d)" % (pushed / elapsed, pushed, sent * args.recipients))
    print("server CPU          %.2f s, %.0f us per mail" % (server_cpu, server_cpu * 1e6 / sent))
    print("server RSS          idle %d KiB, after run %d KiB, peak %d KiB"
          % (idle["VmRSS"], loaded["VmRSS"], loaded["VmHWM"]))
    if pushed != sent * args.recipients:
        raise SystemExit("pushed count differs")


if __name__ == "__main__":
    main()
