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
# rlx420d.exe under Wine instead (the Windows build's tests): each Daemon is then a Windows
# service of the test's Wine prefix, on a virtual unit the Linux tool serves over TCP.
WINDOWS_DAEMON = os.environ.get("RLX420_TEST_WINDOWS_DAEMON")


def daemon_command() -> list[str]:
    """The service as a program run from the command line."""
    return ["wine", WINDOWS_DAEMON] if WINDOWS_DAEMON else [str(DAEMON)]


def windows_path(path: Path) -> str:
    """A path as Windows programs under Wine see it: drive Z: is the root."""
    return "Z:" + str(path).replace("/", "\\")


def wine_sc(*args: str, tries: int = 1) -> subprocess.CompletedProcess:
    """Wine's sc.exe; a service manager that is still starting refuses for a while."""
    for attempt in range(tries):
        done = subprocess.run(["wine", "sc", *args], capture_output=True, text=True, timeout=60)
        if done.returncode == 0 or attempt + 1 == tries:
            return done
        time.sleep(0.2)
    return done


class ServedUnit:
    """A virtual unit the Linux tool serves on a TCP port of 127.0.0.1 (Wine has no Unix
    sockets)."""

    def __init__(self, environment: dict[str, str], directory: Path):
        self.log = directory / "serve.txt"
        self.process = subprocess.Popen([str(TOOL), "serve", "--tcp", "0"], env=environment,
                                        stdout=open(self.log, "wb"), stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while True:
            found = re.search(r"RLX420_UNIT=tcp:([^)\s]+)", self.log.read_text(errors="replace"))
            if found:
                self.unit = f"tcp:{found.group(1)}"
                return
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.stop()
                raise RuntimeError(f"the unit was not served: {self.log.read_text()}")
            time.sleep(0.02)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(30)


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
        self.service = None
        self.tls = tls
        # The unit's state is the token's too: waiting without it would be answered 401 at once.
        self.token = (settings or {}).get("token")
        if WINDOWS_DAEMON:
            self._start_service(unit, environment, config)
        else:
            self._start_process(unit, environment, config, preexec, args)
        if open_unit:
            try:
                self.wait_unit()
            except BaseException:  # whatever stops the wait, nothing is left running
                self.stop()
                raise

    def _start_process(self, unit: str, environment: dict[str, str], config: Path, preexec,
                       args: list[str] | None):
        """rlx420d as a process of this test's, on an ephemeral port it prints."""
        self.process = subprocess.Popen(
            [str(DAEMON), "--listen", "127.0.0.1:0", "--unit", unit, "--config", str(config)] + (args or []),
            stdout=subprocess.PIPE, stderr=open(self.directory / "stderr.txt", "wb"), env=environment,
            preexec_fn=preexec)
        line = self.process.stdout.readline().decode()
        found = re.search(r"(https?)://127\.0\.0\.1:(\d+)/", line)
        if not found:
            self.stop()
            raise RuntimeError(f"rlx420d did not say where it listens: {line!r} {self.stderr()}")
        self.port = int(found.group(2))
        self.host = f"127.0.0.1:{self.port}"
        self.origin = f"{found.group(1)}://{self.host}"

    def _start_service(self, unit: str, environment: dict[str, str], config: Path):
        """rlx420d.exe installed and started as a Windows service; the virtual unit is served
        by the Linux tool, with the environment a Linux daemon's own unit would have."""
        self.served = ServedUnit(environment, self.directory) if unit == "sim" else None
        if self.served:
            unit = self.served.unit
        self.service = f"rlx420d-test-{os.getpid()}-{id(self):x}"
        self.log = self.directory / "rlx420d.log"
        command = (f'"{windows_path(Path(WINDOWS_DAEMON))}" --service --listen 127.0.0.1:0 '
                   f'--unit {unit} --config "{windows_path(config)}"')
        created = wine_sc("create", self.service, "binPath=", command, tries=10)
        started = created.returncode == 0 and wine_sc("start", self.service, tries=10).returncode == 0
        deadline = time.monotonic() + 60
        found = None
        while started and not found and time.monotonic() < deadline:
            found = re.search(r"http://127\.0\.0\.1:(\d+)/", self.stderr())
            time.sleep(0.05)
        if not found:
            self.stop()
            raise RuntimeError(f"the rlx420d service did not start: {created.stdout} {self.stderr()}")
        self.port = int(found.group(1))
        self.host = f"127.0.0.1:{self.port}"
        self.origin = f"http://{self.host}"

    def _stop_service(self):
        """Stops and removes the service, which must have ended with exit code 0."""
        stopped = wine_sc("stop", self.service)
        state = ""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            state = wine_sc("query", self.service).stdout
            if "STOPPED" in state or "1060" in state:
                break
            time.sleep(0.1)
        wine_sc("delete", self.service, tries=5)
        if self.served:
            self.served.stop()
        log = self.stderr()
        self._tmp.cleanup()
        codes = re.findall(r"EXIT_CODE\s*:\s*(\d+)", state)
        if "STOPPED" not in state or any(code != "0" for code in codes):
            raise AssertionError(f"the rlx420d service did not stop cleanly: {stopped.stdout} "
                                 f"{state} {log[-3000:]}")

    def stderr(self) -> str:
        if self.service:
            return self.log.read_text(errors="replace") if self.log.exists() else ""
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
            bearer = {"Authorization": f"Bearer {self.token}"} if self.token else None
            status, body = self.json("GET", "/api/v1/unit", headers=bearer)
            if status != 503:  # open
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
        if self.service:
            self._stop_service()
            return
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
