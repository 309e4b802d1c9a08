"""Helpers for the web service's tests: rlx420d started from the build, a plain HTTP client and
a WebSocket client on a raw socket, so that what is tested is the service, not a library's idea
of it."""

from __future__ import annotations

import base64
import http.client
import json
import os
import re
import select
import signal
import socket
import ssl
import struct
import subprocess
import tempfile
import time
from pathlib import Path

BUILD = Path(os.environ.get("RLX420_TEST_BUILD_DIR", Path(__file__).resolve().parents[2] / "build"))
DAEMON = BUILD / "bin" / "rlx420d"
TOOL = BUILD / "bin" / "rlx420"


class Daemon:
    """rlx420d on an ephemeral port of 127.0.0.1, with a configuration of its own."""

    def __init__(self, settings: dict[str, str] | None = None, unit: str = "sim",
                 env: dict[str, str] | None = None, directory: Path | None = None,
                 open_unit: bool = True, preexec=None, args: list[str] | None = None,
                 tls: "ssl.SSLContext | None" = None):
        self._tmp = tempfile.TemporaryDirectory(prefix="rlx420d-test-")
        self.directory = Path(directory or self._tmp.name)
        self.report = self.directory / "report.jsonl"
        config = self.directory / "rlx420d.conf"
        config.write_text("".join(f"{k} = {v}\n" for k, v in (settings or {}).items()))
        environment = dict(os.environ)
        environment.update({"RLX420_SIM_REPORT": str(self.report), "RLX420_SIM_SEED": "420"})
        environment.update(env or {})
        self.process = subprocess.Popen(
            [str(DAEMON), "--listen", "127.0.0.1:0", "--unit", unit, "--config", str(config)] + (args or []),
            stdout=subprocess.PIPE, stderr=open(self.directory / "stderr.txt", "wb"), env=environment,
            preexec_fn=preexec)
        line = self.process.stdout.readline().decode()
        found = re.search(r"(https?)://127\.0\.0\.1:(\d+)/", line)
        if not found:
            self.stop()
            raise RuntimeError(f"rlx420d did not say where it listens: {line!r} {self.stderr()}")
        self.tls = tls
        self.port = int(found.group(2))
        self.host = f"127.0.0.1:{self.port}"
        self.origin = f"{found.group(1)}://{self.host}"
        if open_unit:
            try:
                self.wait_unit()
            except AssertionError:
                self.stop()
                raise

    def stderr(self) -> str:
        return (self.directory / "stderr.txt").read_text(errors="replace")

    def request(self, method: str, path: str, body=None, headers: dict[str, str] | None = None,
                origin: bool | str = True, timeout: float = 60):
        """One request on a connection of its own; returns (status, headers, body bytes)."""
        if self.tls:
            connection = http.client.HTTPSConnection("127.0.0.1", self.port, timeout=timeout, context=self.tls)
        else:
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        sent = dict(headers or {})
        if origin is True:
            sent.setdefault("Origin", self.origin)
        elif origin:
            sent["Origin"] = origin
        data = None
        if body is not None:
            data = body if isinstance(body, bytes) else json.dumps(body).encode()
            sent.setdefault("Content-Type", "application/json")
        try:
            connection.request(method, path, body=data, headers=sent)
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def json(self, method: str, path: str, body=None, **kwargs):
        status, headers, data = self.request(method, path, body, **kwargs)
        return status, json.loads(data) if data else None

    def wait_unit(self, timeout: float = 30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            status, body = self.json("GET", "/api/v1/unit")
            if status != 503:  # open (a service with a token set answers 401 here)
                return body
            time.sleep(0.02)
        raise AssertionError("the unit never opened")

    def reported(self) -> list[dict]:
        if not self.report.exists():
            return []
        return [json.loads(line) for line in self.report.read_text().splitlines() if line.strip()]

    def rss_kib(self) -> int:
        for line in Path(f"/proc/{self.process.pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
        return 0

    def stop(self):
        """Stops the service; it must end cleanly (a sanitizer's finding, a leak included,
        makes it end otherwise)."""
        ran = self.process.poll() is None
        if ran:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        stderr = self.stderr()
        self._tmp.cleanup()
        if ran and self.process.returncode != 0:
            raise AssertionError(f"rlx420d ended with {self.process.returncode}: {stderr[-3000:]}")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class WebSocketRefused(Exception):
    def __init__(self, status: int, body: bytes):
        super().__init__(f"handshake refused: {status} {body[:200]!r}")
        self.status = status
        self.body = body


class WebSocket:
    """A client of the events socket: RFC 6455 on a plain socket."""

    def __init__(self, daemon: Daemon, origin: str | None = "", protocols: list[str] | None = None,
                 headers: dict[str, str] | None = None, receive_buffer: int | None = None,
                 host: str | None = None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.settimeout(30)
        self.sock.connect(("127.0.0.1", daemon.port))
        if daemon.tls:
            self.sock = daemon.tls.wrap_socket(self.sock, server_hostname="127.0.0.1")
        key = base64.b64encode(os.urandom(16)).decode()
        lines = [f"GET /api/v1/events HTTP/1.1", f"Host: {host or daemon.host}",
                 "Upgrade: websocket", "Connection: Upgrade", f"Sec-WebSocket-Key: {key}",
                 "Sec-WebSocket-Version: 13"]
        if origin == "":
            origin = daemon.origin
        if origin is not None:
            lines.append(f"Origin: {origin}")
        if protocols:
            lines.append("Sec-WebSocket-Protocol: " + ", ".join(protocols))
        lines += [f"{k}: {v}" for k, v in (headers or {}).items()]
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            self.buffer += chunk
        head, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        status = int(head.split(b" ", 2)[1]) if head else 0
        if status != 101:
            length = re.search(rb"content-length: *(\d+)", head, re.I)
            want = int(length.group(1)) if length else 0
            while len(self.buffer) < want:
                chunk = self.sock.recv(4096)
                if not chunk:
                    break
                self.buffer += chunk
            self.sock.close()
            raise WebSocketRefused(status, self.buffer)
        self.response_head = head.decode(errors="replace")
        self.closed = False

    def _read(self, count: int, deadline: float) -> bytes:
        while len(self.buffer) < count:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("no message in time")
            # TLS may hold decrypted bytes the socket no longer shows as readable.
            pending = isinstance(self.sock, ssl.SSLSocket) and self.sock.pending()
            if not pending and not select.select([self.sock], [], [], remaining)[0]:
                continue
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise ConnectionError("the service closed the socket")
            self.buffer += chunk
        out, self.buffer = self.buffer[:count], self.buffer[count:]
        return out

    def receive(self, timeout: float = 30) -> dict | None:
        """The next text message as JSON; None once the service closed the socket."""
        deadline = time.monotonic() + timeout
        message = b""
        while True:
            try:
                first, second = self._read(2, deadline)
            except ConnectionError:
                self.closed = True
                return None
            opcode, length = first & 0x0F, second & 0x7F
            if length == 126:
                length = struct.unpack("!H", self._read(2, deadline))[0]
            elif length == 127:
                length = struct.unpack("!Q", self._read(8, deadline))[0]
            payload = self._read(length, deadline)
            if opcode == 8:
                self.closed = True
                self.close_code = struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else None
                return None
            if opcode == 9:
                self.send(payload, opcode=10)
                continue
            if opcode in (0, 1):
                message += payload
                if first & 0x80:
                    return json.loads(message)

    def until(self, event: str, timeout: float = 60) -> list[dict]:
        """Messages up to and with the first of type event."""
        seen = []
        deadline = time.monotonic() + timeout
        while True:
            message = self.receive(max(0.01, deadline - time.monotonic()))
            if message is None:
                raise AssertionError(f"socket closed before {event}: {seen}")
            seen.append(message)
            if message.get("event") == event:
                return seen

    def send(self, payload: bytes, opcode: int = 1):
        mask = os.urandom(4)
        head = bytes([0x80 | opcode])
        if len(payload) < 126:
            head += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            head += bytes([0x80 | 126]) + struct.pack("!H", len(payload))
        else:
            head += bytes([0x80 | 127]) + struct.pack("!Q", len(payload))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(head + mask + masked)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
