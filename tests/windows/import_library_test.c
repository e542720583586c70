/*
 * A program linked with the import library of Kesvar.dll, as a mingw-w64 application would
 * be: compiled against kesvar.h, its calls name the decorated stdcall symbols (OmrInit@4),
 * which the import library maps to the DLL's plain names. That the program links and starts
 * shows that header, import library and export table agree.
 */
#include <stdio.h>
#include <string.h>

#include "kesvar.h"

static int failures;

static void Check(int ok, const char* what) {
    if (!ok) {
        ++failures;
        printf("FAILED: %s\n", what);
    }
}

int main(void) {
    char code[KESVAR_ERROR_CODE_SIZE] = "##";
    char record[KESVAR_RECORD_SIZE] = "";
    Check(OmrGetError(code) == KESVAR_OK && strcmp(code, "00") == 0, "OmrGetError");
    Check(OmrGetSync() == 0, "OmrGetSync");
    Check(OmrClose() == KESVAR_OK, "OmrClose");
    Check(OmrS("R/") == KESVAR_OFFLINE, "OmrS before OmrInit");
    Check(ReadOneCard(1, 512, record) == KESVAR_OFFLINE && record[0] == '\0',
          "ReadOneCard before OmrInit");
    printf("%s: %d failure(s)\n", failures ? "FAILED" : "passed", failures);
    return failures ? 1 : 0;
}
