"""The kiosk page in Debian's headless Chromium: each card of the virtual unit's pile appears on
the page upright, with its data, as it is fed; the screenshot shows both faces; everything is on
one screen at the kiosks' sizes; the holder's data go when the card is taken, after the idle
time and when the service stops; every tap is answered at once."""

from __future__ import annotations

import io
import json
import os
from pathlib import Path

import pytest
from PIL import Image, ImageStat

from devtools import CHROMIUM, Browser
from webtest import WINDOWS_DAEMON, Daemon

UPRIGHT = {"id": (2022, 1275), "portrait": (1275, 2022), "small": (1890, 1181)}


# The virtual unit's person takes an ejected card at once: the page would clear it as soon as
# it is shown. This holds the service's card-taken events in the page until release() is
# called, as if the person were still at the slot.
HOLD_TAKEN = """(() => {
  const Native = window.WebSocket;
  window.__held = [];
  window.__hold = true;
  window.release = () => { window.__hold = false; for (const f of window.__held.splice(0)) f(); };
  window.WebSocket = class extends Native {
    set onmessage(handler) {
      super.onmessage = (message) => {
        if (window.__hold && String(message.data).includes('"card-taken"')) window.__held.push(() => handler(message));
        else handler(message);
      };
    }
    get onmessage() { return super.onmessage; }
  };
})();"""

SIZES = [(1280, 900), (1920, 1080), (1080, 1920), (1024, 768)]
SHOTS = Path(os.environ.get("RLX420_TEST_BUILD_DIR", ".")) / "web-screenshots"


@pytest.fixture
def browser():
    browser = Browser()
    yield browser
    browser.close()


def holding_taken(browser):
    browser.call("Page.addScriptToEvaluateOnNewDocument", session=True, source=HOLD_TAKEN)


def shown_fields(browser) -> dict:
    return browser.evaluate("Object.fromEntries([...document.querySelectorAll('#fields dd')]"
                            ".map(d => [d.dataset.field, d.textContent]))")


def cleared(browser) -> bool:
    return browser.evaluate("""document.getElementById('faces').hidden && document.getElementById('data').hidden
        && !document.getElementById('front').getAttribute('src') && !document.getElementById('fields').textContent
        && !('card' in document.body.dataset)""")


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
        holding_taken(browser)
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
            shown = shown_fields(browser)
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
        # The card taken: its holder's data go, and the page asks for the next card.
        browser.evaluate("window.release()")
        browser.wait_for("document.getElementById('faces').hidden")
        assert cleared(browser)
        assert browser.evaluate("document.getElementById('prompt').textContent") == "Lay a card at the slot"


ON_SCREEN = ["prompt", "detail", "front", "back", "data", "chip", "scan", "eject", "keep", "cancel"]


def test_everything_is_on_one_screen_at_each_kiosk_size(browser):
    """A card with a zone shown at each size: the prompt, both faces whole, every field of its
    data (the zone's lines last) and the four buttons inside the screen, nothing to scroll."""
    SHOTS.mkdir(parents=True, exist_ok=True)
    with Daemon(env={"RLX420_SIM_CARDS": "id"}) as daemon:
        holding_taken(browser)
        browser.call("Page.navigate", session=True, url=daemon.origin + "/")
        browser.wait_for("document.body.dataset.card === '1'")
        assert "mrz" in shown_fields(browser)
        for width, height in SIZES:
            browser.call("Emulation.setDeviceMetricsOverride", session=True, width=width, height=height,
                         deviceScaleFactor=1, mobile=False)
            browser.wait_for(f"innerWidth === {width} && innerHeight === {height}")
            (SHOTS / f"kiosk-{width}x{height}.png").write_bytes(browser.screenshot())
            boxes = browser.evaluate(
                "Object.fromEntries([...%s.map(id => document.getElementById(id)),"
                " ...document.querySelectorAll('#fields > div')].map((e, i) => { const r = e.getBoundingClientRect();"
                " return [e.id || 'field ' + i, [r.left, r.top, r.right, r.bottom]]; }))" % json.dumps(ON_SCREEN))
            for name, (left, top, right, bottom) in boxes.items():
                assert left >= 0 and top >= 0 and right <= width + 0.5 and bottom <= height + 0.5, \
                    f"{name} at {width}x{height}: {(left, top, right, bottom)}"
                assert right > left and bottom > top, f"{name} at {width}x{height} is empty"
            # Nor hidden by the panel that holds them.
            panel = boxes["data"]
            for name, (left, top, right, bottom) in boxes.items():
                if name.startswith("field"):
                    assert bottom <= panel[3] + 0.5 and right <= panel[2] + 0.5, f"{name} at {width}x{height}"
            for face in ("front", "back"):
                left, top, right, bottom = boxes[face]
                # Large enough to see the photo and read the print.
                assert (right - left) * (bottom - top) >= 0.04 * width * height, f"{face} at {width}x{height}"
            assert browser.evaluate("document.scrollingElement.scrollHeight <= innerHeight"
                                    " && document.scrollingElement.scrollWidth <= innerWidth")


