"""Scans through the package: the session's pixels in the arrays, either dpi, no card twice;
the upright card by default, as in the tool and rlx420d."""

from __future__ import annotations

import numpy as np
import pytest

import rlx420
from plain_scan import plain_scan

COLOURS = [pytest.param(True, id="colour"), pytest.param(False, id="gray")]


@pytest.mark.parametrize("colour", COLOURS)
def test_both_faces_are_what_the_unit_delivers_top_row_first(unit_address, colour):
    with rlx420.open(unit_address) as unit:
        front, back = unit.scan(colour=colour, card="frame")
        # The same card, still inside, through the plain exports.
        plain_front, plain_back = plain_scan(colour)
    assert front.shape == ((2344, 1288, 3) if colour else (2344, 1288))
    assert front.dtype == np.uint8 and front.flags.c_contiguous
    np.testing.assert_array_equal(front, plain_front)
    np.testing.assert_array_equal(back, plain_back)
    # Two different faces: a mix-up of sides or an unfilled buffer would not pass as a card.
    assert not np.array_equal(front, back)
    assert front.std() > 10 and back.std() > 10


@pytest.mark.parametrize("colour", COLOURS)
def test_the_faces_equal_the_tools(unit_address, tool_faces, colour):
    with rlx420.open(unit_address) as unit:
        front, back = unit.scan(colour=colour, card="frame")
    np.testing.assert_array_equal(front, tool_faces[colour][0])
    np.testing.assert_array_equal(back, tool_faces[colour][1])


def test_the_arrays_are_the_buffers_the_session_filled(unit_address):
    with rlx420.open(unit_address) as unit:
        scan = unit.scan(card="frame")
    for face in scan:
        # A view of one allocation of exactly the face's size: no copy was made on the way.
        assert not face.flags.owndata
        assert face.base is not None and face.base.nbytes == face.nbytes == 2344 * 1288 * 3
    assert scan.front is scan[0] and scan.back is scan[1]
    assert (scan.dpi, scan.orientation, scan.faces_swapped) == (600, "as fed", False)
    assert scan.orientation_cue is None


@pytest.mark.parametrize("colour", COLOURS)
def test_300_dpi_keeps_every_second_pixel_of_every_second_row(unit_address, colour):
    with rlx420.open(unit_address) as unit:
        whole = unit.scan(colour=colour, card="frame")
        front, back = unit.scan(colour=colour, dpi=300, card="frame")
    assert front.shape[:2] == back.shape[:2] == (1172, 644)
    np.testing.assert_array_equal(front, whole.front[::2, ::2])
    np.testing.assert_array_equal(back, whole.back[::2, ::2])


# At 300 dpi a row is made of a pair of lines: the odd line out is not a row.
@pytest.mark.parametrize("dpi, rows", [(600, 301), (300, 150)])
def test_a_part_of_the_card_is_its_first_lines(unit_address, dpi, rows):
    with rlx420.open(unit_address) as unit:
        whole = unit.scan(card="frame")
        front, back = unit.scan(lines=301, dpi=dpi)
    step = 600 // dpi
    assert front.shape == (rows, 1288 // step, 3)
    np.testing.assert_array_equal(front, whole.front[:rows * step:step, ::step])
    np.testing.assert_array_equal(back, whole.back[:rows * step:step, ::step])


def test_progress_counts_the_rows_up_to_all_of_them(unit_address):
    reports = []
    with rlx420.open(unit_address) as unit:
        unit.scan(colour=False, progress=lambda done, total: reports.append((done, total)))
    assert reports and reports[-1] == (2344, 2344)
    done = [d for d, _ in reports]
    assert done == sorted(done) and all(total == 2344 for _, total in reports)


@pytest.mark.unit_env(RLX420_SIM_CARDS="2")
def test_an_ejected_card_is_never_scanned_again(unit_address):
    with rlx420.open(unit_address) as unit:
        for _ in range(2):
            unit.scan(colour=False, lines=8)
            unit.eject()
            assert unit.status().place == rlx420.Place.AT_SLOT
        # Both cards were taken out; drawing the last one back in would be a third scan.
        with pytest.raises(rlx420.NoCard) as none:
            unit.scan(colour=False, lines=8, timeout=0.5)
        assert none.value.result_name == "RLX420_E_NO_CARD"
        assert unit.status().place == rlx420.Place.NONE


@pytest.mark.unit_env(RLX420_SIM_CARDS="2")
@pytest.mark.parametrize("then, place", [("eject", rlx420.Place.AT_SLOT),
                                         ("keep", rlx420.Place.KEPT)])
def test_then_moves_the_card_with_its_stripe_read_first(unit_address, then, place):
    with rlx420.open(unit_address) as unit:
        scan = unit.scan(colour=False, lines=8, then=then)
        assert unit.status().place == place
        assert scan.front.shape == (8, 1288)
        assert scan.stripe is not None and scan.stripe.complete
        assert scan.stripe[1] == ";4000123456789010=29121010000000000?"
        # Without then the card stays for its own stripe read.
        assert unit.scan(colour=False, lines=8).stripe is None
        assert unit.status().place == rlx420.Place.INSIDE
        with pytest.raises(ValueError):
            unit.scan(then="return")


def test_a_scan_gives_the_upright_card_unless_the_frame_is_asked_for(unit_address):
    with rlx420.open(unit_address) as unit:
        scan = unit.scan()
        frame = unit.scan(card="frame")
        part = unit.scan(lines=8)
    assert scan.orientation == "upright" and scan.orientation_cue is not None
    # Cut out at its true size (an ID-1 card, whichever way it reads).
    sides = sorted((scan.width_mm, scan.height_mm))
    assert abs(sides[0] - 54.0) < 1.5 and abs(sides[1] - 85.6) < 1.5
    assert frame.front.shape == (2344, 1288, 3) and frame.orientation == "as fed"
    assert part.front.shape == (8, 1288, 3)
