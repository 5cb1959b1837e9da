// microchannel.h: the Micro Channel slot scan and the fixed-port KTRX probe.
#pragma once

// Reads the nine slot IDs and acts on the Sound Blaster MCV and KTRX IDs.
// 0, or the slot-ID request's nonzero return code.
int SearchMicroChannel();

// Probes the KTRX adapter at port 0x310. Always 0.
int SearchKtrx();

// The interrupt level 2 to 7 that bits 6 to 4 of the IRQ byte name, or -1.
int DecodeKtrxIrq(unsigned char byte);
