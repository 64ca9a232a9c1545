#!/usr/bin/python3
"""Mails per second through the mail-to-SMS server, driven by Python's smtplib.

smtp_bench.py SERVER_BINARY [--mails N] [--clients C] [--per-session M] [--recipients R]
Starts SERVER_BINARY (smtp_bench_server), sends N mails from C client processes, each SMTP
session carrying M mails to R recipients, and reports mails/s, SMS requests/s and the server's RSS.
"""
import argparse
import multiprocessing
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


def client(job):
    port, mails, per_session, recipients = job
    to = ["49151%07d@gw.example" % i for i in range(recipients)]
    data = make_mail(to)
    sent = 0
    while sent < mails:
        with smtplib.SMTP("127.0.0.1", port, timeout=30) as session:
            for _ in range(min(per_session, mails - sent)):
                session.sendmail("plant@example.com", to, data)
                sent += 1
    return sent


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
    parser.add_argument("--per-session", type=int, default=100)
    parser.add_argument("--recipients", type=int, default=1)
    args = parser.parse_args()

    server = subprocess.Popen([args.server], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline().split()[1])
    idle = rss_kib(server.pid)

    share = [args.mails // args.clients + (1 if i < args.mails % args.clients else 0) for i in range(args.clients)]
    jobs = [(port, n, args.per_session, args.recipients) for n in share]
    start = time.monotonic()
    with multiprocessing.Pool(args.clients) as pool:
        sent = sum(pool.map(client, jobs))
    elapsed = time.monotonic() - start
    loaded = rss_kib(server.pid)

    server.stdin.close()
    pushed = int(server.stdout.readline().split()[1])
    server.wait(timeout=30)

    print("mails sent          %d in %.2f s (%d clients, %d mails per session, %d recipients each)"
          % (sent, elapsed, args.clients, args.per_session, args.recipients))
    print("mails per second    %.0f" % (sent / elapsed))
    print("SMS requests/s      %.0f (pushed %d, expected %d)" % (pushed / elapsed, pushed, sent * args.recipients))
    print("server RSS          idle %d KiB, after run %d KiB, peak %d KiB"
          % (idle["VmRSS"], loaded["VmRSS"], loaded["VmHWM"]))
    if pushed != sent * args.recipients:
        raise SystemExit("pushed count differs")


if __name__ == "__main__":
    main()
