// stub_searches.cpp: placeholders until the scan and the probe are built.
#include "microchannel/microchannel.h"

int SearchMicroChannel() { return 0; }
int SearchKtrx() { return 0; }
int DecodeKtrxIrq(unsigned char) { return -1; }
