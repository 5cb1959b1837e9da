/* header_helpers_test.c: talvorn.h's version macros and its two helpers, used from C99. */
#include <stdio.h>
#include <string.h>

#include "header_helper_cases.h"
#include "talvorn.h"

/* Checks the version macros against each other and against the version given as argv[1], then runs
   both case tables through TALVORN_DeviceTypeName and TALVORN_ResultText. A mismatch is printed
   and counted in failures without stopping the run, so later cases are still tried. The exit
   status is 0 when the count stayed zero, 1 when it did not and 2 for a wrong argument count. */
static int failures = 0;
/* The do-while wrapper makes the macro one statement, so it also fits an unbraced if before an
   else. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

/* argv[1]: the project's version as the build knows it. */
int main(int argc, char **argv) {
    char numbers[32];
    size_t i;

    if (argc != 2) {
        fprintf(stderr, "usage: %s VERSION\n", argv[0]);
        return 2;
    }
    snprintf(numbers, sizeof numbers, "%d.%d.%d", TALVORN_VERSION_MAJOR, TALVORN_VERSION_MINOR, TALVORN_VERSION_PATCH);
    CHECK(strcmp(TALVORN_VERSION_STRING, numbers) == 0);
    CHECK(strcmp(TALVORN_VERSION_STRING, argv[1]) == 0);

    for (i = 0; i < TALVORN_COUNT_OF(TYPE_NAME_CASES); ++i) {
        const struct TypeNameCase *c = &TYPE_NAME_CASES[i];
        const char *name = TALVORN_DeviceTypeName(c->type);
        /* A case with a NULL name fails on any name returned. Type 266 is one: its low byte is 10,
           the code of DT_SB16, so a lookup that cut the type to a byte would fail here. */
        if (c->name ? !name || strcmp(name, c->name) != 0 : name != NULL) {
            fprintf(stderr, "type %d: got %s, expected %s\n", c->type, name ? name : "NULL", c->name ? c->name : "NULL");
            ++failures;
        }
    }
    CHECK(strcmp(TALVORN_DeviceTypeName(DT_SB16), "DT_SB16") == 0);

    for (i = 0; i < TALVORN_COUNT_OF(RESULT_TEXT_CASES); ++i) {
        const struct ResultTextCase *c = &RESULT_TEXT_CASES[i];
        const char *text = TALVORN_ResultText(c->result);
        if (!text || !strstr(text, c->contains)) {
            fprintf(stderr, "result %d: \"%s\" does not say \"%s\"\n", c->result, text ? text : "NULL", c->contains);
            ++failures;
        }
    }
    CHECK(TALVORN_RESULT_OK == 0 && TALVORN_RESULT_ACCESS_VIOLATION == 1 && TALVORN_RESULT_OPEN_FAILED == 110);
    if (failures == 0) printf("talvorn.h helpers: all checks passed\n");
    return failures ? 1 : 0;
}
