#!/usr/bin/env python3
"""Load on running `tavro serve` processes (several when --port and --pid list several servers of
one site, each request going to one of them at random): N clients for T seconds asking for static pages, a page with
server-side includes and signed-in lists (every answer checked), while S slow clients trickle
their headers one line every few seconds; then U concurrent large uploads by the signed-in
administrator. Prints requests, errors, wrong answers, p50/p99 latency and the server's memory
before, during and after. Standard library only."""

import argparse
import http.client
import os
import random
import re
import socket
import threading
import time
import urllib.parse


def memory(pid):
    """VmRSS, RssAnon, RssFile and VmHWM of the process, in MB."""
    values = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, rest = line.partition(":")
            if name in ("VmRSS", "RssAnon", "RssFile", "VmHWM"):
                values[name] = int(rest.split()[0]) / 1024
    return values


def memories(pids):
    return [memory(pid) for pid in pids]


def higher(peaks, pids):
    """peaks with each server's entry raised to its current memory where that is higher."""
    return [m if m["VmRSS"] > old["VmRSS"] else old for old, m in zip(peaks, memories(pids))]


def show_memories(label, values):
    for n, v in enumerate(values):
        show_memory(label if len(values) == 1 else f"{label} ({n + 1})", v)


def show_memory(label, values):
    print(f"  {label:<22} RSS {values['VmRSS']:7.1f} MB  (anonymous {values['RssAnon']:7.1f}, "
          f"file-backed {values['RssFile']:6.1f}, peak so far {values['VmHWM']:7.1f})")


class Site:
    """The published site's pages and the answers expected for them."""

    def __init__(self, root):
        self.pages = []  # (path, expected bytes)
        for folder, dirs, files in os.walk(root):
            rel = os.path.relpath(folder, root)
            top = "" if rel == "." else rel.split(os.sep)[0]
            if top in ("data", "backup", "templates", "cms") or top.startswith("."):
                dirs[:] = []
                continue
            for name in files:
                if not name.endswith(".html") or ".~" in name:
                    continue
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    data = f.read()
                if b"<!--#include" in data:
                    continue
                url = "/" + os.path.relpath(path, root).replace(os.sep, "/")
                self.pages.append((urllib.parse.quote(url), data))
        if not self.pages:
            raise SystemExit("no published pages found in " + root)
        # A page made of includes, with its expected answer.
        bench = os.path.join(root, "bench-load")
        os.makedirs(bench, exist_ok=True)
        with open(os.path.join(bench, "head.html"), "w") as f:
            f.write("<header>HEAD</header>")
        with open(os.path.join(bench, "foot.html"), "w") as f:
            f.write("<footer>FOOT</footer>")
        with open(os.path.join(bench, "page.html"), "w") as f:
            f.write('<!--#include virtual="/bench-load/head.html"--><main>'
                    + "x" * 2000 + '</main><!--#include file="foot.html"-->')
        self.include = ("/bench-load/page.html",
                        b"<header>HEAD</header><main>" + b"x" * 2000 + b"</main><footer>FOOT</footer>")


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.latencies = {}
        self.errors = {}
        self.wrong = {}
        self.examples = []

    def add(self, kind, seconds, error=None, wrong=None):
        with self.lock:
            self.latencies.setdefault(kind, []).append(seconds)
            if error:
                self.errors[kind] = self.errors.get(kind, 0) + 1
            if wrong:
                self.wrong[kind] = self.wrong.get(kind, 0) + 1
            if (error or wrong) and len(self.examples) < 5:
                self.examples.append(f"{kind}: {error or wrong}")


def percentile(values, p):
    if not values:
        return 0.0
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p / 100))]


class Admin:
    """A signed-in administrator: session cookie and token (good on every server of the site)."""

    def __init__(self, host, port, name, password):
        self.host, self.port = host, port
        self.origin = f"http://{host}:{port}"
        conn = http.client.HTTPConnection(host, port, timeout=60)
        conn.request("GET", "/cms/call/SystemAction.verifycode",
                     headers={"Sec-Fetch-Site": "same-origin"})
        r = conn.getresponse()
        code_text = r.read().decode("latin-1")
        self.cookies = {}
        self.keep(r)
        code = code_text[11:]
        form = urllib.parse.urlencode({"_charset_": "UTF-8", "AdminName": name,
                                       "Password": password, "verifycode": code})
        conn.request("POST", "/cms/call/SystemAction.login", body=form,
                     headers=self.headers({"Content-Type": "application/x-www-form-urlencoded",
                                           "Origin": self.origin}))
        r = conn.getresponse()
        r.read()
        self.keep(r)
        if r.status != 302 or r.getheader("Location") != "/cms/web/index.asp":
            raise SystemExit(f"sign-in failed: {r.status} {r.getheader('Location')}")
        conn.close()

    def keep(self, response):
        for name, value in response.getheaders():
            if name.lower() == "set-cookie":
                pair = value.split(";", 1)[0]
                key, _, val = pair.partition("=")
                self.cookies[key] = val

    def headers(self, extra=None):
        h = {"Cookie": "; ".join(f"{k}={v}" for k, v in self.cookies.items() if v)}
        if self.cookies.get("TavroToken"):
            h["X-Tavro-Token"] = self.cookies["TavroToken"]
        h.update(extra or {})
        return h


