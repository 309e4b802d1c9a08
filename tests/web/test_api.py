"""rlx420d's API from a plain HTTP client: every endpoint, every refusal, the events, and a
client or a unit that goes away."""

from __future__ import annotations

import http.client
import io
import json
import os
import socket
import ssl
import subprocess
import threading
import time

import pytest
from PIL import Image

from webtest import TOOL, WINDOWS_DAEMON, Daemon, WebSocket, WebSocketRefused, daemon_command

# An ID-1 card upright at 600 dpi is 2022 x 1275 (landscape designs) or 1275 x 2022 (portrait).
UPRIGHT = {"id": (2022, 1275), "portrait": (1275, 2022), "small": (1890, 1181)}


def test_unit_status_and_version():
    with Daemon(env={"RLX420_SIM_CARDS": "1"}) as daemon:
        status, unit = daemon.json("GET", "/api/v1/unit", origin=False)
        assert status == 200
        assert unit["api"] == 1 and unit["library"].startswith("rlx420 ")
        assert "virtual unit" in unit["version"]
        assert unit["card"] == "at the slot" and unit["card_at_slot"] and not unit["scanning"]


def test_a_scan_gives_the_card_its_faces_and_every_event():
    env = {"RLX420_SIM_CARDS": "id,portrait", "RLX420_SIM_FEED": "random"}
    with Daemon(env=env) as daemon:
        events = WebSocket(daemon)
        assert events.receive()["event"] == "hello"
        cards = []
        for number in (1, 2):
            status, card = daemon.json("POST", "/api/v1/scan",
                                       {"colour": number == 1, "dpi": 600, "card": "upright"})
            assert status == 200, card
            cards.append(card)
            seen = events.until("card-taken")
            kinds = [m["event"] for m in seen]
            assert kinds[0] in ("card-drawn", "card-at-slot")
            assert "card-drawn" in kinds and kinds.index("card-drawn") < kinds.index("card-done")
            progress = [m for m in seen if m["event"] == "scan-progress"]
            assert progress and progress[-1]["rows"] == progress[-1]["total"]
            assert [m["rows"] for m in progress] == sorted(m["rows"] for m in progress)
            done = next(m for m in seen if m["event"] == "card-done")
            assert done["card"] == card
            seqs = [m["seq"] for m in seen]
            assert seqs == sorted(seqs)
        reported = daemon.reported()
        assert [r["design"] for r in reported] == ["id", "portrait"]
        for card, report in zip(cards, reported):
            assert card["card_place"] == "ejected"
            assert (card["width"], card["height"]) == UPRIGHT[report["design"]]
            # The card's data members are there for hosts to rely on, unread as yet.
            for member in ("mrz", "barcodes", "stripe_fields", "orientation_cue"):
                assert member in card
            # What turned the card is named when it was turned, and only then.
            assert (card["orientation_cue"] is not None) == (card["orientation"] == "upright")
            assert card["orientation_cue"] in (None, "stripe", "mrz", "barcode", "text")
            for face in ("front", "back"):
                for kind, mode in (("png", "RGB" if card["colour"] else "L"),
                                   ("jpeg", "RGB" if card["colour"] else "L")):
                    status, headers, data = daemon.request("GET", card["faces"][face][kind])
                    assert status == 200
                    assert headers["Content-Type"] == ("image/png" if kind == "png" else "image/jpeg")
                    assert headers["Cache-Control"] == "no-store"
                    image = Image.open(io.BytesIO(data))
                    assert image.size == (card["width"], card["height"]) and image.mode == mode
            status, again = daemon.json("GET", f"/api/v1/cards/{card['id']}")
            assert status == 200 and again == card
        events.close()


def expect_as_printed(card: dict, printed: dict):
    """The card's zone and codes in a result are what the unit printed."""
    if printed["zone"] is None:
        assert card["mrz"] is None
    else:
        assert card["mrz"]["lines"] == printed["zone"]["lines"] and card["mrz"]["valid"]
    assert sorted(b["text"] for b in card["barcodes"]) == sorted(c["payload"] for c in printed["codes"])


