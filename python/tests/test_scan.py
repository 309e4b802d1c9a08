"""Scans through the package equal, pixel for pixel, the faces the tool writes."""

from __future__ import annotations

import numpy as np
import pytest

import rlx420


@pytest.mark.parametrize("colour", [True, False], ids=["colour", "gray"])
def test_both_faces_equal_the_tools_top_row_first(unit_address, tool_faces, colour):
    with rlx420.open(unit_address) as unit:
        front, back = unit.scan(colour=colour)
    tool_front, tool_back = tool_faces[colour]
    assert front.shape == ((2344, 1288, 3) if colour else (2344, 1288))
    assert front.dtype == np.uint8 and front.flags.c_contiguous
    np.testing.assert_array_equal(front, tool_front)
    np.testing.assert_array_equal(back, tool_back)
    # Two different faces: a mix-up of sides or an unfilled buffer would not pass as a card.
    assert not np.array_equal(front, back)
    assert front.std() > 10 and back.std() > 10


@pytest.mark.parametrize("colour", [True, False], ids=["colour", "gray"])
def test_300_dpi_keeps_every_second_pixel_of_every_second_row(unit_address, tool_faces, colour):
    with rlx420.open(unit_address) as unit:
        front, back = unit.scan(colour=colour, dpi=300)
    tool_front, tool_back = tool_faces[colour]
    # The library leaves the last row and column of a halved image unfilled; they are cut.
    assert front.shape[:2] == (1171, 643)
    np.testing.assert_array_equal(front, tool_front[0:2342:2, 0:1286:2])
    np.testing.assert_array_equal(back, tool_back[0:2342:2, 0:1286:2])


def test_a_part_of_the_card_is_its_first_lines(unit_address, tool_faces):
    with rlx420.open(unit_address) as unit:
        first, _ = unit.scan(lines=301)
        again, _ = unit.scan(lines=301)
    np.testing.assert_array_equal(first, tool_faces[True][0][:301])
    np.testing.assert_array_equal(again, first)
