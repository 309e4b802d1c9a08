// rlx420.js: the client module of rlx420d, for kiosk pages. Import it from the service's own
// origin (or from an origin the service allows):
//
//   import { Rlx420 } from "http://127.0.0.1:4200/rlx420.js";
//   const unit = new Rlx420();
//   unit.events(event => { if (event.event === "card-done") show(event.card); });
//   const card = await unit.scan({ colour: true, dpi: 600, card: "upright" });

/** A refusal or failure of the service: its HTTP status, its error name and sentence. */
export class Rlx420Error extends Error {
  constructor(status, body) {
    super(body && body.message ? body.message : `rlx420d answered ${status}`);
    this.status = status;
    this.error = body && body.error ? body.error : "http_" + status;
    this.result = body && "result" in body ? body.result : null;
    this.body = body;
  }
}

export class Rlx420 {
  /**
   * @param {object} [options]
   * @param {string} [options.base] the service's address, e.g. "http://127.0.0.1:4200"; by
   *   default the origin this module was loaded from.
   * @param {string} [options.token] the bearer token, when the service has one set.
   */
  constructor({ base, token } = {}) {
    this.base = (base || new URL(import.meta.url).origin).replace(/\/$/, "");
    this.token = token || null;
  }

  async #call(method, path, body) {
    const headers = {};
    if (this.token) headers.Authorization = `Bearer ${this.token}`;
    let data;
    if (method === "POST") {
      headers["Content-Type"] = "application/json";
      data = JSON.stringify(body || {});
    }
    const response = await fetch(this.base + path, { method, headers, body: data, cache: "no-store" });
    const text = await response.text();
    let json = null;
    try { json = text ? JSON.parse(text) : null; } catch { json = null; }
    if (!response.ok) throw new Rlx420Error(response.status, json);
    return json;
  }

  /** The unit's status and version. */
  unit() { return this.#call("GET", "/api/v1/unit"); }

  /**
   * Draws a card in (waiting up to `wait` seconds for one), scans it and moves it as asked.
   * @param {object} [options] colour (true), dpi (600 or 300), card ("upright", "deskew",
   *   "crop", "frame"), then ("eject", "keep", "stay"), wait (seconds), read (the card's data),
   *   chip (the identity card's chip too, beside the card's data).
   * @returns the card's result: its size, orientation, stripe tracks and the URLs of its faces.
   */
  scan(options = {}) { return this.#call("POST", "/api/v1/scan", options); }
  eject() { return this.#call("POST", "/api/v1/eject", {}); }
  keep() { return this.#call("POST", "/api/v1/keep", {}); }
  cancel() { return this.#call("POST", "/api/v1/cancel", {}); }
  /** Scans every card laid at the slot (with the scan options given) or stops doing so. */
  setAuto(enabled, scan) {
    return this.#call("POST", "/api/v1/auto", scan ? { enabled, scan } : { enabled });
  }
  /** A card still held, by the id its result gives (`card.id`). */
  card(id) { return this.#call("GET", `/api/v1/cards/${encodeURIComponent(id)}`); }
  /** Reads the identity card in the contactless reader's field: its `chip` and `chip_read`. */
  idcard() { return this.#call("POST", "/api/v1/idcard", {}); }

  /**
   * A face of a card as an object URL for an <img> (fetched with the token, which an <img>
   * cannot send). Revoke it with URL.revokeObjectURL when it is no longer shown.
   * @param card the card's result; @param face "front" or "back"; @param format "jpeg" or "png".
   */
  async faceUrl(card, face, format = "jpeg") {
    return this.fileUrl(card.faces[face][format]);
  }

  /** A file the service serves (a face, the chip's photo) as an object URL, fetched with the token. */
  async fileUrl(path) {
    const headers = this.token ? { Authorization: `Bearer ${this.token}` } : {};
    const response = await fetch(this.base + path, { headers, cache: "no-store" });
    if (!response.ok) {
      let json = null;
      try { json = await response.json(); } catch { json = null; }
      throw new Rlx420Error(response.status, json);
    }
    return URL.createObjectURL(await response.blob());
  }

  /**
   * Calls onEvent with every event of the service, in order: hello, card-at-slot, card-drawn,
   * scan-progress, card-done, scan-failed, card-ejected, card-kept, card-taken, unit-gone,
   * unit-back, auto. Reconnects by itself; onState(true|false) says whether it is connected.
   * @returns {{close(): void}}
   */
  events(onEvent, { onState } = {}) {
    const url = this.base.replace(/^http/, "ws") + "/api/v1/events";
    const protocols = ["rlx420.v1"];
    if (this.token) protocols.push(`bearer.${this.token}`);
    let socket = null;
    let stopped = false;
    let delay = 250;
    const open = () => {
      socket = new WebSocket(url, protocols);
      socket.onopen = () => { delay = 250; if (onState) onState(true); };
      socket.onmessage = (message) => {
        let event;
        try { event = JSON.parse(message.data); } catch { return; }
        onEvent(event);
      };
      socket.onclose = () => {
        if (onState) onState(false);
        if (!stopped) setTimeout(open, delay);
        delay = Math.min(delay * 2, 5000);
      };
    };
    open();
    return { close() { stopped = true; if (socket) socket.close(); } };
  }
}
