"""rlx420: the RLX-420TW card scanner from Python, over librlx420's card session.

    import rlx420

    with rlx420.open("sim") as unit:
        front, back = unit.scan(colour=True, dpi=600)   # numpy arrays, top row first, RGB
        tracks = unit.stripe()
        unit.eject()

Messages the library would show in a box go to the ``rlx420`` logger, its diagnostics to
``rlx420.diagnostics``.
"""

from ._carddata import (Aamva, AamvaFields, Barcode, CardData, ChipRead, ChipRecord, CrossCheck,
                        StripeFields, TrackFields, Zone, ZoneFields, ZoneRepair, ZoneUnread,
                        read_card)
from ._errors import Cancelled, DeviceError, NoCard
from ._identity import IdentityCard
from ._jpeg import to_jpeg
from ._scan import Scan
from ._status import Busy, Place, Status
from ._stripe import Stripe
from ._text import printable
from ._unit import Unit, open
from ._units import PassedOver, UsbUnit, list_units

__all__ = ["Aamva", "AamvaFields", "Barcode", "Busy", "Cancelled", "CardData", "ChipRead",
           "ChipRecord", "CrossCheck", "DeviceError", "IdentityCard", "NoCard", "PassedOver", "Place", "Scan", "Status",
           "Stripe", "StripeFields", "TrackFields", "Unit", "UsbUnit", "Zone", "ZoneFields",
           "ZoneRepair", "ZoneUnread", "list_units", "open", "printable", "read_card", "to_jpeg"]
