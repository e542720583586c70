/*
 * kesvar.h - host library of the Kesvar sheet-fed optical mark reader.
 *
 * The reader is attached through an FTDI FT232R USB-to-serial converter. The library loads
 * FTDI's D2XX driver at run time ("Ftd2xx.dll" on Windows, "libftd2xx.so" elsewhere), finds
 * the converter by its description "FT232R USB UART" and talks to the reader at 115200 baud,
 * 8 data bits, even parity, 1 stop bit.
 *
 * Every function runs synchronously on the caller's thread. There is one reader state and no
 * lock: calls must not overlap; an application that calls from several threads serialises
 * its calls itself.
 *
 * Results (32-bit signed):
 *   KESVAR_OK (255)      the reader accepted the command
 *   KESVAR_FAILED (0)    the reader or the link reported a failure; OmrGetError and
 *                        OmrGetErrorStr give the reason where one was recorded
 *   KESVAR_OFFLINE (-1)  OmrInit has not succeeded yet; nothing was done and the caller's
 *                        buffers were not touched
 *   other positive       a count of bytes or values delivered into the caller's buffer
 *
 * Buffers are owned by the caller and their size is not passed in: each function below states
 * how much room it needs. Texts are zero-terminated 8-bit strings; reader commands are ASCII,
 * messages are GBK-encoded Simplified Chinese.
 *
 * Settings, environment variables; the first two are read once when the library is loaded,
 * all three are off (unset) by default:
 *   KESVAR_TRACE           a trace of the link: "stderr" to standard error, any other text
 *                          appended to the file of that name
 *   KESVAR_BARCODE_READER  "spec" (the default: the reader's own barcode chain) or "robust" (a
 *                          second reader for hard scans first); another value is reported on
 *                          standard error and the default kept
 *   KESVAR_DEVICE          read by OmrInit each time it connects: the converter to open,
 *                          "s:SERIAL" (by serial number), "i:N" (by index) or "d:DESCRIPTION";
 *                          unset or empty, the first "FT232R USB UART"; a malformed value or a
 *                          converter not attached: OmrInit returns 0 and records "08"
 * The library reads no other setting; the D2XX driver it loads may have settings of its own.
 */
#ifndef KESVAR_H
#define KESVAR_H

#include <stdint.h>

/* The version of this header and of the library built from it (the build takes it from here).
 * KESVAR_VERSION is major * 10000 + minor * 100 + patch, for comparisons in #if. */
#define KESVAR_VERSION_MAJOR 0
#define KESVAR_VERSION_MINOR 1
#define KESVAR_VERSION_PATCH 0
#define KESVAR_VERSION \
    (KESVAR_VERSION_MAJOR * 10000 + KESVAR_VERSION_MINOR * 100 + KESVAR_VERSION_PATCH)

/* The calling convention of every export: stdcall on 32-bit Windows (the callee removes the
 * arguments), the platform's C convention everywhere else. */
#if defined(_WIN32) && !defined(_WIN64)
#define KESVAR_CALL __stdcall
#else
#define KESVAR_CALL
#endif

/* Symbol visibility. Windows exports come from the module-definition file (fixed ordinals),
 * so nothing is needed there; elsewhere the library is built with hidden visibility and only
 * the functions below are made visible. */
#if defined(_WIN32)
#define KESVAR_API
#elif defined(KESVAR_BUILDING_LIBRARY)
#define KESVAR_API __attribute__((visibility("default")))
#else
#define KESVAR_API
#endif

#define KESVAR_OK 255
#define KESVAR_FAILED 0
#define KESVAR_OFFLINE (-1)

/* Buffer sizes, terminating zero included. */
#define KESVAR_ERROR_CODE_SIZE 3   /* OmrGetError: two digits */
#define KESVAR_ERROR_TEXT_SIZE 24  /* OmrGetErrorStr: longest message is 23 bytes */
#define KESVAR_VERSION_SIZE 13     /* ReadVersion: 12-byte record */
#define KESVAR_RECORD_SIZE 2049    /* OmrG, ReadOneCard: a card record without barcode */
#define KESVAR_STATUS_SIZE 5       /* OmrG after a card-read command without numbers */
#define KESVAR_MAX_COMMAND 99      /* longest command, its "/" included */
#define KESVAR_MAX_VERSION_TEXT 28 /* longest WriteVersion text */
#define KESVAR_MAX_SAMPLES 9999    /* a sample block or a barcode waveform: a four-digit count */

