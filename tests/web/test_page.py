"""The kiosk page in Debian's headless Chromium: each card of the virtual unit's pile appears on
the page upright, with its data, as it is fed; the screenshot shows both faces."""

from __future__ import annotations

import io
import json

import pytest
from PIL import Image, ImageStat

from devtools import CHROMIUM, Browser
from webtest import Daemon

UPRIGHT = {"id": (2022, 1275), "portrait": (1275, 2022), "small": (1890, 1181)}


@pytest.fixture
def browser():
    browser = Browser()
    yield browser
    browser.close()


def face_box(browser, face):
    return browser.evaluate(
        f"(() => {{ const r = document.getElementById('{face}').getBoundingClientRect();"
        f" return [r.left, r.top, r.right, r.bottom]; }})()")


@pytest.mark.parametrize("auto", [False, True], ids=["page-scans", "service-scans"])
def test_each_card_of_the_pile_shows_upright_with_its_data(browser, auto):
    settings = {"auto_scan": "on"} if auto else {}
    with Daemon(env={"RLX420_SIM_CARDS": "id,portrait"}, settings=settings) as daemon:
        browser.call("Page.navigate", session=True, url=daemon.origin + "/")
        for number in (1, 2):
            browser.wait_for(f"document.body.dataset.card === '{number}'")
            design = daemon.reported()[number - 1]["design"]
            sizes = browser.evaluate("['front', 'back'].map(f => { const i = document.getElementById(f);"
                                     " return [i.naturalWidth, i.naturalHeight]; })")
            assert [tuple(s) for s in sizes] == [UPRIGHT[design]] * 2
            text = browser.evaluate("document.getElementById('data').innerText")
            assert f"Card {number}" in text and "85.6" in text
            shot = Image.open(io.BytesIO(browser.screenshot())).convert("L")
            for face in ("front", "back"):
                left, top, right, bottom = face_box(browser, face)
                assert right - left > 100 and bottom - top > 100
                # The width of the box follows the face's own shape: upright, not as fed.
                ratio = (right - left) / (bottom - top)
                width, height = UPRIGHT[design]
                assert abs(ratio - width / height) < 0.05 * width / height
                region = shot.crop((int(left) + 4, int(top) + 4, int(right) - 4, min(int(bottom) - 4, shot.height)))
                assert ImageStat.Stat(region).stddev[0] > 8, f"{face} of card {number} is blank"
        # Keyboard: the actions are reached with Tab, in order.
        browser.evaluate("document.activeElement && document.activeElement.blur()")
        browser.key("Tab", "Tab", 9)
        assert browser.evaluate("document.activeElement.id") == "scan"
        browser.key("Tab", "Tab", 9)
        assert browser.evaluate("document.activeElement.id") == "eject"
        font = browser.evaluate("parseFloat(getComputedStyle(document.getElementById('prompt')).fontSize)")
        assert font >= 40
