/*
 * The binary interface of Kesvar.dll as an application meets it: the program loads the DLL
 * from its own folder (with the emulated Ftd2xx.dll beside it), resolves the 22 exports by
 * name and by ordinal, calls every one of them and reads a card.
 *
 * It is written in C with its own declarations, as an application would write them, and
 * includes nothing of the library.
 *
 * The stack check (32-bit). A stdcall function removes its arguments from the stack before it
 * returns; a function built with another convention leaves them there, and a caller compiled
 * by a C compiler usually hides that, because it restores ESP from EBP when it returns. So on
 * 32-bit every call here goes through CallStdcall, a caller written in assembly: it notes ESP,
 * pushes the arguments right to left, calls, and reports how far ESP is from the noted value
 * after the return (0 when the callee removed exactly its arguments) and whether the callee
 * kept EBX, ESI and EDI, which the convention requires. It also leaves ESP at entry to the
 * callee aligned to 4 bytes only (not to 16), as callers built by other compilers do.
 * On 64-bit Windows there is one convention, in which the caller removes the arguments, and
 * the calls go through function pointers of the right type.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* The first card of the emulated reader's built-in demo deck, which it holds when nothing
 * else is configured. */
#define DEMO_FIRST_RECORD "1ABCDABCDABCDABCDABCD"

#define KESVAR_OK 255
#define KESVAR_OFFLINE (-1)
#define RECORD_SIZE 2049

/* Any function; the addresses are kept as this and converted to their types at the call. */
typedef void (*AnyFunction)(void);
typedef int32_t(WINAPI* OmrSFn)(const char* command);
typedef int32_t(WINAPI* OmrGetErrorFn)(char* code);

typedef struct {
    const char* name;
    WORD ordinal;
    int arguments; /* each a 32-bit integer or a pointer */
} Export;

static const Export kExports[] = {
    {"OmrInit", 1, 1},
    {"OmrS", 2, 1},
    {"OmrG", 3, 1},
    {"OmrClose", 4, 0},
    {"OmrGetError", 5, 1},
    {"OmrGetErrorStr", 6, 1},
    {"OmrSetTest", 7, 2},
    {"OmrGetValue", 8, 2},
    {"OmrGetOriOrGray", 9, 2},
    {"OmrGetCurve", 10, 2},
    {"ReadOneCard", 11, 3},
    {"DownLoadFormatFile", 12, 1},
    {"PassOneCard", 13, 3},
    {"AdjustGrayInfo", 14, 2},
    {"AdjustCardInfo", 15, 2},
    {"AdjustMota", 16, 1},
    {"AdjustForeTime", 17, 1},
    {"AdjustBehindTime", 18, 1},
    {"OmrGetSync", 19, 0},
    {"DownLoadToFlash", 20, 1},
    {"WriteVersion", 21, 1},
    {"ReadVersion", 22, 1},
};
enum { kExportCount = sizeof kExports / sizeof kExports[0] };

enum {
    OmrInit,
    OmrS,
    OmrG,
    OmrClose,
    OmrGetError,
    OmrGetErrorStr,
    OmrSetTest,
    OmrGetValue,
    OmrGetOriOrGray,
    OmrGetCurve,
    ReadOneCard,
    DownLoadFormatFile,
    PassOneCard,
    AdjustGrayInfo,
    AdjustCardInfo,
    AdjustMota,
    AdjustForeTime,
    AdjustBehindTime,
    OmrGetSync,
    DownLoadToFlash,
    WriteVersion,
    ReadVersion
};

static AnyFunction addresses[kExportCount];
static int failures;

