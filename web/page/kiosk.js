// kiosk.js: the service's own kiosk page. It waits for a card at the slot, has it scanned (the
// service's automatic mode does that itself when it is on), shows both faces upright with the
// card's data and, in a panel beside it, the holder its chip names, and the progress while it
// scans. The holder's data stay on screen only while
// their card is at the slot: the page clears them when the card is taken, when the unit or the
// service goes, and after the service's clear_after seconds. A token, when the service wants
// one, is given in the page's address after '#token='.
import { Rlx420 } from "/rlx420.js";

const token = new URLSearchParams(location.hash.slice(1)).get("token");
const unit = new Rlx420({ token });
const $ = (id) => document.getElementById(id);
const state = { auto: false, scanning: false, wanted: false, shown: [], showing: 0, clearAfter: 60, clearTimer: 0, chipPhoto: null };

// `mood` colours the prompt: "waiting", "busy", "done" or "error".
function say(prompt, detail = "", mood = "waiting") {
  $("prompt").textContent = prompt;
  $("detail").textContent = detail;
  document.body.dataset.state = mood;
}

// Forgets the card on screen: its faces, its data and its number.
function clearCard() {
  ++state.showing;  // a card still loading is not shown either
  clearTimeout(state.clearTimer);
  for (const url of state.shown) URL.revokeObjectURL(url);
  state.shown = [];
  for (const face of ["front", "back"]) $(face).removeAttribute("src");
  $("fields").replaceChildren();
  $("number").textContent = "";
  $("summary").textContent = "";
  $("faces").hidden = true;
  $("data").hidden = true;
  $("progress").hidden = true;
  delete document.body.dataset.card;
  clearChip();
}

// Forgets the chip's holder on screen.
function clearChip() {
  if (state.chipPhoto) URL.revokeObjectURL(state.chipPhoto);
  state.chipPhoto = null;
  $("chip-photo").removeAttribute("src");
  $("chip-figure").hidden = true;
  $("chip-nophoto").hidden = true;
  $("chip-fields").replaceChildren();
  $("chip-check").textContent = "";
  delete $("chip-check").dataset.agree;

  $("chip").hidden = true;
  delete document.body.dataset.chip;
}

// `key` names the value for other scripts and tests (data-field); the text is what people read.
function field(list, name, value, key = "") {
  if (value === null || value === undefined || value === "") return;
  const row = document.createElement("div");
  const dt = document.createElement("dt");
  dt.textContent = name;
  const dd = document.createElement("dd");
  dd.textContent = String(value);
  if (key) dd.dataset.field = key;
  if (key === "mrz" || key === "aamva_address") row.className = "wide";
  row.append(dt, dd);
  list.append(row);
}

const joined = (...parts) => parts.filter((part) => part).join(" ");

// The card's data as read by the library: the zone, the codes (with a licence's AAMVA fields)
// and the stripe, its card number as the service gives it (masked).
function cardData(list, card) {
  const zone = card.mrz;
  if (zone) {
    const f = zone.fields || {};
    field(list, "Name", joined(f.given_names, f.surname), "name");
    field(list, "Document number", f.document_number, "document_number");
    field(list, "Date of birth", f.birth_date, "birth_date");
    field(list, "Expiry date", f.expiry_date, "expiry_date");
    field(list, "Zone", `${zone.format}, ${zone.valid ? "valid" : "NOT valid (a check digit fails)"}`, "zone");
  }
  for (const code of card.barcodes || []) {
    const aamva = code.aamva && code.aamva.fields;
    if (!aamva) {
      field(list, code.format, code.text, "barcode");
      continue;
    }
    field(list, "Bar code", `${code.format} (AAMVA)`, "barcode");
    field(list, "Name", joined(aamva.given_names, aamva.family_name), "aamva_name");
    field(list, "Licence number", aamva.document_number, "aamva_document_number");
    field(list, "Date of birth", aamva.birth_date, "aamva_birth_date");
    field(list, "Issue date", aamva.issue_date, "aamva_issue_date");
    field(list, "Expiry date", aamva.expiry_date, "aamva_expiry_date");
    field(list, "Address", aamva.address, "aamva_address");
  }
  const stripe = card.stripe_fields;
  const track = stripe && (stripe.track1 || stripe.track2);
  if (track) {
    field(list, "Card number", track.card_number, "card_number");
    field(list, "Card holder", track.name, "card_holder");
    field(list, "Card expiry", track.expiry, "card_expiry");
  }
}