def test_a_scan_that_reads_gives_the_card_data_the_unit_printed():
    # Each card once at 600 dpi and once at 300 (read from the 600 dpi faces, then halved);
    # the automatic mode reads by default.
    designs = ["id", "licence", "bank"]
    pile = ",".join(designs + designs + ["id"])
    with Daemon(env={"RLX420_SIM_CARDS": pile}) as daemon:
        events = WebSocket(daemon)
        events.receive()
        cards = []
        for dpi in (600, 300):
            for _ in designs:
                status, card = daemon.json("POST", "/api/v1/scan", {"read": True, "dpi": dpi})
                assert status == 200, card
                assert card["dpi"] == dpi and card["scan"]["read"]
                assert abs(card["width"] / card["width_mm"] * 25.4 - dpi) < 5
                status, headers, data = daemon.request("GET", card["faces"]["front"]["png"])
                assert Image.open(io.BytesIO(data)).size == (card["width"], card["height"])
                cards.append(card)
                events.until("card-taken")
        assert daemon.json("POST", "/api/v1/auto", {"enabled": True})[0] == 200
        cards.append(events.until("card-done")[-1]["card"])
        assert cards[-1]["scan"]["read"]
        events.until("card-taken")
        reported = daemon.reported()
        assert [r["design"] for r in reported] == pile.split(",")
        for card, printed in zip(cards, reported):
            expect_as_printed(card, printed)
            if printed["design"] == "licence":
                assert any(b["format"] == "PDF417" and b["aamva"] for b in card["barcodes"])
            if printed["design"] == "bank":
                track = printed["stripe"]["tracks"][1]
                number = track[1:track.index("=")]
                masked = number[:6] + "*" * (len(number) - 10) + number[-4:]
                assert card["stripe_fields"]["track1"]["card_number"] == masked
                assert number not in json.dumps(card) and number not in daemon.stderr()
        events.close()
    with Daemon(env={"RLX420_SIM_CARDS": "id"}, settings={"read": "off"}) as daemon:
        assert daemon.json("GET", "/api/v1/unit")[1]["auto_scan"]["read"] is False
        status, body = daemon.json("POST", "/api/v1/auto", {"enabled": False, "scan": {"dpi": 300}})
        assert status == 200 and body["scan"]["read"] is False


def test_eject_keep_cancel_and_auto():
    with Daemon(env={"RLX420_SIM_CARDS": "id,id,id"}) as daemon:
        events = WebSocket(daemon)
        events.receive()
        status, card = daemon.json("POST", "/api/v1/scan", {"then": "stay", "card": "frame", "dpi": 300})
        assert status == 200 and card["card_place"] == "inside" and card["width"] == 644
        status, body = daemon.json("POST", "/api/v1/keep", {})
        assert status == 200 and body["card_place"] == "kept"
        events.until("card-kept")
        status, unit = daemon.json("GET", "/api/v1/unit")
        assert unit["card"] in ("kept", "none", "at the slot")
        status, body = daemon.json("POST", "/api/v1/scan", {"then": "stay"})
        assert status == 200
        status, body = daemon.json("POST", "/api/v1/eject", {})
        assert status == 200 and body["card_place"] == "ejected"
        events.until("card-taken")
        # Automatic mode scans the card laid at the slot, ejects it, and waits for the next.
        status, body = daemon.json("POST", "/api/v1/auto", {"enabled": True, "scan": {"dpi": 300}})
        assert status == 200 and body["auto"] is True and body["scan"]["dpi"] == 300
        assert body["scan"]["read"] is True  # the automatic mode reads unless told otherwise
        done = events.until("card-done")[-1]
        assert done["card"]["dpi"] == 300 and done["card"]["card"] == 3
        events.until("card-taken")
        status, body = daemon.json("POST", "/api/v1/auto", {"enabled": False})
        assert status == 200 and body["auto"] is False
        assert len(daemon.reported()) == 3
        # With nothing under way a cancel stops nothing, and no later call.
        status, body = daemon.json("POST", "/api/v1/cancel", {})
        assert status == 200 and body["cancelled"] is False
        time.sleep(0.2)
        assert daemon.json("GET", "/api/v1/unit")[0] == 200


