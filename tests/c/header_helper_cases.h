/* header_helper_cases.h: what talvorn.h's helpers must answer, as tables that a C and a C++ test both walk. */
#ifndef TALVORN_HEADER_HELPER_CASES_H
#define TALVORN_HEADER_HELPER_CASES_H

#include "talvorn.h"

/* Every code of the device list with its name, written out here rather than
 * taken from the header's list, and codes that have no name. */
struct TypeNameCase {
    int type;
    const char *name; /* NULL: the code has no name */
};

static const struct TypeNameCase TYPE_NAME_CASES[] = {
    {0, "DT_EMPTY"},           {1, "DT_KTRX"},
    {3, "DT_PAS"},             {4, "DT_JAZZ16"},
    {5, "DT_SB_MISMATCH"},     {6, "DT_SB1"},
    {7, "DT_SB2"},             {8, "DT_SBPRO_OPL2"},
    {9, "DT_SBPRO_OPL3"},      {10, "DT_SB16"},
    {11, "DT_SBAWE32"},        {12, "DT_ESS6881"},
    {13, "DT_SGALAXY_LEGA00F"}, {15, "DT_BA_PNPB007"},
    {20, "DT_BA_LEGA011"},     {21, "DT_BA_LEGA013"},
    {22, "DT_SGALAXY_LEGA010"}, {23, "DT_ESS1681"},
    {24, "DT_ESS1781"},        {25, "DT_ESS1881"},
    {26, "DT_PNP_CSC0000"},    {27, "DT_PNP_CTL0021"},
    {28, "DT_PNP_CTL00X1"},    {29, "DT_PNP_ESS1868"},
    /* made by nothing, and outside the byte's codes */
    {2, NULL},  {14, NULL}, {16, NULL}, {17, NULL}, {18, NULL}, {19, NULL},
    {30, NULL}, {255, NULL}, {256 + 10, NULL}, {-1, NULL}, {-246, NULL},
};

/* Results and a word that their text must contain. Other nonzero codes are
 * what the host's open returned, and say so. */
struct ResultTextCase {
    int result;
    const char *contains;
};

static const struct ResultTextCase RESULT_TEXT_CASES[] = {
    {0, "ran to its end"},
    {1, "access violation"},
    {5, "denied"},
    {110, "could not be opened"},
    {2, "open returned"},
    {6, "open returned"},
    {111, "open returned"},
    {-1, "another call"},
    {-2, "open returned"},
};

#define TALVORN_COUNT_OF(a) (sizeof(a) / sizeof((a)[0]))

#endif
