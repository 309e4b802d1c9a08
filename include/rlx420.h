/* rlx420.h: the public C interface of librlx420, the RLX-420TW card scanner library. */
#ifndef RLX420_H
#define RLX420_H

#if defined(RLX420_BUILDING_LIBRARY)
#define RLX420_API __attribute__((visibility("default")))
#else
#define RLX420_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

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
/** The identity-card record IO_ReadRFIDInfo() writes. */
#define RLX420_ID_RECORD_BYTES 1284
/** Where the photo starts in the identity-card record. */
#define RLX420_ID_PHOTO_POS 260
/** The photo in the identity-card record (the card's WLT format). */
#define RLX420_ID_PHOTO_BYTES 1024
/** The SAM identity text IO_GetSAMInfo() writes, terminating zero included. */
#define RLX420_SAM_INFO_BYTES 46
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
/** Header write failed, for the commands whose write failure answers 0, which is also the
 *  value of success (the failure shows in the diagnostics, see IO_SetLogHandler()). */
#define RLX420_FAIL_WRITE_ZERO 0
/** Reply read failed, for the commands whose write failure answers 0. */
#define RLX420_FAIL_READ 3
/** Write or read failed, for IO_ConfiscateCard(), IO_EjectCard(), IO_GetSensorStatus(),
 *  IO_GetCardStatus(), IO_SetScanModeK5(), IO_GetScanDataLength() and the four stripe
 *  exports; also the failure of IO_GetCalibData(), IO_SetCalibdata() and IO_GetSAMInfo(). */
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

/*
 * Results are plain integers. Unless an export says otherwise, a device export returns the
 * unit's status word (0 = success) or a fixed failure code for a transfer that failed, and
 * stores it where IO_GetDeviceError() reads it. The library must be called from one thread
 * at a time.
 */

/** \brief Opens the connection. \param deviceType "RLX-420TW" (case-insensitive).
 *  \return 1 when the unit's transport opened, else 0. */
RLX420_API int IO_HasScanner(const char *deviceType);
/** \brief Closes the transport; commands fail until the next IO_HasScanner. \return 1. */
RLX420_API int IO_CloseDevice(void);
/** \brief The last result stored by an export. */
RLX420_API int IO_GetDeviceError(void);

/* Card transport, cleaning and status. */
RLX420_API int IO_ResetDevice(void);
RLX420_API int IO_GetDeviceStatus(unsigned int *deviceStatus);
RLX420_API int IO_GetSensorStatus(unsigned int *sensorStatus);
RLX420_API int IO_GetCardStatus(unsigned int *cardStatus);
RLX420_API int IO_StartSuckCard(void);
RLX420_API int IO_CancelSuckCard(void);
RLX420_API int IO_EjectCard(void);
RLX420_API int IO_ConfiscateCard(void);
RLX420_API int IO_StartClean(void);
RLX420_API int IO_CancelClean(void);
RLX420_API int IO_StartMotor(unsigned int motorParam);
RLX420_API int IO_StopMotor(void);

/* Firmware and identity. */
RLX420_API int IO_StartProg(void);
/** \param data \p count firmware bytes; at most 584 per call. */
RLX420_API int IO_ProgData(const unsigned char *data, unsigned int count);
RLX420_API int IO_StopProg(void);
/** \param text receives 256 bytes of version text. */
RLX420_API int IO_GetVersion(char *text);
RLX420_API int IO_GetChipID(unsigned int *chipId);
RLX420_API int IO_Beep(unsigned int beepParam);

/* Scanning. A scan-mode record is five 32-bit words:
 * scanControl, imageModeA, imageParamA, imageModeB, imageParamB (16 = colour lines). */
RLX420_API int IO_BeginScan(void);
RLX420_API int IO_CancelScan(void);
RLX420_API int IO_CancelCalib(void);
RLX420_API int IO_EndScan(void);
RLX420_API int IO_StartCalib(void);
RLX420_API int IO_SetScanModeK5(const unsigned int *scanMode);
RLX420_API int IO_GetScanModeK5(unsigned int *scanMode);
RLX420_API int IO_GetScanDataLength(unsigned int *length);
/**
 * \brief Fetches \p lineCount corrected two-sided lines into the two side images.
 * \param lineCount only its low 16 bits count, as a signed value.
 * \param variant 0 or 1: which scan-mode word applies, component order and mirroring.
 * \return lineCount on success, 0 when there was too little data, -2 on failure.
 *         A negative count (after the cut to 16 bits) or a null buffer is refused with -2,
 *         without sending anything and without changing IO_GetDeviceError().
 */
