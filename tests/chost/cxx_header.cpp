// cxx_header.cpp: the public header compiles as strict C++, and its names keep their values.
#include "rlx420.h"

// Hosts compile these values into their binaries: a change would break them silently.
static_assert(RLX420_SIDE_PIXELS == 1288);
static_assert(RLX420_CARD_LINES == 2344);
static_assert(RLX420_MAX_LINES_PER_CALL == 32767);
// One byte per pixel in gray and three in colour: 3 * 1288 = 3864.
static_assert(RLX420_GRAY_ROW_BYTES == 1288 && RLX420_COLOUR_ROW_BYTES == 3864);
// A line holds a row from both sides, so these are twice the row sizes.
static_assert(RLX420_GRAY_LINE_BYTES == 2576 && RLX420_COLOUR_LINE_BYTES == 7728);
// Five words of 4 bytes.
static_assert(RLX420_SCAN_MODE_WORDS == 5 && RLX420_SCAN_MODE_BYTES == 20);
static_assert(RLX420_CALIB_BYTES == 23188 && RLX420_CALIB_GAIN_TABLES == 4);
static_assert(RLX420_CALIB_TABLE_ENTRIES == 2576 && RLX420_CALIB_FLAG_POS == 0);
// The tables follow the 4-byte flag: table 3 starts at 4 + 3 * 5152 = 15460.
static_assert(RLX420_CALIB_GAIN_POS(0) == 4 && RLX420_CALIB_GAIN_POS(3) == 15460);
// 2576 two-byte gains make 5152 bytes. The offsets follow the four tables at 4 + 4 * 5152 = 20612,
// and their 2576 bytes end the block at 23188.
static_assert(RLX420_CALIB_GAIN_TABLE_BYTES == 5152 && RLX420_CALIB_OFFSET_POS == 20612);
static_assert(RLX420_CALIB_UNITY_GAIN == 256);
static_assert(RLX420_VERSION_BYTES == 256 && RLX420_PROG_DATA_MAX_BYTES == 584);
// The buffer size is the content plus the 8-byte head, so 16 gives 24.
static_assert(RLX420_REPLY_HEAD_BYTES == 8 && RLX420_REPLY_BUFFER_BYTES(16u) == 24u);
static_assert(RLX420_CARD_PARAM_BYTES == 32 && RLX420_CARD_PARAM_WORDS == 8);
// The photo is the tail of the record: 260 + 1024 = 1284.
static_assert(RLX420_ID_RECORD_BYTES == 1284 && RLX420_ID_PHOTO_POS == 260);
static_assert(RLX420_ID_PHOTO_BYTES == 1024 && RLX420_SAM_INFO_BYTES == 46);
// 1078 header bytes plus 1288 * 2344 one-byte pixels.
static_assert(RLX420_REFERENCE_BMP_BYTES == 3020150 && RLX420_REFERENCE_BMP_HEADER_BYTES == 1078);
static_assert(RLX420_SCAN_WORD_CONTROL == 0 && RLX420_SCAN_WORD_MODE_A == 1);
static_assert(RLX420_SCAN_WORD_PARAM_A == 2 && RLX420_SCAN_WORD_MODE_B == 3);
static_assert(RLX420_SCAN_WORD_PARAM_B == 4);
static_assert(RLX420_SCAN_CONTROL_DEFAULT == 1 && RLX420_IMAGE_PARAM_DEFAULT == 16);
// The mode value is not the gain table's number: modes 1, 2 and 4 stand for tables 2, 1 and 0, and
// both 7 and 8 for table 3.
static_assert(RLX420_IMAGE_MODE_COLOUR == 16 && RLX420_IMAGE_MODE_GRAY_GAIN2 == 1);
static_assert(RLX420_IMAGE_MODE_GRAY_GAIN1 == 2 && RLX420_IMAGE_MODE_GRAY_GAIN0 == 4);
static_assert(RLX420_IMAGE_MODE_GRAY_GAIN3 == 7 && RLX420_IMAGE_MODE_GRAY_GAIN3_ALT == 8);
static_assert(RLX420_IMAGE_MODE_GRAY_RAW == 0);
static_assert(RLX420_VARIANT_A == 0 && RLX420_VARIANT_B == 1);
static_assert(RLX420_OK == 0 && RLX420_OPENED == 1);
// Result values overlap: 0 is RLX420_OK and also RLX420_FAIL_WRITE_ZERO, and 1 is RLX420_OPENED
// and also RLX420_FAIL_TRANSFER. A host can read a result only by knowing which function returned
// it.
static_assert(RLX420_FAIL_WRITE_ZERO == 0 && RLX420_FAIL_READ == 3);
static_assert(RLX420_FAIL_TRANSFER == 1 && RLX420_FAIL_RFID == -1);
static_assert(RLX420_IMAGE_FAILED == -2 && RLX420_IMAGE_NONE == 0);
static_assert(RLX420_IMAGE_ERROR_DONE == 1 && RLX420_IMAGE_ERROR_SHORT == 2);
static_assert(RLX420_IMAGE_ERROR_MARKER == -1);
static_assert(RLX420_IDCARD_NO_CARD == -1 && RLX420_IDCARD_READ_FAILED == -2);
static_assert(RLX420_IDCARD_PHOTO_FAILED == -3 && RLX420_IDCARD_DECODE_FAILED == -4);
static_assert(RLX420_IDCARD_OTHER_FAILED == -5);
static_assert(RLX420_CARD_TYPE_IDENTITY == 0x20000u && RLX420_CARD_TYPE_OTHER_HIGH == 1u);
static_assert(RLX420_JPEG_OK == 0 && RLX420_JPEG_NO_LIBRARY == -1);
static_assert(RLX420_JPEG_NO_INPUT == -2 && RLX420_JPEG_CONVERT_FAILED == -3);
static_assert(RLX420_DPI_GRAY == 0 && RLX420_DPI_COLOUR == 1);
static_assert(RLX420_DEVICE_IDLE == 0);

int main() {
    // Sizes are usable as array bounds, as a C++ host declares its buffers.
    unsigned char calibration[RLX420_CALIB_BYTES] = {};
    unsigned int mode[RLX420_SCAN_MODE_WORDS] = {};
    // Both array elements are zero, so the exit code is 0 unless the version pointer is null; the
    // call also makes the program link against the library.
    return calibration[0] + static_cast<int>(mode[0]) + (IO_GetLibraryVersion() == nullptr);
}
