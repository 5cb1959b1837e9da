// factory.cpp: the models a machine describes, in the order the driver asks them.
#include "host/sim/models/models.h"

namespace talvorn::sim {

std::vector<std::unique_ptr<PortDevice>> MakeDeviceModels(const Machine& machine) {
    std::vector<std::unique_ptr<PortDevice>> models;
    if (machine.fm) models.push_back(MakeFmModel(*machine.fm));
    for (const DspConfig& dsp : machine.dsps) {
        models.push_back(MakeDspModel(dsp));
        if (dsp.awe32) models.push_back(MakeAwe32Model(dsp.base, *dsp.awe32));
    }
    if (machine.ktrx) models.push_back(MakeKtrxModel(*machine.ktrx));
    return models;
}

}  // namespace talvorn::sim