/* The error codes the library records itself (OmrGetError); every other code is the reader's. */
#define KESVAR_CODE_PARAMETER "06"    /* a command it will not send */
#define KESVAR_CODE_NOT_ONLINE "08"   /* the link is closed */
#define KESVAR_CODE_TRANSMISSION "10" /* an echo that does not match, no barcode reading, a call
                                         broken off */
#define KESVAR_CODE_FEEDBACK "18"     /* a reply out of step with the command, or cut short */

#ifdef __cplusplus
extern "C" {
#endif

/* Ordinal 1. Connects the converter, configures the port, sends "ONLINE/" and expects "EN";
 * then waits 2.5 s for the reader to start. The argument is not used.
 * Returns 255 when the reader is on line (also when it already was: nothing is sent again),
 * 0 when the device could not be found, opened or configured, or the reader did not answer
 * "EN". The converter is the one KESVAR_DEVICE names (above). On line with a link that closed when it could not reconnect (the reader unplugged),
 * it connects anew. */
KESVAR_API int32_t KESVAR_CALL OmrInit(int32_t unused);

/* Ordinal 2. Sends one reader command, a text that ends in "/"; only the part up to and
 * including the first "/" is used, and it may hold at most 99 characters; a card-read or test
 * command with a number of six digits or more is refused ("06") unsent. The first character
 * selects the handling: "R" feeds a card and waits for two replies; "r" with numbers
 * ("r A 0001 0512/") is held back and fetched by OmrG; "S name/" downloads a card-format file,
 * "W name/" a firmware file; "I n ..." runs a test command; "-/" ends a card.
 * Returns 255, 0 (reason in OmrGetError), or -1 when not on line. No export lets an exception
 * out: a call broken off (an allocation that failed) gives 0 with the code "10". */
KESVAR_API int32_t KESVAR_CALL OmrS(const char* command);

/* Ordinal 3. Collects what the last OmrS left: a pending error code (two digits and a zero,
 * result 255), the 4-byte status of a card-read command without numbers (result 4; 0 with
 * "18" when it does not arrive whole), or the card record, which it fetches from the reader
 * (result: its byte count; 0 on failure, also for a record longer than 2048 bytes, of which
 * the first 2048 are delivered). With nothing left to collect it returns 0, sends nothing and
 * leaves result untouched.
 * result needs KESVAR_RECORD_SIZE bytes, plus the barcode length when the card format defines
 * a barcode field. Returns -1 when not on line. */
KESVAR_API int32_t KESVAR_CALL OmrG(char* result);

/* Ordinal 4. Does nothing; the link stays open until the library is unloaded. Returns 255. */
KESVAR_API int32_t KESVAR_CALL OmrClose(void);

/* Ordinal 5. Writes the last two-digit error code and a zero (KESVAR_ERROR_CODE_SIZE bytes)
 * and marks it collected. Works off line too. Returns 255. */
KESVAR_API int32_t KESVAR_CALL OmrGetError(char* code);

/* Ordinal 6. Writes the GBK message of the last error code and a zero (at most
 * KESVAR_ERROR_TEXT_SIZE bytes) and marks it collected; a code above 20, which has no message,
 * gives the empty text. Works off line too. Returns 255. */
KESVAR_API int32_t KESVAR_CALL OmrGetErrorStr(char* text);

/* Ordinal 7. Sends the test setting "I 0 %03d %02d/" with first and second and waits for the
 * reader's completion. Returns 255, 0, or -1 when not on line. */
KESVAR_API int32_t KESVAR_CALL OmrSetTest(int32_t first, int32_t second);

/* The sample getters (ordinals 8 to 10) return the count N that the block announced; the
 * values they copy are never more than the samples that arrived, so N may exceed what they
 * wrote. values needs room for N integers: KESVAR_MAX_SAMPLES at most. */

/* Ordinal 8. Copies sensor values of sample block A as integers 0 to 255: channel 'A' the
 * first half (all samples when there are fewer than 96), channel 'B' the second half.
 * values needs room for N integers, N being the block's count, which is returned (0 when no
 * block was fetched). Returns -1 when not on line. */
KESVAR_API int32_t KESVAR_CALL OmrGetValue(int32_t channel, int32_t* values);

/* Ordinal 9. Copies all samples of block A (channel 'A') or block B (channel 'B'); returns
 * their count N (0 when the block is absent or the channel unknown), -1 when not on line. */
KESVAR_API int32_t KESVAR_CALL OmrGetOriOrGray(int32_t channel, int32_t* values);

/* Ordinal 10. Copies all samples of block A; returns their count N, 0 when absent, -1 when not
 * on line. The first argument is not used. */
KESVAR_API int32_t KESVAR_CALL OmrGetCurve(int32_t unused, int32_t* values);

/* Ordinal 11. Feeds one card ("R/"), reads its record ("r A %04d %04d/" with first and second)
 * into result (as OmrG) and ends the card ("-/"). Returns the byte count of the record, 0 when
 * the card could not be fed (result then holds the error code, as OmrG delivers it, and no
 * "-/" is sent) or read (OmrGetError then gives the reason, also after the "-/"), -1 when not
 * on line. The record may hold zero bytes: the count, not the zero, tells its end. */
KESVAR_API int32_t KESVAR_CALL ReadOneCard(int32_t first, int32_t second, char* result);

/* Ordinal 12. Downloads a card format. A text of at least four characters whose fourth
 * character from the end is "." is a file name ("card1.txt"); any other text is the format
 * itself. A file is read before anything is sent; after a refused command the download still
 * ends with "EN/" and OmrGetError gives the reader's code. Returns 255, 0, or -1 when not on
 * line. */
KESVAR_API int32_t KESVAR_CALL DownLoadFormatFile(const char* nameOrText);

/* Ordinal 13. Sets the test values (as OmrSetTest) and runs one test pass ("I 3/"), then ends
 * the card ("-/"). Returns 255 or 0 for the pass; -1 when not on line or when the test setting
 * failed. buffer is written only when the pass fails: it receives the error code, as OmrG
 * delivers it (KESVAR_ERROR_CODE_SIZE bytes), and OmrGetError gives it after the "-/" too. */
KESVAR_API int32_t KESVAR_CALL PassOneCard(int32_t first, int32_t second, char* buffer);

/* Ordinal 14. Sends "J %02d %02d/" with second, then first. Returns 255, 0 or -1. */
KESVAR_API int32_t KESVAR_CALL AdjustGrayInfo(int32_t first, int32_t second);

/* Ordinal 15. Sends "J %03d %02d/" with first, then second. Returns 255, 0 or -1. */
KESVAR_API int32_t KESVAR_CALL AdjustCardInfo(int32_t first, int32_t second);

/* Ordinal 16. Sends "MO %d/", once more if refused. Returns the first result: 255, 0 or -1. */
KESVAR_API int32_t KESVAR_CALL AdjustMota(int32_t value);

/* Ordinal 17. Sends "m %d/", or "m %d S/" with the magnitude of a negative value, once more if
 * refused. Returns the first result: 255, 0 or -1. */
KESVAR_API int32_t KESVAR_CALL AdjustForeTime(int32_t value);

/* Ordinal 18. As AdjustForeTime with the letter "M". */
KESVAR_API int32_t KESVAR_CALL AdjustBehindTime(int32_t value);

/* Ordinal 19. Returns the sync value of the last card format with an "L" command, 0 before
 * any. Works off line too. */
KESVAR_API int32_t KESVAR_CALL OmrGetSync(void);

/* Ordinal 20. Sends a firmware file to the reader byte by byte; the file is read first, and
 * nothing is sent when it cannot be read. Returns 255 when the reader confirmed the whole
 * file, 0 otherwise, -1 when not on line. Shows no message. */
KESVAR_API int32_t KESVAR_CALL DownLoadToFlash(const char* path);

/* Ordinal 21. Writes the reader's version record: sends "V %s/" with text (at most
 * KESVAR_MAX_VERSION_TEXT characters; a longer text is not sent and gives 0 with the error
 * code "06"). Returns 255, 0 or -1. */
KESVAR_API int32_t KESVAR_CALL WriteVersion(const char* text);

/* Ordinal 22. Reads the reader's 12-byte version record into version and adds a zero
 * (KESVAR_VERSION_SIZE bytes). Returns 255, 0 or -1. */
KESVAR_API int32_t KESVAR_CALL ReadVersion(char* version);

#ifdef __cplusplus
}
#endif

#endif /* KESVAR_H */
