"""The unit's state: its status values as it gave them, and their meaning by the library's table."""

from __future__ import annotations

import enum
from typing import NamedTuple

from ._names import (RLX420_BUSY_CLEANING, RLX420_BUSY_DRAWING, RLX420_BUSY_MOTOR,
                     RLX420_BUSY_OTHER, RLX420_BUSY_PROGRAMMING, RLX420_PLACE_AT_SLOT,
                     RLX420_PLACE_INSIDE, RLX420_PLACE_KEPT, RLX420_PLACE_NONE,
                     RLX420_PLACE_UNKNOWN)
from ._types import UnitState


class Place(enum.IntEnum):
    """Where the card is."""

    NONE = RLX420_PLACE_NONE
    AT_SLOT = RLX420_PLACE_AT_SLOT
    INSIDE = RLX420_PLACE_INSIDE
    KEPT = RLX420_PLACE_KEPT
    UNKNOWN = RLX420_PLACE_UNKNOWN
    """The card status value is none the status table knows."""


class Busy(enum.IntFlag):
    """What the unit is busy with; empty when idle."""

    CLEANING = RLX420_BUSY_CLEANING
    MOTOR = RLX420_BUSY_MOTOR
    DRAWING = RLX420_BUSY_DRAWING
    PROGRAMMING = RLX420_BUSY_PROGRAMMING
    OTHER = RLX420_BUSY_OTHER
    """Device status bits the status table does not name."""


class Status(NamedTuple):
    """The unit's device, sensor and card status values as it gave them, and their meaning
    through the library's status table (which a unit with other firmware can change: see
    ``status.conf`` in include/rlx420.h)."""

    device: int
    sensor: int
    card: int
    place: Place
    busy: Busy
    card_at_slot: bool
    """The sensor sees a card at the slot."""
    card_in_path: bool
    """The sensor sees a card in the imaging path."""
    bin_full: bool
    """The bin for kept cards is full."""

    @property
    def idle(self) -> bool:
        """Whether the unit reports itself idle: nothing under way (a draw, a cleaning cycle)."""
        return not self.busy

    @classmethod
    def of(cls, state: UnitState) -> "Status":
        try:
            place = Place(state.place)
        except ValueError:
            place = Place.UNKNOWN
        return cls(state.device, state.sensor, state.card, place, Busy(state.busy),
                   bool(state.cardAtSlot), bool(state.cardInPath), bool(state.binFull))