// The chip's holder as the library reads it, beside the printed card's data, and whether chip
// and print agree (the library's cross-checks).
const kChipStatus = {
  no_chip: "No chip answered in the reader's field",
  not_an_identity_card: "The card in the reader's field is not an identity card",
  failed: "The chip could not be read",
  photo_not_stored: "The chip was read; its photo could not be stored",
};

async function showChip(card, mine) {
  clearChip();
  if (!card.chip_read) return;
  const list = $("chip-fields");
  const check = $("chip-check");
  const chip = card.chip;
  if (!chip) {
    check.textContent = kChipStatus[card.chip_read.status] || kChipStatus.failed;
    $("chip").hidden = false;
    return;
  }
  const r = chip.readable;
  const latin = chip.latin || {};
  field(list, "Name", r.name, "chip_name");
  // Sex and nation by the national tables' names, their romanised names for the title.
  field(list, "Sex, nation", `${r.sex} · ${r.nation}`, "chip_sex_nation");
  const named = list.lastElementChild && list.lastElementChild.querySelector("dd");
  if (named) named.title = [latin.sex, latin.nation].filter((n) => n).join(", ");
  field(list, "Date of birth", r.birth_date, "chip_birth_date");
  field(list, "Number", r.number, "chip_number");
  const checks = (card.cross_checks || []).filter((c) => c.sources.includes("chip"));
  if (checks.length === 0) check.textContent = "nothing printed to check it against";
  else if (checks.every((c) => c.agree)) check.textContent = "agrees with the print";
  else check.textContent = `differs from the print: ${checks.flatMap((c) => c.differ).join(", ").replaceAll("_", " ")}`;
  if (checks.length) check.dataset.agree = String(checks.every((c) => c.agree));
  if (!chip.photo) {
    $("chip-nophoto").textContent = "no photo (no decoder)";
    $("chip-nophoto").hidden = false;
  }
  $("chip").hidden = false;
  if (!chip.photo) return;
  const url = await unit.fileUrl(chip.photo);
  if (mine !== state.showing) {
    URL.revokeObjectURL(url);
    return;
  }
  state.chipPhoto = url;
  await new Promise((resolve) => {
    const img = $("chip-photo");
    img.onload = img.onerror = resolve;
    img.src = url;
  });
  $("chip-figure").hidden = false;
}

async function show(card) {
  // Cards may come faster than their faces load: only the latest is shown.
  const mine = ++state.showing;
  const urls = await Promise.all([unit.faceUrl(card, "front"), unit.faceUrl(card, "back")]);
  if (mine !== state.showing) {
    for (const url of urls) URL.revokeObjectURL(url);
    return;
  }
  for (const url of state.shown) URL.revokeObjectURL(url);
  state.shown = urls;
  const loaded = ["front", "back"].map((face, i) => new Promise((resolve) => {
    const img = $(face);
    img.onload = img.onerror = resolve;
    img.src = urls[i];
  }));
  $("number").textContent = card.card;
  const list = $("fields");
  list.replaceChildren();
  cardData(list, card);
  if (card.mrz) field(list, "MRZ", card.mrz.lines.join(" "), "mrz");
  $("summary").textContent = `${card.width_mm.toFixed(1)} × ${card.height_mm.toFixed(1)} mm, ${card.orientation}`;
  if (!card.stripe_fields)
    for (const track of card.tracks || []) if (track.data) field(list, `Track ${track.track}`, track.data);
  $("faces").hidden = false;
  $("data").hidden = false;
  clearTimeout(state.clearTimer);
  if (state.clearAfter > 0)
    state.clearTimer = setTimeout(() => {
      clearCard();
      say("Lay a card at the slot");
    }, state.clearAfter * 1000);
  await Promise.all([...loaded, showChip(card, mine).catch(() => {})]);
  if (mine !== state.showing) return;
  document.body.dataset.card = String(card.card);
  if (card.chip_read) document.body.dataset.chip = String(card.card);
}

