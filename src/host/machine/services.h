// services.h: the services a machine's [host] table hands out, and the words that name who serves them.
//
// The loader takes its [host] words and their errors from SERVICE_WORDS; the
// host's set-up keeps one backend per word and service, in the same order.
#pragma once

#include <cstddef>
#include <string_view>

namespace talvorn::sim {

// Who serves a service: the simulated PC, or this computer itself.
enum class Service { Simulated, Native };

struct ServiceWord {
    Service service;
    std::string_view word;  // as a machine file writes it
};

constexpr ServiceWord SERVICE_WORDS[] = {
    {Service::Simulated, "simulated"},
    {Service::Native, "native"},
};
constexpr std::size_t SERVICE_COUNT = sizeof SERVICE_WORDS / sizeof SERVICE_WORDS[0];

}  // namespace talvorn::sim
