// kiosk.js: the service's own kiosk page. It waits for a card at the slot, has it scanned (the
// service's automatic mode does that itself when it is on), shows both faces upright with the
// card's data, and the progress while it scans. A token, when the service wants one, is given
// in the page's address after '#token='.
import { Rlx420 } from "/rlx420.js";

const token = new URLSearchParams(location.hash.slice(1)).get("token");
const unit = new Rlx420({ token });
const $ = (id) => document.getElementById(id);
const state = { auto: false, scanning: false, wanted: false, shown: [], showing: 0 };

function say(prompt, detail = "") {
  $("prompt").textContent = prompt;
  $("detail").textContent = detail;
}

// `key` names the value for other scripts and tests (data-field); the text is what people read.
function field(list, name, value, key = "") {
  if (value === null || value === undefined || value === "") return;
  const dt = document.createElement("dt");
  dt.textContent = name;
  const dd = document.createElement("dd");
  dd.textContent = String(value);
  if (key) dd.dataset.field = key;
  list.append(dt, dd);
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

async function showChip(card) {
  const panel = $("chip");
  const list = $("chip-fields");
  list.replaceChildren();
  $("chip-figure").hidden = true;
  if (state.chipPhoto) URL.revokeObjectURL(state.chipPhoto);
  state.chipPhoto = null;
  if (!card.chip_read) {
    panel.hidden = true;
    return;
  }
  panel.hidden = false;
  const check = $("chip-check");
  delete check.dataset.agree;
  const chip = card.chip;
  if (!chip) {
    check.textContent = kChipStatus[card.chip_read.status] || kChipStatus.failed;
    return;
  }
  const r = chip.readable;
  field(list, "Name", r.name, "chip_name");
  field(list, "Sex", chip.latin.sex ? `${r.sex} (${chip.latin.sex})` : r.sex, "chip_sex");
  field(list, "Nation", chip.latin.nation ? `${r.nation} (${chip.latin.nation})` : r.nation, "chip_nation");
  field(list, "Date of birth", r.birth_date, "chip_birth_date");
  field(list, "Number", r.number, "chip_number");
  field(list, "Address", r.address, "chip_address");
  field(list, "Valid", `${r.valid_from} – ${r.valid_until}`, "chip_valid");
  const checks = (card.cross_checks || []).filter((c) => c.sources.includes("chip"));
  if (checks.length === 0) check.textContent = "Nothing printed to check the chip against";
  else if (checks.every((c) => c.agree)) check.textContent = "Chip and print agree";
  else check.textContent = `Chip and print differ: ${checks.flatMap((c) => c.differ).join(", ").replaceAll("_", " ")}`;
  if (checks.length) check.dataset.agree = String(checks.every((c) => c.agree));
  if (!chip.photo) {
    field(list, "Photo", "not decoded (the card issuer's decoder is not installed)", "chip_photo");
    return;
  }
  const url = await unit.fileUrl(chip.photo);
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
  field(list, "Size", `${card.width_mm.toFixed(1)} × ${card.height_mm.toFixed(1)} mm`);
  field(list, "Orientation", card.orientation);
  if (!card.stripe_fields)
    for (const track of card.tracks || []) if (track.data) field(list, `Track ${track.track}`, track.data);
  $("faces").hidden = false;
  $("data").hidden = false;
  await Promise.all([...loaded, showChip(card).catch(() => {})]);
  if (mine === state.showing && card.chip_read) document.body.dataset.chip = String(card.card);
  if (mine === state.showing) document.body.dataset.card = String(card.card);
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
      if (error.error !== "RLX420_E_SEQUENCE") say("The card was not scanned", error.message);
    }
  }
  state.scanning = false;
}

function onEvent(event) {
  switch (event.event) {
    case "hello":
      state.auto = Boolean(event.unit && event.unit.auto);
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
      say("Scanning…", "Please wait");
      $("progress").value = 0;
      $("progress").hidden = false;
      break;
    case "scan-progress":
      $("progress").value = event.total ? (100 * event.rows) / event.total : 0;
      break;
    case "card-done":
      $("progress").hidden = true;
      say("Please take your card", `Card ${event.card.card} scanned`);
      show(event.card).catch((error) => say("The card's faces could not be shown", error.message));
      break;
    case "scan-failed":
      $("progress").hidden = true;
      say("The card was not scanned", event.error.message);
      break;
    case "card-kept":
      say("The card was kept", "Lay the next card at the slot");
      break;
    case "card-taken":
      say("Lay a card at the slot", "");
      $("chip").hidden = true;
      break;
    case "unit-gone":
      say("The card scanner is not connected", "Waiting for it…");
      break;
    case "unit-back":
      say("Lay a card at the slot", "The card scanner is back");
      break;
  }
}

$("scan").addEventListener("click", scan);
for (const [id, act] of [["eject", () => unit.eject()], ["keep", () => unit.keep()], ["cancel", () => unit.cancel()]])
  $(id).addEventListener("click", () => act().catch((error) => say("Not done", error.message)));
unit.events(onEvent, {
  onState(connected) {
    document.body.dataset.connected = String(connected);
    if (!connected) say("Connecting to the card scanner…");
  },
});
