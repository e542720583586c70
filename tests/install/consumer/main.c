/* A program built against the installed library. Without arguments it calls two exports
 * that need no reader; with "read" it goes on line, downloads a format given as text and
 * reads one card, which the installed emulated reader answers when its folder is on the
 * library search path. */
#include <stdio.h>
#include <string.h>

#include <kesvar.h>

int main(int argc, char** argv) {
    char code[KESVAR_ERROR_CODE_SIZE];
    char record[KESVAR_RECORD_SIZE];
    int32_t result, length;
    if (argc < 2 || strcmp(argv[1], "read") != 0) {
        OmrGetError(code);
        printf("sync %d error %s\n", (int)OmrGetSync(), code);
        return 0;
    }
    if (OmrInit(0) != KESVAR_OK) {
        printf("no reader\n");
        return 1;
    }
    result = DownLoadFormatFile("L 040/");
    printf("format %d sync %d\n", (int)result, (int)OmrGetSync());
    length = ReadOneCard(1, 512, record);
    printf("card %d %s\n", (int)length, length > 0 ? record : "");
    return 0;
}
