"""Ctrl-C and cancels stop a scan (the card left as asked) or a wait at once, and leave nothing
over."""


from __future__ import annotations

import _thread
import os
import signal
import threading

import pytest

import rlx420

# A KeyboardInterrupt that escaped the package would end the whole test run; in a process of
# its own it ends one test.
pytestmark = pytest.mark.forked


def real_signal() -> None:
    signal.raise_signal(signal.SIGINT)


def keyboard_interrupt() -> None:
    raise KeyboardInterrupt


# Three ways Ctrl-C reaches a scan: the signal itself, Python's simulation of it, and a
# KeyboardInterrupt raised by the host's own progress function.
INTERRUPTS = [pytest.param(real_signal, id="signal"),
              pytest.param(_thread.interrupt_main, id="interrupt_main"),
              pytest.param(keyboard_interrupt, id="raised")]


# The card goes where the scan's then says, also when Ctrl-C stops the scan: the session moves
# it, not the package.
@pytest.mark.unit_env(RLX420_SIM_CARDS="2")
@pytest.mark.parametrize("interrupt", INTERRUPTS)
# A person who stops a program wants their card back: ejected unless then keeps it.
@pytest.mark.parametrize("then, place", [("eject", rlx420.Place.AT_SLOT),
                                         (None, rlx420.Place.AT_SLOT),
                                         ("keep", rlx420.Place.KEPT)],
                         ids=["eject", "no-then", "keep"])
def test_ctrl_c_mid_scan_cancels_it_and_gives_the_card_back_unless_kept(unit_address, interrupt,
                                                                        then, place):
    reports = []

    def progress(done: int, total: int) -> None:
        reports.append(done)
        if len(reports) == 1:
            interrupt()

    with rlx420.open(unit_address) as unit:
        with pytest.raises(KeyboardInterrupt):
            unit.scan(progress=progress, then=then)
        # Stopped at once, not after the whole card.
        assert len(reports) == 1 and reports[0] < 2344
        assert unit.status().place == place
        # Nothing left over stops the next scan, which waits for the next card.
        front, _ = unit.scan(lines=8)
    assert front.shape == (8, 1288, 3)


@pytest.mark.unit_env(RLX420_SIM_CARDS="0")
@pytest.mark.parametrize("interrupt", [
    pytest.param(lambda: os.kill(os.getpid(), signal.SIGINT), id="signal"),
    pytest.param(_thread.interrupt_main, id="interrupt_main")])
def test_ctrl_c_while_waiting_for_a_card_stops_the_wait(unit_address, interrupt):
    with rlx420.open(unit_address) as unit:
        timer = threading.Timer(0.2, interrupt)
        timer.start()
        try:
            # A wait that ran out would raise NoCard, after a minute.
            with pytest.raises(KeyboardInterrupt):
                unit.scan(timeout=60)
        finally:
            timer.cancel()
        assert unit.status().idle
        with pytest.raises(rlx420.NoCard):
            unit.draw(timeout=0.1)
    # Python's own Ctrl-C is back in place.
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    assert signal.set_wakeup_fd(-1) == -1


@pytest.mark.unit_env(RLX420_SIM_CARDS="0")
def test_cancel_from_another_thread_stops_the_wait(unit_address):
    with rlx420.open(unit_address) as unit:
        timer = threading.Timer(0.2, unit.cancel)
        timer.start()
        with pytest.raises(rlx420.Cancelled) as cancelled:
            unit.draw(timeout=60)
        timer.join()
        assert cancelled.value.result_name == "RLX420_E_CANCELLED"
        assert unit.status().idle


def test_an_error_in_the_progress_function_cancels_and_leaves_the_card_inside(unit_address):
    def progress(done: int, total: int) -> None:
        raise ValueError("the host's own failure")

    with rlx420.open(unit_address) as unit:
        with pytest.raises(ValueError, match="the host's own failure"):
            unit.scan(progress=progress)
        assert unit.status().place == rlx420.Place.INSIDE
        front, _ = unit.scan(lines=4)
    assert front.shape == (4, 1288, 3)


def test_a_cancel_between_calls_stops_the_next_call_once(unit_address):
    # Python's documentation promises it: a cancel while nothing waits stops the next scan.
    with rlx420.open(unit_address) as unit:
        unit.draw(timeout=5)
        unit.cancel()
        with pytest.raises(rlx420.Cancelled):
            unit.scan(lines=8)
        assert unit.status().place == rlx420.Place.INSIDE
        front, _ = unit.scan(lines=8)
    assert front.shape == (8, 1288, 3)