def client(args, site, admin, stats, stop, seed):
    rng = random.Random(seed)
    conns = {}
    while not stop.is_set():
        port = rng.choice(args.ports)
        conn = conns.get(port)
        roll = rng.random()
        if roll < 0.6:
            kind, (path, expected) = "static", rng.choice(site.pages)
            headers, check = {}, lambda body, e=expected: body == e
        elif roll < 0.8:
            kind, (path, expected) = "include", site.include
            headers, check = {}, lambda body, e=expected: body == e
        else:
            kind = "list"
            path = rng.choice(["/cms/call/XMLChannel.View?ChannelID=1",
                               "/cms/call/XMLArticle.MyAddList?nowPage=1"])
            headers = admin.headers()
            check = lambda body: body.startswith(b"<?xml") and b"errorBack" not in body
        start = time.perf_counter()
        error = wrong = None
        try:
            if conn is None:
                conn = http.client.HTTPConnection(args.host, port, timeout=30)
            conn.request("GET", path, headers=headers)
            r = conn.getresponse()
            body = r.read()
            if r.status != 200:
                error = f"{path}: status {r.status}"
            elif not check(body):
                wrong = f"{path}: unexpected body {body[:80]!r}"
            if r.getheader("Connection", "").lower() == "close":
                conn.close()
                conn = None
        except (OSError, http.client.HTTPException) as e:
            error = f"{path} on port {port}: {type(e).__name__} {e}"
            if conn is not None:
                conn.close()
            conn = None
        conns[port] = conn
        stats.add(kind, time.perf_counter() - start, error, wrong)


def slow_clients(args, stop, counts):
    """Connections that send one header line every args.slow_pause seconds, reconnecting when the
    server cuts them off."""
    lines = [b"GET /index.html HTTP/1.1\r\n", b"Host: %s\r\n" % args.host.encode()]
    lines += [b"X-Slow-%d: x\r\n" % i for i in range(1000)]
    conns = {}

    def open_one():
        s = socket.create_connection((args.host, random.choice(args.ports)), timeout=10)
        s.setblocking(False)
        conns[s] = [0, time.monotonic(), time.monotonic()]  # next line, next send, opened

    for i in range(args.slow):
        open_one()
        if i % 20 == 19:
            time.sleep(0.05)
    while not stop.is_set():
        now = time.monotonic()
        for s in list(conns):
            state = conns[s]
            closed = False
            try:
                data = s.recv(4096)
                closed = True
                if data.startswith(b"HTTP/1.1 408"):
                    counts["cut off (408)"] += 1
                    counts["held seconds"].append(now - state[2])
                else:
                    counts["other answer"] += 1
            except BlockingIOError:
                pass
            except OSError:
                closed = True
                counts["reset"] += 1
            if not closed and now >= state[1]:
                try:
                    s.send(lines[state[0] % len(lines)])
                    state[0] += 1
                    state[1] = now + args.slow_pause
                except OSError:
                    closed = True
                    counts["reset"] += 1
            if closed:
                s.close()
                del conns[s]
                open_one()
        time.sleep(0.05)
    for s in conns:
        s.close()