#define CHECK(condition, ...)                                     \
    do {                                                          \
        if (!(condition)) {                                       \
            ++failures;                                           \
            printf("FAILED line %d: %s: ", __LINE__, #condition); \
            printf(__VA_ARGS__);                                  \
            printf("\n");                                         \
        }                                                         \
    } while (0)

#if defined(_M_IX86) || defined(__i386__)
/* cdecl, written below in assembly. */
int32_t CallStdcall(AnyFunction function, const uint32_t* arguments, int count, int32_t* stackDelta,
                    int32_t* registersKept);
__asm__(
    "    .text\n"
    "    .globl _CallStdcall\n"
    "_CallStdcall:\n"
    "    pushl %ebp\n"
    "    movl  %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    andl  $-16, %esp\n" /* a known alignment, then 4 bytes off it */
    "    subl  $4, %esp\n"
    "    movl  %esp, %edi\n"     /* ESP before the arguments */
    "    movl  12(%ebp), %esi\n" /* arguments */
    "    movl  16(%ebp), %ecx\n" /* count */
    "1:  testl %ecx, %ecx\n"
    "    jz    2f\n"
    "    decl  %ecx\n"
    "    pushl (%esi,%ecx,4)\n" /* right to left */
    "    jmp   1b\n"
    "2:  movl  $0x5AB1E5EB, %ebx\n" /* marks in the callee-saved registers */
    "    movl  $0x51DE5E51, %esi\n"
    "    call  *8(%ebp)\n"
    "    xorl  %ecx, %ecx\n"
    "    cmpl  $0x5AB1E5EB, %ebx\n"
    "    jne   3f\n"
    "    cmpl  $0x51DE5E51, %esi\n"
    "    jne   3f\n"
    "    incl  %ecx\n"
    "3:  movl  24(%ebp), %edx\n"
    "    movl  %ecx, (%edx)\n" /* registersKept */
    "    movl  %esp, %ecx\n"
    "    subl  %edi, %ecx\n"
    "    movl  20(%ebp), %edx\n"
    "    movl  %ecx, (%edx)\n" /* stackDelta: 0 when the callee removed its arguments */
    "    leal  -12(%ebp), %esp\n"
    "    popl  %edi\n"
    "    popl  %esi\n"
    "    popl  %ebx\n"
    "    popl  %ebp\n"
    "    ret\n");
#endif

/* Calls an export with its arguments (unused ones are ignored); on 32-bit, checks the stack
 * and the callee-saved registers around the call. */
static int32_t Call(int which, uintptr_t a, uintptr_t b, uintptr_t c) {
    const Export* export = &kExports[which];
    const AnyFunction function = addresses[which];
#if defined(_M_IX86) || defined(__i386__)
    const uint32_t arguments[3] = {(uint32_t)a, (uint32_t)b, (uint32_t)c};
    int32_t stackDelta = 0x7FFFFFFF;
    int32_t registersKept = 0;
    const int32_t result =
        CallStdcall(function, arguments, export->arguments, &stackDelta, &registersKept);
    CHECK(stackDelta == 0, "%s left ESP %d bytes off (%d argument bytes)", export->name,
          (int)stackDelta, export->arguments * 4);
    CHECK(registersKept, "%s did not keep EBX, ESI and EDI", export->name);
    return result;
#else
    switch (export->arguments) {
        case 0:
            return ((int32_t(WINAPI*)(void))function)();
        case 1:
            return ((int32_t(WINAPI*)(uintptr_t))function)(a);
        case 2:
            return ((int32_t(WINAPI*)(uintptr_t, uintptr_t))function)(a, b);
        default:
            return ((int32_t(WINAPI*)(uintptr_t, uintptr_t, uintptr_t))function)(a, b, c);
    }
#endif
}

static uintptr_t P(const void* pointer) { return (uintptr_t)pointer; }

static int Untouched(const char* buffer, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (buffer[i] != '#') return 0;
    }
    return 1;
}

static void ResolvesEveryExportByNameAndOrdinal(HMODULE library) {
    for (int i = 0; i < kExportCount; ++i) {
        const Export* export = &kExports[i];
        const AnyFunction byName = (AnyFunction)GetProcAddress(library, export->name);
        const AnyFunction byOrdinal =
            (AnyFunction)GetProcAddress(library, MAKEINTRESOURCEA(export->ordinal));
        CHECK(byName != NULL, "%s not found by name", export->name);
        CHECK(byName == byOrdinal, "%s by name and ordinal %u differ", export->name,
              (unsigned)export->ordinal);
        addresses[i] = byName;
        /* Only the plain names are exported, not the decorated ones. */
        char decorated[64];
        snprintf(decorated, sizeof decorated, "%s@%d", export->name, export->arguments * 4);
        CHECK(GetProcAddress(library, decorated) == NULL, "%s is exported", decorated);
        snprintf(decorated, sizeof decorated, "_%s@%d", export->name, export->arguments * 4);
        CHECK(GetProcAddress(library, decorated) == NULL, "%s is exported", decorated);
    }
    CHECK(GetProcAddress(library, MAKEINTRESOURCEA(kExportCount + 1)) == NULL,
          "an export at ordinal %d", kExportCount + 1);
}

/* Before OmrInit every gated export returns -1 and leaves the caller's buffer alone; the
 * others answer. Every export except OmrInit is called here, so each one's stack handling is
 * checked. */
