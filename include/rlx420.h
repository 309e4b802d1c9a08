/* rlx420.h: the public C interface of librlx420, the RLX-420TW card scanner library. */
/**
 * \file rlx420.h
 * \brief The public C interface of librlx420, for the RLX-420TW double-sided card scanner.
 *
 * A new host starts with the card session, the first group below: IO_OpenUnit() opens a
 * unit by name, IO_CardDraw() has a card inside, IO_CardScan() delivers both faces (the card
 * cut out and upright if asked), IO_ReadCardData() reads what is printed and encoded on it, and
 * IO_CardEject() hands it back. The plain exports after it are the unit's command table, one
 * export a command, for hosts written against the original library.
 *
 * With the plain exports a host opens one connection with IO_HasScanner(), drives the unit
 * through the IO_* exports and ends with IO_CloseDevice(). Every device export is one command
 * exchange with the unit (or a few, where it says so): the library writes the command, reads
 * the reply and returns a plain integer; no exception ever leaves the library. Call it from
 * one thread at a time.
 *
 * **Results.** A device export documented as returning a *status* returns the unit's status
 * word for the command when the exchange completed (#RLX420_OK, 0, is success; other values
 * are the unit's own) or, when a transfer failed, the fixed result the export names:
 * #RLX420_FAIL_TRANSFER and #RLX420_FAIL_READ, or #RLX420_FAIL_RFID. These share one value
 * space with the unit's statuses: a unit status of 1 or 3 reads like a transfer failure. A
 * command that never reached the unit never answers 0, except IO_ResetDevice(), whose result
 * is the unit's reply word. The diagnostics (IO_SetLogHandler(), `RLX420_DEBUG`) name every failed
 * exchange, its command and the failing stage. A write the unit has not taken within 10 s has
 * failed; so has a reply that has not come within 10 s, and with it the connection, as when the
 * unit goes away: every later exchange fails until the connection is opened anew.
 *
 * **IO_GetDeviceError().** Exports marked "Sets IO_GetDeviceError()" store their result
 * there before returning it; the others leave it alone unless they say otherwise.
 *
 * **No connection.** Before the first IO_HasScanner() that accepted its device type, and
 * after one that did not, each device export answers as on a closed connection
 * (IO_CloseDevice()): its header write fails. Exports that need no transfer
 * (IO_InitCalibdata(), IO_SetCalibdata(), IO_CalibBmpFile()) then answer 1 and do nothing.
 *
 * **Environment.** `RLX420_UNIT` chooses the unit when IO_HasScanner() opens it.
 * On Linux: unset, empty or `usb` (the first attached unit, through libusb), `usb:VVVV:PPPP`,
 * `libusb:BBB:DDD`, `sim` (the built-in virtual unit) or `unix:PATH` (a unit served on a Unix
 * socket). On Windows: unset, empty or `usb` (the unit's EZ-USB generic driver, device
 * `\\.\EZUSB-0`: what a host gets when it sets nothing), `sim`, or `tcp:HOST:PORT` (a unit
 * the Linux tool serves with `rlx420 serve --tcp PORT`).
 * `RLX420_DRIVE_C` is the directory of the fixed files (reference scans, the calibration
 * dump, the trace file). On Linux it defaults to `$XDG_STATE_HOME/rlx420`, else
 * `~/.local/state/rlx420`; on Windows the files are where their paths say, on drive C:
 * (`C:\calibrate.txt`, ...), unless it is set.
 * `RLX420_SYSTEM_DIR` is where the companion libraries are loaded from, by full path. On
 * Linux (`libMQV210Jpeg.so`, `libMQV210WBMP.so`) it defaults to the directory of
 * librlx420.so, else its `rlx420` subdirectory, where installs keep them; on Windows
 * (`MQV210Jpeg.dll`, `MQV210WBMP.dll`) to the system directory (GetSystemDirectory():
 * `C:\Windows\SysWOW64` on 64-bit Windows). `RLX420_DEBUG` sets the diagnostics' threshold
 * (IO_SetLogHandler()). Hosts normally set none of these; tests do.
 *
 * **Fonts.** The virtual unit prints its cards' text, and IO_ReadCardData() reads a zone,
 * with DejaVu Sans and OCR-B: on Linux Debian's fonts-dejavu-core and fonts-ocr-b under
 * `/usr/share/fonts`; on Windows the files in the `fonts` folder beside rlx420.dll, which the
 * Windows package ships.
 *
 * **Null pointers.** A null pointer where an export needs a buffer is refused before anything
 * is sent: a command export answers its write-failure result, the others the failure result
 * they document.
 */
#ifndef RLX420_H
#define RLX420_H

/** \brief Marks an export: visible from librlx420.so, which hides everything else; in the
 * Windows DLL exported by name through its .def file and imported by hosts. */
#if defined(_WIN32)
#if defined(RLX420_BUILDING_LIBRARY)
#define RLX420_API
#else
#define RLX420_API __declspec(dllimport)
#endif
#elif defined(RLX420_BUILDING_LIBRARY)
#define RLX420_API __attribute__((visibility("default")))
#else
#define RLX420_API
#endif

/** \brief The exports' and callbacks' calling convention: `__stdcall` in the 32-bit Windows DLL
 * (the callee clears its arguments, as VB6 `Declare`, Delphi `stdcall` and .NET `DllImport`
 * expect), the platform's own C convention elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define RLX420_CALL __stdcall
#else
#define RLX420_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------
 * The card session (extension): one card's way through the unit, written once in the
 * library so that every host gets the same waits, pixels and errors.
 * ------------------------------------------------------------------------------------- */

/**
 * \defgroup rlx420_session The card session
 *
 * Extension exports, present when #RLX420_API_VERSION is 2 or more. A host opens a unit by
 * name (IO_OpenUnit()), draws a card in (IO_CardDraw()), scans it (IO_CardScan(), or
 * IO_CardScanBegin() / IO_CardScanNext() / IO_CardScanEnd() for rows as they come), reads
 * its stripe (IO_CardReadStripe()), ejects or keeps it (IO_CardEject(), IO_CardKeep()) and,
 * before the next card, the session waits until the ejected one is taken (IO_CardDraw() does
 * that itself; IO_CardWaitTaken() waits on its own).
 *
 * **Results.** Every session export returns #RLX420_OK (0) or one of the `RLX420_E_*` codes
 * below, which never collide with the unit's statuses or the plain exports' results.
 * IO_ResultName() and IO_ResultText() name them. When a unit command failed
 * (#RLX420_E_UNIT), IO_GetDeviceError() holds that command's own result.
 *
 * **Blocking.** IO_CardDraw() and IO_CardWaitTaken() block up to the caller's limit;
 * IO_CardScan() and IO_CardScanNext() block while the unit delivers lines and give up when it
 * delivers none for #RLX420_STALL_LIMIT_MS; every other session export is a few command
 * exchanges (each bounded by the transport: 10 s for a write, 10 s for its reply). Every
 * blocking wait looks for IO_CardCancel() at least every #RLX420_POLL_INTERVAL_MS.
 *
 * **Threads.** Like every export, call the session from one thread at a time, except
 * IO_CardCancel(), which any thread or a signal handler may call at any moment.
 *
 * **Status values.** The unit's device, sensor and card status values have no meaning in
 * the library except through one table, whose defaults are the `RLX420_CARD_STATUS_*`,
 * `RLX420_DEVICE_BUSY_*` and `RLX420_SENSOR_*` values below. A unit whose firmware differs
 * can be described without rebuilding: the files `/etc/rlx420/status.conf` and then
 * `$XDG_CONFIG_HOME/rlx420/status.conf` (`~/.config/rlx420/status.conf`) on Linux;
 * `%ProgramData%\rlx420\status.conf` and then `status.conf` beside rlx420.dll on Windows;
 * then the environment variable `RLX420_STATUS`, each as `key = value` entries (one a line in a
 * file, separated by `;` or `,` in the variable; `#` starts a comment; numbers in decimal or with
 * `0x`), the later overriding the earlier. Keys: `card.none`, `card.at-slot`, `card.inside`,
 * `card.kept` (card status values), `device.cleaning`, `device.motor`, `device.drawing`,
 * `device.programming` (device status bits), `sensor.slot`, `sensor.path`, `sensor.bin-full`
 * (sensor status bits). They are read when IO_OpenUnit() or IO_HasScanner() opens a unit;
 * an entry that cannot be read is reported in the diagnostics and skipped.
 * @{
 */

/** The version of the extension exports this header declares: 1, the plain exports with
 *  IO_SetMessageHandler(), IO_SetTraceLog(), IO_GetLibraryVersion(), IO_SetLogHandler() and
 *  IO_ListUsbUnits(); 2, the card session; 3, RLX420ScanRequest::then and
 *  RLX420ScanRequest::tracks (the card finished while its image is cut); 4,
 *  RLX420ScanResult::orientationCue and #RLX420_E_NOT_A_CARD, IO_OpenUnit()'s reasons
 *  (#RLX420_E_ACCESS, #RLX420_E_BUSY, #RLX420_E_LAYOUT, #RLX420_E_IO), `then` also after a
 *  failed scan and for portion scans, RLX420ScanResult::cardPlace and
 *  RLX420ScanResult::moveResult, IO_ListUnits(), IO_PassedOverText(), IO_CardForm() and
 *  IO_CardScanCapacity(), a cancel that holds until a blocking call has seen it and
 *  IO_CardCancelClear(); 5, the card's data (IO_ReadCardData(), IO_FreeCardData(),
 *  IO_MaskCardNumbers()); 6, RLX420ReadRequest::orientationCue and #RLX420_FACE_MAX_PIXELS;
 *  7, the chip in the card's data (IO_CardReadChip(), RLX420ReadRequest::chip).
 *  Test it with `#if RLX420_API_VERSION >= 2`. */
#define RLX420_API_VERSION 7

/** Card status value: no card in the unit or at its slot (default table). */
#define RLX420_CARD_STATUS_NONE 0
/** Card status value: a card waits at the slot, offered or ejected (default table). */
#define RLX420_CARD_STATUS_AT_SLOT 1
/** Card status value: a card is inside, in the imaging path (default table). */
#define RLX420_CARD_STATUS_INSIDE 2
/** Card status value: the card was kept in the unit's bin (default table). */
#define RLX420_CARD_STATUS_KEPT 3
/** Device status bit: a cleaning cycle runs (default table). */
#define RLX420_DEVICE_BUSY_CLEANING 0x01u
/** Device status bit: the motor runs (default table). */
#define RLX420_DEVICE_BUSY_MOTOR 0x02u
/** Device status bit: a draw waits for a card (default table). */
#define RLX420_DEVICE_BUSY_DRAWING 0x04u
/** Device status bit: a firmware programming session is open (default table). */
#define RLX420_DEVICE_BUSY_PROGRAMMING 0x08u
/** Sensor status bit: a card at the slot (default table). */
#define RLX420_SENSOR_SLOT 0x01u
/** Sensor status bit: a card in the imaging path (default table). */
#define RLX420_SENSOR_PATH 0x02u
/** Sensor status bit: the bin for kept cards is full (default table). */
#define RLX420_SENSOR_BIN_FULL 0x04u

/** RLX420UnitState::place: where the card is. */
#define RLX420_PLACE_NONE 0
/** RLX420UnitState::place: a card waits at the slot. */
#define RLX420_PLACE_AT_SLOT 1
/** RLX420UnitState::place: a card is inside. */
#define RLX420_PLACE_INSIDE 2
/** RLX420UnitState::place: the card was kept. */
#define RLX420_PLACE_KEPT 3
/** RLX420UnitState::place: the card status value is none the table knows. */
#define RLX420_PLACE_UNKNOWN (-1)

