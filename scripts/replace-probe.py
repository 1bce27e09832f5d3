#!/usr/bin/env python3
"""Replaces documents of the benchmark's catalogue table in an existing data
folder (one that peer_bench loaded and kept), and reports the rate and the
server's CPU time of the replacing requests alone.

  scripts/replace-probe.py SERVER FOLDER COUNT [--cold] [--seed N] [-- server options]

The server is started on FOLDER (its users.txt gives admin's password) and
halted at the end, after a commit. Requests hold 300 statements
"add ... to table catalogue replacing N;" for random numbers below the
table's first length.

- Without --cold, each old version is read with get before the timed
  requests and is replaced by a copy of itself: the timed requests find
  the old versions in the block cache.
- With --cold, every new version is a copy of document 5 and nothing else is
  read first: the timed requests read each old version from disk. A
  statement whose version was replaced already is refused; the rest of its
  request is sent again (counted as refused).
"""
import argparse
import os
import random
import socket
import subprocess
import sys
import time
import zlib


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Client:
    def __init__(self, port, password):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.password = password

    def send(self, text):
        body = ("User: admin\r\nPassword: %s\r\n" % self.password).encode() + text
        head = "Format: VORL5\r\nContent-Length: %d\r\nChecksum: %08X\r\n\r\n" % (
            len(body), zlib.crc32(body) & 0xFFFFFFFF)
        self.sock.sendall(head.encode() + body)

    def request(self, text):
        self.send(text)
        buf = b""
        while True:
            while b"\r\n\r\n" not in buf:
                more = self.sock.recv(65536)
                if not more:
                    raise SystemExit("the server closed the connection")
                buf += more
            head, rest = buf.split(b"\r\n\r\n", 1)
            if not head.startswith(b"Format"):
                buf = buf[buf.index(b"\r\n") + 2:]  # a status line
                continue
            length = int(head.split(b"Content-Length: ")[1].split(b"\r\n")[0])
            while len(rest) < length:
                rest += self.sock.recv(65536)
            return rest[:length]


def server_cpu(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def document_text(answer):
    return answer[4:].rstrip(b"\r\n").rstrip(b";")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("folder")
    parser.add_argument("count", type=int)
    parser.add_argument("--cold", action="store_true")
    parser.add_argument("--seed", type=int, default=1)
    argv = sys.argv[1:]
    options = argv[argv.index("--") + 1:] if "--" in argv else []
    a = parser.parse_args(argv[:argv.index("--")] if "--" in argv else argv)

    password = ""
    for line in open(os.path.join(a.folder, "users.txt"), encoding="cp866"):
        if line.startswith("Password: "):
            password = line[len("Password: "):].rstrip("\r\n")
            break
    port = free_port()
    server = subprocess.Popen([a.server, "--port", str(port), "--dir", a.folder] + options,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(1200):
        try:
            client = Client(port, password)
            break
        except OSError:
            time.sleep(0.5)
    else:
        raise SystemExit("the server did not start")

    length = client.request(b"get table catalogue length;").split(b"\r\n")[1]
    numbers = random.Random(a.seed).sample(range(int(length)), a.count * 2)
    batches, picked = [], 0
    if a.cold:
        text = document_text(client.request(b"get document 5 from table catalogue;"))
        statements = [b"add " + text + b" to table catalogue replacing %d;\r\n" % n
                      for n in numbers[:a.count]]
        batches = [statements[i:i + 300] for i in range(0, a.count, 300)]
    else:
        batch = []
        for n in numbers:
            if picked == a.count:
                break
            meta = client.request(b"get document %d from table catalogue meta;" % n)
            if not meta.startswith(b"OK\r\n") or b"replacedby" in meta:
                continue
            text = document_text(client.request(b"get document %d from table catalogue;" % n))
            batch.append(b"add " + text + b" to table catalogue replacing %d;\r\n" % n)
            picked += 1
            if len(batch) == 300:
                batches.append(batch)
                batch = []
        if batch:
            batches.append(batch)

    cpu0, start, done, refused = server_cpu(server.pid), time.monotonic(), 0, 0
    for batch in batches:
        while batch:
            answer = client.request(b"".join(batch))
            ok = answer.count(b"OK\r\ndocument")
            done += ok
            if b"ERROR" not in answer:
                break
            if not a.cold:
                raise SystemExit("refused: %r" % answer[-300:])
            refused += 1
            batch = batch[ok + 1:]
    seconds = time.monotonic() - start
    cpu = server_cpu(server.pid) - cpu0
    print("replaced %d in %.2f s = %.0f documents/s; server CPU %.2f s = %.3f ms/document; refused %d"
          % (done, seconds, done / seconds, cpu, 1000 * cpu / done, refused), flush=True)
    client.request(b"commit;")
    client.send(b"halt")
    server.wait()


if __name__ == "__main__":
    main()
