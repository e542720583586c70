/* read_deck: reads every card in the reader's hopper and prints its record.
 *
 * Written the way an application uses the library: bring the reader on line, download the
 * card format, then feed and read the cards one by one until the hopper is empty. It runs
 * against a real reader, or against the emulated one when the emulated D2XX driver comes
 * first on the library search path (scripts/demo.sh sets that up).
 *
 *   read_deck [format-file]        (default: demo_format.txt)
 *
 * The format file is any path; a bare name is looked up in the current folder.
 *
 * When a call fails, the program prints the reader's two-digit error code (OmrGetError).
 * OmrGetErrorStr gives the message for it as GBK-encoded Chinese text; an application that
 * shows it on a terminal converts it from GBK first.
 */
#include <stdio.h>
#include <string.h>

#include "kesvar.h"

/* Room for a card record, the barcode text that the library puts in front of it and the
 * terminating zero: the demo format's barcode has 12 characters, this leaves more. */
#define RECORD_BUFFER_SIZE (KESVAR_RECORD_SIZE + 128)

/* The reader answers "16" (no paper) when a card is to be fed from an empty hopper. */
#define NO_PAPER "16"

static void LastError(char code[KESVAR_ERROR_CODE_SIZE]) {
    memset(code, 0, KESVAR_ERROR_CODE_SIZE);
    OmrGetError(code);
}

static void ReportFailure(const char* call, int32_t result) {
    char code[KESVAR_ERROR_CODE_SIZE];
    LastError(code);
    fprintf(stderr, "%s returned %d, reader error %s\n", call, (int)result, code);
}

/* A record as text: printable ASCII as it is, every other byte as \xNN. */
static void PrintRecord(int card, const char* record, int32_t length) {
    int32_t i;
    printf("card %d (%d bytes): ", card, (int)length);
    for (i = 0; i < length; ++i) {
        const unsigned char c = (unsigned char)record[i];
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            putchar(c);
        } else {
            printf("\\x%02X", c);
        }
    }
    putchar('\n');
}

int main(int argc, char** argv) {
    const char* format = argc > 1 ? argv[1] : "demo_format.txt";
    static char record[RECORD_BUFFER_SIZE];
    char code[KESVAR_ERROR_CODE_SIZE];
    int32_t result;
    int cards = 0;

    result = OmrInit(0);
    if (result != KESVAR_OK) {
        fprintf(stderr,
                "OmrInit returned %d: no reader on line. Is the D2XX driver (or the\n"
                "emulated one) on the library search path?\n",
                (int)result);
        return 1;
    }
    printf("reader on line\n");

    result = DownLoadFormatFile(format);
    if (result != KESVAR_OK) {
        ReportFailure("DownLoadFormatFile", result);
        return 1;
    }
    printf("card format %s downloaded (sync marks: %d)\n", format, (int)OmrGetSync());

    for (;;) {
        memset(record, 0, sizeof record);
        result = ReadOneCard(1, 512, record);
        if (result > 0) {
            if (result > RECORD_BUFFER_SIZE - 1) result = RECORD_BUFFER_SIZE - 1;
            PrintRecord(++cards, record, result);
            continue;
        }
        LastError(code);
        if (strcmp(code, NO_PAPER) == 0) break; /* the hopper is empty */
        fprintf(stderr, "ReadOneCard returned %d, reader error %s\n", (int)result, code);
        OmrClose();
        return 1;
    }

    printf("%d cards read; the hopper is empty\n", cards);
    OmrClose();
    return 0;
}