/** RLX420UnitState::busy bit: cleaning. */
#define RLX420_BUSY_CLEANING 0x01
/** RLX420UnitState::busy bit: the motor runs. */
#define RLX420_BUSY_MOTOR 0x02
/** RLX420UnitState::busy bit: drawing a card in. */
#define RLX420_BUSY_DRAWING 0x04
/** RLX420UnitState::busy bit: programming firmware. */
#define RLX420_BUSY_PROGRAMMING 0x08
/** RLX420UnitState::busy bit: device status bits the table does not name. */
#define RLX420_BUSY_OTHER 0x80

/** Session result: no unit answers to the name given: nothing with the unit's ID (or the ID
 *  or address named) is attached, or no one serves the socket named (IO_OpenUnit()). */
#define RLX420_E_NO_UNIT (-100)
/** Session result: an argument was refused (null pointer, unknown value, buffer too small);
 *  nothing was sent to the unit. */
#define RLX420_E_INVALID (-101)
/** Session result: no unit is open: IO_OpenUnit() first. */
#define RLX420_E_NOT_OPEN (-102)
/** Session result: no card came to the unit within the wait (or none was inside). */
#define RLX420_E_NO_CARD (-103)
/** Session result: the ejected card is still at the slot after the wait. */
#define RLX420_E_NOT_TAKEN (-104)
/** Session result: IO_CardCancel() stopped the call; a scan under way was cancelled, the
 *  card stays where it was (inside, for a scan) unless the scan's `then` moves it. */
#define RLX420_E_CANCELLED (-105)
/** Session result: a unit command failed (refused, or a transfer failed);
 *  IO_GetDeviceError() holds its result. */
#define RLX420_E_UNIT (-106)
/** Session result: the unit's calibration could not be read, so no image was made (an
 *  uncalibrated image would be wrong). */
#define RLX420_E_CALIBRATION (-107)
/** Session result: the unit stopped delivering scan lines; the scan was cancelled. */
#define RLX420_E_STALLED (-108)
/** Session result: the card would not leave the unit. */
#define RLX420_E_JAMMED (-109)
/** Session result: a file could not be written in the directory given. */
#define RLX420_E_FILE (-110)
/** Session result: nothing card-like was found in the frame (an empty feed); no image. */
#define RLX420_E_NO_CARD_FOUND (-111)
/** Session result: the card is cut by the frame (jammed half way, or too long); no image. */
#define RLX420_E_PARTIAL_CARD (-112)
/** Session result: the identity card was read and Picture.wlt written, but the photo decoder
 *  is missing or failed. */
#define RLX420_E_DECODER (-113)
/** Session result: another card is needed first: no scan under way (IO_CardScanNext()), or
 *  a scan is under way (IO_CardScan(), IO_CardScanBegin()). */
#define RLX420_E_SEQUENCE (-114)
/** Session result: something lighter than the backdrop lies whole inside the frame, but its
 *  edges make no card's rectangle (torn, folded, two cards at once); no image. */
#define RLX420_E_NOT_A_CARD (-115)
/** Session result: the unit is there, but this user may not open it (the udev rule, or the
 *  socket's mode or group, or a directory above it) (IO_OpenUnit()). */
#define RLX420_E_ACCESS (-116)
/** Session result: the unit is there, but another program holds it (IO_OpenUnit()). */
#define RLX420_E_BUSY (-117)
/** Session result: the device named, or every device with the unit's ID, is not laid out as
 *  the unit is (its interface or endpoints), so it is not opened (IO_OpenUnit()). */
#define RLX420_E_LAYOUT (-118)
/** Session result: the unit could not be reached for another reason: USB could not be
 *  searched, or the open or the connection failed (IO_OpenUnit(), IO_ListUnits()). */
#define RLX420_E_IO (-119)

/** How long a scan waits for the unit's next lines before it gives up (#RLX420_E_STALLED). */
#define RLX420_STALL_LIMIT_MS 10000
/** How often a blocking session call looks at the unit and for IO_CardCancel(). */
#define RLX420_POLL_INTERVAL_MS 10
/** The least a draw of a card already at the slot is given (the motor's time), whatever
 *  limit the caller gave IO_CardDraw(). */
#define RLX420_DRAW_MOTOR_MS 10000

/** RLX420ScanRequest::card: the raw frame, every line and pixel the sensors saw. */
#define RLX420_CARD_FRAME 0
/** RLX420ScanRequest::card: the card found in the frame and cropped to its bounding box. */
#define RLX420_CARD_CROP 1
/** RLX420ScanRequest::card: cropped and straightened, at the card's true size. */
#define RLX420_CARD_DESKEW 2
/** RLX420ScanRequest::card: straightened and turned upright, faces swapped when the card
 *  went in face down. */
#define RLX420_CARD_UPRIGHT 3

/** RLX420ScanRequest::then: the card stays inside once scanned (the default). */
#define RLX420_THEN_STAY 0
/** RLX420ScanRequest::then: the card is ejected, as by IO_CardEject(), once its last line is
 *  in, and the image is cut while the motor runs; also when the scan fails or is cancelled. */
#define RLX420_THEN_EJECT 1
/** RLX420ScanRequest::then: the card is kept, as by IO_CardKeep(), once its last line is in
 *  (or the scan failed). */
#define RLX420_THEN_KEEP 2

/** RLX420ScanResult::orientation: the card was not turned (not asked for). */
#define RLX420_ORIENTATION_AS_FED 0
/** RLX420ScanResult::orientation: the card was turned to its reading orientation. */
#define RLX420_ORIENTATION_UPRIGHT 1
/** RLX420ScanResult::orientation: the cues that tell which way is up were missing or
 *  disagreed; the card is straightened but not turned. */
#define RLX420_ORIENTATION_UNKNOWN 2

/** RLX420ScanResult::orientationCue: nothing decided the way up (not asked for, or unknown). */
#define RLX420_CUE_NONE 0
/** RLX420ScanResult::orientationCue: the magnetic stripe band along the back's top edge. */
#define RLX420_CUE_STRIPE 1
/** RLX420ScanResult::orientationCue: the machine-readable zone along a face's bottom edge. */
#define RLX420_CUE_MRZ 2
/** RLX420ScanResult::orientationCue: a barcode the reader decoded, read the way it is printed. */
#define RLX420_CUE_BARCODE 3
/** RLX420ScanResult::orientationCue: the printed text's lines and letters. */
#define RLX420_CUE_TEXT 4

/** The bytes one face of a frame takes at 600 dpi in colour: enough for any scan request. */
#define RLX420_FACE_BYTES_MAX (RLX420_COLOUR_ROW_BYTES * RLX420_CARD_LINES)
/** Stripe tracks IO_CardReadStripe() reads. */
#define RLX420_TRACKS 3
/** The most bytes of one track IO_CardReadStripe() hands out. */
#define RLX420_TRACK_MAX_BYTES 512

/** Millimetres in an inch: pixels at a dpi and millimetres on the card convert through it. */
#define RLX420_MM_PER_INCH 25.4
/** The long side of an ID-1 card (payment, identity and driving-licence cards), millimetres. */
#define RLX420_ID1_LONG_MM 85.60
/** The short side of an ID-1 card, millimetres. */
#define RLX420_ID1_SHORT_MM 53.98

/** RLX420UsbUnit::passedOver: not passed over; the device is a unit. */
#define RLX420_PASSED_OVER_NONE 0
/** RLX420UsbUnit::passedOver: its configuration descriptor could not be read. */
#define RLX420_PASSED_OVER_CONFIGURATION 1
/** RLX420UsbUnit::passedOver: it has no interface 0. */
#define RLX420_PASSED_OVER_NO_INTERFACE 2
/** RLX420UsbUnit::passedOver: its endpoints are not the unit's (pipe 0 bulk OUT, pipe 2 bulk
 *  IN). */
#define RLX420_PASSED_OVER_ENDPOINTS 3
/** RLX420UsbUnit::passedOver: it has the unit's ID, but the name given names another device. */
#define RLX420_PASSED_OVER_NOT_NAMED 4

/**
 * \brief Called as the scan delivers lines.
 * \param rowsDone rows of each face done so far (of the output's rows for #RLX420_CARD_FRAME,
 *        where rows [0, rowsDone) of both buffers are final; of the frame's rows otherwise).
 * \param rowsTotal the rows to come in all.
 * \param user RLX420ScanRequest::user.
 * \return 0 to go on; any other value cancels the scan as IO_CardCancel() does.
 */
typedef int(RLX420_CALL *RLX420ScanProgress)(int rowsDone, int rowsTotal, void *user);

/** \brief One stripe track. */
typedef struct RLX420Track {
    int result;          /**< #RLX420_OK, or the unit's status / the failed command's result
                              for this track alone */
    unsigned int length; /**< data bytes (at most #RLX420_TRACK_MAX_BYTES) */
    unsigned char data[RLX420_TRACK_MAX_BYTES]; /**< the track's bytes as the unit sent them */
} RLX420Track;

/** \brief What IO_CardScan() and IO_CardScanBegin() are asked to do. Zero it, set `size`.
 *  A request sized before `then` (API version 2) is taken with `then` and `tracks` zero.
 *  IO_CardScanCapacity() gives the `capacity` a request needs, IO_CardForm() its `card`. */
typedef struct RLX420ScanRequest {
    unsigned int size;           /**< sizeof(RLX420ScanRequest), so that the struct can grow */
    int colour;                  /**< non-zero: RGB, 3 bytes a pixel; 0: gray, 1 byte a pixel */
    int dpi;                     /**< 600, or 300: row r, pixel c is the 600 dpi line 2r, pixel 2c
                                      (Dpi600To300's rule, its last row and pixel included), so a
                                      whole frame is 644 x 1172 */
    int lines;                   /**< 600 dpi lines to scan, 1 to #RLX420_CARD_LINES (at least 2 at
                                      300 dpi, where an odd last line makes no row); 0: the whole
                                      frame */
    int card;                    /**< #RLX420_CARD_FRAME, #RLX420_CARD_CROP, #RLX420_CARD_DESKEW or
                                      #RLX420_CARD_UPRIGHT (IO_CardScan() only, whole frames only) */
    unsigned char *front;        /**< IO_CardScan(): receives the front, rows top first */
    unsigned char *back;         /**< IO_CardScan(): receives the back, rows top first */
    unsigned long capacity;      /**< IO_CardScan(): bytes at \p front and at \p back each; at
                                      least the frame's (#RLX420_FACE_BYTES_MAX always does) */
    RLX420ScanProgress progress; /**< may be NULL */
    void *user;                  /**< handed to \p progress */
    int then;                    /**< once the last line is in (or the scan failed), the card
                                      #RLX420_THEN_STAY (0), #RLX420_THEN_EJECT or
                                      #RLX420_THEN_KEEP, before the card is found and cut: the
                                      cut then costs the host no time the motor does not */
    RLX420Track *tracks;         /**< IO_CardScan(): when not NULL, receives the stripe's
                                      #RLX420_TRACKS tracks, as IO_CardReadStripe(0, tracks),
                                      read once the last line is in and before the card moves */
} RLX420ScanRequest;

/** \brief What a scan delivered. A result sized before `orientationCue` (API version 3) is
 *  filled as far as it reaches. */
typedef struct RLX420ScanResult {
    unsigned int size;    /**< set by the caller: sizeof(RLX420ScanResult) */
    int width;            /**< pixels a row, both faces */
    int height;           /**< rows, both faces */
    int bytesPerPixel;    /**< 1 or 3 */
    int dpi;              /**< 600 or 300 */
    int orientation;      /**< #RLX420_ORIENTATION_AS_FED, _UPRIGHT or _UNKNOWN */
    int facesSwapped;     /**< non-zero: the card went in face down; front and back hold the
                               card's front and back faces all the same */
    double angleDegrees;  /**< the card's skew as found (0 for a frame) */
    double widthMm;       /**< the image's width on the card, millimetres */
    double heightMm;      /**< the image's height on the card, millimetres */
    double corners[4][2]; /**< where the card lay: the front image's top-left, top-right,
                               bottom-right and bottom-left corners as x, y in front-frame
                               pixels at the scan's dpi (pixel c, r covers [c, c + 1) x
                               [r, r + 1); the back frame shows x at width - x); all 0 for a
                               frame */
    int orientationCue;   /**< what decided the way up: `RLX420_CUE_*`; #RLX420_CUE_NONE unless
                               the orientation is #RLX420_ORIENTATION_UPRIGHT */
    int cardPlace;        /**< (API version 4) where the request's `then` left the card, also
                               after a failed or cancelled scan: #RLX420_PLACE_INSIDE (stayed,
                               as asked, or nothing was scanned), #RLX420_PLACE_AT_SLOT
                               (ejected), #RLX420_PLACE_KEPT, or #RLX420_PLACE_UNKNOWN (the
                               move failed: see `moveResult`) */
    int moveResult;       /**< (API version 4) the move's own result: #RLX420_OK, or what
                               IO_CardEject() or IO_CardKeep() would have answered
                               (#RLX420_E_JAMMED: the card is still inside) */
} RLX420ScanResult;

