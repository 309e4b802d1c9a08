"""rlx420d under load on 127.0.0.1, bounded in count and time: a hundred event subscribers and a
slow one through a paced pile, a thousand status requests meanwhile, and memory over a long pile."""

from __future__ import annotations

import http.client
import threading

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
            # Each card's faces are encoded too, as a page would fetch them.
            for face in ("front", "back"):
                assert daemon.request("GET", done["faces"][face]["jpeg"])[0] == 200
            if number in (8, cards):
                rss[number] = daemon.rss_kib()
        # The last few cards are held, no more: the service's memory is the same after 8 cards
        # as after 24 (within the allocator's slack).
        assert rss[cards] <= rss[8] * 1.2 + 16 * 1024, rss
        assert daemon.json("GET", "/api/v1/cards/1")[0] == 404
        assert daemon.json("GET", f"/api/v1/cards/{cards}")[0] == 200