// A card laid while the last scan's answer is still on its way is scanned once it is in.
async function scan() {
  state.wanted = true;
  if (state.scanning) return;
  state.scanning = true;
  while (state.wanted) {
    state.wanted = false;
    try {
      await unit.scan({ card: "upright", then: "eject", read: true, chip: true });
    } catch (error) {
      if (error.error !== "RLX420_E_SEQUENCE") fail(error);
    }
  }
  state.scanning = false;
}

// A failed scan or action, said in words for the person at the counter.
function fail(error) {
  $("progress").hidden = true;
  const name = error.error;
  if (name === "RLX420_E_NO_CARD") say("No card was laid at the slot", "Lay a card at the slot, then tap “Scan a card”", "error");
  else if (name === "RLX420_E_CANCELLED") say("Cancelled", "Lay a card at the slot to scan it", "waiting");
  else say("The card was not scanned", error.message, "error");
}

function onEvent(event) {
  switch (event.event) {
    case "hello":
      state.auto = Boolean(event.unit && event.unit.auto);
      if (Number.isFinite(event.clear_after)) state.clearAfter = event.clear_after;
      if (event.unit) say("Lay a card at the slot", "");
      else say("The card scanner is not connected", "Waiting for it…");
      if (event.unit && event.unit.card === "at the slot" && !state.auto) scan();
      break;
    case "auto":
      state.auto = event.enabled;
      break;
    case "card-at-slot":
      say("Card found", "Drawing it in…");
      if (!state.auto) scan();
      break;
    case "card-drawn":
      clearCard();
      say("Scanning…", "Please wait", "busy");
      $("progress").value = 0;
      $("progress").hidden = false;
      break;
    case "scan-progress":
      $("progress").value = event.total ? (100 * event.rows) / event.total : 0;
      break;
    case "card-done":
      $("progress").hidden = true;
      say("Please take your card", `Card ${event.card.card} scanned`, "done");
      show(event.card).catch((error) => say("The card's faces could not be shown", error.message));
      break;
    case "scan-failed":
      fail(event.error);
      break;
    case "card-kept":
      say("The card was kept", "Lay the next card at the slot");
      break;
    case "card-taken":
      clearCard();
      say("Lay a card at the slot", "");
      break;
    case "unit-gone":
      clearCard();
      say("The card scanner is not connected", "Waiting for it…", "error");
      break;
    case "unit-back":
      say("Lay a card at the slot", "The card scanner is back");
      break;
  }
}

// Every tap is answered at once, in the prompt, before the service has answered it.
async function tapped(button, saying, act) {
  button.setAttribute("aria-busy", "true");
  say(...saying);
  try {
    return await act();
  } finally {
    button.removeAttribute("aria-busy");
  }
}

$("scan").addEventListener("click", () =>
  tapped($("scan"), ["Lay a card at the slot", "Waiting for a card… (Cancel stops)", "busy"], scan));
for (const [id, saying, act, done] of [
  ["eject", "Ejecting the card…", () => unit.eject(), "Please take your card"],
  ["keep", "Keeping the card…", () => unit.keep(), "The card was kept"],
  ["cancel", "Cancelling…", () => unit.cancel(), null],
])
  $(id).addEventListener("click", () =>
    tapped($(id), [saying, "", "busy"], act)
      .then((answer) => {
        if (done) say(done, "", "done");
        else if (answer && !answer.cancelled) say("Nothing to cancel", "Lay a card at the slot");
      })
      .catch((error) => say("Not done", error.message, "error")));
unit.events(onEvent, {
  onState(connected) {
    document.body.dataset.connected = String(connected);
    if (!connected) {
      // The service stopped or the network went: nothing shown may outlive it.
      clearCard();
      say("Connecting to the card scanner…", "", "error");
    }
  },
});