/** \brief One USB device IO_ListUnits() considered. Set `size` in the first record of the
 *  array: the library reads the array with that stride and fills that much of each record. */
typedef struct RLX420UsbUnit {
    unsigned int size;    /**< sizeof(RLX420UsbUnit), so that the struct can grow */
    char address[16];     /**< "libusb:BBB:DDD": the name IO_OpenUnit() takes for this device */
    int bus;              /**< its bus number */
    int device;           /**< its device number on the bus */
    unsigned int vendor;  /**< its USB vendor ID */
    unsigned int product; /**< its USB product ID */
    int chosen;           /**< non-zero for the device an open of the same name takes */
    int passedOver;       /**< #RLX420_PASSED_OVER_NONE for a unit, else why it is not one */
} RLX420UsbUnit;

/** \brief The unit's state, read and named through the status table. */
typedef struct RLX420UnitState {
    unsigned int device; /**< the device status value as the unit gave it */
    unsigned int sensor; /**< the sensor status value */
    unsigned int card;   /**< the card status value */
    int place;           /**< #RLX420_PLACE_NONE, _AT_SLOT, _INSIDE, _KEPT or _UNKNOWN */
    int busy;            /**< `RLX420_BUSY_*` bits; 0 when idle */
    int cardAtSlot;      /**< the sensor sees a card at the slot */
    int cardInPath;      /**< the sensor sees a card in the imaging path */
    int binFull;         /**< the sensor reports the bin full */
} RLX420UnitState;

/** IO_IdentityText() fields, in the record's order. */
#define RLX420_ID_NAME 0
#define RLX420_ID_SEX 1         /**< \see RLX420_ID_NAME */
#define RLX420_ID_NATION 2      /**< \see RLX420_ID_NAME */
#define RLX420_ID_BIRTH_DATE 3  /**< \see RLX420_ID_NAME */
#define RLX420_ID_ADDRESS 4     /**< \see RLX420_ID_NAME */
#define RLX420_ID_NUMBER 5      /**< \see RLX420_ID_NAME */
#define RLX420_ID_AUTHORITY 6   /**< \see RLX420_ID_NAME */
#define RLX420_ID_VALID_FROM 7  /**< \see RLX420_ID_NAME */
#define RLX420_ID_VALID_UNTIL 8 /**< \see RLX420_ID_NAME */
/** The number of IO_IdentityText() fields. */
#define RLX420_ID_FIELDS 9
/** The identity-card record IO_ReadRFIDInfo() writes. */
#define RLX420_ID_RECORD_BYTES 1284
/** Where the photo starts in the identity-card record. */
#define RLX420_ID_PHOTO_POS 260
/** The photo in the identity-card record (the card's WLT format). */
#define RLX420_ID_PHOTO_BYTES 1024
/** The SAM identity text IO_GetSAMInfo() writes, terminating zero included. */
#define RLX420_SAM_INFO_BYTES 46
/** The longest file path RLX420Chip::photo holds, its terminating zero included. */
#define RLX420_PATH_BYTES 4096

/**
 * \brief The symbolic name of a result: "RLX420_OK", "RLX420_E_NO_CARD", … for the session's
 *        codes and the plain exports' fixed failures ("RLX420_FAIL_TRANSFER",
 *        "RLX420_FAIL_READ", "RLX420_FAIL_RFID", "RLX420_IMAGE_FAILED"); "RLX420_UNIT_STATUS"
 *        for any other value (the unit's own status).
 * \param result a result of any export.
 * \return a static text; never NULL.
 */
RLX420_API const char *RLX420_CALL IO_ResultName(int result);

/**
 * \brief A short English sentence for a result, for a host's messages ("no card came to the
 *        unit within the wait"). 0 is "done", which the plain exports' results cannot always
 *        promise (#RLX420_ZERO_UNCONFIRMED).
 * \param result a result of any export.
 * \return a static text; never NULL.
 */
RLX420_API const char *RLX420_CALL IO_ResultText(int result);

/**
 * \brief Opens the unit \p name names, as IO_HasScanner() opens the one `RLX420_UNIT` names,
 *        without reading or changing the environment.
 *
 * Replaces the connection as IO_HasScanner() does (one connection per process), reads the
 * status table, and forgets the session's state (calibration loaded, a card awaiting removal).
 * \param name `usb`, `usb:VVVV:PPPP`, `libusb:BBB:DDD`, `sim` or `unix:PATH`; NULL for the
 *        value of `RLX420_UNIT` (`usb` when it is unset).
 * \return #RLX420_OK; #RLX420_E_INVALID when \p name is none of those forms; when the
 *         unit could not be opened, why: #RLX420_E_NO_UNIT (nothing answers to the name),
 *         #RLX420_E_ACCESS (this user may not open it), #RLX420_E_BUSY (another program holds
 *         it), #RLX420_E_LAYOUT (the device is not laid out as the unit is) or #RLX420_E_IO.
 *         The diagnostics say more, for people; a host decides by the result alone.
 */
RLX420_API int RLX420_CALL IO_OpenUnit(const char *name);

/**
 * \brief The USB devices an open of \p name would consider, as records, in bus and device
 *        order, and which one it would take.
 *
 * Looks at every attached device with the unit's USB ID, or with the ID `usb:VVVV:PPPP`
 * names, and at the device `libusb:BBB:DDD` names (a name of the virtual unit or of a socket
 * judges as `usb` does). Only descriptors are read: nothing is opened, claimed or detached,
 * and the connection is not touched. IO_ListUsbUnits() is the same list as text.
 * \param name as IO_OpenUnit() takes it; NULL for the value of `RLX420_UNIT`.
 * \param units receives up to \p count records (the first one's `size` set by the caller);
 *        may be NULL when \p count is 0.
 * \param count records available at \p units.
 * \return the number of devices (all of them were written when it is not above \p count; ask
 *         again with more room otherwise; the bus may change between calls);
 *         #RLX420_E_INVALID (a name of none of IO_OpenUnit()'s forms, or a record `size`
 *         below the first API version's); #RLX420_E_IO (USB cannot be searched).
 */
RLX420_API int RLX420_CALL IO_ListUnits(const char *name, RLX420UsbUnit *units, unsigned int count);

/**
 * \brief A short English sentence for an RLX420UsbUnit::passedOver value, for a host's
 *        messages ("wrong endpoint layout: pipe 0 must be bulk OUT and pipe 2 bulk IN").
 * \param reason a `RLX420_PASSED_OVER_*` value.
 * \return a static text ("a unit" for #RLX420_PASSED_OVER_NONE, "passed over" for a value the
 *         library does not know); never NULL.
 */
RLX420_API const char *RLX420_CALL IO_PassedOverText(int reason);

/**
 * \brief The card form a host's choices ask for: the furthest step of the form \p name names
 *        and of the steps \p crop, \p deskew and \p upright (each step implies the ones
 *        before it: upright is straightened, straightened is cropped).
 * \param name "frame", "crop", "deskew" or "upright" (in any case); NULL for none.
 * \param crop non-zero: cut the card out of the frame.
 * \param deskew non-zero: also straighten it.
 * \param upright non-zero: also turn it to read.
 * \return #RLX420_CARD_FRAME, #RLX420_CARD_CROP, #RLX420_CARD_DESKEW or #RLX420_CARD_UPRIGHT;
 *         #RLX420_E_INVALID for a name that is none of those.
 */
RLX420_API int RLX420_CALL IO_CardForm(const char *name, int crop, int deskew, int upright);

/**
 * \brief The bytes each of IO_CardScan()'s two buffers needs for \p request (its `colour`,
 *        `dpi`, `lines` and `card`): the frame's, which also holds the card cut out of it.
 * \param request what is to be scanned (`size` set; its buffers are not looked at).
 * \param capacity receives the bytes, for RLX420ScanRequest::capacity.
 * \return #RLX420_OK, or #RLX420_E_INVALID for a request IO_CardScan() would refuse.
 */
RLX420_API int RLX420_CALL IO_CardScanCapacity(const RLX420ScanRequest *request,
                                               unsigned long *capacity);

/**
 * \brief Reads the device, sensor and card status values and names them through the table.
 * \param state receives the values.
 * \return #RLX420_OK, #RLX420_E_INVALID, #RLX420_E_NOT_OPEN or #RLX420_E_UNIT.
 */
RLX420_API int RLX420_CALL IO_GetUnitState(RLX420UnitState *state);

/**
 * \brief Has a card inside: uses one already inside, draws in the one at the slot, or waits
 *        up to \p timeoutMs for a person to lay one there.
 *
 * When the last card was ejected and is still at the slot, first waits (within the same
 * limit) until it is taken, so that the same card is never drawn in twice. The card counts as
 * taken once any status the session read since the eject (IO_GetUnitState()'s too) showed no
 * card at the slot, by the card status or by the slot and path sensors: a card laid in the
 * ejected one's place between two looks is drawn in when the sensors saw the slot empty. When a
 * scan's `then` could not move its card, first moves it again (#RLX420_E_JAMMED while it
 * stays), so that it is never taken for the next card. A draw that gives up is withdrawn
 * (IO_CancelSuckCard()), so the unit takes no card laid there later.
 * \param timeoutMs how long to wait for a person, 0 for not at all; a card already at the
 *        slot gets at least #RLX420_DRAW_MOTOR_MS.
 * \return #RLX420_OK (a card is inside), #RLX420_E_NO_CARD, #RLX420_E_NOT_TAKEN,
 *         #RLX420_E_CANCELLED, #RLX420_E_NOT_OPEN, #RLX420_E_INVALID (a negative limit),
 *         #RLX420_E_JAMMED or #RLX420_E_UNIT.
 */
RLX420_API int RLX420_CALL IO_CardDraw(int timeoutMs);

/**
 * \brief Scans both faces of the card inside into the caller's buffers, rows top first,
 *        each face as a viewer of it sees it, colour as R, G, B.
 *
 * Loads the unit's calibration first when this connection has not yet (a failure is
 * #RLX420_E_CALIBRATION, never an uncalibrated image), sets the line format, starts the scan
 * and fetches the lines in portions as the unit delivers them, calling the progress handler
 * after each. With a `card` other than #RLX420_CARD_FRAME the whole frame is scanned, then
 * the card is found in it, cropped, straightened and turned as asked. The card stays inside:
 * read its stripe, then eject or keep it; or have this call do both once the last line is in
 * (`tracks` and `then`), so that the card leaves while its image is cut. Blocks while lines
 * come (see "Blocking").
 * \param request what to scan and where to put it.
 * \param result receives what was delivered (set its `size` first).
 * \return #RLX420_OK; #RLX420_E_INVALID; #RLX420_E_NOT_OPEN; #RLX420_E_SEQUENCE (a portion
 *         scan is under way); #RLX420_E_CALIBRATION; #RLX420_E_UNIT; #RLX420_E_STALLED;
 *         #RLX420_E_CANCELLED; #RLX420_E_NO_CARD_FOUND or #RLX420_E_PARTIAL_CARD (no image).
 *         After a failure the buffers' contents are undefined and the unit's scan is ended.
 *         With `then`, the card moves once every line is in, whatever the card finding
 *         gives, and also when the scan fails or is cancelled before that (the card leaves
 *         or stays as asked; a request refused with #RLX420_E_INVALID or #RLX420_E_SEQUENCE
 *         moves nothing). `cardPlace` and `moveResult` say what became of it. After a good
 *         scan a move that fails is the result (#RLX420_E_JAMMED, #RLX420_E_UNIT), and the
 *         image is still delivered when `width` is not 0; after a failed scan the scan's
 *         failure is the result.
 */
