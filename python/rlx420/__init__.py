"""rlx420: the RLX-420TW card scanner from Python, over librlx420.

    import rlx420

    with rlx420.open("sim") as unit:
        front, back = unit.scan(colour=True, dpi=600)   # numpy arrays, top row first, RGB
        tracks = unit.stripe()
        unit.eject()

Messages the library would show in a box go to the ``rlx420`` logger.
"""

from ._errors import DeviceError, NoCard
from ._identity import IdentityCard
from ._jpeg import to_jpeg
from ._unit import Status, Unit, open

__all__ = ["DeviceError", "IdentityCard", "NoCard", "Status", "Unit", "open", "to_jpeg"]