def test_a_second_scan_while_one_runs_is_refused_and_cancel_stops_the_wait():
    with Daemon(env={"RLX420_SIM_CARDS": "0"}) as daemon:
        first = {}
        waiting = threading.Thread(target=lambda: first.update(
            zip(("status", "body"), daemon.json("POST", "/api/v1/scan", {"wait": 20})))) 
        waiting.start()
        deadline = time.monotonic() + 10
        while not daemon.json("GET", "/api/v1/unit")[1]["scanning"]:
            assert time.monotonic() < deadline
            time.sleep(0.01)
        for path, body in (("/api/v1/scan", {}), ("/api/v1/eject", {}), ("/api/v1/keep", {})):
            status, refused = daemon.json("POST", path, body)
            assert status == 409 and refused["error"] == "RLX420_E_SEQUENCE", refused
        assert daemon.json("POST", "/api/v1/cancel", {})[0] == 200
        waiting.join(20)
        assert first["status"] == 409 and first["body"]["error"] == "RLX420_E_CANCELLED"
        assert first["body"]["message"]


def raw_request(daemon: Daemon, data: bytes) -> tuple[int, dict]:
    with socket.create_connection(("127.0.0.1", daemon.port), timeout=30) as sock:
        sock.sendall(data)
        received = b""
        while True:
            try:
                chunk = sock.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            received += chunk
            head, _, body = received.partition(b"\r\n\r\n")
            length = [l for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")]
            if length and len(body) >= int(length[0].split(b":")[1]):
                break
    head, _, body = received.partition(b"\r\n\r\n")
    return int(head.split(b" ")[1]), json.loads(body) if body else {}


REFUSALS = [
    # (what, method, path, body, headers, origin, status, error)
    ("wrong Host", "GET", "/api/v1/unit", None, {"Host": "evil.example:80"}, True, 403, "host_not_allowed"),
    ("rebound Host", "GET", "/", None, {"Host": "attacker.example"}, False, 403, "host_not_allowed"),
    ("wrong Origin", "GET", "/api/v1/unit", None, {}, "http://evil.example", 403, "origin_not_allowed"),
    ("Origin null", "POST", "/api/v1/eject", {}, {}, "null", 403, "origin_not_allowed"),
    ("no Origin on a change", "POST", "/api/v1/eject", {}, {}, False, 403, "origin_required"),
    ("wrong Origin on a change", "POST", "/api/v1/scan", {}, {}, "http://127.0.0.1:1", 403, "origin_not_allowed"),
    ("a form post", "POST", "/api/v1/scan", b"colour=1", {"Content-Type": "application/x-www-form-urlencoded"}, True, 415, "not_json"),
    ("text/plain", "POST", "/api/v1/eject", b"{}", {"Content-Type": "text/plain"}, True, 415, "not_json"),
    ("not JSON", "POST", "/api/v1/scan", b"{colour", {}, True, 400, "bad_json"),
    ("unknown choice", "POST", "/api/v1/scan", {"colur": True}, {}, True, 400, "RLX420_E_INVALID"),
    ("bad dpi", "POST", "/api/v1/scan", {"dpi": 400}, {}, True, 400, "RLX420_E_INVALID"),
    ("a GET that would change", "GET", "/api/v1/scan", None, {}, True, 405, "method_not_allowed"),
    ("POST on status", "POST", "/api/v1/unit", {}, {}, True, 405, "method_not_allowed"),
    ("oversized body", "POST", "/api/v1/scan", b"{\"x\": \"" + b"a" * 20000 + b"\"}", {}, True, 413, "too_large"),
    ("no such resource", "GET", "/api/v1/nothing", None, {}, True, 404, "not_found"),
    ("a card never scanned", "GET", "/api/v1/cards/0123456789abcdef0123456789abcdef/front.png", None, {}, True, 404, "not_found"),
    ("a card by its number", "GET", "/api/v1/cards/1", None, {}, True, 404, "not_found"),
    ("dpi past 32 bits", "POST", "/api/v1/scan", {"dpi": 4294967896}, {}, True, 400, "RLX420_E_INVALID"),
    ("dpi past 64 bits", "POST", "/api/v1/scan", {"dpi": 18446744073709552216}, {}, True, 400, "RLX420_E_INVALID"),
    ("cancel with a member", "POST", "/api/v1/cancel", {"now": True}, {}, True, 400, "RLX420_E_INVALID"),
    ("eject with a member", "POST", "/api/v1/eject", {"now": True}, {}, True, 400, "RLX420_E_INVALID"),
    ("events without upgrade", "GET", "/api/v1/events", None, {}, True, 426, "upgrade_required"),
]


@pytest.fixture(scope="module")
def plain_daemon():
    with Daemon(env={"RLX420_SIM_CARDS": "1"}, settings={"allowed_origins": "https://kiosk.example"}) as daemon:
        yield daemon


@pytest.mark.parametrize("what,method,path,body,headers,origin,status,error", REFUSALS,
                         ids=[r[0] for r in REFUSALS])
def test_refusals(plain_daemon, what, method, path, body, headers, origin, status, error):
    got, _, data = plain_daemon.request(method, path, body, headers=headers, origin=origin)
    answer = json.loads(data)
    assert (got, answer["error"]) == (status, error), answer
    assert answer["message"]


def test_header_limits_and_a_request_without_host(plain_daemon):
    many = "".join(f"X-Field-{i}: {i}\r\n" for i in range(100))
    assert raw_request(plain_daemon, f"GET /api/v1/unit HTTP/1.1\r\nHost: {plain_daemon.host}\r\n{many}\r\n".encode())[0] == 431
    big = "X-Big: " + "b" * 20000 + "\r\n"
    assert raw_request(plain_daemon, f"GET /api/v1/unit HTTP/1.1\r\nHost: {plain_daemon.host}\r\n{big}\r\n".encode())[0] == 431
    status, body = raw_request(plain_daemon, b"GET /api/v1/unit HTTP/1.1\r\n\r\n")
    assert status == 403 and body["error"] == "host_not_allowed"
    # A chunked body larger than the limit is refused as it comes.
    chunk = b"4000\r\n" + b"a" * 0x4000 + b"\r\n"
    status, body = raw_request(plain_daemon, (
        f"POST /api/v1/scan HTTP/1.1\r\nHost: {plain_daemon.host}\r\nOrigin: {plain_daemon.origin}\r\n"
        "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n").encode() + chunk * 2 + b"0\r\n\r\n")
    assert status == 413


def test_cross_origin_pages_are_allowed_exactly(plain_daemon):
    allowed = "https://kiosk.example"
    status, headers, _ = plain_daemon.request("OPTIONS", "/api/v1/scan", origin=allowed,
                                              headers={"Access-Control-Request-Method": "POST"})
    assert status == 204 and headers["Access-Control-Allow-Origin"] == allowed
    assert "Content-Type" in headers["Access-Control-Allow-Headers"]
    status, headers, _ = plain_daemon.request("GET", "/api/v1/unit", origin=allowed)
    assert status == 200 and headers["Access-Control-Allow-Origin"] == allowed
    for near in ("https://kiosk.example.evil", "http://kiosk.example", "https://sub.kiosk.example"):
        assert plain_daemon.request("OPTIONS", "/api/v1/scan", origin=near)[0] == 403
        assert plain_daemon.request("GET", "/api/v1/unit", origin=near)[0] == 403
    # The service's own page needs no CORS header.
    status, headers, page = plain_daemon.request("GET", "/", origin=False)
    assert status == 200 and b"kiosk.js" in page and "Access-Control-Allow-Origin" not in headers
    assert "frame-ancestors 'none'" in headers["Content-Security-Policy"]


def test_events_socket_refusals(plain_daemon):
    for origin in ("http://evil.example", "null"):
        with pytest.raises(WebSocketRefused) as refused:
            WebSocket(plain_daemon, origin=origin)
        assert refused.value.status == 403
    with pytest.raises(WebSocketRefused) as refused:
        WebSocket(plain_daemon, host="rebound.example:80")
    assert refused.value.status == 403
    # A local program without an Origin may listen; a message larger than the limit ends it.
    events = WebSocket(plain_daemon, origin=None)
    assert events.receive()["event"] == "hello"
    events.send(b"x" * 100)
    events.send(b"x" * 10000)
    assert events.receive(10) is None
    events.close()


def test_bearer_token():
    token = "s3cret-Token_1"
    with Daemon(env={"RLX420_SIM_CARDS": "1"}, settings={"token": token}) as daemon:
        for headers in ({}, {"Authorization": "Bearer wrong"}, {"Authorization": f"Basic {token}"},
                        {"Authorization": f"Bearer {token}x"}):
            status, _, data = daemon.request("GET", "/api/v1/unit", headers=headers)
            assert status == 401 and json.loads(data)["error"] == "token_required"
        status, _, _ = daemon.request("POST", "/api/v1/eject", {}, headers={"Authorization": "Bearer x"})
        assert status == 401
        assert daemon.request("GET", "/api/v1/unit", headers={"Authorization": f"Bearer {token}"})[0] == 200
        # The page itself holds no card: it loads without the token.
        assert daemon.request("GET", "/rlx420.js")[0] == 200
        with pytest.raises(WebSocketRefused) as refused:
            WebSocket(daemon)
        assert refused.value.status == 401
        with pytest.raises(WebSocketRefused):
            WebSocket(daemon, protocols=["rlx420.v1", "bearer.wrong"])
        events = WebSocket(daemon, protocols=["rlx420.v1", f"bearer.{token}"])
        assert "rlx420.v1" in events.response_head and token not in events.response_head
        assert events.receive()["event"] == "hello"
        events.close()
        assert token not in daemon.stderr()


def test_connection_limit():
    with Daemon(env={"RLX420_SIM_CARDS": "1"}, settings={"max_connections": "4"}) as daemon:
        held = [socket.create_connection(("127.0.0.1", daemon.port)) for _ in range(4)]
        try:
            time.sleep(0.2)
            status, body = raw_request(daemon, f"GET /api/v1/unit HTTP/1.1\r\nHost: {daemon.host}\r\n\r\n".encode())
            assert status == 503 and body["error"] == "too_many_connections"
        finally:
            for sock in held:
                sock.close()
        deadline = time.monotonic() + 10
        while daemon.request("GET", "/api/v1/unit")[0] != 200:
            assert time.monotonic() < deadline
            time.sleep(0.05)


def test_no_unit_is_503():
    with Daemon(unit="unix:/nonexistent/rlx420-unit.sock", open_unit=False) as daemon:
        status, body = daemon.json("GET", "/api/v1/unit")
        assert status == 503 and body["error"] == "RLX420_E_NO_UNIT" and body["message"]
        status, body = daemon.json("POST", "/api/v1/scan", {})
        assert status == 503 and body["error"] == "RLX420_E_NO_UNIT"


def test_a_client_that_goes_away_mid_scan_loses_nothing():
    env = {"RLX420_SIM_CARDS": "id", "RLX420_SIM_PACE": "usb2"}
    with Daemon(env=env) as daemon:
        events = WebSocket(daemon)
        events.receive()
        sock = socket.create_connection(("127.0.0.1", daemon.port))
        body = b'{"then": "eject"}'
        sock.sendall((f"POST /api/v1/scan HTTP/1.1\r\nHost: {daemon.host}\r\nOrigin: {daemon.origin}\r\n"
                      f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n").encode() + body)
        events.until("scan-progress")
        sock.close()
        done = events.until("card-done")[-1]["card"]
        events.until("card-taken")
        assert done["card_place"] == "ejected"
        status, card = daemon.json("GET", f"/api/v1/cards/{done['id']}")
        assert status == 200 and card == done
        assert daemon.request("GET", done["faces"]["front"]["jpeg"])[0] == 200


@pytest.mark.skipif(bool(WINDOWS_DAEMON), reason="Wine has no Unix sockets")
def test_the_unit_going_away_and_coming_back(tmp_path):
    path = tmp_path / "unit.sock"
    serve_env = dict(os.environ, RLX420_SIM_CARDS="3")

    def serve():
        server = subprocess.Popen([str(TOOL), "serve", str(path)], env=serve_env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not path.exists():
            assert time.monotonic() < deadline and server.poll() is None
            time.sleep(0.01)
        return server

    server = serve()
    try:
        with Daemon(unit=f"unix:{path}") as daemon:
            events = WebSocket(daemon)
            events.receive()
            assert daemon.json("POST", "/api/v1/scan", {})[0] == 200
            server.terminate()
            server.wait(20)
            events.until("unit-gone")
            status, body = daemon.json("GET", "/api/v1/unit")
            assert status == 503 and body["error"] == "RLX420_E_NO_UNIT"
            server = serve()
            events.until("unit-back")
            status, card = daemon.json("POST", "/api/v1/scan", {})
            assert status == 200, card
            events.close()
    finally:
        server.terminate()
        server.wait(20)


def test_each_card_laid_at_a_paced_unit_is_announced():
    """At the unit's pace the person lays the next card the moment the last is taken: the
    service still says so, each time, for a page that scans on card-at-slot."""
    with Daemon(env={"RLX420_SIM_CARDS": "id,small,id", "RLX420_SIM_PACE": "usb2"}) as daemon:
        events = WebSocket(daemon)
        assert events.receive()["unit"]["card"] == "at the slot"
        for number in (1, 2, 3):
            status, card = daemon.json("POST", "/api/v1/scan", {"dpi": 300, "colour": False})
            assert status == 200 and card["card"] == number
            seen = [m["event"] for m in events.until("card-taken")]
            if number < 3:
                seen += [m["event"] for m in events.until("card-at-slot")]
                assert seen.index("card-taken") < seen.index("card-at-slot")


@pytest.mark.skipif(bool(WINDOWS_DAEMON), reason="systemd's socket activation")
def test_a_socket_handed_over_as_systemd_does(tmp_path):
    """rlx420d.socket's way: the listening socket is the program's descriptor 3, named by
    LISTEN_FDS and LISTEN_PID; the service answers on it and for its port."""
    from webtest import DAEMON

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    port = listener.getsockname()[1]
    config = tmp_path / "rlx420d.conf"
    config.write_text("listen = 127.0.0.1:1\nunit = sim\n")  # the handed socket wins
    fd = listener.fileno()
    process = subprocess.Popen(
        ["sh", "-c", 'LISTEN_PID=$$ LISTEN_FDS=1 exec "$0" --config "$1"', str(DAEMON), str(config)],
        preexec_fn=lambda: os.dup2(fd, 3), pass_fds=(3,), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        line = process.stdout.readline().decode()
        assert f"127.0.0.1:{port}/" in line, line
        listener.close()
        daemon = Daemon.__new__(Daemon)
        daemon.port, daemon.host, daemon.origin = port, f"127.0.0.1:{port}", f"http://127.0.0.1:{port}"
        daemon.tls, daemon.token = None, None
        assert daemon.wait_unit()["card"] in ("at the slot", "none")
        assert daemon.request("GET", "/api/v1/unit", headers={"Host": "127.0.0.1:1"})[0] == 403
    finally:
        process.terminate()
        process.wait(30)
        process.stdout.close()


@pytest.mark.parametrize("line,says", [
    ("tokn = x", "unknown setting 'tokn'"),
    ("allowed_origins = *", "allowed_origins"),
    ("allowed_origins = null", "allowed_origins"),
    ("token = secret with spaces", "token"),
    ("max_connections = 0", "max_connections"),
    ("listen = localhost", "listen"),
    ("auto_scan = maybe", "auto_scan"),
    ("read = maybe", "read"),
    ("just words", "not a 'key = value' line"),
])
def test_a_configuration_that_cannot_be_used_is_refused(tmp_path, line, says):
    config = tmp_path / "rlx420d.conf"
    config.write_text("# settings\n" + line + "\n")
    done = subprocess.run(daemon_command() + ["--listen", "127.0.0.1:0", "--config", str(config)],
                          capture_output=True, text=True, timeout=30)
    assert done.returncode == 2 and f"{config}:2: " in done.stderr and says in done.stderr
    # The value itself (which may be the token) is never repeated.
    value = line.partition("=")[2].strip()
    if len(value) > 3 and value not in says:
        assert value not in done.stderr.partition(":2: ")[2]


def test_usage_errors():

    for args, says in ((["--bogus"], "unknown argument '--bogus'"), (["--listen"], "no value for '--listen'"),
                       (["--config", "/nonexistent/rlx420d.conf"], "cannot read")):
        done = subprocess.run(daemon_command() + args, capture_output=True, text=True, timeout=30)
        assert done.returncode == 2 and says in done.stderr, done.stderr


def keep_alive(daemon: Daemon, *requests: bytes) -> list[tuple[int, dict[str, str], bytes]]:
    """Sends each request on one connection, reading each answer before the next request."""
    answers = []
    with socket.create_connection(("127.0.0.1", daemon.port), timeout=30) as sock:
        reader = sock.makefile("rb")
        for request in requests:
            sock.sendall(request)
            status = int(reader.readline().split(b" ")[1])
            headers = {}
            while (line := reader.readline().rstrip(b"\r\n")):
                name, _, value = line.decode().partition(":")
                headers[name.lower()] = value.strip()
            has_body = status >= 200 and not request.startswith(b"HEAD ")
            body = reader.read(int(headers.get("content-length", 0))) if has_body else b""
            answers.append((status, headers, body))
    return answers


def test_http_as_rfc_9110_has_it(plain_daemon):
    host = f"Host: {plain_daemon.host}\r\n".encode()
    # The allowed Origin of one request is not the next one's on the same connection.
    allowed = b"Origin: https://kiosk.example\r\n"
    (first, _, _), (second, _, _) = keep_alive(
        plain_daemon, b"GET /api/v1/unit HTTP/1.1\r\n" + host + allowed + b"\r\n",
        b"OPTIONS /api/v1/scan HTTP/1.1\r\n" + host + b"Access-Control-Request-Method: POST\r\n\r\n")
    assert (first, second) == (200, 403)
    # Two Host fields: which one was meant is not for the service to guess.
    assert raw_request(plain_daemon, b"GET /api/v1/unit HTTP/1.1\r\n" + host + b"Host: evil.example\r\n\r\n")[0] == 400
    # A transfer coding the service does not read.
    status, body = raw_request(plain_daemon, b"POST /api/v1/cancel HTTP/1.1\r\n" + host +
                               b"Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n")
    assert (status, body["error"]) == (501, "not_implemented")
    # HEAD is GET without the body, its length said.
    for path in (b"/", b"/api/v1/unit"):
        (head, head_headers, nothing), (get, get_headers, body) = keep_alive(
            plain_daemon, b"HEAD " + path + b" HTTP/1.1\r\n" + host + b"\r\n",
            b"GET " + path + b" HTTP/1.1\r\n" + host + b"\r\n")
        assert (head, get) == (200, 200) and nothing == b"" and body
        assert head_headers["content-length"] == str(len(body)) or path == b"/api/v1/unit"
        assert head_headers["content-type"] == get_headers["content-type"]
    # Expect: 100-continue is answered before the body is sent; another expectation is refused.
    post = (b"POST /api/v1/cancel HTTP/1.1\r\n" + host + f"Origin: {plain_daemon.origin}\r\n".encode() +
            b"Content-Type: application/json\r\nContent-Length: 2\r\n")
    with socket.create_connection(("127.0.0.1", plain_daemon.port), timeout=30) as sock:
        sock.sendall(post + b"Expect: 100-continue\r\n\r\n")
        assert sock.recv(4096).startswith(b"HTTP/1.1 100 Continue\r\n")
        sock.sendall(b"{}")
        assert sock.recv(4096).startswith(b"HTTP/1.1 200 ")
    assert raw_request(plain_daemon, post + b"Expect: something\r\n\r\n{}")[0] == 417


def test_a_card_is_shown_to_the_services_own_pages_only_and_not_for_long():
    with Daemon(env={"RLX420_SIM_CARDS": "3"}, settings={"card_lifetime": "2"}) as daemon:
        status, card = daemon.json("POST", "/api/v1/scan", {"dpi": 300})
        assert status == 200
        status, second = daemon.json("POST", "/api/v1/scan", {"dpi": 300})
        assert status == 200
        # Ids no one can guess from another card's.
        for held in (card, second):
            assert len(held["id"]) == 32 and int(held["id"], 16) >= 0
        assert card["id"] != second["id"] and card["faces"]["front"]["jpeg"].startswith(f"/api/v1/cards/{card['id']}/")
        face = card["faces"]["front"]["jpeg"]
        # An <img> of another page sends no Origin; its browser says where the page is from.
        for site, status in (("cross-site", 403), ("same-site", 403), ("same-origin", 200), ("none", 200),
                             (None, 200)):
            headers = {"Sec-Fetch-Site": site} if site else {}
            got, answer, _ = daemon.request("GET", face, headers=headers, origin=False)
            assert got == status, site
            assert answer["Cross-Origin-Resource-Policy"] == "same-origin"
        # Forgotten after its lifetime, though fewer cards than keep_cards came after it.
        time.sleep(2.5)
        for held in (card, second):
            status, body = daemon.json("GET", f"/api/v1/cards/{held['id']}")
            assert (status, body["error"]) == (404, "card_gone")
    # With a token, a page that has it is shown the card whatever the site.
    token = "t0ken"
    with Daemon(env={"RLX420_SIM_CARDS": "1"}, settings={"token": token}) as daemon:
        bearer = {"Authorization": f"Bearer {token}"}
        deadline = time.monotonic() + 30
        while daemon.request("GET", "/api/v1/unit", headers=bearer)[0] != 200:
            assert time.monotonic() < deadline
            time.sleep(0.02)
        status, card = daemon.json("POST", "/api/v1/scan", {"dpi": 300}, headers=bearer)
        assert status == 200
        headers = dict(bearer, **{"Sec-Fetch-Site": "cross-site"})
        assert daemon.request("GET", card["faces"]["back"]["png"], headers=headers, origin=False)[0] == 200


@pytest.mark.skipif(bool(WINDOWS_DAEMON), reason="rlx420d.exe is built without TLS")
def test_https_and_wss_with_a_certificate_made_here(tmp_path):
    cert, key = tmp_path / "cert.pem", tmp_path / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", str(key), "-out", str(cert)], check=True, capture_output=True)
    trusting = ssl.create_default_context(cafile=str(cert))
    # Given on the command line, and in the configuration file.
    for settings, args in (({}, ["--tls-cert", str(cert), "--tls-key", str(key)]),
                           ({"tls_cert": str(cert), "tls_key": str(key)}, [])):
        with Daemon(env={"RLX420_SIM_CARDS": "1"}, settings=settings, args=args, tls=trusting) as daemon:
            assert daemon.origin.startswith("https://")
            status, unit = daemon.json("GET", "/api/v1/unit")
            assert status == 200 and unit["api"] == 1
            # Its own page's origin is the https one; the http one is another origin.
            assert daemon.json("POST", "/api/v1/cancel", {})[0] == 200
            assert daemon.request("POST", "/api/v1/cancel", {}, origin=f"http://{daemon.host}")[0] == 403
            events = WebSocket(daemon)
            assert events.receive()["event"] == "hello"
            status, card = daemon.json("POST", "/api/v1/scan", {"dpi": 300})
            assert status == 200
            assert events.until("card-done")[-1]["card"]["id"] == card["id"]
            status, _, face = daemon.request("GET", card["faces"]["front"]["jpeg"])
            assert status == 200 and face[:2] == b"\xff\xd8"
            events.close()
            # Plain HTTP on the TLS port is not answered; the service goes on.
            with socket.create_connection(("127.0.0.1", daemon.port), timeout=10) as plain:
                plain.sendall(f"GET /api/v1/unit HTTP/1.1\r\nHost: {daemon.host}\r\n\r\n".encode())
                assert not plain.recv(4096).startswith(b"HTTP/1.1 200")
            # A client that does not trust the certificate gets nothing.
            with pytest.raises(ssl.SSLError):
                http.client.HTTPSConnection("127.0.0.1", daemon.port, timeout=10,
                                            context=ssl.create_default_context()).request("GET", "/")
            assert daemon.json("GET", "/api/v1/unit")[0] == 200
    for args, says in ((["--tls-cert", str(cert)], "both a certificate and its key"),
                       (["--tls-cert", str(key), "--tls-key", str(key)], "cannot use the certificate")):
        done = subprocess.run([str(TOOL.parent / "rlx420d"), "--listen", "127.0.0.1:0", "--unit", "sim",
                               "--config", "/dev/null"] + args, capture_output=True, text=True, timeout=30)
        assert done.returncode != 0 and says in done.stderr