RLX420_API int RLX420_CALL IO_CardScan(const RLX420ScanRequest *request, RLX420ScanResult *result);

/**
 * \brief Starts a scan whose rows the host takes as they come with IO_CardScanNext(): the
 *        first steps of IO_CardScan(), for raw frames (`card` #RLX420_CARD_FRAME; the
 *        buffers, progress handler and `tracks` of \p request are not used and `tracks`
 *        must be NULL).
 *
 * With `then`, the card moves as asked when the scan ends: when IO_CardScanNext() has
 * delivered the last row or failed, or when IO_CardScanEnd() ends it early (a failed start
 * moves it too). IO_CardScanEnd() answers that move's result.
 * \param request what to scan: colour, dpi, lines, then.
 * \param result receives the frame's size (set its `size` first).
 * \return as IO_CardScan() (without the card-finding results).
 */
RLX420_API int RLX420_CALL IO_CardScanBegin(const RLX420ScanRequest *request,
                                            RLX420ScanResult *result);

/**
 * \brief The next rows of the scan IO_CardScanBegin() started, top first, waiting until the
 *        unit has delivered them.
 * \param front receives up to \p maxRows rows of the front (width × bytes a pixel each).
 * \param back receives the same rows of the back.
 * \param maxRows the most rows to deliver; at least 1.
 * \param rows receives the rows delivered; 0 once every row was delivered (then the scan is
 *        ended, as by IO_CardScanEnd()).
 * \return #RLX420_OK; #RLX420_E_INVALID; #RLX420_E_SEQUENCE (no scan under way);
 *         #RLX420_E_UNIT; #RLX420_E_STALLED; #RLX420_E_CANCELLED. After a failure the scan is
 *         ended.
 */
RLX420_API int RLX420_CALL IO_CardScanNext(unsigned char *front, unsigned char *back, int maxRows,
                                           int *rows);

/**
 * \brief Ends the scan IO_CardScanBegin() started, cancelling the unit's scan when rows are
 *        still to come, and moves the card as the request's `then` asked (unless the scan's
 *        end moved it already). Does nothing when no scan is under way and no move is to
 *        report.
 * \return #RLX420_OK or #RLX420_E_UNIT; with `then`, the move's result (#RLX420_E_JAMMED:
 *         the card is still inside), also for a move made when the scan ended by itself.
 */
RLX420_API int RLX420_CALL IO_CardScanEnd(void);

/**
 * \brief Reads the three tracks of the stripe of the card inside (after its scan).
 * \param raw non-zero for the unit's raw track codes, 0 for the tracks' characters.
 * \param tracks receives #RLX420_TRACKS tracks, each with its own result: #RLX420_OK with its
 *        data, or the track's own failure (the unit's status, a transfer failure, or
 *        #RLX420_E_UNIT for a track longer than #RLX420_TRACK_MAX_BYTES), so one failed track
 *        never costs the others.
 * \return #RLX420_OK once every track was asked for; #RLX420_E_INVALID; #RLX420_E_NOT_OPEN.
 */
RLX420_API int RLX420_CALL IO_CardReadStripe(int raw, RLX420Track *tracks);

/**
 * \brief Ejects the card to the slot; the next IO_CardDraw() waits until it is taken.
 * \return #RLX420_OK, #RLX420_E_NOT_OPEN, #RLX420_E_JAMMED (the card is still inside) or
 *         #RLX420_E_UNIT.
 */
RLX420_API int RLX420_CALL IO_CardEject(void);

/**
 * \brief Keeps the card: moves it into the unit's bin.
 * \return #RLX420_OK, #RLX420_E_NOT_OPEN or #RLX420_E_UNIT.
 */
RLX420_API int RLX420_CALL IO_CardKeep(void);

/**
 * \brief Waits up to \p timeoutMs until the slot is empty (the ejected card taken).
 * \param timeoutMs how long to wait, 0 for a single look.
 * \return #RLX420_OK, #RLX420_E_NOT_TAKEN, #RLX420_E_CANCELLED, #RLX420_E_NOT_OPEN,
 *         #RLX420_E_INVALID (a negative limit) or #RLX420_E_UNIT.
 */
RLX420_API int RLX420_CALL IO_CardWaitTaken(int timeoutMs);

/**
 * \brief Stops the session's blocking call under way (IO_CardDraw(), IO_CardWaitTaken(),
 *        IO_CardScan(), IO_CardScanNext()) at its next look, within
 *        #RLX420_POLL_INTERVAL_MS plus one exchange; it returns #RLX420_E_CANCELLED.
 *
 * Async-signal-safe and callable from any thread: it only sets a flag. The cancel holds until
 * a blocking call has seen it: the call under way, or, when none is (between calls, or in the
 * moment one begins or ends), the next one, which then returns #RLX420_E_CANCELLED before it
 * does anything. So a cancel is never lost between two calls; a host that has dealt with the
 * stop by other means, and wants its next call to run, clears it with IO_CardCancelClear().
 */
RLX420_API void RLX420_CALL IO_CardCancel(void);

/**
 * \brief Forgets a cancel (IO_CardCancel()) that no blocking call has seen yet, for a host that
 *        has dealt with the stop itself: after its own loop ended, before a new job starts.
 *
 * Async-signal-safe and callable from any thread. A cancel made after it holds as before.
 * Since #RLX420_API_VERSION 4.
 */
RLX420_API void RLX420_CALL IO_CardCancelClear(void);

/**
 * \brief Reads the identity card in the contactless reader's field, writing its files into
 *        \p directory instead of the current directory: `Picture.wlt` (and the decoder's
 *        image) for an identity card, `info.txt` for another card.
 * \param directory an existing directory.
 * \param record receives #RLX420_ID_RECORD_BYTES bytes; all zero for a card that is not an
 *        identity card.
 * \return #RLX420_OK; #RLX420_E_DECODER (the record and Picture.wlt are there, the photo is
 *         not decoded); #RLX420_E_NO_CARD (no card answered); #RLX420_E_FILE (\p directory
 *         is not a writable directory, or a file could not be written); #RLX420_E_UNIT;
 *         #RLX420_E_INVALID; #RLX420_E_NOT_OPEN.
 */
RLX420_API int RLX420_CALL IO_CardReadIdentity(const char *directory, unsigned char *record);

/** \brief What IO_CardReadChip() read from the contactless reader. Set `size`. */
typedef struct RLX420Chip {
    unsigned int size; /**< sizeof(RLX420Chip), so that the struct can grow */
    int result;        /**< the card's read, as IO_CardReadIdentity() answers it: #RLX420_OK,
                            #RLX420_E_DECODER (record read, photo not decoded), #RLX420_E_FILE
                            (record read, Picture.wlt not written), #RLX420_E_NO_CARD (no chip
                            answered), #RLX420_E_UNIT (the read failed half way: no record) */
    int identity;      /**< non-zero: `record` holds an identity card's record; zero for another
                            kind of card (its block went to info.txt) or none */
    unsigned char record[RLX420_ID_RECORD_BYTES]; /**< the record, or all zero */
    int samResult; /**< #RLX420_OK: `sam` holds the SAM's identity; #RLX420_E_UNIT: no SAM
                        answered (the card is read all the same) */
    char sam[RLX420_SAM_INFO_BYTES]; /**< as IO_GetSAMInfo() gives it, or "" */
    char photo[RLX420_PATH_BYTES];   /**< the decoded photo: the bitmap the issuer's decoder
                                          left in the directory (new or rewritten by this read),
                                          or "" when there is none */
} RLX420Chip;

/**
 * \brief Reads everything the contactless reader offers in one call: the SAM's identity and the
 *        identity card in the field, into \p directory (as IO_CardReadIdentity()), and finds
 *        the decoded photo. Hand the result to IO_ReadCardData() (RLX420ReadRequest::chip) for
 *        the record as a person reads it and its cross-checks with the printed card.
 * \param directory an existing directory; a directory of its own for each read is best (the
 *        decoded photo is told by being new in it).
 * \param chip receives what was read (set its `size` first).
 * \return `chip->result`; or #RLX420_E_INVALID, #RLX420_E_NOT_OPEN, #RLX420_E_FILE (\p
 *         directory is not writable), and then nothing was asked of the unit. Since
 *         #RLX420_API_VERSION 7.
 */
RLX420_API int RLX420_CALL IO_CardReadChip(const char *directory, RLX420Chip *chip);

/**
 * \brief One text field of an identity-card record as UTF-8, trailing blanks dropped; a
 *        UTF-16 surrogate pair becomes its one character, a lone surrogate U+FFFD.
 *        Control characters pass unchanged: escape them before showing the text on a terminal.
 * \param record #RLX420_ID_RECORD_BYTES bytes from IO_CardReadIdentity().
 * \param field #RLX420_ID_NAME … #RLX420_ID_VALID_UNTIL.
 * \param text receives the text, zero-terminated and cut to fit \p size bytes (never in the
 *        middle of a character); may be NULL when \p size is 0.
 * \param size bytes available at \p text.
 * \return the length of the whole text without its zero (it fitted when below \p size), or
 *         #RLX420_E_INVALID.
 */
RLX420_API int RLX420_CALL IO_IdentityText(const unsigned char *record, int field, char *text,
                                           unsigned int size);

/**
 * \brief The name of an identity-card field ("name", "sex", "nation", "birth date", "address",
 *        "number", "authority", "valid from", "valid until").
 * \param field #RLX420_ID_NAME … #RLX420_ID_VALID_UNTIL.
 * \return a static text, or NULL for a field that does not exist.
 */
RLX420_API const char *RLX420_CALL IO_IdentityFieldName(int field);

/** @} */

/**
 * \defgroup rlx420_card_data The card's data
 * What is printed and recorded on a card, read and checked: the machine-readable zone (ICAO
 * 9303 TD1 and TD2, the French identity card's 2 x 36 zone, the one-line zone of an ISO 18013
 * driving licence) on either face in any quarter turn, every bar code (PDF417 with its AAMVA
 * payload, QR, Data Matrix, Aztec, Code 128 and the other linear codes), the stripe's ISO/IEC
 * 7813 or AAMVA fields, and where they overlap, whether they agree. Read the faces at 600 dpi:
 * the finest codes are lost at 300 dpi. Reading takes a fraction of a second of one core and
 * needs no unit: run it beside the next card's draw.
 *
 * Card numbers are masked to their first six and last four digits unless asked for in full;
 * no card data ever goes to the diagnostics.
 * @{
 */

/** The most pixels a face IO_ReadCardData() reads may have (16 Mi: a whole frame at 600 dpi has
 *  3 million; a photo of a card has to be made smaller first). */
#define RLX420_FACE_MAX_PIXELS 16777216

/** \brief One face of a card, rows top first. */
typedef struct RLX420Face {
    const unsigned char *pixels; /**< width × height × bytesPerPixel bytes; NULL for no face */
    int width;                   /**< pixels a row */
    int height;                  /**< rows */
    int bytesPerPixel;           /**< 1 (gray) or 3 (R, G, B) */
    int dpi;                     /**< 600 or 300 as scanned, or an image file's own, 50 to 2400;
                                      0 when not known: an ID-1 card lying whole in a larger
                                      picture on a darker ground is found, cut out and measured
                                      by its 85.6 mm length; otherwise the image is taken as the
                                      card's */
} RLX420Face;

