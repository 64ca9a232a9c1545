#!/usr/bin/env python3
"""Benchmark of the DOVREL SOAP service: requests per second and latency percentiles of getStatistics
and sendMessage over keep-alive HTTP on loopback, then the memory of 10^5 queued incoming messages.

Usage: python3 soap_bench.py <path to soap_bench_server> [requests per run] [client threads]
"""
import http.client
import statistics
import subprocess
import sys
import threading
import time

NS = "http://dovrel.localhost/dovrel/soap"


def envelope(body):
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/'
            'envelope/" xmlns:d="%s"><soap:Body>%s</soap:Body></soap:Envelope>' % (NS, body)).encode()


REQUESTS = {
    "getStatistics": envelope("<d:getStatisticsRequest/>"),
    "sendMessage": envelope("<d:sendMessageRequest><d:message><d:text>Benchmark message text</d:text>"
                            "<d:isFlash>false</d:isFlash><d:recipient>+4917012345</d:recipient></d:message>"
                            "</d:sendMessageRequest>"),
    "createMessageMonitor": envelope("<d:createMessageMonitorRequest/>"),
}


def call(conn, name):
    conn.request("POST", "/service/DOVREL/op", REQUESTS[name],
                 {"Content-Type": "text/xml; charset=utf-8", "SOAPAction": '"DOVREL:%s"' % name})
    reply = conn.getresponse()
    body = reply.read()
    if reply.status != 200:
        raise RuntimeError("%s: %d %s" % (name, reply.status, body[:200]))
    return body


def run(port, name, count, threads):
    latencies = []
    lock = threading.Lock()

    def worker(n):
        conn = http.client.HTTPConnection("127.0.0.1", port)
        mine = []
        for _ in range(n):
            start = time.perf_counter()
            call(conn, name)
            mine.append(time.perf_counter() - start)
        conn.close()
        with lock:
            latencies.extend(mine)

    for _ in range(50):  # warm-up
        call(http.client.HTTPConnection("127.0.0.1", port), name)
    pool = [threading.Thread(target=worker, args=(count // threads,)) for _ in range(threads)]
    start = time.perf_counter()
    for t in pool:
        t.start()
    for t in pool:
        t.join()
    elapsed = time.perf_counter() - start
    latencies.sort()
    p = lambda q: latencies[min(len(latencies) - 1, int(q * len(latencies)))] * 1000
    print("%-14s threads=%d requests=%d  %8.0f req/s  p50 %.3f ms  p99 %.3f ms  max %.3f ms" % (
        name, threads, len(latencies), len(latencies) / elapsed, p(0.50), p(0.99), latencies[-1] * 1000))


def main():
    server = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline().split()[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    threads_list = [int(sys.argv[3])] if len(sys.argv) > 3 else [1, 4]

    def ask(command):
        server.stdin.write(command + "\n")
        server.stdin.flush()
        return server.stdout.readline().split()

    for threads in threads_list:
        for name in ("getStatistics", "sendMessage"):
            run(port, name, count, threads)
    print("sink received %s requests" % ask("sent")[1])
    before = int(ask("rss")[1])
    call(http.client.HTTPConnection("127.0.0.1", port), "createMessageMonitor")
    start = time.perf_counter()
    filled = ask("fill 100000")
    took = time.perf_counter() - start
    print("10^5 incoming messages queued for one monitor in %.2f s: RSS %d kB -> %s kB (+%.1f MB, %.0f bytes each)" % (
        took, before, filled[2], (int(filled[2]) - before) / 1024, (int(filled[2]) - before) * 1024 / 100000))
    # One getMessages of the whole queue: the peak growth while it is built and sent (VmHWM, reset
    # first), and whether the memory is given back (RSS right after and a minute later).
    before = int(ask("rss")[1])
    with open("/proc/%d/clear_refs" % server.pid, "w") as f:
        f.write("5")
    conn = http.client.HTTPConnection("127.0.0.1", port)
    conn.request("POST", "/service/DOVREL/op", envelope(
        "<d:getMessagesRequest><d:monitorID>1</d:monitorID></d:getMessagesRequest>"),
        {"Content-Type": "text/xml; charset=utf-8"})
    start = time.perf_counter()
    body = conn.getresponse().read()
    took = time.perf_counter() - start
    conn.close()
    with open("/proc/%d/status" % server.pid) as f:
        peak = int([line for line in f if line.startswith("VmHWM:")][0].split()[1])
    after = int(ask("rss")[1])
    time.sleep(60)
    later = int(ask("rss")[1])
    print("getMessages of 10^5 messages: %.2f s, %.1f MB reply; RSS before %d kB, peak %d kB (growth %.1f MB, "
          "%.2f x the reply), right after %d kB, a minute later %d kB (%+.1f%% of before)" % (
              took, len(body) / 1e6, before, peak, (peak - before) / 1024, (peak - before) * 1024 / len(body),
              after, later, (later - before) * 100.0 / before))
    ask("quit")
    server.wait()


if __name__ == "__main__":
    main()