def upload(args, admin, payload, index, results):
    boundary = "----benchload%d" % index
    name = "bench-%d.zip" % index
    head = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file1\"; filename=\"{name}\"\r\n"
            "Content-Type: application/zip\r\n\r\n").encode()
    tail = f"\r\n--{boundary}--\r\n".encode()
    length = len(head) + len(payload) + len(tail)
    port = args.ports[index % len(args.ports)]
    conn = http.client.HTTPConnection(args.host, port, timeout=600)
    start = time.perf_counter()
    try:
        conn.putrequest("POST", "/cms/call/UpFile.Action?type=file&ImgPath=%2Fbench-load%2Fup%2F")
        for k, v in admin.headers({"Origin": f"http://{args.host}:{port}",
                                   "Content-Type": f"multipart/form-data; boundary={boundary}",
                                   "Content-Length": str(length)}).items():
            conn.putheader(k, v)
        conn.endheaders()
        conn.send(head)
        view = memoryview(payload)
        for at in range(0, len(view), 1 << 20):
            conn.send(view[at:at + (1 << 20)])
        conn.send(tail)
        r = conn.getresponse()
        body = r.read().decode("gbk", "replace")
        saved = os.path.join(args.site, "bench-load", "up", name)
        ok = r.status == 200 and "上传文件成功" in body and os.path.getsize(saved) == len(payload)
        results.append((ok, time.perf_counter() - start, "" if ok else f"{r.status} {body[:120]}"))
    except (OSError, http.client.HTTPException) as e:
        results.append((False, time.perf_counter() - start, f"{type(e).__name__} {e}"))
    finally:
        conn.close()


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", required=True, help="the servers' ports, separated by commas")
    p.add_argument("--pid", required=True, help="the servers' process ids, in the same order")
    p.add_argument("--site", required=True, help="the served web root")
    p.add_argument("--admin", default="admin")
    p.add_argument("--password", required=True)
    p.add_argument("--clients", type=int, default=40)
    p.add_argument("--seconds", type=float, default=60)
    p.add_argument("--slow", type=int, default=200)
    p.add_argument("--slow-pause", type=float, default=4)
    p.add_argument("--uploads", type=int, default=8)
    p.add_argument("--upload-mb", type=int, default=60)
    args = p.parse_args()

    site = Site(args.site)
    args.ports = [int(x) for x in args.port.split(",")]
    args.pids = [int(x) for x in args.pid.split(",")]
    if len(args.ports) != len(args.pids):
        raise SystemExit("--port and --pid must list as many servers")
    admin = Admin(args.host, args.ports[0], args.admin, args.password)
    before = memories(args.pids)
    print(f"serve-load: {len(args.ports)} server(s), {args.clients} clients, {args.slow} slow clients (a header line every "
          f"{args.slow_pause:g} s), {args.seconds:g} s, {len(site.pages)} static pages")

    stats = Stats()
    stop = threading.Event()
    slow_counts = {"cut off (408)": 0, "other answer": 0, "reset": 0, "held seconds": []}
    slow_thread = threading.Thread(target=slow_clients, args=(args, stop, slow_counts))
    slow_thread.start()
    time.sleep(1)
    threads = [threading.Thread(target=client, args=(args, site, admin, stats, stop, n))
               for n in range(args.clients)]
    started = time.perf_counter()
    for t in threads:
        t.start()
    peak = before
    while time.perf_counter() - started < args.seconds:
        time.sleep(0.5)
        peak = higher(peak, args.pids)
    stop.set()
    for t in threads:
        t.join()
    elapsed = time.perf_counter() - started
    slow_thread.join()
    after_load = memories(args.pids)

    total = sum(len(v) for v in stats.latencies.values())
    errors = sum(stats.errors.values())
    wrong = sum(stats.wrong.values())
    everything = [x for v in stats.latencies.values() for x in v]
    print(f"  requests {total} in {elapsed:.1f} s ({total / elapsed:.0f}/s), errors {errors}, "
          f"wrong answers {wrong}")
    print(f"  latency p50 {percentile(everything, 50) * 1000:.1f} ms, "
          f"p99 {percentile(everything, 99) * 1000:.1f} ms")
    for kind in sorted(stats.latencies):
        v = stats.latencies[kind]
        print(f"    {kind:<8} {len(v):7d} requests, errors {stats.errors.get(kind, 0)}, wrong "
              f"{stats.wrong.get(kind, 0)}, p50 {percentile(v, 50) * 1000:.1f} ms, "
              f"p99 {percentile(v, 99) * 1000:.1f} ms")
    held = slow_counts["held seconds"]
    print(f"  slow clients: cut off with 408 {slow_counts['cut off (408)']} times "
          f"(held {min(held) if held else 0:.1f}-{max(held) if held else 0:.1f} s), other answers "
          f"{slow_counts['other answer']}, resets {slow_counts['reset']}")
    for example in stats.examples:
        print("    e.g. " + example)
    print("  server memory:")
    show_memories("before", before)
    show_memories("highest during load", peak)
    show_memories("after load", after_load)

    if args.uploads > 0:
        payload = os.urandom(1 << 20) * args.upload_mb
        results = []
        peak_upload = memories(args.pids)
        ups = [threading.Thread(target=upload, args=(args, admin, payload, n, results))
               for n in range(args.uploads)]
        for t in ups:
            t.start()
        while any(t.is_alive() for t in ups):
            time.sleep(0.05)
            peak_upload = higher(peak_upload, args.pids)
        for t in ups:
            t.join()
        good = sum(1 for ok, _, _ in results if ok)
        print(f"  uploads: {args.uploads} concurrent posts of {args.upload_mb} MB: {good} stored "
              f"whole, slowest {max(s for _, s, _ in results):.1f} s")
        for ok, _, why in results:
            if not ok:
                print("    failed: " + why)
        show_memories("highest during uploads", peak_upload)
        show_memories("after uploads", memories(args.pids))
    return 0 if errors == 0 and wrong == 0 else 1


if __name__ == "__main__":
    raise SystemExit(main())