/** \brief What IO_ReadCardData() reads. Zero it, set `size`. */
typedef struct RLX420ReadRequest {
    unsigned int size;             /**< sizeof(RLX420ReadRequest), so that the struct can grow */
    RLX420Face front;              /**< the card's front, as IO_CardScan() delivers it */
    RLX420Face back;               /**< the card's back */
    const RLX420Track *tracks;     /**< #RLX420_TRACKS tracks as IO_CardReadStripe(0, …) gives
                                        them, or NULL */
    const unsigned char *identity; /**< #RLX420_ID_RECORD_BYTES of IO_CardReadIdentity(), or
                                        NULL: its number and dates are cross-checked */
    int orientation;               /**< the scan's RLX420ScanResult::orientation (each face is
                                        read first as it lies, as an upright scan gives it, then in its
                                        other quarter turns, whatever this says) */
    int unmasked;                  /**< non-zero: card numbers in full in `json` */
    int orientationCue;            /**< the scan's RLX420ScanResult::orientationCue: the JSON's
                                        `orientation_cue` is that cue when it names one, else the
                                        one the reading found (`mrz` or `barcode`): one rule for
                                        every host. A request sized before this member reads as
                                        #RLX420_CUE_NONE. */
    const RLX420Chip *chip;        /**< what IO_CardReadChip() read, or NULL (not asked): the
                                        JSON's `chip` and `chip_read` (it takes the place of
                                        `identity`). Since #RLX420_API_VERSION 7; a request sized
                                        before this member is read without it */
} RLX420ReadRequest;

/** RLX420CardData::zoneFace: the zone is on the front. */
#define RLX420_FACE_FRONT 0
/** RLX420CardData::zoneFace: the zone is on the back. */
#define RLX420_FACE_BACK 1

/** \brief What IO_ReadCardData() read: a summary, and all of it as JSON. */
typedef struct RLX420CardData {
    unsigned int size;        /**< set by the caller: sizeof(RLX420CardData) */
    int zoneFound;            /**< non-zero: a zone was read (a smudged one is not: no guess) */
    int zoneValid;            /**< non-zero: every check digit of the zone holds */
    char zoneFormat[8];       /**< "TD1", "TD2", "FRA", "DL1", or "" */
    int zoneFace;             /**< #RLX420_FACE_FRONT or #RLX420_FACE_BACK */
    int zoneLineCount;        /**< 1 to 3 */
    char zoneLines[3][48];    /**< the zone's lines as read, top first (after the repairs its
                                   check digits proved), each of `A`-`Z`, `0`-`9` and `<` */
    int barcodeCount;         /**< symbols decoded on both faces */
    int aamvaFound;           /**< non-zero: one of them holds an AAMVA payload */
    int stripeParsed;         /**< non-zero: track 1 or 2 held ISO/IEC 7813 or AAMVA fields */
    int sourcesDisagree;      /**< non-zero: two sources gave a field differently */
    char *json;               /**< everything, as the object a card's data is written in: `mrz`,
                                   `barcodes`, `stripe_fields`, `chip` (the chip's record: raw
                                   `fields`, `readable` ones with sex and nation named by the
                                   national code tables and dates as YYYY-MM-DD, `latin` names
                                   of sex and nation, `sam`, `photo`, `photo_decoded`; null when
                                   no record), `chip_read` (null when not asked; else `status`:
                                   "read", "photo_not_decoded", "photo_not_stored", "no_chip",
                                   "not_an_identity_card" or "failed", and `sam`, null when no
                                   SAM answered), `cross_checks`, `orientation_cue`
                                   (see the tool's manual); the library's, freed by
                                   IO_FreeCardData() */
    unsigned long jsonLength; /**< bytes at `json`, its zero not counted */
} RLX420CardData;

/**
 * \brief Reads a card's data from its faces and stripe tracks.
 *
 * Every check digit of the zone is verified; a character is corrected only where the check
 * digits prove it (listed in the JSON's `repairs`), and a zone is valid only when every check
 * holds. Dates are written as YYYY-MM-DD, the century of a birth date the one that puts it
 * in the past, of an expiry date the one that puts it at most 50 years ahead.
 * \param request the faces (either may be missing) and what else is known of the card.
 * \param data receives the data (set its `size` first); free it with IO_FreeCardData(), also
 *        after a failure: every call clears it first, whatever it then refuses. A call on data
 *        that still holds a former call's `json` does not free it: free each before the next.
 * \return #RLX420_OK (also when nothing was found on the card); #RLX420_E_INVALID (a null
 *         pointer, a size too small, a face of bad shape or of more than
 *         #RLX420_FACE_MAX_PIXELS);
 *         #RLX420_E_UNIT when memory ran out.
 */
RLX420_API int RLX420_CALL IO_ReadCardData(const RLX420ReadRequest *request, RLX420CardData *data);

/**
 * \brief Frees what IO_ReadCardData() put in \p data and clears its `json`. NULL is allowed.
 * \param data the data IO_ReadCardData() filled.
 */
RLX420_API void RLX420_CALL IO_FreeCardData(RLX420CardData *data);

/**
 * \brief A text as it may be shown: its card numbers masked to their first six and last four
 *        digits, each hidden digit replaced by `*` (the text keeps its length).
 *
 * A card number is a run of 12 to 19 digits, written together or in groups with one space or
 * dash between them, that passes the Luhn check or stands where a payment card's track puts
 * its account number: after `%B` before `^` (track 1), after `;` before `=` (track 2), after `;`
 * and a two-digit format code before `=` (track 3). A licence's track (its number opens with
 * 636 and its tail holds the holder's birth date) carries an identity number, which is shown.
 * The digits of a number found anywhere in the text are masked wherever they come again: mask
 * a card's tracks together, one a line, to hide in track 3 a number track 2 shows. The card's
 * data (IO_ReadCardData()) is masked by the same rule, bar codes and tracks included.
 * \param text zero-terminated text.
 * \param masked receives the masked text, zero-terminated and cut to fit \p size; may be NULL
 *        when \p size is 0.
 * \param size bytes available at \p masked.
 * \return the length of the whole masked text without its zero (it fitted when below
 *         \p size), or #RLX420_E_INVALID.
 */
RLX420_API int RLX420_CALL IO_MaskCardNumbers(const char *text, char *masked, unsigned int size);

/** @} */

/* ---------------------------------------------------------------------------------------
 * Names for the numbers a host needs. Their values are fixed for good; names only get added.
 * ------------------------------------------------------------------------------------- */

/** \defgroup rlx420_sizes Sizes
 *  Buffer sizes and image geometry, in bytes unless a name says otherwise.
 *  @{ */
/** The device-type text IO_HasScanner() accepts (compared without regard to case). */
#define RLX420_DEVICE_TYPE "RLX-420TW"
/** Pixels in one row of one side of a card. */
#define RLX420_SIDE_PIXELS 1288
/** Scan lines of a whole card (the rows of one side's reference scan). */
#define RLX420_CARD_LINES 2344
/** The most lines one IO_GetImageBlockK5() call can fetch. */
#define RLX420_MAX_LINES_PER_CALL 32767
/** One row of a gray side image (one byte a pixel). */
#define RLX420_GRAY_ROW_BYTES 1288
/** One row of a colour side image (three bytes a pixel). */
#define RLX420_COLOUR_ROW_BYTES 3864
/** One two-sided gray line as the unit holds it (compare with IO_GetScanDataLength()). */
#define RLX420_GRAY_LINE_BYTES 2576
/** One two-sided colour line as the unit holds it (three planes of a gray line's size). */
#define RLX420_COLOUR_LINE_BYTES 7728
/** Words of a scan-mode record (IO_SetScanModeK5(), IO_GetScanModeK5()). */
#define RLX420_SCAN_MODE_WORDS 5
/** Bytes of a scan-mode record. */
#define RLX420_SCAN_MODE_BYTES 20
/** The calibration block (IO_GetCalibData()). */
#define RLX420_CALIB_BYTES 23188
/** Gain tables in the calibration block. */
#define RLX420_CALIB_GAIN_TABLES 4
/** Entries in each calibration table: one per byte position of a two-sided gray line. */
#define RLX420_CALIB_TABLE_ENTRIES 2576
/** Byte position of the 32-bit flag word in the calibration block. */
#define RLX420_CALIB_FLAG_POS 0
/** Byte position of gain table \p k (0 to 3): 2576 unsigned 16-bit little-endian entries. */
#define RLX420_CALIB_GAIN_POS(k) (4 + 5152 * (k))
/** Bytes of one gain table. */
#define RLX420_CALIB_GAIN_TABLE_BYTES 5152
/** Byte position of the offset table: 2576 signed 8-bit entries. */
#define RLX420_CALIB_OFFSET_POS 20612
/** A gain entry of 1.0 (gains are 8.8 fixed point). */
#define RLX420_CALIB_UNITY_GAIN 256
/** The version text IO_GetVersion() writes (not always zero-terminated: allow one more). */
#define RLX420_VERSION_BYTES 256
/** The most firmware bytes one IO_ProgData() call carries. */
#define RLX420_PROG_DATA_MAX_BYTES 584
/** The status and length words ahead of the data in a stripe or ReadSNR reply. */
#define RLX420_REPLY_HEAD_BYTES 8
/** The buffer a stripe content read or IO_ReadSNR() needs for \p length data bytes. */
#define RLX420_REPLY_BUFFER_BYTES(length) ((length) + 8)
/** A card parameter record (IO_HaltCard(), IO_ReadCard(), IO_ReadSNR()). */
#define RLX420_CARD_PARAM_BYTES 32
/** Words of a card parameter record. */
#define RLX420_CARD_PARAM_WORDS 8
/** A reference or stored scan bitmap (IO_SetCalibdata(), IO_CalibBmpFile()). */
#define RLX420_REFERENCE_BMP_BYTES 3020150
/** The header and palette at the start of such a bitmap. */
#define RLX420_REFERENCE_BMP_HEADER_BYTES 1078
/** @} */

/** \defgroup rlx420_scanmode Scan mode
 *  The five words of a scan-mode record and the image modes its mode words take.
 *  @{ */
/** Word index: scan control, passed to the unit (default 1). */
#define RLX420_SCAN_WORD_CONTROL 0
/** Word index: image mode of the lines IO_GetImageBlockK5() reads with variant 0. */
#define RLX420_SCAN_WORD_MODE_A 1
/** Word index: image parameter A, passed to the unit (default 16). */
#define RLX420_SCAN_WORD_PARAM_A 2
/** Word index: image mode of the lines IO_GetImageBlockK5() reads with any other variant. */
#define RLX420_SCAN_WORD_MODE_B 3
/** Word index: image parameter B, passed to the unit (default 16). */
#define RLX420_SCAN_WORD_PARAM_B 4
/** The scan-control word a connection starts with. */
#define RLX420_SCAN_CONTROL_DEFAULT 1
/** The image parameters a connection starts with. */
#define RLX420_IMAGE_PARAM_DEFAULT 16
/** Colour lines, corrected plane by plane with gain tables 2, 1 and 0 (the default). */
#define RLX420_IMAGE_MODE_COLOUR 16
/** Gray lines corrected with gain table 2. */
#define RLX420_IMAGE_MODE_GRAY_GAIN2 1
/** Gray lines corrected with gain table 1. */
#define RLX420_IMAGE_MODE_GRAY_GAIN1 2
/** Gray lines corrected with gain table 0. */
#define RLX420_IMAGE_MODE_GRAY_GAIN0 4
/** Gray lines corrected with gain table 3, the one reference calibration computes. */
#define RLX420_IMAGE_MODE_GRAY_GAIN3 7
/** Gray lines corrected with gain table 3 (a second mode word the unit knows). */
#define RLX420_IMAGE_MODE_GRAY_GAIN3_ALT 8
/** Gray lines passed uncorrected (as is every mode not named here). */
#define RLX420_IMAGE_MODE_GRAY_RAW 0
/** IO_GetImageBlockK5() variant: mode word A; gray lines mirror the up side, colour the down. */
#define RLX420_VARIANT_A 0
/** IO_GetImageBlockK5() variant: mode word B; gray lines mirror the down side, colour the up. */
#define RLX420_VARIANT_B 1
/** @} */

