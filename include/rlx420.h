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
 * An open takes the line marked "chosen" (the first unit by bus and device number); the text is
 * empty when no such device is attached.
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
