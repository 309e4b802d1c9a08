"""Ctrl-C during a blocking session call: the call is cancelled at once and the card put safe.

Python runs its signal handlers between bytecodes of the main thread only, so a
KeyboardInterrupt cannot reach a C call that waits for a card or for scan lines: it would come
after the call, up to its whole limit later, and at a point in the package's code where the card
may still be inside. Instead, while a session call runs, the interpreter's C-level handler
writes the signal's number into a pipe (``signal.set_wakeup_fd``), a watcher thread reading it
calls IO_CardCancel(), which is made for that (it only sets a flag the call looks at every few
milliseconds), and the Python-level handler only notes the interrupt. The caller then ejects
the card if need be and raises KeyboardInterrupt itself.
"""

from __future__ import annotations

import os
import signal
import threading
from typing import Callable


class InterruptGuard:
    """Turns SIGINT into IO_CardCancel() while it is entered, when SIGINT would raise
    KeyboardInterrupt in this thread (the main thread, with Python's default handler); a host
    that installed its own SIGINT handler, or that calls from another thread, keeps what it
    chose, and can stop a call with IO_CardCancel() (``Unit.cancel()``) itself."""

    def __init__(self, cancel: Callable[[], None], forget: Callable[[], None]) -> None:
        """``cancel`` stops the blocking call under way (IO_CardCancel()); ``forget`` takes a
        cancel left over for no call, once the guard is done."""
        self._cancel = cancel
        self._forget = forget
        self.interrupted = False
        self._active = False

    def _note(self, _signum: int, _frame: object) -> None:
        self.interrupted = True
        # The watcher has cancelled already when the signal was real; a simulated one
        # (_thread.interrupt_main()) comes this way too, and a second cancel does no harm.
        self._cancel()

    def _watch(self, source: int, previous: int) -> None:
        while True:
            try:
                data = os.read(source, 64)
            except InterruptedError:
                continue
            except OSError:
                return
            if not data:
                return
            if signal.SIGINT in data:
                self.interrupted = True
                self._cancel()
            if previous >= 0:
                # Whoever had the wakeup descriptor before (an event loop) still hears of every
                # signal.
                try:
                    os.write(previous, data)
                except OSError:
                    pass

    def __enter__(self) -> "InterruptGuard":
        if (threading.current_thread() is not threading.main_thread()
                or signal.getsignal(signal.SIGINT) is not signal.default_int_handler):
            return self
        self._source, self._sink = os.pipe()
        os.set_blocking(self._sink, False)
        self._handler = signal.signal(signal.SIGINT, self._note)
        try:
            self._previous = signal.set_wakeup_fd(self._sink, warn_on_full_buffer=False)
        except (ValueError, OSError):
            signal.signal(signal.SIGINT, self._handler)
            os.close(self._source)
            os.close(self._sink)
            return self
        self._watcher = threading.Thread(target=self._watch, args=(self._source, self._previous),
                                         name="rlx420-interrupt", daemon=True)
        self._watcher.start()
        self._active = True
        return self

    def __exit__(self, *_exc: object) -> None:
        if not self._active:
            return
        self._active = False
        signal.set_wakeup_fd(self._previous)
        signal.signal(signal.SIGINT, self._handler)
        # The watcher sees the end of the pipe and stops, having acted on every signal before.
        os.close(self._sink)
        self._watcher.join()
        os.close(self._source)
        if self.interrupted:
            # A cancel made after the last blocking call returned (by the watcher, which runs
            # when it will) would stop the next call; only now can no further one come.
            self._forget()