/** \defgroup rlx420_results Results
 *  Results with a fixed meaning. A device export's status result shares one value space with
 *  the unit's own status words, so a unit status of 1 or 3 reads like a transfer failure.
 *  @{ */
/** The unit's status word for success. */
#define RLX420_OK 0
/** IO_HasScanner(): the unit's transport opened. */
#define RLX420_OPENED 1
/** 0 from IO_ResetDevice() or IO_BeginScan() is NOT proof of success: IO_ResetDevice() also
 *  answers 0 after any transfer failure, IO_BeginScan() after a failed reply read. Confirm with
 *  a command whose failures are never 0 (IO_GetDeviceStatus(), say), or use the card session
 *  (IO_CardScan()), which does. IO_ResultName() calls 0 "RLX420_OK" whatever the export. */
#define RLX420_ZERO_UNCONFIRMED 0
/** The former name of #RLX420_ZERO_UNCONFIRMED, kept for hosts built with it. */
#define RLX420_FAIL_WRITE_ZERO RLX420_ZERO_UNCONFIRMED
/** Reply read failed, for the status commands that do not name another result. */
#define RLX420_FAIL_READ 3
/** Header write failed, for every command but the contactless ones and IO_ResetDevice(); also
 *  a failed reply read of IO_ConfiscateCard(), IO_EjectCard(), IO_GetSensorStatus(),
 *  IO_GetCardStatus(), IO_SetScanModeK5(), IO_GetScanDataLength() and the four stripe
 *  exports, and the failure of IO_GetCalibData(), IO_SetCalibdata() and IO_GetSAMInfo(). */
#define RLX420_FAIL_TRANSFER 1
/** Write failed, for the contactless commands; also a failed read of IO_ReadCard() or
 *  IO_ReadSNR(), and IO_RequestCard() when none of its three attempts was sent. */
#define RLX420_FAIL_RFID (-1)

/** IO_GetImageBlockK5() result: the retrieval failed (IO_GetDeviceError() says why). */
#define RLX420_IMAGE_FAILED (-2)
/** IO_GetImageBlockK5() result: no line was asked for, or the unit held too little data. */
#define RLX420_IMAGE_NONE 0
/** IO_GetDeviceError() after a complete retrieval: the last block read succeeded. */
#define RLX420_IMAGE_ERROR_DONE 1
/** IO_GetDeviceError() after a retrieval that found too little data ready. */
#define RLX420_IMAGE_ERROR_SHORT 2
/** IO_GetDeviceError() after a retrieval that found the unit's failure marker in a block. */
#define RLX420_IMAGE_ERROR_MARKER (-1)

/** IO_ReadRFIDInfo(): IO_RequestCard() found no card (or failed). */
#define RLX420_IDCARD_NO_CARD (-1)
/** IO_ReadRFIDInfo(): the identity-card record could not be read. */
#define RLX420_IDCARD_READ_FAILED (-2)
/** IO_ReadRFIDInfo(): the photo file could not be written. */
#define RLX420_IDCARD_PHOTO_FAILED (-3)
/** IO_ReadRFIDInfo(): the photo decoder is missing or failed. */
#define RLX420_IDCARD_DECODE_FAILED (-4)
/** IO_ReadRFIDInfo(): the block of a card of another type could not be read. */
#define RLX420_IDCARD_OTHER_FAILED (-5)
/** IO_RequestCard() card type of an identity card. */
#define RLX420_CARD_TYPE_IDENTITY 0x20000u
/** IO_RequestCard() card types whose upper half-word is this are read as other cards. */
#define RLX420_CARD_TYPE_OTHER_HIGH 0x0001u

/** BmpToJpeg(): the conversion ran. */
#define RLX420_JPEG_OK 0
/** BmpToJpeg(): the companion JPEG library cannot be loaded. */
#define RLX420_JPEG_NO_LIBRARY (-1)
/** BmpToJpeg(): the bitmap file cannot be opened for reading. */
#define RLX420_JPEG_NO_INPUT (-2)
/** BmpToJpeg(): the conversion entry point is missing or faulted. */
#define RLX420_JPEG_CONVERT_FAILED (-3)

/** Dpi600To300() kind: one byte a pixel. */
#define RLX420_DPI_GRAY 0
/** Dpi600To300() kind: three bytes a pixel. */
#define RLX420_DPI_COLOUR 1

/** IO_GetDeviceStatus() value of an idle unit. The other bits of the device, sensor and card
 *  status values are the unit's own; the library passes them through. */
#define RLX420_DEVICE_IDLE 0
/** @} */

/* =======================================================================================
 * The plain exports: the unit's command table as the original library exported it, one
 * export a command, for the hosts written against it.
 * ===================================================================================== */

/* ---------------------------------------------------------------------------------------
 * The connection.
 * ------------------------------------------------------------------------------------- */

/**
 * \brief Opens the connection to the unit that `RLX420_UNIT` names.
 *
 * Any earlier connection ends first, whatever the outcome, and its trace sink is released
 * (enable tracing again with IO_SetTraceLog() after this call). When the device type is
 * accepted, the trace file and `usbgan.txt` in the fixed-files directory are deleted. Nothing
 * is sent to the unit; it is not reset.
 *
 * \param deviceType #RLX420_DEVICE_TYPE; ASCII letters may differ in case, nothing else may.
 * \return #RLX420_OPENED (1) when the unit's transport opened. 0 when the device type is not
 *         accepted (no connection then), when the unit could not be opened (the connection
 *         exists and every command fails at its header write; `RLX420_DEBUG=1` says why), or
 *         when memory ran out.
 * Does not set IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_HasScanner(const char *deviceType);

/**
 * \brief Closes the unit's transport. Commands fail at their header write until the next
 *        IO_HasScanner().
 * \return 1, always. Sets IO_GetDeviceError() (to 1).
 */
RLX420_API int RLX420_CALL IO_CloseDevice(void);

/**
 * \brief The last result an export stored (0 after the library is loaded).
 * \return the stored result; IO_GetImageBlockK5() documents the values it leaves.
 */
RLX420_API int RLX420_CALL IO_GetDeviceError(void);

/* ---------------------------------------------------------------------------------------
 * Card transport, cleaning and status.
 * ------------------------------------------------------------------------------------- */

/**
 * \brief Resets the unit.
 * \return the unit's reply word; 0 (#RLX420_ZERO_UNCONFIRMED) also when the header write or
 *         the reply read failed.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_ResetDevice(void);

/**
 * \brief Reads the unit's device status value (#RLX420_DEVICE_IDLE when idle; the other
 *        values are the unit's own).
 * \param deviceStatus receives the value (one 32-bit word) whenever the reply was read, whatever
 *        the status; unchanged after a failure.
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, #RLX420_FAIL_READ when
 *         the reply read failed.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_GetDeviceStatus(unsigned int *deviceStatus);

/**
 * \brief Reads the unit's sensor status value (the unit's own bits, passed through).
 * \param sensorStatus receives the value (one 32-bit word) whenever the reply was read;
 *        unchanged after a failure.
 * \return status; #RLX420_FAIL_TRANSFER on a transfer failure. Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_GetSensorStatus(unsigned int *sensorStatus);

/**
 * \brief Reads the unit's card status value (the unit's own values, passed through).
 * \param cardStatus receives the value (one 32-bit word) whenever the reply was read;
 *        unchanged after a failure.
 * \return status; #RLX420_FAIL_TRANSFER on a transfer failure. Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_GetCardStatus(unsigned int *cardStatus);

/**
 * \brief Draws a card in through the slot.
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, #RLX420_FAIL_READ when
 *         the reply read failed.
 * Does not set IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_StartSuckCard(void);

/**
 * \brief Cancels drawing a card in.
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, #RLX420_FAIL_READ when
 *         the reply read failed.
 * Does not set IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_CancelSuckCard(void);

/**
 * \brief Ejects the card through the slot.
 * \return status; #RLX420_FAIL_TRANSFER on a transfer failure. Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_EjectCard(void);

/**
 * \brief Keeps the card in the unit's bin.
 * \return status; #RLX420_FAIL_TRANSFER on a transfer failure. Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_ConfiscateCard(void);

/**
 * \brief Starts the cleaning cycle.
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, #RLX420_FAIL_READ when
 *         the reply read failed.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_StartClean(void);

/**
 * \brief Cancels the cleaning cycle.
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, #RLX420_FAIL_READ when
 *         the reply read failed.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_CancelClean(void);

/**
 * \brief Starts the card motor.
 * \param motorParam sent to the unit unchanged; its meaning is the unit's.
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, #RLX420_FAIL_READ when
 *         the reply read failed.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_StartMotor(unsigned int motorParam);

/**
 * \brief Stops the card motor.
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, #RLX420_FAIL_READ when
 *         the reply read failed.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_StopMotor(void);

/* ---------------------------------------------------------------------------------------
 * Firmware and identity.
 * ------------------------------------------------------------------------------------- */

/**
 * \brief Puts the unit into its programming state (then IO_ProgData(), then IO_StopProg()).
 *        The library neither checks the order nor looks into the firmware bytes.
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, #RLX420_FAIL_READ when
 *         the reply read failed.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_StartProg(void);

/**
 * \brief Sends one piece of a firmware image.
 * \param data \p count firmware bytes, sent with the command in one transfer.
 * \param count at most #RLX420_PROG_DATA_MAX_BYTES; a larger piece is not sent and answers
 *        #RLX420_FAIL_TRANSFER.
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, #RLX420_FAIL_READ when
 *         the reply read failed.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_ProgData(const unsigned char *data, unsigned int count);

/**
 * \brief Ends programming.
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, #RLX420_FAIL_READ when
 *         the reply read failed.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_StopProg(void);

/**
 * \brief Reads the unit's firmware version text.
 * \param text receives #RLX420_VERSION_BYTES bytes whenever the reply was read: the unit's
 *        text, cut with zero bytes where the unit marks its end with the four characters
 *        "/r/n". A text without a marker or a zero byte of its own fills all 256 bytes
 *        unterminated, so give a zeroed buffer of #RLX420_VERSION_BYTES + 1 bytes to read it
 *        as a C string. Unchanged after a failure.
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, #RLX420_FAIL_READ when
 *         the reply read failed.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_GetVersion(char *text);

/**
 * \brief Reads the unit's chip identity word.
 * \param chipId receives the word whenever the reply was read; unchanged after a failure.
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, #RLX420_FAIL_READ when
 *         the reply read failed.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_GetChipID(unsigned int *chipId);

/**
 * \brief Sounds the unit's beeper.
 * \param beepParam sent to the unit unchanged; its meaning is the unit's.
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, #RLX420_FAIL_READ when
 *         the reply read failed.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_Beep(unsigned int beepParam);

/* ---------------------------------------------------------------------------------------
 * Scanning. A card scan over the plain exports runs:
 *   1. IO_HasScanner() (or IO_OpenUnit()), then IO_GetCalibData() once per connection: the
 *      connection starts with unity tables, and images corrected with them are wrong; a failed
 *      read must stop the scan.
 *   2. A card inside: IO_GetCardStatus() until the card is inside, after IO_StartSuckCard();
 *      a card at the slot is drawn in at once, an empty slot waits for a person; give up after
 *      your limit with IO_CancelSuckCard(), or the unit takes the next card anyone lays there.
 *   3. IO_SetScanModeK5() (gray or colour lines), IO_BeginScan().
 *   4. For each portion of lines: IO_GetScanDataLength() until the unit holds the portion's
 *      bytes (retrieval gives the scan up when they are not there), then IO_GetImageBlockK5()
 *      (variant #RLX420_VARIANT_A for colour, #RLX420_VARIANT_B for gray give both faces as a
 *      viewer sees them), filling bottom-up buffers from their end.
 *   5. IO_EndScan(), the stripe (IO_GetMagcardDataLength(), IO_GetMagcardData()), then
 *      IO_EjectCard() or IO_ConfiscateCard(); before the next card, wait until the ejected
 *      card is taken (IO_GetCardStatus()), or the draw takes it back in.
 * IO_CardDraw(), IO_CardScan(), IO_CardEject() and IO_CardWaitTaken() do all of this, with
 * the waits bounded and cancellable (see "The card session").
 * ------------------------------------------------------------------------------------- */