static void EveryExportAnswersOffLine(void) {
    char buffer[64];
    memset(buffer, '#', sizeof buffer);
    const struct {
        int which;
        uintptr_t a, b, c;
    } gated[] = {
        {OmrS, P("R/"), 0, 0},
        {OmrG, P(buffer), 0, 0},
        {OmrSetTest, 1, 2, 0},
        {OmrGetValue, 'A', P(buffer), 0},
        {OmrGetOriOrGray, 'A', P(buffer), 0},
        {OmrGetCurve, 0, P(buffer), 0},
        {ReadOneCard, 1, 512, P(buffer)},
        {DownLoadFormatFile, P("card1.txt"), 0, 0},
        {PassOneCard, 1, 2, P(buffer)},
        {AdjustGrayInfo, 3, 7, 0},
        {AdjustCardInfo, 120, 7, 0},
        {AdjustMota, 3, 0, 0},
        {AdjustForeTime, (uintptr_t)(intptr_t)-25, 0, 0},
        {AdjustBehindTime, 0, 0, 0},
        {DownLoadToFlash, P("a.hex"), 0, 0},
        {WriteVersion, P("V1.02"), 0, 0},
        {ReadVersion, P(buffer), 0, 0},
    };
    for (size_t i = 0; i < sizeof gated / sizeof gated[0]; ++i) {
        const char* name = kExports[gated[i].which].name;
        const int32_t result = Call(gated[i].which, gated[i].a, gated[i].b, gated[i].c);
        CHECK(result == KESVAR_OFFLINE, "%s off line gave %d", name, (int)result);
        CHECK(Untouched(buffer, sizeof buffer), "%s wrote to the buffer off line", name);
    }

    CHECK(Call(OmrClose, 0, 0, 0) == KESVAR_OK, "OmrClose");
    CHECK(Call(OmrGetSync, 0, 0, 0) == 0, "OmrGetSync before a format");
    CHECK(Call(OmrGetError, P(buffer), 0, 0) == KESVAR_OK, "OmrGetError");
    CHECK(strcmp(buffer, "00") == 0, "OmrGetError wrote \"%s\"", buffer);
    CHECK(Call(OmrGetErrorStr, P(buffer), 0, 0) == KESVAR_OK, "OmrGetErrorStr");
    CHECK(strcmp(buffer, "\xCE\xDE\xB4\xED\xCE\xF3") == 0, "OmrGetErrorStr is not GBK 无错误");
}

/* On line with the emulated reader. OmrS and OmrGetError are called here through stdcall
 * function pointers of the types an application declares. */
static void ReadsACardFromTheEmulatedDriver(void) {
    CHECK(Call(OmrInit, 0, 0, 0) == KESVAR_OK, "OmrInit against the emulated driver");
    CHECK(Call(OmrInit, 0, 0, 0) == KESVAR_OK, "OmrInit once more");

    const OmrSFn omrS = (OmrSFn)addresses[OmrS];
    const OmrGetErrorFn omrGetError = (OmrGetErrorFn)addresses[OmrGetError];

    CHECK(omrS("Q/") == KESVAR_OK, "OmrS(\"Q/\")");
    char code[3] = "##";
    CHECK(omrGetError(code) == KESVAR_OK && strcmp(code, "00") == 0, "error code \"%s\"", code);

    static char record[RECORD_SIZE + 64];
    memset(record, '#', sizeof record - 1);
    record[sizeof record - 1] = '\0';
    const int32_t length = (int32_t)Call(ReadOneCard, 1, 512, P(record));
    CHECK(length > 0 && length < RECORD_SIZE, "ReadOneCard gave %d", (int)length);
    if (length > 0 && length < RECORD_SIZE) {
        CHECK(record[length] == '\0' && strlen(record) == (size_t)length,
              "the record is not %d bytes and a zero", (int)length);
        CHECK(Untouched(record + length + 1, sizeof record - (size_t)length - 2),
              "ReadOneCard wrote past the record");
    }
    CHECK(strcmp(record, DEMO_FIRST_RECORD) == 0, "the record is \"%.80s\"", record);
    CHECK(omrGetError(code) == KESVAR_OK && strcmp(code, "00") == 0,
          "error code \"%s\" after the card", code);
    printf("ReadOneCard: %d \"%.*s\"\n", (int)length, length > 0 ? (int)length : 0, record);
}

int main(void) {
    HMODULE library = LoadLibraryA("Kesvar.dll");
    if (!library) {
        printf("FAILED: Kesvar.dll cannot be loaded (error %lu)\n", GetLastError());
        return 1;
    }
    ResolvesEveryExportByNameAndOrdinal(library);
    if (failures == 0) {
        EveryExportAnswersOffLine();
        ReadsACardFromTheEmulatedDriver();
    }
    /* Unloading closes the device and unloads the driver. */
    CHECK(FreeLibrary(library), "FreeLibrary");
    printf("%s: %d failure(s)\n", failures ? "FAILED" : "passed", failures);
    return failures ? 1 : 0;
}
