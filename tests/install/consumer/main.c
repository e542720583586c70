/* A program built against the installed library: it calls two exports that need no reader. */
#include <stdio.h>

#include <kesvar.h>

int main(void) {
    char code[KESVAR_ERROR_CODE_SIZE];
    OmrGetError(code);
    printf("sync %d error %s\n", (int)OmrGetSync(), code);
    return 0;
}