/**
 * \brief Starts a scan of the card in the unit.
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, 0
 *         (#RLX420_ZERO_UNCONFIRMED) when the reply read failed.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_BeginScan(void);

/**
 * \brief Cancels the scan (the same command as IO_EndScan()).
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, #RLX420_FAIL_READ when
 *         the reply read failed.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_CancelScan(void);

/**
 * \brief The same function as IO_CancelScan(), under a second name: it sends the scan's
 *        cancel command, not a calibration command.
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, #RLX420_FAIL_READ when
 *         the reply read failed.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_CancelCalib(void);

/**
 * \brief Ends the scan (the same command as IO_CancelScan()).
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, #RLX420_FAIL_READ when
 *         the reply read failed.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_EndScan(void);

/**
 * \brief Starts the unit's own calibration run.
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, #RLX420_FAIL_READ when
 *         the reply read failed.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_StartCalib(void);

/**
 * \brief Sends a scan-mode record to the unit and keeps it for IO_GetImageBlockK5().
 *
 * The record is kept whenever the exchange completed, whatever the status; after a transfer
 * failure the previous record stays. A connection starts with {#RLX420_SCAN_CONTROL_DEFAULT,
 * #RLX420_IMAGE_MODE_COLOUR, #RLX420_IMAGE_PARAM_DEFAULT, #RLX420_IMAGE_MODE_COLOUR,
 * #RLX420_IMAGE_PARAM_DEFAULT}.
 *
 * \param scanMode #RLX420_SCAN_MODE_WORDS words, indexed by the RLX420_SCAN_WORD_* names;
 *        the mode words take the RLX420_IMAGE_MODE_* values.
 * \return status; #RLX420_FAIL_TRANSFER on a transfer failure. Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_SetScanModeK5(const unsigned int *scanMode);

/**
 * \brief Reads the scan-mode record the unit holds (the library's own record is unchanged).
 * \param scanMode receives #RLX420_SCAN_MODE_WORDS words whenever the reply was read;
 *        unchanged after a failure.
 * \return status; #RLX420_FAIL_TRANSFER when the header write failed, #RLX420_FAIL_READ when
 *         the reply read failed.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_GetScanModeK5(unsigned int *scanMode);

/**
 * \brief Reads how many bytes of scan data the unit holds ready: #RLX420_GRAY_LINE_BYTES or
 *        #RLX420_COLOUR_LINE_BYTES a line.
 * \param length receives the byte count whenever the reply was read; unchanged after a
 *        failure.
 * \return status; #RLX420_FAIL_TRANSFER on a transfer failure. Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_GetScanDataLength(unsigned int *length);

/**
 * \brief Fetches scan lines, corrects them with the calibration block and writes each side's
 *        rows into its image.
 *
 * The image mode comes from the kept scan-mode record (IO_SetScanModeK5()): mode word A for
 * variant #RLX420_VARIANT_A, mode word B for any other. #RLX420_IMAGE_MODE_COLOUR gives rows of
 * #RLX420_COLOUR_ROW_BYTES (three bytes a pixel: the up side as plane 0, 1, 2, the down side
 * as plane 2, 1, 0); any other mode rows of #RLX420_GRAY_ROW_BYTES. The first line fetched
 * fills the last row of each image and the last line the first: the row order of a bottom-up
 * bitmap whose top row is the first line scanned. Gray lines mirror the up side for variant
 * #RLX420_VARIANT_A and the down side for #RLX420_VARIANT_B; colour lines mirror the down side
 * for #RLX420_VARIANT_A and the up side for any other. In colour up-side rows, pixel 661 (in
 * the unit's order, before mirroring) is replaced by the mean of its two neighbours on each
 * side.
 *
 * Lines are fetched four to a transfer. Before each transfer the unit must hold the bytes it
 * carries; a failure after some transfers leaves their rows in the images. When the unit
 * fails the retrieval, the library waits 1000 ms and cancels the scan before it returns.
 *
 * \param upImage receives \p lineCount rows of the up side.
 * \param downImage receives \p lineCount rows of the down side.
 * \param lineCount lines to fetch, 0 to #RLX420_MAX_LINES_PER_CALL; only its low 16 bits
 *        count, as a signed value. A negative count (after the cut to 16 bits) or a null image
 *        is refused with #RLX420_IMAGE_FAILED without sending anything and without changing
 *        IO_GetDeviceError().
 * \param variant #RLX420_VARIANT_A or another value (#RLX420_VARIANT_B).
 * \return \p lineCount when every line was delivered (IO_GetDeviceError() is then
 *         #RLX420_IMAGE_ERROR_DONE); #RLX420_IMAGE_NONE when \p lineCount is 0 (nothing sent,
 *         IO_GetDeviceError() unchanged) or when the unit held too little data
 *         (IO_GetDeviceError() is #RLX420_IMAGE_ERROR_SHORT); #RLX420_IMAGE_FAILED when the
 *         unit's data length query did not answer #RLX420_OK (IO_GetDeviceError() holds its
 *         result), a block could not be read (IO_GetDeviceError() holds
 *         #RLX420_FAIL_TRANSFER when its command was not sent, #RLX420_FAIL_READ when its data
 *         did not arrive) or a block carried the unit's failure marker (IO_GetDeviceError() is
 *         #RLX420_IMAGE_ERROR_MARKER).
 * Sets IO_GetDeviceError() itself, as the results say; the result is not stored.
 */
RLX420_API short RLX420_CALL IO_GetImageBlockK5(unsigned char *upImage, unsigned char *downImage,
                                                int lineCount, int variant);

/* ---------------------------------------------------------------------------------------
 * Magnetic stripe. The library does not interpret the selector or the stripe data.
 * ------------------------------------------------------------------------------------- */

/**
 * \brief Reads the length of the stripe data the unit holds.
 * \param selector sent to the unit unchanged (the tool passes the track, 1 to 3).
 * \param length receives the length whenever the reply was read; unchanged after a failure.
 * \return status; #RLX420_FAIL_TRANSFER on a transfer failure. Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_GetMagcardDataLength(unsigned int selector, unsigned int *length);

/**
 * \brief Reads the stripe data: the unit's whole reply lands in \p buffer.
 * \param selector sent to the unit unchanged.
 * \param buffer receives exactly RLX420_REPLY_BUFFER_BYTES(*length) bytes: the status word,
 *        a length word, then the data from byte #RLX420_REPLY_HEAD_BYTES.
 * \param length the data bytes to read (one 32-bit word, read and never written); more than
 *        16 MiB is refused with #RLX420_FAIL_TRANSFER.
 * \return the status word in \p buffer; #RLX420_FAIL_TRANSFER on a transfer failure.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_GetMagcardData(unsigned int selector, unsigned char *buffer,
                                             const unsigned int *length);

/**
 * \brief Reads the length of the raw stripe data the unit holds.
 * \param selector sent to the unit unchanged.
 * \param length receives the length whenever the reply was read; unchanged after a failure.
 * \return status; #RLX420_FAIL_TRANSFER on a transfer failure. Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_GetMagcardRawDataLength(unsigned int selector, unsigned int *length);

/**
 * \brief Reads the raw stripe data: the unit's whole reply lands in \p buffer.
 * \param selector sent to the unit unchanged.
 * \param buffer receives exactly RLX420_REPLY_BUFFER_BYTES(*length) bytes: the status word,
 *        a length word, then the data from byte #RLX420_REPLY_HEAD_BYTES.
 * \param length the data bytes to read (read and never written); more than 16 MiB is refused
 *        with #RLX420_FAIL_TRANSFER.
 * \return the status word in \p buffer; #RLX420_FAIL_TRANSFER on a transfer failure.
 * Sets IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_GetMagcardRawData(unsigned int selector, unsigned char *buffer,
                                                const unsigned int *length);

/* ---------------------------------------------------------------------------------------
 * Calibration. The connection holds one calibration block (#RLX420_CALIB_BYTES, laid out as
 * the RLX420_CALIB_* names say) that corrects every scanned pixel:
 * (raw - offset) * gain / 256, truncated and held to 20..240.
 * ------------------------------------------------------------------------------------- */

/**
 * \brief Resets the calibration block to unity gain and zero offset (flag word 1), then shows
 *        the message "INIT OK" (IO_SetMessageHandler()).
 * \return 0 (1 with no connection). Does not set IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_InitCalibdata(void);

/**
 * \brief Computes gain table 3 and the offsets from the four reference scans and writes the
 *        block to the calibration dump `calibrate.txt`.
 *
 * The reference scans are `offset_up.bmp`, `gain_up.bmp`, `offset_down.bmp` and
 * `gain_down.bmp` in the fixed-files directory: 8-bit bitmaps of at least
 * #RLX420_REFERENCE_BMP_BYTES bytes (#RLX420_REFERENCE_BMP_HEADER_BYTES of header, then
 * #RLX420_CARD_LINES rows of #RLX420_SIDE_PIXELS). A gain column that does not rise above its
 * offset shows the message "OFFSET < GAIN" and gets the gain 230.0; a dump that cannot be
 * written shows its path. Both messages go through IO_SetMessageHandler().
 *
 * \return 0 when all four scans were used; 1 when one is missing, unreadable or short (the
 *         block keeps what the scans before it gave; no dump is written).
 * Does not set IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_SetCalibdata(void);

/**
 * \brief Reads the unit's own calibration into \p buffer and the connection's block, and
 *        writes the block to the calibration dump.
 * \param buffer at least #RLX420_CALIB_BYTES bytes. Receives the calibration data at
 *        positions 0 to 23183 (the reply lacks the block's last four bytes; the connection's
 *        block takes them as 0). After a failed read it holds what had arrived.
 * \return 0 when the whole reply arrived (the unit's status word is not examined);
 *         #RLX420_FAIL_TRANSFER when the command could not be sent or the reply broke off
 *         (the connection's block is then unchanged).
 * Does not set IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_GetCalibData(unsigned char *buffer);

/**
 * \brief Corrects a stored up-side scan with gain table 3 and the offsets: reads
 *        \p directory `mytest1.bmp`, writes \p directory `mytest1_calib.bmp`.
 * \param directory joined to the file names as it stands, so end it with '/'. The input has
 *        the reference scans' layout (#RLX420_REFERENCE_BMP_BYTES bytes).
 * \return 0 when the corrected file was written; 1 when the input is missing or short or the
 *         output cannot be written (a message goes through IO_SetMessageHandler()).
 * Does not set IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_CalibBmpFile(const char *directory);

/* ---------------------------------------------------------------------------------------
 * Contactless cards.
 * ------------------------------------------------------------------------------------- */

