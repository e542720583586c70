/* read_deck: reads every card in the reader's hopper and prints its record.
 *
 * Written the way an application uses the library: bring the reader on line, download the
 * card format, then feed and read the cards one by one until the hopper is empty. It runs
 * against a real reader, or against the emulated one when the emulated D2XX driver comes
 * first on the library search path (scripts/demo.sh sets that up).
 *
 *   read_deck [FORMAT [COUNT FORMAT]...]      (default: demo_format.txt)
 *
 * One card format reads every card. A card format has one barcode field, so a deck of sheets
 * with barcodes of different kinds is read in batches: FORMAT reads COUNT cards, then the
 * next FORMAT is downloaded; the last one reads until the hopper is empty. The emulated
 * reader's demo deck:
 *
 *   read_deck demo_format.txt 6 demo_format_i2of5.txt 3 demo_format_code39.txt
 *
 * A format file is any path; a bare name is looked up in the current folder.
 *
 * When a call fails, the program prints the reader's two-digit error code (OmrGetError).
 * OmrGetErrorStr gives the message for it as GBK-encoded Chinese text; an application that
 * shows it on a terminal converts it from GBK first.
 */
#include <stdio.h>
#include <stdlib.h>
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

/* Downloads the card format; 0 when the reader did not take it. */
static int Download(const char* format) {
    const int32_t result = DownLoadFormatFile(format);
    if (result != KESVAR_OK) {
        ReportFailure("DownLoadFormatFile", result);
        return 0;
    }
    printf("card format %s downloaded (sync marks: %d)\n", format, (int)OmrGetSync());
    return 1;
}

/* Reads up to `count` cards (all that are left when count is negative) and prints them.
 * Returns 0 after a failed read, 1 when the cards were read, 2 when the hopper is empty. */
static int ReadCards(long count, int* cards) {
    static char record[RECORD_BUFFER_SIZE];
    char code[KESVAR_ERROR_CODE_SIZE];
    int32_t result;
    long read;

    for (read = 0; count < 0 || read < count; ++read) {
        memset(record, 0, sizeof record);
        result = ReadOneCard(1, 512, record);
        if (result > 0) {
            if (result > RECORD_BUFFER_SIZE - 1) result = RECORD_BUFFER_SIZE - 1;
            PrintRecord(++*cards, record, result);
            continue;
        }
        LastError(code);
        if (strcmp(code, NO_PAPER) == 0) return 2; /* the hopper is empty */
        fprintf(stderr, "ReadOneCard returned %d, reader error %s\n", (int)result, code);
        return 0;
    }
    return 1;
}

int main(int argc, char** argv) {
    const char* defaultFormat[] = {"demo_format.txt"};
    const char** batches = argc > 1 ? (const char**)argv + 1 : defaultFormat;
    const int batchArgs = argc > 1 ? argc - 1 : 1;
    int32_t result;
    int cards = 0;
    int i;

    if (batchArgs % 2 == 0) {
        fprintf(stderr, "usage: read_deck [FORMAT [COUNT FORMAT]...]\n");
        return 2;
    }
    result = OmrInit(0);
    if (result != KESVAR_OK) {
        fprintf(stderr,
                "OmrInit returned %d: no reader on line. Is the D2XX driver (or the\n"
                "emulated one) on the library search path?\n",
                (int)result);
        return 1;
    }
    printf("reader on line\n");

    /* batches: FORMAT COUNT FORMAT COUNT ... FORMAT */
    for (i = 0; i < batchArgs; i += 2) {
        const long count = i + 1 < batchArgs ? strtol(batches[i + 1], NULL, 10) : -1;
        int outcome;
        if (!Download(batches[i])) {
            OmrClose();
            return 1;
        }
        outcome = ReadCards(count, &cards);
        if (outcome == 0) {
            OmrClose();
            return 1;
        }
        if (outcome == 2) break;
    }

    printf("%d cards read; the hopper is empty\n", cards);
    OmrClose();
    return 0;
}
