"""rlx420d under load on 127.0.0.1, bounded in count and time: a hundred event subscribers and a
slow one through a paced pile, a thousand status requests meanwhile, memory over a long pile,
and probes of other local clients: oversized trailers and chunk extensions, and the process out
of descriptors."""

from __future__ import annotations

import http.client
import os
import resource
import socket
import threading
import time
from pathlib import Path

from webtest import Daemon, WebSocket

SUBSCRIBERS = 100
PILE = "id,portrait,small,id,portrait"


def test_every_subscriber_gets_every_event_in_order_while_status_is_asked():
    cards = len(PILE.split(","))
    with Daemon(env={"RLX420_SIM_CARDS": PILE, "RLX420_SIM_PACE": "usb2"},
                settings={"max_connections": "512"}) as daemon:
        subscribers = [WebSocket(daemon) for _ in range(SUBSCRIBERS)]
        for subscriber in subscribers:
            assert subscriber.receive()["event"] == "hello"
        # One that never reads, with the smallest buffer the kernel gives.
        slow = WebSocket(daemon, receive_buffer=1024)
        seen: list[list[dict]] = [[] for _ in subscribers]
        errors: list[BaseException] = []

        def listen(index: int):
            try:
                done = 0
                while done < cards:
                    message = subscribers[index].receive(120)
                    assert message is not None, "closed"
                    seen[index].append(message)
                    if message["event"] == "card-done":
                        done += 1
            except BaseException as error:  # noqa: BLE001 - reported below
                errors.append(error)

        statuses: list[int] = []
        status_lock = threading.Lock()

        def ask(count: int):
            try:
                for batch in range(count // 10):
                    connection = http.client.HTTPConnection("127.0.0.1", daemon.port, timeout=60)
                    for _ in range(10):
                        connection.request("GET", "/api/v1/unit")
                        response = connection.getresponse()
                        response.read()
                        with status_lock:
                            statuses.append(response.status)
                    connection.close()
            except BaseException as error:  # noqa: BLE001
                errors.append(error)

        listeners = [threading.Thread(target=listen, args=(i,)) for i in range(SUBSCRIBERS)]
        for thread in listeners:
            thread.start()
        assert daemon.json("POST", "/api/v1/auto", {"enabled": True})[0] == 200
        askers = [threading.Thread(target=ask, args=(50,)) for _ in range(20)]
        for thread in askers:
            thread.start()
        for thread in listeners + askers:
            thread.join(300)
        assert not errors, errors[:3]
        assert statuses == [200] * 1000
        reference = seen[0]
        sequence = [m["seq"] for m in reference]
        assert sequence == list(range(sequence[0], sequence[0] + len(sequence)))
        assert [m["card"]["card"] for m in reference if m["event"] == "card-done"] == list(range(1, cards + 1))
        for index, messages in enumerate(seen):
            assert messages == reference, f"subscriber {index} saw other events"
        assert [r["design"] for r in daemon.reported()][:cards] == PILE.split(",")
        slow.close()
        for subscriber in subscribers:
            subscriber.close()


def test_memory_is_flat_over_a_long_pile():
    cards = 24
    # Every design by the eighth card: the virtual unit in the service's process keeps each
    # design it has drawn, which is the unit's memory, not the service's.
    designs = ["id", "small", "portrait", "licence", "idfra", "banded", "bank"]
    pile = ",".join(designs[n % len(designs)] for n in range(cards))
    with Daemon(env={"RLX420_SIM_CARDS": pile}, settings={"auto_scan": "on", "keep_cards": "3"}) as daemon:
        events = WebSocket(daemon)
        events.receive()
        rss = {}
        for number in range(1, cards + 1):
            done = events.until("card-done", 120)[-1]["card"]
            assert done["card"] == number
            if number == 1:
                first = done
            # Each card's faces are encoded too, as a page would fetch them.
            for face in ("front", "back"):
                assert daemon.request("GET", done["faces"][face]["jpeg"])[0] == 200
            if number in (8, cards):
                rss[number] = daemon.rss_kib()
        # The last few cards are held, no more: the service's memory is the same after 8 cards
        # as after 24 (within the allocator's slack).
        assert rss[cards] <= rss[8] * 1.2 + 16 * 1024, rss
        assert daemon.json("GET", f"/api/v1/cards/{first['id']}")[1]["error"] == "card_gone"
        assert daemon.json("GET", f"/api/v1/cards/{done['id']}")[0] == 200


def send_and_answer(daemon: Daemon, head: bytes, then: bytes = b"", repeat: int = 0,
                    timeout: float = 30) -> bytes:
    """Sends head, then `then` `repeat` times (or until the service stops taking it), and
    returns the status line the service answered with (b"" if it closed without one)."""
    with socket.create_connection(("127.0.0.1", daemon.port), timeout=timeout) as sock:
        try:
            sock.sendall(head)
            for _ in range(repeat):
                sock.sendall(then)
        except (BrokenPipeError, ConnectionResetError):
            pass
        answer = b""
        try:
            while b"\r\n" not in answer:
                chunk = sock.recv(4096)
                if not chunk:
                    break
                answer += chunk
        except ConnectionResetError:
            pass
        return answer.split(b"\r\n", 1)[0]


def test_probes_of_local_clients_neither_end_it_nor_grow_it():
    with Daemon(env={"RLX420_SIM_CARDS": "1"}) as daemon:
        host = daemon.host.encode()
        before = daemon.rss_kib()
        # A trailer field of 64 KiB (once an exception out of the event loop, the process gone),
        # and one just past the header limit: refused, the connection closed.
        for size in (65536, 9000):
            line = send_and_answer(daemon, b"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked"
                                   b"\r\n\r\n0\r\nX: " + b"a" * size + b"\r\n\r\n")
            assert line.split(b" ")[1] in (b"413", b"431"), line
            assert daemon.json("GET", "/api/v1/unit")[0] == 200
        # Eight connections each sending a chunk extension of 32 MiB, side by side.
        answers: list[bytes] = []

        def extension():
            answers.append(send_and_answer(
                daemon, b"POST /api/v1/scan HTTP/1.1\r\nHost: " + host +
                b"\r\nTransfer-Encoding: chunked\r\n\r\n2;x=", b"a" * 65536, 512))

        threads = [threading.Thread(target=extension) for _ in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(120)
        assert len(answers) == 8 and all(a.split(b" ")[1] in (b"413", b"431") for a in answers), answers
        assert daemon.process.poll() is None
        assert daemon.rss_kib() < before + 16 * 1024, (before, daemon.rss_kib())
        assert daemon.json("GET", "/api/v1/unit")[0] == 200


def cpu_seconds(pid: int) -> float:
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_out_of_descriptors_it_waits_and_makes_room():
    with Daemon(env={"RLX420_SIM_CARDS": "1"}, settings={"idle_timeout": "600"}) as daemon:
        pid = daemon.process.pid
        idle = [socket.create_connection(("127.0.0.1", daemon.port)) for _ in range(20)]
        assert daemon.json("GET", "/api/v1/unit")[0] == 200
        # No room for one descriptor more: the connections below wait in the kernel's backlog.
        in_use = len(os.listdir(f"/proc/{pid}/fd"))
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (in_use, in_use))
        waiting = [socket.create_connection(("127.0.0.1", daemon.port)) for _ in range(5)]
        start = cpu_seconds(pid)
        time.sleep(1)
        # Accept failing is not retried in a busy loop.
        assert cpu_seconds(pid) - start < 0.3
        # A lawful request is answered: the connections idle longest make room for it.
        status, body = daemon.json("GET", "/api/v1/unit", timeout=10)
        assert status == 200, body
        assert "cannot accept a connection" in daemon.stderr()
        for sock in idle + waiting:
            sock.close()


def test_max_connections_is_held_to_the_descriptor_limit():
    def low_limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (200, 200))

    with Daemon(env={"RLX420_SIM_CARDS": "1"}, settings={"max_connections": "1000"},
                preexec=low_limit) as daemon:
        assert "max_connections is 1000, but the descriptor limit leaves room for 136" in daemon.stderr()
        assert daemon.json("GET", "/api/v1/unit")[0] == 200