/**
 * \brief Starts the contactless reader.
 * \return status; #RLX420_FAIL_RFID when the header write failed, #RLX420_FAIL_READ when the
 *         reply read failed. Does not set IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_StartRFID(void);

/**
 * \brief Stops the contactless reader.
 * \return status; #RLX420_FAIL_RFID when the header write failed, #RLX420_FAIL_READ when the
 *         reply read failed. Does not set IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_StopRFID(void);

/**
 * \brief Asks the reader for a card, up to three times until the unit answers #RLX420_OK.
 * \param cardType receives the card type word on success only: #RLX420_CARD_TYPE_IDENTITY
 *        for an identity card; other values are the reader's.
 * \return #RLX420_OK; else the last sent attempt's status (#RLX420_FAIL_READ when its reply
 *         read failed), or #RLX420_FAIL_RFID when no attempt could be sent.
 * Does not set IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_RequestCard(unsigned int *cardType);

/**
 * \brief Halts a card.
 * \param cardParam #RLX420_CARD_PARAM_BYTES bytes, sent unchanged.
 * \return status; #RLX420_FAIL_RFID when the header write failed, #RLX420_FAIL_READ when the
 *         reply read failed. Does not set IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_HaltCard(const unsigned char *cardParam);

/**
 * \brief Reads a block of a card's data through the reader; the host receives the data alone.
 * \param cardParam #RLX420_CARD_PARAM_BYTES bytes: the card type word, an operation word and
 *        its data (little-endian 32-bit words), sent unchanged.
 * \param data receives exactly *\p length bytes (may be NULL when *\p length is 0). After a
 *        failure it may hold part of them.
 * \param length in: the data bytes to read; out: the unit's length word (written once the
 *        reply's first piece arrived), which never changes how much is read.
 * \return the status word; #RLX420_FAIL_RFID when the header write or any read failed.
 * Does not set IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_ReadCard(const unsigned char *cardParam, unsigned char *data,
                                       unsigned int *length);

/**
 * \brief Reads a reply through the reader in one transfer; the host receives all of it.
 * \param cardParam #RLX420_CARD_PARAM_BYTES bytes, sent unchanged.
 * \param reply receives RLX420_REPLY_BUFFER_BYTES(*length) bytes: the status word, the
 *        unit's length word, then the data from byte #RLX420_REPLY_HEAD_BYTES.
 * \param length the data bytes to read (read and never written).
 * \return the status word; #RLX420_FAIL_RFID when the header write or the read failed.
 * Does not set IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_ReadSNR(const unsigned char *cardParam, unsigned char *reply,
                                      const unsigned int *length);

/**
 * \brief Reads the secure access module's identity as one line of text, five numbers joined
 *        by '-', for example "05-01-00000123-4000000000-7".
 * \param text at least #RLX420_SAM_INFO_BYTES bytes; receives the zero-terminated text on
 *        success only.
 * \param unused not read.
 * \return 0 when the text was written; 1 when the unit answered a status other than
 *         #RLX420_OK or a transfer failed.
 * Does not set IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_GetSAMInfo(char *text, int unused);

/**
 * \brief Reads the card in the reader's field. An identity card's record goes to \p buffer,
 *        its photo to `Picture.wlt` in the current directory, which the issuer's decoder
 *        (`MQV210WBMP.dll` on Windows, `libMQV210WBMP.so` on Linux, loaded from the
 *        companions' directory: `RLX420_SYSTEM_DIR`) then decodes. A card of another type
 *        whose upper half-word is #RLX420_CARD_TYPE_OTHER_HIGH has a 16-byte block read and
 *        dumped as hexadecimal text to `info.txt` (100 bytes) in the current directory. The
 *        reader is started first and always stopped before the call returns.
 * \param buffer at least #RLX420_ID_RECORD_BYTES bytes; receives an identity card's record
 *        (the photo at #RLX420_ID_PHOTO_POS, #RLX420_ID_PHOTO_BYTES long). Other cards leave
 *        it untouched.
 * \return #RLX420_OK when the card was read (also for a card of a type not read at all, and
 *         when `info.txt` cannot be written); #RLX420_IDCARD_NO_CARD,
 *         #RLX420_IDCARD_READ_FAILED, #RLX420_IDCARD_PHOTO_FAILED (\p buffer holds the
 *         record), #RLX420_IDCARD_DECODE_FAILED (\p buffer and `Picture.wlt` hold the record
 *         and photo), #RLX420_IDCARD_OTHER_FAILED.
 * Does not set IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL IO_ReadRFIDInfo(unsigned char *buffer);

/* ---------------------------------------------------------------------------------------
 * Image utilities: no connection needed.
 * ------------------------------------------------------------------------------------- */

/**
 * \brief Converts a bitmap file to JPEG through the companion library (`MQV210Jpeg.dll` from
 *        the system directory on Windows, `libMQV210Jpeg.so` from the directory of
 *        librlx420.so or its `rlx420` subdirectory on Linux; `RLX420_SYSTEM_DIR` overrides
 *        both), loaded for the call's duration.
 *
 * The companion this library ships writes the JPEG beside the bitmap, under the same name
 * with the extension `.jpg` (`scans\card.bmp` becomes `scans\card.jpg`; a name ending in
 * `.jpg` is refused), whole or not at all. It reads uncompressed 8-bit (palette), 24-bit
 * and 32-bit bitmaps.
 * \param bmpPath the bitmap file, handed to the conversion unchanged.
 * \param param handed to the conversion unchanged: the shipped companion takes it as the JPEG
 *        quality, 1 to 100; any other value means 90.
 * \return #RLX420_JPEG_OK when the conversion ran (its own answer is not examined),
 *         #RLX420_JPEG_NO_INPUT, #RLX420_JPEG_NO_LIBRARY or #RLX420_JPEG_CONVERT_FAILED.
 * Does not set IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL BmpToJpeg(const char *bmpPath, int param);

/**
 * \brief Halves an image in both directions (600 to 300 dpi) by keeping every second pixel of
 *        every second row.
 *
 * With w2 = width / 2 and h2 = height / 2, destination row r (0 to h2 - 2) takes pixels 0,
 * 2, 4, ... of source row 2r, w2 - 1 of them. The destination's last row and each row's last
 * pixel keep what the host left there.
 *
 * \param source rows of width pixels, one after another, no padding: at least 2 * h2 - 3
 *        rows.
 * \param destination rows of w2 pixels: at least h2 - 1 rows.
 * \param width pixels a source row.
 * \param height source rows.
 * \param kind #RLX420_DPI_GRAY (one byte a pixel) or #RLX420_DPI_COLOUR (three); only the low
 *        byte counts.
 * \return 1 (also when the image is too small to copy anything: width or height below 4);
 *         0, with nothing written, for any other kind or for a null image with rows to copy.
 * Does not set IO_GetDeviceError().
 */
RLX420_API int RLX420_CALL Dpi600To300(const unsigned char *source, unsigned char *destination,
                                       int width, int height, int kind);

/* ---------------------------------------------------------------------------------------
 * Extensions for this platform.
 * ------------------------------------------------------------------------------------- */

/**
 * \brief Receives each message the library shows (calibration notices, file failures) and
 *        stands for the user's dismissal when it returns; it runs on the calling thread.
 * \param text the message, UTF-8.
 * \param caption "DLL", or NULL for the system's default caption.
 * \param user the pointer given to IO_SetMessageHandler().
 */
typedef void(RLX420_CALL *RLX420MessageHandler)(const char *text, const char *caption, void *user);

/**
 * \brief Installs the host's message handler.
 * \param handler the handler; NULL restores the default, one line on standard error.
 * \param user passed to every call of \p handler.
 */
RLX420_API void RLX420_CALL IO_SetMessageHandler(RLX420MessageHandler handler, void *user);

/** \defgroup rlx420_log Diagnostics
 *  Severities of the diagnostics IO_SetLogHandler() delivers.
 *  @{ */
/** A failure the host should hear of even when it asked for little. */
#define RLX420_LOG_ERROR 1
/** Something suspicious that did not fail the call. */
#define RLX420_LOG_WARNING 2
/** What the connection is doing (opened, closed). */
#define RLX420_LOG_INFO 3
/** Explanations: every failed exchange with its command and failing stage, every refused
 *  open with its reason. */
#define RLX420_LOG_DEBUG 4
/** @} */

/**
 * \brief Receives one diagnostic.
 *
 * It may run on any thread that calls into the library, and on the virtual unit's server
 * threads; it must not call back into the library.
 *
 * \param severity #RLX420_LOG_ERROR, #RLX420_LOG_WARNING, #RLX420_LOG_INFO or
 *        #RLX420_LOG_DEBUG.
 * \param category the subsystem: "usb", "link", "device", "scan", "calib", "rfid",
 *        "imaging", "sim", "api", "platform" or
 *        "session" (the card session: draws, waits, scans). A failed exchange comes as "device",
 * its text naming the command (for example "GetDeviceStatus") and the stage that failed: "failed at
 * write", "failed at read" or "failed at status". \param text one line without a line end, UTF-8;
 * valid during the call only. \param user the pointer given to IO_SetLogHandler().
 */
typedef void(RLX420_CALL *RLX420LogHandler)(int severity, const char *category, const char *text,
                                            void *user);

/**
 * \brief Sends the library's diagnostics to the host instead of standard error.
 *
 * `RLX420_DEBUG` sets which severities are delivered: unset or empty, nothing on standard
 * error but every severity to a host handler; `0`, nothing at all; `error`, `warning`,
 * `info` or `debug`, that severity and the more severe ones; any other value (`1`, say),
 * every severity. Standard error gets one line a diagnostic:
 * `rlx420 CATEGORY: TEXT`, with " error" or " warning" after the category for those
 * severities.
 *
 * \param handler the handler; NULL restores standard error.
 * \param user passed to every call of \p handler.
 */
RLX420_API void RLX420_CALL IO_SetLogHandler(RLX420LogHandler handler, void *user);

/**
 * \brief Switches the trace file (`wdrlusb.txt` in the fixed-files directory), one line for
 *        each traced command. IO_HasScanner() switches it off, so enable it after opening.
 * \param enable non-zero to append to the trace file, zero to stop.
 */
RLX420_API void RLX420_CALL IO_SetTraceLog(int enable);

/**
 * \brief The library's own version text.
 * \return a static, zero-terminated text.
 */
RLX420_API const char *RLX420_CALL IO_GetLibraryVersion(void);

/**
 * \brief Describes the USB devices that a USB open would consider, and which one it would take.
 *
 * Extension. Looks at every attached device with the unit's USB ID, or with the ID that
 * RLX420_UNIT=usb:VVVV:PPPP names, and at the device that RLX420_UNIT=libusb:BBB:DDD names
 * (when RLX420_UNIT names the virtual unit or a socket, as for RLX420_UNIT=usb). Only their
 * descriptors are read: nothing is opened, claimed or detached, the connection is not touched
 * and IO_GetDeviceError() does not change. One line per device, in bus and device order, each
 * ending in a newline:
 *
 *     libusb:001:004 04b4:8613 unit, chosen
 *     libusb:001:007 04b4:8613 unit
 *     libusb:002:003 04b4:8613 passed over: wrong endpoint layout: pipe 0 must be bulk OUT and pipe
 * 2 bulk IN
 *
 * A device is passed over when its endpoint layout is not the unit's or when RLX420_UNIT names
 * another device (the reason is IO_PassedOverText()'s). An open takes the line marked "chosen"
 * (the first unit by bus and device number); the text is empty when no such device is
 * attached. The lines are IO_ListUnits()' records, written out: a host that decides anything
 * from the list reads the records, not this text.
 *
 * \param text receives the lines, zero-terminated and cut to fit \p size bytes; may be NULL
 *             when \p size is 0.
 * \param size bytes available at \p text.
 * \return the length of the whole text without its terminating zero (it fitted when the result
 *         is below \p size; call again with result + 1 bytes otherwise), or -1 when RLX420_UNIT
 *         names no unit or USB cannot be searched.
 */
RLX420_API int RLX420_CALL IO_ListUsbUnits(char *text, unsigned int size);

/* ---------------------------------------------------------------------------------------
 * Generated alongside the library by its project wizard; kept for hosts that bind them.
 * ------------------------------------------------------------------------------------- */

/**
 * \brief Does nothing of use.
 * \return 42.
 */
RLX420_API int fnKestrel(void);

/** \brief A variable nothing reads or writes; 0. */
RLX420_API extern int nKestrel;

#ifdef __cplusplus
}

/** \brief A class without data, kept for hosts that bind it. */
class RLX420_API CKestrel {
public:
    /** \brief Does nothing. */
    CKestrel();
    /** \brief Does nothing. \param other not read. \return this object. */
    CKestrel &operator=(const CKestrel &other);
};
#endif

#endif /* RLX420_H */
