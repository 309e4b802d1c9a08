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
    # Paced, so that each card stays on the page a few seconds before the next one replaces it.
    env = {"RLX420_SIM_CARDS": "id,portrait", "RLX420_SIM_PACE": "8000000"}
    with Daemon(env=env, settings=settings) as daemon:
        browser.call("Page.navigate", session=True, url=daemon.origin + "/")
        for number in (1, 2):
            browser.wait_for(f"document.body.dataset.card === '{number}'")
            design = daemon.reported()[number - 1]["design"]
            sizes = browser.evaluate("['front', 'back'].map(f => { const i = document.getElementById(f);"
                                     " return [i.naturalWidth, i.naturalHeight]; })")
            assert [tuple(s) for s in sizes] == [UPRIGHT[design]] * 2
            text = browser.evaluate("document.getElementById('data').innerText")
            assert f"Card {number}" in text and "85.6" in text
            # The card's data in large type: the document number of the zone the unit printed
            # (a TD1 zone's first line holds it from its sixth character).
            zone = daemon.reported()[number - 1]["zone"]
            shown = browser.evaluate("Object.fromEntries([...document.querySelectorAll('#fields dd')]"
                                     ".map(d => [d.dataset.field, d.textContent]))")
            if zone:
                assert len(zone["lines"]) == 3 and len(zone["lines"][0]) == 30
                assert shown["document_number"] == zone["lines"][0][5:14].rstrip("<")
                assert shown["zone"] == "TD1, valid"
                assert shown["mrz"] == " ".join(zone["lines"])
                size = browser.evaluate("parseFloat(getComputedStyle(document.querySelector("
                                        "'[data-field=document_number]')).fontSize)")
                assert size >= 30
            else:
                assert "document_number" not in shown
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
            assert browser.evaluate("document.body.dataset.card") == str(number), "checked too late"
        # Keyboard: the actions are reached with Tab, in order.
        browser.evaluate("document.activeElement && document.activeElement.blur()")
        browser.key("Tab", "Tab", 9)
        assert browser.evaluate("document.activeElement.id") == "scan"
        browser.key("Tab", "Tab", 9)
        assert browser.evaluate("document.activeElement.id") == "eject"
        font = browser.evaluate("parseFloat(getComputedStyle(document.getElementById('prompt')).fontSize)")
        assert font >= 40


def test_a_page_of_an_allowed_origin_uses_the_module_and_others_cannot(browser, tmp_path):
    """A page served elsewhere (another origin: localhost at another port) imports /rlx420.js
    from the service and scans; the same page from an origin not allowed is refused."""
    import http.server
    import threading

    page = tmp_path / "index.html"

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=str(tmp_path), **kwargs)

        def log_message(self, *args):
            pass

    servers = [http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet) for _ in range(2)]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    allowed, refused = (f"http://localhost:{s.server_address[1]}" for s in servers)
    try:
        with Daemon(env={"RLX420_SIM_CARDS": "id"}, settings={"allowed_origins": allowed}) as daemon:
            page.write_text(f"""<!DOCTYPE html><html><body><img id="front"><script type="module">
import {{ Rlx420 }} from "{daemon.origin}/rlx420.js";
const unit = new Rlx420();
unit.events(async (e) => {{
  if (e.event === "hello") document.body.dataset.hello = "1";
}});
try {{
  const card = await unit.scan({{ card: "upright" }});
  document.getElementById("front").src = await unit.faceUrl(card, "front");
  document.body.dataset.result = "card " + card.card;
}} catch (error) {{
  document.body.dataset.result = "refused";
}}
</script></body></html>""")
            browser.call("Page.navigate", session=True, url=allowed + "/index.html")
            assert browser.wait_for("document.body.dataset.result") == "card 1"
            assert browser.wait_for("document.body.dataset.hello") == "1"
            browser.wait_for("document.getElementById('front').naturalWidth === 2022")
            # Not allowed: the module itself is refused, so the page never runs.
            browser.call("Page.navigate", session=True, url=refused + "/index.html")
            browser.wait_for("document.readyState === 'complete'")
            time_spent = browser.evaluate("new Promise(r => setTimeout(() => r(document.body.dataset.result || 'none'), 500))")
            assert time_spent == "none"
            assert len(daemon.reported()) == 1
    finally:
        for server in servers:
            server.shutdown()


@pytest.mark.parametrize("holder, check", [("printed", "Chip and print agree"),
                                           ("other", "Chip and print differ: birth date, expiry date, sex")])
def test_the_chips_holder_shows_beside_the_printed_card(browser, holder, check):
    import os
    from pathlib import Path
    build = Path(os.environ.get("RLX420_TEST_BUILD_DIR", Path(__file__).resolve().parents[2] / "build"))
    env = {"RLX420_SIM_CARDS": "id", "RLX420_SIM_CHIP": holder,
           "RLX420_SYSTEM_DIR": str(build / "tests" / "decoder" / "recording")}
    with Daemon(env=env) as daemon:
        browser.call("Page.navigate", session=True, url=daemon.origin + "/")
        # Shown with the card; the holder's panel is cleared once the card is taken, which at
        # the virtual unit may come at once, so what it showed is read from its content.
        browser.wait_for("document.body.dataset.chip === '1'")
        shown = browser.evaluate("Object.fromEntries([...document.querySelectorAll('#chip-fields dd')]"
                                 ".map(d => [d.dataset.field, d.textContent]))")
        assert shown["chip_name"] == ("王小明" if holder == "printed" else "李华")
        assert shown["chip_birth_date"] == ("1990-03-07" if holder == "printed" else "1985-11-22")
        assert browser.evaluate("document.getElementById('chip-check').textContent") == check
        size = browser.evaluate("(() => { const i = document.getElementById('chip-photo');"
                                " return [i.naturalWidth, i.naturalHeight]; })()")
        assert size == [102, 126]