RLX420_API short IO_GetImageBlockK5(unsigned char *upImage, unsigned char *downImage,
                                    int lineCount, int variant);

/* Magnetic stripe. The content exports read *length + 8 bytes into buffer. */
RLX420_API int IO_GetMagcardDataLength(unsigned int selector, unsigned int *length);
RLX420_API int IO_GetMagcardData(unsigned int selector, unsigned char *buffer,
                                 const unsigned int *length);
RLX420_API int IO_GetMagcardRawDataLength(unsigned int selector, unsigned int *length);
RLX420_API int IO_GetMagcardRawData(unsigned int selector, unsigned char *buffer,
                                    const unsigned int *length);

/* Calibration. */
RLX420_API int IO_InitCalibdata(void);
RLX420_API int IO_SetCalibdata(void);
/** \param buffer receives the unit's 23188-byte calibration block. */
RLX420_API int IO_GetCalibData(unsigned char *buffer);
RLX420_API int IO_CalibBmpFile(const char *directory);

/* Contactless cards. A card parameter record is 32 bytes (eight 32-bit words). */
RLX420_API int IO_StartRFID(void);
RLX420_API int IO_StopRFID(void);
RLX420_API int IO_RequestCard(unsigned int *cardType);
RLX420_API int IO_HaltCard(const unsigned char *cardParam);
RLX420_API int IO_ReadCard(const unsigned char *cardParam, unsigned char *data,
                           unsigned int *length);
RLX420_API int IO_ReadSNR(const unsigned char *cardParam, unsigned char *reply,
                          const unsigned int *length);
RLX420_API int IO_GetSAMInfo(char *text, int unused);
RLX420_API int IO_ReadRFIDInfo(unsigned char *buffer);

/* Image utilities. */
RLX420_API int BmpToJpeg(const char *bmpPath, int param);
RLX420_API int Dpi600To300(const unsigned char *source, unsigned char *destination, int width,
                           int height, int kind);

/* Extensions for this platform. */
/** \brief Receives every message the library would show in a box. NULL restores the default
 *  (one line on standard error). \p caption is NULL for the system's default caption. */
typedef void (*RLX420MessageHandler)(const char *text, const char *caption, void *user);
RLX420_API void IO_SetMessageHandler(RLX420MessageHandler handler, void *user);
/** \brief Non-zero installs the trace sink (appending to the trace file), zero releases it. */
RLX420_API void IO_SetTraceLog(int enable);
/** \brief The library's own version text. */
RLX420_API const char *IO_GetLibraryVersion(void);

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
 *     libusb:002:003 04b4:8613 passed over: wrong endpoint layout: pipe 0 must be bulk OUT and pipe 2 bulk IN
 *
 * A device is passed over when its endpoint layout is not the unit's or when RLX420_UNIT names
 * another device. An open takes the line marked "chosen" (the first unit by bus and device
 * number); the text is empty when no such device is attached.
 *
 * \param text receives the lines, zero-terminated and cut to fit \p size bytes; may be NULL
 *             when \p size is 0.
 * \param size bytes available at \p text.
 * \return the length of the whole text without its terminating zero (it fitted when the result
 *         is below \p size; call again with result + 1 bytes otherwise), or -1 when RLX420_UNIT
 *         names no unit or USB cannot be searched.
 */
RLX420_API int IO_ListUsbUnits(char *text, unsigned int size);

/* Generated alongside the library by its project wizard; kept for hosts that bind them. */
RLX420_API int fnKestrel(void);
RLX420_API extern int nKestrel;

#ifdef __cplusplus
}

/** \brief A class without data, kept for hosts that bind it. */
class RLX420_API CKestrel {
public:
    CKestrel();
    CKestrel &operator=(const CKestrel &other);
};
#endif

#endif /* RLX420_H */