def test_the_holder_goes_after_the_idle_time_and_when_the_service_stops(browser):
    with Daemon(env={"RLX420_SIM_CARDS": "id"}, settings={"clear_after": "2"}) as daemon:
        holding_taken(browser)
        browser.call("Page.navigate", session=True, url=daemon.origin + "/")
        browser.wait_for("document.body.dataset.card === '1'")
        # The card is still at the slot (its card-taken held), but nobody touched the page.
        browser.wait_for("document.getElementById('faces').hidden", timeout=10)
        assert cleared(browser)
        assert browser.evaluate("document.getElementById('prompt').textContent") == "Lay a card at the slot"
    with Daemon(env={"RLX420_SIM_CARDS": "id"}) as daemon:
        browser.call("Page.navigate", session=True, url=daemon.origin + "/")
        browser.wait_for("document.body.dataset.card === '1'")
        assert shown_fields(browser)
    # The service stopped with the card on screen.
    browser.wait_for("document.body.dataset.connected === 'false'", timeout=20)
    assert cleared(browser)


def test_every_tap_is_answered_at_once_and_an_error_is_in_the_prompt(browser):
    with Daemon(env={"RLX420_SIM_CARDS": "0"}) as daemon:
        browser.call("Page.navigate", session=True, url=daemon.origin + "/")
        browser.wait_for("document.body.dataset.connected === 'true'")
        prompt = "document.getElementById('prompt').textContent"
        # The answer is on screen in the same turn of the page as the tap.
        assert browser.evaluate(f"(document.getElementById('scan').click(), {prompt})") == "Lay a card at the slot"
        assert browser.evaluate("document.body.dataset.state") == "busy"
        assert browser.evaluate(f"(document.getElementById('cancel').click(), {prompt})") == "Cancelling…"
        browser.wait_for(f"{prompt} === 'Cancelled'", timeout=10)
        # With no card inside, an eject fails: said in the prompt, which is always on screen.
        assert browser.evaluate(f"(document.getElementById('eject').click(), {prompt})") == "Ejecting the card…"
        browser.wait_for("document.body.dataset.state === 'error'", timeout=10)
        assert browser.evaluate(f"{prompt}") == "Not done"
        top = browser.evaluate("document.getElementById('detail').getBoundingClientRect().bottom")
        assert 0 < top <= browser.evaluate("innerHeight")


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


@pytest.mark.parametrize("holder, check", [("printed", "agrees with the print"),
                                           ("other", "differs from the print: birth date, expiry date, sex")])
def test_the_chips_holder_shows_beside_the_printed_card_until_it_is_taken(browser, holder, check):
    build = Path(os.environ.get("RLX420_TEST_BUILD_DIR", Path(__file__).resolve().parents[2] / "build"))
    env = {"RLX420_SIM_CARDS": "id", "RLX420_SIM_CHIP": holder,
           "RLX420_SYSTEM_DIR": str(build / "tests" / "decoder" / "recording")}
    with Daemon(env=env) as daemon:
        holding_taken(browser)
        browser.call("Page.navigate", session=True, url=daemon.origin + "/")
        browser.wait_for("document.body.dataset.chip === '1'")
        assert browser.evaluate("document.getElementById('chip').hidden") is False
        shown = browser.evaluate("Object.fromEntries([...document.querySelectorAll('#chip-fields dd')]"
                                 ".map(d => [d.dataset.field, d.textContent]))")
        assert shown["chip_name"] == ("王小明" if holder == "printed" else "李华")
        assert shown["chip_birth_date"] == ("1990-03-07" if holder == "printed" else "1985-11-22")
        assert shown["chip_sex_nation"] == ("男性 · 汉族" if holder == "printed" else "女性 · 回族")
        assert browser.evaluate("document.getElementById('chip-check').textContent") == check
        size = browser.evaluate("(() => { const i = document.getElementById('chip-photo');"
                                " return [i.naturalWidth, i.naturalHeight]; })()")
        if WINDOWS_DAEMON:
            # No issuer's decoder for the Windows service here: the panel says so.
            assert size == [0, 0]
            assert browser.evaluate("document.getElementById('chip-nophoto').textContent") == \
                "no photo (no decoder)"
        else:
            assert size == [102, 126]
        # Under the printed card's faces, beside its data, both inside the screen.
        boxes = browser.evaluate("['data', 'chip', 'faces'].map(id => { const r = document.getElementById(id)"
                                 ".getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; })")
        width, height = browser.evaluate("[innerWidth, innerHeight]")
        for left, top, right, bottom in boxes:
            assert right - left > 100 and 0 <= left and right <= width and bottom <= height
        assert boxes[1][1] >= boxes[2][3] - 1 and boxes[1][2] <= boxes[0][0] + 1
        # The card taken: the chip's holder goes with the printed card's data.
        browser.evaluate("window.release()")
        browser.wait_for("document.getElementById('chip').hidden === true")
        assert browser.evaluate("document.querySelectorAll('#chip-fields dd').length") == 0
        assert browser.evaluate("document.getElementById('chip-photo').hasAttribute('src')") is False
